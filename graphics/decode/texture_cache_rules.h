// The texture cache's rules that need no GPU: the key a texture is kept
// under, the sampler key, the content hash of decoded texels (the name a
// texture is dumped and recoloured under), the KAVRI_DUMP_ONLY list, the hue
// rotation of the recolour rectangles, the mip chain's length, and which
// kept textures a write to video memory reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>

#include "graphics/decode/texture.h"

namespace kavri::pvr {

// One recolour rectangle of a texture: a hue rotation in degrees over texels
// x0 <= x < x1, y0 <= y < y1; an x1 or y1 of -1 reaches the texture's edge.
struct RecolourRect {
  float hue = 0.0f;
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

// The key of a texture: TSP bits 0-5 (its size), the wrap choice at bit 6,
// the stride at bits 8-31 for a texture that selects it (TCW bit 25), and the
// whole TCW above. The filter and clamp bits of the TSP are not part of it.
constexpr uint64_t texture_key(uint32_t tcw, uint32_t tsp, bool wrap, uint32_t stride) {
  return (tsp & 0x3Fu) | (uint64_t(wrap) << 6) | (uint64_t(tcw) << 32) |
         ((tcw & (1u << 25)) ? uint64_t(stride) << 8 : 0);
}

// The key of a sampler: TSP bits 13-18 (filter, clamp and flip) with the wrap
// choice at bit 6.
constexpr uint32_t sampler_key(uint32_t tsp, bool wrap) { return (uint32_t(wrap) << 6) | (tsp & 0x7E000u); }

// The hash a texture's decoded content is known by: over the texels in order,
// h = (h ^ texel) * 0x100000001b3 from 0xcbf29ce484222325, then h ^ count.
uint64_t texel_content_hash(std::span<const uint32_t> texels);

// The hashes KAVRI_DUMP_ONLY names: hexadecimal numbers (each with an
// optional 0x) one after another, each optionally followed by a comma;
// reading stops at the end or where no number can be read (blanks before a
// number are passed over).
std::unordered_set<uint64_t> parse_dump_only(std::string_view text);

// Rotates the hue of the texels of a rectangle of a `width` texels wide
// image by `degrees`, in the HSV model; grey texels and alpha stay. The
// rectangle is cut to the image: negative x0 or y0 start at 0, and x1 and y1
// beyond the image (or negative, taken as unsigned) end at its edge.
void rotate_hue(std::span<uint32_t> texels, uint32_t width, float degrees, int32_t x0, int32_t y0, int32_t x1,
                int32_t y1);

// The mip levels an upload makes: 1, or with mipmaps on and a larger side s
// above 1, floor(log2 s) + 1.
uint32_t mip_level_count(uint32_t width, uint32_t height, bool mipmaps);

// Whether any page of [address, address + bytes) has its bit set in the
// bitmap of `words` 64-bit words (page = address >> shift; pages past the
// bitmap are not looked at). False for 0 bytes.
bool touches_dirty_page(uint32_t address, uint32_t bytes, const uint64_t* bitmap, size_t words, uint32_t shift);

}  // namespace kavri::pvr
