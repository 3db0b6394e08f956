/*
 * Keeps the registers as plain words, applying their masks on write so that a read can mostly
 * return what is stored. A write of C2DST with bit 0 set runs the whole transfer before it
 * returns. The source comes from the DMA controller, the destination and length from this block,
 * so all of them must be set up before that write. Data goes either straight into texture memory
 * or in 32-byte bursts to the core.
 */
#include "graphics/devices/sys_block.h"

namespace kavri::holly {

SysBlock::SysBlock(sh4::Dmac& d, Intc& i, mem::LvMemory& m, pvr::Core& c) : dmac(d), intc(i), memory(m), core(c) {
  word(kRegC2dStat) = 0x10000000u;
  word(kRegSdStaw) = 0x08000000u;
  word(kRegSdBaaw) = 0x08000000u;
  word(kRegTfRem) = 8u;
  word(kRegSbRev) = 0x0Bu;
}

uint32_t SysBlock::read(uint32_t address, uint32_t) {
  if (address < kBase || address >= kEnd || address == kRegSfRes) return 0;
  return registers[(address - kBase) >> 2];
}

void SysBlock::write(uint32_t address, uint32_t value, uint32_t) {
  if (address < kBase || address >= kEnd) return;
  switch (address) {
    // Bits 0-4 are dropped and bit 28 is forced, so the destination is 32-byte aligned and lies at
    // 0x10000000 or above.
    case kRegC2dStat: word(address) = (value & 0x03FFFFE0u) | 0x10000000u; return;
    // Lengths are multiples of 32, so the burst loop in run_ch2_dma leaves no remainder.
    case kRegC2dLen: word(address) = value & 0x00FFFFE0u; return;
    case kRegC2dSt:
      if (value & 1u) run_ch2_dma();
      return;
    case kRegSdStaw:
    case kRegSdBaaw: word(address) = (value & 0x07FFFFE0u) | 0x08000000u; return;
    case kRegSdWlt:
    case kRegSdLas:
    case kRegDbReqM:
    case kRegLmMode0:
    case kRegLmMode1: word(address) = value & 1u; return;
    case kRegSdSt:
      if (value & 1u) ++sort_dma_starts;  // kept, not run
      return;
    case kRegBavlWc: word(address) = value & 0x1Fu; return;
    case kRegC2dPryC: word(address) = value & 0xFu; return;
    case kRegC2dMaxL: word(address) = value & 3u; return;
    case kRegReadOnly:
    case kRegTfRem:
    case kRegFfSt:
    case kRegSbRev: return;
    case kRegSfRes:
      if (value == 0x7611u && on_soft_reset) on_soft_reset();
      return;
    case kRegRbSplt: word(address) = value & 0x80000000u; return;
    default: word(address) = value; return;  // any other address, unmasked
  }
}

void SysBlock::refuse() {
  // The snapshot reads DMAOR as it is now, so a caller that sets the address-error bit must do so
  // after this call.
  const Refusal r{dmac.dmaor, dmac.channels[2].sar, word(kRegC2dStat), word(kRegC2dLen)};
  last_refusal = r;
  if (refused == 0) first_refusal = r;
  ++refused;
}

void SysBlock::run_ch2_dma() {
  // DME and DDT set, bit 9 set, the upper half zero.
  if ((dmac.dmaor & 0xFFFF8201u) != 0x8201u) {
    refuse();
    return;
  }
  // The mask removes the segment bits: 0x8C010000 becomes 0x0C010000, whose top part (>> 26) is 3,
  // main RAM.
  const uint32_t src = dmac.channels[2].sar & 0x1FFFFFE0u;
  if ((src >> 26) != 3) {  // not main RAM
    refuse();
    dmac.dmaor |= sh4::Dmac::kDmaorAe;
    intc.raise(kIrqCh2End);
    return;
  }
  const uint32_t dst = word(kRegC2dStat);
  const uint32_t len = word(kRegC2dLen);
  if (dst & (1u << 24)) {
    // Texture memory, through its 32-bit path when the LMMODE register for
    // this half says so, else its 64-bit path.
    const uint32_t lmmode = word((dst & (1u << 25)) ? kRegLmMode1 : kRegLmMode0);
    // With LMMODE0 set, a destination of 0x11200000 is written at 0x05200000; with it clear, at
    // 0x04200000.
    const uint32_t base = (lmmode ? 0x05000000u : 0x04000000u) | (dst & 0x00FFFFE0u);
    for (uint32_t k = 0; k < len; k += 4) write32_fast(memory, base + k, read32_fast(memory, src + k));
    // C2DSTAT moves past the copied data: 0x11200000 with 0x800 bytes becomes 0x11200800. The TA
    // branch leaves it unchanged.
    word(kRegC2dStat) = (((dst & 0x01FFFFE0u) + len) & 0x03FFFFE0u) | 0x10000000u;
    texture_bytes += len;
  } else {
    // The TA: one parameter per burst, or eight words for the YUV converter.
    const uint32_t target = (dst & 0x01FFFFE0u) | 0x10000000u;
    uint32_t words[8];
    for (uint32_t k = 0; k + 32 <= len; k += 32) {
      for (uint32_t i = 0; i < 8; ++i) words[i] = read32_fast(memory, src + k + 4 * i);
      // The target does not advance, as its address only selects the path: bit 23 clear makes each
      // burst a parameter unit, bit 23 set feeds the YUV converter.
      core.write_burst(target, words);
    }
    ta_bytes += len;
    if (dst & (1u << 23)) {
      ++yuv_transfers;
      intc.raise(kIrqCh2Yuv);
    }
  }
  // The channel is ended and the length cleared before the end interrupt is raised, so its handler
  // finds the transfer finished.
  dmac.end_channel(2);
  word(kRegC2dLen) = 0;
  ++transfers;
  intc.raise(kIrqCh2End);
}

}  // namespace kavri::holly
