// The two interrupt controllers: status words, masks and IRL lines of the
// system ASIC's controller, and priorities and acceptance of the SH-4's.
#include <gtest/gtest.h>

#include "core/holly_intc.h"
#include "core/sh4/intc.h"

namespace {

using kavri::holly::Intc;
namespace sh4 = kavri::sh4;

constexpr uint32_t kIstnrm = 0x005F6900, kIstext = 0x005F6904, kIsterr = 0x005F6908;
constexpr uint32_t kIml2nrm = 0x005F6910, kIml6nrm = 0x005F6930;
constexpr uint32_t kIml6ext = 0x005F6934, kIml4err = 0x005F6928;

struct Controllers {
  sh4::Intc cpu;
  Intc holly{cpu};
  bool line(uint32_t source) const { return (cpu.lines >> source) & 1u; }
};

TEST(HollyIntc, MaskSetsDriveTheIrlLinesAndStatusIsWriteOneToClear) {
  Controllers k;
  // Interrupt 4 through the level-6 set asserts source 0 (priority 6, 0x320).
  k.holly.write(kIml6nrm, 1u << 4, 4);
  k.holly.raise(4);
  EXPECT_TRUE(k.line(0));
  EXPECT_FALSE(k.line(1));
  EXPECT_FALSE(k.line(2));
  auto r = k.cpu.resolve(0x40000000u);
  ASSERT_TRUE(r.acceptable);
  EXPECT_EQ(r.source, 0u);
  EXPECT_EQ(r.intevt, 0x320u);
  EXPECT_EQ(r.level, 6u);
  // Writing the other bits leaves it; writing its bit clears it and the line.
  k.holly.write(kIstnrm, ~0x10u, 4);
  EXPECT_TRUE(k.line(0));
  k.holly.write(kIstnrm, 0x10, 4);
  EXPECT_FALSE(k.line(0));
  EXPECT_FALSE(k.holly.pending(4));

  // A raise with no mask asserts nothing; unmasking later asserts at once.
  k.holly.raise(7);
  EXPECT_EQ(k.cpu.lines, 0u);
  EXPECT_TRUE(k.holly.pending(7));
  k.holly.write(kIml2nrm, 1u << 7, 4);
  EXPECT_TRUE(k.line(2));
  EXPECT_EQ(k.cpu.resolve(0).intevt, 0x3A0u);
  // Clearing the mask drops the line; the status stays.
  k.holly.write(kIml2nrm, 0, 4);
  EXPECT_FALSE(k.line(2));
  EXPECT_TRUE(k.holly.pending(7));
  k.holly.clear(7);
  EXPECT_FALSE(k.holly.pending(7));
}

TEST(HollyIntc, NumbersMapToTheThreeStatusWords) {
  struct Case {
    uint32_t n;
    uint32_t address;
    uint32_t bit;
  };
  const Case cases[] = {{0, kIstnrm, 0}, {21, kIstnrm, 21}, {33, kIstext, 1},
                        {63, kIstext, 31}, {79, kIsterr, 15}, {64 + 32 + 3, kIsterr, 3}};
  for (const Case& c : cases) {
    Controllers k;
    k.holly.raise(c.n);
    EXPECT_TRUE(k.holly.pending(c.n)) << c.n;
    EXPECT_EQ(k.holly.read(c.address, 4) & (1u << c.bit), 1u << c.bit) << c.n;
    k.holly.clear(c.n);
    EXPECT_FALSE(k.holly.pending(c.n)) << c.n;
  }
}

TEST(HollyIntc, SummaryBitsReadOnlyExternalAndErrorWords) {
  Controllers k;
  k.holly.raise(33);
  EXPECT_EQ(k.holly.read(kIstnrm, 4), 1u << 30);
  k.holly.raise(79);
  EXPECT_EQ(k.holly.read(kIstnrm, 2), 3u << 30);
  // Writing 1s to bits 30-31 clears neither the external nor the error word.
  k.holly.write(kIstnrm, 0xC0000000u, 4);
  EXPECT_TRUE(k.holly.pending(33));
  EXPECT_TRUE(k.holly.pending(79));
  // ISTEXT is read only; ISTERR is write-one-to-clear.
  k.holly.write(kIstext, 0xFFFFFFFFu, 4);
  EXPECT_EQ(k.holly.read(kIstext, 4), 2u);
  k.holly.write(kIsterr, 1u << 15, 4);
  EXPECT_FALSE(k.holly.pending(79));
  EXPECT_EQ(k.holly.read(kIstnrm, 4), 1u << 30);
  // External and error words drive lines through their own masks.
  k.holly.write(kIml6ext, 2, 4);
  EXPECT_TRUE(k.line(0));
  k.holly.raise(64);
  k.holly.write(kIml4err, 1, 4);
  EXPECT_TRUE(k.line(1));
  // Mask registers read back; holes in the window read 0 and ignore writes.
  EXPECT_EQ(k.holly.read(kIml6ext, 1), 2u);
  k.holly.write(0x005F690C, 0x1234, 4);
  EXPECT_EQ(k.holly.read(0x005F690C, 4), 0u);
  EXPECT_EQ(k.holly.read(kIml6ext + 1, 4), 0u);
  k.holly.reset();
  EXPECT_EQ(k.cpu.lines, 0u);
  EXPECT_EQ(k.holly.read(kIml6ext, 4), 0u);
  EXPECT_FALSE(k.holly.pending(33));
}

TEST(Sh4Intc, RegistersKeepTheirWritableBits) {
  sh4::Intc intc;
  intc.write(0xFFD00000, 0xFFFF, 2);
  intc.write(0xFFD00004, 0x12345678, 4);
  intc.write(0xFFD00008, 0xFFFF, 2);
  intc.write(0xFFD0000C, 0xABCD, 2);
  EXPECT_EQ(intc.read(0xFFD00000, 2), 0xC380u);
  EXPECT_EQ(intc.read(0xFFD00004, 4), 0x5678u);
  EXPECT_EQ(intc.read(0xFFD00008, 2), 0xFFF0u);
  EXPECT_EQ(intc.read(0xFFD0000C, 1), 0xABCDu);
  EXPECT_EQ(intc.read(0xFFD00002, 2), 0u);
}

TEST(Sh4Intc, AcceptanceFollowsBlImaskAndPriorities) {
  sh4::Intc intc;
  intc.ipra = 0x5530;  // TMU0 5, TMU1 5, TMU2 3
  intc.iprc = 0x0070;  // serial 7, DMA 0
  struct Case {
    uint32_t lines;
    uint32_t sr;
    bool acceptable;
    uint32_t source;
  };
  const Case cases[] = {
      {0, 0, false, 0},
      {1u << 0, 1u << 28, false, 0},           // BL blocks everything
      {1u << 0, 0xF0, false, 0},               // IMASK 15
      {1u << 0, 0x50, true, 0},                // IMASK 5: priority 6 passes
      {1u << 1, 0x50, false, 0},               // priority 4 does not
      {1u << 1, 0x31, true, 1},                // T in bit 0 changes nothing
      {(1u << 3) | (1u << 4), 0, true, 3},     // equal priorities: lower source
      {(1u << 5) | (1u << 4), 0, true, 4},     // higher priority wins
      {(1u << 3) | (1u << 0), 0, true, 0},     // 6 beats 5
      {1u << 6, 0, false, 0},                  // priority 0 never accepted
      {(1u << 14) | (1u << 0), 0x60, true, 14},  // serial 7 beats IMASK 6
  };
  for (const Case& c : cases) {
    intc.lines = c.lines;
    auto r = intc.resolve(c.sr);
    EXPECT_EQ(r.acceptable, c.acceptable) << std::hex << c.lines << " sr " << c.sr;
    if (r.acceptable && c.acceptable) {
      EXPECT_EQ(r.source, c.source);
      EXPECT_EQ(r.intevt, sh4::Intc::intevt_code(c.source));
    }
  }
  EXPECT_EQ(sh4::Intc::intevt_code(3), 0x400u);
  EXPECT_EQ(sh4::Intc::intevt_code(5), 0x440u);
  EXPECT_EQ(sh4::Intc::intevt_code(14), 0x760u);
  intc.lines = 1u << 14;
  EXPECT_EQ(intc.resolve(0).level, 7u);
}

}  // namespace
