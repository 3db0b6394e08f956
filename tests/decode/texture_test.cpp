// Texture decoding: the words parsed, the mipmap chain's offsets and sizes,
// the twiddled order against the Morton order that the CPU's bit-deposit
// instruction computes, every pixel format against ffmpeg's decoders of the
// same bytes, vector quantisation, palettes, the stride, and the bounds of
// video memory.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/decode/texture.h"
#include "tests/decode/ffmpeg_oracle.h"

namespace {

using namespace kavri::pvr;
using kavri::test::ffmpeg_decode;
using kavri::test::top_bits;

// The Morton index: for a square, y's bits in the even places and x's in the
// odd ones; for a rectangle the low bits of both are interleaved as far as
// the smaller side goes, and the larger side's remaining bits follow.
__attribute__((target("bmi2"))) uint32_t morton(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Both sides must be non-zero powers of two: the trailing-zero count is then the exact log2, and
  // it is undefined for 0. The smaller exponent m is the number of bit pairs that interleave.
  const uint32_t lw = __builtin_ctz(w), lh = __builtin_ctz(h), m = lw < lh ? lw : lh;
  const uint32_t mask = (1u << m) - 1;
  const uint32_t low = _pdep_u32(y & mask, 0x55555555u) | _pdep_u32(x & mask, 0xAAAAAAAAu);
  // For a square, m covers both coordinates, so the y branch yields 0 and the interleaved part is
  // the whole index.
  const uint32_t rest = lw > lh ? x >> m : y >> m;
  return low | rest << (2 * m);
}

// morton() is compiled for BMI2 whatever the rest of the build targets, so running it on a CPU
// without that extension raises an illegal instruction. Tests ask here before their first call to
// it.
bool have_bmi2() { return __builtin_cpu_supports("bmi2"); }

// The eight sides that a three-bit size code can express, 8 << 0 to 8 << 7.
const uint32_t kSides[] = {8, 16, 32, 64, 128, 256, 512, 1024};

// The 16-bit ARGB4444 value a decoded texel came from (each channel x 0x11).
uint32_t argb4444_of(uint32_t t) {
  // A decoded texel keeps alpha in its top byte, then blue, green, and red in the lowest, so red
  // and blue trade places here. Taking the high nibble of each byte undoes the x 0x11 expansion:
  // 0x11443322 gives back 0x1234.
  return ((t >> 28) & 15) << 12 | ((t >> 4) & 15) << 8 | ((t >> 12) & 15) << 4 | ((t >> 20) & 15);
}

// Stores the low 16 bits little-endian, as the decoder reads them. Higher bits of v are dropped,
// and the caller must leave room for at + 1.
void put16(std::vector<uint8_t>& m, size_t at, uint32_t v) {
  m[at] = uint8_t(v);
  m[at + 1] = uint8_t(v >> 8);
}

// Inverse of the size parsing: log2(w / 8) goes in bits 3-5 and log2(h / 8) in bits 0-2. For 64 x
// 256 that is 3 << 3 | 5 = 0x1D, the value used in the table below. Sides must be powers of two
// from 8 to 1024.
uint32_t tsp_for(uint32_t w, uint32_t h) { return uint32_t(__builtin_ctz(w / 8)) << 3 | uint32_t(__builtin_ctz(h / 8)); }

TEST(TextureWords, FieldsOfTheControlAndSizeWords) {
  struct Case {
    uint32_t tcw, tsp, stride;
    bool ok;
    uint32_t address, width, height, format;
    bool twiddled, vq, mip, select;
    uint32_t stride_out, palette;
  };
  // The low 21 bits of the control word are an address in units of 8 bytes, so 0x1234 becomes
  // 0x91A0 and the largest, 0x1FFFFF, becomes 0xFFFFF8. The format sits in bits 27-29. In the
  // palette formats, bits 25 and 26 belong to the palette number, which is why those rows stay
  // twiddled with a stride of 0 even when both bits are set.
  const Case cases[] = {
      {0x00000000, 0x00, 64, true, 0, 8, 8, 0, true, false, false, false, 0, 0},
      {0x04000000, 0x00, 64, true, 0, 8, 8, 0, false, false, false, false, 0, 0},     // bit 26: linear
      {0x02000000, 0x00, 64, true, 0, 8, 8, 0, false, false, false, true, 64, 0},     // bit 25 alone: stride
      {0x02000000, 0x00, 0, true, 0, 8, 8, 0, false, false, false, true, 0, 0},       // no stride register
      {0x06000000, 0x00, 96, true, 0, 8, 8, 0, false, false, false, true, 96, 0},
      {0x08001234, 0x1D, 0, true, 0x91A0, 64, 256, 1, true, false, false, false, 0, 0},
      {0x10000000, 0x3F, 0, true, 0, 1024, 1024, 2, true, false, false, false, 0, 0},
      {0x2FE00000, 0x00, 64, true, 0, 8, 8, 5, true, false, false, true, 0, 0x3F0},  // palette: always twiddled
      {0x36000000, 0x00, 64, true, 0, 8, 8, 6, true, false, false, true, 0, 0x300},
      {0x31A00000, 0x00, 0, true, 0, 8, 8, 6, true, false, false, false, 0, 0x000},  // bits 21-24 are not part
      {0x44000000, 0x00, 64, true, 0, 8, 8, 0, true, true, false, false, 0, 0},      // VQ: twiddled
      {0x38000000, 0x00, 0, false, 0, 8, 8, 7, true, false, false, false, 0, 0},     // reserved format
      {0x80000000, 0x08, 0, false, 0, 16, 8, 0, true, false, true, false, 0, 0},     // mipmapped, not square
      {0x80000000, 0x09, 0, true, 0, 16, 16, 0, true, false, true, false, 0, 0},
      {0x0C1FFFFF, 0x00, 0, true, 0xFFFFF8, 8, 8, 1, false, false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "tcw 0x" << c.tcw << " tsp 0x" << c.tsp);
    // A fresh object for each row keeps one row's fields from hiding a field that the next parse
    // failed to set. The fields are compared for refused words too: a false return still leaves
    // address, size and format filled in.
    TextureParams p;
    EXPECT_EQ(parse_texture_words(c.tcw, c.tsp, c.stride, p), c.ok);
    EXPECT_EQ(p.address, c.address);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.format, c.format);
    EXPECT_EQ(p.twiddled, c.twiddled);
    EXPECT_EQ(p.vq, c.vq);
    EXPECT_EQ(p.mipmapped, c.mip);
    EXPECT_EQ(p.stride_select, c.select);
    EXPECT_EQ(p.stride, c.stride_out);
    EXPECT_EQ(p.palette_offset, c.palette);
  }
}

