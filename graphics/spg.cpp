/*
 * Runs a line counter on one scheduler event that re-arms itself, and derives interrupts, blanking
 * and field state from the counter at each step. A write to the load or control register, a pixel
 * clock change and a reset each recompute the period and restart the current line's timing. The
 * other registers are just stored; on_line() and the status read use the blanking values as they
 * stand at that moment.
 */
#include "graphics/spg.h"

#include <cstdlib>

namespace kavri::pvr {

namespace {

constexpr uint64_t kCpuHz = 200000000;

}  // namespace

Spg::Spg(sched::Scheduler& s, holly::Intc& i) : scheduler(s), intc(i) {
  set_reset_values();
  // The event must be added before update_line_period(), which schedules it by this handle.
  event = scheduler.add("spg-line", [this](uint64_t, uint64_t) { on_line(); });
  update_line_period();
}

void Spg::set_reset_values() {
  hblank_int = 0x031D0000u;
  vblank_int = 0x00150104u;
  control = 0;
  hblank = 0x007E0345u;
  load = 0x01060359u;
  vblank = 0x00150104u;
  width = 0x07F1933Fu;
}

void Spg::reset() {
  set_reset_values();
  line = 0;
  in_vblank = false;
  odd_field = false;
  field_count = 0;
  update_line_period();
}

uint32_t Spg::parse_refresh_multiplier(const char* text) {
  if (!text || !*text) return 1;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  // Trailing text rejects the whole value: "2x" gives 1, and so does 5. Base 0 also accepts "0x2".
  if (*end != '\0' || value < 1 || value > 4) return 1;
  return uint32_t(value);
}

uint32_t Spg::refresh_multiplier() {
  static const uint32_t multiplier = parse_refresh_multiplier(std::getenv("KAVRI_REFRESH_MULT"));
  return multiplier;
}

void Spg::set_pixel_clock(bool mhz27) {
  pixel_clock_27mhz = mhz27;
  update_line_period();
}

void Spg::update_line_period() {
  const uint64_t clocks = uint64_t(load & 0x3FFu) + 1;
  // The reset load value gives 857 + 1 clocks, at 13.5 MHz 12711 cycles a line; control bit 4
  // would halve that to 6355.
  uint64_t period = clocks * kCpuHz / (pixel_clock_27mhz ? 27000000u : 13500000u);
  if (control & 0x10u) period >>= 1;
  period /= refresh_multiplier();
  if (period == 0) period = 1;
  line_period = period;
  scheduler.schedule(event, period);
}

void Spg::on_line() {
  line = (line + 1) % (((load >> 16) & 0x3FFu) + 1);
  if (line == (vblank_int & 0x3FFu)) intc.raise(kIrqVblankIn);
  if (line == ((vblank_int >> 16) & 0x3FFu)) {
    intc.raise(kIrqVblankOut);
    if (on_frame) on_frame();
  }
  if (line == (vblank & 0x3FFu)) in_vblank = true;
  // Tested after the start line, so when both name the same line in_vblank ends up false.
  if (line == ((vblank >> 16) & 0x3FFu)) in_vblank = false;
  const uint32_t mode = (hblank_int >> 12) & 3u;
  if ((mode == 0 && line == ((hblank_int >> 16) & 0x3FFu)) || mode == 2) intc.raise(kIrqHblank);
  if (line == 0) {
    odd_field = (control & 0x10u) && !odd_field;
    ++field_count;
  }
  scheduler.schedule(event, line_period);
}

uint32_t Spg::read(uint32_t address, uint32_t) {
  switch (address) {
    case kSpgHblankInt: return hblank_int;
    case kSpgVblankInt: return vblank_int;
    case kSpgControl: return control;
    case kSpgHblank: return hblank;
    case kSpgLoad: return load;
    case kSpgVblank: return vblank;
    case kSpgWidth: return width;
    case kSpgStatus: {
      const bool blank = in_vblank || line >= (vblank & 0x3FFu);
      return line | (odd_field ? 0x400u : 0u) | (blank ? 0x800u : 0u) | (in_vblank ? 0x2000u : 0u);
    }
    default: return 0;
  }
}

void Spg::write(uint32_t address, uint32_t value, uint32_t) {
  switch (address) {
    case kSpgHblankInt: hblank_int = value; break;
    case kSpgVblankInt: vblank_int = value; break;
    case kSpgControl: control = value; update_line_period(); break;
    case kSpgHblank: hblank = value; break;
    case kSpgLoad: load = value; update_line_period(); break;
    case kSpgVblank: vblank = value; break;
    case kSpgWidth: width = value; break;
    default: break;
  }
}

}  // namespace kavri::pvr
