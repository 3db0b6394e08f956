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
uint32_t sh4_shad(uint32_t value, uint32_t count);
uint32_t sh4_shld(uint32_t value, uint32_t count);

// Floating-point helpers.
float sh4_fmac(float a, float b, float c);
uint32_t ftrc_single(float x);
uint32_t ftrc_double(double x);
bool is_nan_float(float x);
void sh4_ftrv(Context& ctx, uint32_t n);
void sh4_frchg(Context& ctx);
double get_dr(const Context& ctx, uint32_t n);
void set_dr(Context& ctx, uint32_t n, double value);
uint64_t get_dr_or_xd(const Context& ctx, uint32_t r);
void set_dr_or_xd(Context& ctx, uint32_t r, uint64_t value);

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

// Mode writes.
uint32_t write_sr(Context& ctx, uint32_t value);
void write_fpscr(Context& ctx, uint32_t value);
void set_host_fp_mode(bool round_toward_zero, bool flush_denormals);

}  // namespace kavri::sh4