TEST(TextureWords, MipChainOffsetsAndCoveredBytes) {
  // sum of 4^i for i < n, the texels of the levels 1, 2, 4, ... below 2^n.
  auto levels = [](uint32_t n) { return ((1u << (2 * n)) - 1) / 3; };
  struct Case {
    uint32_t format, side;
    bool vq, mip;
    uint32_t stride, offset, bytes;
  };
  // Offsets count from the start of the texel or index data and leave out the 2048-byte VQ
  // codebook, while the byte totals include it. For the 8 x 8 ARGB1555 chain, 6 bytes of padding
  // plus 2 * (1 + 4 + 16) give 48, and the 128 bytes of the top level bring the total to 176. A VQ
  // index covers 2 x 2 texels, so an 8 x 8 level takes 16 bytes and its chain starts one level
  // lower.
  const Case cases[] = {
      {kTexArgb1555, 8, false, true, 0, 6 + 2 + 8 + 32, 176},
      {kTexArgb1555, 8, false, false, 0, 0, 128},
      {kTexRgb565, 1024, false, true, 0, 6 + 2 * levels(10), 2 * (1048576 + 3 + 1048576 / 3)},
      {kTexArgb1555, 8, true, true, 0, 1 + 0 + 1 + 4, (64 + 3 + 21) / 4 + 2048},
      {kTexArgb4444, 256, true, true, 0, 1 + levels(7), (65536 + 3 + 65536 / 3) / 4 + 2048},
      {kTexPalette4, 8, false, true, 0, 2 + 0 + 2 + 8, (64 + 3 + 21) / 2},
      {kTexPalette4, 64, false, false, 0, 0, 2048},
      {kTexPalette8, 8, false, true, 0, 3 + 1 + 4 + 16, 64 + 3 + 21},
      {kTexPalette8, 64, false, false, 0, 0, 4096},
      {kTexYuv422, 64, false, false, 96, 0, 96 * 64 * 2},
      {kTexReserved, 64, false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " side " << c.side << (c.vq ? " VQ" : "")
                                    << (c.mip ? " mipmapped" : ""));
    TextureParams p;
    // The fields are set directly, without parse_texture_words, so that the reserved format, which
    // the parser refuses, can be measured as well. A non-zero stride replaces the width in the
    // size: 96 * 64 * 2 for the YUV row.
    p.format = c.format, p.width = p.height = c.side, p.vq = c.vq, p.mipmapped = c.mip, p.stride = c.stride;
    EXPECT_EQ(mip_offset(p), c.offset);
    EXPECT_EQ(texture_bytes(p), c.bytes);
  }
}

