// The interpreter's control rules (stop address, delay slots, native calls,
// budget tests, step limit, refusals), its hooks and the instructions whose
// results qemu-sh4 cannot check, in a flat memory with small hand-made code.
#include "core/sh4/interpreter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/runtime.h"
#include "core/sh4/helpers.h"
#include "tests/support/flat_memory.h"
#include "tests/support/subprocess.h"

namespace kavri::sh4 {
namespace {

using test::FlatMemory;

constexpr uint32_t kBase = 0x8C010000u;
// This address lies below the test code, and the fixture puts it in PR, so a final RTS ends the
// run without any code being placed there.
constexpr uint32_t kStop = 0x8C000100u;

// Branch encodings from a position and a target.
uint16_t bra(uint32_t pc, uint32_t target) { return uint16_t(0xA000 | (((target - pc - 4) / 2) & 0xFFF)); }
// The displacement counts 16-bit words from pc + 4, and the mask keeps its low twelve bits. A call
// from kBase + 10 to kBase + 4 is -10 bytes, or -5 words, and encodes as 0xBFFB. A target out of
// reach wraps silently, so keep the two within about 4 KB.
uint16_t bsr(uint32_t pc, uint32_t target) { return uint16_t(0xB000 | (((target - pc - 4) / 2) & 0xFFF)); }
// Eight bits of displacement reach from -256 to +254 bytes around pc + 4. Unlike BRA and BSR, this
// branch has no delay slot.
uint16_t bt(uint32_t pc, uint32_t target) { return uint16_t(0x8900 | (((target - pc - 4) / 2) & 0xFF)); }

constexpr uint16_t kNop = 0x0009;
constexpr uint16_t kRts = 0x000B;
constexpr uint16_t kRte = 0x002B;
constexpr uint16_t kSett = 0x0018;
// The mask lets a negative immediate through as its low byte: mov_imm(0, -1) is 0xE0FF, which the
// processor sign-extends back to -1.
uint16_t mov_imm(unsigned n, int imm) { return uint16_t(0xE000 | n << 8 | (imm & 0xFF)); }
uint16_t add_imm(unsigned n, int imm) { return uint16_t(0x7000 | n << 8 | (imm & 0xFF)); }

// Records what reaches the machine.
class TestHooks : public Hooks {
 public:
  // Constructing the object installs it as the current system and leaving its scope removes it.
  // The tests use blocks for this, so that the code after a block runs without a machine. The
  // destructor sets null and does not restore an earlier object, so two must not overlap.
  TestHooks() { set_current_system(this); }
  ~TestHooks() override { set_current_system(nullptr); }

  void budget_exhausted(Context& ctx, Memory&) override {
    ++budget_calls;
    budget_pc = ctx.pc;
    // The new limit decides whether the next budget test calls the hook again. A test that wants
    // to count budget tests keeps it at 0, and one that wants a single call sets it to the
    // maximum.
    ctx.cycle_limit = next_limit;
  }
  void trapa(Context& ctx, Memory&, uint32_t immediate) override {
    trapa_pc = ctx.pc;
    trapa_immediate = immediate;
    ++trapa_calls;
  }
  void return_from_exception(Context& ctx, Memory&) override {
    // The PC is recorded before SPC replaces it, so rte_pc shows where the RTE was.
    rte_pc = ctx.pc;
    ctx.pc = ctx.spc;
  }
  // No test here expects to leave the interpreter through this hook or the next one, so reaching
  // either is a failure.
  void call_untranslated(Context&, Memory&, uint32_t) override { ADD_FAILURE() << "call_untranslated"; }
  void continue_untranslated(Context&, Memory&, uint32_t) override { ADD_FAILURE() << "continue_untranslated"; }
  bool in_exception_handler() override { return in_handler; }

