// --dump-ta: the display lists of chosen renders written to files, so that a
// render can be decoded and drawn again outside a run. The dumper is the
// PowerVR core's render callback; with --dump-vram the video memory and the
// core's registers of the same instant go beside the first dump.
//
// Files (binary, no header, little-endian words):
//   FILE (or FILE.NNN)     the render's parameter words in the order captured
//   <name>.vram            the 8 MB of video memory as guest memory holds it
//   <name>.vram.regs       the core's 2048 register words, 0x005F8000 up
//
// Which renders: with --dump-ta-at-frame M the first render in guest frame M
// or later, else with --dump-ta-frame N the Nth render (renders count from
// 1), else every render of more than 512 words, numbered FILE.000 to
// FILE.063, at most 64 per process. A file that cannot be created is skipped
// without a message; one that cannot be written whole is reported on
// standard error and not announced.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace kavri {

class System;
namespace pvr {
class Core;
}

// How many numbered dumps this process has written (0 to 64).
uint32_t& numbered_dump_count();

struct DisplayListDumper {
  static constexpr uint32_t kMaxNumbered = 64;
  static constexpr size_t kSmallRenderWords = 512;  // default mode skips renders this small

  DisplayListDumper(const System& machine, const pvr::Core& core, std::string path, std::string vram_path,
                    uint64_t render_n, uint64_t at_frame_m)
      : machine(machine), core(core), path(std::move(path)), vram_path(std::move(vram_path)),
        render_n(render_n), at_frame_m(at_frame_m) {}

  uint64_t renders = 0;
  bool vram_dumped = false;
  bool done = false;
  const System& machine;
  const pvr::Core& core;
  std::string path;
  std::string vram_path;
  uint64_t render_n = 0;    // --dump-ta-frame, 0 = not given
  uint64_t at_frame_m = 0;  // --dump-ta-at-frame, 0 = not given
  uint32_t* numbered = &numbered_dump_count();
};

// The render callback. Never throws.
void dump_display_list(DisplayListDumper& dumper, std::span<const uint32_t> words);

}  // namespace kavri
