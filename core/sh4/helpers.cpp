/*
 * Computes the SH-4 operations that need carries, saturation or exact rounding, and applies SR and
 * FPSCR writes with their side effects. The arithmetic helpers work on plain values or on the
 * Context, where T is kept apart in ctx.t. The mode writes swap register banks by exchanging
 * contents, so ctx.r and ctx.fr stay the visible banks, and write_fpscr also carries the rounding
 * and denormal modes to the host.
 */
#include "core/sh4/helpers.h"

#include <xmmintrin.h>

#include <cfenv>
#include <cmath>
#include <utility>

namespace kavri::sh4 {

uint32_t sh4_addc(Context& ctx, uint32_t a, uint32_t b) {
  const uint32_t sum = a + b;
  const uint32_t result = sum + ctx.t;
  // Either addition can carry, but not both: 0xFFFFFFFF + 0 with T = 1 wraps only in the second,
  // giving 0 and T = 1.
  ctx.t = (sum < a || result < sum) ? 1u : 0u;
  return result;
}

uint32_t sh4_cmp_str(uint32_t a, uint32_t b) {
  const uint32_t x = a ^ b;
  return ((x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 || (x & 0xFFu) == 0) ? 1u : 0u;
}

// One step of a bitwise division: shifts T into n, then subtracts m if Q equals M and adds it
// otherwise. With Q = M = T = 0, n = 5 and m = 3, 10 - 3 leaves 7 and T = 1. With n = 1, 2 - 3
// borrows, so Q becomes 1, T is 0 and the next step adds m back.
uint32_t sh4_div1(Context& ctx, uint32_t n, uint32_t m) {
  const uint32_t old_q = (ctx.sr >> 8) & 1u;
  const uint32_t mbit = (ctx.sr >> 9) & 1u;
  const uint32_t top = n >> 31;
  const uint32_t shifted = (n << 1) | ctx.t;
  uint32_t result;
  uint32_t c;
  if (old_q == mbit) {
    result = shifted - m;
    c = result > shifted ? 1u : 0u;
  } else {
    result = shifted + m;
    c = result < shifted ? 1u : 0u;
  }
  const uint32_t q = top ^ c ^ mbit;
  ctx.t = q == mbit ? 1u : 0u;
  ctx.sr = (ctx.sr & ~kSrQ) | (q << 8);
  return result;
}

void sh4_dmulu(Context& ctx, uint32_t a, uint32_t b) {
  const uint64_t p = uint64_t(a) * uint64_t(b);
  ctx.mach = uint32_t(p >> 32);
  ctx.macl = uint32_t(p);
}

void sh4_mac_l(Context& ctx, uint32_t a, uint32_t b) {
  const int64_t p = int64_t(int32_t(a)) * int64_t(int32_t(b));
  uint64_t acc = (uint64_t(ctx.mach) << 32) | ctx.macl;
  uint64_t sum;
  if (ctx.sr & kSrS) {
    // Sign-extend the 48-bit accumulator, add, clamp to 48 bits.
    int64_t acc48 = int64_t(acc << 16) >> 16;
    int64_t s = acc48 + p;  // both well inside 64 bits
    constexpr int64_t kMax = 0x7FFFFFFFFFFFll;
    constexpr int64_t kMin = -0x800000000000ll;
    if (s > kMax) s = kMax;
    if (s < kMin) s = kMin;
    sum = uint64_t(s);
  } else {
    sum = acc + uint64_t(p);
  }
  ctx.macl = uint32_t(sum);
  ctx.mach = uint32_t(sum >> 32);
}

void sh4_mac_w(Context& ctx, uint32_t a, uint32_t b) {
  const int64_t p = int64_t(int16_t(uint16_t(a))) * int64_t(int16_t(uint16_t(b)));
  if (ctx.sr & kSrS) {
    const int64_t s = int64_t(int32_t(ctx.macl)) + p;
    if (s > 0x7FFFFFFFll) {
      ctx.macl = 0x7FFFFFFFu;
      ctx.mach |= 1u;
    } else if (s < -0x80000000ll) {
      ctx.macl = 0x80000000u;
      ctx.mach |= 1u;
    } else {
      ctx.macl = uint32_t(int32_t(s));
    }
    return;
  }
  const uint64_t acc = ((uint64_t(ctx.mach) << 32) | ctx.macl) + uint64_t(p);
  ctx.mach = uint32_t(acc >> 32);
  ctx.macl = uint32_t(acc);
}

uint32_t sh4_shad(uint32_t value, uint32_t count) {
  const int32_t c = int32_t(count);
  if (c >= 0) return value << (count & 31u);
  // A negative count whose low five bits are 0 shifts everything out, leaving copies of the sign.
  // It needs its own case because a C++ shift by 32 is undefined. A count of -1 has low bits 31
  // and shifts right by 1.
  if ((count & 31u) == 0) return uint32_t(int32_t(value) >> 31);
  return uint32_t(int32_t(value) >> (32 - (count & 31u)));
}

uint32_t sh4_shld(uint32_t value, uint32_t count) {
  const int32_t c = int32_t(count);
  if (c >= 0) return value << (count & 31u);
  // As in sh4_shad, but a logical shift by 32 leaves 0.
  if ((count & 31u) == 0) return 0;
  return value >> (32 - (count & 31u));
}

float sh4_fmac(float a, float b, float c) { return std::fmaf(a, b, c); }

uint32_t ftrc_single(float x) {
  // NaN and out-of-range values are settled first, since casting them to int32_t is undefined.
  // 2147483648 is the bound because a float can't hold 2147483647.
  if (std::isnan(x)) return 0x80000000u;
  if (x >= 2147483648.0f) return 0x7FFFFFFFu;
  if (x <= -2147483648.0f) return 0x80000000u;
  return uint32_t(int32_t(x));
}

uint32_t ftrc_double(double x) {
  if (std::isnan(x)) return 0x80000000u;
  if (x >= 2147483648.0) return 0x7FFFFFFFu;
  if (x <= -2147483648.0) return 0x80000000u;
  return uint32_t(int32_t(x));
}

bool is_nan_float(float x) { return std::isnan(x); }

void sh4_ftrv(Context& ctx, uint32_t n) {
  // The vector is copied first because the results overwrite it. The matrix in XF is stored by
  // columns, so row i uses XF i, i + 4, i + 8 and i + 12. FR(n + 3) must exist, so n is at most
  // 12.
  const double v[4] = {int_bits_to_float(ctx.fr[n]), int_bits_to_float(ctx.fr[n + 1]), int_bits_to_float(ctx.fr[n + 2]),
                       int_bits_to_float(ctx.fr[n + 3])};
  for (uint32_t i = 0; i < 4; ++i) {
    double sum = double(int_bits_to_float(ctx.xf[i])) * v[0];
    sum = sum + double(int_bits_to_float(ctx.xf[i + 4])) * v[1];
    sum = sum + double(int_bits_to_float(ctx.xf[i + 8])) * v[2];
    sum = sum + double(int_bits_to_float(ctx.xf[i + 12])) * v[3];
    ctx.fr[n + i] = float_bits_to_int(float(sum));
  }
}

void sh4_fipr(Context& ctx, uint32_t m, uint32_t n) {
  auto f = [&](uint32_t i) { return double(int_bits_to_float(ctx.fr[i])); };
  double sum = f(m) * f(n);
  sum = sum + f(m + 1) * f(n + 1);
  sum = sum + f(m + 2) * f(n + 2);
  sum = sum + f(m + 3) * f(n + 3);
  ctx.fr[n + 3] = float_bits_to_int(float(sum));
}

void sh4_frchg(Context& ctx) {
  for (int i = 0; i < 16; ++i) std::swap(ctx.fr[i], ctx.xf[i]);
  ctx.fpscr ^= kFpscrFr;
}

uint32_t write_sr(Context& ctx, uint32_t value) {
  // Compared with the old SR, so this must come before ctx.sr is overwritten.
  if ((value ^ ctx.sr) & kSrRb) {
    for (int i = 0; i < 8; ++i) std::swap(ctx.r[i], ctx.r_bank[i]);
  }
  // A change of bit 28 or bits 4 to 7, which decide whether an interrupt is accepted, zeroes the
  // limit so that the next budget check fires.
  if ((ctx.sr ^ value) & 0x100000F0u) ctx.cycle_limit = 0;
  ctx.t = value & 1u;
  ctx.sr = value & kSrMask;
  return ctx.sr;
}

void write_fpscr(Context& ctx, uint32_t value) {
  const uint32_t v = value & kFpscrMask;
  if ((v ^ ctx.fpscr) & kFpscrFr) {
    for (int i = 0; i < 16; ++i) std::swap(ctx.fr[i], ctx.xf[i]);
  }
  ctx.fpscr = v;
  set_host_fp_mode((value & 3u) != 0, (value & kFpscrDn) != 0);
}

void set_host_fp_mode(bool round_toward_zero, bool flush_denormals) {
  std::fesetround(round_toward_zero ? FE_TOWARDZERO : FE_TONEAREST);
  // Read after fesetround, so that writing MXCSR back keeps the rounding mode just set. The two
  // bits are flush-to-zero and denormals-are-zero.
  unsigned csr = _mm_getcsr();
  if (flush_denormals) {
    csr |= 0x8040u;
  } else {
    csr &= ~0x8040u;
  }
  _mm_setcsr(csr);
}

}  // namespace kavri::sh4
