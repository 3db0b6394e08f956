// A bare machine with the sound chip and the G2 DMA engine mapped at their
// windows; accesses are made the way the SH-4 makes them, through guest
// memory and the uncached mirror.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/system.h"
#include "sound/aica.h"
#include "sound/g2_dma.h"

namespace kavri::aica::test {

struct Rig {
  System machine;
  Aica chip{machine.scheduler, machine.holly_intc, machine.memory};
  holly::G2Dma g2{machine.scheduler, machine.holly_intc, machine.memory};

  Rig() {
    machine.memory.map_area(holly::G2Dma::kWindowLo, holly::G2Dma::kWindowHi, &g2);
    machine.memory.map_area(kWindowLo, kWindowHi, &chip);
  }

  // The SH-4's register accesses of the sound chip, by offset in its window.
  void w32(uint32_t offset, uint32_t value) { machine.memory.write32(0xA0700000u + offset, value); }
  void w16(uint32_t offset, uint32_t value) { machine.memory.write16(0xA0700000u + offset, uint16_t(value)); }
  void w8(uint32_t offset, uint32_t value) { machine.memory.write8(0xA0700000u + offset, uint8_t(value)); }
  uint32_t r32(uint32_t offset) { return machine.memory.read32(0xA0700000u + offset); }
  uint32_t r16(uint32_t offset) { return machine.memory.read16(0xA0700000u + offset); }
  uint32_t r8(uint32_t offset) { return machine.memory.read8(0xA0700000u + offset); }

  // The sound CPU's accesses, through the bus the core uses.
  void arm_w(uint32_t offset, uint32_t value, uint32_t size = 4) { chip.arm_bus.write_register(offset, value, size); }
  uint32_t arm_r(uint32_t offset, uint32_t size = 4) { return chip.arm_bus.read_register(offset, size); }

  bool irq(uint32_t n) const { return machine.holly_intc.pending(n); }

  // Runs the sample event `n` times.
  void samples(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t due = machine.scheduler.deadline(chip.sample_event);
      machine.scheduler.run_until(due);
    }
  }

  void poke_sound(uint32_t address, uint32_t value) {
    std::memcpy(machine.memory.sound_ram.data() + (address & 0x1FFFFF), &value, 4);
  }
  uint32_t peek_sound(uint32_t address) const {
    uint32_t v;
    std::memcpy(&v, machine.memory.sound_ram.data() + (address & 0x1FFFFF), 4);
    return v;
  }
};

}  // namespace kavri::aica::test
