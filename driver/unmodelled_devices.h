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

namespace kavri::pvr {

// The PowerVR core. Not modelled yet: its 2,048 registers keep what is
// written, and the TA FIFO and texture areas swallow writes (the first one
// reaches on_ta_data); no display list is decoded and nothing is rendered, so
// on_render is never called.
class Core {
 public:
  static constexpr uint32_t kRegisterBase = 0x005F8000;
  static constexpr uint32_t kRegisterCount = 2048;

  class TaArea : public mem::MmioHandler {
   public:
    explicit TaArea(Core& core) : core_(core) {}
    uint32_t read(uint32_t, uint32_t) override { return 0; }
    void write(uint32_t address, uint32_t value, uint32_t size) override;
    void write_burst(uint32_t address, const uint32_t* words) override;

   private:
    Core& core_;
  };

  Core() : ta_area(*this) {}

  mem::RegisterFile registers{kRegisterBase, kRegisterCount};
  TaArea ta_area;
  std::function<void()> on_ta_data;  // once, at the first FIFO data
  std::function<void()> on_render;   // at a render start (never yet)
  bool ta_data_seen = false;
  uint64_t renders = 0;
  uint64_t ta_writes = 0;
};

}  // namespace kavri::pvr

namespace kavri::holly {

// The system block (channel-2 DMA and friends). Not modelled yet: 64 plain
// registers over 0x005F6800-0x005F6900.
class SysBlock : public mem::RegisterFile {
 public:
  SysBlock() : RegisterFile(0x005F6800, 64) {}
  uint64_t ch2_transfers = 0;
};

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
