/*
 * Derives three down-counters from the scheduler's clock instead of ticking them. While a channel
 * runs, its base holds the count plus the clock shifted by the prescaler; while stopped, base is
 * the count itself. Whatever changes count, prescaler or run state therefore rebases and then
 * rearms the channel's event. An underflow, taken by that event or by a count read that gets there
 * first, sets the flag, updates the interrupt line and reloads.
 */
#include "core/sh4/tmu.h"

#include <string>

namespace kavri::sh4 {

namespace {

constexpr uint32_t kShiftOf[8] = {4, 6, 8, 10, 12, 4, 4, 4};
constexpr uint16_t kUnf = 0x100;
constexpr uint16_t kUnie = 0x20;

}  // namespace

Tmu::Tmu(sched::Scheduler& s, Intc& i) : scheduler(s), intc(i) {
  for (uint32_t c = 0; c < kChannels; ++c) {
    event[c] = scheduler.add("tmu" + std::to_string(c), [this, c](uint64_t, uint64_t) { on_event(c); });
  }
  reset();
}

void Tmu::reset() {
  for (uint32_t c = 0; c < kChannels; ++c) {
    tcor[c] = 0xFFFFFFFFu;
    tcr[c] = 0;
    // No 3-bit prescaler equals this, so the apply_tcr below cannot return early.
    applied_prescaler[c] = 0xFFFF;
    shift[c] = 4;
    running[c] = false;
    base[c] = 0xFFFFFFFFll;
    scheduler.schedule(event[c], sched::kIdle);
    apply_tcr(c);
    set_count(c, 0xFFFFFFFFu);
  }
  tstr = 0;
  tocr = 0;
}

int64_t Tmu::current_count(uint32_t c) const {
  return running[c] ? base[c] - int64_t(scheduler.now >> shift[c]) : base[c];
}

void Tmu::rearm(uint32_t c) {
  if (!running[c]) {
    scheduler.schedule(event[c], sched::kIdle);
    return;
  }
  const int64_t k = current_count(c);
  const uint64_t counts = k >= 0 ? uint64_t(k) + 1 : 0;
  const uint64_t phase = scheduler.now & ((uint64_t(1) << shift[c]) - 1);
  // The event is due when the count reaches -1, not 0. With shift 4, clock 35 and count 2: 3
  // counts are 48 cycles, less phase 3 gives 45, and at 80 the count is -1.
  uint64_t delay = (counts << shift[c]) - phase;
  if (counts == 0) delay = 0;  // already past 0: take the underflow at once
  // A capped event fires early; on_event then finds the count not yet negative and just rearms.
  if (delay > kMaxDelay) delay = kMaxDelay;
  scheduler.schedule(event[c], delay);
}

void Tmu::set_count_value(uint32_t c, int64_t v) {
  base[c] = v + (running[c] ? int64_t(scheduler.now >> shift[c]) : 0);
  rearm(c);
}

void Tmu::set_count(uint32_t c, uint32_t value) { set_count_value(c, int64_t(value)); }

void Tmu::update_source(uint32_t c) { intc.set_line(kIrqTmu0 + c, (tcr[c] & (kUnf | kUnie)) == (kUnf | kUnie)); }

void Tmu::underflow(uint32_t c, int64_t k) {
  tcr[c] |= kUnf;
  update_source(c);
  // Carries lateness into the new period: k = -1 reloads exactly tcor, k = -3 gives tcor - 2.
  // Lateness beyond a whole period is dropped by the clamp.
  int64_t reload = int64_t(tcor[c]) + 1 + k;
  if (reload < 0) reload = 0;
  set_count_value(c, reload);
}

void Tmu::on_event(uint32_t c) {
  if (!running[c]) return;
  const int64_t k = current_count(c);
  if (k < 0) {
    underflow(c, k);
  } else {
    rearm(c);
  }
}

void Tmu::apply_tcr(uint32_t c) {
  update_source(c);
  const uint32_t tpsc = tcr[c] & 7u;
  if (tpsc == applied_prescaler[c]) return;
  // Must be read under the old shift, before base is rebuilt for the new one, or the count would
  // jump.
  const int64_t count = current_count(c);
  applied_prescaler[c] = tpsc;
  shift[c] = kShiftOf[tpsc];
  base[c] = count + (running[c] ? int64_t(scheduler.now >> shift[c]) : 0);
  rearm(c);
}

void Tmu::write_tcr(uint32_t c, uint32_t value) {
  const uint32_t mask = c == 2 ? 0x02FFu : 0x00FFu;
  // A write can keep or clear the underflow flag but never set it.
  tcr[c] = uint16_t(value & ((tcr[c] & kUnf) | mask));
  apply_tcr(c);
}

void Tmu::write_tstr(uint32_t value) {
  tstr = uint8_t(value & 7u);
  for (uint32_t c = 0; c < kChannels; ++c) {
    const bool start = (tstr >> c) & 1u;
    if (start == running[c]) continue;
    // Taken before the flag flips, since running decides how base is read.
    const int64_t count = current_count(c);
    running[c] = start;
    if (start) {
      base[c] = count + int64_t(scheduler.now >> shift[c]);
    } else {
      base[c] = count;
    }
    rearm(c);
  }
}

uint32_t Tmu::read(uint32_t address, uint32_t) {
  if (address == 0xFFD80000u) return tocr;
  if (address == 0xFFD80004u) return tstr;
  if (address < 0xFFD80008u || address >= 0xFFD8002Cu || (address & 3u)) return 0;
  // Three registers per channel: 0xFFD80014 gives index 3, so channel 1's tcor.
  const uint32_t index = (address - 0xFFD80008u) / 4;
  const uint32_t c = index / 3;
  switch (index % 3) {
    case 0: return tcor[c];
    case 1: {
      int64_t k = current_count(c);
      if (k < 0) {
        underflow(c, k);
        k = current_count(c);
      }
      return uint32_t(k);
    }
    default: return tcr[c];
  }
}

void Tmu::write(uint32_t address, uint32_t value, uint32_t) {
  if (address == 0xFFD80000u) {
    tocr = uint8_t(value & 1u);
    return;
  }
  if (address == 0xFFD80004u) {
    write_tstr(value);
    return;
  }
  if (address < 0xFFD80008u || address >= 0xFFD8002Cu || (address & 3u)) return;
  const uint32_t index = (address - 0xFFD80008u) / 4;
  const uint32_t c = index / 3;
  switch (index % 3) {
    case 0: tcor[c] = value; break;
    case 1: set_count(c, value); break;
    default: write_tcr(c, value); break;
  }
}

}  // namespace kavri::sh4
