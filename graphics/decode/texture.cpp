#include "graphics/decode/texture.h"

#include <algorithm>
#include <cstring>

namespace kavri::pvr {

namespace {

inline uint32_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }
inline uint32_t expand6(uint32_t c) { return (c << 2) | (c >> 4); }

// The 16-bit conversions, one type per format so that each decoding loop is
// compiled for its format with no test inside.
struct Argb1555 {
  static uint32_t convert(uint32_t t) {
    return expand5((t >> 10) & 31) | expand5((t >> 5) & 31) << 8 | expand5(t & 31) << 16 |
           ((t & 0x8000u) ? 0xFF000000u : 0u);
  }
};
struct Rgb565 {
  static uint32_t convert(uint32_t t) {
    return expand5((t >> 11) & 31) | expand6((t >> 5) & 63) << 8 | expand5(t & 31) << 16 | 0xFF000000u;
  }
};
struct Argb4444 {
  // Each 4-bit channel c becomes c x 0x11, (c << 4) | c.
  static uint32_t convert(uint32_t t) {
    const uint32_t spread = ((t >> 8) & 15) | ((t >> 4) & 15) << 8 | (t & 15) << 16 | ((t >> 12) & 15) << 24;
    return spread | spread << 4;
  }
};
struct Bump {
  static uint32_t convert(uint32_t) { return 0xFFFF8080u; }
};
struct Blank {
  static uint32_t convert(uint32_t) { return 0; }
};

inline bool power_of_two_up_to_1024(uint32_t n) { return n != 0 && n <= 1024 && (n & (n - 1)) == 0; }

// The twiddled index split into its x and y parts: index (x, y) = x_bits[x] |
// y_bits[y], for a w x h grid of powers of two up to 1024.
struct Twiddle {
  uint32_t x_bits[1024];
  uint32_t y_bits[1024];

  Twiddle(uint32_t w, uint32_t h) {
    uint32_t x_pos[10], y_pos[10];
    uint32_t nx = 0, ny = 0, k = 0;
    for (uint32_t mx = w / 2, my = h / 2; mx != 0 || my != 0;) {
      if (my != 0) y_pos[ny++] = k++, my >>= 1;
      if (mx != 0) x_pos[nx++] = k++, mx >>= 1;
    }
    fill(x_bits, w, x_pos);
    fill(y_bits, h, y_pos);
  }

