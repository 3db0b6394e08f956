// The SH-4's three-channel timer unit. Counters are never ticked: a running
// channel's TCNT is derived from the scheduler's clock, and one event per
// channel fires at its next underflow.
#pragma once

#include <cstdint>

#include "core/mem/mmio.h"
#include "core/scheduler.h"
#include "core/sh4/intc.h"

namespace kavri::sh4 {

class Tmu : public mem::MmioHandler {
 public:
  static constexpr uint32_t kChannels = 3;
  static constexpr uint64_t kMaxDelay = 200000000;  // one guest second

  Tmu(sched::Scheduler& scheduler, Intc& intc);

  void reset();
  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;
  void on_event(uint32_t channel);

  // The channel's count now (negative once it has passed 0 and the underflow
  // has not been taken yet).
  int64_t current_count(uint32_t channel) const;

  sched::Scheduler& scheduler;
  Intc& intc;
  int32_t event[kChannels] = {};
  uint32_t tcor[kChannels] = {};
  uint32_t applied_prescaler[kChannels] = {};
  uint16_t tcr[kChannels] = {};
  uint8_t tstr = 0;
  uint8_t tocr = 0;
  uint32_t shift[kChannels] = {};
  bool running[kChannels] = {};
  int64_t base[kChannels] = {};

 private:
  void underflow(uint32_t channel, int64_t count);
  void set_count(uint32_t channel, uint32_t value);
  void set_count_value(uint32_t channel, int64_t value);
  void apply_tcr(uint32_t channel);
  void write_tcr(uint32_t channel, uint32_t value);
  void write_tstr(uint32_t value);
  void rearm(uint32_t channel);
  void update_source(uint32_t channel);
};

}  // namespace kavri::sh4
