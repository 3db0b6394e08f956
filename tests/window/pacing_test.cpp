// Pacing guest time to host time: when the frame step sleeps and for how
// long, and what a stall does to the frames after it, on a clock the test
// drives itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/pacing.h"

namespace kavri::frontend {
namespace {

// 60 frames per guest second.
constexpr uint64_t kFrameCycles = 200'000'000 / 60;
constexpr int64_t kFrameNs = 1'000'000'000 / 60;

TEST(Pacing, SleepsUntilTheGuestTimeIsDueUnlessTooFarAhead) {
  const int64_t start = 5'000'000'000;
  struct Case {
    int64_t offset;
    uint64_t cycles;
    int64_t now;
    int64_t sleep, resync;
  } cases[] = {
      // One guest second in, half a host second in: half a second to wait.
      {0, 200'000'000, start + 500'000'000, 500'000'000, 0},
      // The pauses push the target later.
      {250'000'000, 200'000'000, start + 500'000'000, 750'000'000, 0},
      // Exactly due, or exactly 999,999,999 ns ahead; one more is not waited for.
      {0, 200'000'000, start + 1'000'000'000, 0, 0},
      {0, 200'000'000, start + 1, 999'999'999, 0},
      {0, 200'000'000, start, 0, 0},
      // Behind, within the bound: no sleep, the guest catches up at full speed.
      {0, 200'000'000, start + 1'250'000'000, 0, 0},
      // Two seconds behind: the lag beyond 250 ms joins the offset.
      {0, 200'000'000, start + 3'000'000'000, 0, 1'750'000'000},
  };
  for (const Case& c : cases) {
    PacingStep step = pace(start, c.offset, c.cycles, c.now);
    EXPECT_EQ(step.sleep_ns, c.sleep) << c.now - start << " " << c.cycles;
    EXPECT_EQ(step.resync_ns, c.resync) << c.now - start << " " << c.cycles;
  }
}

TEST(Pacing, GuestNanosecondsTruncateTowardZero) {
  // A cycle is 5 ns; the conversion in double may land just below an exact
  // multiple, never above it.
  for (uint64_t cycles : {0ull, 1ull, 3ull, 7ull, 12711ull, 3342993ull, 200000000ull, 200000000ull * 3600 + 1}) {
    const int64_t exact = int64_t(cycles * 5);
    EXPECT_LE(guest_ns(cycles), exact) << cycles;
    EXPECT_GE(guest_ns(cycles), exact - 1) << cycles;
  }
}

// A clock that moves only when slept on, or when the test says the host
// did some work.
class TestClock : public HostClock {
 public:
  int64_t now_ns() override { return now; }
  void sleep_ns(int64_t ns) override {
    sleeps.push_back(ns);
    now += ns;
  }
  int64_t now = 1'000;
  std::vector<int64_t> sleeps;
};

TEST(Pacing, AStallIsNotReplayedAtFullSpeed) {
  TestClock clock;
  const int64_t start = clock.now;
  int64_t offset = 0;
  uint64_t cycles = 0;
  auto frame = [&](int64_t host_work_ns) {
    cycles += kFrameCycles;
    clock.now += host_work_ns;
    pace_on(clock, start, offset, cycles);
  };
  // A host that takes a quarter of a frame sleeps the rest of it.
  for (int i = 0; i < 60; ++i) frame(kFrameNs / 4);
  ASSERT_EQ(clock.sleeps.size(), 60u);
  for (int64_t s : clock.sleeps) EXPECT_NEAR(double(s), double(kFrameNs) * 0.75, 2.0);
  EXPECT_EQ(offset, 0);

  // Ten seconds suspended in one frame: the host is then only 250 ms behind
  // the guest, which it catches up in 250 ms / (3/4 frame) frames and then
  // sleeps again.
  clock.sleeps.clear();
  frame(10'000'000'000);
  EXPECT_EQ(offset, 10'000'000'000 - guest_ns(kFrameCycles) - kPacingResyncNs);
  int unslept = 0;
  while (clock.sleeps.empty() && unslept < 1000) {
    frame(kFrameNs / 4);
    ++unslept;
  }
  const int expected = int(kPacingResyncNs / (kFrameNs * 3 / 4));
  EXPECT_GE(unslept, expected - 1);
  EXPECT_LE(unslept, expected + 1);
  // And from there on every frame is paced again.
  clock.sleeps.clear();
  for (int i = 0; i < 10; ++i) frame(kFrameNs / 4);
  EXPECT_EQ(clock.sleeps.size(), 10u);
}

TEST(Pacing, TheSteadyClockSleepsAtLeastAsLongAsAsked) {
  HostClock& clock = steady_clock();
  const int64_t before = clock.now_ns();
  clock.sleep_ns(2'000'000);
  EXPECT_GE(clock.now_ns() - before, 2'000'000);
  clock.sleep_ns(0);
  clock.sleep_ns(-5);
}

}  // namespace
}  // namespace kavri::frontend
