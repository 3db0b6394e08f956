// Register windows that only need to be plausible: plain registers that keep
// what is written, a region that reads zero, and the serial port's transmit
// side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mem/mmio.h"

namespace kavri::mem {

// A block of 32-bit registers starting at `base` (as the map passes addresses).
class RegisterFile : public MmioHandler {
 public:
  RegisterFile(uint32_t base, uint32_t count);
  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  uint32_t base;
  std::vector<uint32_t> regs;
};

// Reads 0, ignores writes.
class NullRegion : public MmioHandler {
 public:
  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;
};

// The serial port: keeps every byte sent through SCFTDR2 and reports the
// transmitter as always empty, so the title never waits to send.
class SerialCapture : public MmioHandler {
 public:
  SerialCapture() = default;
  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  std::string text;
};

}  // namespace kavri::mem