TEST(TwiddledLayout, IndexIsTheMortonOrderForEverySize) {
  if (!have_bmi2()) GTEST_SKIP() << "this CPU has no bit-deposit instruction for the oracle";
  // Fixed values that don't depend on the oracle. In 32 x 8 three bits of each coordinate
  // interleave: x = 4 is bit 2 and lands on bit 5, giving 32, while x = 8 is the first bit beyond
  // the shared ones and lands on bit 6, giving 64.
  EXPECT_EQ(twiddled_index(1, 0, 8, 8), 2u);
  EXPECT_EQ(twiddled_index(0, 1, 8, 8), 1u);
  EXPECT_EQ(twiddled_index(4, 0, 32, 8), 32u);
  EXPECT_EQ(twiddled_index(8, 0, 32, 8), 64u);
  for (uint32_t w : kSides)
    for (uint32_t h : kSides) {
      // Large sizes are sampled to keep the run short: 1024 x 1024 needs 147 * 147 checks instead
      // of a million. An odd step still passes through both values of each low coordinate bit,
      // which a step of 8 would not.
      const uint32_t step = w * h > 65536 ? 7 : 1;
      for (uint32_t y = 0; y < h; y += step)
        for (uint32_t x = 0; x < w; x += step)
          ASSERT_EQ(twiddled_index(x, y, w, h), morton(x, y, w, h)) << w << "x" << h << " at " << x << "," << y;
    }
}

TEST(TwiddledLayout, DecodedTexelsComeFromTheirMortonPlaces) {
  if (!have_bmi2()) GTEST_SKIP() << "this CPU has no bit-deposit instruction for the oracle";
  std::vector<uint8_t> vram(0x40000);
  // Each 16-bit word holds its own index, so a decoded texel tells which place it was read from.
  // ARGB4444 suits this because its expansion loses no bits and argb4444_of can reverse it.
  for (uint32_t k = 0; k < 65536 * 2; ++k) put16(vram, 2 * k, k & 0xFFFF);
  for (uint32_t w : kSides)
    for (uint32_t h : kSides) {
      if (w * h > 65536) continue;  // each source index holds its own number
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      TextureParams p;
      // With bits 25 and 26 clear the layout is twiddled, and the address is 0, so word k is texel
      // k of the Morton order.
      ASSERT_TRUE(parse_texture_words(kTexArgb4444 << 27, tsp_for(w, h), 0, p));
      std::vector<uint32_t> out;
      ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), nullptr, out));
      ASSERT_EQ(out.size(), size_t(w) * h);
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(argb4444_of(out[y * w + x]), morton(x, y, w, h)) << x << "," << y;
    }
}

