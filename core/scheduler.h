// The guest clock and the timed work of every device. Time is counted in SH-4
// cycles (200,000,000 per guest second). Devices add their named events once
// and then arm or disarm them by index; events fire only inside run_until, the
// earliest deadline first and the lower index first among equal deadlines.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace kavri::sched {

inline constexpr uint64_t kIdle = ~uint64_t(0);  // deadline of an event that is not armed

struct Event {
  std::string name;
  std::function<void(uint64_t now, uint64_t late)> callback;  // may be empty
  uint64_t deadline = kIdle;
};

class Scheduler {
 public:
  // Appends an idle event; returns its index, which stays valid for the run.
  int32_t add(std::string name, std::function<void(uint64_t now, uint64_t late)> callback);
  // Arms the event at now + delay, or disarms it when delay is kIdle.
  // The index must be one that add returned.
  void schedule(int32_t index, uint64_t delay) {
    events[size_t(index)].deadline = delay == kIdle ? kIdle : now + delay;
  }
  // Fires every event whose deadline is not after t, in deadline order, then
  // moves the clock to t (never backwards). Returns the earliest deadline still
  // armed, or kIdle. An exception from a callback leaves unchanged.
  uint64_t run_until(uint64_t t);
  // The smallest armed deadline, or kIdle.
  uint64_t next_deadline() const;

  // Stable under add (a callback may add events while it runs).
  std::deque<Event> events;
  uint64_t now = 0;
};

}  // namespace kavri::sched
