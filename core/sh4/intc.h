// The SH-4's on-chip interrupt controller: 15 source lines with their
// priorities, and the choice of the source the CPU accepts for a given SR.
#pragma once

#include <cstdint>

#include "core/mem/mmio.h"

namespace kavri::sh4 {

// Source numbers.
inline constexpr uint32_t kIrqIrl6 = 0;        // system-ASIC level-6 line
inline constexpr uint32_t kIrqIrl4 = 1;        // level-4 line
inline constexpr uint32_t kIrqIrl2 = 2;        // level-2 line
inline constexpr uint32_t kIrqTmu0 = 3;        // timer channel 0 underflow (1: 4, 2: 5)
inline constexpr uint32_t kIrqDmte0 = 6;       // DMA channel 0 transfer end (1-3: 7-9)
inline constexpr uint32_t kIrqDmae = 10;       // DMA address error
inline constexpr uint32_t kIrqSerialEri = 11;  // serial port sources 11-14
inline constexpr uint32_t kSourceCount = 15;

class Intc : public mem::MmioHandler {
 public:
  struct Resolution {
    uint32_t source = 0;
    uint32_t intevt = 0;
    uint32_t level = 0;
    bool acceptable = false;
  };

  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  void set_line(uint32_t source, bool asserted);
  // The best source the CPU accepts with this SR (T in bit 0). Nothing is
  // acknowledged.
  Resolution resolve(uint32_t sr) const;

  // The priority a source has now, and its INTEVT code.
  uint32_t priority(uint32_t source) const;
  static uint32_t intevt_code(uint32_t source);

  uint16_t ipra = 0;
  uint16_t iprb = 0;
  uint16_t iprc = 0;
  uint16_t icr = 0;
  uint32_t lines = 0;  // bit n = source n asserted
};

}  // namespace kavri::sh4