  uint64_t next_limit = 0;  // 0: every budget test calls again
  unsigned budget_calls = 0;
  uint32_t budget_pc = 0;  // PC when the budget hook last ran
  uint32_t trapa_pc = 0, trapa_immediate = 0;
  unsigned trapa_calls = 0;
  uint32_t rte_pc = 0;
  bool in_handler = false;
};

// The fixture holds one machine state, one flat memory and one set of counters. A test writes code
// into mem, adjusts ctx, calls run or error_of, and then checks what is left in ctx, mem and
// stats.
struct Fixture : ::testing::Test {
  Fixture() { reset(); }
  // This restores the registers but leaves mem and stats alone. Code from an earlier part of a
  // test therefore stays in place, and the counters add up over several runs.
  void reset() {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pc = kBase;
    ctx.pr = kStop;
    ctx.r[15] = 0x8C800000u;
    // With the highest possible limit the budget does not run out, so a test without hooks needs
    // no one to handle it.
    ctx.cycle_limit = ~uint64_t{0};
  }
  int run(uint32_t stop = kStop, InterpreterOptions options = {}) { return interpret(ctx, mem, stop, options, &stats); }
  // Only runtime errors are turned into text; another exception passes through. A run that ends
  // normally gives a string that matches no expected message, so a missing refusal fails the
  // comparison.
  std::string error_of(uint32_t stop = kStop, InterpreterOptions options = {}) {
    try {
      run(stop, options);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(no error)";
  }
  Context ctx;
  FlatMemory mem;
  InterpreterStats stats;
};

// Translated functions used by the native-call cases.
struct NativeSeen {
  unsigned calls = 0;
  uint32_t pc = 0, pr = 0, r2 = 0;
} g_seen;

// The function stores the state it was entered with, then leaves a known value in r0 and ten extra
// cycles, by which a test can tell that the native body ran.
void native_plain(Context& ctx, Memory&) {
  ++g_seen.calls;
  g_seen.pc = ctx.pc;
  g_seen.pr = ctx.pr;
  g_seen.r2 = ctx.r[2];
  ctx.r[0] = 0x1234;
  ctx.cycles += 10;
}

void native_nonlocal(Context& ctx, Memory& mem) {
  // The count goes up first because the next call leaves by an exception and does not come back
  // here.
  ++g_seen.calls;
  nonlocal_return(ctx, mem, kBase + 0x40);
}

void native_never(Context&, Memory&) { ADD_FAILURE() << "a BRA target ran natively"; }

constexpr uint32_t kNativePlain = 0x8C020000u;
constexpr uint32_t kNativeNonlocal = 0x8C020100u;
// BRA cannot reach the other two addresses, which are at least 64 KB from kBase, so this one lies
// 512 bytes after it.
constexpr uint32_t kNativeBraTarget = kBase + 0x200;

void register_natives() {
  // The static initializer registers the table once per process, however many tests call this. The
  // table is static as well, so its entries outlive the lambda. The record of seen calls is
  // cleared on each call.
  static const bool done = [] {
    static const TranslatedFunction table[] = {
        {kNativePlain, native_plain, nullptr, 0, kNativePlain + 0x40, nullptr},
        {kNativeNonlocal, native_nonlocal, nullptr, 0, kNativeNonlocal + 0x40, nullptr},
        {kNativeBraTarget, native_never, nullptr, 0, kNativeBraTarget + 0x40, nullptr},
    };
    register_translated_functions(table, 3);
    return true;
  }();
  (void)done;
  g_seen = NativeSeen{};
}

using Sh4Interpreter = Fixture;

TEST_F(Sh4Interpreter, RtsToStopReturnsAfterItsSlot) {
  mem.code(kBase, {mov_imm(1, 5), kRts, mov_imm(2, 7)});
  EXPECT_EQ(run(), kInterpretReachedStop);
  // The PC stays at the RTS and does not move to the stop address. The slot still runs and counts,
  // which makes three steps and three cycles.
  EXPECT_EQ(ctx.pc, kBase + 2);
  EXPECT_EQ(ctx.r[1], 5u);
  EXPECT_EQ(ctx.r[2], 7u);
  EXPECT_EQ(stats.steps, 3u);
  EXPECT_EQ(stats.runs, 1u);
  EXPECT_EQ(ctx.cycles, 3u);
}

TEST_F(Sh4Interpreter, FallThroughAndCallsToTheStopAddressDoNotStop) {
  const uint32_t stop = kBase + 8;
  ctx.pr = 0;
  // The ten steps are NOP, BSR and its slot, the three instructions at the stop address, then the
  // NOP at kBase + 6 and the same three again. The second RTS uses the unchanged PR and leads back
  // to kBase + 6, where the limit ends the run.
  mem.code(kBase, {kNop, bsr(kBase + 2, stop), kNop, kNop, add_imm(3, 1), kRts, kNop});
  InterpreterOptions options;
  options.step_limit = 10;
  EXPECT_EQ(run(stop, options), kInterpretStepLimit);
  EXPECT_EQ(ctx.r[3], 2u);  // reached by the call, then by falling through
  EXPECT_EQ(ctx.pc, kBase + 6);
}

TEST_F(Sh4Interpreter, TakenBranchesToTheStopAddress) {
  const uint32_t stop = kBase + 0x80;
  // BT taken: PC keeps the branch's address.
  mem.code(kBase, {kSett, bt(kBase + 2, stop)});
  EXPECT_EQ(run(stop), kInterpretReachedStop);
  EXPECT_EQ(ctx.pc, kBase + 2);
  EXPECT_EQ(ctx.cycles, 3u);  // SETT, BT, one more for the taken BT

  // BRA: after its slot.
  reset();
  ctx.pc = kBase + 0x20;
  mem.code(kBase + 0x20, {bra(kBase + 0x20, stop), mov_imm(4, 9)});
  EXPECT_EQ(run(stop), kInterpretReachedStop);
  EXPECT_EQ(ctx.pc, kBase + 0x20);
  EXPECT_EQ(ctx.r[4], 9u);
}

TEST_F(Sh4Interpreter, BudgetIsTestedAfterBackwardBranchesOnly) {
  // Forward taken BT: two cycles, no budget test (only the one at the start).
  {
    TestHooks hooks;
    // With both this limit and next_limit at 0, each budget test calls the hook, so the number of
    // calls is the number of tests.
    ctx.cycle_limit = 0;
    mem.code(kBase, {kSett, bt(kBase + 2, kBase + 8), kNop, kNop, kRts, kNop});
    EXPECT_EQ(run(), kInterpretReachedStop);
    EXPECT_EQ(hooks.budget_calls, 1u);
    EXPECT_EQ(ctx.cycles, 5u);
  }
  // Backward taken BT: tested.
  {
    TestHooks hooks;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pc = kBase + 0x40;
    ctx.pr = kStop;
    const uint32_t b = kBase + 0x40;
    // The BRA skips ahead to the BT at b + 10, which goes back to the RTS at b + 6. SETT, BRA and
    // its slot take three cycles, the taken BT two, and RTS with its slot two, seven in all. The
    // RTS to the stop address adds no budget test.
    mem.code(b, {kSett, bra(b + 2, b + 10), kNop, kRts, kNop, bt(b + 10, b + 6)});
    EXPECT_EQ(run(), kInterpretReachedStop);
    EXPECT_EQ(hooks.budget_calls, 2u);
    EXPECT_EQ(ctx.cycles, 7u);
  }
}

TEST_F(Sh4Interpreter, CallsBackwardTestTheBudgetLikeBranches) {
  const uint32_t stop = kBase + 0x100;
  for (bool backward : {true, false}) {
    SCOPED_TRACE(backward ? "backward call" : "forward call");
    TestHooks hooks;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pc = kBase;
    if (backward) {
      // bra over the callee; the call goes back to it.
      mem.code(kBase, {bra(kBase, kBase + 10), kNop, mov_imm(4, 9), kRts, kNop, bsr(kBase + 10, kBase + 4), kNop,
                       bra(kBase + 14, stop), kNop});
    } else {
      mem.code(kBase, {bsr(kBase, kBase + 8), kNop, bra(kBase + 4, stop), kNop, mov_imm(4, 9), kRts, kNop});
    }
    EXPECT_EQ(run(stop), kInterpretReachedStop);
    EXPECT_EQ(ctx.r[4], 9u);
    // Start of the run, the RTS, and for the backward call the call itself.
    EXPECT_EQ(hooks.budget_calls, backward ? 3u : 2u);
  }
}

TEST_F(Sh4Interpreter, NativeCallThroughJsr) {
  register_natives();
  const uint32_t stop = kBase + 0x100;
  // 0xD107 loads r1 from kBase + 4 + 7 * 4 = kBase + 0x20, where the next line puts the function's
  // address. 0x410B is JSR @r1, with the move to r2 in its slot.
  mem.code(kBase, {0xD107, 0x410B, mov_imm(2, 7), bra(kBase + 6, stop), kNop});
  mem.put32(kBase + 0x20, kNativePlain);
  InterpreterOptions options;
  options.native_lo = kNativePlain;
  options.native_hi = kNativePlain + 0x100;
  EXPECT_EQ(run(stop, options), kInterpretReachedStop);
  EXPECT_EQ(stats.native_calls, 1u);
  EXPECT_EQ(g_seen.calls, 1u);
  EXPECT_EQ(g_seen.pc, kBase + 2);  // the JSR's own address while it runs
  EXPECT_EQ(g_seen.pr, kBase + 6);  // PR set before the slot
  EXPECT_EQ(g_seen.r2, 7u);         // the slot ran before the call
  EXPECT_EQ(ctx.r[0], 0x1234u);
  EXPECT_EQ(ctx.pc, kBase + 6);
  // Five interpreted instructions take one cycle each, and the native function adds its ten.
  EXPECT_EQ(ctx.cycles, 5u + 10u);

  // Outside the window the target is interpreted (here: an empty word).
  reset();
  std::memset(&ctx, 0, sizeof ctx);
  ctx.pc = kBase;
  ctx.cycle_limit = ~uint64_t{0};
  // This run uses default options, so the earlier window no longer applies. The unchanged call
  // count below confirms that the native function was not entered again.
  EXPECT_EQ(error_of(stop), "unimplemented instruction 0x0000 at 0x8c020000");
  EXPECT_EQ(g_seen.calls, 1u);
}

TEST_F(Sh4Interpreter, NativeTailJumpGoesOnAtPr) {
  register_natives();
  mem.code(kBase, {0xD107, 0x412B, kNop});  // mov.l @(literal),r1; jmp @r1; nop
  mem.put32(kBase + 0x20, kNativePlain);
  InterpreterOptions options;
  options.native_all_calls = true;
  // PR is the stop address: the run ends when the function returns.
  EXPECT_EQ(run(kStop, options), kInterpretReachedStop);
  EXPECT_EQ(stats.native_calls, 1u);
  // A tail jump enters the function with the PC at its start, whereas the JSR case above still
  // shows the address of the call.
  EXPECT_EQ(g_seen.pc, kNativePlain);

  // Otherwise it goes on at PR.
  std::memset(&ctx, 0, sizeof ctx);
  ctx.pc = kBase;
  ctx.pr = kBase + 0x40;
  ctx.cycle_limit = ~uint64_t{0};
  const uint32_t stop = kBase + 0x100;
  mem.code(kBase + 0x40, {bra(kBase + 0x40, stop), kNop});
  EXPECT_EQ(run(stop, options), kInterpretReachedStop);
  EXPECT_EQ(ctx.pc, kBase + 0x40);
  // The counter was not cleared between the two runs, so this is one call from each.
  EXPECT_EQ(stats.native_calls, 2u);
}

TEST_F(Sh4Interpreter, BraToATranslatedStartIsInterpreted) {
  register_natives();
  const uint32_t stop = kBase + 0x300;
  mem.code(kBase, {bra(kBase, kNativeBraTarget), kNop});
  mem.code(kNativeBraTarget, {mov_imm(5, 3), bra(kNativeBraTarget + 2, stop), kNop});
  InterpreterOptions options;
  // Even with all calls allowed to go native, a BRA is a plain jump. The registered function fails
  // the test if it runs, and r5 = 3 shows that the guest code at the same address ran instead.
  options.native_all_calls = true;
  EXPECT_EQ(run(stop, options), kInterpretReachedStop);
  EXPECT_EQ(ctx.r[5], 3u);
  EXPECT_EQ(stats.native_calls, 0u);
}

TEST_F(Sh4Interpreter, NonLocalReturnFromANativeCall) {
  register_natives();
  const uint32_t stop = kBase + 0x100;
  mem.code(kBase, {0xD107, 0x410B, kNop});
  mem.put32(kBase + 0x20, kNativeNonlocal);
  mem.code(kBase + 0x40, {bra(kBase + 0x40, stop), kNop});
  InterpreterOptions options;
  options.native_all_calls = true;
  // With this option the interpreter catches the exception and goes on at its target, kBase +
  // 0x40. Without it, in the second run, the exception reaches the caller.
  options.catch_nonlocal = true;
  EXPECT_EQ(run(stop, options), kInterpretReachedStop);
  EXPECT_EQ(ctx.pc, kBase + 0x40);

  // Setting the PC is enough to repeat the run, since the code is still in memory and its first
  // instruction reloads r1.
  ctx.pc = kBase;
  options.catch_nonlocal = false;
  try {
    run(stop, options);
    ADD_FAILURE() << "the non-local return did not pass through";
  } catch (const NonLocalReturn& nonlocal) {
    EXPECT_EQ(nonlocal.target, kBase + 0x40);
  }
  EXPECT_EQ(g_seen.calls, 2u);
}

TEST_F(Sh4Interpreter, RefusedInstructions) {
  // The two-instruction rows that start with a branch put a forbidden instruction in its delay
  // slot, and the error must name the slot's address, not the branch's. The BT/S row runs with T
  // clear, so the slot is checked even when the branch is not taken.
  const struct {
    std::initializer_list<uint16_t> code;
    const char* error;
  } cases[] = {
      {{0xFFFF}, "unimplemented instruction 0xffff at 0x8c010000"},
      {{kNop, 0x403A}, "unimplemented instruction 0x403a at 0x8c010002"},  // LDC R0,SGR
      {{0x4136}, "unimplemented instruction 0x4136 at 0x8c010000"},        // LDC.L @R1+,SGR
      {{0x0038}, "unimplemented instruction 0x0038 at 0x8c010000"},        // LDTLB
      {{bra(kBase, kBase + 0x10), 0x8901}, "unimplemented instruction 0x8901 at 0x8c010002"},
      {{kRts, 0x412B}, "unimplemented instruction 0x412b at 0x8c010002"},
      {{0x8D01, kRte}, "unimplemented instruction 0x002b at 0x8c010002"},
      {{kRts, 0xFFFF}, "unimplemented instruction 0xffff at 0x8c010002"},
      {{kRts, 0xC305}, "unimplemented instruction 0xc305 at 0x8c010002"},  // TRAPA in a slot
      {{0x001B}, "unimplemented instruction 0x001b at 0x8c010000"},        // SLEEP without a machine
  };
  for (const auto& c : cases) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pc = kBase;
    ctx.cycle_limit = ~uint64_t{0};
    mem.code(kBase, c.code);
    EXPECT_EQ(error_of(), c.error);
  }
}

// SLEEP, like TRAPA, leaves the address after it as the place to go on, and
// after a slot that place would be the branch's target: a slot refuses it
// also where a machine could wake it, before it waits.
TEST_F(Sh4Interpreter, SleepInADelaySlotIsRefused) {
  TestHooks hooks;
  hooks.next_limit = ~uint64_t{0};
  ctx.cycle_limit = 1000;
  mem.code(kBase, {kRts, 0x001B});
  EXPECT_EQ(error_of(), "unimplemented instruction 0x001b at 0x8c010002");
  EXPECT_EQ(hooks.budget_calls, 0u);
  // A SLEEP that had started to wait would have raised the cycle count to the limit of 1000.
  EXPECT_LT(ctx.cycles, 1000u);
}

TEST_F(Sh4Interpreter, StepLimit) {
  // add #1,r1; bra back; add #1,r2 (slot)
  mem.code(kBase, {add_imm(1, 1), bra(kBase + 2, kBase), add_imm(2, 1)});
  const struct {
    uint64_t limit;
    // A branch and its slot are not separated by the limit. One loop takes three steps, so the
    // eighth step is the BRA and its slot makes nine, while the tenth is a plain ADD and stops
    // exactly.
    uint64_t steps;
  } cases[] = {{10, 10}, {8, 9}, {1, 1}};
  for (const auto& c : cases) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pc = kBase;
    ctx.cycle_limit = ~uint64_t{0};
    // The counters add up over runs, so each case needs them cleared.
    stats = {};
    InterpreterOptions options;
    options.step_limit = c.limit;
    EXPECT_EQ(run(kStop, options), kInterpretStepLimit);
    EXPECT_EQ(stats.steps, c.steps) << "limit " << c.limit;
    EXPECT_EQ(ctx.cycles, c.steps);
  }
}

TEST_F(Sh4Interpreter, TrapaSavesTheFollowingAddress) {
  {
    TestHooks hooks;
    hooks.next_limit = ~uint64_t{0};
    mem.code(kBase, {0xC305, mov_imm(6, 1), kRts, kNop});
    EXPECT_EQ(run(), kInterpretReachedStop);
    EXPECT_EQ(hooks.trapa_calls, 1u);
    // The hook receives the immediate as encoded in 0xC305, not multiplied by four.
    EXPECT_EQ(hooks.trapa_immediate, 5u);
    EXPECT_EQ(hooks.trapa_pc, kBase + 2);  // SPC: the instruction after the TRAPA
    EXPECT_EQ(ctx.r[6], 1u);
  }
  // The bare harness has no exception model: the error names the TRAPA.
  ctx.pc = kBase;
  // The hooks object went out of scope above, so no current system is left to take the trap.
  EXPECT_EQ(error_of(), "TRAPA #5 at 0x8c010000 (no exception model in the bare harness)");
}

TEST_F(Sh4Interpreter, SleepWaitsForTheBudget) {
  TestHooks hooks;
  hooks.next_limit = ~uint64_t{0};
  ctx.cycles = 10;
  // SLEEP does not count through the 990 missing cycles: it sets the count to the limit at once
  // and then calls the budget hook.
  ctx.cycle_limit = 1000;
  mem.code(kBase, {0x001B, kRts, kNop});
  EXPECT_EQ(run(), kInterpretReachedStop);
  EXPECT_EQ(hooks.budget_calls, 1u);
  // An interrupt taken while sleeping returns to the instruction after SLEEP.
  EXPECT_EQ(hooks.budget_pc, kBase + 2);
  EXPECT_EQ(ctx.cycles, 1002u);  // raised to the limit, then RTS and its slot
}

TEST_F(Sh4Interpreter, RteEndsTheHandlerOrJumpsOn) {
  {
    TestHooks hooks;
    hooks.next_limit = ~uint64_t{0};
    hooks.in_handler = true;
    ctx.spc = kBase + 0x40;
    mem.code(kBase, {kRte, mov_imm(7, 4)});
    // The run ends because the hook reports an active handler, not because of an address: the stop
    // address is 0. The slot runs before the end, as r7 shows.
    EXPECT_EQ(run(0), kInterpretRte);
    EXPECT_EQ(hooks.rte_pc, kBase);
    EXPECT_EQ(ctx.r[7], 4u);
  }
  // An RTE that ends no handler jumps to SPC, even when SPC is the stop address.
  {
    TestHooks hooks;
    hooks.next_limit = ~uint64_t{0};
    const uint32_t target = kBase + 0x40;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pc = kBase;
    ctx.spc = target;
    ctx.pr = target;
    // The RTE and its slot are still at kBase from the block above. SPC, PR and the stop address
    // are all equal here: the RTE arrives without stopping, the ADD runs once, and the RTS to the
    // same address then ends the run.
    mem.code(target, {add_imm(3, 1), kRts, kNop});
    EXPECT_EQ(run(target), kInterpretReachedStop);
    EXPECT_EQ(ctx.r[3], 1u);
    EXPECT_EQ(ctx.pc, target + 2);
  }
}

TEST_F(Sh4Interpreter, PreDecrementStoreOfItsOwnBase) {
  // mov.l r1,@-r1 / mov.w r2,@-r2 / mov.b r3,@-r3 store the decremented value.
  ctx.r[1] = kBase + 0x80;
  ctx.r[2] = kBase + 0x90;
  ctx.r[3] = kBase + 0xA0;
  mem.code(kBase, {0x2116, 0x2225, 0x2334, kRts, kNop});
  EXPECT_EQ(run(), kInterpretReachedStop);
  EXPECT_EQ(ctx.r[1], kBase + 0x7C);
  EXPECT_EQ(mem.get32(kBase + 0x7C), kBase + 0x7C);
  // The word store keeps the low sixteen bits of the decremented address, 0x008E, and the byte
  // store below keeps 0x9F.
  EXPECT_EQ(mem.get16(kBase + 0x8E), uint16_t(kBase + 0x8E));
  EXPECT_EQ(*mem.host(kBase + 0x9F), uint8_t(kBase + 0x9F));
}

TEST_F(Sh4Interpreter, LdcLoadOfSrSwitchingBanks) {
  // ldc.l @r0+,sr with RB flipping: the increment lands on the new bank's R0.
  ctx.sr = 0;
  ctx.r[0] = kBase + 0x80;
  ctx.r_bank[0] = 0x100;
  mem.put32(kBase + 0x80, 0x60000001u);  // MD, RB, T
  mem.code(kBase, {0x4007, kRts, kNop});
  EXPECT_EQ(run(), kInterpretReachedStop);
  EXPECT_EQ(ctx.full_sr(), 0x60000001u);
  // T is held in its own field, apart from ctx.sr, and full_sr() puts the two together.
  EXPECT_EQ(ctx.t, 1u);
  EXPECT_EQ(ctx.r[0], 0x104u);
  // The old pointer moves into the bank without its increment, while 0x100 comes out of the bank
  // and becomes 0x104.
  EXPECT_EQ(ctx.r_bank[0], kBase + 0x80);
}

TEST_F(Sh4Interpreter, PcRelativeFormsInADelaySlotUseTheSlotAddress) {
  // bra; mova in the slot at kBase + 2: (kBase + 2) & ~3 + 4 + 4 * 1.
  const uint32_t stop = kBase + 0x40;
  mem.code(kBase, {bra(kBase, stop), 0xC701});
  EXPECT_EQ(run(stop), kInterpretReachedStop);
  EXPECT_EQ(ctx.r[0], kBase + 8);
  // bra at kBase + 0x10; mov.w @(disp,PC) in the slot at kBase + 0x12: + 4 + 2 * 2.
  reset();
  ctx.pc = kBase + 0x10;
  mem.code(kBase + 0x10, {bra(kBase + 0x10, stop), 0x9302});
  mem.put16(kBase + 0x1A, 0x8001);
  EXPECT_EQ(run(stop), kInterpretReachedStop);
  // The loaded word 0x8001 has its top bit set and is sign-extended to 32 bits.
  EXPECT_EQ(ctx.r[3], 0xFFFF8001u);
}

TEST_F(Sh4Interpreter, MacLongSaturatesToFortyEightBits) {
  // MACH and MACL form one signed 64-bit sum. With saturation it is clamped to -2^47..2^47 - 1, so
  // the first row ends at 0x00007FFFFFFFFFFF. The third row, 0x10 - 0x20 = -0x10, is in range and
  // stays exact. The last row repeats the first without saturation and keeps the full sum.
  const struct {
    uint32_t mach, macl, a, b;
    bool saturate;
    uint32_t want_mach, want_macl;
  } cases[] = {
      {0x00007FFFu, 0xFFFFFF00u, 0x7FFFFFFFu, 0x7FFFFFFFu, true, 0x00007FFFu, 0xFFFFFFFFu},
      {0xFFFF8000u, 0x00000100u, 0x80000000u, 0x7FFFFFFFu, true, 0xFFFF8000u, 0x00000000u},
      {0x00000000u, 0x00000010u, 0xFFFFFFFFu, 0x00000020u, true, 0xFFFFFFFFu, 0xFFFFFFF0u},
      {0x00007FFFu, 0xFFFFFF00u, 0x7FFFFFFFu, 0x7FFFFFFFu, false, 0x40007FFEu, 0xFFFFFF01u},
  };
  for (const auto& c : cases) {
    reset();
    ctx.sr = c.saturate ? kSrS : 0;
    ctx.mach = c.mach;
    ctx.macl = c.macl;
    ctx.r[4] = kBase + 0x80;
    ctx.r[5] = kBase + 0x90;
    mem.put32(kBase + 0x80, c.a);
    mem.put32(kBase + 0x90, c.b);
    mem.code(kBase, {0x045F, kRts, kNop});  // mac.l @r5+,@r4+
    EXPECT_EQ(run(), kInterpretReachedStop);
    EXPECT_EQ(ctx.mach, c.want_mach) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(ctx.macl, c.want_macl) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(ctx.r[4], kBase + 0x84);
    EXPECT_EQ(ctx.r[5], kBase + 0x94);
  }
}

TEST_F(Sh4Interpreter, MacWordSaturation) {
  // With saturation MACL alone is the sum, clamped to 32 bits, and an overflow sets bit 0 of MACH:
  // 0x7FFFFFF0 + 0x100 gives 0x7FFFFFFF and 1. Without overflow MACH keeps its old value, as in
  // the third row. Without saturation the sum is 64 bits wide, so -2 * 3 fills MACH with sign
  // bits.
  const struct {
    bool saturate;
    uint32_t mach, macl;
    int16_t a, b;
    uint32_t want_mach, want_macl;
  } cases[] = {
      {true, 0, 0x7FFFFFF0u, 0x10, 0x10, 1, 0x7FFFFFFFu},  {true, 0, 0x80000010u, -0x10, 0x10, 1, 0x80000000u},
      {true, 0x12340000u, 0x10, 3, -5, 0x12340000u, 0x1u}, {false, 0, 0x7FFFFFF0u, 0x10, 0x10, 0, 0x800000F0u},
      {false, 0, 0, -2, 3, 0xFFFFFFFFu, 0xFFFFFFFAu},
  };
  for (const auto& c : cases) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pc = kBase;
    ctx.pr = kStop;
    ctx.cycle_limit = ~uint64_t{0};
    ctx.sr = c.saturate ? kSrS : 0;
    ctx.mach = c.mach;
    ctx.macl = c.macl;
    ctx.r[4] = kBase + 0x80;
    ctx.r[5] = kBase + 0x90;
    mem.put16(kBase + 0x80, uint16_t(c.a));
    mem.put16(kBase + 0x90, uint16_t(c.b));
    mem.code(kBase, {0x445F, kRts, kNop});  // mac.w @r5+,@r4+
    EXPECT_EQ(run(), kInterpretReachedStop);
    EXPECT_EQ(ctx.mach, c.want_mach);
    EXPECT_EQ(ctx.macl, c.want_macl);
    EXPECT_EQ(ctx.r[4], kBase + 0x82);
    EXPECT_EQ(ctx.r[5], kBase + 0x92);
  }
}

