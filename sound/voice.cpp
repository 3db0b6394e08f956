// A channel's register decode, key on and off, sample readers, position
// steppers and its per-sample work.
#include "sound/voice.h"

#include <algorithm>
#include <cstring>

#include "sound/envelope.h"
#include "sound/filter.h"
#include "sound/levels.h"
#include "sound/lfo.h"
#include "sound/sound_engine.h"

namespace kavri::aica {

namespace {

// The position that follows p: p + 1, or LSA when p + 1 reaches a loop end
// that lies after the loop start.
inline uint32_t follower(const Voice& v, uint32_t p) {
  uint32_t n = p + 1;
  if (n >= v.loop_end && v.loop_end > v.loop_start) return v.loop_start;
  return n;
}

inline int32_t pcm16_at(const Voice& v, uint32_t p) {
  uint32_t address = (v.start + 2 * p) & (kSoundRamMask & ~1u);
  int16_t sample;
  std::memcpy(&sample, v.ram + address, sizeof sample);  // little-endian, as the host
  return sample;
}

inline int32_t pcm8_at(const Voice& v, uint32_t p) {
  return int32_t(int8_t(v.ram[(v.start + p) & kSoundRamMask])) * 256;
}

// ADPCM: 4-bit codes, the low nibble of each byte first; a 3-bit magnitude
// scales the step, which the same magnitude then grows or shrinks.
constexpr int32_t kAdpcmDelta[8] = {1, 3, 5, 7, 9, 11, 13, 15};
constexpr int32_t kAdpcmScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};

inline uint32_t nibble_at(const Voice& v, uint32_t p) {
  return (v.ram[(v.start + p / 2) & kSoundRamMask] >> ((p & 1) * 4)) & 0xF;
}

// Decodes one code from predictor x and step k into x and k.
inline void adpcm_expand(uint32_t code, int32_t& x, int32_t& k) {
  uint32_t m = code & 7;
  int32_t delta = std::min((k * kAdpcmDelta[m]) >> 3, 32767);
  x = std::clamp(code & 8 ? x - delta : x + delta, -32768, 32767);
  k = std::clamp((k * kAdpcmScale[m]) >> 8, 127, 24576);
}

// The code at position p into current and the step. The looping format keeps
// the predictor and step it had when it first reached LSA, and starts from
// them again every time it comes back there.
template <SampleFormat F>
inline void adpcm_advance(Voice& v, uint32_t p) {
  if (F == SampleFormat::adpcm && p == v.loop_start) {
    if (!v.loop_adpcm_saved) {
      v.loop_adpcm_value = v.current;
      v.loop_adpcm_step = v.adpcm_step;
      v.loop_adpcm_saved = 1;
    } else {
      v.current = v.loop_adpcm_value;
      v.adpcm_step = v.loop_adpcm_step;
    }
  }
  adpcm_expand(nibble_at(v, p), v.current, v.adpcm_step);
}

// The sample after the one at p, decoded from predictor x and step k (the
// decoder after the code at p) without changing the decoder: next.
template <SampleFormat F>
inline int32_t adpcm_preview(const Voice& v, uint32_t p, int32_t x, int32_t k) {
  uint32_t n = follower(v, p);
  if (F == SampleFormat::adpcm && n == v.loop_start && v.loop_adpcm_saved) {
    x = v.loop_adpcm_value;
    k = v.loop_adpcm_step;
  }
  adpcm_expand(nibble_at(v, n), x, k);
  return x;
}

// The code at p, then a look at the one after it for next, which leaves the
// decoder where it is.
template <SampleFormat F>
inline void adpcm_decode(Voice& v, uint32_t p) {
  adpcm_advance<F>(v, p);
  v.next = adpcm_preview<F>(v, p, v.current, v.adpcm_step);
}

// The samples at p and after it (the PCM formats) into current and next.
template <SampleFormat F>
inline void pcm_pair(const Voice& v, uint32_t p, int32_t& current, int32_t& next) {
  if constexpr (F == SampleFormat::pcm16) {
    current = pcm16_at(v, p);
    next = pcm16_at(v, follower(v, p));
  } else {
    current = pcm8_at(v, p);
    next = pcm8_at(v, follower(v, p));
  }
}

// Two draws of the noise generator from `state`, which moves past them, into
// current and next.
inline void noise_pair(uint32_t& state, int32_t& current, int32_t& next) {
  uint32_t s1 = state * 1103515245u + 12345u;
  uint32_t s2 = s1 * 1103515245u + 12345u;
  current = int32_t(s1) >> 16;
  next = int32_t(s2) >> 16;
  state = s2;
}

// Fills current and next for the position.
template <SampleFormat F>
[[gnu::always_inline]] inline void read_samples(Voice& v) {
  uint32_t p = v.position;
  if constexpr (F == SampleFormat::pcm16 || F == SampleFormat::pcm8) {
    pcm_pair<F>(v, p, v.current, v.next);
  } else if constexpr (F == SampleFormat::noise) {
    noise_pair(v.noise_state, v.current, v.next);
  } else {
    adpcm_decode<F>(v, p);
  }
}

// Moves the position by the pitch step (scaled by the pitch LFO), one whole
// sample at a time, through the loop or to the end; then reads the samples
// at the new position. ADPCM decodes every code it passes.
template <SampleFormat F, bool Loop, bool Link>
[[gnu::always_inline]] inline void step_position(Voice& v) {
  uint32_t total = v.fraction + ((v.pitch_step * uint32_t(v.pitch_factor)) >> 10);
  v.fraction = total & 0x3FF;
  uint32_t whole = total >> 10;
  const uint32_t lsa = v.loop_start, lea = v.loop_end;
  uint32_t position = v.position;
  if constexpr (F == SampleFormat::pcm16 || F == SampleFormat::pcm8 || F == SampleFormat::noise) {
    // Short of the loop end no step ends or wraps, so all of them come to
    // moving the position at once; and the samples there are read whether
    // or not it moved, then kept only if it did: a read changes nothing,
    // and how many samples a channel moves by varies from one output sample
    // to the next in patterns no branch predictor follows.
    const uint32_t reached = position + whole;
    if (reached < lea) {
      const bool moved = whole != 0;
      if (Link && moved && v.env_state == kAttack && reached >= lsa) v.env_state = kDecay1;
      v.position = reached;
      int32_t current, next;
      uint32_t noise = v.noise_state;
      if constexpr (F == SampleFormat::noise)
        noise_pair(noise, current, next);
      else
        pcm_pair<F>(v, reached, current, next);
      v.current = moved ? current : v.current;
      v.next = moved ? next : v.next;
      if constexpr (F == SampleFormat::noise) v.noise_state = moved ? noise : v.noise_state;
      return;
    }
  } else {
    // The same for ADPCM, whose every step decodes a code: the first of two
    // or more steps and the last step are decoded whatever the count, and
    // kept or not by it. The long stream's end test, on the position rounded
    // down to a multiple of 4, cannot pass short of LEA either; steps that
    // reach LSA, where the looping format saves or restores its decoder, go
    // the long way.
    const uint32_t reached = position + whole;
    const bool reaches_lsa = F == SampleFormat::adpcm && position < lsa && lsa <= reached;
    if (reached < lea && !reaches_lsa) {
      const bool moved = whole != 0;
      if (Link && moved && v.env_state == kAttack && reached >= lsa) v.env_state = kDecay1;
      const int32_t x0 = v.current, k0 = v.adpcm_step;
      int32_t x1 = x0, k1 = k0;
      adpcm_expand(nibble_at(v, position + 1), x1, k1);
      int32_t x = whole >= 2 ? x1 : x0, k = whole >= 2 ? k1 : k0;
      for (uint32_t p = position + 2; p < reached; ++p) adpcm_expand(nibble_at(v, p), x, k);
      adpcm_expand(nibble_at(v, reached), x, k);
      const int32_t next = adpcm_preview<F>(v, reached, x, k);
      v.current = moved ? x : x0;
      v.adpcm_step = moved ? k : k0;
      v.next = moved ? next : v.next;
      v.position = reached;
      return;
    }
  }
  if (whole == 0) return;
  for (uint32_t i = 1; i <= whole; ++i) {
    ++position;
    if (Link && v.env_state == kAttack && position >= lsa) v.env_state = kDecay1;
    // The long stream tests its end in blocks of four samples.
    uint32_t q = F == SampleFormat::adpcm_stream ? position & ~3u : position;
    if (q >= lea) {
      if (lsa <= lea) {
        if (Loop) {
          v.loop_flag = 1;
          position = lsa;
        } else {
          v.stop();
          position = 0;
        }
      } else if (q >= lsa) {
        // A loop start past the loop end: play on through LEA, stop at LSA.
        v.stop();
        position = 0;
      }
    }
    if constexpr (F == SampleFormat::adpcm || F == SampleFormat::adpcm_stream) {
      if (i < whole) {
        v.position = position;
        adpcm_advance<F>(v, position);
      }
    }
  }
  v.position = position;
  read_samples<F>(v);
}

// One output sample of a sounding channel, in the order Voice::step gives.
// Each combination of format, loop mode, LPSLNK and filter is compiled on its
// own, so that the per-sample work tests none of the channel's settings but
// the level bypass bit.
template <SampleFormat F, bool Loop, bool Link, bool Filter>
void sample(Voice& v, VoiceSums& sums) {
  // Linear interpolation at 20-bit scale, each product's four low bits dropped.
  int32_t f = int32_t(v.fraction);
  int32_t s = (((1024 - f) * v.current) >> 6 & ~15) + ((f * v.next) >> 6 & ~15);
  if constexpr (Filter) s = filter_sample(v, s);

  int32_t left, right, send;
  level_outputs(v, s, left, right, send);
  sums.left += left;
  sums.right += right;
  sums.sends[v.send_slot] += send;

  advance_envelope(v, Link);
  if (v.active) {
    if constexpr (Filter) advance_filter_envelope(v);
    step_position<F, Loop, Link>(v);
    advance_lfo(v);
  }
}

// By mode: one-shot, loop, one-shot with LPSLNK, loop with LPSLNK; then
// without and with the filter.
template <SampleFormat F>
constexpr Voice::StepFn kSteppers[2][4] = {
    {&sample<F, false, false, false>, &sample<F, true, false, false>, &sample<F, false, true, false>,
     &sample<F, true, true, false>},
    {&sample<F, false, false, true>, &sample<F, true, false, true>, &sample<F, false, true, true>,
     &sample<F, true, true, true>},
};

}  // namespace

