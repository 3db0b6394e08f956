#include "core/scheduler.h"

#include <utility>

namespace kavri::sched {

int32_t Scheduler::add(std::string name, std::function<void(uint64_t, uint64_t)> callback) {
  events.push_back(Event{std::move(name), std::move(callback), kIdle});
  return int32_t(events.size() - 1);
}

uint64_t Scheduler::next_deadline() const {
  uint64_t best = kIdle;
  for (const Event& e : events)
    if (e.deadline < best) best = e.deadline;
  return best;
}

uint64_t Scheduler::run_until(uint64_t t) {
  uint64_t best;
  for (;;) {
    // Strictly smaller replaces, so the lowest index wins ties; an idle event
    // (all ones) is never chosen.
    best = kIdle;
    size_t chosen = 0;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].deadline < best) {
        best = events[i].deadline;
        chosen = i;
      }
    }
    if (best == kIdle || best > t) break;
    uint64_t late = now > best ? now - best : 0;
    if (best > now) now = best;
    Event& e = events[chosen];
    e.deadline = kIdle;     // disarmed first, so the callback may re-arm it
    e.callback(now, late);  // an empty callback throws std::bad_function_call
  }
  if (t > now) now = t;
  return best;
}

}  // namespace kavri::sched
