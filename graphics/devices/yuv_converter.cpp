/*
 * Gathers incoming words in buffer until 384 bytes are in, then writes them out as 16 rows of
 * texel pairs at the place the macroblock index gives within the frame. position and macroblock
 * persist between calls, so words must arrive in stream order.
 */
#include "graphics/devices/yuv_converter.h"

namespace kavri::pvr {

uint32_t YuvConverter::write(uint32_t word, uint32_t tex_ctrl, uint32_t tex_base, Memory& memory) {
  for (uint32_t b = 0; b < 4 && position < kMacroblockBytes; ++b) buffer[position++] = uint8_t(word >> (8 * b));
  if (position < kMacroblockBytes) return 0;
  position = 0;
  store_macroblock(tex_ctrl, tex_base, memory);
  return kWordsPerMacroblock;
}

void YuvConverter::store_macroblock(uint32_t tex_ctrl, uint32_t tex_base, Memory& memory) {
  const uint32_t w = (tex_ctrl & 0x3Fu) + 1;
  const uint32_t h = ((tex_ctrl >> 8) & 0x3Fu) + 1;
  const uint32_t x = macroblock % w;
  const uint32_t y = (macroblock / w) % h;
  const uint32_t base = tex_base & 0x00FFFFF8u;
  const uint8_t* u_plane = buffer;
  const uint8_t* v_plane = buffer + 64;
  const uint8_t* y_plane = buffer + 128;
  // Y sample at (row r, column c) of the 16x16 block, from its 8x8 quarter.
  auto luma = [y_plane](uint32_t r, uint32_t c) {
    // Example: r = 9, c = 10 gives 2 + (8 + 16 + 1) * 8 = 202, which is row 1, column 2 of the
    // fourth block.
    return y_plane[(c & 7u) + ((c >= 8 ? 8u : 0u) + (r >= 8 ? 16u : 0u) + (r & 7u)) * 8u];
  };
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t row = base + 32u * ((y * 16u + i) * w + x);
    for (uint32_t j = 0; j < 16; j += 2) {
      const uint32_t chroma = (i / 2) * 8 + j / 2;
      const uint32_t texels = uint32_t(luma(i, j + 1)) << 24 | uint32_t(v_plane[chroma]) << 16 |
                              uint32_t(luma(i, j)) << 8 | u_plane[chroma];
      write32_fast(memory, ((row + 2 * j) & 0x00FFFFFCu) | 0x04000000u, texels);
    }
  }
  // Wraps after the frame's last macroblock, so the next frame starts again at the top left.
  if (++macroblock >= w * h) macroblock = 0;
}

}  // namespace kavri::pvr
