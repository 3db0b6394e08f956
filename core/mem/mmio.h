// A device's register window as the memory map sees it.
#pragma once

#include <cstdint>

namespace kavri::mem {

// Every device with registers derives from this. The address a handler gets is
// the one its window list compares: the 29-bit physical address for windows in
// areas 0-7, the full 32-bit address for P4 windows and the UTLB arrays. Size is
// 1, 2 or 4; an 8-byte access arrives as two 4-byte accesses, lower address
// first. Written values are zero-extended. Narrow reads keep the low 8 or 16
// bits of what read returns.
class MmioHandler {
 public:
  virtual ~MmioHandler() = default;                                         // slot 0
  virtual uint32_t read(uint32_t address, uint32_t size) = 0;               // slot 1
  virtual void write(uint32_t address, uint32_t value, uint32_t size) = 0;  // slot 2
  // A 32-byte store-queue burst. By default eight 4-byte writes in address
  // order; only a device with a real burst path replaces it.
  virtual void write_burst(uint32_t address, const uint32_t* words) {  // slot 3
    for (uint32_t k = 0; k < 8; ++k) write(address + 4 * k, words[k], 4);
  }
};

}  // namespace kavri::mem