 private:
  // Each value's bits are its lowest bit's place plus the rest's.
  static void fill(uint32_t* bits, uint32_t n, const uint32_t* pos) {
    if (n == 0) return;
    bits[0] = 0;
    for (uint32_t v = 1; v < n; ++v) bits[v] = bits[v & (v - 1)] | 1u << pos[__builtin_ctz(v)];
  }
};

// Calls block(x, y, k) for every Side x Side block of a twiddled w x h grid
// (both at least Side), with x and y multiples of Side and k the index of the
// block's first element; its Side * Side elements are k onwards. The walk goes
// tile by tile, a tile being the largest square of up to 32 x 32 that the
// sides allow, whose elements are consecutive in the source: so the source is
// read in runs rather than scattered over the texture.
template <uint32_t Side, typename Block>
void twiddled_squares(uint32_t w, uint32_t h, Block&& block) {
  const Twiddle t(w, h);
  uint32_t tile = w < h ? w : h;
  if (tile > 32) tile = 32;
  for (uint32_t ty = 0; ty < h; ty += tile)
    for (uint32_t tx = 0; tx < w; tx += tile) {
      const uint32_t base = t.y_bits[ty] | t.x_bits[tx];
      for (uint32_t y = 0; y < tile; y += Side)
        for (uint32_t x = 0; x < tile; x += Side) block(tx + x, ty + y, base | t.y_bits[y] | t.x_bits[x]);
    }
}

// The 2 x 2 blocks: (x, y), (x, y + 1), (x + 1, y), (x + 1, y + 1) are k to
// k + 3.
template <typename Block>
void twiddled_blocks(uint32_t w, uint32_t h, Block&& block) {
  twiddled_squares<2>(w, h, block);
}

// The 4 x 4 blocks: (x + dx, y + dy) is at k + kMorton4[dy][dx].
constexpr uint8_t kMorton4[4][4] = {{0, 2, 8, 10}, {1, 3, 9, 11}, {4, 6, 12, 14}, {5, 7, 13, 15}};

template <typename Block>
void twiddled_blocks4(uint32_t w, uint32_t h, Block&& block) {
  twiddled_squares<4>(w, h, block);
}

// Formats of 16 bits a texel.
template <typename Format>
void decode16(const TextureParams& p, const uint8_t* src, uint32_t row, uint32_t columns, uint32_t* out) {
  const uint32_t w = p.width, h = p.height;
  if (p.twiddled) {
    if (w >= 4 && h >= 4 && columns == w) {
      // Sixteen texels in a row of the source, converted together (a loop
      // the compiler makes vector code of), then put in their places.
      twiddled_blocks4(w, h, [&](uint32_t x, uint32_t y, uint32_t k) {
        const uint8_t* q = src + 2 * k;
        uint32_t texels[16];
        for (uint32_t i = 0; i < 16; ++i) texels[i] = Format::convert(load16(q + 2 * i));
        uint32_t* o = out + y * w + x;
        for (uint32_t dy = 0; dy < 4; ++dy, o += w)
          for (uint32_t dx = 0; dx < 4; ++dx) o[dx] = texels[kMorton4[dy][dx]];
      });
      return;
    }
    // A narrow stride, or a side below 4 (no texture the words give).
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < columns; ++x)
        out[y * w + x] = Format::convert(load16(src + 2 * twiddled_index(x, y, w, h)));
    return;
  }
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* line = src + size_t(2) * y * row;
    uint32_t* o = out + y * w;
    for (uint32_t x = 0; x < columns; ++x) o[x] = Format::convert(load16(line + 2 * x));
  }
}

template <typename Format>
void convert_codebook(const uint8_t* book, uint32_t* out) {
  for (uint32_t i = 0; i < 4 * 256; ++i) out[i] = Format::convert(load16(book + 2 * i));
}

bool decode_vq(const TextureParams& p, const uint8_t* vram, size_t vram_size, std::vector<uint32_t>& out) {
  const uint64_t book = p.address;
  if (book + kVqCodebookBytes > vram_size) return false;
  const uint32_t bw = p.width / 2, bh = p.height / 2;
  const uint64_t indices = book + kVqCodebookBytes + mip_offset(p);
  if (bw != 0 && bh != 0 && indices + uint64_t(bw) * bh > vram_size) return false;
  uint32_t entries[4 * 256];
  switch (p.format) {
    case kTexArgb1555: convert_codebook<Argb1555>(vram + book, entries); break;
    case kTexRgb565: convert_codebook<Rgb565>(vram + book, entries); break;
    case kTexArgb4444: convert_codebook<Argb4444>(vram + book, entries); break;
    case kTexBump: convert_codebook<Bump>(vram + book, entries); break;
    default: convert_codebook<Blank>(vram + book, entries); break;
  }
  if (bw == 0 || bh == 0) return true;
  const uint8_t* index = vram + indices;
  const uint32_t w = p.width;
  uint32_t* o = out.data();
  // Block (bx, by) of the grid covers texels (2bx, 2by) to (2bx + 1, 2by + 1).
  auto put = [&](uint32_t bx, uint32_t by, uint32_t k) {
    const uint32_t* e = entries + 4 * index[k];
    uint32_t* line0 = o + 2 * by * w + 2 * bx;
    line0[0] = e[0];
    line0[w] = e[1];
    line0[1] = e[2];
    line0[w + 1] = e[3];
  };
  if (!p.twiddled) {
    for (uint32_t by = 0; by < bh; ++by)
      for (uint32_t bx = 0; bx < bw; ++bx) put(bx, by, by * bw + bx);
  } else if (bw < 2 || bh < 2) {
    for (uint32_t by = 0; by < bh; ++by)
      for (uint32_t bx = 0; bx < bw; ++bx) put(bx, by, twiddled_index(bx, by, bw, bh));
  } else {
    twiddled_blocks(bw, bh, [&](uint32_t bx, uint32_t by, uint32_t k) {
      put(bx, by, k);
      put(bx, by + 1, k + 1);
      put(bx + 1, by, k + 2);
      put(bx + 1, by + 1, k + 3);
    });
  }
  return true;
}

