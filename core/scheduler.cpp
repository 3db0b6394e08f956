#include "core/scheduler.h"

#include <utility>

namespace kavri::sched {

int32_t Scheduler::add(std::string name, std::function<void(uint64_t, uint64_t)> callback) {
  events.push_back(Event{std::move(name), std::move(callback)});
  deadlines_.push_back(kIdle);
  return int32_t(events.size() - 1);
}

void Scheduler::find_earliest() const {
  uint64_t best = kIdle;
  size_t chosen = 0;
  const uint64_t* d = deadlines_.data();
  const size_t n = deadlines_.size();
  for (size_t i = 0; i < n; ++i) {
    if (d[i] < best) {
      best = d[i];
      chosen = i;
    }
  }
  earliest_ = best;
  earliest_index_ = chosen;
  known_ = true;
}

uint64_t Scheduler::run_until(uint64_t t) {
  for (;;) {
    if (!known_) find_earliest();
    const uint64_t best = earliest_;
    // An idle event (all ones) is never chosen.
    if (best == kIdle || best > t) break;
    const size_t chosen = earliest_index_;
    const uint64_t late = now > best ? now - best : 0;
    if (best > now) now = best;
    deadlines_[chosen] = kIdle;  // disarmed first, so the callback may re-arm it
    known_ = false;
    events[chosen].callback(now, late);  // an empty callback throws std::bad_function_call
  }
  if (t > now) now = t;
  return earliest_;
}

}  // namespace kavri::sched
