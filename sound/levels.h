// A channel's level stage: the total level (TL), the direct send level
// (DISDL) with its pan (DIPAN) and the effect send level (IMXL), combined with
// the envelope and the amplitude LFO into three attenuations, each in steps of
// 2^(-1/16) in amplitude (about 0.376 dB).
#pragma once

#include <cstdint>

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

}  // namespace kavri::aica