// yuv_to_rgb by tables of its three terms, each computed by the formula
// itself, and a clamp table: the same results with no division or branch.
struct YuvTables {
  int16_t red[256];     // ((V - 128) * 11) / 8
  int16_t green[766];   // ((384 - S) * 11) / 32, S = 2V + U
  int16_t blue[256];    // ((U - 128) * 110) / 64
  uint8_t clamp[1024];  // c + 384 limited to 0-255, for c from -384 to 639

  YuvTables() {
    for (int v = 0; v < 256; ++v) red[v] = int16_t(((v - 128) * 11) / 8);
    for (int u = 0; u < 256; ++u) blue[u] = int16_t(((u - 128) * 110) / 64);
    for (int s = 0; s < 766; ++s) green[s] = int16_t(((384 - s) * 11) / 32);
    for (int c = -384; c < 640; ++c) clamp[c + 384] = uint8_t(c < 0 ? 0 : c > 255 ? 255 : c);
  }
  // The two texels of a pair (U, Y0, V, Y1), which share their three terms.
  void pair(const uint8_t* q, uint32_t* o, bool both) const {
    const uint8_t* r = clamp + 384 + red[q[2]];
    const uint8_t* g = clamp + 384 + green[2 * q[2] + q[0]];
    const uint8_t* b = clamp + 384 + blue[q[0]];
    o[0] = r[q[1]] | uint32_t(g[q[1]]) << 8 | uint32_t(b[q[1]]) << 16 | 0xFF000000u;
    if (both) o[1] = r[q[3]] | uint32_t(g[q[3]]) << 8 | uint32_t(b[q[3]]) << 16 | 0xFF000000u;
  }
};

const YuvTables& yuv_tables() {
  static const YuvTables tables;
  return tables;
}

void decode_yuv(const TextureParams& p, const uint8_t* src, uint32_t row, uint32_t columns, uint32_t* out) {
  const uint32_t w = p.width, h = p.height;
  const YuvTables& t = yuv_tables();
  // The four bytes of a pair are U, Y0, V, Y1.
  auto pair = [&](uint32_t x, uint32_t y, const uint8_t* q) { t.pair(q, out + y * w + x, x + 1 < w); };
  if (p.twiddled) {
    // Pairs form a (w / 2) x h grid.
    const uint32_t pw = w / 2;
    if (pw < 2 || h < 2 || columns < w) {
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < columns; x += 2) pair(x, y, src + 4 * twiddled_index(x / 2, y, pw, h));
      return;
    }
    twiddled_blocks(pw, h, [&](uint32_t px, uint32_t y, uint32_t k) {
      const uint8_t* q = src + 4 * k;
      pair(2 * px, y, q);
      pair(2 * px, y + 1, q + 4);
      pair(2 * px + 2, y, q + 8);
      pair(2 * px + 2, y + 1, q + 12);
    });
    return;
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < columns; x += 2) pair(x, y, src + 4 * ((size_t(y) * row + x) / 2));
}

