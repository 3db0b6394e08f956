// The KAVRI_ variable parsers, the watchdog's stops and the sample lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/mem/lv_memory.h"
#include "core/scheduler.h"
#include "core/sh4/context.h"
#include "core/stop_run.h"
#include "driver/environment.h"
#include "driver/run_control.h"

namespace {

using namespace kavri;

TEST(Environment, InterpretedRangesAndFunctions) {
  EXPECT_FALSE(parse_interp_range(nullptr));
  EXPECT_FALSE(parse_interp_range("0x8c010000"));
  auto range = parse_interp_range("0x8c010000:0x8c020000");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->lo, 0x8C010000u);
  EXPECT_EQ(range->hi, 0x8C020000u);

  // The last item is well formed but comes after "junk", so a count of 2 shows that parsing ends
  // there instead of skipping the bad item.
  auto pairs = parse_interp_funcs("0x8c001000:0x8c001100,010,junk,0x20:0x30");
  ASSERT_EQ(pairs.size(), 2u);  // stops at the item that is not a number
  EXPECT_EQ(pairs[0].start, 0x8C001000u);
  EXPECT_EQ(pairs[0].end, 0x8C001100u);
  EXPECT_EQ(pairs[1].start, 8u);  // octal, and without an end: the empty range
  EXPECT_EQ(pairs[1].end, 8u);
  EXPECT_TRUE(parse_interp_funcs(nullptr).empty());
}

TEST(Environment, WatchRangesAndFrames) {
  struct {
    const char* text;
    uint32_t lo, hi;
  } cases[] = {
      {"0x8C010000", 0x0C010000, 0x0C010004},
      {"0xAC010000:16", 0x0C010000, 0x0C010010},
      {"0x1FFFFFF0:0x100", 0x1FFFFFF0, 0x20000000},  // kept inside the 29-bit space
      {"0x0C000000:0xFFFFFFFF", 0x0C000000, 0x20000000},
      {"junk", 0, 4},
  };
  // The top three address bits are dropped, so 0x8C010000 and 0xAC010000 both start at 0x0C010000;
  // without a length the range is 4 bytes. 0x0C000000 plus 0xFFFFFFFF would wrap in 32 bits to
  // 0x0BFFFFFF, below its own start, hence the cap at 0x20000000.
  for (const auto& c : cases) {
    GuestRange r = parse_watch_range(c.text);
    EXPECT_EQ(r.lo, c.lo) << c.text;
    EXPECT_EQ(r.hi, c.hi) << c.text;
  }
  FrameWindow all = parse_frame_window(nullptr);
  EXPECT_EQ(all.first, 0u);
  EXPECT_EQ(all.last, ~uint64_t(0));
  FrameWindow from = parse_frame_window("100");
  EXPECT_EQ(from.first, 100u);
  EXPECT_EQ(from.last, ~uint64_t(0));
  FrameWindow one = parse_frame_window("100:100");
  EXPECT_EQ(one.last, 100u);
}

TEST(RunControl, TimeLimitSaturates) {
  EXPECT_EQ(time_limit_cycles(2), 400000000u);
  // The quotient is 92,233,720,368 seconds, the most whose cycles at 200,000,000 a second still
  // fit in 64 bits. One second more would wrap to a small count, so it gives the largest value
  // instead.
  EXPECT_EQ(time_limit_cycles(~uint64_t(0) / 200000000), (~uint64_t(0) / 200000000) * 200000000);
  EXPECT_EQ(time_limit_cycles(~uint64_t(0) / 200000000 + 1), ~uint64_t(0));
  EXPECT_EQ(time_limit_cycles(~uint64_t(0)), ~uint64_t(0));
}

