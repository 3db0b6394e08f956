#include "graphics/decode/texture.h"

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
  static uint32_t convert(uint32_t t) {
    return ((t >> 8) & 15) * 0x11 | ((t >> 4) & 15) * 0x11 << 8 | (t & 15) * 0x11 << 16 | ((t >> 12) & 15) * 0x11 << 24;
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

// Formats of 16 bits a texel. Twiddled textures are read by 2 x 2 blocks,
// whose four texels are consecutive: (x, y), (x, y + 1), (x + 1, y), (x + 1, y + 1).
template <typename Format>
void decode16(const TextureParams& p, const uint8_t* src, uint32_t row, uint32_t columns, uint32_t* out) {
  const uint32_t w = p.width, h = p.height;
  if (p.twiddled) {
    if (w < 2 || h < 2) {
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < columns; ++x) out[y * w + x] = Format::convert(load16(src + 2 * twiddled_index(x, y, w, h)));
      return;
    }
    const Twiddle t(w, h);
    for (uint32_t y = 0; y < h; y += 2) {
      uint32_t* line0 = out + y * w;
      uint32_t* line1 = line0 + w;
      for (uint32_t x = 0; x < columns; x += 2) {
        const uint8_t* q = src + 2 * (t.y_bits[y] | t.x_bits[x]);
        line0[x] = Format::convert(load16(q));
        line1[x] = Format::convert(load16(q + 2));
        if (x + 1 < columns) {
          line0[x + 1] = Format::convert(load16(q + 4));
          line1[x + 1] = Format::convert(load16(q + 6));
        }
      }
    }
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
  auto put = [&](uint32_t bx, uint32_t by, uint32_t k) {
    const uint32_t* e = entries + 4 * index[k];
    uint32_t* line0 = o + 2 * by * w + 2 * bx;
    line0[0] = e[0];
    line0[w] = e[1];
    line0[1] = e[2];
    line0[w + 1] = e[3];
  };
  if (p.twiddled) {
    const Twiddle t(bw, bh);
    for (uint32_t by = 0; by < bh; ++by)
      for (uint32_t bx = 0; bx < bw; ++bx) put(bx, by, t.y_bits[by] | t.x_bits[bx]);
  } else {
    for (uint32_t by = 0; by < bh; ++by)
      for (uint32_t bx = 0; bx < bw; ++bx) put(bx, by, by * bw + bx);
  }
  return true;
}

void decode_yuv(const TextureParams& p, const uint8_t* src, uint32_t row, uint32_t columns, uint32_t* out) {
  const uint32_t w = p.width, h = p.height;
  auto pair = [&](uint32_t x, uint32_t y, const uint8_t* q) {
    const int u = q[0], y0 = q[1], v = q[2], y1 = q[3];
    out[y * w + x] = yuv_to_rgb(y0, u, v);
    if (x + 1 < w) out[y * w + x + 1] = yuv_to_rgb(y1, u, v);
  };
  if (p.twiddled) {
    if (w < 2) return;  // no pair of texels
    const Twiddle t(w / 2, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < columns; x += 2) pair(x, y, src + 4 * (t.y_bits[y] | t.x_bits[x / 2]));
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
  const Twiddle t(w, h);
  for (uint32_t y = 0; y < h; y += 2) {
    uint32_t* line0 = out + y * w;
    uint32_t* line1 = line0 + w;
    for (uint32_t x = 0; x < w; x += 2) {
      const uint8_t* q = src + (t.y_bits[y] | t.x_bits[x]) / 2;
      line0[x] = entry(q[0] & 15);
      line1[x] = entry(q[0] >> 4);
      line0[x + 1] = entry(q[1] & 15);
      line1[x + 1] = entry(q[1] >> 4);
    }
  }
}

void decode_palette8(const TextureParams& p, const uint8_t* src, const uint32_t* palette, uint32_t* out) {
  const uint32_t w = p.width, h = p.height, base = p.palette_offset;
  auto entry = [&](uint32_t index) { return palette[(base + index) & (kPaletteEntries - 1)]; };
  if (w < 2 || h < 2) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) out[y * w + x] = entry(src[twiddled_index(x, y, w, h)]);
    return;
  }
  const Twiddle t(w, h);
  for (uint32_t y = 0; y < h; y += 2) {
    uint32_t* line0 = out + y * w;
    uint32_t* line1 = line0 + w;
    for (uint32_t x = 0; x < w; x += 2) {
      const uint8_t* q = src + (t.y_bits[y] | t.x_bits[x]);
      line0[x] = entry(q[0]);
      line1[x] = entry(q[1]);
      line0[x + 1] = entry(q[2]);
      line1[x + 1] = entry(q[3]);
    }
  }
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

bool decode_texture(const TextureParams& p, const uint8_t* vram, size_t vram_size, const uint32_t* palette,
                    std::vector<uint32_t>& out) {
  out.assign(size_t(p.width) * p.height, 0);
  if (p.format == kTexReserved) return false;
  // The layouts are defined for the sizes the words can give; anything else
  // would index outside the texture's data.
  if (p.width != 0 && p.height != 0 && (!power_of_two_up_to_1024(p.width) || !power_of_two_up_to_1024(p.height)))
    return false;
  if (!vram) return false;
  if (p.vq) return decode_vq(p, vram, vram_size, out);

  const uint64_t a = uint64_t(p.address) + mip_offset(p);
  const uint32_t row = p.stride != 0 ? p.stride : p.width;
  const uint32_t columns = row < p.width ? row : p.width;
  const uint64_t texels = uint64_t(p.width) * p.height;
  uint32_t* o = out.data();
  switch (p.format) {
    case kTexArgb1555:
    case kTexRgb565:
    case kTexArgb4444:
    case kTexBump:
    case kTexYuv422:
      if (a + uint64_t(row) * p.height * 2 > vram_size) return false;
      if (p.height == 0) return true;
      break;
    case kTexPalette4:
      if (a + texels / 2 > vram_size) return false;
      if (!palette) return false;
      break;
    case kTexPalette8:
      if (a + texels > vram_size) return false;
      if (!palette) return false;
      break;
  }
  const uint8_t* src = vram + a;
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

}  // namespace kavri::pvr
