/*
 * Expands half a turn of sine bits into sine and cosine pairs for the whole circle, once, on the
 * first call.
 */
#include "core/sh4/fsca_table.h"

#include <array>
#include <cstring>

namespace kavri::sh4 {

const FscaEntry* fsca_table() {
  static const std::array<FscaEntry, 65536> table = [] {
    std::array<uint32_t, 65536> sine{};
    for (uint32_t i = 0; i < 65536; ++i) {
      sine[i] = kFscaSineBits[i & 0x7FFFu] ^ (i >= 0x8000u ? 0x80000000u : 0u);
    }
    std::array<FscaEntry, 65536> t{};
    for (uint32_t i = 0; i < 65536; ++i) {
      // Cosine is the sine a quarter turn on, wrapped: angle 0xC000 reads sine[0].
      const uint32_t c = sine[(i + 0x4000u) & 0xFFFFu];
      std::memcpy(&t[i].sin, &sine[i], 4);
      std::memcpy(&t[i].cos, &c, 4);
    }
    return t;
  }();
  return table.data();
}

}  // namespace kavri::sh4