TEST_F(Sh4Interpreter, FscaTable) {
  const FscaEntry* t = fsca_table();
  EXPECT_EQ(std::bit_cast<uint32_t>(t[0].sin), 0u);
  EXPECT_EQ(std::bit_cast<uint32_t>(t[0].cos), 0x3F800000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(t[8192].sin), 0x3F3504F3u);
  // One step before the quarter turn the sine is about 4.6e-9 below 1, less than half the spacing
  // of floats there, so it rounds to exactly 1.
  EXPECT_EQ(t[16383].sin, 1.0f);
  EXPECT_EQ(t[16384].sin, 1.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(t[0x4000].cos), 0x80000000u);  // the sign-flipped entry 0
  for (uint32_t i = 0; i < 65536; ++i) {
    const uint32_t s = std::bit_cast<uint32_t>(t[i].sin);
    // One half turn of sines defines the whole table: the second half is the first with the sign
    // bit flipped, and a cosine is the sine a quarter turn, 0x4000 entries, further on.
    ASSERT_EQ(s, kFscaSineBits[i & 0x7FFF] ^ (i >= 0x8000 ? 0x80000000u : 0u)) << i;
    ASSERT_EQ(std::bit_cast<uint32_t>(t[i].cos), std::bit_cast<uint32_t>(t[(i + 0x4000) & 0xFFFF].sin)) << i;
    // The generated values are the correctly rounded sines: within half an
    // ulp of the double-precision sine.
    if (i < 0x8000) {
      const double exact = std::sin(2.0 * M_PI * i / 65536.0);
      const float f = t[i].sin;
      // The difference to the next float is one ulp, and the factor just above 1 leaves room for
      // rounding in the double calculation. The second half needs no such check, as it differs
      // only in sign.
      ASSERT_LE(std::fabs(double(f) - exact), 0.5 * double(std::nextafter(f, 2.0f) - f) * 1.0000001) << i;
    }
  }
}