void Voice::clear() {
  SoundEngine* owner = engine;
  uint8_t* slice = regs;
  uint32_t number = index;
  const uint8_t* memory = ram;
  *this = Voice{};
  engine = owner;
  regs = slice;
  index = number;
  ram = memory;
  plfo_table = kPitchLfo.rows[0];
}

void Voice::choose_stepper() {
  uint32_t control = reg(0x00);
  if (control & 0x400)
    format = SampleFormat::noise;
  else
    format = SampleFormat((control >> 7) & 3);
  uint32_t mode = ((control >> 9) & 1) | (loop_link() ? 2u : 0u);
  uint32_t filtered = filter_on ? 1 : 0;
  switch (format) {
    case SampleFormat::pcm16:
      stepper = kSteppers<SampleFormat::pcm16>[filtered][mode];
      reader = &read_samples<SampleFormat::pcm16>;
      break;
    case SampleFormat::pcm8:
      stepper = kSteppers<SampleFormat::pcm8>[filtered][mode];
      reader = &read_samples<SampleFormat::pcm8>;
      break;
    case SampleFormat::adpcm:
      stepper = kSteppers<SampleFormat::adpcm>[filtered][mode];
      reader = &read_samples<SampleFormat::adpcm>;
      break;
    case SampleFormat::adpcm_stream:
      stepper = kSteppers<SampleFormat::adpcm_stream>[filtered][mode];
      reader = &read_samples<SampleFormat::adpcm_stream>;
      break;
    case SampleFormat::noise:
      stepper = kSteppers<SampleFormat::noise>[filtered][mode];
      reader = &read_samples<SampleFormat::noise>;
      break;
  }
}

