// Frames in video memory: the views the display and render-output registers
// describe, frames the title stores through the 32-bit path (0xA5000000)
// read out unscrambled in every pixel layout against ffmpeg's decoders of the
// same bytes, renders to a texture kept in the stored layout, and rendered
// images packed and written back where guest reads find them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/mem/lv_memory.h"
#include "graphics/decode/framebuffer.h"
#include "tests/decode/ffmpeg_oracle.h"

namespace {

using namespace kavri::pvr;
using kavri::mem::LvMemory;
using kavri::test::ffmpeg_decode;
using kavri::test::top_bits;

constexpr uint32_t kPath32 = 0xA5000000;  // video memory through the 32-bit path, uncached
constexpr uint32_t kPath64 = 0xA4000000;  // through the 64-bit path: the stored layout

// Maps a register's address to its word in a block that starts at 0x005F8000: 0x005F8044 is word
// 0x44 / 4 = 17. The tests pass 2048 words, which covers addresses up to 0x005F9FFF.
uint32_t& reg(std::vector<uint32_t>& r, uint32_t address) { return r[(address - 0x005F8000) / 4]; }

TEST(DisplayView, DisplayRegistersGiveTheFrameShown) {
  struct Case {
    const char* name;
    uint32_t ctrl, size, sof1;
    bool valid;
    uint32_t width, height, gap, format, concat, address;
    bool enabled;
  };
  // The size word holds x in bits 0-9, y in bits 10-19 and the modulus from bit 20, with x and
  // modulus counted in 32-bit units. 0x0013BD3F has x = 319, y = 239 and modulus 1: 320 units are
  // 640 pixels of 16 bits, 240 lines, no gap. 0x0A13BDDF in RGB888 has 480 units, 480 * 4 / 3 =
  // 640 pixels, and modulus 161, whose 160 units give 213 pixels after rounding down. Modulus 0
  // gives the same gap as 1.
  const Case cases[] = {
      {"RGB565 640x240, modulus 1", 0x05, 0x0013BD3F, 0x200000, true, 640, 240, 0, kFbRgb565, 0, 0x200000, true},
      {"the same at 27 MHz", 0x800005, 0x0013BD3F, 0x200000, true, 640, 240, 0, kFbRgb565, 0, 0x200000, true},
      {"modulus 0", 0x05, 0x0003BD3F, 0, true, 640, 240, 0, kFbRgb565, 0, 0, true},
      {"RGB555 with modulus 5", 0x01, 0x0053BD3F, 0, true, 640, 240, 8, kFbRgb555, 0, 0, true},
      {"480 lines limited to 240 at 13.5 MHz", 0x05, 0x00177D3F, 0, true, 640, 240, 0, kFbRgb565, 0, 0, true},
      {"480 lines at 27 MHz", 0x800005, 0x00177D3F, 0, true, 640, 480, 0, kFbRgb565, 0, 0, true},
      {"RGB888 x 479 is 640 wide", 0x09, 0x0A13BDDF, 0, true, 640, 240, 213, kFbRgb888, 0, 0, true},
      {"ARGB8888", 0x0D, 0x0053BE7F, 0, true, 640, 240, 4, kFbArgb8888, 0, 0, true},
      {"concat, display off, address bits above 24 dropped", 0x74, 0x0013BD3F, 0xAB200004, true, 640, 240, 0,
       kFbRgb565, 7, 0x200004, false},
      {"RGB888 1024 wide", 0x09, 0x000002FF, 0, true, 1024, 1, 0, kFbRgb888, 0, 0, true},
      {"RGB888 1025 wide is invalid", 0x09, 0x00000300, 0, false, 1025, 1, 0, kFbRgb888, 0, 0, true},
      {"RGB565 1026 wide is invalid", 0x05, 0x00000200, 0, false, 1026, 1, 0, kFbRgb565, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> r(2048, 0);
    reg(r, 0x005F8044) = c.ctrl;
    reg(r, 0x005F805C) = c.size;
    reg(r, 0x005F8050) = c.sof1;
    FramebufferView v;
    // Values left from an earlier use of the view. The display registers have no say in either, so
    // the call must reset both, which the last two checks confirm.
    v.alpha_threshold = 9;
    v.to_texture = true;
    // The rows that are refused still go through the checks below: the view is filled in with the
    // size that was found too wide, such as 769 * 4 / 3 = 1025.
    EXPECT_EQ(FramebufferView::from_display_registers(r.data(), v), c.valid);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.line_gap, c.gap);
    EXPECT_EQ(v.format, c.format);
    EXPECT_EQ(v.concat, c.concat);
    EXPECT_EQ(v.address, c.address);
    EXPECT_EQ(v.display_enabled, c.enabled);
    EXPECT_FALSE(v.to_texture);
    EXPECT_EQ(v.alpha_threshold, 0u);
  }
}

TEST(WriteView, RenderOutputRegistersGiveWhereARenderGoes) {
  struct Case {
    const char* name;
    uint32_t x_clip, y_clip, ctrl, sof1, linestride, given_w, given_h;
    bool ok;
    uint32_t width, height, format, threshold, gap, address;
    bool to_texture;
  };
  // A clip register keeps its last pixel in the upper half, so 639 << 16 means 640. The line
  // stride counts 8 bytes: 200 in RGB555 is 1600 bytes or 800 pixels, a gap of 160 after 640,
  // while 240 in RGB888 is exactly 640 pixels. A stride of 0, or one shorter than the line such as
  // 10, gives no gap. Bit 24 of the address selects a texture and is not part of the address kept
  // in the view.
  const Case cases[] = {
      {"clip size wins", 639u << 16, 479u << 16, 1, 0x100000, 160, 320, 240, true, 640, 480, kFbRgb565, 0, 0, 0x100000,
       false},
      {"no clip: the given size", 0, 0, 1, 0, 0, 320, 240, true, 320, 240, kFbRgb565, 0, 0, 0, false},
      {"one clip edge alone does not count", 639u << 16, 0, 1, 0, 0, 320, 240, true, 320, 240, kFbRgb565, 0, 0, 0,
       false},
      {"empty size", 0, 0, 1, 0, 0, 0, 240, false, 0, 0, 0, 0, 0, 0, false},
      {"RGB555", 0, 0, 0, 0, 200, 640, 480, true, 640, 480, kFbRgb555, 0, 160, 0, false},
      {"ARGB4444", 0, 0, 2, 0, 0, 640, 480, true, 640, 480, kFbArgb4444, 0, 0, 0, false},
      {"ARGB1555 threshold from bits 8-15", 0, 0, 0x00558003, 0, 0, 640, 480, true, 640, 480, kFbArgb1555, 0x80, 0, 0,
       false},
      {"RGB888 line stride", 0, 0, 4, 0, 240, 640, 480, true, 640, 480, kFbRgb888, 0, 0, 0, false},
      {"ARGB8888 mode 5", 0, 0, 5, 0, 400, 640, 480, true, 640, 480, kFbArgb8888, 0, 160, 0, false},
      {"ARGB8888 mode 6", 0, 0, 6, 0, 10, 640, 480, true, 640, 480, kFbArgb8888, 0, 0, 0, false},
      {"reserved mode 7", 0, 0, 7, 0, 0, 640, 480, false, 0, 0, 0, 0, 0, 0, false},
      {"render to a texture", 0, 0, 1, 0x01234560, 0, 64, 64, true, 64, 64, kFbRgb565, 0, 0, 0x234560, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> r(2048, 0);
    reg(r, 0x005F8068) = c.x_clip;
    reg(r, 0x005F806C) = c.y_clip;
    reg(r, 0x005F8048) = c.ctrl;
    reg(r, 0x005F8060) = c.sof1;
    reg(r, 0x005F804C) = c.linestride;
    FramebufferView v;
    ASSERT_EQ(FramebufferView::from_write_registers(r.data(), c.given_w, c.given_h, v), c.ok);
    // For a refused set-up only the return value is checked; the zeros in those rows are fillers,
    // not expected fields.
    if (!c.ok) continue;
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.format, c.format);
    EXPECT_EQ(v.alpha_threshold, c.threshold);
    EXPECT_EQ(v.line_gap, c.gap);
    EXPECT_EQ(v.address, c.address);
    EXPECT_EQ(v.to_texture, c.to_texture);
    // A render target counts as enabled although the display control register was left at zero.
    EXPECT_TRUE(v.display_enabled);
  }
}

TEST(DisplayView, DescriptionLine) {
  FramebufferView v;
  v.address = 0x200000;
  v.display_enabled = true;
  // Size, format and gap are not set here, so this line also pins the defaults of a new view.
  EXPECT_EQ(v.describe(), "640x480 RGB565 at 0x200000, stride +0");
  const char* names[] = {"RGB555", "RGB565", "RGB888", "ARGB8888", "ARGB4444", "ARGB1555", "RGB555"};
  // The names stand in the order of the format numbers. 6 is past the last format and is described
  // as RGB555.
  for (uint32_t f = 0; f < 7; ++f) {
    v.format = f;
    v.width = 320, v.height = 240, v.line_gap = 16, v.address = 0x5000, v.display_enabled = false;
    EXPECT_EQ(v.describe(), std::string("320x240 ") + names[f] + " at 0x005000, stride +16 (display off)");
  }
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  // The standard fixes the output of mt19937 for a given seed, so a failing case has the same
  // bytes on each run and platform.
  std::mt19937 gen(seed);
  std::vector<uint8_t> b(n);
  for (uint8_t& v : b) v = uint8_t(gen());
  return b;
}

// Stores bytes as the title does, one 32-bit word at a time, from `base`.
void store_words(LvMemory& m, uint32_t base, const std::vector<uint8_t>& bytes) {
  // The size must be a multiple of 4, as each pass reads a whole word. The frames used here keep
  // to that: 72 x 16 pixels of RGB888 are 3456 bytes, or 864 words.
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t w;
    std::memcpy(&w, bytes.data() + i, 4);
    m.write32(base + uint32_t(i), w);
  }
}