TEST_F(Sh4Interpreter, FscaInstruction) {
  const struct {
    uint32_t fpul, sin_bits, cos_bits;
  } cases[] = {
      {0x4000, 0x3F800000u, 0x80000000u},
      {0x0000, 0x00000000u, 0x3F800000u},
      {0x12000, 0x3F3504F3u, 0x3F3504F3u},  // only the low 16 bits count
      {0x8000, 0x80000000u, 0xBF800000u},
  };
  for (const auto& c : cases) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pc = kBase;
    ctx.pr = kStop;
    ctx.cycle_limit = ~uint64_t{0};
    ctx.r[1] = c.fpul;
    mem.code(kBase, {0x415A, 0xF2FD, kRts, kNop});  // lds r1,fpul; fsca fpul,dr2
    EXPECT_EQ(run(), kInterpretReachedStop);
    // The sine goes to the first register of the pair and the cosine to the second. The registers
    // hold raw bits, which lets the test tell -0 from +0.
    EXPECT_EQ(ctx.fr[2], c.sin_bits) << std::hex << c.fpul;
    EXPECT_EQ(ctx.fr[3], c.cos_bits) << std::hex << c.fpul;
  }
}

TEST_F(Sh4Interpreter, FtrcSaturates) {
  // Out-of-range values go to the nearest limit and NaN gives the lowest integer. Values in range
  // are cut toward zero: -2.75 becomes -2, or 0xFFFFFFFE, where rounding down would give -3.
  const struct {
    bool dbl;
    double value;
    uint32_t want;
  } cases[] = {
      {false, std::numeric_limits<double>::quiet_NaN(), 0x80000000u},
      {false, -3e9, 0x80000000u},
      {false, 3e9, 0x7FFFFFFFu},
      {false, -2.75, 0xFFFFFFFEu},
      {true, std::numeric_limits<double>::quiet_NaN(), 0x80000000u},
      {true, -3e9, 0x80000000u},
      {true, 3e9, 0x7FFFFFFFu},
      {true, 2147483647.5, 0x7FFFFFFFu},
  };
  for (const auto& c : cases) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pc = kBase;
    ctx.pr = kStop;
    ctx.cycle_limit = ~uint64_t{0};
    if (c.dbl) {
      // The same opcode reads dr2 when the PR bit is set and fr2 when it is clear, so the operand
      // must be stored in the matching form.
      ctx.fpscr = kFpscrPr;
      set_dr(ctx, 2, c.value);
    } else {
      ctx.fr[2] = float_bits_to_int(float(c.value));
    }
    mem.code(kBase, {0xF23D, 0x015A, kRts, kNop});  // ftrc fr2/dr2,fpul; sts fpul,r1
    EXPECT_EQ(run(), kInterpretReachedStop);
    EXPECT_EQ(ctx.r[1], c.want) << c.value << (c.dbl ? " double" : " single");
  }
}