// SA: 23 bits over registers 0x00 and 0x04, even for 16-bit samples.
void Voice::derive_start() {
  uint32_t control = reg(0x00);
  start = (control & 0x7F) << 16 | reg(0x04);
  if (((control >> 7) & 3) == 0) start &= ~1u;
}

// (1024 + FNS) shifted by OCT, a signed 4-bit octave: 1024 plays one sample
// per output sample.
void Voice::derive_pitch() {
  uint32_t r = reg(0x18);
  uint32_t octave = (r >> 11) & 0xF;
  uint32_t base = 1024 + (r & 0x3FF);
  pitch_step = octave < 8 ? base << octave : base >> (16 - octave);
}

bool Voice::write_register(uint32_t offset, uint32_t size) {
  bool wide = size >= 2;
  switch (offset) {
    case 0x00:
    case 0x01:
      choose_stepper();
      if (offset == 0x00 || wide) derive_start();
      if (offset == 0x01 || wide) return (regs[0x01] & 0x80) != 0;
      return false;
    case 0x04:
    case 0x05:
      derive_start();
      return false;
    case 0x08:
    case 0x09:
    case 0x0C:
    case 0x0D:
      loop_start = uint16_t(reg(0x08));
      loop_end = uint16_t(reg(0x0C));
      return false;
    case 0x10:
    case 0x11:
      set_envelope_rates();
      return false;
    case 0x14:
    case 0x15:
      choose_stepper();
      set_envelope_rates();
      return false;
    case 0x18:
    case 0x19:
      derive_pitch();
      set_envelope_rates();
      set_filter();
      return false;
    case 0x1C:
    case 0x1D:
      set_lfo();
      return false;
    case 0x20:
      send_slot = reg(0x20) & 0xF;
      set_attenuation();
      return false;
    case 0x24:
    case 0x25:
      set_attenuation();
      return false;
    case 0x28:
      set_filter();
      set_attenuation();
      return false;
    case 0x29:
      if (wide) set_filter();
      set_attenuation();
      return false;
    case 0x2C: case 0x2D: case 0x30: case 0x31: case 0x34: case 0x35: case 0x38: case 0x39:
    case 0x3C: case 0x3D: case 0x40: case 0x41: case 0x44: case 0x45:
      set_filter();
      return false;
    default:
      return false;
  }
}