TEST(TexelFormats, SixteenBitConversionsAndTheYuvFormula) {
  // The lowest five bits of the source are blue and end up in bits 16-23 of the result; red ends
  // up in the lowest byte. RGB565 has no alpha and comes out opaque.
  EXPECT_EQ(convert_texel16(kTexRgb565, 0x001F), 0xFFFF0000u);
  EXPECT_EQ(convert_texel16(kTexRgb565, 0xF800), 0xFF0000FFu);
  EXPECT_EQ(convert_texel16(kTexRgb565, 0x07E0), 0xFF00FF00u);
  EXPECT_EQ(convert_texel16(kTexArgb1555, 0x8000), 0xFF000000u);
  EXPECT_EQ(convert_texel16(kTexArgb1555, 0x7FFF), 0x00FFFFFFu);
  EXPECT_EQ(convert_texel16(kTexArgb1555, 0x0421), 0x00080808u);  // 1 in each channel: (1 << 3) | (1 >> 2)
  EXPECT_EQ(convert_texel16(kTexArgb1555, 0x4210), 0x00848484u);  // 16: 0x80 | 0x04
  EXPECT_EQ(convert_texel16(kTexArgb4444, 0x1234), 0x11443322u);
  EXPECT_EQ(convert_texel16(kTexBump, 0x1234), 0xFFFF8080u);
  // These formats have no meaning for a lone 16-bit value: a YUV texel also needs the chroma of
  // its pair, and palette texels are indices. The result is 0, alpha included.
  for (uint32_t f : {kTexYuv422, kTexPalette4, kTexPalette8, kTexReserved}) EXPECT_EQ(convert_texel16(f, 0xFFFF), 0u);

  // The arguments are Y, U, V. Chroma of 128 is the zero point, so the result is grey with Y in
  // each channel.
  EXPECT_EQ(yuv_to_rgb(16, 128, 128), 0xFF101010u);
  // Clamping at the upper end: red is 255 + 127 * 11 / 8 = 429, held at 255.
  EXPECT_EQ(yuv_to_rgb(255, 0, 255), 0xFF23D4FFu);
  // Divisions truncate toward zero: (127 - 128) * 11 / 8 is -1, not -2.
  EXPECT_EQ(yuv_to_rgb(100, 128, 127) & 0xFF, 99u);
  EXPECT_EQ(yuv_to_rgb(0, 0, 0), 0xFF008400u);  // R and B clamp at 0; G = 384 * 11 / 32 = 132
}

// Random bytes, the same for every run.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  // The standard fixes the output sequence of mt19937 for a given seed, so a failing texel index
  // can be reproduced on another machine.
  std::mt19937 gen(seed);
  std::vector<uint8_t> b(n);
  for (uint8_t& v : b) v = uint8_t(gen());
  return b;
}

TEST(TexelFormats, LinearSixteenBitTexturesMatchFfmpeg) {
  if (!kavri::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    uint32_t format;
    const char* ffmpeg;
    // Decoders may fill the low bits of a widened channel differently, so the comparison stops at
    // the bits that the source really stores.
    int bits[3];  // top bits of red, green and blue that both decoders give alike
  };
  const Case cases[] = {{kTexRgb565, "rgb565le", {5, 6, 5}}, {kTexArgb1555, "rgb555le", {5, 5, 5}},
                        {kTexArgb4444, "rgb444le", {4, 4, 4}}};
  const uint32_t w = 64, h = 32;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ffmpeg);
    const std::vector<uint8_t> data = random_bytes(w * h * 2, c.format + 1);
    std::vector<uint8_t> vram(0x10000);
    std::memcpy(vram.data() + 0x800, data.data(), data.size());
    TextureParams p;
    // Bit 26 selects the linear layout, which has the row order that ffmpeg expects. The non-zero
    // address, stored as 0x800 / 8, also makes the test depend on the scaling by 8.
    ASSERT_TRUE(parse_texture_words(0x04000000 | c.format << 27 | 0x800 / 8, tsp_for(w, h), 0, p));
    std::vector<uint32_t> out;
    ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), nullptr, out));
    const std::vector<uint32_t> expected = ffmpeg_decode(data, c.ffmpeg, w, h);
    ASSERT_EQ(expected.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_EQ(top_bits(out[i], ch, c.bits[ch]), top_bits(expected[i], ch, c.bits[ch])) << "texel " << i;
      // ffmpeg's formats have no alpha; it comes from the top bit or nibble.
      const uint32_t t = data[2 * i] | data[2 * i + 1] << 8;
      // ARGB1555 has one alpha bit, giving 0 or 0xFF. ARGB4444 repeats its nibble, so 0xA becomes
      // 0xAA.
      const uint32_t alpha = c.format == kTexRgb565 ? 0xFF : c.format == kTexArgb1555 ? (t >> 15) * 0xFF : (t >> 12) * 0x11;
      ASSERT_EQ(out[i] >> 24, alpha) << "texel " << i;
    }
  }
}

TEST(TexelFormats, BumpMapsAreFlat) {
  // Random input, so that a result depending on the stored bytes would show up as a texel that
  // differs from the constant.
  std::vector<uint8_t> vram = random_bytes(0x1000, 9);
  TextureParams p;
  ASSERT_TRUE(parse_texture_words(kTexBump << 27, tsp_for(16, 8), 0, p));
  std::vector<uint32_t> out;
  ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), nullptr, out));
  for (uint32_t t : out) ASSERT_EQ(t, 0xFFFF8080u);
}

