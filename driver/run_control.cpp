/*
 * Stops a run early by throwing StopRun and turns machine state into text for reports. The
 * watchdog is a scheduler event that queues itself again at the end of a tick, while the hooks act
 * at the access itself. Both can report the first unmapped access, and one shared flag lets only
 * whichever comes first do so. CPU samples are plain copies of a few registers, which two
 * formatters later turn into text.
 */
#include "driver/run_control.h"

#include <algorithm>
#include <cinttypes>

#include "core/fp_guard.h"
#include "core/stop_run.h"
#include "driver/text.h"

namespace kavri {

namespace {

// T lives apart from the rest of SR in ctx.t, and the double XOR replaces bit 0 alone: sr
// 0x40000000 with t 1 gives 0x40000001.
uint32_t full_sr(const sh4::Context& ctx) { return ctx.sr ^ ((ctx.sr ^ ctx.t) & 1u); }

// Calling an empty std::function would throw, so a view without a frame counter reads as frame 0.
uint64_t frame_of(const MachineView& machine) { return machine.frame ? machine.frame() : 0; }

}  // namespace

std::string register_lines(const sh4::Context& ctx) {
  std::string out;
  for (unsigned row = 0; row < 4; ++row) {
    unsigned r = row * 4;
    out += strprintf("  r%-2u %08x  r%-2u %08x  r%-2u %08x  r%-2u %08x\n", r, ctx.r[r], r + 1,
                     ctx.r[r + 1], r + 2, ctx.r[r + 2], r + 3, ctx.r[r + 3]);
  }
  return out;
}

uint64_t time_limit_cycles(uint64_t seconds) {
  // Dividing first detects the overflow before it happens: 92233720368 seconds still fit in 64
  // bits, one more does not.
  if (seconds > ~uint64_t(0) / kGuestCyclesPerSecond) return ~uint64_t(0);
  return seconds * kGuestCyclesPerSecond;
}

void Watchdog::tick(uint64_t now) {
  uint64_t frame = frame_of(machine);
  mem::LvMemory& memory = *machine.memory;
  // The all-ones start value differs from frame 0, so the first tick writes a line as well;
  // further ticks within one frame write nothing.
  if (write_hash && frame != last_hash_frame) {
    last_hash_frame = frame;
    std::fprintf(write_hash, "%llu %llu %016llx %llu\n", (unsigned long long)frame,
                 (unsigned long long)now, (unsigned long long)memory.write_hash,
                 (unsigned long long)memory.write_count);
  }
  // Comes before the limits, so a tick that also reaches a limit still prints this report. The
  // registers are those at the tick, which can be later than the access.
  if (unmapped_reported && !*unmapped_reported && memory.access_log.total > 0) {
    *unmapped_reported = true;
    const sh4::Context& ctx = *machine.ctx;
    HostFpGuard guard;  // the guest's rounding mode is in force here
    std::string text = strprintf(
        "first unmapped access by frame %llu (%.3f guest s): pc 0x%08x pr 0x%08x r15 0x%08x\n",
        (unsigned long long)frame, double(now) / double(kGuestCyclesPerSecond), ctx.pc, ctx.pr,
        ctx.r[15]);
    text += register_lines(ctx);
    std::vector<mem::AccessLog::Entry> entries = memory.access_log.sorted();
    for (size_t i = 0; i < entries.size() && i < 8; ++i)
      text += strprintf("  %s%u 0x%08x x%llu\n", entries[i].write ? "write" : "read",
                        entries[i].size, entries[i].address, (unsigned long long)entries[i].count);
    std::fputs(text.c_str(), stderr);
    if (stop_on_unmapped) throw StopRun("first unmapped memory access");
  }
  if (max_frames != 0 && frame >= max_frames) throw StopRun("frame limit");
  if (max_seconds != 0 && now >= time_limit_cycles(max_seconds)) throw StopRun("time limit");
  // Reached only if nothing above threw, so a watchdog that stopped the run is not queued again.
  machine.scheduler->schedule(index, period);
}

void stop_on_unmapped_access(const MachineView& machine, bool& reported, uint32_t address,
                             uint32_t size, bool write) {
  if (reported) return;
  // Set before the throw, so that neither a later access nor a watchdog holding the same flag
  // reports again.
  reported = true;
  const sh4::Context& ctx = *machine.ctx;
  std::string text =
      strprintf("unmapped %s%u of 0x%08x at frame %llu: pc 0x%08x pr 0x%08x r15 0x%08x\n",
                write ? "write" : "read", size * 8, address,
                (unsigned long long)frame_of(machine), ctx.pc, ctx.pr, ctx.r[15]);
  text += register_lines(ctx);
  text += "  guest call chain: not available on this platform\n";
  std::fputs(text.c_str(), stderr);
  throw StopRun("first unmapped memory access");
}

void stop_at_first_ta_data(bool& seen) {
  seen = true;
  throw StopRun("first TA FIFO data");
}

void report_watched_write(const MachineView& machine, uint32_t address, uint32_t value,
                          uint32_t size) {
  const sh4::Context& ctx = *machine.ctx;
  std::fprintf(stderr, "watch: write%u 0x%08x = 0x%08x at pc 0x%08x pr 0x%08x r15 0x%08x frame %llu\n",
               size * 8, address, value, ctx.pc, ctx.pr, ctx.r[15],
               (unsigned long long)frame_of(machine));
}

void report_watched_read(const MachineView& machine, uint64_t first_frame, uint64_t last_frame,
                         uint32_t address, uint64_t value, uint32_t size) {
  uint64_t frame = frame_of(machine);
  // Both ends are included; equal values watch a single frame.
  if (frame < first_frame || frame > last_frame) return;
  const sh4::Context& ctx = *machine.ctx;
  std::fprintf(stderr,
               "rwatch: read%u 0x%08x = 0x%08llx at pc 0x%08x pr 0x%08x r15 0x%08x frame %llu\n",
               size * 8, address, (unsigned long long)value, ctx.pc, ctx.pr, ctx.r[15],
               (unsigned long long)frame);
}

CpuSample take_cpu_sample(const sh4::Context& ctx, uint64_t now) {
  // Values go in by position and most are uint32_t, so a swapped pair would still compile.
  return CpuSample{now, ctx.pc, ctx.r[15], ctx.r[10], full_sr(ctx), ctx.pr};
}

std::string format_sample_file(const std::vector<CpuSample>& samples) {
  std::string out;
  for (const CpuSample& s : samples)
    out += strprintf("%llu %08x %08x %08x %08x %08x\n", (unsigned long long)s.cycles, s.pc, s.r15,
                     s.r10, s.sr, s.pr);
  return out;
}

std::string format_sample_lists(const std::vector<CpuSample>& samples) {
  std::string out;
  if (samples.empty()) return out;
  auto line = [&out](const CpuSample& s) {
    out += strprintf("  %12llu pc %08x r15 %08x r10 %08x sr %08x pr %08x\n",
                     (unsigned long long)s.cycles, s.pc, s.r15, s.r10, s.sr, s.pr);
  };
  size_t n = samples.size();
  out += "samples (first 40):\n";
  for (size_t i = 0; i < std::min<size_t>(n, 40); ++i) line(samples[i]);
  // The minimum keeps n - last from wrapping. With 50 samples the lists cover 0 to 39 and 26 to 49
  // and so overlap; with 24 or fewer both show the whole set.
  size_t last = std::min<size_t>(n, 24);
  out += strprintf("samples (last %zu):\n", last);
  for (size_t i = n - last; i < n; ++i) line(samples[i]);
  return out;
}

}  // namespace kavri
