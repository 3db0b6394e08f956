/*
 * Turns the text of the developer switches into ranges and windows. Numbers are read with base 0,
 * so 0x means hexadecimal and a leading 0 octal, and a null text gives an empty result or the
 * defaults.
 */
#include "driver/environment.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kavri {

namespace {

uint32_t u32_at(const char* text, char** end) {
  return static_cast<uint32_t>(std::strtoul(text, end, 0));
}

}  // namespace

std::optional<GuestRange> parse_interp_range(const char* text) {
  if (!text) return std::nullopt;
  const char* colon = std::strchr(text, ':');
  if (!colon) return std::nullopt;
  return GuestRange{u32_at(text, nullptr), u32_at(colon + 1, nullptr)};
}

std::vector<sh4::InterpretedFunction> parse_interp_funcs(const char* text) {
  std::vector<sh4::InterpretedFunction> pairs;
  if (!text) return pairs;
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    uint32_t start = u32_at(p, &end);
    if (end == p) break;  // not a number
    uint32_t stop = start;
    p = end;
    if (*p == ':') {
      stop = u32_at(p + 1, &end);
      p = end;
    }
    // "0x100:0x200,0x300" gives {0x100, 0x200} and then {0x300, 0x300}.
    pairs.push_back({start, stop});
    // Go on after the next comma, if there is one.
    const char* comma = std::strchr(p, ',');
    if (!comma) break;
    p = comma + 1;
  }
  return pairs;
}

GuestRange parse_watch_range(const char* text) {
  // The start lies above the end, so no address is inside.
  if (!text) return {1, 0};
  uint32_t lo = u32_at(text, nullptr) & 0x1FFFFFFFu;
  const char* colon = std::strchr(text, ':');
  uint64_t length = colon ? u32_at(colon + 1, nullptr) : 4u;
  // Summed in 64 bits so that a large length cannot wrap before the limit is applied: 0x1FFFFFFE:8
  // reaches 0x20000006 and is cut to 0x20000000.
  uint64_t hi = uint64_t(lo) + length;
  if (hi > 0x20000000u) hi = 0x20000000u;
  return {lo, static_cast<uint32_t>(hi)};
}

FrameWindow parse_frame_window(const char* text) {
  FrameWindow window;
  if (!text) return window;
  window.first = std::strtoull(text, nullptr, 0);
  if (const char* colon = std::strchr(text, ':')) window.last = std::strtoull(colon + 1, nullptr, 0);
  return window;
}

}  // namespace kavri