TEST(RunControl, WatchdogStopsAndRearms) {
  mem::LvMemory memory;
  sched::Scheduler scheduler;
  sh4::Context ctx{};
  uint64_t frame = 0;
  bool reported = false;
  Watchdog dog;
  // The view holds pointers to the locals and a lambda over `frame`, so the test advances the
  // frame count by plain assignment.
  dog.machine = MachineView{&ctx, &memory, &scheduler, [&frame] { return frame; }};
  dog.unmapped_reported = &reported;
  dog.max_frames = 2;
  dog.max_seconds = 2;
  dog.period = 12711;
  // No callback is needed because the test calls tick itself; this first event is the one read
  // back as deadline(0).
  dog.index = scheduler.add("watchdog", nullptr);

  dog.tick(1000);
  EXPECT_EQ(scheduler.deadline(0), scheduler.now + 12711);
  // Reaching a limit is enough to stop: frame 2 of 2, and 2 seconds x 200,000,000 cycles.
  frame = 2;
  try {
    dog.tick(400000000);  // both limits reached: the frame limit is named
    FAIL();
  } catch (const StopRun& stop) {
    EXPECT_STREQ(stop.reason(), "frame limit");
  }
  frame = 1;
  try {
    dog.tick(400000000);
    FAIL();
  } catch (const StopRun& stop) {
    EXPECT_STREQ(stop.reason(), "time limit");
  }
  dog.tick(399999999);  // one cycle short

  // An unmapped access is reported once; it stops only when asked to.
  memory.access_log.record(0x14000000, 4, false);
  testing::internal::CaptureStderr();
  dog.tick(2000);
  dog.tick(3000);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(reported);
  // Equal first and last positions mean the second tick printed no second report.
  EXPECT_EQ(err.find("first unmapped access"), err.rfind("first unmapped access"));
  EXPECT_NE(err.find("  read4 0x14000000 x1\n"), std::string::npos) << err;
}

TEST(RunControl, SampleListsAndRegisters) {
  std::vector<CpuSample> samples;
  for (uint64_t i = 0; i < 30; ++i) samples.push_back({i + 1, 0x8C000000u + uint32_t(i), 2, 3, 4, 5});
  std::string lists = format_sample_lists(samples);
  EXPECT_EQ(lists.rfind("samples (first 40):\n", 0), 0u);
  EXPECT_NE(lists.find("samples (last 24):\n"), std::string::npos);
  // 30 lines in the first list, 24 in the second.
  EXPECT_EQ(std::count(lists.begin(), lists.end(), '\n'), 2 + 30 + 24);
  // The last 24 of 30 samples begin at index 6, whose cycle is 7 and whose pc is 0x8C000006.
  EXPECT_NE(lists.find("samples (last 24):\n"
                       "             7 pc 8c000006 r15 00000002 r10 00000003 sr 00000004 pr 00000005\n"),
            std::string::npos);
  EXPECT_EQ(format_sample_lists({}), "");
  EXPECT_EQ(format_sample_file({{100, 0xA, 0xB, 0xC, 0xD, 0xE}}),
            "100 0000000a 0000000b 0000000c 0000000d 0000000e\n");

  sh4::Context ctx{};
  for (unsigned i = 0; i < 16; ++i) ctx.r[i] = 0x100 + i;
  ctx.sr = 0x700000F0;
  ctx.t = 1;
  ctx.pc = 0x8C010000;
  CpuSample s = take_cpu_sample(ctx, 77);
  // The T bit is kept apart in ctx.t and joined in for the sample: 0x700000F0 with t = 1 gives
  // 0x700000F1.
  EXPECT_EQ(s.sr, 0x700000F1u);
  EXPECT_EQ(s.r15, 0x10Fu);
  EXPECT_EQ(s.r10, 0x10Au);
  // Each register takes 14 characters, so 48 covers three of them (42) and the 6 of the next
  // label.
  EXPECT_EQ(register_lines(ctx).substr(0, 48), "  r0  00000100  r1  00000101  r2  00000102  r3  ");
  EXPECT_NE(register_lines(ctx).find("  r12 0000010c  r13 0000010d  r14 0000010e  r15 0000010f\n"),
            std::string::npos);
}

}  // namespace
