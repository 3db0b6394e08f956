// The guest-code runtime: the registry of translated functions, the dispatch
// caches, interpreted ranges, and the operations through which translated
// code, the interpreter and the machine call, resume and leave guest code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/mem/memory.h"
#include "core/sh4/context.h"
#include "core/sh4/hooks.h"

namespace kavri::sh4 {

using EntryFn = void (*)(Context&, Memory&);
// A resumable body. Its dispatch compares the 29-bit form of pc (pc & kPhysMask)
// with its resume points, since targets arrive in whatever mirror the title
// used (0x8c......, 0xac......); 0 and the start run from the start.
using ResumeFn = void (*)(Context&, Memory&, uint32_t);

// One registry entry. Field order is the registration tables' layout.
struct TranslatedFunction {
  uint32_t start;  // masked to 29 bits on registration
  EntryFn entry;
  const uint16_t* signature;  // halfwords that must be in memory at start, or null
  uint32_t signature_length;
  uint32_t end;     // exclusive, masked to 29 bits; 0 = no known extent
  ResumeFn resume;  // or null
};

// Thrown (by value, only by nonlocal_return) to continue at a guest address
// that belongs to a frame other than the host caller. Deliberately not a
// standard exception.
struct NonLocalReturn {
  uint32_t target;
};

struct InterpretedFunction {
  uint32_t start;
  uint32_t end;
};

// Registry.
void register_translated_functions(const TranslatedFunction* table, size_t count);
EntryFn find_entry_function(uint32_t address, Memory* mem);
const TranslatedFunction* find_containing_function(uint32_t address, Memory* mem);
void clear_dispatch_caches();
size_t registered_function_count();

// Interpreted ranges.
bool is_interpreted(uint32_t address29);
void set_interpreted_range(uint32_t low, uint32_t high);
void set_interpreted_functions(const std::vector<InterpretedFunction>& pairs);

// Dispatch and control transfers.
void call_guest(Context& ctx, Memory& mem, uint32_t target);
void resume_guest(Context& ctx, Memory& mem, uint32_t target);
void resume_untranslated(Context& ctx, Memory& mem, uint32_t address);
void cycle_budget_exhausted(Context& ctx, Memory& mem);
[[noreturn]] void nonlocal_return(Context& ctx, Memory& mem, uint32_t target);
bool guest_rte(Context& ctx, Memory& mem);
void guest_trapa(Context& ctx, Memory& mem, uint32_t immediate);
// The TRAPA instruction at `address`, as both engines carry it out: with a
// machine the trap saves the address after it as the place to go on (so a
// handler that switches tasks and returns by RTE does not run it again); in
// the bare harness, where a trap is an error, PC names the TRAPA itself.
void guest_trapa_at(Context& ctx, Memory& mem, uint32_t immediate, uint32_t address);
[[noreturn]] void unimplemented_instruction(Context& ctx, uint16_t instruction, uint32_t address);

// The top-level loop: performs `first_step` and turns non-local returns back
// into ordinary execution until the guest call returns to the PR it had.
using FirstStep = void (*)(Context&, Memory&, uint32_t);
void run_guest(Context& ctx, Memory& mem, FirstStep first_step, uint32_t argument);
void start_guest(Context& ctx, Memory& mem, uint32_t entry_address);

// The current machine (null: a bare harness). The machine derives from Hooks.
Hooks* current_system();
void set_current_system(Hooks* machine);

std::string hex32(uint32_t value);

// Traces.
bool trace_nonlocal_enabled();
void trace_return(Context& ctx, Memory& mem, uint32_t address);

}  // namespace kavri::sh4