// Only the top bits are compared because a view fills the missing low bits from its concat value,
// which ffmpeg knows nothing about.
struct Layout {
  const char* ffmpeg;
  int bits[3];  // top bits of red, green and blue that both decoders give alike
};

// The ffmpeg names give the order of bytes in memory: RGB888 is stored blue first, hence bgr24.
// ARGB1555 takes the default and shares rgb555le, which is enough because alpha is never compared
// with ffmpeg's.
Layout layout_of(uint32_t format) {
  switch (format) {
    case kFbRgb555: return {"rgb555le", {5, 5, 5}};
    case kFbRgb565: return {"rgb565le", {5, 6, 5}};
    case kFbRgb888: return {"bgr24", {8, 8, 8}};
    case kFbArgb8888: return {"bgra", {8, 8, 8}};
    case kFbArgb4444: return {"rgb444le", {4, 4, 4}};
    default: return {"rgb555le", {5, 5, 5}};
  }
}

// A 64 x 16 frame with a gap of 8 pixels after each line, as the display
// registers (or, for the two formats only a render writes, the render-output
// registers) describe it at `address`.
FramebufferView frame_view(uint32_t format, uint32_t address) {
  std::vector<uint32_t> r(2048, 0);
  FramebufferView v;
  // The display control register has two bits for the format, so only values 0 to 3 can be
  // described through it.
  if (format <= kFbArgb8888) {
    // x + 1 and the modulus m - 1 in units of 32 bits.
    const uint32_t units = format == kFbRgb888 ? 48 : format == kFbArgb8888 ? 64 : 32;
    // Eight pixels in 32-bit units: 8 * 3 / 4 = 6 for RGB888, 8 for ARGB8888 and 4 for the 16-bit
    // formats. The modulus written below is one more, since 1 stands for no gap.
    const uint32_t gap_units = format == kFbRgb888 ? 6 : format == kFbArgb8888 ? 8 : 4;
    reg(r, 0x005F8044) = 1 | format << 2;
    reg(r, 0x005F805C) = (units - 1) | 15u << 10 | (gap_units + 1) << 20;
    reg(r, 0x005F8050) = address;
    EXPECT_TRUE(FramebufferView::from_display_registers(r.data(), v));
  } else {
    reg(r, 0x005F8048) = format == kFbArgb4444 ? 2 : 3;
    reg(r, 0x005F8060) = address;
    // 72 pixels of 2 bytes are 144 bytes, or 18 units of 8. The gap is part of the stride here,
    // unlike in the display registers.
    reg(r, 0x005F804C) = (64 + 8) * 2 / 8;
    EXPECT_TRUE(FramebufferView::from_write_registers(r.data(), 64, 16, v));
  }
  // These are EXPECT checks because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_EQ(v.width, 64u);
  EXPECT_EQ(v.height, 16u);
  EXPECT_EQ(v.line_gap, 8u);
  return v;
}

