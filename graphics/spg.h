// The sync pulse generator of the PowerVR core: a scan-line clock in guest
// cycles derived from the video-timing registers, the vertical- and
// horizontal-blank interrupts, the beam position in SPG_STATUS, the field
// count, and the per-frame hook at the end of vertical blank.
#pragma once

#include <cstdint>
#include <functional>

#include "core/holly_intc.h"
#include "core/mem/mmio.h"
#include "core/scheduler.h"

namespace kavri::pvr {

inline constexpr uint32_t kSpgHblankInt = 0x005F80C8;
inline constexpr uint32_t kSpgVblankInt = 0x005F80CC;
inline constexpr uint32_t kSpgControl = 0x005F80D0;
inline constexpr uint32_t kSpgHblank = 0x005F80D4;
inline constexpr uint32_t kSpgLoad = 0x005F80D8;
inline constexpr uint32_t kSpgVblank = 0x005F80DC;
inline constexpr uint32_t kSpgWidth = 0x005F80E0;
inline constexpr uint32_t kSpgStatus = 0x005F810C;

// Interrupt numbers the generator raises on the system-ASIC controller.
inline constexpr uint32_t kIrqVblankIn = 3;
inline constexpr uint32_t kIrqVblankOut = 4;
inline constexpr uint32_t kIrqHblank = 5;

class Spg : public mem::MmioHandler {
 public:
  Spg(sched::Scheduler& scheduler, holly::Intc& intc);

  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;

  void reset();
  void set_pixel_clock(bool mhz27);
  // Recomputes the line period and re-arms the line event one period from now.
  void update_line_period();
  // The "spg-line" event.
  void on_line();

  // The refresh multiplier from KAVRI_REFRESH_MULT (1 to 4, else 1), read once.
  static uint32_t refresh_multiplier();
  // The conversion behind it, for a given text (null = not set).
  static uint32_t parse_refresh_multiplier(const char* text);

  std::function<void()> on_frame;

  uint32_t hblank_int = 0;
  uint32_t vblank_int = 0;
  uint32_t control = 0;
  uint32_t hblank = 0;
  uint32_t load = 0;
  uint32_t vblank = 0;
  uint32_t width = 0;

  sched::Scheduler& scheduler;
  holly::Intc& intc;
  int32_t event = -1;
  bool pixel_clock_27mhz = false;
  uint64_t line_period = 1;
  uint32_t line = 0;
  bool in_vblank = false;
  bool odd_field = false;
  uint64_t field_count = 0;

 private:
  void set_reset_values();
};

}  // namespace kavri::pvr
