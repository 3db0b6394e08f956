// While guest code runs, the host thread computes in the guest's floating-point
// mode (round toward zero, denormals flushed). Host work whose results are
// printed or parsed (reports, configuration and sheet parsing, text formatting
// of floats) must run in the host's default mode instead. HostFpGuard switches
// to round-to-nearest without flushing for its scope and puts back exactly the
// mode that was in force when it was made, also when an exception leaves the
// scope.
#pragma once

#include <cfenv>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define KAVRI_FP_GUARD_SSE 1
#endif

namespace kavri {

class HostFpGuard {
 public:
  // The SSE control-register bits for flush-to-zero and denormals-are-zero.
  static constexpr unsigned kFlushBits = 0x8040u;

  HostFpGuard() : rounding_(std::fegetround()) {
#ifdef KAVRI_FP_GUARD_SSE
    csr_ = _mm_getcsr();
    _mm_setcsr(csr_ & ~kFlushBits);
#endif
    std::fesetround(FE_TONEAREST);
  }

  ~HostFpGuard() {
    std::fesetround(rounding_);
#ifdef KAVRI_FP_GUARD_SSE
    // Only the mode bits are put back; exception flags raised meanwhile stay.
    constexpr unsigned kModeBits = 0xFFC0u;  // masks, rounding, FTZ, DAZ
    _mm_setcsr((_mm_getcsr() & ~kModeBits) | (csr_ & kModeBits));
#endif
  }

  HostFpGuard(const HostFpGuard&) = delete;
  HostFpGuard& operator=(const HostFpGuard&) = delete;

 private:
  int rounding_;
#ifdef KAVRI_FP_GUARD_SSE
  unsigned csr_ = 0;
#endif
};

}  // namespace kavri
