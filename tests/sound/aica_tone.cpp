// aica-tone: the sound chip on a real scheduler, interrupt controller and
// guest memory, driven by a list of commands, recording what it plays the way
// a run records --wav.
//
//   aica-tone OUT.wav COMMAND...
//     load:ADDR:FILE   copy FILE into sound RAM at byte address ADDR
//     w:OFF:VALUE      16-bit write of the chip register at OFF (0x0000-0x7FFF)
//     b:OFF:VALUE      byte write
//     run:N            N output samples (sample events)
//
// Numbers take C prefixes (0x...). After every run it prints the samples so
// far, the channels active, the key-ons, the mix's peak and its samples over
// full scale; at the end it writes OUT.wav.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/holly_intc.h"
#include "core/mem/lv_memory.h"
#include "core/scheduler.h"
#include "core/sh4/intc.h"
#include "driver/audio_sink.h"
#include "sound/aica.h"

namespace {

bool parse_number(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 0);
  return *end == '\0';
}

int usage(const char* why) {
  std::fprintf(stderr, "aica-tone: %s\nusage: aica-tone OUT.wav load:ADDR:FILE | w:OFF:VALUE | b:OFF:VALUE | run:N ...\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no output file");
  using namespace kavri;
  mem::LvMemory memory;
  sched::Scheduler scheduler;
  sh4::Intc cpu_intc;
  holly::Intc intc(cpu_intc);
  auto chip = std::make_unique<aica::Aica>(scheduler, intc, memory);
  AudioSink sink;
  sink.arm = &chip->arm;
  sink.record_wav = true;
  chip->on_sample = [&sink](int16_t left, int16_t right) { sink.sample(left, right); };

  for (int i = 2; i < argc; ++i) {
    std::string command = argv[i];
    size_t colon = command.find(':');
    if (colon == std::string::npos) return usage(("bad command " + command).c_str());
    std::string verb = command.substr(0, colon);
    std::string rest = command.substr(colon + 1);
    size_t second = rest.find(':');
    uint64_t a = 0, b = 0;
    if (verb == "run") {
      if (!parse_number(rest, a)) return usage(("bad count in " + command).c_str());
      scheduler.run_until(scheduler.now + a * aica::kSamplePeriod);
      std::printf("after %" PRIu64 " samples: %u channels active, %" PRIu64 " key-ons, peak %d, %" PRIu64 " over\n",
                  chip->samples, chip->engine.active_voices(), chip->engine.key_ons, chip->engine.peak,
                  chip->engine.samples_over);
      continue;
    }
    if (second == std::string::npos || !parse_number(rest.substr(0, second), a))
      return usage(("bad address in " + command).c_str());
    std::string operand = rest.substr(second + 1);
    if (verb == "load") {
      std::ifstream in(operand, std::ios::binary);
      if (!in) return usage(("cannot read " + operand).c_str());
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (a + bytes.size() > mem::kSoundRamSize) return usage(("does not fit in sound RAM: " + operand).c_str());
      std::memcpy(memory.sound_ram.data() + a, bytes.data(), bytes.size());
    } else if (verb == "w" || verb == "b") {
      if (!parse_number(operand, b) || a > 0x7FFF) return usage(("bad register write " + command).c_str());
      chip->write(aica::kWindowLo + uint32_t(a), uint32_t(b), verb == "w" ? 2 : 1);
    } else {
      return usage(("unknown command " + command).c_str());
    }
  }

  std::vector<uint8_t> bytes = wav_file_bytes(sink.wav_samples);
  std::FILE* f = std::fopen(argv[1], "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "aica-tone: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
