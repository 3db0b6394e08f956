// The voice mixer and the effects DSP on a register image and a sound RAM of
// their own, written the way the chip writes them: the value stored in the
// image first, then the engine told.
//
// Mixer cases key all 64 channels, each on a looping sample of its own at its
// own pitch, pan and send, with the envelope held in decay 2 at rate 0 after
// its attack and first decay so that every channel sounds to the end. The
// filtered cases run each channel's filter with a moving filter envelope and
// both LFOs. The DSP case runs a program with all 128 steps in use.
#include <cstring>
#include <memory>
#include <vector>

#include "bench/av/av_bench.h"
#include "sound/sound_engine.h"

namespace kavri::avbench {
namespace {

using aica::SoundEngine;

constexpr uint32_t kRegisterBytes = 0x8000;
constexpr uint32_t kSoundRam = 0x200000;
constexpr double kSampleRate = 44100.0;

// A fixed sequence of pseudo-random words, the same on every run.
class Random {
 public:
  explicit Random(uint32_t seed) : s_(seed) {}
  uint32_t next() {
    s_ = s_ * 1664525u + 1013904223u;
    return s_ >> 8;
  }

 private:
  uint32_t s_;
};

struct Chip {
  Chip() : registers(kRegisterBytes, 0), ram(kSoundRam, 0), engine(std::make_unique<SoundEngine>()) {
    engine->init(registers.data(), ram.data());
    put(0x2800, 15);  // MVOL 15
  }
  ~Chip() { engine->free_voices(); }

  void put(uint32_t offset, uint32_t value) {
    registers[offset] = uint8_t(value);
    registers[offset + 1] = uint8_t(value >> 8);
  }
  void channel(uint32_t c, uint32_t offset, uint32_t value) {
    put(c * 128 + offset, value);
    engine->write_voice_register(c, offset, 2);
  }
  void program_word(uint32_t offset, uint32_t value) {
    put(offset, value);
    engine->mark_dsp_dirty();
  }

