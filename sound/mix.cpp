/*
 * Turns one sample of channel output into the final 16-bit stereo pair. begin_sample clears the
 * effect sends, the channels then add to them, and finish_sample runs the effects processor, mixes
 * its results with the direct sound and applies master volume, gain and the optional limiter. The
 * register image must be attached before finish_sample, which reads it unchecked.
 */
#include "sound/mix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace kavri::aica {

namespace {

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline int16_t clamp16(long v) { return int16_t(std::clamp<long>(v, -32768, 32767)); }

// How fast the smoothed gain climbs back toward the window's minimum, per
// sample: a time constant of about 11,000 samples.
constexpr float kRecovery = 1.0f - 0.99991f;

}  // namespace

void MasterMix::attach_mix(uint8_t* registers) { registers_ = registers; }

void MasterMix::begin_sample(EffectsDsp& dsp) {
  ++samples_mixed;
  std::fill(std::begin(dsp.mixs), std::end(dsp.mixs), 0);
}

void MasterMix::finish_sample(EffectsDsp& dsp, int32_t left, int32_t right, int16_t& out_left,
                              int16_t& out_right) {
  // The environment is consulted only while split_ is unread, so later changes to the variable
  // have no effect. An unknown value means both.
  if (split_ == Split::unread) {
    const char* split = std::getenv("KAVRI_AUDIO_SPLIT");
    split_ = !split                          ? Split::both
             : std::strcmp(split, "dsp") == 0    ? Split::dsp_only
             : std::strcmp(split, "direct") == 0 ? Split::direct_only
                                                 : Split::both;
  }
  // Only the direct sound is muted; the sends in MIXS still feed the processor.
  if (split_ == Split::dsp_only) left = right = 0;

  // Cleared before the run, so the program finds silence in both EXTS words.
  std::memset(registers_ + EffectsDsp::kExtsBase, 0, 8);
  dsp.run_dsp();

  // An idle processor contributes nothing, whatever EFREG holds.
  if (!dsp.dsp_idle && split_ != Split::direct_only) {
    for (uint32_t n = 0; n < 16; ++n) {
      uint16_t levels = load16(registers_ + kEffectLevelBase + 4 * n);
      if ((levels & 0xF00) == 0) continue;  // level 0 adds nothing to either side
      int32_t e = int16_t(load16(registers_ + EffectsDsp::kEfregBase + 4 * n));
      int32_t v = (e * kMixLevels[(levels >> 8) & 15]) >> 15;
      // The low four bits attenuate one side only: the right with bit 4 set, the left with it
      // clear.
      int32_t p = (v * kMixLevels[15 - (levels & 15)]) >> 15;
      if (levels & 0x10) {
        left += v;
        right += p;
      } else {
        left += p;
        right += v;
      }
    }
  }

  uint16_t master = load16(registers_ + kMasterRegister);
  if (master & 0x8000) left = right = int32_t((int64_t(left) + right) >> 1);
  int32_t volume = kMixLevels[master & 15];
  left = int32_t((int64_t(left) * volume) >> 15);
  right = int32_t((int64_t(right) * volume) >> 15);
  if (master & 0x100) {
    left >>= 2;
    right >>= 2;
  }

  // Measured before gain and limiter, so peak and samples_over describe the mix itself. The 64-bit
  // abs also holds for the lowest int32_t.
  int64_t m = std::max(std::abs(int64_t(left)), std::abs(int64_t(right)));
  peak = int32_t(std::max<int64_t>(peak, m));
  if (m > 32767) ++samples_over;

  long l = left, r = right;
  // With the limiter off and gain 1 the integers skip floating point and stay exact.
  if (limiter) {
    limit(float(left) * gain, float(right) * gain, l, r);
  } else if (gain != 1.0f) {
    l = std::lroundf(float(left) * gain);
    r = std::lroundf(float(right) * gain);
  }
  out_left = clamp16(l);
  out_right = clamp16(r);
  if (out_left != 0 || out_right != 0) ++nonzero_samples;
}

// A look-ahead limiter. The 64-slot gain window and 64-sample average match the 63-sample delay:
// when a peak comes out, every averaged gain was set with that peak in the window, so none exceeds
// what it needs. Changing one length alone breaks this.
void MasterMix::limit(float left, float right, long& out_left, long& out_right) {
  if (!limiter_ready) {
    std::fill(std::begin(limit_gains), std::end(limit_gains), 1.0f);
    std::fill(std::begin(smooth_history), std::end(smooth_history), 1.0f);
    limiter_ready = true;
  }
  uint32_t i = limiter_index;
  uint32_t j = (i + 1) & 63;
  limiter_index = j;

  // The output is the input of 63 samples earlier.
  float delayed_left = delay_left[j];
  // Slot j is the oldest entry, and the next call overwrites it.
  float delayed_right = delay_right[j];
  delay_left[i] = left;
  delay_right[i] = right;

  float m = std::max(std::fabs(left), std::fabs(right));
  // A peak at twice the ceiling asks for gain 0.5.
  limit_gains[i] = m > kLimiterCeiling ? kLimiterCeiling / m : 1.0f;
  float gmin = 1.0f;
  for (float g : limit_gains) gmin = std::min(gmin, g);

  // Down at once, back up slowly.
  if (smooth_gain > gmin)
    smooth_gain = gmin;
  else
    smooth_gain += (gmin - smooth_gain) * kRecovery;

  // The 64-sample moving average, summed afresh once per lap so rounding
  // cannot drift.
  smooth_sum = (smooth_gain - smooth_history[i]) + smooth_sum;
  // Replaced only after the running sum has subtracted the old value.
  smooth_history[i] = smooth_gain;
  if (i == 0) {
    float sum = 0.0f;
    for (float h : smooth_history) sum += h;
    smooth_sum = sum;
  }
  float g = std::min(smooth_sum / 64.0f, 1.0f);
  out_left = std::lroundf(delayed_left * g);
  out_right = std::lroundf(delayed_right * g);
}

}  // namespace kavri::aica
