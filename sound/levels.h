// A channel's level stage: the total level (TL), the direct send level
// (DISDL) with its pan (DIPAN) and the effect send level (IMXL), combined with
// the envelope and the amplitude LFO into three attenuations, each in steps of
// 2^(-1/16) in amplitude (about 0.376 dB).
#pragma once

#include <algorithm>
#include <cstdint>

#include "sound/voice.h"

namespace kavri::aica {

// Amplitude by attenuation step: floor(32768 × 2^(−i/16)); 0 from step 241 on.
// Computed before main.
struct LevelTable {
  LevelTable();
  int32_t level[256];
};
extern const LevelTable kLevels;

// Attenuation steps of a 4-bit send or pan level: 8 × (15 − n), and 255
// (silence) for 0.
extern const uint32_t kSendSteps[16];

// The level stage of one sample s (20-bit scale): eg, the attenuation of the
// envelope (its level's top 8 bits) and the amplitude LFO, is 0 with the
// level bypass bit set and at most 255; each output takes the amplitude of
// its own attenuation and eg together, limited to 255 steps.
inline void level_outputs(Voice& v, int32_t s, int32_t& left, int32_t& right, int32_t& send) {
  uint32_t eg = 0;
  if (!v.bypass_levels) eg = std::min<uint32_t>(255, (v.env_level >> 18) + v.alfo_value);
  if (eg != v.amplitude_eg) {
    const uint32_t room = 255 - eg;
    v.amplitude_eg = eg;
    v.amplitude_left = kLevels.level[std::min(v.att_left, room) + eg];
    v.amplitude_right = kLevels.level[std::min(v.att_right, room) + eg];
    v.amplitude_send = kLevels.level[std::min(v.att_send, room) + eg];
  }
  left = int32_t((int64_t(v.amplitude_left) * s) >> 19);
  right = int32_t((int64_t(v.amplitude_right) * s) >> 19);
  send = int32_t((int64_t(v.amplitude_send) * s) >> 15);
}

}  // namespace kavri::aica
