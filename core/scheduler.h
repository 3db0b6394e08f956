// The guest clock and the timed work of every device. Time is counted in SH-4
// cycles (200,000,000 per guest second). Devices add their named events once
// and then arm or disarm them by index; events fire only inside run_until, the
// earliest deadline first and the lower index first among equal deadlines.
//
// The deadlines live in one contiguous array beside the events, and the
// earliest of them (with its index) is kept between calls: arming an event
// earlier than it replaces it at once, and only moving the earliest event
// itself later (or firing it) makes the next query scan the array again. So
// the budget hook's "is anything due" and "when is the next deadline" cost a
// comparison, and each fired event one scan of a few dozen words.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kavri::sched {

inline constexpr uint64_t kIdle = ~uint64_t(0);  // deadline of an event that is not armed

struct Event {
  std::string name;
  std::function<void(uint64_t now, uint64_t late)> callback;  // may be empty
};

class Scheduler {
 public:
  // Appends an idle event; returns its index, which stays valid for the run.
  int32_t add(std::string name, std::function<void(uint64_t now, uint64_t late)> callback);
  // Arms the event at now + delay, or disarms it when delay is kIdle.
  // The index must be one that add returned.
  void schedule(int32_t index, uint64_t delay) { set_deadline(index, delay == kIdle ? kIdle : now + delay); }
  // Arms the event at an absolute time (which may already have passed: it
  // then fires at the next run_until, told how late it is), or disarms it
  // with kIdle. The index must be one that add returned.
  void set_deadline(int32_t index, uint64_t deadline) {
    const size_t i = size_t(index);
    deadlines_[i] = deadline;
    if (!known_) return;
    if (deadline < earliest_ || (deadline == earliest_ && deadline != kIdle && i < earliest_index_)) {
      earliest_ = deadline;
      earliest_index_ = i;
    } else if (i == earliest_index_) {
      known_ = false;  // the earliest event moved later: find the new one when asked
    }
  }
  // The event's deadline, kIdle when it is not armed.
  uint64_t deadline(int32_t index) const { return deadlines_[size_t(index)]; }
  // Fires every event whose deadline is not after t, in deadline order, then
  // moves the clock to t (never backwards). Returns the earliest deadline still
  // armed, or kIdle. An exception from a callback leaves unchanged.
  uint64_t run_until(uint64_t t);
  // The smallest armed deadline, or kIdle.
  uint64_t next_deadline() const {
    if (!known_) find_earliest();
    return earliest_;
  }

  // Stable under add (a callback may add events while it runs). Events are
  // added only through add, which keeps the deadlines beside them.
  std::deque<Event> events;
  uint64_t now = 0;

 private:
  // Scans the deadlines for the earliest one; strictly smaller replaces, so
  // the lowest index wins ties.
  void find_earliest() const;

  std::vector<uint64_t> deadlines_;  // by event index
  // The earliest deadline and its event (earliest_index_ is meaningless while
  // earliest_ is kIdle); valid while known_ is set.
  mutable uint64_t earliest_ = kIdle;
  mutable size_t earliest_index_ = 0;
  mutable bool known_ = true;
};

}  // namespace kavri::sched