// Palette textures are always twiddled.
void decode_palette4(const TextureParams& p, const uint8_t* src, const uint32_t* palette, uint32_t* out) {
  const uint32_t w = p.width, h = p.height, base = p.palette_offset;
  auto entry = [&](uint32_t nibble) { return palette[(base + nibble) & (kPaletteEntries - 1)]; };
  if (w < 2 || h < 2) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t k = twiddled_index(x, y, w, h);
        out[y * w + x] = entry((src[k / 2] >> (4 * (k & 1))) & 15);
      }
    return;
  }
  // An even index is the low nibble of its byte, so a block is two bytes.
  twiddled_blocks(w, h, [&](uint32_t x, uint32_t y, uint32_t k) {
    const uint8_t* q = src + k / 2;
    uint32_t* o = out + y * w + x;
    o[0] = entry(q[0] & 15);
    o[w] = entry(q[0] >> 4);
    o[1] = entry(q[1] & 15);
    o[w + 1] = entry(q[1] >> 4);
  });
}

void decode_palette8(const TextureParams& p, const uint8_t* src, const uint32_t* palette, uint32_t* out) {
  const uint32_t w = p.width, h = p.height, base = p.palette_offset;
  auto entry = [&](uint32_t index) { return palette[(base + index) & (kPaletteEntries - 1)]; };
  if (w < 2 || h < 2) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) out[y * w + x] = entry(src[twiddled_index(x, y, w, h)]);
    return;
  }
  twiddled_blocks(w, h, [&](uint32_t x, uint32_t y, uint32_t k) {
    const uint8_t* q = src + k;
    uint32_t* o = out + y * w + x;
    o[0] = entry(q[0]);
    o[w] = entry(q[1]);
    o[1] = entry(q[2]);
    o[w + 1] = entry(q[3]);
  });
}

}  // namespace

uint32_t twiddled_index(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  uint32_t index = 0, k = 0;
  for (uint32_t mx = w / 2, my = h / 2; mx != 0 || my != 0;) {
    if (my != 0) index |= (y & 1u) << k++, y >>= 1, my >>= 1;
    if (mx != 0) index |= (x & 1u) << k++, x >>= 1, mx >>= 1;
  }
  return index;
}

bool parse_texture_words(uint32_t tcw, uint32_t tsp, uint32_t stride, TextureParams& out) {
  out.address = (tcw & 0x1FFFFFu) * 8;
  out.width = 8u << ((tsp >> 3) & 7);
  out.height = 8u << (tsp & 7);
  out.format = (tcw >> 27) & 7;
  out.vq = (tcw >> 30) & 1;
  out.mipmapped = (tcw >> 31) & 1;
  out.stride_select = (tcw >> 25) & 1;
  out.twiddled = out.vq || out.format == kTexPalette4 || out.format == kTexPalette8 ||
                 (tcw & (3u << 25)) == 0;
  out.stride = (out.stride_select && stride != 0 && !out.twiddled) ? stride : 0;
  out.palette_offset = out.format == kTexPalette4 ? (tcw >> 17) & 0x3F0
                       : out.format == kTexPalette8 ? (tcw >> 17) & 0x300
                                                    : 0;
  if (out.format == kTexReserved) return false;
  return !out.mipmapped || out.width == out.height;
}

uint32_t mip_offset(const TextureParams& p) {
  if (!p.mipmapped) return 0;
  uint32_t offset = p.vq ? 1 : p.format == kTexPalette4 ? 2 : p.format == kTexPalette8 ? 3 : 6;
  for (uint32_t c = 1; c < p.width; c *= 2) {
    const uint32_t texels = c * c;
    offset += p.vq ? texels / 4 : p.format == kTexPalette4 ? texels / 2 : p.format == kTexPalette8 ? texels : texels * 2;
  }
  return offset;
}

uint32_t texture_bytes(const TextureParams& p) {
  uint32_t n = (p.stride != 0 ? p.stride : p.width) * p.height;
  if (p.mipmapped) n = n + 3 + n / 3;
  if (p.vq) return n / 4 + kVqCodebookBytes;
  switch (p.format) {
    case kTexPalette4: return n / 2;
    case kTexPalette8: return n;
    case kTexReserved: return 0;
    default: return 2 * n;
  }
}