TEST(TexelFormats, YuvPairsMatchFfmpegsLayoutAndTwiddleByPairs) {
  if (!kavri::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const uint32_t w = 32, h = 16;
  // Moderate colours, where the integer formula stays within a few steps of
  // the full-range BT.601 one that ffmpeg uses.
  std::vector<uint8_t> data = random_bytes(w * h * 2, 3);
  // The byte order is U, Y, V, Y: even bytes are chroma, kept in 96-159, and odd bytes are luma,
  // kept in 32-223. Wider chroma would bring clamping and larger differences between the two
  // formulas.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i % 2) ? 32 + data[i] % 192 : 96 + data[i] % 64);
  std::vector<uint8_t> vram(0x10000);
  std::memcpy(vram.data() + 0x1000, data.data(), data.size());
  TextureParams p;
  ASSERT_TRUE(parse_texture_words(0x04000000 | kTexYuv422 << 27 | 0x1000 / 8, tsp_for(w, h), 0, p));
  std::vector<uint32_t> out;
  ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), nullptr, out));
  const std::vector<uint32_t> expected = ffmpeg_decode(data, "uyvy422", w, h, "-color_range pc");
  ASSERT_EQ(expected.size(), out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    for (int ch = 0; ch < 3; ++ch) {
      // Signed copies, because the difference of two unsigned channel values would wrap instead of
      // going negative.
      const int a = (out[i] >> (8 * ch)) & 0xFF, b = (expected[i] >> (8 * ch)) & 0xFF;
      ASSERT_LE(std::abs(a - b), 8) << "texel " << i << " channel " << ch;
    }
    ASSERT_EQ(out[i] >> 24, 0xFFu);
  }

  // A plain return and not a skip: the comparison with ffmpeg above has already run, and its
  // result should stand.
  if (!have_bmi2()) return;
  // Twiddled, each pair is one unit of a (w / 2) x h Morton grid. With
  // U = V = 128 a texel is its Y in every channel.
  for (uint32_t k = 0; k < w * h / 2; ++k) {
    // There are 256 pairs, so k fits a byte without repeating. k * 3 + 1 is also distinct modulo
    // 256, since 3 is odd, so each luma value identifies its pair.
    uint8_t* q = vram.data() + 4 * k;
    q[0] = 128, q[1] = uint8_t(k), q[2] = 128, q[3] = uint8_t(k * 3 + 1);
  }
  // The same p is parsed again, so the parser must overwrite the earlier linear flag and the
  // address 0x1000; the pairs now start at 0.
  ASSERT_TRUE(parse_texture_words(kTexYuv422 << 27, tsp_for(w, h), 0, p));
  ASSERT_TRUE(p.twiddled);
  ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), nullptr, out));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The grid is 16 x 16 pairs, a square, so its order differs from that of a 32 x 16 texel
      // grid. Both texels of a pair share k and differ in which luma byte they take.
      const uint32_t k = morton(x / 2, y, w / 2, h);
      const uint32_t grey = (x % 2) ? uint8_t(k * 3 + 1) : uint8_t(k);
      ASSERT_EQ(out[y * w + x], 0xFF000000u | grey * 0x010101u) << x << "," << y;
    }
}

TEST(TexelFormats, YuvTexelsFollowTheFormulaForEveryChromaPair) {
  // A linear 1024 x 256 texture: pair k has U = k & 255 and V = (k >> 8) & 255,
  // so every (U, V) occurs twice, with Y values spread over the range.
  const uint32_t w = 1024, h = 256;
  // The buffer is exactly as long as the texture, so the decode must also succeed when its last
  // pair ends at the end of memory.
  std::vector<uint8_t> vram(w * h * 2);
  for (uint32_t k = 0; k < w * h / 2; ++k) {
    uint8_t* q = vram.data() + 4 * k;
    q[0] = uint8_t(k), q[1] = uint8_t(k * 7), q[2] = uint8_t(k >> 8), q[3] = uint8_t(k * 13 + 5);
  }
  TextureParams p;
  ASSERT_TRUE(parse_texture_words(0x04000000 | kTexYuv422 << 27, tsp_for(w, h), 0, p));
  std::vector<uint32_t> out;
  ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), nullptr, out));
  for (uint32_t k = 0; k < w * h / 2; ++k) {
    const uint8_t* q = vram.data() + 4 * k;
    // The expected value comes from yuv_to_rgb itself, so this checks that the texture decoder
    // agrees with the single-texel function. The function's own numbers are pinned by the fixed
    // values in SixteenBitConversionsAndTheYuvFormula.
    ASSERT_EQ(out[2 * k], yuv_to_rgb(q[1], q[0], q[2])) << "pair " << k;
    ASSERT_EQ(out[2 * k + 1], yuv_to_rgb(q[3], q[0], q[2])) << "pair " << k;
  }
}

