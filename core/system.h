// The emulated machine: guest memory, the scheduler, both interrupt
// controllers, the timer unit, the sync pulse generator and the CPU context,
// and the exception model through which guest execution reaches them.
//
// Interrupts and traps run the title's own handler at VBR + offset as a nested
// host call (enter_exception). The handler's RTE returns to that call, from
// whatever host frames lie between; an RTE that switches to another task
// unwinds the host stack to run_guest instead.
#pragma once

#include <cstdint>
#include <vector>

#include "core/holly_intc.h"
#include "core/mem/access_log.h"
#include "core/mem/lv_memory.h"
#include "core/scheduler.h"
#include "core/sh4/context.h"
#include "core/sh4/hooks.h"
#include "core/sh4/intc.h"
#include "core/sh4/tmu.h"
#include "graphics/spg.h"

namespace kavri {

// One RTE that returned to another frame than the one its handler entered.
struct TaskSwitchRecord {
  uint32_t frame_spc;  // SPC saved when the handler was entered
  uint32_t frame_r15;  // R15 then
  uint32_t new_spc;    // where the RTE went
  uint32_t new_r15;    // R15 at the RTE
};

struct UntranslatedCall {
  uint32_t target;
  uint32_t pc;  // the guest address of the call
};

class System : public sh4::Hooks {
 public:
  static constexpr uint32_t kMaxDeliveriesPerBudget = 65;
  static constexpr size_t kMaxTaskSwitchRecords = 8;
  static constexpr size_t kMaxUntranslatedCalls = 32;
  static constexpr uint32_t kVectorGeneral = 0x100;
  static constexpr uint32_t kVectorInterrupt = 0x600;

  System();
  ~System() override;
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  void reset();
  // Makes this the current machine and catches the scheduler up before every
  // register-window access.
  void install();
  // Runs the scheduler's due events up to the CPU's cycle count, unless a
  // catch-up is already running. Anything that needs device time current (the
  // BIOS among others) calls this rather than the scheduler.
  void catch_up();

  // Takes an exception or interrupt and runs its handler to completion.
  void enter_exception(sh4::Context& ctx, Memory& mem, uint32_t offset);
  // Sets and returns the next cycle limit.
  uint64_t trap_deadline(sh4::Context& ctx);

  void budget_exhausted(sh4::Context& ctx, Memory& mem) override;
  void trapa(sh4::Context& ctx, Memory& mem, uint32_t immediate) override;
  void return_from_exception(sh4::Context& ctx, Memory& mem) override;
  void call_untranslated(sh4::Context& ctx, Memory& mem, uint32_t target) override;
  void continue_untranslated(sh4::Context& ctx, Memory& mem, uint32_t pc) override;
  bool in_exception_handler() override { return nesting != 0; }

  // Members in construction order.
  mem::LvMemory memory;
  sched::Scheduler scheduler;
  sh4::Intc sh4_intc;
  sh4::Tmu tmu;
  holly::Intc holly_intc;
  pvr::Spg spg;
  sh4::Context ctx{};
  uint64_t interrupts_delivered = 0;
  uint64_t traps = 0;
  uint32_t nesting = 0;
  uint32_t max_nesting = 0;
  uint64_t task_switching_rtes = 0;
  bool interpreter_only = false;
  bool catching_up = false;
  std::vector<uint32_t> spc_frames;
  std::vector<uint32_t> r15_frames;
  std::vector<TaskSwitchRecord> rte_mismatches;
  std::vector<UntranslatedCall> untranslated_calls;
  mem::AccessLog untranslated_targets;

 private:
  // scheduler.run_until under the catching-up flag; nothing when it is set.
  void run_scheduler(uint64_t t);
  void run_untranslated(sh4::Context& ctx, Memory& mem, uint32_t pc, uint32_t stop);
};

}  // namespace kavri