uint32_t convert_texel16(uint32_t format, uint32_t texel) {
  switch (format) {
    case kTexArgb1555: return Argb1555::convert(texel & 0xFFFF);
    case kTexRgb565: return Rgb565::convert(texel & 0xFFFF);
    case kTexArgb4444: return Argb4444::convert(texel & 0xFFFF);
    case kTexBump: return Bump::convert(texel);
    default: return 0;
  }
}

void convert_palette(const uint32_t* words, uint32_t format, uint32_t* out) {
  for (uint32_t i = 0; i < kPaletteEntries; ++i) {
    const uint32_t w = words[i];
    switch (format & 3) {
      case 0: out[i] = Argb1555::convert(w & 0xFFFF); break;
      case 1: out[i] = Rgb565::convert(w & 0xFFFF); break;
      case 2: out[i] = Argb4444::convert(w & 0xFFFF); break;
      default: out[i] = (w & 0xFF00FF00u) | (w >> 16 & 0xFF) | (w & 0xFF) << 16; break;
    }
  }
}

uint32_t yuv_to_rgb(int y, int u, int v) {
  auto clamp = [](int c) { return uint32_t(c < 0 ? 0 : c > 255 ? 255 : c); };
  const uint32_t r = clamp(y + ((v - 128) * 11) / 8);
  const uint32_t g = clamp(y + ((384 - 2 * v - u) * 11) / 32);
  const uint32_t b = clamp(y + ((u - 128) * 110) / 64);
  return r | g << 8 | b << 16 | 0xFF000000u;
}

namespace {

// The decoding proper; the checks come before any texel is written.
bool decode_into(const TextureParams& p, const uint8_t* vram, size_t vram_size, const uint32_t* palette,
                 std::vector<uint32_t>& out, uint32_t row, uint32_t columns) {
  if (p.format == kTexReserved) return false;
  // The layouts are defined for the sizes the words can give; anything else
  // would index outside the texture's data.
  if (p.width != 0 && p.height != 0 && (!power_of_two_up_to_1024(p.width) || !power_of_two_up_to_1024(p.height)))
    return false;
  if (!vram) return false;
  if (p.vq) return decode_vq(p, vram, vram_size, out);

  const uint64_t a = uint64_t(p.address) + mip_offset(p);
  const uint64_t texels = uint64_t(p.width) * p.height;
  switch (p.format) {
    case kTexPalette4:
      if (a + texels / 2 > vram_size || !palette) return false;
      break;
    case kTexPalette8:
      if (a + texels > vram_size || !palette) return false;
      break;
    default:
      if (a + uint64_t(row) * p.height * 2 > vram_size) return false;
      break;
  }
  if (texels == 0) return true;
  const uint8_t* src = vram + a;
  uint32_t* o = out.data();
  switch (p.format) {
    case kTexArgb1555: decode16<Argb1555>(p, src, row, columns, o); break;
    case kTexRgb565: decode16<Rgb565>(p, src, row, columns, o); break;
    case kTexArgb4444: decode16<Argb4444>(p, src, row, columns, o); break;
    case kTexBump: decode16<Bump>(p, src, row, columns, o); break;
    case kTexYuv422: decode_yuv(p, src, row, columns, o); break;
    case kTexPalette4: decode_palette4(p, src, palette, o); break;
    case kTexPalette8: decode_palette8(p, src, palette, o); break;
  }
  return true;
}

}  // namespace

bool decode_texture(const TextureParams& p, const uint8_t* vram, size_t vram_size, const uint32_t* palette,
                    std::vector<uint32_t>& out) {
  const uint32_t row = p.stride != 0 ? p.stride : p.width;
  const uint32_t columns = row < p.width ? row : p.width;
  out.resize(size_t(p.width) * p.height);
  // Every texel is written, except past a narrow stride and in sides below 2.
  if (columns < p.width || p.width < 2 || p.height < 2) std::fill(out.begin(), out.end(), 0u);
  if (decode_into(p, vram, vram_size, palette, out, row, columns)) return true;
  std::fill(out.begin(), out.end(), 0u);
  return false;
}

}  // namespace kavri::pvr