TEST(Palettes, RamConversionByItsFormat) {
  std::vector<uint32_t> words(kPaletteEntries);
  // The upper half is filled with a pattern that the 16-bit formats must ignore; the multiplier
  // spreads the lower half over many colours.
  for (uint32_t i = 0; i < kPaletteEntries; ++i) words[i] = 0xABCD0000u | (i * 0x9E37u & 0xFFFF);
  words[5] = 0x80102030;
  std::vector<uint32_t> out(kPaletteEntries);
  for (uint32_t format : {0u, 1u, 2u}) {
    convert_palette(words.data(), format, out.data());
    for (uint32_t i = 0; i < kPaletteEntries; ++i) ASSERT_EQ(out[i], convert_texel16(format, words[i] & 0xFFFF)) << i;
  }
  // Format 3 uses the full 32-bit word as ARGB and swaps red and blue: 0x80102030 becomes
  // 0x80302010. Here the upper half counts, so entry 0, 0xABCD0000, gives alpha 0xAB and red 0xCD.
  convert_palette(words.data(), 3, out.data());
  EXPECT_EQ(out[5], 0x80302010u);
  EXPECT_EQ(out[0], 0xAB0000CDu);
}

TEST(Palettes, FourAndEightBitIndicesAreTwiddledAndOffset) {
  if (!have_bmi2()) GTEST_SKIP() << "this CPU has no bit-deposit instruction for the oracle";
  std::vector<uint32_t> palette(kPaletteEntries);
  // The palette passed to decode_texture is already converted, so each entry can carry its own
  // number, and a decoded texel shows which entry was looked up.
  for (uint32_t i = 0; i < kPaletteEntries; ++i) palette[i] = 0xC0000000u | i;
  // The k / 16 term shifts the pattern from one run of 16 to the next, so reading a neighbouring
  // run gives different nibbles.
  auto nibble = [](uint32_t k) { return (k * 7 + k / 16) & 15; };
  const uint32_t w = 32, h = 16, at = 0x2000;
  std::vector<uint8_t> vram(0x8000);
  // Two texels share a byte, the one with the lower twiddled index in the low nibble.
  for (uint32_t k = 0; k < w * h; k += 2) vram[at + k / 2] = uint8_t(nibble(k) | nibble(k + 1) << 4);
  TextureParams p;
  // Palette bits 21-26 = 0x25: entries from 0x250.
  ASSERT_TRUE(parse_texture_words(kTexPalette4 << 27 | 0x25u << 21 | at / 8, tsp_for(w, h), 0, p));
  std::vector<uint32_t> out;
  ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), palette.data(), out));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      ASSERT_EQ(out[y * w + x], 0xC0000000u | (0x250 + nibble(morton(x, y, w, h)))) << x << "," << y;

  for (uint32_t k = 0; k < w * h; ++k) vram[at + k] = uint8_t(k * 5 + 3);
  // With 8-bit indices, bits 25-26 alone choose the bank, in steps of 256 entries: 2 gives 0x200,
  // and the index byte is added to that.
  ASSERT_TRUE(parse_texture_words(kTexPalette8 << 27 | 2u << 25 | at / 8, tsp_for(w, h), 0, p));
  ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), palette.data(), out));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      ASSERT_EQ(out[y * w + x], 0xC0000000u | (0x200 + uint8_t(morton(x, y, w, h) * 5 + 3))) << x << "," << y;
}

