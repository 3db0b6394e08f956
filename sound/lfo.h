// A channel's low-frequency oscillator: one phase (0-255) that steps every
// lfo_period samples and drives two waveforms, one that attenuates the
// amplitude (ALFOWS, ALFOS) and one that scales the pitch (PLFOWS, PLFOS).
#pragma once

#include <cstdint>

#include "sound/voice.h"

namespace kavri::aica {

// Pitch factors by PLFOS row and waveform value, 1024 = unchanged:
// floor(1024 × 2^((i − 128) × depth / 153600)) for depths of 0, 3.61, 7.22,
// 14.44, 28.88, 57.75, 115.5 and 231 cents. Computed before main.
struct PitchLfoTable {
  PitchLfoTable();
  int32_t rows[8][256];
};
extern const PitchLfoTable kPitchLfo;

// The waveforms of the phase p: 0 saw, 1 square, 2 triangle, 3 noise.
inline uint32_t lfo_wave(uint32_t wave, uint32_t p) {
  switch (wave) {
    case 0: return p;
    case 1: return p >= 128 ? 255 : 0;
    case 2: return ((2 * p) ^ (p >= 128 ? 255u : 0u)) & 0xFE;
    default: return (p * 109 + 57) & 0xFF;
  }
}

// One sample of the LFO. The outputs depend only on the phase and the
// settings, so they change only when the phase steps.
inline void advance_lfo(Voice& v) {
  if (--v.lfo_counter == 0) {
    ++v.lfo_phase;
    v.lfo_counter = v.lfo_period;
    v.update_lfo_outputs();
  }
}

}  // namespace kavri::aica
