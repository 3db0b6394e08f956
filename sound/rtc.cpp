/*
 * Splits one 32-bit seconds count into two 16-bit halves behind a write enable; other offsets read
 * 0 and ignore writes.
 */
#include "sound/rtc.h"

namespace kavri::aica {

uint32_t Rtc::read(uint32_t address, uint32_t) {
  switch (address & 0xFF) {
    case 0x00:
      return seconds >> 16;
    case 0x04:
      return seconds & 0xFFFF;
    case 0x08:
      return write_enable;
    default:
      return 0;
  }
}

void Rtc::write(uint32_t address, uint32_t value, uint32_t) {
  switch (address & 0xFF) {
    case 0x00:
      if (write_enable) {
        seconds = (seconds & 0xFFFF) | ((value & 0xFFFF) << 16);
        // A low half written after this is dropped until the enable is set again.
        write_enable = 0;
      }
      break;
    case 0x04:
      if (write_enable) seconds = (seconds & 0xFFFF0000u) | (value & 0xFFFF);
      break;
    case 0x08:
      write_enable = value & 1;
      break;
    default:
      break;
  }
}

}  // namespace kavri::aica
