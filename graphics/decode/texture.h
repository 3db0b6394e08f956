// Texture decoding: a PowerVR texture, described by its texture control word
// (TCW) and the size fields of its TSP instruction word, becomes an array of
// 32-bit RGBA texels read from video memory. Every pixel format of the core
// (ARGB1555, RGB565, ARGB4444, YUV422, bump map, 4-bit and 8-bit palette),
// the twiddled (bit-interleaved) and linear layouts with the stride register,
// vector quantisation with its 2048-byte codebook, and the place of the top
// level inside a mipmap chain. Nothing here keeps state.
//
// Texels are red in bits 0-7, green 8-15, blue 16-23, alpha 24-31 (the bytes
// R, G, B, A of an R8G8B8A8 image). Video memory is the storage as guest
// memory keeps it (the 64-bit path's layout); texture addresses index it
// directly, and every read is checked against its size before it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavri::pvr {

// Pixel formats, TCW bits 27-29.
inline constexpr uint32_t kTexArgb1555 = 0;
inline constexpr uint32_t kTexRgb565 = 1;
inline constexpr uint32_t kTexArgb4444 = 2;
inline constexpr uint32_t kTexYuv422 = 3;
inline constexpr uint32_t kTexBump = 4;
inline constexpr uint32_t kTexPalette4 = 5;
inline constexpr uint32_t kTexPalette8 = 6;
inline constexpr uint32_t kTexReserved = 7;

inline constexpr uint32_t kPaletteEntries = 1024;
inline constexpr uint32_t kVqCodebookBytes = 2048;

struct TextureParams {
  uint32_t address = 0;  // byte offset in video memory as stored (TCW bits 0-20 x 8)
  uint32_t width = 8;    // 8 << (TSP bits 3-5)
  uint32_t height = 8;   // 8 << (TSP bits 0-2)
  uint32_t format = kTexArgb1555;
  bool twiddled = true;
  bool vq = false;
  bool mipmapped = false;
  bool stride_select = false;  // TCW bit 25
  uint32_t stride = 0;         // texels per row; 0 when not used
  uint32_t palette_offset = 0; // the first palette entry used
};

// Parses the words; `stride` is the stride register's value in texels
// ((TEXT_CONTROL bits 0-4) x 32). False for the reserved format and for a
// mipmapped texture that is not square; `out` is filled either way.
bool parse_texture_words(uint32_t tcw, uint32_t tsp, uint32_t stride, TextureParams& out);

// Decodes the texture's top level into width x height texels (uncovered
// texels 0). False, with every texel 0, for the reserved format or when the
// texture's data reach beyond video memory.
bool decode_texture(const TextureParams& p, const uint8_t* vram, size_t vram_size, const uint32_t* palette,
                    std::vector<uint32_t>& out);

// The byte offset of the top level from the texture address: 0 unless
// mipmapped, else past every smaller level of the chain.
uint32_t mip_offset(const TextureParams& p);
// The bytes of video memory the texture covers, for invalidation.
uint32_t texture_bytes(const TextureParams& p);

// The texel index of (x, y) in a twiddled w x h texture (w and h powers of
// two): the bits of y and x interleaved from bit 0 up, y first, for as long as
// both have bits; then the remaining bits of the larger side.
uint32_t twiddled_index(uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// A 16-bit texel of format 0, 1, 2 or 4 as a decoded texel (0 for the others).
uint32_t convert_texel16(uint32_t format, uint32_t texel);
// The palette RAM (1024 words) as texels, by PAL_RAM_CTRL's format: 0-2 the
// low 16 bits as ARGB1555, RGB565 or ARGB4444, 3 ARGB8888.
void convert_palette(const uint32_t* words, uint32_t format, uint32_t* out);
// One YUV sample as a texel, in integer arithmetic, alpha 0xFF.
uint32_t yuv_to_rgb(int y, int u, int v);

}  // namespace kavri::pvr
