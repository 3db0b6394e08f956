// The SH-4's four-channel DMA controller. Auto-request transfers run at once,
// inside the CHCR write that starts them, through the same memory rules as the
// processor's own accesses. Channel 2 is driven by the system block, which
// moves the data itself and then ends the channel here.
#pragma once

#include <cstdint>
#include <functional>

#include "core/mem/lv_memory.h"
#include "core/mem/mmio.h"

namespace kavri::sh4 {

class Dmac : public mem::MmioHandler {
 public:
  struct Channel {
    uint32_t sar = 0;
    uint32_t dar = 0;
    uint32_t dmatcr = 0;
    uint32_t chcr = 0;
  };

  static constexpr uint32_t kChcrDe = 1u << 0;
  static constexpr uint32_t kChcrTe = 1u << 1;
  static constexpr uint32_t kChcrIe = 1u << 2;
  static constexpr uint32_t kDmaorDme = 1u << 0;
  static constexpr uint32_t kDmaorAe = 1u << 2;

  explicit Dmac(mem::LvMemory& memory) : memory(memory) {}

  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  // One auto-request transfer on channel c (called from a CHCR write).
  void transfer(uint32_t c);
  // Ends a channel whose data someone else moved: DMATCR 0, TE set, and the
  // callback when IE is set. The channel number is taken modulo 4.
  void end_channel(uint32_t c);

  std::function<void(uint32_t channel)> on_transfer_end;
  uint64_t manual_transfers = 0;  // auto-request transfers run by the controller itself
  mem::LvMemory& memory;
  Channel channels[4];
  uint32_t dmaor = 0;
};

}  // namespace kavri::sh4
