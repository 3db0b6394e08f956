// The registers of one native system call, as the console's calling
// convention places them: the arguments in R4 to R7 (most calls take their
// function number in R7), the result in R0. A call's cost in guest cycles is
// added when its frame is made, before it does anything else.
#pragma once

#include <cstdint>

#include "core/sh4/context.h"

namespace kavri::hle {

class SyscallFrame {
 public:
  // The console's error value.
  static constexpr uint32_t kError = 0xFFFFFFFFu;

  SyscallFrame(sh4::Context& ctx, uint64_t cycles) : ctx_(ctx) { ctx_.cycles += cycles; }

  // Argument i (0 to 3: R4 to R7) as an unsigned word or address, or signed.
  uint32_t arg(unsigned i) const { return ctx_.r[4 + i]; }
  int32_t signed_arg(unsigned i) const { return int32_t(arg(i)); }
  // R7, where most calls take their function number.
  uint32_t function() const { return arg(3); }

  void result(uint32_t value) { ctx_.r[0] = value; }
  void result(int32_t value) { ctx_.r[0] = uint32_t(value); }
  void fail() { ctx_.r[0] = kError; }
  uint32_t result() const { return ctx_.r[0]; }

  sh4::Context& context() const { return ctx_; }

 private:
  sh4::Context& ctx_;
};

}  // namespace kavri::hle
