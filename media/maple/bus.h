// The Maple peripheral bus as the title sees it: the DMA registers in the
// system ASIC's space, the descriptor list the title builds in guest RAM, and
// four ports of one main unit and five sub-units each.
//
// Starting a transfer walks the whole list at once and asks the devices; the
// replies are written to guest memory, followed by the Maple-DMA-end
// interrupt, from the "maple-dma" event after the time the frames would take
// on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/holly_intc.h"
#include "core/mem/lv_memory.h"
#include "core/mem/mmio.h"
#include "core/scheduler.h"
#include "media/maple/device.h"

namespace kavri::maple {

// The window the bus serves, [lo, hi) of the physical address space.
inline constexpr uint32_t kWindowLo = 0x005F6C00;
inline constexpr uint32_t kWindowHi = 0x005F6D00;

inline constexpr uint32_t kRegMDSTAR = 0x005F6C04;
inline constexpr uint32_t kRegMDTSEL = 0x005F6C10;
inline constexpr uint32_t kRegMDEN = 0x005F6C14;
inline constexpr uint32_t kRegMDST = 0x005F6C18;
inline constexpr uint32_t kRegMSYS = 0x005F6C80;
inline constexpr uint32_t kRegMSHTCL = 0x005F6C88;
inline constexpr uint32_t kRegMDAPRO = 0x005F6C8C;
inline constexpr uint32_t kRegMMSEL = 0x005F6CE8;

inline constexpr uint32_t kIrqMapleDma = 12;
inline constexpr uint32_t kMaxDescriptors = 1024;
inline constexpr uint32_t kPorts = 4;
inline constexpr uint32_t kSubUnits = 5;
// The reply a frame gets when no device sits in the slot it addresses.
inline constexpr uint32_t kNoDeviceReply = 0xFFFFFFFF;

// Wire rates of the two directions, in bits per second, and the guest clock.
inline constexpr uint64_t kSendBitsPerSecond = 2000000;
inline constexpr uint64_t kReceiveBitsPerSecond = 740000;
inline constexpr uint64_t kGuestCyclesPerSecond = 200000000;

// The time a transfer of `sent` and `received` bits takes, in guest cycles
// (at least 1).
uint64_t transfer_delay(uint64_t sent_bits, uint64_t received_bits);

struct MapleResponse {
  uint32_t address;             // where the block goes (32-byte aligned physical)
  std::vector<uint32_t> words;  // header then data, in the byte order the guest gets
};

class Bus : public mem::MmioHandler {
 public:
  Bus(sched::Scheduler& scheduler, holly::Intc& intc, mem::LvMemory& memory);
  ~Bus() override;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  // The vertical-blank start, once per guest frame.
  void on_vblank();

  // Puts a device into a slot (the port is taken modulo 4); the one there
  // before is destroyed. A sub-unit number of 5 or more destroys `device` and
  // changes nothing.
  void attach(uint32_t port, std::unique_ptr<Device> device);
  void attach_subunit(uint32_t port, uint32_t subunit, std::unique_ptr<Device> device);

  // Walks the descriptor list and arms the completion.
  void run_dma();
  // The "maple-dma" event: writes the replies and raises the interrupt.
  void complete_dma();

  // Registers, as the guest last set them.
  uint32_t MDSTAR = 0;
  uint32_t MDTSEL = 0;
  uint32_t MDEN = 0;
  uint32_t MDST = 0;
  uint32_t MSYS = 0x3A980000;
  uint32_t MSHTCL = 0;  // what a read of the hard-trigger clear returns
  uint32_t MDAPRO = 0x7F00;
  uint32_t MMSEL = 1;

  uint64_t transfers = 0;
  uint64_t frames = 0;
  uint64_t empty_frames = 0;

  sched::Scheduler& scheduler;
  holly::Intc& intc;
  mem::LvMemory& memory;

  std::array<std::unique_ptr<Device>, kPorts> units;
  std::array<std::array<std::unique_ptr<Device>, kSubUnits>, kPorts> subunits;
  std::array<uint64_t, 256> frames_by_recipient{};
  std::array<uint64_t, 256> frames_by_command{};
  std::vector<MapleResponse> responses;
  int32_t dma_event = -1;
  bool hard_trigger_latch = false;

 private:
  uint32_t guest_read(uint32_t address);
  void guest_write(uint32_t address, uint32_t value);
};

}  // namespace kavri::maple
