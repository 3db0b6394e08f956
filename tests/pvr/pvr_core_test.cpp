// The PowerVR core's registers, render start and its end-of-render timing,
// and the YUV converter's macroblocks in texture memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "rig.h"

namespace {

using namespace kavri::pvr;
using namespace kavri::pvr::test;

constexpr uint32_t kStartRender = 0x005F8014;
constexpr uint32_t kListInit = 0x005F8144;

TEST(PvrCore, RegistersStoreAsWrittenSaveTheirSideEffects) {
  Rig r;
  EXPECT_EQ(r.reg(0x005F8000), 0x17FD11DBu) << "ID";
  EXPECT_EQ(r.reg(0x005F8004), 0x11u) << "REVISION";
  EXPECT_EQ(r.reg(0x005F8008), 7u) << "SOFTRESET";

  struct Case {
    const char* name;
    uint32_t address, value, read_back;
  };
  const Case cases[] = {
      {"ID is read-only", 0x005F8000, 0, 0x17FD11DB},
      {"REVISION is read-only", 0x005F8004, 0, 0x11},
      {"FB_R_SOF1 keeps a word address below 16 MB", 0x005F8050, 0xFFFFFFFF, 0x00FFFFFC},
      {"FB_R_SOF2 likewise", 0x005F8054, 0xFFFFFFFF, 0x00FFFFFC},
      {"FB_W_SOF1 keeps a word address below 32 MB", 0x005F8060, 0xFFFFFFFF, 0x01FFFFFC},
      {"FB_W_SOF2 likewise", 0x005F8064, 0xFFFFFFFF, 0x01FFFFFC},
      {"STARTRENDER is never stored", kStartRender, 0xFFFFFFFF, 0},
      {"TA_LIST_INIT is never stored", kListInit, 0x80000000, 0},
      {"TA_LIST_CONT is never stored", 0x005F8160, 0xFFFFFFFF, 0},
      {"TA_YUV_TEX_CNT is read-only", 0x005F8150, 0x1234, 0},
      {"a register without side effects", 0x005F8040, 0xDEADBEEF, 0xDEADBEEF},
      {"the block's last word", 0x005F9FFC, 0x89ABCDEF, 0x89ABCDEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.reg(c.address, c.value);
    EXPECT_EQ(r.reg(c.address), c.read_back);
  }
  EXPECT_EQ(r.core.frame_swaps, 1u);
  EXPECT_EQ(r.core.list_inits, 1u);
  EXPECT_EQ(r.core.renders_started, 1u);

  // Any access size acts as a 32-bit write of the value given.
  r.reg(0x005F8040, 0x12345678);
  r.memory.write8(0xA05F8040, 0xAB);
  EXPECT_EQ(r.reg(0x005F8040), 0xABu);
  // Away from the exact word address a side-effect register just stores.
  r.memory.write8(0xA05F8147, 0x80);
  EXPECT_EQ(r.core.list_inits, 1u);
  EXPECT_EQ(r.reg(kListInit), 0x80u);
  // The TA window reads 0.
  EXPECT_EQ(r.memory.read32(0xB0000000), 0u);
  EXPECT_EQ(r.memory.read32(0xB1000000), 0u);
}

TEST(PvrCore, ListInitAndResetsEmptyTheCapture) {
  DisplayList one;
  one.add(pcw(kParamPolygon, kListOpaque), 1);
  struct Case {
    const char* name;
    uint32_t address, value;
    bool empties;
  };
  const Case cases[] = {
      {"TA_LIST_INIT with bit 31", kListInit, 0x80000000, true},
      {"TA_LIST_INIT without bit 31", kListInit, 0x7FFFFFFF, false},
      {"TA_LIST_CONT", 0x005F8160, 0, true},
      {"SOFTRESET bit 0", 0x005F8008, 1, true},
      {"SOFTRESET without bit 0", 0x005F8008, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.reg(0x005F8164, 0x00123400);  // TA_NEXT_OPB_INIT
    r.reg(0x005F8128, 0x00100000);  // TA_ISP_BASE
    for (uint32_t k = 0; k < 8; ++k) r.memory.write32(0x10000000u + 4 * k, one.words[k]);
    ASSERT_EQ(r.core.capture.words.size(), 8u);
    r.reg(c.address, c.value);
    EXPECT_EQ(r.core.capture.words.size(), c.empties ? 0u : 8u);
    EXPECT_EQ(r.core.capture.open_list, c.empties ? kListNone : kListOpaque);
    EXPECT_EQ(r.core.capture.total_parameters, 1u) << "the total is never cleared";
    const bool init = c.address == kListInit && c.empties;
    EXPECT_EQ(r.core.list_inits, init ? 1u : 0u);
    EXPECT_EQ(r.reg(0x005F8134), init ? 0x00123400u : 0u) << "TA_NEXT_OPB";
    EXPECT_EQ(r.reg(0x005F8138), init ? 0x00100000u : 32u) << "TA_ITP_CURRENT";
  }
}

TEST(PvrCore, PixelClockAndVideoTimingGoToTheSyncPulseGenerator) {
  Rig r;
  r.reg(0x005F8044, 1u << 23);  // FB_R_CTRL: 27 MHz
  EXPECT_EQ(r.machine.spg.line_period, 6355u);
  r.machine.scheduler.run_until(100);
  r.reg(0x005F8044, (1u << 23) | 1u);  // bit 23 unchanged: the line goes on
  EXPECT_EQ(r.machine.scheduler.deadline(r.machine.spg.event), 6355u);
  EXPECT_EQ(r.reg(0x005F8044), (1u << 23) | 1u);
  r.reg(0x005F8044, 0);
  EXPECT_EQ(r.machine.spg.line_period, 12711u);

  // The machine's own window serves the timing registers; reaching the core
  // directly, they are forwarded with the same result.
  r.reg(0x005F80D8, 0x01060000);  // SPG_LOAD through the memory map
  EXPECT_EQ(r.machine.spg.load, 0x01060000u);
  r.core.write(0x005F80D8, 0x01060359, 4);
  EXPECT_EQ(r.machine.spg.load, 0x01060359u);
  EXPECT_EQ(r.core.read(0x005F80D8, 4), 0x01060359u);
  EXPECT_EQ(r.core.read(0x005F810C, 4), r.machine.spg.read(0x005F810C, 4));
  EXPECT_EQ(r.core.registers[(0x005F80D8 - 0x005F8000) / 4], 0u);
}

// Render start hands over every word captured since the last reset, then the
// end of render comes 200,000 cycles plus 4 per word later.
TEST(PvrCore, RenderStartCallsBackThenEndsAtItsTime) {
  Rig r;
  std::vector<std::vector<uint32_t>> renders;
  std::vector<uint64_t> at;
  r.core.on_render = [&](std::span<const uint32_t> words) {
    renders.emplace_back(words.begin(), words.end());
    at.push_back(r.machine.scheduler.now);
  };
  auto end_pending = [&r] { return r.pending(2) && r.pending(1) && r.pending(0); };
  auto any_end_pending = [&r] { return r.pending(2) || r.pending(1) || r.pending(0); };
  r.machine.scheduler.run_until(5000);

  // An empty capture.
  r.reg(kStartRender, 0);
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_TRUE(renders[0].empty());
  r.machine.scheduler.run_until(5000 + 200000 - 1);
  EXPECT_FALSE(any_end_pending());
  r.machine.scheduler.run_until(5000 + 200000);
  EXPECT_TRUE(end_pending());
  EXPECT_EQ(r.core.renders_done, 1u);
  for (uint32_t n : {0u, 1u, 2u}) r.reg(0x005F6900, 1u << n);

  // Three units, then two starts 100 cycles apart: one end, timed from the
  // second, and both callbacks see all the words.
  DisplayList list;
  list.add(pcw(kParamPolygon, kListOpaque), 1);
  list.add(pcw(kParamVertex, 0), 1);
  list.add(pcw(kParamVertex, 0, kEndOfStrip), 1);
  for (size_t i = 0; i < list.words.size(); ++i) r.memory.write32(0x10000000u + uint32_t(4 * i), list.words[i]);
  const uint64_t t1 = 300000, t2 = t1 + 100, end = t2 + 200000 + 4 * 24;
  r.machine.scheduler.run_until(t1);
  r.reg(kStartRender, 1);
  r.machine.scheduler.run_until(t2);
  r.reg(kStartRender, 1);
  ASSERT_EQ(renders.size(), 3u);
  EXPECT_EQ(renders[1], list.words);
  EXPECT_EQ(renders[2], list.words);
  EXPECT_EQ(at[1], t1);
  r.machine.scheduler.run_until(end - 1);
  EXPECT_FALSE(any_end_pending());
  r.machine.scheduler.run_until(end + 500000);
  EXPECT_TRUE(end_pending());
  EXPECT_EQ(r.core.renders_started, 3u);
  EXPECT_EQ(r.core.renders_done, 2u);
  EXPECT_EQ(r.machine.scheduler.events[size_t(r.core.render_event)].name, "pvr-render");
}

// A 4:2:0 macroblock as the converter takes it: U 8x8, V 8x8, then the four
// 8x8 luma quarters top left, top right, bottom left, bottom right. Chroma
// carries the macroblock's number in its top bits; luma is the sample's
// place in the 16x16 block, row * 16 + column.
std::vector<uint8_t> macroblock(uint32_t m) {
  std::vector<uint8_t> b(384);
  for (uint32_t k = 0; k < 64; ++k) {
    b[k] = uint8_t(k | m << 6);
    b[64 + k] = uint8_t((63 - k) | m << 6);
  }
  for (uint32_t row = 0; row < 16; ++row)
    for (uint32_t col = 0; col < 16; ++col) {
      const uint32_t quarter = (row >= 8 ? 2 : 0) + (col >= 8 ? 1 : 0);
      b[128 + quarter * 64 + (row & 7) * 8 + (col & 7)] = uint8_t(row * 16 + col);
    }
  return b;
}

std::vector<uint32_t> as_words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> w(bytes.size() / 4);
  std::memcpy(w.data(), bytes.data(), bytes.size());
  return w;
}

// Macroblock m of a frame w macroblocks wide, placed at (x, y), read back as
// YUV422 texel pairs (U, Y0, V, Y1) of a linear texture 16 * w texels wide.
void expect_macroblock_at(Rig& r, uint32_t base, uint32_t w, uint32_t x, uint32_t y, uint32_t m) {
  const uint8_t* vram = r.memory.vram.data();
  for (uint32_t row = 0; row < 16; ++row)
    for (uint32_t col = 0; col < 16; col += 2) {
      const uint32_t texel = (y * 16 + row) * (16 * w) + x * 16 + col;
      const uint8_t* p = vram + base + 2 * texel;
      const uint32_t chroma = (row / 2) * 8 + col / 2;
      const uint8_t want[4] = {uint8_t(chroma | m << 6), uint8_t(row * 16 + col), uint8_t((63 - chroma) | m << 6),
                               uint8_t(row * 16 + col + 1)};
      ASSERT_EQ(std::memcmp(p, want, 4), 0) << "macroblock " << m << " row " << row << " column " << col;
    }
}

TEST(PvrCore, YuvMacroblocksLandAsTexelPairsOfALinearTexture) {
  Rig r;
  const uint32_t base = 0x00200000;
  r.reg(0x005F8148, base);    // TA_YUV_TEX_BASE
  r.reg(0x005F814C, 0x0101);  // TA_YUV_TEX_CTRL: 2 x 2 macroblocks
  // Macroblocks 0 and 1 by 32-bit stores.
  for (uint32_t m = 0; m < 2; ++m) {
    const std::vector<uint32_t> words = as_words(macroblock(m));
    for (size_t i = 0; i < words.size(); ++i) r.memory.write32(0x10800000u + uint32_t(4 * i), words[i]);
    EXPECT_EQ(r.reg(0x005F8150), m + 1) << "TA_YUV_TEX_CNT";
  }
  EXPECT_FALSE(r.pending(6));
  // Macroblocks 2 and 3 by channel-2 DMA.
  std::vector<uint32_t> dma = as_words(macroblock(2));
  const std::vector<uint32_t> third = as_words(macroblock(3));
  dma.insert(dma.end(), third.begin(), third.end());
  r.put_ram(0x0C020000, dma);
  r.ch2_dma(0x8201, 0x0C020000, 0x10800000, 768);
  EXPECT_TRUE(r.pending(6));
  EXPECT_TRUE(r.pending(19));
  EXPECT_EQ(r.sysblock.yuv_transfers, 1u);
  EXPECT_EQ(r.sysblock.ta_bytes, 768u);
  EXPECT_EQ(r.reg(0x005F8150), 0u) << "the index wraps after the frame's last macroblock";

  expect_macroblock_at(r, base, 2, 0, 0, 0);
  expect_macroblock_at(r, base, 2, 1, 0, 1);
  expect_macroblock_at(r, base, 2, 0, 1, 2);
  expect_macroblock_at(r, base, 2, 1, 1, 3);
  EXPECT_EQ(r.core.yuv_words, 4u * 96);
  EXPECT_EQ(r.core.texture_words, 4u * 128);
  EXPECT_EQ(r.core.capture.total_parameters, 0u) << "YUV input is not a display list";
}

TEST(PvrCore, YuvConverterRestartsOnEitherRegisterAndOneMacroblockFramesWrap) {
  Rig r;
  r.reg(0x005F8148, 0x00100000);
  r.reg(0x005F814C, 0);  // one macroblock
  const std::vector<uint32_t> stale = as_words(macroblock(1));
  for (size_t i = 0; i < 50; ++i) r.memory.write32(0x10800000u, stale[i]);  // half a macroblock
  // Restarts at byte 0, traced when KAVRI_TRACE_YUV is there at the write.
  ::setenv("KAVRI_TRACE_YUV", "1", 1);
  testing::internal::CaptureStderr();
  r.reg(0x005F8148, 0x00100000);
  ::unsetenv("KAVRI_TRACE_YUV");
  r.reg(0x005F814C, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "yuv: TA_YUV_TEX_BASE = 00100000 (after 50 words)\n");
  for (uint32_t m : {2u, 3u}) {
    const std::vector<uint32_t> words = as_words(macroblock(m));
    for (uint32_t w : words) r.memory.write32(0x10800000u, w);
    EXPECT_EQ(r.reg(0x005F8150), 0u);
    expect_macroblock_at(r, 0x00100000, 1, 0, 0, m);
  }
  EXPECT_EQ(r.core.texture_words, 2u * 128);
  EXPECT_EQ(r.core.yuv_words, 50u + 2 * 96);
}

}  // namespace
