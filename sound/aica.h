// The sound chip as the SH-4 and its ARM7 sound CPU see it: a 32 KB register
// window at 0x00700000, three timers, the interrupt logic toward the SH-4
// (system-ASIC interrupt 33) and toward the ARM7 (a fast interrupt with a
// 3-bit level), the ARM7's reset line, and the clock of the whole chip, the
// "aica.sample" event that makes one stereo sample every 4535 guest cycles.
//
// The registers are a byte image of the window, served as 16-bit
// little-endian registers: every read by either CPU comes from the image
// (the ARM7's reads of 0x2D00-0x2D07 aside), and side effects are decoded on
// write. A 32-bit access reaches one register, never two.
//
// Interrupt bits, the same toward the ARM7 (SCIEB, SCIPD, SCIRE) and toward
// the SH-4 (MCIEB, MCIPD, MCIRE): bit 5 the request of the other CPU, bits
// 6-8 timers A-C, bit 10 once per output sample. The enable, pending and
// reset registers take the written value as the whole register's new
// content whichever of their bytes is addressed.
//
// Everything runs on the one host thread, inside the sample event or inside a
// register access by either CPU; the two never interleave.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "arm7/arm_bus.h"
#include "arm7/arm_core.h"
#include "core/holly_intc.h"
#include "core/mem/lv_memory.h"
#include "core/mem/mmio.h"
#include "core/scheduler.h"
#include "sound/sound_engine.h"

namespace kavri::aica {

// The window the chip serves, [lo, hi) of the physical address space.
inline constexpr uint32_t kWindowLo = 0x00700000;
inline constexpr uint32_t kWindowHi = 0x00708000;
inline constexpr uint32_t kRegisterBytes = 0x8000;

inline constexpr uint64_t kSamplePeriod = 4535;          // guest cycles per output sample
inline constexpr int32_t kArmCyclesPerSample = 512;      // the ARM7's grant per sample
inline constexpr uint32_t kSh4Interrupt = 33;            // system-ASIC external interrupt

// Register offsets.
inline constexpr uint32_t kRegRing = 0x2804;          // RBL 14-13, RBP 11-0
inline constexpr uint32_t kRegMidi = 0x2808;
inline constexpr uint32_t kRegMonitorSelect = 0x280C;  // MSLC 13-8
inline constexpr uint32_t kRegMonitorChannel = 0x2810;  // LP, SGC, EG; CA at 0x2814
inline constexpr uint32_t kRegTimerA = 0x2890;        // +4 B, +8 C: count 7-0, prescale 10-8
inline constexpr uint32_t kRegScieb = 0x289C;
inline constexpr uint32_t kRegScipd = 0x28A0;
inline constexpr uint32_t kRegScire = 0x28A4;
inline constexpr uint32_t kRegScilv0 = 0x28A8;  // +4 SCILV1, +8 SCILV2
inline constexpr uint32_t kRegMcieb = 0x28B4;
inline constexpr uint32_t kRegMcipd = 0x28B8;
inline constexpr uint32_t kRegMcire = 0x28BC;
inline constexpr uint32_t kRegArmReset = 0x2C00;  // bit 0: the ARM7 held
inline constexpr uint32_t kRegArmLevel = 0x2D00;  // the ARM7 reads its latched level here
inline constexpr uint32_t kRegArmAck = 0x2D04;    // the ARM7 acknowledges with bit 0

// Interrupt bits.
inline constexpr uint32_t kIntCpu = 1u << 5;
inline constexpr uint32_t kIntTimerA = 1u << 6;  // B and C follow
inline constexpr uint32_t kIntSample = 1u << 10;
inline constexpr uint32_t kIntMask = 0x7FF;

class Aica : public mem::MmioHandler {
 public:
  // Builds the chip with its ARM7 held in reset (byte 0x2C00 = 1) and arms
  // "aica.sample" one sample period ahead.
  Aica(sched::Scheduler& scheduler, holly::Intc& intc, mem::LvMemory& memory);
  ~Aica() override;
  Aica(const Aica&) = delete;
  Aica& operator=(const Aica&) = delete;

  // The SH-4's accesses: physical addresses of the window.
  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  // The chip's own register access, shared by both CPUs; the offset is taken
  // modulo 0x8000. A read of size 1 returns the byte at the offset, any other
  // size the 16-bit register at the offset with bit 0 cleared. A write of
  // size 1 stores the byte; any other size stores the low 16 bits at the
  // offset with bit 0 cleared.
  uint32_t read_register(uint32_t offset, uint32_t size);
  void write_register(uint32_t offset, uint32_t value, uint32_t size);

  // The sample event's work, the timers' step and the two interrupt outputs.
  void sample_tick();
  void timer_tick();
  void update_arm_irq();
  void update_sh4_irq();

  // The 16-bit register at an even offset.
  uint16_t reg16(uint32_t offset) const {
    return uint16_t(registers[offset] | registers[offset + 1] << 8);
  }

  // The sound CPU's view of the chip: sound RAM and the register window,
  // with the ARM7's own interrupt registers at 0x2D00-0x2D07.
  class ArmSide : public ArmBus {
   public:
    ArmSide(Aica& chip, uint8_t* sound_ram) : chip_(chip), sound_ram_(sound_ram) {}
    uint8_t* sound_ram() override { return sound_ram_; }
    // 0x2D00-0x2D03: the latched level; 0x2D04-0x2D07: 0; otherwise the
    // chip's register read.
    uint32_t read_register(uint32_t offset, uint32_t size) override;
    // 0x2D00-0x2D03 ignored; 0x2D04-0x2D07 acknowledge with bit 0 set;
    // neither is stored or counted. Otherwise counted and the chip's write.
    void write_register(uint32_t offset, uint32_t value, uint32_t size) override;

   private:
    Aica& chip_;
    uint8_t* sound_ram_;  // the memory's sound RAM, given before the core asks for it
  };

  std::function<void(int16_t left, int16_t right)> on_sample;  // the sample sink, may be empty
  int16_t left = 0;
  int16_t right = 0;
  std::array<uint8_t, kRegisterBytes> registers{};
  ArmSide arm_bus;  // built with the memory's sound RAM
  ArmCore arm{arm_bus};
  SoundEngine engine;

  uint64_t samples = 0;               // sample events run
  uint64_t timer_interrupts = 0;      // timer wraps
  uint64_t sh4_interrupt_raises = 0;  // interrupt 33 going from clear to raised
  uint64_t channel_writes = 0;        // writes into 0x0000-0x1FFF
  uint64_t dsp_writes = 0;            // writes at 0x3000 and above
  uint64_t scpu_sh4_to_arm = 0;       // SCIPD writes with bit 5
  uint64_t scpu_arm_to_sh4 = 0;       // MCIPD writes with bit 5
  uint64_t arm_register_writes = 0;   // ARM7 writes that reach the register decode
  uint64_t sh4_register_writes = 0;   // every SH-4 write

  sched::Scheduler& scheduler;
  holly::Intc& intc;
  mem::LvMemory& memory;

  std::array<uint32_t, 3> timer_period{1, 1, 1};     // samples per count, A-C
  std::array<uint32_t, 3> timer_countdown{1, 1, 1};  // samples left until the next count
  int32_t sample_event = -1;

 private:
  void store(uint32_t offset, uint32_t value, uint32_t size);
  void set_reg16(uint32_t offset, uint32_t value) {
    registers[offset] = uint8_t(value);
    registers[offset + 1] = uint8_t(value >> 8);
  }
};

}  // namespace kavri::aica
