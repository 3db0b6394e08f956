#include "core/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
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
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.deadline(i), kIdle);
}

TEST(Scheduler, ScheduleArmsRelativeToNowAndDisarms) {
  Scheduler s;
  Trace t;
  int a = s.add("a", t.logger("a"));
  int b = s.add("b", t.logger("b"));
  EXPECT_EQ(s.deadline(a), kIdle);  // adding does not arm
  s.run_until(1000);
  s.schedule(a, 0);  // due at the current now
  s.schedule(b, 5);
  s.schedule(b, 500);  // re-arming replaces the deadline
  EXPECT_EQ(s.deadline(b), 1500u);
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
  s.set_deadline(a, 60);  // a deadline already passed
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
  EXPECT_EQ(s.deadline(boom), kIdle);
  EXPECT_EQ(s.deadline(c), 30u);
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
  EXPECT_EQ(s.deadline(e), kIdle);
}

// The earliest deadline is kept between calls; this drives the scheduler and
// a plain model of its rules (a full scan for every choice) through the same
// random arming, disarming, late deadlines, re-arming from callbacks and
// runs, and holds the firings, the clock and every answer against each other.
TEST(Scheduler, KeptEarliestDeadlineAgreesWithAFullScanUnderRandomUse) {
  constexpr int kEvents = 12;
  // What the callback of event i does when it fires at now: re-arm or disarm
  // some event (often itself), or nothing; a pure function, so that the model
  // does the same. Its delays are at least 1, so every run comes to an end.
  struct Action {
    int target;  // -1: nothing
    uint64_t delay;
  };
  auto action = [](int i, uint64_t now) -> Action {
    const uint64_t h = (now * 0x9E3779B97F4A7C15u + uint64_t(i) * 0xBF58476D1CE4E5B9u) >> 40;
    switch (h % 5) {
      case 0: return {-1, 0};
      case 1: return {int(h % kEvents), kIdle};
      case 2: return {i, 1 + (h >> 8) % 100};
      default: return {int((h >> 4) % kEvents), 1 + (h >> 8) % 3 * ((h >> 10) % 60)};
    }
  };
  struct Model {
    std::vector<uint64_t> deadline = std::vector<uint64_t>(kEvents, kIdle);
    uint64_t now = 0;
    std::pair<uint64_t, size_t> scan() const {
      uint64_t best = kIdle;
      size_t chosen = 0;
      for (size_t i = 0; i < deadline.size(); ++i)
        if (deadline[i] < best) best = deadline[i], chosen = i;
      return {best, chosen};
    }
  } m;
  auto fired_text = [](int i, uint64_t now, uint64_t late) {
    return std::to_string(i) + "@" + std::to_string(now) + "/" + std::to_string(late);
  };

  Scheduler s;
  std::vector<std::string> fired, expected;
  for (int i = 0; i < kEvents; ++i) {
    s.add("e" + std::to_string(i), [&, i](uint64_t now, uint64_t late) {
      fired.push_back(fired_text(i, now, late));
      const Action a = action(i, now);
      if (a.target >= 0) s.schedule(a.target, a.delay);
    });
  }
  uint64_t rng = 0x2545F4914F6CDD1Du;
  auto next = [&rng](uint64_t n) {
    rng ^= rng << 13, rng ^= rng >> 7, rng ^= rng << 17;
    return rng % n;
  };
  for (int step = 0; step < 5000; ++step) {
    const int i = int(next(kEvents));
    const uint64_t what = next(10);
    if (what < 4) {  // arm or re-arm; small delays make ties common
      const uint64_t delay = next(4) == 0 ? next(4) : next(300);
      s.schedule(i, delay);
      m.deadline[size_t(i)] = m.now + delay;
    } else if (what < 5) {
      s.schedule(i, kIdle);
      m.deadline[size_t(i)] = kIdle;
    } else if (what < 6) {  // a deadline already passed
      const uint64_t at = m.now - std::min<uint64_t>(m.now, next(50));
      s.set_deadline(i, at);
      m.deadline[size_t(i)] = at;
    } else {  // a run, now and then to a time already passed
      const uint64_t t = m.now + next(400) - std::min<uint64_t>(m.now, 20);
      for (int fires = 0;; ++fires) {
        ASSERT_LT(fires, 100000) << "runaway re-arming at step " << step;
        const auto [best, chosen] = m.scan();
        if (best == kIdle || best > t) break;
        const uint64_t late = m.now > best ? m.now - best : 0;
        m.now = std::max(m.now, best);
        m.deadline[chosen] = kIdle;
        expected.push_back(fired_text(int(chosen), m.now, late));
        const Action a = action(int(chosen), m.now);
        if (a.target >= 0) m.deadline[size_t(a.target)] = a.delay == kIdle ? kIdle : m.now + a.delay;
      }
      m.now = std::max(m.now, t);
      ASSERT_EQ(s.run_until(t), m.scan().first) << "step " << step;
      ASSERT_EQ(s.now, m.now) << "step " << step;
      ASSERT_EQ(fired, expected) << "step " << step;
    }
    ASSERT_EQ(s.next_deadline(), m.scan().first) << "step " << step;
    for (int e = 0; e < kEvents; ++e) ASSERT_EQ(s.deadline(e), m.deadline[size_t(e)]) << "step " << step;
  }
  EXPECT_GT(fired.size(), 2000u);  // the runs fired a good many events, late ones among them
}
