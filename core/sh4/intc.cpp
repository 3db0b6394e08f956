/*
 * Holds the priority registers and a bitmask of asserted source lines, and picks the interrupt to
 * take. Devices drive set_line; resolve then ranks the asserted sources by priority against the
 * mask in SR. It changes nothing, so a line stays pending until set_line lowers it.
 */
#include "core/sh4/intc.h"

namespace kavri::sh4 {

namespace {

constexpr uint32_t kIntevt[kSourceCount] = {0x320, 0x360, 0x3A0, 0x400, 0x420, 0x440, 0x640, 0x660,
                                            0x680, 0x6A0, 0x6C0, 0x700, 0x720, 0x740, 0x760};

}  // namespace

uint32_t Intc::read(uint32_t address, uint32_t) {
  switch (address) {
    case 0xFFD00000u: return icr;
    case 0xFFD00004u: return ipra;
    case 0xFFD00008u: return iprb;
    case 0xFFD0000Cu: return iprc;
    default: return 0;
  }
}

void Intc::write(uint32_t address, uint32_t value, uint32_t) {
  switch (address) {
    case 0xFFD00000u: icr = uint16_t(value & 0xC380u); break;
    case 0xFFD00004u: ipra = uint16_t(value); break;
    case 0xFFD00008u: iprb = uint16_t(value & 0xFFF0u); break;
    case 0xFFD0000Cu: iprc = uint16_t(value); break;
    default: break;
  }
}

void Intc::set_line(uint32_t source, bool asserted) {
  if (source >= kSourceCount) return;
  const uint32_t bit = 1u << source;
  lines = asserted ? (lines | bit) : (lines & ~bit);
}

uint32_t Intc::intevt_code(uint32_t source) { return source < kSourceCount ? kIntevt[source] : 0; }

// The three external lines have fixed levels; the others take a four-bit field, shared by all DMA
// sources and by all serial sources. With IPRA 0x4000, source 3 has level 4.
uint32_t Intc::priority(uint32_t source) const {
  switch (source) {
    case 0: return 6;
    case 1: return 4;
    case 2: return 2;
    case 3: return (ipra >> 12) & 0xFu;
    case 4: return (ipra >> 8) & 0xFu;
    case 5: return (ipra >> 4) & 0xFu;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: return (iprc >> 8) & 0xFu;
    case 11:
    case 12:
    case 13:
    case 14: return (iprc >> 4) & 0xFu;
    default: return 0;
  }
}

Intc::Resolution Intc::resolve(uint32_t sr) const {
  Resolution best;
  // Bit 28 of SR blocks every source, whatever its level.
  if (lines == 0 || (sr & (1u << 28))) return best;
  const uint32_t imask = (sr >> 4) & 0xFu;
  for (uint32_t s = 0; s < kSourceCount; ++s) {
    if (!(lines & (1u << s))) continue;
    const uint32_t level = priority(s);
    if (level == 0 || level <= imask) continue;
    // The strict comparison lets the lower source number win a tie. With a mask of 4, a source at
    // level 4 is skipped and one at level 5 is taken.
    if (!best.acceptable || level > best.level) {
      best = Resolution{s, kIntevt[s], level, true};
    }
  }
  return best;
}

}  // namespace kavri::sh4