void Voice::key_on() {
  active = 1;
  if (engine) engine->may_sound |= uint64_t(1) << index;
  env_level = kEnvKeyOn;
  env_state = kAttack;
  set_feg_state(kAttack);
  position = 0;
  fraction = 0;
  loop_flag = 0;
  adpcm_step = 127;
  loop_adpcm_step = 0;
  loop_adpcm_value = 0;
  loop_adpcm_saved = 0;
  current = 0;
  reader(*this);
}

// The channel plays on through its release.
void Voice::key_off() {
  env_state = kRelease;
  feg_state = kRelease;
}

void Voice::stop() {
  position = 0;
  loop_flag = 1;
  active = 0;
  env_state = kRelease;
  clear_kyonb();
  env_level = kEnvSilent;
}

bool Voice::step(int32_t& left, int32_t& right, int32_t& send) {
  if (!active) {
    left = right = send = 0;
    return false;
  }
  int32_t sends[16] = {};
  VoiceSums sums{0, 0, sends};
  stepper(*this, sums);
  left = sums.left;
  right = sums.right;
  send = sends[send_slot];
  return true;
}

// LP (bit 15), the envelope state (bits 14-13) and its level (bits 12-0),
// shown as 0x1FFF from 0x3C0 up.
uint32_t Voice::monitor_status() const {
  uint32_t level = env_level >> 16;
  uint32_t eg = level <= 0x3BF ? level : 0x1FFF;
  return uint32_t(loop_flag ? 0x8000 : 0) | (env_state & 3) << 13 | eg;
}

// The position, held at LEA − 3 near the end of a forward loop.
uint32_t Voice::monitor_position() const {
  uint32_t p = position;
  if (loop_end > loop_start && loop_end > 3) p = std::min<uint32_t>(p, loop_end - 3u);
  return p & 0xFFFF;
}

void reset_voices(Voice* voices, SoundEngine* engine, uint8_t* registers, const uint8_t* sound_ram) {
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    Voice& v = voices[c];
    v.engine = engine;
    v.regs = registers + c * kChannelStride;
    v.index = c;
    v.ram = sound_ram;
    v.clear();
  }
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    Voice& v = voices[c];
    for (uint32_t offset = 0; offset < kChannelStride; offset += 2)
      if (v.write_register(offset, 2)) apply_key_bits(voices, v);
    v.active = 0;
    v.env_state = kRelease;
    v.clear_kyonb();
    v.env_level = kEnvSilent;
    v.position = 0;
  }
}

uint32_t apply_key_bits(Voice* voices, Voice& written) {
  written.regs[0x01] &= 0x7F;
  uint32_t started = 0;
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    Voice& v = voices[c];
    bool kyonb = (v.regs[0x01] & 0x40) != 0;
    if (kyonb && v.env_state == kRelease) {
      v.key_on();
      ++started;
    } else if (!kyonb && v.env_state != kRelease) {
      v.key_off();
    }
  }
  return started;
}

}  // namespace kavri::aica
