// What every file of generated title code includes: the runtime it calls, the
// memory fast paths, the instruction helpers, and the short names that keep
// the generated statements readable. The generator writes nothing but
// functions and tables; everything they use is declared here or below.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/mem/memory.h"
#include "core/runtime.h"
#include "core/sh4/context.h"
#include "core/sh4/fsca_table.h"
#include "core/sh4/helpers.h"

namespace kavri::generated {

using kavri::Memory;
using namespace kavri::sh4;

// A byte or word loaded into a register, sign-extended as MOV.B and MOV.W do.
inline uint32_t sx8(uint32_t v) { return sign_extend8(v); }
inline uint32_t sx16(uint32_t v) { return sign_extend16(v); }

// An FR word as the single it holds, and back.
inline float ff(uint32_t u) { return int_bits_to_float(u); }
inline uint32_t fb(float f) { return float_bits_to_int(f); }

// Generated functions take the context and the memory as restrict-qualified
// references and keep R0-R15, T and the cycle counter in locals between
// calls. A virtual memory operation may reach the context through the machine
// (a device access catches the scheduler up, which may run guest code), past
// that reference: the fence before it makes every store to the context happen
// first, the fence after makes every read of it happen again.
inline void context_fence(Context& c) { asm volatile("" : : "r"(&c) : "memory"); }

// The window of a generated function: the 16 MB block of guest addresses
// [wlo_, wlo_ + 16 MB) and the host byte wb_ of its first address, where the
// tables showed both reads and writes plain main RAM. An access in it reaches
// wb_ + (address - wlo_) with no lookup. The locals are the memory's own
// window (Memory::window_lo), taken up at entry and again after every call,
// since the tables, which close it whenever they change, change only inside
// calls.
//
// Opens the window on the block of `a` when the slot's two table entries are
// the same main RAM (the fast path serves both directions there).
inline void open_window(Memory& m, uint32_t a, uint64_t& lo, uint8_t*& base) {
  m.open_window(a);
  lo = m.window_lo;
  base = m.window_base;
}

// The slow side of a memory access: the full rules between two fences. The
// generated code writes its locals back before and reads them again after.
inline uint32_t read8_slow(Context& c, Memory& m, uint32_t a) {
  context_fence(c);
  const uint32_t v = read8_full(m, a);
  context_fence(c);
  return v;
}
inline uint32_t read16_slow(Context& c, Memory& m, uint32_t a) {
  context_fence(c);
  const uint32_t v = read16_full(m, a);
  context_fence(c);
  return v;
}
inline uint32_t read32_slow(Context& c, Memory& m, uint32_t a) {
  context_fence(c);
  const uint32_t v = read32_full(m, a);
  context_fence(c);
  return v;
}
inline void write8_slow(Context& c, Memory& m, uint32_t a, uint32_t v) {
  context_fence(c);
  write8_full(m, a, v);
  context_fence(c);
}
inline void write16_slow(Context& c, Memory& m, uint32_t a, uint32_t v) {
  context_fence(c);
  write16_full(m, a, v);
  context_fence(c);
}
inline void write32_slow(Context& c, Memory& m, uint32_t a, uint32_t v) {
  context_fence(c);
  write32_full(m, a, v);
  context_fence(c);
}
// PREF of a store-queue address.
inline void sq_flush_fenced(Context& c, Memory& m, uint32_t a) {
  context_fence(c);
  m.sq_flush(a);
  context_fence(c);
}

}  // namespace kavri::generated
