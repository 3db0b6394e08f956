// The replay harness record: what a per-call check of translated code against
// the interpreter (or against itself, in self-check mode) would count. The
// run driver builds one per run, publishes it for the run's duration when
// --replay, --replay-self-check or --replay-only asks for it, and prints its
// summary first among the end-of-run outputs.
//
// This build has no per-call comparison: nothing consults the published
// record during the run. The lines printed say so rather than announcing a
// comparison and reporting zero disagreements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mem/memory.h"
#include "core/sh4/context.h"

namespace kavri {

struct ReplayDisagreement {
  uint32_t function = 0;
  std::string text;
};

struct ReplayHarness {
  ReplayHarness(sh4::Context& ctx, Memory& memory) : ctx(ctx), memory(memory) {}

  const uint64_t* interrupt_count = nullptr;  // the machine's interrupts delivered, once on
  std::vector<uint32_t> functions;            // empty: every function
  bool self_check = false;
  uint64_t calls_compared = 0;
  uint64_t skipped_device_writes = 0;
  uint64_t skipped_interrupts = 0;
  uint64_t skipped_nonlocal = 0;
  uint64_t skipped_too_long = 0;
  uint64_t fp_mode_calls = 0;
  std::vector<uint32_t> fp_mode_functions;
  sh4::Context& ctx;
  Memory& memory;
  std::vector<ReplayDisagreement> disagreements;

  // True once any call was compared or skipped, or a finding was recorded.
  bool compared_anything() const;
};

// The process-wide replay state: none at process start.
void set_replay_state(ReplayHarness* harness);
ReplayHarness* replay_state();

// The --replay-only text as a list: a number (base prefix allowed), then an
// optional comma, repeated until the text ends or no number can be read.
std::vector<uint32_t> parse_replay_functions(const std::string& text);

// Set-up: switches the harness on when `replay` or `self_check` is set or
// `only` is not empty, fills it and publishes it. Returns the line for
// standard output, or an empty text when the harness stays off.
std::string switch_on_replay(ReplayHarness& harness, bool replay, bool self_check,
                             const std::string& only, const uint64_t& interrupts_delivered);

// The first end-of-run output: when a harness is published, unpublishes it
// and returns its summary; otherwise an empty text.
std::string finish_replay();

// The summary lines of one harness.
std::string replay_summary(const ReplayHarness& harness);

}  // namespace kavri
