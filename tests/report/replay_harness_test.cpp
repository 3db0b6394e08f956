// The replay harness record: switching it on, the --replay-only list, and the
// lines that say no per-call comparison was made.
#include <gtest/gtest.h>

#include "core/system.h"
#include "driver/replay_harness.h"

namespace kavri {
namespace {

TEST(ReplayHarness, FunctionList) {
  struct Case {
    const char* text;
    std::vector<uint32_t> functions;
  };
  // The prefix picks the base, so 16 without one is decimal. Numbers read before a bad entry are
  // kept, while whatever follows it is dropped, as 0x200 is.
  const Case cases[] = {
      {"", {}},
      {"0x8c010000", {0x8C010000}},
      {"0x8c010000,0x8C020000,16", {0x8C010000, 0x8C020000, 16}},
      {"010,", {8}},                       // octal, and a trailing comma
      {"fn_8c010000", {}},                 // does not begin with a number
      {"0x100,zz,0x200", {0x100}},         // stops where no number can be read
  };
  for (const Case& c : cases) EXPECT_EQ(parse_replay_functions(c.text), c.functions) << c.text;
}

TEST(ReplayHarness, SwitchingOnAndTheLinesItPrints) {
  struct Case {
    bool replay, self_check;
    const char* only;
    const char* announced;  // empty: stays off
  };
  // Any one of the three settings switches the harness on. The name main yields no address, so the
  // list stays empty and the announcement speaks of every function, not of named ones.
  const Case cases[] = {
      {false, false, "", ""},
      {true, false, "",
       "replay: asked to compare every function against the interpreter, but this build has no "
       "per-call comparison: nothing will be compared\n"},
      {false, true, "",
       "replay: asked to compare every function against the translated code again (self-check), "
       "but this build has no per-call comparison: nothing will be compared\n"},
      {false, false, "0x8c010000",
       "replay: asked to compare the named functions against the interpreter, but this build has "
       "no per-call comparison: nothing will be compared\n"},
      {false, false, "main",
       "replay: asked to compare every function against the interpreter, but this build has no "
       "per-call comparison: nothing will be compared\n"},
  };
  for (const Case& c : cases) {
    // Machine and harness are new for each case, and replay_state() points at the harness while it
    // is on. finish_replay() has to clear that pointer before h goes out of scope, or the next
    // case would start with a dangling one.
    System m;
    ReplayHarness h(m.ctx, m.memory);
    EXPECT_EQ(switch_on_replay(h, c.replay, c.self_check, c.only, m.interrupts_delivered), c.announced);
    if (*c.announced == 0) {
      EXPECT_EQ(replay_state(), nullptr);
      EXPECT_EQ(finish_replay(), "");
      continue;
    }
    EXPECT_EQ(replay_state(), &h);
    // The harness holds the address of the machine's counter, not a copy, so it sees interrupts
    // delivered later.
    EXPECT_EQ(h.interrupt_count, &m.interrupts_delivered);
    EXPECT_EQ(h.self_check, c.self_check);
    EXPECT_EQ(finish_replay(),
              "replay: no call was compared (this build has no per-call comparison), so nothing "
              "was checked\n");
    EXPECT_EQ(replay_state(), nullptr);
    // The closing line is printed once: a second finish finds no harness and returns nothing.
    EXPECT_EQ(finish_replay(), "");
  }
}

// Should a comparison ever fill the record, its figures are printed in full.
TEST(ReplayHarness, SummaryOfAFilledRecord) {
  System m;
  // The record is filled by hand and passed straight to replay_summary, so this harness is never
  // switched on.
  ReplayHarness h(m.ctx, m.memory);
  h.calls_compared = 10;
  h.skipped_device_writes = 1;
  h.skipped_interrupts = 2;
  h.skipped_too_long = 4;
  h.fp_mode_calls = 3;
  h.fp_mode_functions = {0x8C010000};
  h.disagreements.push_back({0x8C020000, "r4 differs"});
  // The 7 skipped are the sum 1 + 2 + 0 + 4, with non-local returns left at their initial 0. Calls
  // and functions in the second line are separate figures: 3 calls, but one address in the list.
  // The disagreement count is the number of entries pushed.
  EXPECT_EQ(replay_summary(h),
            "replay: 10 calls compared, 7 skipped (device writes 1, interrupts 2, non-local returns 0, too long 4), 1 disagreements\n"
            "replay: 3 calls entered in a floating-point mode the emitter did not compile for, in 1 functions\n"
            "  fn_8c010000\n"
            "  fn_8c020000: r4 differs\n");
}

}  // namespace
}  // namespace kavri