TEST(ScreenReadOut, FrameStoredThroughThe32BitPathDecodesUnscrambledInEveryLayout) {
  if (!kavri::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  LvMemory mem;
  // In one bank, and across the middle of the 32-bit path, where its two
  // halves meet word by word in the storage.
  for (uint32_t address : {0x200000u, 0x400000u - 1024}) {
    // Even the smallest frame, 72 x 16 x 2 = 2304 bytes, is longer than the 1024 bytes left before
    // the middle at the second address, so each format really crosses it.
    for (uint32_t format : {kFbRgb555, kFbRgb565, kFbRgb888, kFbArgb8888, kFbArgb4444, kFbArgb1555}) {
      SCOPED_TRACE(testing::Message() << "format " << format << std::hex << " at 0x" << address);
      const FramebufferView v = frame_view(format, address);
      ASSERT_FALSE(v.to_texture);
      // ffmpeg gets the frame as an image of the full pitch, gaps included. The decoded view has
      // no gaps, so the comparison steps by v.width in one and by pitch in the other.
      const uint32_t pitch = v.width + v.line_gap;
      const std::vector<uint8_t> frame = random_bytes(v.bytes_per_pixel() * pitch * v.height, format * 7 + address);
      // Clearing the storage keeps bytes of the previous format from standing in for words that
      // this store put elsewhere.
      std::memset(mem.vram.data(), 0, mem.vram.size());
      store_words(mem, kPath32 + address, frame);
      std::vector<uint32_t> out;
      ASSERT_TRUE(v.decode(mem.vram.data(), mem.vram.size(), out));
      ASSERT_EQ(out.size(), size_t(v.width) * v.height);
      const Layout l = layout_of(format);
      const std::vector<uint32_t> expected = ffmpeg_decode(frame, l.ffmpeg, pitch, v.height);
      ASSERT_EQ(expected.size(), size_t(pitch) * v.height);
      for (uint32_t y = 0; y < v.height; ++y)
        for (uint32_t x = 0; x < v.width; ++x) {
          const uint32_t p = out[y * v.width + x], e = expected[y * pitch + x];
          for (int ch = 0; ch < 3; ++ch)
            ASSERT_EQ(top_bits(p, ch, l.bits[ch]), top_bits(e, ch, l.bits[ch])) << x << "," << y << " channel " << ch;
          // Pixels come out opaque even in the formats with alpha, whatever the random alpha bits
          // were.
          ASSERT_EQ(p >> 24, 0xFFu);
        }
    }
  }
}

TEST(ScreenReadOut, RenderToTextureViewsReadTheStoredLayout) {
  if (!kavri::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  LvMemory mem;
  std::vector<uint32_t> r(2048, 0);
  reg(r, 0x005F8048) = 1;  // RGB565
  // Bit 24 makes this a texture address. The rest, 0x123400, is where the frame is stored through
  // the 64-bit path.
  reg(r, 0x005F8060) = 0x01000000 | 0x123400;
  FramebufferView v;
  ASSERT_TRUE(FramebufferView::from_write_registers(r.data(), 32, 8, v));
  ASSERT_TRUE(v.to_texture);
  const std::vector<uint8_t> frame = random_bytes(32 * 8 * 2, 5);
  store_words(mem, kPath64 + 0x123400, frame);
  std::vector<uint32_t> out;
  ASSERT_TRUE(v.decode(mem.vram.data(), mem.vram.size(), out));
  const std::vector<uint32_t> expected = ffmpeg_decode(frame, "rgb565le", 32, 8);
  // The line stride register is zero, so there is no gap and both images share one index. A failed
  // ffmpeg run returns an empty vector and stops here, before it is indexed.
  ASSERT_EQ(expected.size(), out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(top_bits(out[i], 0, 5), top_bits(expected[i], 0, 5)) << i;
    ASSERT_EQ(top_bits(out[i], 1, 6), top_bits(expected[i], 1, 6)) << i;
    ASSERT_EQ(top_bits(out[i], 2, 5), top_bits(expected[i], 2, 5)) << i;
  }
}

TEST(ScreenReadOut, LowBitsComeFromTheConcatValue) {
  struct Case {
    uint32_t format, concat, pixel, expected;
  };
  // With concat 5, a black RGB565 pixel gets 5 as the low three bits of red and blue, but green
  // lacks only two bits and gets 5 >> 1 = 2. ARGB4444 ignores concat and repeats its nibble: 0xA
  // becomes 0xAA. The top bit of RGB555 and the clear alpha of ARGB1555 change nothing: the result
  // is opaque.
  const Case cases[] = {
      {kFbRgb565, 7, 0xFFFF, 0xFFFFFFFF}, {kFbRgb565, 5, 0x0000, 0xFF050205}, {kFbRgb565, 0, 0x07E0, 0xFF00FC00},
      {kFbRgb555, 3, 0x0000, 0xFF030303}, {kFbRgb555, 0, 0x801F, 0xFFF80000}, {kFbArgb1555, 0, 0x7C00, 0xFF0000F8},
      {kFbArgb4444, 7, 0x0ABC, 0xFFCCBBAA}, {kFbArgb8888, 0, 0x00112233, 0xFF332211},
      {kFbRgb888, 0, 0x00445566, 0xFF665544},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " concat " << c.concat);
    std::vector<uint8_t> vram(64, 0);
    std::memcpy(vram.data(), &c.pixel, 4);
    FramebufferView v;
    // The stored layout lets the pixel be placed with a plain copy at offset 0.
    v.width = 1, v.height = 1, v.format = c.format, v.concat = c.concat, v.to_texture = true;
    std::vector<uint32_t> out;
    ASSERT_TRUE(v.decode(vram.data(), vram.size(), out));
    EXPECT_EQ(out[0], c.expected) << std::hex << out[0];
  }
}

TEST(ScreenReadOut, ViewsOutsideVideoMemoryAreNotRead) {
  std::vector<uint8_t> vram(8192, 0);
  FramebufferView v;
  v.width = 512, v.height = 2, v.format = kFbRgb565;  // 2048 bytes of the 32-bit path
  // The old contents show both outcomes: a decode replaces them with 512 * 2 pixels, and a refused
  // one leaves the three values.
  std::vector<uint32_t> out = {1, 2, 3};
  // Those 2048 bytes reach 4092 bytes of the storage, every other word.
  EXPECT_TRUE(v.decode(vram.data(), 4092, out));
  EXPECT_EQ(out.size(), 1024u);
  out = {1, 2, 3};
  // The last of the 512 words starts at 511 * 8 = 4088 and ends at 4092, so one byte less must be
  // refused.
  EXPECT_FALSE(v.decode(vram.data(), 4091, out));
  EXPECT_EQ(out.size(), 3u) << "left alone";
  // In the stored layout the same bytes lie next to each other, so exactly 2048 are needed.
  v.to_texture = true;
  EXPECT_TRUE(v.decode(vram.data(), 2048, out));
  EXPECT_FALSE(v.decode(vram.data(), 2047, out));
  v.to_texture = false;
  // Half of the 2048 bytes would lie past the end. The view is refused and does not wrap round;
  // starting 1024 bytes earlier it ends exactly at the limit.
  v.address = 0x800000 - 1024;
  LvMemory mem;
  EXPECT_FALSE(v.decode(mem.vram.data(), mem.vram.size(), out)) << "past the end of the 8 MB";
  v.address = 0x800000 - 2048;
  EXPECT_TRUE(v.decode(mem.vram.data(), mem.vram.size(), out));
}

TEST(ScreenReadOut, StorageRangeHoldsExactlyTheBytesAGuestStoreReaches) {
  struct Case {
    uint32_t address, width, height, gap, format;
    bool to_texture;
  };
  const Case cases[] = {
      {0x200000, 64, 16, 8, kFbRgb565, false}, {0x3FFC00, 64, 16, 8, kFbRgb888, false},
      {0x600010, 8, 3, 0, kFbArgb8888, false}, {0x123400, 32, 8, 4, kFbRgb565, true},
  };
  LvMemory mem;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.address << (c.to_texture ? " texture" : " screen"));
    FramebufferView v;
    v.address = c.address, v.width = c.width, v.height = c.height, v.line_gap = c.gap, v.format = c.format;
    v.to_texture = c.to_texture;
    std::memset(mem.vram.data(), 0, mem.vram.size());
    const uint32_t base = (c.to_texture ? kPath64 : kPath32) + c.address;
    // Marks each byte of the span through the guest's own path, so the expected range comes from
    // the memory's address mapping and not from the view's arithmetic.
    for (uint64_t i = 0; i < v.span_bytes(); ++i) mem.write8(base + uint32_t(i), 0xFF);
    uint32_t begin, end;
    // The range is half open, and both of its end bytes must be marked, so it cannot be wider than
    // needed. Unmarked bytes inside are allowed: a screen span in one bank fills only every other
    // word.
    v.storage_range(begin, end);
    ASSERT_LT(begin, end);
    EXPECT_EQ(mem.vram.data()[begin], 0xFF);
    EXPECT_EQ(mem.vram.data()[end - 1], 0xFF);
    for (uint32_t i = 0; i < mem.vram.size(); ++i)
      if (mem.vram.data()[i]) ASSERT_TRUE(i >= begin && i < end) << std::hex << "0x" << i;
  }
}

