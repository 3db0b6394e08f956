/*
 * Works only on its arguments and keeps no state between calls, so the functions can be called in
 * any order. The one that changes its input is rotate_hue, which rewrites texels in place; a hash
 * meant to name the decoded content therefore has to be taken before recolouring. Sizes and
 * addresses at the edges (empty spans, negative rectangles, ranges past the bitmap) are cut down
 * or answered early, not reported as errors.
 */
#include "graphics/decode/texture_cache_rules.h"

#include <algorithm>
#include <cmath>

namespace kavri::pvr {

uint64_t texel_content_hash(std::span<const uint32_t> texels) {
  uint64_t h = 0xcbf29ce484222325ull;
  // Each step mixes in a whole 32-bit texel, so the result differs from a byte-by-byte FNV-1a over
  // the same memory.
  for (uint32_t t : texels) h = (h ^ t) * 0x100000001b3ull;
  return h ^ uint64_t(texels.size());
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::unordered_set<uint64_t> parse_dump_only(std::string_view text) {
  std::unordered_set<uint64_t> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;  // as strtoull reads a number
    // The prefix is skipped only when a hex digit follows it. In "0x,5" the 0 is read as a number
    // by itself, and reading then stops at the x, giving just {0}.
    if (j + 1 < text.size() && text[j] == '0' && (text[j + 1] == 'x' || text[j + 1] == 'X') && j + 2 < text.size() &&
        hex_digit(text[j + 2]) >= 0)
      j += 2;
    if (j >= text.size() || hex_digit(text[j]) < 0) break;
    // Beyond sixteen digits the earliest ones are shifted out, so the lowest 64 bits remain.
    uint64_t value = 0;
    while (j < text.size() && hex_digit(text[j]) >= 0) value = value << 4 | uint64_t(hex_digit(text[j++]));
    out.insert(value);
    // The comma must follow the number directly: "1 ,2" yields only 1, because the blank is passed
    // over and the comma is no digit.
    if (j < text.size() && text[j] == ',') ++j;
    i = j;
  }
  return out;
}

void rotate_hue(std::span<uint32_t> texels, uint32_t width, float degrees, int32_t x0, int32_t y0, int32_t x1,
                int32_t y1) {
  if (width == 0) return;
  // A last row that is not full is left out of the count and stays unrecoloured.
  const uint32_t rows = uint32_t(texels.size() / width);
  // The rectangle is kept inside the texel array whatever the configuration
  // says: a negative start begins at the edge.
  const uint32_t xa = uint32_t(std::max(x0, 0)), ya = uint32_t(std::max(y0, 0));
  // An end of -1 converts to 0xFFFFFFFF, so min picks the image's edge.
  const uint32_t xb = std::min(width, uint32_t(x1)), yb = std::min(rows, uint32_t(y1));
  for (uint32_t y = ya; y < yb; ++y) {
    for (uint32_t x = xa; x < xb; ++x) {
      uint32_t& t = texels[size_t(y) * width + x];
      const float r = float(t & 0xFF) / 255.0f, g = float((t >> 8) & 0xFF) / 255.0f,
                  b = float((t >> 16) & 0xFF) / 255.0f;
      const float v = std::max({r, g, b}), m = std::min({r, g, b}), d = v - m;
      // Going on only with d above 0 also keeps the divisions by d and by v away from zero.
      if (d <= 0.0f) continue;  // grey has no hue
      float h;
      if (r == v)
        h = (g - b) / d;
      else if (g == v)
        h = (b - r) / d + 2.0f;
      else
        h = (r - g) / d + 4.0f;
      // fmod keeps its dividend's sign, so 720 is added to hold the hue at or above zero for
      // rotations down to -660 degrees. Pure red turned by 120 gives 840, then 120, then h = 2:
      // case 2, pure green.
      h = std::fmod(h * 60.0f + degrees + 720.0f, 360.0f) / 60.0f;
      const float i = std::floor(h), f = h - i, s = d / v;
      const float p = (1.0f - s) * v, q = (1.0f - s * f) * v, u = (1.0f - s * (1.0f - f)) * v;
      float nr, ng, nb;
      switch (int(i) % 6) {
        case 0: nr = v, ng = u, nb = p; break;
        case 1: nr = q, ng = v, nb = p; break;
        case 2: nr = p, ng = v, nb = u; break;
        case 3: nr = p, ng = q, nb = v; break;
        case 4: nr = u, ng = p, nb = v; break;
        default: nr = v, ng = p, nb = q; break;
      }
      const auto channel = [](float c) { return uint32_t(std::clamp(std::lround(c * 255.0f), 0l, 255l)); };
      t = (t & 0xFF000000u) | channel(nr) | channel(ng) << 8 | channel(nb) << 16;
    }
  }
}

uint32_t mip_level_count(uint32_t width, uint32_t height, bool mipmaps) {
  const uint32_t s = std::max(width, height);
  if (!mipmaps || s <= 1) return 1;
  uint32_t levels = 1;
  // For 256x64, n is halved eight times from 256 to 1, giving nine levels.
  for (uint32_t n = s; n > 1; n >>= 1) ++levels;
  return levels;
}

bool touches_dirty_page(uint32_t address, uint32_t bytes, const uint64_t* bitmap, size_t words, uint32_t shift) {
  // Zero bytes must leave here, since the inclusive end computed below would fall before the
  // start.
  if (bytes == 0 || !bitmap) return false;
  const uint64_t first = uint64_t(address) >> shift;
  // The sum is made in 64 bits so that a range ending at the top of the address space does not
  // wrap. With a shift of 12, two bytes at 0xFFF touch pages 0 and 1, one byte only page 0.
  const uint64_t last = (uint64_t(address) + bytes - 1) >> shift;
  const uint64_t pages = uint64_t(words) * 64;
  for (uint64_t i = first; i <= last && i < pages; ++i)
    if (bitmap[i >> 6] >> (i & 63) & 1) return true;
  return false;
}

}  // namespace kavri::pvr
