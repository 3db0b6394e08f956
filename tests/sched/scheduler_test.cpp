#include "core/scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using kavri::sched::kIdle;
using kavri::sched::Scheduler;

namespace {

// Records every firing as "name@now/late".
struct Trace {
  std::vector<std::string> fired;
  std::function<void(uint64_t, uint64_t)> logger(std::string name) {
    return [this, name](uint64_t now, uint64_t late) {
      fired.push_back(name + "@" + std::to_string(now) + "/" + std::to_string(late));
    };
  }
};

}  // namespace

TEST(Scheduler, EmptyTableOnlyMovesTheClockForward) {
  Scheduler s;
  EXPECT_EQ(s.run_until(100), kIdle);
  EXPECT_EQ(s.now, 100u);
  EXPECT_EQ(s.run_until(40), kIdle);  // never backwards
  EXPECT_EQ(s.now, 100u);
  EXPECT_EQ(s.next_deadline(), kIdle);
}

TEST(Scheduler, FiresInDeadlineOrderWithLowerIndexWinningTies) {
  Scheduler s;
  Trace t;
  int a = s.add("a", t.logger("a"));
  int b = s.add("b", t.logger("b"));
  int c = s.add("c", t.logger("c"));
  int d = s.add("d", t.logger("d"));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(s.events[1].name, "b");
  s.schedule(c, 10);
  s.schedule(b, 30);
  s.schedule(a, 30);
  s.schedule(d, 51);  // one past the limit
  EXPECT_EQ(s.next_deadline(), 10u);
  EXPECT_EQ(s.run_until(50), 51u);
  EXPECT_EQ(t.fired, (std::vector<std::string>{"c@10/0", "a@30/0", "b@30/0"}));
  EXPECT_EQ(s.now, 50u);
  // A deadline equal to the limit fires; fired events are idle again.
  EXPECT_EQ(s.run_until(51), kIdle);
  EXPECT_EQ(t.fired.back(), "d@51/0");
  for (const auto& e : s.events) EXPECT_EQ(e.deadline, kIdle);
}

TEST(Scheduler, ScheduleArmsRelativeToNowAndDisarms) {
  Scheduler s;
  Trace t;
  int a = s.add("a", t.logger("a"));
  int b = s.add("b", t.logger("b"));
  EXPECT_EQ(s.events[size_t(a)].deadline, kIdle);  // adding does not arm
  s.run_until(1000);
  s.schedule(a, 0);  // due at the current now
  s.schedule(b, 5);
  s.schedule(b, 500);  // re-arming replaces the deadline
  EXPECT_EQ(s.events[size_t(b)].deadline, 1500u);
  s.schedule(b, kIdle);
  EXPECT_EQ(s.next_deadline(), 1000u);
  EXPECT_EQ(s.run_until(2000), kIdle);
  EXPECT_EQ(t.fired, (std::vector<std::string>{"a@1000/0"}));
}

TEST(Scheduler, LateEventsReportLatenessAndKeepTheClock) {
  Scheduler s;
  Trace t;
  int a = s.add("a", t.logger("a"));
  s.run_until(100);
  s.events[size_t(a)].deadline = 60;  // a deadline already passed
  s.run_until(90);                    // below now: only what is already due
  EXPECT_EQ(t.fired, (std::vector<std::string>{"a@100/40"}));
  EXPECT_EQ(s.now, 100u);
}

TEST(Scheduler, CallbackMayRearmItselfAndOthersWithinOneRun) {
  Scheduler s;
  std::vector<uint64_t> ticks;
  int other_fired = 0;
  int tick = -1, other = -1;
  tick = s.add("tick", [&](uint64_t now, uint64_t) {
    ticks.push_back(now);
    s.schedule(tick, 25);  // lands at or before the limit twice, then beyond it
    if (now == 25) s.schedule(other, 0);
  });
  other = s.add("other", [&](uint64_t now, uint64_t) {
    EXPECT_EQ(now, 25u);
    ++other_fired;
  });
  s.schedule(tick, 0);
  EXPECT_EQ(s.run_until(60), 75u);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{0, 25, 50}));
  EXPECT_EQ(other_fired, 1);
  EXPECT_EQ(s.now, 60u);
}

TEST(Scheduler, CallbackMayAddEventsWhileRunning) {
  Scheduler s;
  int late_fired = 0;
  int first = s.add("first", [&](uint64_t, uint64_t) {
    int added = s.add("added", [&](uint64_t, uint64_t) { ++late_fired; });
    for (int i = 0; i < 100; ++i) s.add("filler", {});
    s.schedule(added, 1);
  });
  s.schedule(first, 10);
  s.run_until(20);
  EXPECT_EQ(late_fired, 1);
  EXPECT_EQ(s.events.size(), 102u);
}

TEST(Scheduler, ExceptionFromCallbackPropagatesAndKeepsEarlierEffects) {
  Scheduler s;
  Trace t;
  int a = s.add("a", t.logger("a"));
  int boom = s.add("boom", [](uint64_t, uint64_t) { throw std::runtime_error("stop here"); });
  int c = s.add("c", t.logger("c"));
  s.schedule(a, 10);
  s.schedule(boom, 20);
  s.schedule(c, 30);
  try {
    s.run_until(100);
    FAIL() << "expected the callback's exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "stop here");
  }
  EXPECT_EQ(t.fired, (std::vector<std::string>{"a@10/0"}));
  EXPECT_EQ(s.now, 20u);
  EXPECT_EQ(s.events[size_t(boom)].deadline, kIdle);
  EXPECT_EQ(s.events[size_t(c)].deadline, 30u);
  // The next run goes on with what is left.
  EXPECT_EQ(s.run_until(100), kIdle);
  EXPECT_EQ(t.fired.back(), "c@30/0");
}

TEST(Scheduler, EmptyCallbackThrowsAfterDisarmingAndMovingTheClock) {
  Scheduler s;
  int e = s.add("empty", {});
  s.schedule(e, 7);
  EXPECT_THROW(s.run_until(10), std::bad_function_call);
  EXPECT_EQ(s.now, 7u);
  EXPECT_EQ(s.events[size_t(e)].deadline, kIdle);
}
