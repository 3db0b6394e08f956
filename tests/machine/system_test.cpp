// The machine: construction, the catch-up hook and its guard, the budget hook
// with interrupt delivery, exception entry and RTE (plain, task switch, from a
// called function), TRAPA, untranslated code on the interpreter, and
// interpreter-only handlers, driven by the test title.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/mem/register_blocks.h"
#include "core/runtime.h"
#include "core/sh4/helpers.h"
#include "core/sh4/interpreter.h"
#include "core/stop_run.h"
#include "core/system.h"
#include "tests/support/subprocess.h"
#include "title_functions.h"

namespace {

using kavri::StopRun;
using kavri::System;
using kavri::sh4::Context;
namespace t = kavri::test::title;

constexpr uint32_t kExit = 0x0C0000F0;  // PR of the top-level call
constexpr uint32_t kStack = 0x8C00E000;
constexpr uint32_t kVbrA = 0x8C000000, kVbrB = 0x8C002000, kVbrC = 0x8C003000, kVbrD = 0x8C004000;

struct Machine {
  std::unique_ptr<System> sys = std::make_unique<System>();
  std::vector<bool> in_handler_at_count_write;

  Machine() {
    kavri::test::register_title();
    sys->install();
    kavri::test::load_title(sys->memory.main_ram.data());
    ctx().r[15] = kStack;
    ctx().pr = kExit;
  }
  Context& ctx() { return sys->ctx; }
  kavri::Memory& mem() { return sys->memory; }
  uint32_t var(uint32_t address) {
    return kavri::load_host<uint32_t>(sys->memory.main_ram.data() + (address & 0xFFFFFF));
  }
  void stop_at(uint64_t when) {
    const int32_t e = sys->scheduler.add("test-stop", [](uint64_t, uint64_t) { throw StopRun("test stop"); });
    sys->scheduler.schedule(e, when - sys->scheduler.now);
  }
  // Watches the handler's counter so the test sees where it is written from.
  void watch_count() {
    sys->memory.set_write_watch(t::var_count & 0x1FFFFFFF, (t::var_count & 0x1FFFFFFF) + 4);
    sys->memory.on_watched_write = [this](uint32_t, uint32_t, uint32_t) {
      in_handler_at_count_write.push_back(sys->in_exception_handler());
    };
  }
  void run_main(uint32_t vbr, uint32_t period_minus_one) {
    ctx().r[8] = vbr;
    ctx().r[9] = period_minus_one;
    kavri::sh4::start_guest(ctx(), mem(), t::main);
  }
  void expect_no_frames() {
    EXPECT_EQ(sys->nesting, 0u);
    EXPECT_TRUE(sys->spc_frames.empty());
    EXPECT_TRUE(sys->r15_frames.empty());
    EXPECT_FALSE(sys->catching_up);
    EXPECT_FALSE(sys->in_exception_handler());
  }
};

// A window that records every access, to show which handler serves an address.
struct Probe : kavri::mem::MmioHandler {
  uint32_t reads = 0;
  uint32_t read(uint32_t, uint32_t) override { return ++reads, 0xDEAD; }
  void write(uint32_t, uint32_t, uint32_t) override {}
};

TEST(System, ConstructionResetAndWindows) {
  ASSERT_EQ(kavri::sh4::current_system(), nullptr);
  {
    System sys;
    EXPECT_EQ(kavri::sh4::current_system(), nullptr);
    EXPECT_EQ(sys.ctx.full_sr(), 0x700000F0u);
    EXPECT_EQ(sys.ctx.t, 0u);
    EXPECT_EQ(sys.ctx.fpscr, 0x00040001u);
    EXPECT_EQ(sys.ctx.cycles, 0u);
    EXPECT_EQ(sys.ctx.cycle_limit, 0u);
    ASSERT_EQ(sys.scheduler.events.size(), 4u);
    EXPECT_EQ(sys.scheduler.events[0].name, "tmu0");
    EXPECT_EQ(sys.scheduler.events[3].name, "spg-line");
    EXPECT_EQ(sys.scheduler.next_deadline(), 12711u);

    // The five windows answer through guest memory.
    sys.memory.write16(0xFFD0000C, 0x0ABC);
    EXPECT_EQ(sys.sh4_intc.iprc, 0x0ABCu);
    EXPECT_EQ(sys.memory.read32(0xFFD80008), 0xFFFFFFFFu);  // TCOR0
    sys.memory.write32(0xA05F6930, 0x10);                   // IML6NRM
    EXPECT_EQ(sys.holly_intc.iml6nrm, 0x10u);
    EXPECT_EQ(sys.memory.read32(0xA05F80D8), 0x01060359u);  // SPG_LOAD
    // A later window over the whole register block does not take them over.
    Probe probe;
    sys.memory.map_area(0x005F8000, 0x005FA000, &probe);
    sys.scheduler.run_until(12711 * 5);
    EXPECT_EQ(sys.memory.read32(0xA05F810C), 5u);  // SPG_STATUS: line 5
    EXPECT_EQ(sys.memory.read32(0xA05F80CC), 0x00150104u);
    EXPECT_EQ(probe.reads, 0u);
    EXPECT_EQ(sys.memory.read32(0xA05F8110), 0xDEADu);
    EXPECT_EQ(probe.reads, 1u);

    sys.install();
    EXPECT_EQ(kavri::sh4::current_system(), &sys);
  }
  EXPECT_EQ(kavri::sh4::current_system(), nullptr);
}

TEST(System, RegisterAccessCatchesTheSchedulerUp) {
  Machine m;
  m.ctx().cycles = 16 * 1000 + 7;
  m.sys->memory.write32(0xFFD8000C, 5000);  // TCNT0
  EXPECT_EQ(m.sys->scheduler.now, 16u * 1000 + 7);
  m.sys->memory.write8(0xFFD80004, 1);  // TSTR
  m.ctx().cycles += 16 * 10;
  EXPECT_EQ(m.sys->memory.read32(0xFFD8000C), 4990u);
  // RAM accesses do not run the scheduler.
  m.ctx().cycles += 1000;
  m.sys->memory.read32(0x8C000000);
  EXPECT_EQ(m.sys->scheduler.now, 16u * 1010 + 7);
}

TEST(System, CatchUpGuardKeepsEventCallbacksFromNestingSchedulerRuns) {
  Machine m;
  std::vector<std::string> order;
  auto& sched = m.sys->scheduler;
  const int32_t a = sched.add("a", [&](uint64_t, uint64_t) {
    order.push_back("a+");
    m.sys->memory.read32(0xFFD8000C);      // a register window: catch-up hook
    m.sys->catch_up();                     // the BIOS's way
    m.sys->budget_exhausted(m.ctx(), m.mem());  // the budget hook
    order.push_back("a-");
  });
  const int32_t b = sched.add("b", [&](uint64_t, uint64_t) { order.push_back("b"); });
  sched.schedule(a, 100);
  sched.schedule(b, 200);
  m.ctx().cycles = 300;
  m.sys->memory.read32(0xFFD80008);
  EXPECT_EQ(order, (std::vector<std::string>{"a+", "a-", "b"}));
  EXPECT_EQ(sched.now, 300u);
  EXPECT_FALSE(m.sys->catching_up);

  // A stop thrown from an event during a catch-up clears the guard.
  const int32_t c = sched.add("c", [](uint64_t, uint64_t) { throw StopRun("stop in catch-up"); });
  sched.schedule(c, 10);
  m.ctx().cycles = 400;
  EXPECT_THROW(m.sys->memory.read32(0xFFD80008), StopRun);
  EXPECT_FALSE(m.sys->catching_up);
  m.sys->catch_up();
  EXPECT_EQ(sched.now, 400u);
}

// The timer title: TMU0 with TCOR 12499 at 16 cycles per count underflows
// every 200,000 cycles.
struct TimerCase {
  const char* name;
  uint32_t vbr;
  bool interpreter_only;
  uint64_t cycles;
  uint64_t expected;
};

void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }

class TimerTitle : public ::testing::TestWithParam<TimerCase> {};

TEST_P(TimerTitle, DeliversOneInterruptPerUnderflow) {
  const TimerCase& c = GetParam();
  Machine m;
  m.sys->interpreter_only = c.interpreter_only;
  m.watch_count();
  m.stop_at(c.cycles);
  EXPECT_THROW(m.run_main(c.vbr, 12499), StopRun);
  const uint64_t n = m.sys->interrupts_delivered;
  EXPECT_GE(n + 1, c.expected);
  EXPECT_LE(n, c.expected + 1);
  EXPECT_EQ(m.var(t::var_count), n);
  EXPECT_EQ(m.var(t::var_spurious), 0u);
  EXPECT_EQ(m.var(t::var_marker), 0u) << "code after the called function's RTE ran";
  EXPECT_EQ(m.sys->memory.intevt, 0x400u);
  EXPECT_EQ(m.sys->max_nesting, 1u);
  EXPECT_EQ(m.sys->task_switching_rtes, 0u);
  EXPECT_EQ(m.ctx().pc, t::idle);
  EXPECT_EQ(m.ctx().full_sr(), 0x40000000u);
  EXPECT_EQ(m.ctx().r[15], kStack);
  m.expect_no_frames();
  ASSERT_EQ(m.in_handler_at_count_write.size(), n);
  for (bool inside : m.in_handler_at_count_write) EXPECT_TRUE(inside);
}

