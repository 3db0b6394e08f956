// The run driver's scheduler events and memory hooks: the watchdog with the
// frame and time limits, the console clock's tick, CPU samples, the stop at
// the first unmapped access or the first display-list data, and the watches.
// Every stop throws StopRun with a fixed reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/mem/lv_memory.h"
#include "core/scheduler.h"
#include "core/sh4/context.h"

namespace kavri {

inline constexpr uint64_t kGuestCyclesPerSecond = 200000000;

// What the events and hooks read of the machine.
struct MachineView {
  sh4::Context* ctx = nullptr;
  mem::LvMemory* memory = nullptr;
  sched::Scheduler* scheduler = nullptr;
  std::function<uint64_t()> frame;  // the guest frame number
};

struct CpuSample {
  uint64_t cycles = 0;
  uint32_t pc = 0;
  uint32_t r15 = 0;
  uint32_t r10 = 0;
  uint32_t sr = 0;  // with T in bit 0
  uint32_t pr = 0;
};

// The four lines "  r0  ...  r3  ..." of R0-R15.
std::string register_lines(const sh4::Context& ctx);

// The guest cycle at which --max-seconds ends the run; saturates rather than
// wrapping for limits beyond the 64-bit clock.
uint64_t time_limit_cycles(uint64_t seconds);

struct Watchdog {
  MachineView machine;
  std::FILE* write_hash = nullptr;  // not owned
  uint64_t last_hash_frame = ~uint64_t(0);
  bool* unmapped_reported = nullptr;  // shared with the unmapped-access hook
  bool stop_on_unmapped = false;
  uint64_t max_frames = 0;
  uint64_t max_seconds = 0;
  int32_t index = -1;
  uint64_t period = 0;

  void tick(uint64_t now);
};

// The unmapped-access hook under KAVRI_STOP_ON_UNMAPPED.
void stop_on_unmapped_access(const MachineView& machine, bool& reported, uint32_t address,
                             uint32_t size, bool write);

// The TA-data hook under --stop-on-ta.
[[noreturn]] void stop_at_first_ta_data(bool& seen);

void report_watched_write(const MachineView& machine, uint32_t address, uint32_t value,
                          uint32_t size);
void report_watched_read(const MachineView& machine, uint64_t first_frame, uint64_t last_frame,
                         uint32_t address, uint64_t value, uint32_t size);

CpuSample take_cpu_sample(const sh4::Context& ctx, uint64_t now);

// The samples as the sample file holds them, one line each.
std::string format_sample_file(const std::vector<CpuSample>& samples);
// The two lists printed on standard output (empty text without samples).
std::string format_sample_lists(const std::vector<CpuSample>& samples);

}  // namespace kavri
