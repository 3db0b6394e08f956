// The console's real-time clock as the SH-4 sees it: a count of seconds
// since 1950-01-01 00:00 presented as two 16-bit registers and a write
// enable, in the 256-byte window at 0x00710000. Registers are selected by the
// low byte of the address alone; the access size is not looked at.
//
//   0x00  bits 31-16 of the seconds; a write with the enable set stores
//         them and ends the enable
//   0x04  bits 15-0; a write with the enable set stores them
//   0x08  the enable, bit 0 of the last value written
//
// So the guest sets the clock with 1 to 0x08, the low half to 0x04, then the
// high half to 0x00. The run driver sets the start value and advances the
// seconds once per guest second through the fields.
#pragma once

#include <cstdint>

#include "core/mem/mmio.h"

namespace kavri::aica {

class Rtc : public mem::MmioHandler {
 public:
  static constexpr uint32_t kWindowLo = 0x00710000;
  static constexpr uint32_t kWindowHi = 0x00710100;
  // Seconds from the console's epoch (1950) to the host's (1970).
  static constexpr uint32_t kEpochOffset = 631152000;

  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  uint32_t seconds = 0;       // since 1950-01-01 00:00
  uint32_t write_enable = 0;  // 0 or 1
};

}  // namespace kavri::aica
