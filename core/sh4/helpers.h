// SH-4 instructions whose exact result takes more than a line or two, and the
// writes of SR and FPSCR with their side effects. Shared by translated code,
// the interpreter and the machine. Compiled with the guest floating-point flags.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/sh4/context.h"

namespace kavri::sh4 {

// Integer helpers.
uint32_t sh4_addc(Context& ctx, uint32_t a, uint32_t b);
uint32_t sh4_cmp_str(uint32_t a, uint32_t b);
uint32_t sh4_div1(Context& ctx, uint32_t n, uint32_t m);
void sh4_dmulu(Context& ctx, uint32_t a, uint32_t b);
void sh4_mac_l(Context& ctx, uint32_t a, uint32_t b);
// MAC.W on the two 16-bit operands (their low halves, as signed values): with
// SR.S the product is added to MACL alone, saturating to 32 bits and setting
// bit 0 of MACH on overflow; without it to the whole MACH:MACL.
void sh4_mac_w(Context& ctx, uint32_t a, uint32_t b);
uint32_t sh4_shad(uint32_t value, uint32_t count);
uint32_t sh4_shld(uint32_t value, uint32_t count);

// Floating-point helpers.
float sh4_fmac(float a, float b, float c);
uint32_t ftrc_single(float x);
uint32_t ftrc_double(double x);
bool is_nan_float(float x);
void sh4_ftrv(Context& ctx, uint32_t n);
// FIPR FVm,FVn: FR(n+3) := the four products FR(m+i) x FR(n+i) summed in
// double precision from left to right, rounded once to single.
void sh4_fipr(Context& ctx, uint32_t m, uint32_t n);
void sh4_frchg(Context& ctx);

// Sign extension of a byte or word value to 32 bits (MOV.B and MOV.W loads,
// EXTS.B and EXTS.W).
constexpr uint32_t sign_extend8(uint32_t v) { return uint32_t(int32_t(int8_t(uint8_t(v)))); }
constexpr uint32_t sign_extend16(uint32_t v) { return uint32_t(int32_t(int16_t(uint16_t(v)))); }

inline uint32_t float_bits_to_int(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float int_bits_to_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// The double-register moves, inline: a double is never read or written in
// place, since its halves stand in register order.
inline double get_dr(const Context& ctx, uint32_t n) {
  const uint64_t bits = (uint64_t(ctx.fr[n]) << 32) | ctx.fr[n + 1];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void set_dr(Context& ctx, uint32_t n, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  ctx.fr[n] = uint32_t(bits >> 32);
  ctx.fr[n + 1] = uint32_t(bits);
}

inline uint64_t get_dr_or_xd(const Context& ctx, uint32_t r) {
  const uint32_t* bank = (r & 1u) ? ctx.xf : ctx.fr;
  const uint32_t n = r & ~1u;
  return (uint64_t(bank[n]) << 32) | bank[n + 1];
}

inline void set_dr_or_xd(Context& ctx, uint32_t r, uint64_t value) {
  uint32_t* bank = (r & 1u) ? ctx.xf : ctx.fr;
  const uint32_t n = r & ~1u;
  bank[n] = uint32_t(value >> 32);
  bank[n + 1] = uint32_t(value);
}

// Mode writes.
uint32_t write_sr(Context& ctx, uint32_t value);
void write_fpscr(Context& ctx, uint32_t value);
void set_host_fp_mode(bool round_toward_zero, bool flush_denormals);

}  // namespace kavri::sh4