  std::vector<uint8_t> registers;
  std::vector<uint8_t> ram;
  std::unique_ptr<SoundEngine> engine;
};

enum class Voices { pcm16_filtered, adpcm_filtered, pcm8_plain };

// The sample data: a sample of its own for every channel, 4096 to 8191
// samples long (or codes), packed one after another from 0x10000 with room
// for 16 bits a sample; each loops from 0x100 to its end.
uint32_t sample_length(uint32_t c) { return 0x1000 + (c * 0x2F3) % 0x1000; }
uint32_t sample_address(uint32_t c) {
  uint32_t a = 0x10000;
  for (uint32_t k = 0; k < c; ++k) a += 2 * sample_length(k);
  return a;
}

void fill_samples(Chip& chip, Voices kind) {
  Random r(12345);
  for (uint32_t c = 0; c < 64; ++c) {
    uint8_t* p = chip.ram.data() + sample_address(c);
    const uint32_t n = sample_length(c);
    if (kind == Voices::pcm16_filtered) {
      // A saw with some noise on it, a different period for every channel.
      for (uint32_t i = 0; i < n; ++i) {
        const int32_t v = int32_t((i * (c + 3) * 97) & 0xFFFF) - 32768 + int32_t(r.next() & 0x3FF) - 512;
        const int16_t s = int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
        p[2 * i] = uint8_t(s);
        p[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
      }
    } else {
      for (uint32_t i = 0; i < 2 * n; ++i) p[i] = uint8_t(r.next());
    }
  }
}

void key_voices(Chip& chip, Voices kind) {
  fill_samples(chip, kind);
  const bool filtered = kind != Voices::pcm8_plain;
  const uint32_t pcms = kind == Voices::pcm16_filtered ? 0 : kind == Voices::adpcm_filtered ? 2 : 1;
  for (uint32_t c = 0; c < 64; ++c) {
    const uint32_t sa = sample_address(c);
    chip.channel(c, 0x04, sa & 0xFFFF);
    chip.channel(c, 0x08, 0x100);                       // LSA
    chip.channel(c, 0x0C, sample_length(c));            // LEA
    chip.channel(c, 0x10, 0u << 11 | 10u << 6 | 20u);   // D2R 0, D1R 10, AR 20
    chip.channel(c, 0x14, 15u << 10 | 8u << 5 | 10u);   // KRS 15, DL 8, RR 10
    const uint32_t octave = (c % 3 + 15) & 15;          // -1, 0, +1
    chip.channel(c, 0x18, octave << 11 | ((c * 37) & 0x3FF));
    if (filtered)
      chip.channel(c, 0x1C, 16u << 10 | 2u << 8 | 3u << 5 | 1u << 3 | 2u);  // LFOF 16, triangle pitch, square amplitude
    chip.channel(c, 0x20, 8u << 4 | (c & 15));          // IMXL 8, ISEL
    chip.channel(c, 0x24, 13u << 8 | (c & 0x1F));       // DISDL 13, DIPAN
    if (filtered) {
      chip.channel(c, 0x28, (c & 15) << 8 | (c & 15));  // TL, Q
      chip.channel(c, 0x2C, 0x400 + 16 * c);            // FLV0
      chip.channel(c, 0x30, 0x1800);
      chip.channel(c, 0x34, 0x1000);
      chip.channel(c, 0x38, 0x0C00);
      chip.channel(c, 0x3C, 0x0800);
      chip.channel(c, 0x40, 20u << 8 | 12u);            // FAR, FD1R
      chip.channel(c, 0x44, 8u << 8 | 10u);             // FD2R, FRR
    } else {
      chip.channel(c, 0x28, (48 + (c & 15)) << 8 | 0x20);  // TL, LPOFF
    }
    chip.channel(c, 0x00, 0x4000 | 0x200 | pcms << 7 | ((sa >> 16) & 0x7F));  // KYONB, LPCTL
  }
  chip.channel(63, 0x00, chip.registers[63 * 128] | chip.registers[63 * 128 + 1] << 8 | 0x8000);  // KYONEX
}

// A program with every step in use: sends and memory in, a ring of delays out
// through coefficients, TEMP and FRC_REG, ADRS_REG and the table addressing,
// written to all 16 EFREG slots. Drawn from fixed random words, with the
// program's fields then set so that each step has something to do.
void load_program(Chip& chip) {
  Random r(777);
  for (uint32_t s = 0; s < 128; ++s) {
    uint32_t w0 = r.next() & 0xFFFE;
    uint32_t w1 = r.next() & 0xFFFE;
    uint32_t w2 = r.next() & 0xFFFF;
    uint32_t w3 = r.next() & 0x7F80;
    w1 = (w1 & ~(0x3Fu << 7)) | ((s % 48) << 7);      // IRA: MEMS, MIXS, EXTS in turn
    w2 &= ~(1u << 1);                                 // ZERO clear: B is used
    if (s & 1) w2 |= 1u << 13;                        // MRD on every odd step
    if (s % 4 == 3) w2 |= 1u << 14;                   // MWT on every other one
    w2 = (w2 & ~(0xFu << 8)) | (1u << 12) | ((s & 15) << 8);  // EWT to EFREG[s & 15]
    chip.program_word(0x3400 + 16 * s, w0);
    chip.program_word(0x3404 + 16 * s, w1);
    chip.program_word(0x3408 + 16 * s, w2);
    chip.program_word(0x340C + 16 * s, w3);
    chip.put(0x3000 + 4 * s, r.next() & 0xFFFF);     // COEF
  }
  for (uint32_t a = 0; a < 64; ++a) chip.put(0x3200 + 4 * a, r.next() & 0xFFFF);  // MADRS
  for (uint32_t n = 0; n < 16; ++n) chip.put(0x2000 + 4 * n, 8u << 8 | (n * 3 & 0x1F));  // EFSDL, EFPAN
  chip.put(0x2804, 2u << 13 | 0x20);  // a 32K-word ring at 64 KB
  chip.engine->set_ring_buffer();
}

struct MixCase {
  const char* name;
  Voices voices;
  bool with_dsp;
};

}  // namespace

int run_mixer(const Options& o) {
  const MixCase cases[] = {
      {"pcm16-filtered", Voices::pcm16_filtered, false},
      {"adpcm-filtered", Voices::adpcm_filtered, false},
      {"pcm8-plain", Voices::pcm8_plain, false},
      {"pcm16-filtered+dsp", Voices::pcm16_filtered, true},
  };
  const uint64_t samples = uint64_t(o.seconds * kSampleRate);
  for (const MixCase& m : cases) {
    if (!o.wanted(m.name)) continue;
    for (int r = 0; r < o.repeats; ++r) {
      Chip chip;
      key_voices(chip, m.voices);
      if (m.with_dsp) load_program(chip);
      if (chip.engine->active_voices() != 64) {
        std::fprintf(stderr, "kavri-avbench: mixer %s: %u channels keyed, not 64\n", m.name,
                     chip.engine->active_voices());
        return 1;
      }
      std::vector<int16_t> out(2 * samples);
      Stopwatch clock;
      for (uint64_t i = 0; i < samples; ++i) chip.engine->mix_sample(out[2 * i], out[2 * i + 1]);
      const double wall = clock.wall(), cpu = clock.cpu();
      if (chip.engine->active_voices() != 64) {
        std::fprintf(stderr, "kavri-avbench: mixer %s: only %u channels sound to the end\n", m.name,
                     chip.engine->active_voices());
        return 1;
      }
      Hash h;
      h.add(out.data(), out.size() * sizeof(int16_t));
      const SoundEngine& e = *chip.engine;
      std::printf("mixer %s audio=%.3f wall=%.6f cpu=%.6f nonzero=%llu over=%llu peak=%d hash=%016llx\n", m.name,
                  double(samples) / kSampleRate, wall, cpu, (unsigned long long)e.nonzero_samples,
                  (unsigned long long)e.samples_over, e.peak, (unsigned long long)h.value());
      std::fflush(stdout);
    }
  }
  return 0;
}

int run_dsp(const Options& o) {
  const uint64_t samples = uint64_t(o.seconds * kSampleRate);
  if (!o.wanted("full-program")) return 0;
  for (int r = 0; r < o.repeats; ++r) {
    Chip chip;
    load_program(chip);
    SoundEngine& e = *chip.engine;
    Random in(99);
    std::vector<int32_t> sends(16 * 256);
    for (int32_t& s : sends) s = int32_t(in.next() & 0xFFFFF) - 0x80000;  // 20-bit sends
    std::vector<uint8_t> efreg(64 * samples);
    Stopwatch clock;
    for (uint64_t i = 0; i < samples; ++i) {
      const int32_t* send = &sends[16 * (i & 255)];
      for (uint32_t n = 0; n < 16; ++n) e.mixs[n] = send[n];
      e.run_dsp();
      std::memcpy(&efreg[64 * i], chip.registers.data() + 0x4580, 64);
    }
    const double wall = clock.wall(), cpu = clock.cpu();
    Hash h;
    h.add(efreg.data(), efreg.size());
    h.add(chip.ram.data(), chip.ram.size());  // the ring
    if (e.dsp_idle) {
      std::fprintf(stderr, "kavri-avbench: dsp: the program did not run\n");
      return 1;
    }
    std::printf("dsp full-program audio=%.3f wall=%.6f cpu=%.6f hash=%016llx\n", double(samples) / kSampleRate,
                wall, cpu, (unsigned long long)h.value());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace kavri::avbench
