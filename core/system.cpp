#include "core/system.h"

#include <cstdio>

#include "core/runtime.h"
#include "core/sh4/helpers.h"
#include "core/sh4/interpreter.h"

namespace kavri {

namespace {

// Thrown by the RTE that ends the handler at nesting depth `depth`; caught by
// the enter_exception that started that handler. It carries control back to
// the machine past any host frames the handler's code opened (a function it
// called that executes the RTE, an interpreter run), so none of them goes on
// running guest code after the handler has ended. Not a standard exception,
// so fault handlers never see it.
struct HandlerEnd {
  uint32_t depth;
};

// Native system-call entries that handlers may reach on the interpreter.
constexpr uint32_t kHandlerNativeLo = 0x8C001000u;
constexpr uint32_t kHandlerNativeHi = 0x8C00100Cu;

}  // namespace

System::System() : tmu(scheduler, sh4_intc), holly_intc(sh4_intc), spg(scheduler, holly_intc) {
  memory.map_p4(0xFFD00000u, 0xFFD00010u, &sh4_intc);
  memory.map_p4(0xFFD80000u, 0xFFD80030u, &tmu);
  memory.map_area(0x005F6900u, 0x005F6940u, &holly_intc);
  memory.map_area(0x005F80C8u, 0x005F80E4u, &spg);
  memory.map_area(0x005F810Cu, 0x005F8110u, &spg);
  reset();
}

System::~System() {
  if (sh4::current_system() == this) sh4::set_current_system(nullptr);
}

void System::reset() {
  ctx = sh4::Context{};
  ctx.sr = 0x700000F0u;
  ctx.t = 0;
  ctx.fpscr = 0x00040001u;
  sh4::set_host_fp_mode(true, true);
  ctx.cycle_limit = 0;
  tmu.reset();
  holly_intc.reset();
  spg.reset();
  interrupts_delivered = 0;
  traps = 0;
  nesting = 0;
  max_nesting = 0;
}

void System::install() {
  sh4::set_current_system(this);
  memory.before_mmio = [this] { catch_up(); };
}

void System::run_scheduler(uint64_t t) {
  if (catching_up) return;
  struct Flag {
    bool& f;
    explicit Flag(bool& flag) : f(flag) { f = true; }
    ~Flag() { f = false; }
  } flag(catching_up);
  scheduler.run_until(t);
}

void System::catch_up() {
  if (!catching_up && scheduler.now < ctx.cycles) run_scheduler(ctx.cycles);
}

uint64_t System::trap_deadline(sh4::Context& c) {
  c.cycle_limit = sh4_intc.resolve(c.full_sr()).acceptable ? c.cycles : scheduler.next_deadline();
  return c.cycle_limit;
}

void System::budget_exhausted(sh4::Context& c, Memory& mem) {
  if (c.cycles > scheduler.now) run_scheduler(c.cycles);
  for (uint32_t delivered = 0; delivered < kMaxDeliveriesPerBudget; ++delivered) {
    const sh4::Intc::Resolution r = sh4_intc.resolve(c.full_sr());
    if (!r.acceptable) break;
    ++interrupts_delivered;
    memory.intevt = r.intevt;
    enter_exception(c, mem, kVectorInterrupt);
  }
  trap_deadline(c);
}

void System::trapa(sh4::Context& c, Memory& mem, uint32_t immediate) {
  ++traps;
  memory.tra = (immediate & 0xFFu) << 2;
  memory.expevt = 0x160;
  enter_exception(c, mem, kVectorGeneral);
  trap_deadline(c);
}

void System::enter_exception(sh4::Context& c, Memory& mem, uint32_t offset) {
  const uint32_t full_sr = c.full_sr();
  c.ssr = full_sr;
  c.spc = c.pc;
  c.sgr = c.r[15];
  sh4::write_sr(c, full_sr | 0x70000000u);
  c.pc = c.vbr + offset;
  ++nesting;
  if (nesting > max_nesting) max_nesting = nesting;
  spc_frames.push_back(c.spc);
  r15_frames.push_back(c.sgr);
  const bool trace = sh4::trace_nonlocal_enabled();
  if (trace) {
    std::fprintf(stderr, "irq: vector 0x%03x at pc 0x%08x pr 0x%08x r15 0x%08x nesting %u\n", offset, c.spc, c.pr,
                 c.r[15], nesting);
  }
  const uint32_t depth = nesting;

  // Leaving this frame by any way (the handler's end, a task switch, a stop of
  // the run, a fault) pops it, so depth and frames always match the host stack.
  struct Frame {
    System& sys;
    sh4::Context& c;
    uint32_t entry_pr;
    uint32_t entry_r15;
    bool trace;
    ~Frame() {
      if (trace) {
        std::fprintf(stderr, "irq done: pr 0x%08x -> 0x%08x, r15 0x%08x -> 0x%08x\n", entry_pr, c.pr, entry_r15,
                     c.r[15]);
      }
      sys.spc_frames.pop_back();
      sys.r15_frames.pop_back();
      --sys.nesting;
    }
  } frame{*this, c, c.pr, c.r[15], trace};

  try {
    if (interpreter_only) {
      sh4::InterpreterOptions options;
      options.native_all_calls = false;
      options.native_lo = kHandlerNativeLo;
      options.native_hi = kHandlerNativeHi;
      options.catch_nonlocal = false;
      options.step_limit = 0;
      sh4::interpret(c, mem, 0, options);
    } else {
      sh4::call_guest(c, mem, c.vbr + offset);
    }
  } catch (const HandlerEnd& end) {
    if (end.depth != depth) throw;
  }
}

void System::return_from_exception(sh4::Context& c, Memory& mem) {
  if (!spc_frames.empty() && (c.spc != spc_frames.back() || c.r[15] != r15_frames.back())) {
    const uint32_t frame_spc = spc_frames.back();
    const uint32_t frame_r15 = r15_frames.back();
    sh4::write_sr(c, c.ssr);
    c.pc = c.spc;
    ++task_switching_rtes;
    if (rte_mismatches.size() < kMaxTaskSwitchRecords) {
      rte_mismatches.push_back(TaskSwitchRecord{frame_spc, frame_r15, c.spc, c.r[15]});
    }
    sh4::nonlocal_return(c, mem, c.spc);
  }
  sh4::write_sr(c, c.ssr);
  c.pc = c.spc;
  if (nesting != 0) throw HandlerEnd{nesting};
}

void System::run_untranslated(sh4::Context& c, Memory& mem, uint32_t pc, uint32_t stop) {
  untranslated_targets.record(pc, 4, false);
  if (untranslated_calls.size() < kMaxUntranslatedCalls) untranslated_calls.push_back(UntranslatedCall{pc, c.pc});
  c.pc = pc;
  sh4::InterpreterOptions options;
  options.native_all_calls = true;
  options.native_lo = 0;
  options.native_hi = 0;
  options.catch_nonlocal = false;
  options.step_limit = 0;
  sh4::interpret(c, mem, stop, options);
}

void System::call_untranslated(sh4::Context& c, Memory& mem, uint32_t target) {
  run_untranslated(c, mem, target, c.pr);
}

void System::continue_untranslated(sh4::Context& c, Memory& mem, uint32_t pc) {
  run_untranslated(c, mem, pc, 0xFFFFFFFFu);
}

}  // namespace kavri
