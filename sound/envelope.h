// A channel's amplitude envelope (attack, decay 1, decay 2, release) and the
// envelope of its filter's cutoff, with the rates scaled by the key (KRS,
// OCT and FNS). The rates are derived on register writes (envelope.cpp); the
// per-sample steps below run inside Voice::step.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sound/voice.h"

namespace kavri::aica {

// Attack divisors by effective rate: each attack step takes the level down by
// level × 65536 / divisor, plus one fraction step. 0 holds the level.
extern const uint32_t kAttackDivisors[64];

// Decay increments by effective rate, in 1/65536 of a level step per sample
// (decay 1, decay 2, release and the four filter-envelope rates).
extern const uint32_t kDecayRates[64];

// One sample of the amplitude envelope. Ends the channel when its release
// reaches the silent level. `link`: LPSLNK is set.
inline void advance_envelope(Voice& v, bool link) {
  switch (v.env_state) {
    case kAttack:
      if (v.attack_divisor != 0) {
        uint64_t drop = (uint64_t(v.env_level) << 16) / v.attack_divisor;
        v.env_level = v.env_level - uint32_t(drop) - 1;
        if ((int32_t(v.env_level) >> 16) <= 0) {
          v.env_level = 0;
          // With LPSLNK the attack ends where the sample reaches its loop start.
          if (!link) v.env_state = kDecay1;
        }
      }
      break;
    case kDecay1:
      v.env_level += v.decay1_rate;
      if ((v.env_level >> 16) >= v.decay_level) v.env_state = kDecay2;
      break;
    case kDecay2:
      v.env_level += v.decay2_rate;
      if (int32_t(v.env_level) >= int32_t(kEnvSilent)) {
        v.env_level = kEnvSilent;
        v.env_state = kRelease;
        v.clear_kyonb();
      }
      break;
    default:
      v.env_level += v.release_rate;
      if (v.env_level >= kEnvSilent) {
        v.active = 0;
        v.env_level = kEnvSilent;
        v.position = 0;
        v.clear_kyonb();
      }
      break;
  }
}

// One sample of the filter envelope: states 0-3 move toward FLV1-FLV4 (as
// the registers hold them now) at FAR, FD1R, FD2R and FRR. A level that
// starts the step on its target moves state 0 on to 1 and 1 on to 2.
inline void advance_filter_envelope(Voice& v) {
  uint32_t state = v.feg_state;
  uint32_t target = v.feg_targets[state];
  uint32_t rate = v.feg_rates[state];
  if (v.feg_level < target) {
    v.feg_level += std::min(rate, target - v.feg_level);
  } else if (v.feg_level > target) {
    v.feg_level -= std::min(rate, v.feg_level - target);
  } else if (state < kDecay2) {
    v.set_feg_state(state + 1);
  }
}

}  // namespace kavri::aica
