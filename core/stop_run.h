// The orderly end of a run: thrown from events and hooks with a fixed reason,
// it unwinds through guest code to the run driver.
#pragma once

#include <stdexcept>

namespace kavri {

class StopRun : public std::runtime_error {
 public:
  explicit StopRun(const char* reason) : std::runtime_error(reason), reason_(reason) {}
  // The fixed reason text, as given.
  const char* reason() const noexcept { return reason_; }

 private:
  const char* reason_;
};

}  // namespace kavri
