// The orderly end of a run: thrown by value from events and hooks with a fixed
// reason text (static lifetime), it unwinds through guest code, the scheduler
// and the memory map to the run driver. It deliberately does not derive from
// the standard exception class, so that nothing handling standard exceptions
// (faults) on the way can take it for one.
#pragma once

namespace kavri {

class StopRun {
 public:
  explicit StopRun(const char* reason) noexcept : reason_(reason) {}
  const char* reason() const noexcept { return reason_; }

 private:
  const char* reason_;
};

}  // namespace kavri
