// The timer unit: counts derived from the scheduler's clock, exact underflow
// instants, reloads, the UNF/UNIE interrupt source, and rate changes.
#include <gtest/gtest.h>

#include "core/scheduler.h"
#include "core/sh4/intc.h"
#include "core/sh4/tmu.h"

namespace {

using kavri::sched::Scheduler;
namespace sh4 = kavri::sh4;

constexpr uint32_t kTocr = 0xFFD80000, kTstr = 0xFFD80004;
constexpr uint32_t tcor(uint32_t c) { return 0xFFD80008 + 12 * c; }
constexpr uint32_t tcnt(uint32_t c) { return 0xFFD8000C + 12 * c; }
constexpr uint32_t tcr(uint32_t c) { return 0xFFD80010 + 12 * c; }

struct Rig {
  Scheduler sched;
  sh4::Intc intc;
  sh4::Tmu tmu{sched, intc};
  bool source(uint32_t c) const { return (intc.lines >> (3 + c)) & 1u; }
  // Moves the clock as the machine's catch-up would before a register access.
  void at(uint64_t t) { sched.run_until(t); }
};

TEST(Tmu, ResetState) {
  Rig r;
  ASSERT_EQ(r.sched.events.size(), 3u);
  EXPECT_EQ(r.sched.events[0].name, "tmu0");
  EXPECT_EQ(r.sched.events[2].name, "tmu2");
  r.at(123456);
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(r.tmu.read(tcnt(c), 4), 0xFFFFFFFFu);
    EXPECT_EQ(r.tmu.read(tcor(c), 4), 0xFFFFFFFFu);
    EXPECT_EQ(r.tmu.read(tcr(c), 2), 0u);
  }
  EXPECT_EQ(r.tmu.read(kTstr, 1), 0u);
  EXPECT_EQ(r.intc.lines, 0u);
  EXPECT_EQ(r.sched.next_deadline(), kavri::sched::kIdle);
}

TEST(Tmu, UnderflowAtTheExactCycleReloadsAndAssertsTheSource) {
  // Started at several phases within the 16-cycle prescale.
  for (uint64_t start : {0ull, 5ull, 15ull, 16ull, 1000003ull}) {
    Rig r;
    r.at(start);
    r.tmu.write(tcor(0), 100, 4);
    r.tmu.write(tcnt(0), 100, 4);
    r.tmu.write(tcr(0), 0x20, 2);
    r.tmu.write(kTstr, 1, 1);
    const uint64_t phase = start & 15;
    const uint64_t underflow_at = start + 101 * 16 - phase;
    EXPECT_EQ(r.sched.next_deadline(), underflow_at) << start;
    r.at(start + 16 - phase);
    EXPECT_EQ(r.tmu.read(tcnt(0), 4), 99u);
    r.at(underflow_at - 1);
    EXPECT_EQ(r.tmu.read(tcnt(0), 4), 0u);
    EXPECT_FALSE(r.source(0));
    r.at(underflow_at);
    EXPECT_TRUE(r.source(0)) << start;
    EXPECT_EQ(r.tmu.read(tcr(0), 2), 0x120u);
    EXPECT_EQ(r.tmu.read(tcnt(0), 4), 100u);
    EXPECT_EQ(r.sched.next_deadline(), underflow_at + 101 * 16);
  }
}

TEST(Tmu, UnfIsClearOnlyAndDrivesTheSourceWithUnie) {
  Rig r;
  r.tmu.write(tcr(1), 0x120, 2);  // UNF cannot be set by a write
  EXPECT_EQ(r.tmu.read(tcr(1), 2), 0x20u);
  EXPECT_FALSE(r.source(1));
  r.tmu.write(tcor(1), 0, 4);
  r.tmu.write(tcnt(1), 0, 4);
  r.tmu.write(kTstr, 2, 1);
  r.at(16);
  EXPECT_TRUE(r.source(1));
  r.tmu.write(tcr(1), 0x100, 2);  // UNIE off: source drops, UNF kept
  EXPECT_FALSE(r.source(1));
  EXPECT_EQ(r.tmu.read(tcr(1), 2), 0x100u);
  r.tmu.write(tcr(1), 0x120, 2);
  EXPECT_TRUE(r.source(1));
  r.tmu.write(tcr(1), 0x020, 2);  // writing 0 to UNF clears it
  EXPECT_FALSE(r.source(1));
  // TCOR 0 underflows on every count, reloading 0.
  r.at(16 + 16 * 5);
  EXPECT_TRUE(r.source(1));
  EXPECT_EQ(r.tmu.read(tcnt(1), 4), 0u);
}

