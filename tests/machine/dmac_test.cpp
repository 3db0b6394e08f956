// The DMA controller: auto-request transfers at once inside the CHCR write,
// through the same memory rules as processor accesses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem/lv_memory.h"
#include "core/sh4/dmac.h"

namespace {

using kavri::mem::LvMemory;
using kavri::sh4::Dmac;

constexpr uint32_t sar(uint32_t c) { return 0xFFA00000 + 16 * c; }
constexpr uint32_t dar(uint32_t c) { return 0xFFA00004 + 16 * c; }
constexpr uint32_t dmatcr(uint32_t c) { return 0xFFA00008 + 16 * c; }
constexpr uint32_t chcr(uint32_t c) { return 0xFFA0000C + 16 * c; }
constexpr uint32_t kDmaor = 0xFFA00040;

constexpr uint32_t kSrc = 0x8C100000, kDst = 0x8C200000;

struct Rig {
  LvMemory mem;
  Dmac dmac{mem};
  uint8_t* at(uint32_t address) { return mem.main_ram.data() + (address & 0xFFFFFF); }
  void fill_source(size_t n) {
    for (size_t i = 0; i < n; ++i) at(kSrc)[i] = uint8_t(0x11 + i);
  }
  void program(uint32_t c, uint32_t s, uint32_t d, uint32_t count) {
    dmac.write(sar(c), s, 4);
    dmac.write(dar(c), d, 4);
    dmac.write(dmatcr(c), count, 4);
  }
};

TEST(Dmac, AutoRequestCopiesAtOnce) {
  Rig r;
  r.fill_source(32);
  r.dmac.write(kDmaor, 0x8201, 4);
  EXPECT_EQ(r.dmac.read(kDmaor, 4), 0x8201u);
  r.program(1, kSrc, kDst, 4);
  r.dmac.write(chcr(1), 0x5431, 4);
  EXPECT_EQ(std::memcmp(r.at(kDst), r.at(kSrc), 16), 0);
  EXPECT_EQ(r.at(kDst)[16], 0);
  EXPECT_EQ(r.dmac.read(sar(1), 4), kSrc + 16);
  EXPECT_EQ(r.dmac.read(dar(1), 4), kDst + 16);
  EXPECT_EQ(r.dmac.read(dmatcr(1), 4), 0u);
  EXPECT_EQ(r.dmac.read(chcr(1), 4), 0x5433u);
  EXPECT_EQ(r.dmac.manual_transfers, 1u);

  // TE still set: a second write does not start; clearing TE does.
  r.fill_source(64);
  r.program(1, kSrc + 32, kDst + 32, 2);
  r.dmac.write(chcr(1), 0x5433, 4);
  EXPECT_EQ(r.at(kDst)[32], 0);
  EXPECT_EQ(r.dmac.manual_transfers, 1u);
  EXPECT_EQ(r.dmac.read(chcr(1), 4), 0x5433u);
  r.dmac.write(chcr(1), 0x5431, 4);
  EXPECT_EQ(std::memcmp(r.at(kDst + 32), r.at(kSrc + 32), 8), 0);
  EXPECT_EQ(r.dmac.manual_transfers, 2u);
}

TEST(Dmac, NothingStartsWithoutDmeOrAutoRequest) {
  Rig r;
  r.fill_source(16);
  r.program(0, kSrc, kDst, 4);
  r.dmac.write(chcr(0), 0x5431, 4);  // DME clear
  EXPECT_EQ(r.at(kDst)[0], 0);
  r.dmac.write(kDmaor, 1, 4);  // setting DME later starts nothing
  EXPECT_EQ(r.at(kDst)[0], 0);
  EXPECT_EQ(r.dmac.read(chcr(0), 4), 0x5431u);
  r.dmac.write(chcr(0), 0x5231, 4);  // request source 2
  EXPECT_EQ(r.at(kDst)[0], 0);
  r.dmac.write(chcr(0), 0x5431, 4);
  EXPECT_EQ(r.at(kDst)[0], 0x11);
}

TEST(Dmac, UnitsAndAddressModes) {
  struct Case {
    uint32_t chcr;
    uint32_t count;
    uint32_t sar_after;
    uint32_t dar_after;
    std::vector<uint8_t> dst;  // bytes at kDst - 4 ...
  };
  // Source bytes 0x11, 0x12, ... at kSrc; destination shown from kDst - 4.
  const Case cases[] = {
      // SM 0 fixed, DM 1, 1-byte unit: the same byte three times.
      {0x4411, 3, kSrc, kDst + 3, {0, 0, 0, 0, 0x11, 0x11, 0x11, 0}},
      // SM 1, DM 2 (decrement), 2-byte unit.
      {0x9421, 2, kSrc + 4, kDst - 4, {0, 0, 0x13, 0x14, 0x11, 0x12, 0, 0}},
      // 8-byte unit as two words, SM 1, DM 1.
      {0x5401, 1, kSrc + 8, kDst + 8, {0, 0, 0, 0, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0}},
      // SM 3 and DM 3 act as fixed.
      {0xF431, 2, kSrc, kDst, {0, 0, 0, 0, 0x11, 0x12, 0x13, 0x14, 0}},
  };
  for (const Case& c : cases) {
    Rig r;
    r.fill_source(64);
    r.dmac.write(kDmaor, 1, 4);
    r.program(0, kSrc, kDst, c.count);
    r.dmac.write(chcr(0), c.chcr, 4);
    EXPECT_EQ(r.dmac.read(sar(0), 4), c.sar_after) << std::hex << c.chcr;
    EXPECT_EQ(r.dmac.read(dar(0), 4), c.dar_after) << std::hex << c.chcr;
    for (size_t i = 0; i < c.dst.size(); ++i) EXPECT_EQ(r.at(kDst - 4)[i], c.dst[i]) << std::hex << c.chcr << " " << i;
    EXPECT_EQ(r.dmac.read(chcr(0), 4) & 2u, 2u);
  }
}

TEST(Dmac, ThirtyTwoByteUnitsAndUnsupportedSizes) {
  Rig r;
  r.fill_source(64);
  r.dmac.write(kDmaor, 1, 4);
  r.program(2, kSrc, kDst, 2);
  r.dmac.write(chcr(2), 0x5441, 4);
  EXPECT_EQ(std::memcmp(r.at(kDst), r.at(kSrc), 64), 0);
  EXPECT_EQ(r.dmac.read(dar(2), 4), kDst + 64);
  // TS 5: nothing changes at all.
  r.program(3, kSrc, kDst + 0x1000, 2);
  r.dmac.write(chcr(3), 0x5451, 4);
  EXPECT_EQ(r.dmac.read(chcr(3), 4), 0x5451u);
  EXPECT_EQ(r.dmac.read(dmatcr(3), 4), 2u);
  EXPECT_EQ(r.dmac.read(sar(3), 4), kSrc);
  EXPECT_EQ(r.at(kDst + 0x1000)[0], 0);
  EXPECT_EQ(r.dmac.manual_transfers, 1u);
}

TEST(Dmac, ZeroCountMeansSixteenMegaUnits) {
  Rig r;
  r.mem.set_write_watch(kDst & 0x1FFFFFFF, (kDst & 0x1FFFFFFF) + 1);
  uint64_t writes = 0;
  r.mem.on_watched_write = [&](uint32_t, uint32_t, uint32_t) { ++writes; };
  r.at(kSrc)[0] = 0x5A;
  r.dmac.write(kDmaor, 1, 4);
  r.program(0, kSrc, kDst, 0);
  r.dmac.write(chcr(0), 0x0411, 4);  // fixed source and destination, 1 byte
  EXPECT_EQ(writes, 0x1000000u);     // every unit went through the watched path
  EXPECT_EQ(r.at(kDst)[0], 0x5A);
  EXPECT_EQ(r.dmac.read(dmatcr(0), 4), 0u);
}

TEST(Dmac, RegisterRulesAndEndChannel) {
  Rig r;
  r.dmac.write(kDmaor, 0xFFFFFFFF, 4);
  EXPECT_EQ(r.dmac.read(kDmaor, 4), 0xFFFF8201u);
  // AE and NMIF are clear-only: set by the system block, kept by a 1.
  r.dmac.dmaor |= 6;
  r.dmac.write(kDmaor, 0x8205, 4);
  EXPECT_EQ(r.dmac.read(kDmaor, 4), 0x8205u);
  r.dmac.write(kDmaor, 0x8201, 4);
  EXPECT_EQ(r.dmac.read(kDmaor, 4), 0x8201u);
  r.dmac.write(kDmaor, 0, 4);

  r.dmac.write(dmatcr(0), 0xFFFFFFFF, 4);
  EXPECT_EQ(r.dmac.read(dmatcr(0), 4), 0xFFFFFFu);
  r.dmac.write(chcr(0), 0xFFFFFFFF, 4);
  EXPECT_EQ(r.dmac.read(chcr(0), 4), 0xFF0FFFF5u);
  r.dmac.write(chcr(2), 0xFFFFFFFF, 4);
  EXPECT_EQ(r.dmac.read(chcr(2), 4), 0xFF0AFFF5u);
  // Other offsets of a channel reach CHCR; the words after DMAOR read 0.
  r.dmac.write(0xFFA0001E, 0x11, 2);
  EXPECT_EQ(r.dmac.read(chcr(1), 4), 0x11u);
  r.dmac.write(0xFFA00044, 5, 4);
  EXPECT_EQ(r.dmac.read(0xFFA00044, 4), 0u);

  // end_channel takes the channel modulo 4 and calls back only with IE.
  std::vector<uint32_t> ended;
  r.dmac.on_transfer_end = [&](uint32_t c) { ended.push_back(c); };
  r.dmac.write(dmatcr(2), 77, 4);
  r.dmac.write(chcr(2), 0x1205, 4);  // IE, DE, RS 2
  r.dmac.end_channel(6);
  EXPECT_EQ(r.dmac.read(dmatcr(2), 4), 0u);
  EXPECT_EQ(r.dmac.read(chcr(2), 4), 0x1207u);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], 2u);
  r.dmac.write(chcr(3), 0x1201, 4);
  r.dmac.end_channel(3);
  EXPECT_EQ(ended.size(), 1u);
  EXPECT_EQ(r.dmac.manual_transfers, 0u);
}

}  // namespace
