// The level tables and a channel's three attenuations.
#include "sound/levels.h"

#include <cmath>

#include "sound/voice.h"

namespace kavri::aica {

LevelTable::LevelTable() {
  // Whole multiples of 16 steps are exact powers of two; the steps between
  // them scale a power of two by 2^(−j/16).
  for (int i = 0; i < 256; ++i)
    level[i] = int32_t(std::floor(std::ldexp(32768.0 * std::exp2(-double(i % 16) / 16.0), -(i / 16))));
}

const LevelTable kLevels;

const uint32_t kSendSteps[16] = {255, 112, 104, 96, 88, 80, 72, 64, 56, 48, 40, 32, 24, 16, 8, 0};

// The level bypass bit drops TL. DIPAN's low four bits attenuate one side by
// up to 15 pan steps (15 silences it): the left with bit 4 clear, the right
// with it set.
void Voice::set_attenuation() {
  bypass_levels = level_bypass();
  uint32_t tl = bypass_levels ? 0 : reg(0x28) >> 8;
  uint32_t direct = reg(0x24);
  uint32_t base = kSendSteps[(direct >> 8) & 0xF] + tl;
  uint32_t panned = kSendSteps[15 - (direct & 0xF)] + base;
  if (direct & 0x10) {
    att_left = base;
    att_right = panned;
  } else {
    att_left = panned;
    att_right = base;
  }
  att_send = kSendSteps[(reg(0x20) >> 4) & 0xF] + tl;
  amplitude_eg = kNoAttenuation;
}

}  // namespace kavri::aica
