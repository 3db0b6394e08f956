// The TA's YUV converter: 4:2:0 macroblocks of 384 bytes (U 8x8, V 8x8, then
// four 8x8 Y blocks: top left, top right, bottom left, bottom right) come in
// as 32-bit words and go out into texture memory as a linear YUV422 texture,
// 16 texels wide per macroblock column, one texel pair (U, Y0, V, Y1) per
// 32-bit word.
#pragma once

#include <cstdint>

#include "core/mem/memory.h"

namespace kavri::pvr {

class YuvConverter {
 public:
  static constexpr uint32_t kMacroblockBytes = 384;
  static constexpr uint32_t kWordsPerMacroblock = 128;  // texel pairs written per macroblock

  // Starts over at byte 0 of macroblock 0.
  void restart() {
    position = 0;
    macroblock = 0;
  }

  // Takes one word (its bytes lowest first). When it completes a macroblock,
  // the macroblock is written through guest memory's 32-bit store, with
  // `tex_ctrl` giving the frame's size in macroblocks (bits 0-5 width - 1,
  // bits 8-13 height - 1) and `tex_base` its place. Returns the number of
  // texture words stored (0 or 128).
  uint32_t write(uint32_t word, uint32_t tex_ctrl, uint32_t tex_base, Memory& memory);

  uint8_t buffer[kMacroblockBytes] = {};
  uint32_t position = 0;    // bytes of the current macroblock received
  uint32_t macroblock = 0;  // index of the macroblock being received

 private:
  void store_macroblock(uint32_t tex_ctrl, uint32_t tex_base, Memory& memory);
};

}  // namespace kavri::pvr
