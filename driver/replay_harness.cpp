/*
 * Keeps one process-wide pointer to the current replay harness and produces the text printed about
 * it. switch_on_replay parses the function list, fills the harness and publishes it; finish_replay
 * withdraws it and formats its counters. The pointer does not own the harness, so whoever does
 * must withdraw it before destroying it.
 */
#include "driver/replay_harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kavri {

namespace {

ReplayHarness* g_replay_state = nullptr;

// Lets the compiler check the arguments against the format: argument 1 is the format, and the
// values start at argument 2.
std::string format_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string format_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It uses a copy because vsnprintf consumes its argument list and
  // the second pass needs a fresh one.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // The extra byte is for the terminator and is dropped again below: "  fn_8c010000\n" measures
    // 14, so the string grows to 15 and ends at 14.
    out.resize(size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(size_t(n));
  }
  va_end(args);
  return out;
}

}  // namespace

bool ReplayHarness::compared_anything() const {
  return calls_compared != 0 || skipped_device_writes != 0 || skipped_interrupts != 0 ||
         skipped_nonlocal != 0 || skipped_too_long != 0 || fp_mode_calls != 0 ||
         !fp_mode_functions.empty() || !disagreements.empty();
}

void set_replay_state(ReplayHarness* harness) { g_replay_state = harness; }

ReplayHarness* replay_state() { return g_replay_state; }

std::vector<uint32_t> parse_replay_functions(const std::string& text) {
  std::vector<uint32_t> out;
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    // Base 0 reads "0x10" as 16 and "010" as octal 8. Parsing stops quietly at the first thing
    // that is not a number: "1,,2" gives just 1, because one comma is skipped per number.
    unsigned long value = std::strtoul(p, &end, 0);
    if (end == p) break;
    out.push_back(uint32_t(value));
    p = end;
    if (*p == ',') ++p;
  }
  return out;
}

std::string switch_on_replay(ReplayHarness& harness, bool replay, bool self_check,
                             const std::string& only, const uint64_t& interrupts_delivered) {
  if (!replay && !self_check && only.empty()) return std::string();
  harness.functions = parse_replay_functions(only);
  // Keeps the address, not the value, so the counter must live as long as the harness uses it.
  harness.interrupt_count = &interrupts_delivered;
  harness.self_check = self_check;
  set_replay_state(&harness);
  return format_line(
      "replay: asked to compare %s against %s, but this build has no per-call comparison: "
      "nothing will be compared\n",
      harness.functions.empty() ? "every function" : "the named functions",
      harness.self_check ? "the translated code again (self-check)" : "the interpreter");
}

std::string replay_summary(const ReplayHarness& h) {
  if (!h.compared_anything())
    return "replay: no call was compared (this build has no per-call comparison), so nothing "
           "was checked\n";
  std::string out;
  // Calls in an unexpected floating-point mode are not part of this sum; they get their own line
  // below.
  unsigned long long skipped =
      h.skipped_device_writes + h.skipped_interrupts + h.skipped_nonlocal + h.skipped_too_long;
  out += format_line(
      "replay: %llu calls compared, %llu skipped (device writes %llu, interrupts %llu, non-local "
      "returns %llu, too long %llu), %zu disagreements\n",
      (unsigned long long)h.calls_compared, skipped, (unsigned long long)h.skipped_device_writes,
      (unsigned long long)h.skipped_interrupts, (unsigned long long)h.skipped_nonlocal,
      (unsigned long long)h.skipped_too_long, h.disagreements.size());
  out += format_line(
      "replay: %llu calls entered in a floating-point mode the emitter did not compile for, in "
      "%zu functions\n",
      (unsigned long long)h.fp_mode_calls, h.fp_mode_functions.size());
  for (uint32_t f : h.fp_mode_functions) out += format_line("  fn_%08x\n", f);
  for (const ReplayDisagreement& d : h.disagreements)
    out += format_line("  fn_%08x: %s\n", d.function, d.text.c_str());
  return out;
}

std::string finish_replay() {
  ReplayHarness* h = replay_state();
  if (!h) return std::string();
  // Withdrawn before formatting, so a second call finds nothing and returns an empty text.
  set_replay_state(nullptr);
  return replay_summary(*h);
}

}  // namespace kavri