TEST(Tmu, StoppedChannelFreezesAndRestartsFromItsCount) {
  Rig r;
  r.tmu.write(tcnt(2), 1000, 4);
  r.tmu.write(kTstr, 4, 1);
  r.at(160);
  EXPECT_EQ(r.tmu.read(tcnt(2), 4), 990u);
  r.tmu.write(kTstr, 0, 1);
  EXPECT_EQ(r.sched.next_deadline(), kavri::sched::kIdle);
  r.at(100000);
  EXPECT_EQ(r.tmu.read(tcnt(2), 4), 990u);
  r.tmu.write(tcnt(2), 500, 4);  // written while stopped
  EXPECT_EQ(r.tmu.read(tcnt(2), 4), 500u);
  r.tmu.write(kTstr, 4, 1);
  r.at(100000 + 32);
  EXPECT_EQ(r.tmu.read(tcnt(2), 4), 498u);
}

TEST(Tmu, RateChangeKeepsTheCount) {
  Rig r;
  r.tmu.write(tcnt(0), 10000, 4);
  r.tmu.write(kTstr, 1, 1);
  r.at(1600);
  EXPECT_EQ(r.tmu.read(tcnt(0), 4), 9900u);
  r.tmu.write(tcr(0), 2, 2);  // 256 cycles per count
  EXPECT_EQ(r.tmu.read(tcnt(0), 4), 9900u);
  r.at(1600 + 2560);
  EXPECT_EQ(r.tmu.read(tcnt(0), 4), 9890u);
  // Prescaler codes 5-7 count like 0.
  r.tmu.write(tcr(0), 7, 2);
  const uint64_t t = r.sched.now;
  const uint32_t k = r.tmu.read(tcnt(0), 4);
  r.at(t + 16 * 7);
  EXPECT_EQ(r.tmu.read(tcnt(0), 4), k - 7);
}

TEST(Tmu, LongPeriodsFireOncePerGuestSecondAndOnlyRearm) {
  Rig r;
  r.tmu.write(tcr(0), 0x24, 2);  // 4096 cycles per count, UNIE
  r.tmu.write(kTstr, 1, 1);      // count 0xFFFFFFFF: days away
  EXPECT_EQ(r.sched.next_deadline(), 200000000u);
  r.at(200000000);
  EXPECT_FALSE(r.source(0));
  EXPECT_EQ(r.sched.next_deadline(), 400000000u);
  EXPECT_EQ(r.tmu.read(tcnt(0), 4), 0xFFFFFFFFu - 200000000u / 4096);
}

TEST(Tmu, RegisterMasksAndHoles) {
  Rig r;
  r.tmu.write(tcr(0), 0xFFFF, 2);
  r.tmu.write(tcr(2), 0xFFFF, 2);
  EXPECT_EQ(r.tmu.read(tcr(0), 2), 0x00FFu);
  EXPECT_EQ(r.tmu.read(tcr(2), 2), 0x02FFu);
  r.tmu.write(kTocr, 0xFF, 1);
  EXPECT_EQ(r.tmu.read(kTocr, 1), 1u);
  r.tmu.write(0xFFD8002C, 0x1234, 4);  // TCPR2
  EXPECT_EQ(r.tmu.read(0xFFD8002C, 4), 0u);
  r.tmu.write(kTstr, 0xFF, 1);
  EXPECT_EQ(r.tmu.read(kTstr, 1), 7u);
  r.tmu.reset();
  EXPECT_EQ(r.tmu.read(kTstr, 1), 0u);
  EXPECT_EQ(r.intc.lines, 0u);
  EXPECT_EQ(r.tmu.read(tcr(2), 2), 0u);
}

TEST(Tmu, OvershootReloadsWithZeroAndSignalsOnce) {
  // A TCNT read long after an underflow that no event took (the clock jumped
  // past it) reloads from how far the count overshot.
  Rig r;
  r.tmu.write(tcor(0), 9, 4);
  r.tmu.write(tcnt(0), 2, 4);
  r.tmu.write(kTstr, 1, 1);
  r.sched.now = 16 * 4;  // count -2, event not run
  EXPECT_EQ(r.tmu.read(tcnt(0), 4), 8u);  // TCOR + 1 - 2
  EXPECT_EQ(r.tmu.read(tcr(0), 2), 0x100u);
  r.sched.now = 16 * 4 + 16 * 40;         // far beyond TCOR + 1
  EXPECT_EQ(r.tmu.read(tcnt(0), 4), 0u);
}

TEST(Tmu, RearmPastZeroTakesTheUnderflowAtOnce) {
  // A rate change while the count is already below 0 (its event not yet run)
  // must not push the underflow a guest second away.
  Rig r;
  r.tmu.write(tcor(0), 9, 4);
  r.tmu.write(tcnt(0), 2, 4);
  r.tmu.write(tcr(0), 0x20, 2);
  r.tmu.write(kTstr, 1, 1);
  r.sched.now = 16 * 4 + 5;  // count -2, mid-count
  r.tmu.write(tcr(0), 0x21, 2);
  EXPECT_EQ(r.sched.next_deadline(), r.sched.now);
  r.sched.run_until(r.sched.now);
  EXPECT_TRUE(r.source(0));
  EXPECT_EQ(r.tmu.read(tcnt(0), 4), 8u);
}

}  // namespace