TEST_F(Sh4Interpreter, FiprRoundsOnce) {
  // 1 + 2^-24 + 2^-24: summed in single steps it stays 1.0; rounded once it is 1 + 2^-23.
  const float v[4] = {1.0f, std::ldexp(1.0f, -24), std::ldexp(1.0f, -24), 0.0f};
  for (int i = 0; i < 4; ++i) {
    ctx.fr[i] = float_bits_to_int(v[i]);
    // fv4 becomes 1, 1, 1, 0, which reduces the inner product to the sum of the first three
    // elements of v. The result replaces fr3, the last element of fv0, and the check of fr4 shows
    // that the source vector is left alone.
    ctx.fr[4 + i] = float_bits_to_int(i < 3 ? 1.0f : 0.0f);
  }
  mem.code(kBase, {0xF1ED, kRts, kNop});  // fipr fv4,fv0
  EXPECT_EQ(run(), kInterpretReachedStop);
  EXPECT_EQ(ctx.fr[3], 0x3F800001u);
  EXPECT_EQ(ctx.fr[4], 0x3F800000u);
}

TEST_F(Sh4Interpreter, PrefFlushesOnlyTheStoreQueueArea) {
  // The three addresses are one inside the store queue area, the first one past its end at
  // 0xE4000000, and ordinary memory. Only the first may appear in the list of flushes.
  ctx.r[1] = 0xE0000020u;
  ctx.r[2] = 0xE4000000u;
  ctx.r[3] = kBase;
  mem.code(kBase, {0x0183, 0x0283, 0x0383, kRts, kNop});
  EXPECT_EQ(run(), kInterpretReachedStop);
  ASSERT_EQ(mem.sq_flushes.size(), 1u);
  EXPECT_EQ(mem.sq_flushes[0], 0xE0000020u);
}