// The bytes a guest load through `path` finds at the view's span offset.
uint32_t guest_bytes(LvMemory& m, uint32_t path, uint32_t offset, uint32_t n) {
  // Joins the bytes lowest address first, which also works for 3-byte pixels: 08, FC, F8 become
  // 0xF8FC08.
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint32_t(m.read8(path + offset + i)) << (8 * i);
  return v;
}

TEST(WriteBack, PixelsArePackedWhereGuestReadsFindThem) {
  // R 0xF8, G 0xFC, B 0x08, A 0x80.
  const uint32_t pixel = 0x8008FCF8;
  struct Case {
    const char* name;
    uint32_t format, threshold;
    bool to_texture;
    uint32_t packed;
  };
  // In RGB565 the pixel packs to 0x1F << 11 | 0x3F << 5 | 1 = 0xFFE1. ARGB4444 and ARGB8888 store
  // full alpha and not the source's 0x80. Only ARGB1555 looks at it, setting its bit when alpha >=
  // threshold: 0x80 passes at 0x80 and fails at 0x81.
  const Case cases[] = {
      {"RGB555", kFbRgb555, 0, false, 0x7FE1},
      {"RGB565", kFbRgb565, 0, false, 0xFFE1},
      {"RGB888", kFbRgb888, 0, false, 0xF8FC08},
      {"ARGB8888", kFbArgb8888, 0, false, 0xFFF8FC08},
      {"ARGB4444", kFbArgb4444, 0, false, 0xFFF0},
      {"ARGB1555 alpha at the threshold", kFbArgb1555, 0x80, false, 0xFFE1},
      {"ARGB1555 alpha below the threshold", kFbArgb1555, 0x81, false, 0x7FE1},
      {"ARGB1555 threshold 0", kFbArgb1555, 0, false, 0xFFE1},
      {"RGB565 into a texture", kFbRgb565, 0, true, 0xFFE1},
      {"RGB888 into a texture", kFbRgb888, 0, true, 0xF8FC08},
  };
  LvMemory mem;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(mem.vram.data(), 0, mem.vram.size());
    FramebufferView v;
    v.address = 0x3FFFF0;  // across the middle of the 32-bit path
    // The middle is 16 bytes after the address, so with lines of 6 pixels RGB565 crosses it in its
    // second line and ARGB8888 within its first.
    v.width = 5, v.height = 3, v.line_gap = 1, v.format = c.format, v.alpha_threshold = c.threshold;
    v.to_texture = c.to_texture;
    const std::vector<uint32_t> source(15, pixel);
    ASSERT_TRUE(v.write_back(source.data(), 5, 3, mem.vram.data(), mem.vram.size(), 0));
    const uint32_t path = c.to_texture ? kPath64 : kPath32;
    const uint32_t bpp = v.bytes_per_pixel();
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 5; ++x)
        ASSERT_EQ(guest_bytes(mem, path, v.address + bpp * (y * 6 + x), bpp), c.packed) << x << "," << y;
      // Holds because the storage was cleared for this case: a write to the sixth pixel of a line
      // would show as non-zero.
      ASSERT_EQ(guest_bytes(mem, path, v.address + bpp * (y * 6 + 5), bpp), 0u) << "the gap is skipped";
    }
  }
}

