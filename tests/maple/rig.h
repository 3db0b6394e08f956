// A bare machine with the Maple bus mapped at its window, and helpers to lay
// out guest memory byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/system.h"
#include "media/maple/bus.h"

namespace kavri::maple::test {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
// A 32-bit word as the guest stores it (little-endian).
inline Bytes le(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }
inline Bytes le_words(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words) append(out, le(w));
  return out;
}
inline Bytes reversed_words(const Bytes& in) {
  Bytes out(in.size());
  for (size_t i = 0; i + 3 < in.size(); i += 4)
    for (size_t k = 0; k < 4; ++k) out[i + k] = in[i + 3 - k];
  return out;
}

struct Rig {
  System machine;
  Bus bus{machine.scheduler, machine.holly_intc, machine.memory};

  Rig() { machine.memory.map_area(kWindowLo, kWindowHi, &bus); }

  // Register accesses the way the title makes them, through the uncached mirror.
  void reg(uint32_t address, uint32_t value) { machine.memory.write32(0xA0000000u | address, value); }
  uint32_t reg(uint32_t address) { return machine.memory.read32(0xA0000000u | address); }

  void put(uint32_t address, const Bytes& bytes) {
    std::memcpy(machine.memory.main_ram.data() + (address & 0xFFFFFFu), bytes.data(), bytes.size());
  }
  Bytes get(uint32_t address, size_t n) {
    const uint8_t* p = machine.memory.main_ram.data() + (address & 0xFFFFFFu);
    return Bytes(p, p + n);
  }
  uint64_t deadline() { return machine.scheduler.deadline(bus.dma_event); }
  // Lets the transfer under way complete.
  void finish() {
    if (deadline() != sched::kIdle) machine.scheduler.run_until(deadline());
  }
  // Enables the bus, selects the byte order, and starts a transfer from the list at `list`.
  void start(uint32_t list, uint32_t mmsel) {
    reg(kRegMMSEL, mmsel);
    reg(kRegMDEN, 1);
    reg(kRegMDSTAR, list);
    reg(kRegMDST, 1);
  }
};

}  // namespace kavri::maple::test