TEST_F(Sh4Interpreter, FetchGoesThroughTheVirtualPathWhenWatched) {
  // The watch takes physical addresses, so the top three bits are masked off: 0x8C010000 becomes
  // 0x0C010000.
  mem.set_read_watch(kBase & 0x1FFFFFFFu, (kBase & 0x1FFFFFFFu) + 0x10);
  mem.code(kBase, {mov_imm(1, 1), kRts, kNop});
  EXPECT_EQ(run(), kInterpretReachedStop);
  // One read for each of the three instructions, the delay slot included.
  EXPECT_EQ(mem.virtual_reads, 3u);
  EXPECT_EQ(ctx.r[1], 1u);
}

// The trace: run in a child process so the count is read fresh.
TEST(Sh4InterpreterTraceChild, Run) {
  Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  FlatMemory mem;
  ctx.pc = kBase;
  ctx.r[15] = 0x8C7FFFF0u;
  ctx.t = 1;
  ctx.cycle_limit = ~uint64_t{0};
  // The first RTS leads to the LDS at kBase + 6, which loads PR with the stop address from r3, so
  // the second RTS ends the run.
  ctx.pr = kBase + 6;
  ctx.r[3] = kStop;
  // The fourth instruction (lds r3,pr) is past the trace count.
  mem.code(kBase, {mov_imm(1, 5), kRts, mov_imm(0, -1), 0x432A, kRts, kNop});
  EXPECT_EQ(interpret(ctx, mem, kStop, {}), kInterpretReachedStop);
}