TEST(WriteBack, SourceIsScaledByNearestPixel) {
  LvMemory mem;
  struct Case {
    uint32_t sw, sh, stride, width, height;
  };
  // Twice the size takes every second pixel of every second line; other
  // ratios take floor(x * sw / width).
  for (const Case c : {Case{64, 48, 0, 32, 24}, Case{100, 50, 128, 64, 32}, Case{32, 24, 0, 32, 24}}) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " into " << c.width << "x" << c.height);
    // The stride counts source pixels, and 0 means that the rows follow each other directly.
    const uint32_t row = c.stride ? c.stride : c.sw;
    std::vector<uint32_t> source(size_t(row) * c.sh);
    // Each source pixel carries its own position, x in red and y in green, so a wrong pick shows
    // which pixel was read. Coordinates must stay below 256 for this. The padding beyond sw is
    // filled as well, so reading into it would give an x that no correct pick has.
    for (uint32_t y = 0; y < c.sh; ++y)
      for (uint32_t x = 0; x < row; ++x) source[y * row + x] = x | y << 8 | 0x5A0000;
    FramebufferView v;
    v.address = 0x100000, v.width = c.width, v.height = c.height, v.format = kFbArgb8888;
    ASSERT_TRUE(v.write_back(source.data(), c.sw, c.sh, mem.vram.data(), mem.vram.size(), c.stride));
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint32_t word = mem.read32(kPath32 + v.address + 4 * (y * c.width + x));
        // From 100 to 64 pixels, x = 2 takes 200 / 64 = 3 and x = 63 takes 98, so the last source
        // pixel, 99, is never used.
        const uint32_t sx = x * c.sw / c.width, sy = y * c.sh / c.height;
        // Stored as B, G, R, 0xFF: the word is 0xFF, R, G, B from the top.
        ASSERT_EQ(word, 0xFF000000u | sx << 16 | sy << 8 | 0x5A) << x << "," << y;
      }
  }
}

TEST(WriteBack, NothingIsWrittenForAnEmptySourceOrAViewThatDoesNotFit) {
  std::vector<uint8_t> vram(4096, 0);
  const std::vector<uint32_t> source(64, 0xFFFFFFFF);
  FramebufferView v;
  v.width = 8, v.height = 8, v.format = kFbRgb565, v.to_texture = true;
  EXPECT_FALSE(v.write_back(source.data(), 0, 8, vram.data(), vram.size(), 0));
  EXPECT_FALSE(v.write_back(source.data(), 8, 0, vram.data(), vram.size(), 0));
  EXPECT_FALSE(v.write_back(nullptr, 8, 8, vram.data(), vram.size(), 0));
  // 8 x 8 pixels of 2 bytes need 128 bytes in the stored layout; 127 is one short, and not even
  // the lines that would fit are written.
  EXPECT_FALSE(v.write_back(source.data(), 8, 8, vram.data(), 127, 0));
  for (uint8_t b : vram) ASSERT_EQ(b, 0);
  // Comes after the scan for zeros because it does write. It also shows that the call before it
  // failed on the size alone.
  EXPECT_TRUE(v.write_back(source.data(), 8, 8, vram.data(), 128, 0));
}

}  // namespace
