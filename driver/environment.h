// Developer switches that the run driver reads from KAVRI_ variables while it
// assembles the machine. Each parser takes the variable's text (null when the
// variable is absent).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/runtime.h"

namespace kavri {

struct GuestRange {
  uint32_t lo = 0;
  uint32_t hi = 0;  // exclusive
};

// KAVRI_INTERP_RANGE "lo:hi"; nothing without a colon.
std::optional<GuestRange> parse_interp_range(const char* text);

// KAVRI_INTERP_FUNCS "start[:end],...": an item without an end is the empty
// range [start, start); reading stops at the first item that does not begin
// with a number.
std::vector<sh4::InterpretedFunction> parse_interp_funcs(const char* text);

// KAVRI_WATCH_WRITE / KAVRI_WATCH_READ "addr[:len]" (len 4 by default): the
// physical range [addr & 0x1FFFFFFF, that + len), its end kept within the
// 29-bit space rather than wrapping round to a small number.
GuestRange parse_watch_range(const char* text);

struct FrameWindow {
  uint64_t first = 0;
  uint64_t last = ~uint64_t(0);  // inclusive
};

// KAVRI_WATCH_READ_FRAMES "first[:last]".
FrameWindow parse_frame_window(const char* text);

}  // namespace kavri
