// The SH-4 interpreter: runs guest code one instruction at a time on the
// shared context and memory, for whatever translated code does not cover, and
// calls back into translated functions where its caller allows it.
#pragma once

#include <cstdint>

#include "core/mem/memory.h"
#include "core/runtime.h"
#include "core/sh4/context.h"
#include "core/sh4/decoder.h"
#include "core/sh4/fsca_table.h"

namespace kavri::sh4 {

struct InterpreterOptions {
  // Every call or tail-jump target that starts a translated function runs natively.
  bool native_all_calls = false;
  // Otherwise only targets in [native_lo, native_hi) may (compared unmasked).
  uint32_t native_lo = 0;
  uint32_t native_hi = 0;
  // Catch a NonLocalReturn escaping a native call and go on at its target.
  bool catch_nonlocal = false;
  // 0 = no limit; otherwise the run ends once the statistics count this many steps.
  uint64_t step_limit = 0;
};

struct InterpreterStats {
  uint64_t runs = 0;
  uint64_t steps = 0;
  uint64_t native_calls = 0;
};

// Results of interpret().
inline constexpr int kInterpretReachedStop = 0;  // a branch, return or native tail call reached the stop address
inline constexpr int kInterpretRte = 1;          // an RTE ended the handler the caller runs
inline constexpr int kInterpretStepLimit = 2;    // the step limit was reached

// Runs from the context's PC. Exceptions pass through: NonLocalReturn (unless
// catch_nonlocal), StopRun and the error of unimplemented_instruction.
int interpret(Context& ctx, Memory& mem, uint32_t stop_address, const InterpreterOptions& options,
              InterpreterStats* stats = nullptr);

struct NativeCallContext {
  Context& ctx;
  Memory& mem;
  const InterpreterOptions& options;
};

struct ExecutionContext {
  Context& ctx;
  Memory& mem;
  const InterpreterOptions& options;
  InterpreterStats& stats;
  uint32_t stop_address;
};

// Runs a translated entry function: false when it returned, true when a
// NonLocalReturn was caught (PC then holds its target).
bool call_native(const NativeCallContext& native, EntryFn entry);

// Runs one instruction at `pc` that is neither a branch nor RTE. PC is not
// moved on (TRAPA alone writes it before its hook runs).
void interpreter_execute(ExecutionContext& ex, uint32_t pc, DecodedInstruction d);
// The FPU kinds (op ids 173-201).
void interpreter_execute_fpu(ExecutionContext& ex, uint32_t pc, DecodedInstruction d);

}  // namespace kavri::sh4