TEST(Sh4InterpreterTrace, LinesForTheFirstInstructions) {
  char self[4096];
  // readlink writes no terminating zero, so one byte is kept free for it and it is set below.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = 0;
  // The order of the redirections matters: stderr first takes over the captured pipe, then stdout
  // is discarded, so the trace arrives without the test framework's own output.
  const std::string real = "KAVRI_DEVINTERP_TRACE=0x3 '" + std::string(self) +
                           "' --gtest_filter=Sh4InterpreterTraceChild.Run 2>&1 >/dev/null";
  const auto [status, out] = kavri::test::capture(real);
  EXPECT_EQ(status, 0);
  // A line shows the registers before its instruction runs: the third still has r0 = 0 although it
  // is the move of -1 to r0. A delay slot gets a line of its own.
  EXPECT_EQ(out,
            "  interp 8c010000  e105  mov #5,r1                    r0=00000000 r15=8c7ffff0 pr=8c010006 "
            "sr=00000001 spc=00000000 ssr=00000000\n"
            "  interp 8c010002  000b  rts                          r0=00000000 r15=8c7ffff0 pr=8c010006 "
            "sr=00000001 spc=00000000 ssr=00000000\n"
            "  interp 8c010004  e0ff  mov #-1,r0                   r0=00000000 r15=8c7ffff0 pr=8c010006 "
            "sr=00000001 spc=00000000 ssr=00000000\n");
}

}  // namespace
}  // namespace kavri::sh4