TEST(VectorQuantised, BlocksComeFromTheCodebookInMortonOrder) {
  if (!have_bmi2()) GTEST_SKIP() << "this CPU has no bit-deposit instruction for the oracle";
  struct Case {
    uint32_t w, h;
    bool mipmapped;
  };
  // A wide, a tall and a mipmapped case; the last is square because the parser refuses mipmaps on
  // other shapes.
  for (const Case c : {Case{32, 16, false}, Case{16, 64, false}, Case{32, 32, true}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.mipmapped ? " mipmapped" : ""));
    const uint32_t at = 0x4000;
    std::vector<uint8_t> vram(0x10000);
    // Entry e's texel j holds the ARGB4444 value e * 4 + j + 0x100.
    for (uint32_t e = 0; e < 256; ++e)
      for (uint32_t j = 0; j < 4; ++j) put16(vram, at + 8 * e + 2 * j, e * 4 + j + 0x100);
    TextureParams p;
    ASSERT_TRUE(parse_texture_words((c.mipmapped ? 0x80000000u : 0) | 1u << 30 | kTexArgb4444 << 27 | at / 8,
                                    tsp_for(c.w, c.h), 0, p));
    // The index data follows the 256 entries of 8 bytes. For the 32 x 32 mipmapped case it is a
    // further 86 bytes on: 1 of padding and 85 for the smaller levels.
    const uint32_t indices = at + 2048 + mip_offset(p);
    // 37 is odd, so up to 256 consecutive blocks get different entries. No case here has more
    // blocks than that, so a swapped block cannot go unnoticed.
    auto index_of = [](uint32_t k) { return (k * 37 + 11) & 0xFF; };
    for (uint32_t k = 0; k < c.w * c.h / 4; ++k) vram[indices + k] = uint8_t(index_of(k));
    std::vector<uint32_t> out;
    ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), nullptr, out));
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) {
        // Blocks, not texels, are twiddled here, so both the coordinates and the sides are halved.
        const uint32_t e = index_of(morton(x / 2, y / 2, c.w / 2, c.h / 2));
        const uint32_t j = (x % 2) * 2 + (y % 2);  // e0 (x, y), e1 (x, y + 1), e2 (x + 1, y), e3
        ASSERT_EQ(argb4444_of(out[y * c.w + x]), e * 4 + j + 0x100) << x << "," << y;
      }
  }
}

TEST(VectorQuantised, IndicesOrCodebookPastTheEndAreRefused) {
  TextureParams p;
  ASSERT_TRUE(parse_texture_words(1u << 30 | kTexRgb565 << 27 | 0x1000 / 8, tsp_for(16, 16), 0, p));
  // The size is exactly codebook plus indices for 16 x 16. The non-zero filler makes the first
  // decode leave non-zero texels in out, so the zeros checked after the refusal prove that out was
  // cleared.
  std::vector<uint8_t> vram(0x1000 + 2048 + 64, 0x11);
  std::vector<uint32_t> out;
  EXPECT_TRUE(decode_texture(p, vram.data(), vram.size(), nullptr, out)) << "64 index bytes fit exactly";
  EXPECT_FALSE(decode_texture(p, vram.data(), vram.size() - 1, nullptr, out)) << "the last index byte is past the end";
  EXPECT_EQ(out.size(), 256u);
  for (uint32_t t : out) ASSERT_EQ(t, 0u);
  // One byte short of the codebook's end, before the indices are even reached.
  EXPECT_FALSE(decode_texture(p, vram.data(), 0x1000 + 2047, nullptr, out)) << "the codebook does not fit";
}

TEST(LinearLayout, StrideWiderOrNarrowerThanTheTexture) {
  if (!kavri::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const uint32_t w = 64, h = 8;
  for (uint32_t stride : {96u, 32u}) {
    SCOPED_TRACE(testing::Message() << "stride " << stride);
    const std::vector<uint8_t> data = random_bytes(stride * h * 2, stride);
    std::vector<uint8_t> vram(0x4000);
    std::memcpy(vram.data(), data.data(), data.size());
    TextureParams p;
    // Bit 25 makes the parser take the stride argument, counted in texels; row y then starts 2 *
    // stride * y bytes in.
    ASSERT_TRUE(parse_texture_words(0x02000000 | kTexRgb565 << 27, tsp_for(w, h), stride, p));
    ASSERT_EQ(p.stride, stride);
    std::vector<uint32_t> out;
    ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), nullptr, out));
    // ffmpeg sees the data as an image as wide as the stride, so its row y is the same memory row
    // that the texture reads.
    const std::vector<uint32_t> image = ffmpeg_decode(data, "rgb565le", stride, h);
    ASSERT_EQ(image.size(), size_t(stride) * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t t = out[y * w + x];
        // With a stride of 32 the columns 32-63 have no data in their row. They must not run on
        // into the next row.
        if (x >= stride) {
          ASSERT_EQ(t, 0u) << "uncovered columns stay 0";
          continue;
        }
        const uint32_t e = image[y * stride + x];
        ASSERT_EQ(top_bits(t, 0, 5), top_bits(e, 0, 5));
        ASSERT_EQ(top_bits(t, 1, 6), top_bits(e, 1, 6));
        ASSERT_EQ(top_bits(t, 2, 5), top_bits(e, 2, 5));
      }
  }
}

