// Frame generation in a windowed run: the in-between frame rendered after
// each render, shown by the frame step at the end of vertical blank, and the
// real frame shown half a frame of guest time later by the "frame-gen"
// event, which paces like the frame step.
//
// The event's callback holds Live; Live's destruction disarms the event and
// drops the callback, so no event of frame generation runs afterwards, even
// when the scheduler is run again for the run's last outputs.
#include "core/fp_guard.h"
#include "core/stop_run.h"
#include "core/system.h"
#include "frontend/frame_gen.h"
#include "frontend/live.h"

namespace kavri::frontend {

int32_t add_frame_gen_event(sched::Scheduler& scheduler, Live& live) {
  return scheduler.add("frame-gen", [&live](uint64_t now, uint64_t) { live.present_generated_frame(now); });
}

void Live::make_in_between_frame(bool to_screen) {
  generate_in_between_frame(*this, decoder, to_screen,
                            [this] { return gen_target.render(*renderer, generated_frame, params); });
}

void Live::show_in_between_frame() {
  if (!start_in_between_frame(*this, frame_gen, editor_open()) || step.frame_gen_event < 0) return;
  System& machine = *step.machine;
  machine.scheduler.schedule(step.frame_gen_event, half_frame_cycles(machine.spg.load, machine.spg.line_period));
}

void Live::present_generated_frame(uint64_t now) {
  if (!real_frame_pending) return;
  HostFpGuard host_mode;  // a scheduler event: the guest's floating-point mode is in force
  real_frame_pending = false;
  show_generated = false;
  if (!*step.unthrottled) pace_on(*step.clock, step.start, *step.pause_offset, now);
  if (!present(step.machine->spg.field_count, now)) throw StopRun(kWindowClosed);
}

void Live::release_frame_gen_event() {
  if (!step.machine || step.frame_gen_event < 0) return;
  step.machine->scheduler.schedule(step.frame_gen_event, sched::kIdle);
  step.machine->scheduler.events[size_t(step.frame_gen_event)].callback = nullptr;
  step.frame_gen_event = -1;
}

}  // namespace kavri::frontend
