// A bare machine with the graphics devices built and mapped as the run driver
// maps them, and a builder for display lists of known forms.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/sh4/dmac.h"
#include "core/system.h"
#include "graphics/devices/pvr_core.h"
#include "graphics/devices/sys_block.h"

namespace kavri::pvr::test {

struct Rig {
  System machine;
  mem::LvMemory& memory = machine.memory;
  Core core{machine.scheduler, machine.holly_intc, machine.spg, machine.memory};
  sh4::Dmac dmac{machine.memory};
  holly::SysBlock sysblock{dmac, machine.holly_intc, machine.memory, core};

  Rig() {
    memory.map_area(0x005F8000, 0x005FA000, &core);
    memory.map_area(0x10000000, 0x12000000, &core);
    memory.map_p4(0xFFA00000, 0xFFA00044, &dmac);
    memory.map_area(0x005F6800, 0x005F6900, &sysblock);
  }

  // Register accesses as the title makes them, through the uncached mirror.
  void reg(uint32_t address, uint32_t value) { memory.write32(0xA0000000u | address, value); }
  uint32_t reg(uint32_t address) { return memory.read32(0xA0000000u | address); }
  bool pending(uint32_t n) const { return machine.holly_intc.pending(n); }

  void put_ram(uint32_t address, const std::vector<uint32_t>& words) {
    std::memcpy(memory.main_ram.data() + (address & 0xFFFFFFu), words.data(), words.size() * 4);
  }

  // Channel-2 DMA as a title starts it: DMAOR and SAR2 on the SH-4 side,
  // then destination, length and start on the system block.
  void ch2_dma(uint32_t dmaor, uint32_t sar2, uint32_t dst, uint32_t len) {
    memory.write32(0xFFA00040u, dmaor);
    memory.write32(0xFFA00020u, sar2);
    reg(0x005F6800, dst);
    reg(0x005F6804, len);
    reg(0x005F6808, 1);
  }
};

// PCW fields.
inline constexpr uint32_t kEndOfStrip = 1u << 28;
inline constexpr uint32_t kTwoVolumes = 1u << 6;
inline constexpr uint32_t kTextured = 1u << 3;
inline constexpr uint32_t kOffset = 1u << 2;
inline constexpr uint32_t colour(uint32_t type) { return type << 4; }
inline constexpr uint32_t pcw(uint32_t param_type, uint32_t list, uint32_t flags = 0) {
  return param_type << 29 | list << 24 | flags;
}

// A display list as 32-byte units. A parameter's first unit starts with its
// PCW; every further unit of a 64-byte parameter starts with 0, the PCW of an
// end of list, so that a parser that takes it for a parameter of its own
// shows it in the list-end counts.
struct DisplayList {
  std::vector<uint32_t> words;

  void add(uint32_t first_word, uint32_t units) {
    for (uint32_t u = 0; u < units; ++u) {
      const uint32_t base = uint32_t(words.size());
      for (uint32_t k = 0; k < 8; ++k) words.push_back(u == 0 && k == 0 ? first_word : 0x3F800000u + base + k);
      if (u > 0) words[base] = 0;
    }
  }
  uint32_t units() const { return uint32_t(words.size() / 8); }
};

}  // namespace kavri::pvr::test
