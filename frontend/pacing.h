// Keeping guest time in step with host time in a windowed run.
//
// The host's clock and its sleep go through HostClock, so a test can run the
// frame step against a clock of its own. Pacing itself is a pure function of
// the frame step's start, the pause offset, the guest's cycle count and the
// clock's reading.
#pragma once

#include <cstdint>

namespace kavri::frontend {

// A monotonic nanosecond clock and a sleep on it.
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual int64_t now_ns() = 0;
  virtual void sleep_ns(int64_t ns) = 0;
};

// The process's steady clock, with clock_nanosleep for the sleep.
HostClock& steady_clock();

// Guest cycles per guest second.
inline constexpr double kGuestCyclesPerSecondF = 200000000.0;

// A target further ahead than this is not waited for.
inline constexpr int64_t kLongestPacingSleepNs = 999'999'999;
// A host further behind than this stops catching up: the excess joins the
// pause offset, so a stall (a suspended process, a debugger) is not
// replayed at full speed afterwards.
inline constexpr int64_t kPacingResyncNs = 250'000'000;

// Nanoseconds of guest time in `cycles`, truncated toward zero.
int64_t guest_ns(uint64_t cycles);

struct PacingStep {
  int64_t sleep_ns = 0;   // how long to sleep now (0: not at all)
  int64_t resync_ns = 0;  // what to add to the pause offset
};

// The host time at which `cycles` of guest time are due is start +
// pause_offset + guest_ns(cycles). Ahead of the clock by at most
// kLongestPacingSleepNs: sleep until then. Behind it by more than
// kPacingResyncNs: no sleep, and the lag beyond that bound is handed back
// as resync_ns. Otherwise nothing.
PacingStep pace(int64_t start, int64_t pause_offset, uint64_t cycles, int64_t now);

// Reads `clock`, sleeps as pace() says and adds its resync to
// `pause_offset`.
void pace_on(HostClock& clock, int64_t start, int64_t& pause_offset, uint64_t cycles);

}  // namespace kavri::frontend
