// kavri-recomp with a handful of hand-written guest functions in place of a
// translated title, for the tests of the whole program. Each behaves the way
// translated code does at its budget tests.
#include <cstdint>
#include <stdexcept>

#include "core/mem/memory.h"
#include "core/runtime.h"
#include "driver/run.h"

namespace {

using kavri::Memory;
using kavri::sh4::Context;

void budget(Context& ctx, Memory& mem) {
  ctx.cycles += 64;
  if (ctx.cycles >= ctx.cycle_limit) kavri::sh4::cycle_budget_exhausted(ctx, mem);
}

// Runs until a stop condition ends it.
void spin(Context& ctx, Memory& mem) {
  for (;;) budget(ctx, mem);
}

// Leaves a mark in RAM, then fails the way the runtime does.
void fault(Context& ctx, Memory& mem) {
  mem.write32(0x8C030000, 0x12345678);
  ctx.cycles += 1000;
  throw std::runtime_error("test fault");
}

// Reads an address that nothing serves, then spins.
void unmapped(Context& ctx, Memory& mem) {
  ctx.pc = 0x8C400000;
  (void)mem.read32(0x14000000);
  spin(ctx, mem);
}

// One store into RAM and one display-list word, then returns. The word goes
// into the last slot of a 32-byte unit, which completes the unit.
void stores(Context& ctx, Memory& mem) {
  ctx.pc = 0x8C500000;
  mem.write32(0x8C060000, 0xCAFEF00D);
  mem.write32(0x1000001C, 1);
  budget(ctx, mem);
}

// Reads the console clock after two and a half guest seconds.
void clock(Context& ctx, Memory& mem) {
  while (ctx.cycles < 500000000) budget(ctx, mem);
  uint32_t seconds = (mem.read32(0xA0710000) << 16) | mem.read32(0xA0710004);
  mem.write32(0x8C030000, seconds);
}

// Returns at once, having taken 199,999 cycles (0.000999995 guest seconds:
// "0.001" to three places when rounded to nearest, "0.000" toward zero, the
// guest's mode).
void brief(Context& ctx, Memory&) { ctx.cycles = 199999; }

// Marks the entry of a guest program that the tests run with --interpret;
// running it natively is an error.
void interpreted_only(Context&, Memory&) {
  throw std::runtime_error("the guest program runs only with --interpret");
}

const kavri::sh4::TranslatedFunction kFunctions[] = {
    {0x0C010000, interpreted_only, nullptr, 0, 0, nullptr},
    {0x0C100000, spin, nullptr, 0, 0, nullptr},
    {0x0C200000, fault, nullptr, 0, 0, nullptr},
    {0x0C400000, unmapped, nullptr, 0, 0, nullptr},
    {0x0C500000, stores, nullptr, 0, 0, nullptr},
    {0x0C600000, clock, nullptr, 0, 0, nullptr},
    {0x0C800000, brief, nullptr, 0, 0, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  kavri::sh4::register_translated_functions(kFunctions, sizeof kFunctions / sizeof kFunctions[0]);
  return kavri::run_program(argc, argv);
}
