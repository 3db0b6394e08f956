// The filter's settings: on or off, its resonance and its envelope rates.
#include "sound/filter.h"

#include "sound/envelope.h"

namespace kavri::aica {

const int32_t kResonance[32] = {
    2048,  1536,  1024,  512,   0,     -256,  -512,  -768,  -1024, -1280, -1536,
    -1792, -2048, -2176, -2304, -2432, -2560, -2688, -2816, -2944, -3072, -3136,
    -3200, -3264, -3328, -3392, -3456, -3520, -3584, -3648, -3712, -3776,
};

// Off with LPOFF, or when every cutoff value is at the top (0x1FF8 and up)
// with Q 4. Switching the filter off keeps its history for when it comes back
// on.
void Voice::set_filter() {
  uint32_t control = reg(0x28);
  uint32_t q = control & 0x1F;
  bool open = q == 4;
  for (uint32_t offset = 0x2C; offset <= 0x3C && open; offset += 4) open = (reg(offset) & 0x1FFF) >= 0x1FF8;
  for (uint32_t s = 0; s < 4; ++s) feg_targets[s] = (reg(0x30 + 4 * s) & 0x1FFF) << 16;
  filter_on = (control & 0x20) == 0 && !open;
  choose_stepper();  // the channel's sample is compiled with the filter or without it
  coefficient_cutoff = kNoCutoff;
  if (!filter_on) return;
  filter_q = kResonance[q];
  uint32_t attack = reg(0x40);
  uint32_t release = reg(0x44);
  feg_rates[0] = kDecayRates[key_rate((attack >> 8) & 0x1F)];
  feg_rates[1] = kDecayRates[key_rate(attack & 0x1F)];
  feg_rates[2] = kDecayRates[key_rate((release >> 8) & 0x1F)];
  feg_rates[3] = kDecayRates[key_rate(release & 0x1F)];
}

// Entering state 0 (as key on does) starts the cutoff at FLV0 with a clean
// history.
void Voice::set_feg_state(uint32_t state) {
  feg_state = state;
  if (state == kAttack) {
    feg_level = (reg(0x2C) & 0x1FFF) << 16;
    filter_y1 = 0;
    filter_y2 = 0;
    filter_error = 0;
  }
}

}  // namespace kavri::aica
