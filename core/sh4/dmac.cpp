/*
 * Answers guest accesses to the DMA registers and runs auto-request transfers. A CHCR write that
 * meets the start conditions calls transfer, which copies through guest memory while advancing SAR
 * and DAR in place, and finishes in end_channel, where TE is set and the callback raised. SAR, DAR
 * and DMATCR must therefore be written before CHCR.
 */
#include "core/sh4/dmac.h"

namespace kavri::sh4 {

namespace {

// Bytes per unit by TS; 0 = none.
constexpr uint32_t kUnitBytes[8] = {8, 1, 2, 4, 32, 0, 0, 0};

int32_t step_of(uint32_t mode, uint32_t unit) {
  if (mode == 1) return int32_t(unit);
  if (mode == 2) return -int32_t(unit);
  return 0;
}

}  // namespace

uint32_t Dmac::read(uint32_t address, uint32_t) {
  if (address == 0xFFA00040u) return dmaor;
  if (address < 0xFFA00000u || address >= 0xFFA00040u) return 0;
  // Channels lie 16 bytes apart: 0xFFA00028 is offset 0x28, so channel 2, and its low digit 8
  // picks DMATCR.
  const Channel& ch = channels[(address - 0xFFA00000u) / 16];
  switch (address & 0xFu) {
    case 0x0: return ch.sar;
    case 0x4: return ch.dar;
    case 0x8: return ch.dmatcr;
    default: return ch.chcr;
  }
}

void Dmac::write(uint32_t address, uint32_t value, uint32_t) {
  if (address == 0xFFA00040u) {
    // Bits 1 and 2 survive only if already set and written as 1, so the guest can clear them but
    // not set them.
    dmaor = value & (0xFFFF8201u | (dmaor & 6u));
    return;
  }
  if (address < 0xFFA00000u || address >= 0xFFA00040u) return;
  const uint32_t c = (address - 0xFFA00000u) / 16;
  Channel& ch = channels[c];
  switch (address & 0xFu) {
    case 0x0: ch.sar = value; return;
    case 0x4: ch.dar = value; return;
    case 0x8: ch.dmatcr = value & 0xFFFFFFu; return;
    default: break;
  }
  // TE can likewise be cleared but not set by a write; channels 2 and 3 also drop bits 16 and 18.
  const uint32_t mask = (c < 2 ? 0xFF0FFFF5u : 0xFF0AFFF5u) | (ch.chcr & kChcrTe);
  ch.chcr = value & mask;
  const uint32_t rs = (ch.chcr >> 8) & 0xFu;
  if ((ch.chcr & kChcrDe) && !(ch.chcr & kChcrTe) && (dmaor & kDmaorDme) && rs == 4) transfer(c);
}

void Dmac::transfer(uint32_t c) {
  Channel& ch = channels[c];
  const uint32_t unit = kUnitBytes[(ch.chcr >> 4) & 7u];
  if (unit == 0) return;
  const int32_t src_step = step_of((ch.chcr >> 12) & 3u, unit);
  const int32_t dst_step = step_of((ch.chcr >> 14) & 3u, unit);
  // A count of 0 stands for 16,777,216 units.
  const uint32_t count = ch.dmatcr ? ch.dmatcr : 0x1000000u;
  Memory& m = memory;
  for (uint32_t i = 0; i < count; ++i) {
    if (unit == 1) {
      write8_fast(m, ch.dar, read8_fast(m, ch.sar));
    } else if (unit == 2) {
      write16_fast(m, ch.dar, read16_fast(m, ch.sar));
    } else {
      // Units of 4, 8 and 32 bytes move as longwords in rising order, even when the addresses step
      // down.
      for (uint32_t off = 0; off < unit; off += 4) write32_fast(m, ch.dar + off, read32_fast(m, ch.sar + off));
    }
    ch.sar += uint32_t(src_step);
    ch.dar += uint32_t(dst_step);
  }
  ++manual_transfers;
  end_channel(c);
}

void Dmac::end_channel(uint32_t c) {
  c &= 3u;
  Channel& ch = channels[c];
  ch.dmatcr = 0;
  ch.chcr |= kChcrTe;
  // Called last, so the callback sees DMATCR 0 and TE set.
  if ((ch.chcr & kChcrIe) && on_transfer_end) on_transfer_end(c);
}

}  // namespace kavri::sh4
