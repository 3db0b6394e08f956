// A channel's resonant low-pass filter: a two-pole recurrence whose cutoff
// follows the filter envelope (FLV0-FLV4) and whose resonance is set by Q.
// The settings are derived on register writes (filter.cpp); the per-sample
// recurrence below runs inside Voice::step, in 64-bit arithmetic: its
// coefficients reach about 2^32 and the samples 2^19.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sound/voice.h"

namespace kavri::aica {

// Resonance coefficients by Q (0-31), in 1/4096.
extern const int32_t kResonance[32];

// The coefficients of the recurrence for the cutoff value `level` (13 bits)
// and the channel's Q: with e = level >> 9 and m = 512 + (level & 511),
// F = ((m << 2e) x ((m - 1) >> 3)) >> 17 and A = p + Q p / 4096 (truncated)
// for p = m << (e + 5).
inline void set_filter_coefficients(Voice& v, uint32_t level) {
  uint32_t e = level >> 9;  // 0-15
  uint64_t m = 512 + (level & 511);
  int64_t f = int64_t(((m << (2 * e)) * ((m - 1) >> 3)) >> 17);
  int64_t p = int64_t(m << (e + 5));
  int64_t a = p + (int64_t(v.filter_q) * p) / 4096;
  v.coefficient_cutoff = level;
  v.coefficient_y1 = (int64_t(1) << 31) - a - f;
  v.coefficient_y2 = (int64_t(1) << 30) - a;
  v.coefficient_input = f;
}

// Filters one interpolated sample (20-bit scale). The recurrence subtracts the
// input, so a steady input settles at its negative; at the lowest cutoff
// values (up to 512) nothing of the input passes.
inline int32_t filter_sample(Voice& v, int32_t s) {
  uint32_t level = v.feg_level >> 16;  // 13 bits
  if (level != v.coefficient_cutoff) set_filter_coefficients(v, level);
  if (level < 512) v.filter_error = 0;
  int64_t acc = v.coefficient_y1 * v.filter_y1 - v.coefficient_y2 * v.filter_y2 - int64_t(s) * v.coefficient_input -
                v.filter_error;
  int64_t y = acc >> 30;
  v.filter_error = int32_t(uint32_t(uint64_t(y * (int64_t(1) << 30) - acc)));
  v.filter_y2 = v.filter_y1;
  v.filter_y1 = int32_t(std::clamp<int64_t>(y, -524288, 524287));
  return v.filter_y1;
}

}  // namespace kavri::aica
