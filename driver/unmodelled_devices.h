// Devices of the console that the run driver maps but that are not modelled
// yet: each keeps only its register window (plain registers that hold what is
// written, or a region that reads zero), its callbacks and zeroed counters, so
// a title can touch their registers and the report has something to read.
// Each class carries its final name; the full device replaces it here.
// The real-time clock is complete: it is nothing more than its registers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/mem/mmio.h"
#include "core/mem/register_blocks.h"

namespace kavri::holly {

// The G2 DMA engine. Not modelled yet: 64 plain registers over
// 0x005F7800-0x005F7900; no transfer runs.
class G2Dma : public mem::RegisterFile {
 public:
  G2Dma() : RegisterFile(0x005F7800, 64) {}
  uint64_t transfers = 0;
};

}  // namespace kavri::holly

namespace kavri::aica {

// The sound chip. Not modelled yet: its 32 KB register window keeps what is
// written (as 32-bit words), the sound CPU does not run and no sample is
// produced, so on_sample is never called.
class Aica : public mem::RegisterFile {
 public:
  Aica() : RegisterFile(0x00700000, 0x2000) {}
  std::function<void(int16_t left, int16_t right)> on_sample;
  float gain = 1.0f;
  bool limiter = false;
  uint64_t samples = 0;
};

// The console's real-time clock: seconds since 1950 as two 16-bit registers
// and a write enable, in the 256-byte window at 0x00710000.
class Rtc : public mem::MmioHandler {
 public:
  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  uint32_t seconds = 0;
  uint32_t write_enable = 0;
};

}  // namespace kavri::aica
