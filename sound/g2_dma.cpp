/*
 * Serves the register window of a four-channel block copier. A write of 1 to kSt leads to
 * start_transfer, which checks the registers and copies the whole block at once; finish_transfer
 * then moves the addresses on and raises the end interrupt, either inside the same write or later
 * from the channel's scheduler event. The register array is the only record of a transfer in
 * progress, so both halves work from it.
 */
#include "sound/g2_dma.h"

namespace kavri::holly {

namespace {

uint32_t area_of(uint32_t address) { return (address >> 26) & 7; }

}  // namespace

G2Dma::G2Dma(sched::Scheduler& scheduler_, holly::Intc& intc_, mem::LvMemory& memory_)
    : scheduler(scheduler_), intc(intc_), memory(memory_) {
  regs[kG2Id / 4] = kIdValue;
  for (uint32_t n = 0; n < kChannels; ++n) {
    reg(n, kSusp) = kSuspIdle;
    channel_event[n] = scheduler.add("g2dma", [this, n](uint64_t, uint64_t) { finish_transfer(n); });
  }
}

G2Dma::~G2Dma() {
  // The scheduler outlives the engine; leave it nothing that points here.
  for (int32_t index : channel_event) {
    // Taken off the schedule first, then stripped of the callback, which holds a pointer to this
    // object.
    scheduler.schedule(index, sched::kIdle);
    scheduler.events[size_t(index)].callback = nullptr;
  }
}

uint32_t G2Dma::read(uint32_t address, uint32_t) { return regs[(address & 0xFC) / 4]; }

void G2Dma::write(uint32_t address, uint32_t value, uint32_t) {
  const uint32_t offset = address & 0xFC;
  // Four channels of 32 bytes end exactly at kG2Id, so n below stays 0 to 3. The identity word
  // ignores writes.
  if (offset >= kG2Id) {
    if (offset != kG2Id) regs[offset / 4] = value;
    return;
  }
  const uint32_t n = offset / 32;
  switch (offset & 0x1F) {
    case kStag:
    case kStar:
      // Keeps bits 28-5: 0x8C010010 is stored as 0x0C010000, which area_of puts in area 3.
      regs[offset / 4] = value & 0x1FFFFFE0;
      break;
    case kLen:
      regs[offset / 4] = value & 0x9FFFFFFF;
      break;
    case kDir:
    case kTsel:
    case kEn:
      regs[offset / 4] = value & 1;
      break;
    case kSt:
      // Writing 0 does not stop a transfer, and a second start while one is pending is ignored.
      if ((value & 1) && reg(n, kSt) == 0) start_transfer(n);
      break;
    case kSusp:
      regs[offset / 4] = (regs[offset / 4] & kSuspIdle) | (value & 1);
      break;
  }
}

void G2Dma::start_transfer(uint32_t n) {
  // A disabled channel drops the start silently, with no count and no interrupt, unlike a refusal.
  if (reg(n, kEn) != 1) return;
  const uint32_t star = reg(n, kStar);
  const uint32_t stag = reg(n, kStag);
  const uint32_t length = reg(n, kLen) & 0x7FFFFFFF;
  const uint32_t star_area = area_of(star);
  const uint32_t stag_area = area_of(stag);
  if ((star_area != 1 && star_area != 3) || (stag_area != 0 && stag_area != 3) || length == 0) {
    ++refused;
    reg(n, kEn) = 0;
    reg(n, kSt) = 0;
    intc.raise(kIrqRefused);
    return;
  }
  const bool to_system = reg(n, kDir) == 1;
  const uint32_t source = to_system ? stag : star;
  const uint32_t dest = to_system ? star : stag;
  // The channel is busy before the first word moves: a block aimed at this
  // engine's own registers then cannot start the same channel again from
  // inside its copy.
  reg(n, kSusp) &= ~kSuspIdle;
  reg(n, kSt) = 1;
  // A length that is not a multiple of 4 copies one last whole word.
  for (uint32_t offset = 0; offset < length; offset += 4)
    memory.write32(dest + offset, memory.read32(source + offset));
  ++transfers;
  bytes += length;
  if ((dest & 0x1F800000) == 0x00800000) bytes_to_sound_ram += length;
  // A 128-byte block has already ended when the guest's write returns; one of 132 bytes ends 528
  // cycles later.
  if (length <= kAtOnceBytes) finish_transfer(n);
  else scheduler.schedule(channel_event[n], kCyclesPerByte * length);
}

void G2Dma::finish_transfer(uint32_t n) {
  const uint32_t length = reg(n, kLen) & 0x7FFFFFFF;
  // Bit 31 has to be read before kLen is cleared below.
  if (reg(n, kLen) & 0x80000000) reg(n, kEn) = 0;
  reg(n, kStag) += length;
  reg(n, kStar) += length;
  reg(n, kLen) = 0;
  reg(n, kSt) = 0;
  reg(n, kSusp) |= kSuspIdle;
  intc.raise(kIrqEnd + n);
}

}  // namespace kavri::holly
