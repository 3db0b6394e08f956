// The system ASIC's DMA engine for the G2 bus, the sound chip's bus: four
// channels that copy blocks between main or video memory and the G2 side
// (sound RAM), in the 256 bytes at 0x005F7800.
//
// The data moves at once when a transfer starts, word by word through guest
// memory as the guest's own accesses would (watches, the write hash and
// device windows see every word). Only the end is delayed for blocks longer
// than 128 bytes: 4 guest cycles per byte later, the channel's "g2dma" event
// updates the registers and raises normal interrupt 15 + channel. A start
// whose addresses or length the engine cannot serve is refused: counted,
// the channel disabled, error interrupt 79 raised, nothing copied.
#pragma once

#include <array>
#include <cstdint>

#include "core/holly_intc.h"
#include "core/mem/lv_memory.h"
#include "core/mem/mmio.h"
#include "core/scheduler.h"

namespace kavri::holly {

class G2Dma : public mem::MmioHandler {
 public:
  static constexpr uint32_t kWindowLo = 0x005F7800;
  static constexpr uint32_t kWindowHi = 0x005F7900;
  static constexpr uint32_t kChannels = 4;
  // Registers of channel n at 32 n within the window.
  static constexpr uint32_t kStag = 0x00;  // the G2-side address
  static constexpr uint32_t kStar = 0x04;  // the system-memory address
  static constexpr uint32_t kLen = 0x08;   // bit 31: disable at the end; bits 28-0 the length
  static constexpr uint32_t kDir = 0x0C;   // 0: system memory to G2, 1: G2 to system memory
  static constexpr uint32_t kTsel = 0x10;
  static constexpr uint32_t kEn = 0x14;
  static constexpr uint32_t kSt = 0x18;
  static constexpr uint32_t kSusp = 0x1C;  // bit 4 reads 1 while the channel is idle
  static constexpr uint32_t kG2Id = 0x80;
  static constexpr uint32_t kIdValue = 0x12;
  static constexpr uint32_t kIrqEnd = 15;      // + channel
  static constexpr uint32_t kIrqRefused = 79;
  static constexpr uint32_t kSuspIdle = 0x10;
  // Blocks up to this many bytes end inside the write that starts them.
  static constexpr uint32_t kAtOnceBytes = 128;
  static constexpr uint64_t kCyclesPerByte = 4;

  G2Dma(sched::Scheduler& scheduler, holly::Intc& intc, mem::LvMemory& memory);
  ~G2Dma() override;
  G2Dma(const G2Dma&) = delete;
  G2Dma& operator=(const G2Dma&) = delete;

  // The register word at (address & 0xFC) / 4, whatever the size.
  uint32_t read(uint32_t address, uint32_t size) override;
  // The register at address & 0xFC; the size is not looked at.
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  void start_transfer(uint32_t channel);
  // The end of a channel's transfer: registers past the block, channel idle,
  // its end interrupt raised.
  void finish_transfer(uint32_t channel);

  // A register of a channel.
  uint32_t& reg(uint32_t channel, uint32_t field) { return regs[(32 * channel + field) / 4]; }

  uint64_t transfers = 0;           // started and performed
  uint64_t bytes = 0;               // their lengths added up
  uint64_t refused = 0;             // starts refused by the address and length checks
  uint64_t bytes_to_sound_ram = 0;  // lengths of transfers into 0x00800000-0x00FFFFFF

  sched::Scheduler& scheduler;
  holly::Intc& intc;
  mem::LvMemory& memory;

  std::array<uint32_t, 64> regs{};
  std::array<int32_t, kChannels> channel_event{};
};

}  // namespace kavri::holly