INSTANTIATE_TEST_SUITE_P(
    Machine, TimerTitle,
    ::testing::Values(TimerCase{"translated_handler", kVbrA, false, 200000000, 1000},
                      TimerCase{"rte_in_called_function", kVbrC, false, 20000000, 100},
                      TimerCase{"interpreted_handler", kVbrA, true, 20000000, 100},
                      TimerCase{"interpreted_rte_in_called_function", kVbrC, true, 20000000, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(System, TaskSwitchingRteContinuesAtTheNewSpcThroughRunGuest) {
  Machine m;
  m.run_main(kVbrB, 99);  // returns: task2 returns to the top-level PR
  EXPECT_EQ(m.var(t::var_task2), 1u);
  EXPECT_EQ(m.sys->interrupts_delivered, 1u);
  EXPECT_EQ(m.sys->task_switching_rtes, 1u);
  ASSERT_EQ(m.sys->rte_mismatches.size(), 1u);
  const kavri::TaskSwitchRecord& r = m.sys->rte_mismatches[0];
  EXPECT_EQ(r.frame_spc, t::idle);
  EXPECT_EQ(r.frame_r15, kStack);
  EXPECT_EQ(r.new_spc, t::task2);
  EXPECT_EQ(r.new_r15, kStack);
  EXPECT_EQ(m.ctx().pr, kExit);
  EXPECT_EQ(m.ctx().full_sr(), 0x40000000u);
  EXPECT_EQ(m.sys->memory.read16(0xFFD80010), 0u);  // the handler cleared TCR0
  m.expect_no_frames();
}

TEST(System, TaskSwitchRecordsStopAtEightAndCountingGoesOn) {
  Machine m;
  for (uint32_t i = 0; i < 10; ++i) {
    // A frame as enter_exception leaves it, then an RTE with another SPC.
    m.sys->spc_frames.push_back(0x0C010000 + 2 * i);
    m.sys->r15_frames.push_back(kStack);
    m.ctx().spc = t::task2;
    m.ctx().ssr = 0x40000001;
    try {
      m.sys->return_from_exception(m.ctx(), m.mem());
      ADD_FAILURE() << "no unwinding";
    } catch (const kavri::sh4::NonLocalReturn& n) {
      EXPECT_EQ(n.target, t::task2);
    }
    m.sys->spc_frames.pop_back();
    m.sys->r15_frames.pop_back();
    EXPECT_EQ(m.ctx().pc, t::task2);
    EXPECT_EQ(m.ctx().t, 1u);
  }
  EXPECT_EQ(m.sys->task_switching_rtes, 10u);
  ASSERT_EQ(m.sys->rte_mismatches.size(), 8u);
  EXPECT_EQ(m.sys->rte_mismatches[7].frame_spc, 0x0C01000Eu);
  // The same SPC with another R15 is a switch too.
  m.sys->spc_frames.push_back(t::task2);
  m.sys->r15_frames.push_back(kStack);
  m.ctx().r[15] = kStack - 16;
  EXPECT_THROW(m.sys->return_from_exception(m.ctx(), m.mem()), kavri::sh4::NonLocalReturn);
  EXPECT_EQ(m.sys->task_switching_rtes, 11u);
  m.sys->spc_frames.clear();
  m.sys->r15_frames.clear();
  // With no frame entered an RTE is plain.
  m.ctx().spc = 0x0C012340;
  m.ctx().ssr = 0x400000F0;
  m.sys->return_from_exception(m.ctx(), m.mem());
  EXPECT_EQ(m.ctx().pc, 0x0C012340u);
  EXPECT_EQ(m.ctx().full_sr(), 0x400000F0u);
  EXPECT_EQ(m.sys->task_switching_rtes, 11u);
}

// A pending system-ASIC interrupt that the handler leaves set (area A counts
// it as spurious and returns).
struct Pending : Machine {
  Pending(uint32_t mask_address, uint32_t sr) {
    ctx().vbr = kVbrA;
    ctx().sr = sr;
    ctx().pc = t::idle;
    sys->memory.write32(mask_address, 1u << 3);
    sys->holly_intc.raise(3);
  }
};

TEST(System, BudgetHookDeliversAtMostSixtyFiveInOneCall) {
  Pending m(0xA05F6930, 0x40000000);  // level 6
  m.ctx().cycles = 50;
  m.sys->budget_exhausted(m.ctx(), m.mem());
  EXPECT_EQ(m.sys->interrupts_delivered, 65u);
  EXPECT_EQ(m.var(t::var_spurious), 65u);
  EXPECT_EQ(m.sys->memory.intevt, 0x320u);
  EXPECT_EQ(m.ctx().cycle_limit, m.ctx().cycles);
  EXPECT_EQ(m.ctx().pc, t::idle);
  EXPECT_EQ(m.ctx().full_sr(), 0x40000000u);
  m.expect_no_frames();
  m.sys->budget_exhausted(m.ctx(), m.mem());
  EXPECT_EQ(m.sys->interrupts_delivered, 130u);
}

TEST(System, MaskSetsRouteToIrlPrioritiesAndImaskDecides) {
  struct Case {
    uint32_t mask_address;
    uint32_t intevt;
    uint32_t imask_taken;
    uint32_t imask_refused;
  };
  const Case cases[] = {{0xA05F6930, 0x320, 5, 6}, {0xA05F6920, 0x360, 3, 4}, {0xA05F6910, 0x3A0, 1, 2}};
  for (const Case& c : cases) {
    Pending refused(c.mask_address, 0x40000000 | (c.imask_refused << 4));
    refused.sys->budget_exhausted(refused.ctx(), refused.mem());
    EXPECT_EQ(refused.sys->interrupts_delivered, 0u) << std::hex << c.intevt;
    EXPECT_EQ(refused.ctx().cycle_limit, refused.sys->scheduler.next_deadline());
    Pending blocked(c.mask_address, 0x50000000);  // BL set, IMASK 0
    blocked.sys->budget_exhausted(blocked.ctx(), blocked.mem());
    EXPECT_EQ(blocked.sys->interrupts_delivered, 0u);
    Pending taken(c.mask_address, 0x40000000 | (c.imask_taken << 4));
    taken.sys->budget_exhausted(taken.ctx(), taken.mem());
    EXPECT_EQ(taken.sys->interrupts_delivered, 65u) << std::hex << c.intevt;
    EXPECT_EQ(taken.sys->memory.intevt, c.intevt);
    // The handler saw the interrupted state in SSR and SPC.
    EXPECT_EQ(taken.ctx().ssr, 0x40000000u | (c.imask_taken << 4));
    EXPECT_EQ(taken.ctx().spc, t::idle);
    EXPECT_EQ(taken.ctx().sgr, kStack);
  }
}

TEST(System, StopFromAnEventInsideAHandlerLeavesNoFrames) {
  Machine m;
  m.ctx().vbr = kVbrA;
  m.ctx().sr = 0x40000000;
  m.ctx().pc = t::idle;
  m.sys->sh4_intc.ipra = 0x1000;
  m.sys->sh4_intc.set_line(3, true);  // TMU0 underflow pending
  m.ctx().cycles = m.sys->scheduler.now;
  // Due one cycle later: the timer handler's entry budget test runs it.
  m.stop_at(m.sys->scheduler.now + 1);
  EXPECT_THROW(m.sys->budget_exhausted(m.ctx(), m.mem()), StopRun);
  EXPECT_EQ(m.sys->interrupts_delivered, 1u);
  EXPECT_EQ(m.sys->max_nesting, 1u);
  EXPECT_EQ(m.var(t::var_count), 0u);
  m.expect_no_frames();
}

TEST(System, TrapaEntersTheGeneralVector) {
  Machine m;
  m.ctx().vbr = kVbrA;
  m.ctx().sr = 0x40000000;
  // From the interpreter, which sets PC to the instruction after the TRAPA.
  m.ctx().pc = t::trap_caller;
  kavri::sh4::InterpreterOptions options;
  options.native_all_calls = true;
  EXPECT_EQ(kavri::sh4::interpret(m.ctx(), m.mem(), kExit, options), kavri::sh4::kInterpretReachedStop);
  EXPECT_EQ(m.sys->traps, 1u);
  EXPECT_EQ(m.sys->memory.tra, 0xFCu);
  EXPECT_EQ(m.sys->memory.expevt, 0x160u);
  EXPECT_EQ(m.var(t::var_trap), 0xFCu);
  EXPECT_EQ(m.ctx().spc, t::trap_caller_next);
  EXPECT_EQ(m.ctx().full_sr(), 0x40000000u);
  m.expect_no_frames();
  // Only the low 8 bits of the immediate reach TRA.
  m.ctx().pc = 0x0C012000;
  m.sys->trapa(m.ctx(), m.mem(), 0x13F);
  EXPECT_EQ(m.sys->memory.tra, 0xFCu);
  EXPECT_EQ(m.sys->traps, 2u);
  EXPECT_EQ(m.ctx().pc, 0x0C012000u);
  EXPECT_EQ(m.ctx().cycle_limit, m.sys->scheduler.next_deadline());
}

TEST(System, UntranslatedCallsRunOnTheInterpreterAndAreLogged) {
  Machine m;
  for (uint32_t i = 0; i < 33; ++i) {
    m.ctx().r[0] = i;
    m.ctx().pc = 0x0C011000 + 4 * i;  // the call instruction
    m.ctx().pr = m.ctx().pc + 4;
    kavri::sh4::call_guest(m.ctx(), m.mem(), 0x8C000000 | t::untranslated_add);
    EXPECT_EQ(m.ctx().r[0], i + 1);
  }
  EXPECT_EQ(m.sys->untranslated_targets.total, 33u);
  ASSERT_EQ(m.sys->untranslated_targets.entries.size(), 1u);
  EXPECT_EQ(m.sys->untranslated_targets.sorted()[0].address, 0x8C000000u | t::untranslated_add);
  EXPECT_EQ(m.sys->untranslated_targets.sorted()[0].size, 4u);
  EXPECT_FALSE(m.sys->untranslated_targets.sorted()[0].write);
  ASSERT_EQ(m.sys->untranslated_calls.size(), 32u);
  EXPECT_EQ(m.sys->untranslated_calls[0].target, 0x8C000000u | t::untranslated_add);
  EXPECT_EQ(m.sys->untranslated_calls[0].pc, 0x0C011000u);
  EXPECT_EQ(m.sys->untranslated_calls[31].pc, 0x0C011000u + 4 * 31);
}

TEST(System, ResumptionTranslatedCodeCannotTakeContinuesOnTheInterpreter) {
  Machine m;
  m.watch_count();
  m.stop_at(1000000);
  EXPECT_THROW(m.run_main(kVbrD, 99), StopRun);
  // The interpreted rest of the handler ran once and disabled the interrupt;
  // its RTE ended the handler and the title went back to idling.
  EXPECT_EQ(m.sys->interrupts_delivered, 1u);
  EXPECT_EQ(m.var(t::var_count), 1u);
  ASSERT_EQ(m.in_handler_at_count_write.size(), 1u);
  EXPECT_TRUE(m.in_handler_at_count_write[0]);
  ASSERT_EQ(m.sys->untranslated_calls.size(), 1u);
  EXPECT_EQ(m.sys->untranslated_calls[0].target, t::irq_d_mid);
  EXPECT_EQ(m.ctx().pc, t::idle);
  m.expect_no_frames();
}

// A handler that unblocks itself runs a second handler nested inside it. Area
// F's vector exists only in translated form (no guest bytes): for the level-6
// interrupt it clears its status, saves SSR and SPC, clears BL and IMASK, and
// reaches a budget test, where the pending level-2 interrupt is taken one
// level deeper; that handler clears its status and returns. Each RTE must end
// its own handler.
constexpr uint32_t kVbrF = 0x8C006000;
constexpr uint32_t kIrqF = 0x0C006600, kIrqFInnerRte = 0x0C006640, kIrqFOuterRte = 0x0C006680;
uint32_t g_nested_seen_by_outer = 0;
uint32_t g_outer_resumed = 0;

void irq_f_r(Context& c, kavri::Memory& m, uint32_t pc) {
  using namespace kavri::sh4;
  using kavri::read32_fast;
  using kavri::write32_fast;
  if (c.cycles >= c.cycle_limit) {
    c.pc = pc ? pc : kIrqF;
    cycle_budget_exhausted(c, m);
  }
  switch (pc & kavri::kPhysMask) {
    case 0:
    case kIrqF: break;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
  c.r[0] = read32_fast(m, 0xFF000028);
  c.cycles += 3;
  if (c.r[0] != 0x320) {
    write32_fast(m, 0xA05F6900, 0x10);  // ISTNRM: clear interrupt 4
    c.r[1] = read32_fast(m, t::var_spurious) + 1;
    write32_fast(m, t::var_spurious, c.r[1]);
    c.cycles += 6;
    c.pc = kIrqFInnerRte;
    if (guest_rte(c, m)) return;
    nonlocal_return(c, m, c.pc);
  }
  write32_fast(m, 0xA05F6900, 0x08);  // ISTNRM: clear interrupt 3
  c.r[15] -= 4;
  write32_fast(m, c.r[15], c.ssr);
  c.r[15] -= 4;
  write32_fast(m, c.r[15], c.spc);
  write_sr(c, c.full_sr() & ~0x100000F0u);
  c.cycles += 10;
  if (c.cycles >= c.cycle_limit) {  // a loop head: the nested interrupt comes here
    c.pc = kIrqF + 0x20;
    cycle_budget_exhausted(c, m);
  }
  ++g_outer_resumed;
  g_nested_seen_by_outer = read32_fast(m, t::var_spurious);
  write_sr(c, c.full_sr() | 0x10000000u);
  c.spc = read32_fast(m, c.r[15]);
  c.r[15] += 4;
  c.ssr = read32_fast(m, c.r[15]);
  c.r[15] += 4;
  c.r[1] = read32_fast(m, t::var_count) + 1;
  write32_fast(m, t::var_count, c.r[1]);
  c.cycles += 10;
  c.pc = kIrqFOuterRte;
  if (guest_rte(c, m)) return;
  nonlocal_return(c, m, c.pc);
}

void irq_f_e(Context& c, kavri::Memory& m) { irq_f_r(c, m, 0); }

TEST(System, NestedHandlersEachEndAtTheirOwnRte) {
  static const kavri::sh4::TranslatedFunction table[] = {{kIrqF, irq_f_e, nullptr, 0, kIrqF + 0x100, irq_f_r}};
  static bool registered = false;
  if (!registered) kavri::sh4::register_translated_functions(table, 1);
  registered = true;
  Machine m;
  m.ctx().vbr = kVbrF;
  m.ctx().sr = 0x40000000;
  m.ctx().pc = t::idle;
  m.sys->memory.write32(0xA05F6930, 1u << 3);  // interrupt 3 on level 6
  m.sys->memory.write32(0xA05F6910, 1u << 4);  // interrupt 4 on level 2
  m.sys->holly_intc.raise(3);
  m.sys->holly_intc.raise(4);
  g_outer_resumed = 0;
  m.sys->budget_exhausted(m.ctx(), m.mem());
  EXPECT_EQ(m.sys->interrupts_delivered, 2u);
  EXPECT_EQ(m.sys->max_nesting, 2u);
  EXPECT_EQ(g_outer_resumed, 1u);
  EXPECT_EQ(g_nested_seen_by_outer, 1u);  // the inner handler ran inside the outer one
  EXPECT_EQ(m.var(t::var_spurious), 1u);
  EXPECT_EQ(m.var(t::var_count), 1u);
  EXPECT_EQ(m.sys->task_switching_rtes, 0u);
  EXPECT_EQ(m.ctx().pc, t::idle);
  EXPECT_EQ(m.ctx().full_sr(), 0x40000000u);
  EXPECT_EQ(m.ctx().r[15], kStack);
  EXPECT_EQ(m.sys->holly_intc.istnrm, 0u);
  m.expect_no_frames();
}

// Tracing is read once per process, so it is checked in a child process with
// KAVRI_TRACE_NONLOCAL set to an empty value.
TEST(MachineTrace, EmptyValueTurnsTracingOn) {
  if (std::getenv("KAVRI_MACHINE_TRACE_CHILD")) {
    Machine m;
    m.stop_at(300000);
    EXPECT_THROW(m.run_main(kVbrA, 12499), StopRun);
    return;
  }
  const std::string command = "KAVRI_TRACE_NONLOCAL= KAVRI_MACHINE_TRACE_CHILD=1 /proc/" +
                              std::to_string(getpid()) +
                              "/exe --gtest_filter=MachineTrace.EmptyValueTurnsTracingOn 2>&1";
  const auto [status, out] = kavri::test::capture(command);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("irq: vector 0x600 at pc 0x0c01001a pr 0x0c0000f0 r15 0x8c00e000 nesting 1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("irq done: pr 0x0c0000f0 -> 0x0c0000f0, r15 0x8c00e000 -> 0x8c00e000\n"), std::string::npos)
      << out;
}

}  // namespace
