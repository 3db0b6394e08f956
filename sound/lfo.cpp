// The LFO's settings (register 0x1C) and its pitch table.
#include "sound/lfo.h"

#include <cmath>

namespace kavri::aica {

PitchLfoTable::PitchLfoTable() {
  static constexpr double kCents[8] = {0, 3.61, 7.22, 14.44, 28.88, 57.75, 115.5, 231};
  for (int d = 0; d < 8; ++d)
    for (int i = 0; i < 256; ++i)
      rows[d][i] = int32_t(std::floor(1024.0 * std::exp2(double(i - 128) * kCents[d] / 153600.0)));
}

const PitchLfoTable kPitchLfo;

// LFOF sets the phase step period from 1020 samples (LFOF 0) down to 1
// (LFOF 31); with both waveforms on noise the phase steps every sample.
// LFORE puts the phase back to 0.
void Voice::set_lfo() {
  uint32_t r = reg(0x1C);
  alfo_wave = uint8_t((r >> 3) & 3);
  plfo_wave = uint8_t((r >> 8) & 3);
  uint32_t lfof = (r >> 10) & 0x1F;
  uint32_t period = alfo_wave == 3 && plfo_wave == 3 ? 1 : (128u >> (lfof >> 2)) * (8 - (lfof & 3)) - 4;
  lfo_period = period;
  lfo_counter = period;
  alfo_shift = uint8_t(8 - (r & 7));
  plfo_table = kPitchLfo.rows[(r >> 5) & 7];
  if (r & 0x8000) lfo_phase = 0;
  update_lfo_outputs();
}

void Voice::update_lfo_outputs() {
  alfo_value = uint8_t(lfo_wave(alfo_wave, lfo_phase) >> alfo_shift);
  pitch_factor = plfo_table[lfo_wave(plfo_wave, lfo_phase)];
}

}  // namespace kavri::aica
