/*
 * Turns the guest's cycle count into the host time at which it is due and waits for it. pace()
 * only decides; pace_on() reads the clock once, moves the caller's pause offset and then sleeps.
 */
#include "frontend/pacing.h"

#include <time.h>

#include <cerrno>
#include <chrono>

namespace kavri::frontend {

namespace {

class SteadyClock final : public HostClock {
 public:
  int64_t now_ns() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // steady_clock is CLOCK_MONOTONIC on Linux; an interrupted sleep goes on
  // for what is left.
  void sleep_ns(int64_t ns) override {
    if (ns <= 0) return;
    timespec left{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    // clock_nanosleep returns its error code instead of setting errno, and writes the unslept rest
    // back into `left`.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
  }
};

}  // namespace

HostClock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

int64_t guest_ns(uint64_t cycles) { return int64_t(double(cycles) / kGuestCyclesPerSecondF * 1'000'000'000.0); }

PacingStep pace(int64_t start, int64_t pause_offset, uint64_t cycles, int64_t now) {
  PacingStep step;
  int64_t target = start + pause_offset + guest_ns(cycles);
  if (target > now) {
    if (target - now <= kLongestPacingSleepNs) step.sleep_ns = target - now;
  } else if (now - target > kPacingResyncNs) {
    // A host 400 ms late gets a resync of 150 ms: the same cycle count is then due 250 ms ago, and
    // that rest is caught up by not sleeping.
    step.resync_ns = now - target - kPacingResyncNs;
  }
  return step;
}

void pace_on(HostClock& clock, int64_t start, int64_t& pause_offset, uint64_t cycles) {
  PacingStep step = pace(start, pause_offset, cycles, clock.now_ns());
  pause_offset += step.resync_ns;
  if (step.sleep_ns > 0) clock.sleep_ns(step.sleep_ns);
}

}  // namespace kavri::frontend