TEST(Mipmaps, TheTopLevelIsReadPastTheSmallerLevels) {
  std::vector<uint8_t> vram(0x1000);
  const uint32_t at = 0x100;
  for (uint32_t i = 0; i < 48 / 2; ++i) put16(vram, at + 2 * i, 0x0000);  // levels 1x1, 2x2, 4x4 and the padding
  // The white top level has zeros on both sides, so an offset that is too small or too large
  // brings in a texel that is not 0xFFFFFFFF.
  for (uint32_t i = 0; i < 64; ++i) put16(vram, at + 48 + 2 * i, 0xFFFF);
  TextureParams p;
  ASSERT_TRUE(parse_texture_words(0x80000000u | kTexArgb1555 << 27 | at / 8, 0, 0, p));
  std::vector<uint32_t> out;
  ASSERT_TRUE(decode_texture(p, vram.data(), vram.size(), nullptr, out));
  for (uint32_t t : out) ASSERT_EQ(t, 0xFFFFFFFFu);
  // The size argument counts from the start of video memory, not from the texture's address, so it
  // has to cover at + 48 + 128 in full.
  EXPECT_TRUE(decode_texture(p, vram.data(), at + 48 + 128, nullptr, out));
  EXPECT_FALSE(decode_texture(p, vram.data(), at + 48 + 127, nullptr, out));
}

TEST(Bounds, EachFormatIsReadOnlyWhenItFits) {
  std::vector<uint32_t> palette(kPaletteEntries, 0x12345678);
  struct Case {
    uint32_t tcw;
    uint32_t w, h;
    uint32_t stride;
    // Whole rows are counted, the last one too: with a stride of 64 the need is 1024 bytes,
    // although the 16 columns used in the last row end at byte 928.
    uint32_t bytes;  // from the address to the end of the data read
  };
  const Case cases[] = {
      {kTexArgb1555 << 27, 16, 8, 0, 256},
      {0x02000000 | kTexRgb565 << 27, 16, 8, 64, 64 * 8 * 2},  // stride rows reach further than the width
      {0x04000000 | kTexYuv422 << 27, 16, 8, 0, 256},
      {kTexBump << 27, 8, 8, 0, 128},
      {kTexPalette4 << 27, 16, 8, 0, 64},
      {kTexPalette8 << 27, 16, 8, 0, 128},
  };
  std::vector<uint8_t> vram(0x2000, 0x5A);
  const uint32_t at = 0x400;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "tcw 0x" << c.tcw);
    TextureParams p;
    ASSERT_TRUE(parse_texture_words(c.tcw | at / 8, tsp_for(c.w, c.h), c.stride, p));
    std::vector<uint32_t> out;
    EXPECT_TRUE(decode_texture(p, vram.data(), at + c.bytes, palette.data(), out));
    // The vector itself is much longer than the limit passed in, so this tests the check on the
    // size argument without depending on where the allocation ends.
    EXPECT_FALSE(decode_texture(p, vram.data(), at + c.bytes - 1, palette.data(), out));
    ASSERT_EQ(out.size(), size_t(c.w) * c.h);
    for (uint32_t t : out) ASSERT_EQ(t, 0u);
  }
  TextureParams reserved;
  // Parsing fails but still leaves an 8 x 8 size in the parameters, so the decode below refuses
  // the format and yet returns 64 texels.
  EXPECT_FALSE(parse_texture_words(kTexReserved << 27, 0, 0, reserved));
  std::vector<uint32_t> out;
  EXPECT_FALSE(decode_texture(reserved, vram.data(), vram.size(), palette.data(), out));
  EXPECT_EQ(out.size(), 64u);
}

}  // namespace
