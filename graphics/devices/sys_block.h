// The system ASIC's register block at 0x005F6800-0x005F68FF: channel-2 DMA,
// which moves display lists, YUV data and textures from main RAM into the
// PowerVR core or texture memory; the sort-DMA registers (kept, not run); the
// bus and FIFO configuration words; and the soft-reset register.
//
// A channel-2 transfer takes its source from channel 2 of the SH-4 DMA
// controller, runs to completion inside the guest's write to C2DST, ends the
// controller's channel and raises its end interrupt at once; no guest time
// passes. A start the hardware would refuse is counted and recorded; a
// source outside main RAM also sets the controller's address-error bit and
// raises the end interrupt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/holly_intc.h"
#include "core/mem/lv_memory.h"
#include "core/mem/mmio.h"
#include "core/sh4/dmac.h"
#include "graphics/devices/pvr_core.h"

namespace kavri::holly {

inline constexpr uint32_t kRegC2dStat = 0x005F6800;
inline constexpr uint32_t kRegC2dLen = 0x005F6804;
inline constexpr uint32_t kRegC2dSt = 0x005F6808;
inline constexpr uint32_t kRegSdStaw = 0x005F6810;
inline constexpr uint32_t kRegSdBaaw = 0x005F6814;
inline constexpr uint32_t kRegSdWlt = 0x005F6818;
inline constexpr uint32_t kRegSdLas = 0x005F681C;
inline constexpr uint32_t kRegSdSt = 0x005F6820;
inline constexpr uint32_t kRegDbReqM = 0x005F6840;
inline constexpr uint32_t kRegBavlWc = 0x005F6844;
inline constexpr uint32_t kRegC2dPryC = 0x005F6848;
inline constexpr uint32_t kRegC2dMaxL = 0x005F684C;
inline constexpr uint32_t kRegReadOnly = 0x005F6860;
inline constexpr uint32_t kRegTfRem = 0x005F6880;
inline constexpr uint32_t kRegLmMode0 = 0x005F6884;
inline constexpr uint32_t kRegLmMode1 = 0x005F6888;
inline constexpr uint32_t kRegFfSt = 0x005F688C;
inline constexpr uint32_t kRegSfRes = 0x005F6890;
inline constexpr uint32_t kRegSbRev = 0x005F689C;
inline constexpr uint32_t kRegRbSplt = 0x005F68A0;

inline constexpr uint32_t kIrqCh2Yuv = 6;   // end of a transfer to the YUV converter
inline constexpr uint32_t kIrqCh2End = 19;  // end of a channel-2 transfer

class SysBlock : public mem::MmioHandler {
 public:
  static constexpr uint32_t kBase = 0x005F6800;
  static constexpr uint32_t kRegisterCount = 64;
  static constexpr uint32_t kEnd = kBase + 4 * kRegisterCount;

  // DMAOR, SAR2, C2DSTAT and C2DLEN as they were at a refused start.
  struct Refusal {
    uint32_t dmaor = 0;
    uint32_t sar2 = 0;
    uint32_t c2dstat = 0;
    uint32_t c2dlen = 0;
  };

  SysBlock(sh4::Dmac& dmac, Intc& intc, mem::LvMemory& memory, pvr::Core& core);
  ~SysBlock() override = default;
  SysBlock(const SysBlock&) = delete;
  SysBlock& operator=(const SysBlock&) = delete;

  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  // One channel-2 transfer, started by C2DST bit 0.
  void run_ch2_dma();

  uint32_t reg(uint32_t address) const { return registers[(address - kBase) >> 2]; }

  // Called on SFRES = 0x7611, when set.
  std::function<void()> on_soft_reset;

  uint64_t yuv_transfers = 0;
  uint64_t transfers = 0;      // completed channel-2 transfers
  uint64_t ta_bytes = 0;       // sent to the TA FIFO and the YUV converter
  uint64_t texture_bytes = 0;  // sent to texture memory
  uint64_t refused = 0;
  uint64_t sort_dma_starts = 0;

  Refusal first_refusal;  // the run's first refused start
  Refusal last_refusal;   // the latest one

  sh4::Dmac& dmac;
  Intc& intc;
  mem::LvMemory& memory;
  pvr::Core& core;

  // Word n is the register at 0x005F6800 + 4n.
  std::array<uint32_t, kRegisterCount> registers{};

 private:
  uint32_t& word(uint32_t address) { return registers[(address - kBase) >> 2]; }
  void refuse();
};

}  // namespace kavri::holly
