// The FSCA table: sine and cosine for a 16-bit angle (65,536 units per turn).
#pragma once

#include <cstdint>

namespace kavri::sh4 {

struct FscaEntry {
  float sin;
  float cos;
};

// The sines of angles 0 to 32,767 as single-precision bit patterns; the upper
// half of the circle is the same with the sign flipped. Generated data of its
// own (fsca_sine_table.cpp), so it can be replaced by the console's values.
extern const uint32_t kFscaSineBits[32768];

// 65,536 entries indexed by the angle; built on first use and kept.
const FscaEntry* fsca_table();

}  // namespace kavri::sh4
