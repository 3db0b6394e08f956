/*
 * Ties the sound chip's registers, timers, interrupts and ARM7 to one repeating scheduler event.
 * Each event runs the ARM7 for its share of cycles, steps the timers, mixes one stereo sample and
 * then schedules the next event. Register accesses of both CPUs meet in read_register and
 * write_register, which work on the shared byte image; ArmSide first takes out the ARM7's private
 * registers. Code that changes pending or enable bits must afterwards call the matching update
 * function, or the CPU does not see the change.
 */
#include "sound/aica.h"

namespace kavri::aica {

Aica::Aica(sched::Scheduler& scheduler_, holly::Intc& intc_, mem::LvMemory& memory_)
    : arm_bus(*this, memory_.sound_ram.data()), scheduler(scheduler_), intc(intc_), memory(memory_) {
  // The engine gets pointers into the register image and sound RAM, so a register has to be stored
  // before the engine is told about it.
  engine.init(registers.data(), memory.sound_ram.data());
  registers.fill(0);
  registers[kRegArmReset] = 1;  // the ARM7 starts held
  arm.reset();
  arm.set_running(false);
  engine.reset();
  sample_event = scheduler.add("aica.sample", [this](uint64_t, uint64_t) { sample_tick(); });
  scheduler.schedule(sample_event, kSamplePeriod);
}

Aica::~Aica() {
  engine.free_voices();
  // The scheduler outlives the chip; leave it nothing that points here.
  scheduler.schedule(sample_event, sched::kIdle);
  scheduler.events[size_t(sample_event)].callback = nullptr;
}

uint32_t Aica::read(uint32_t address, uint32_t size) { return read_register(address - kWindowLo, size); }

void Aica::write(uint32_t address, uint32_t value, uint32_t size) {
  ++sh4_register_writes;
  write_register(address - kWindowLo, value, size);
}

uint32_t Aica::read_register(uint32_t offset, uint32_t size) {
  offset %= kRegisterBytes;
  if (offset == kRegMidi || offset == kRegMidi + 1) {
    // MIDI input always empty, output empty and not full.
    uint8_t& status = registers[kRegMidi + 1];
    // Bits 0 and 3 are forced on and bits 1, 2 and 4 off, whatever was written there; bits 5-7
    // stay. A stored 0xE6 reads back as 0xE9.
    status = uint8_t((status | 0x09) & ~0x16);
  } else if ((offset & ~5u) == kRegMonitorChannel) {
    engine.read_monitor(offset, size == 1);  // 0x2810-0x2811 and 0x2814-0x2815
  }
  if (size == 1) return registers[offset];
  return reg16(offset & ~1u);
}

void Aica::store(uint32_t offset, uint32_t value, uint32_t size) {
  if (size == 1) registers[offset] = uint8_t(value);
  else set_reg16(offset & ~1u, value);
}

void Aica::write_register(uint32_t offset, uint32_t value, uint32_t size) {
  offset %= kRegisterBytes;
  if (offset < 0x2000) {
    ++channel_writes;
    store(offset, value, size);
    // Each channel has 128 bytes: offset 0x0A84 is register 4 of channel 21. The value is not
    // passed on, which is why the store comes first.
    engine.write_voice_register(offset >> 7, offset & 0x7F, size);
    return;
  }
  if (offset >= 0x3000) {
    ++dsp_writes;
    store(offset, value, size);
    // The DSP decodes its program only when marked dirty, while it loads coefficients and
    // addresses from the registers as it runs. Only program writes need the mark.
    if (offset >= 0x3400 && offset < 0x3C00) engine.mark_dsp_dirty();
    return;
  }
  const uint32_t reg = offset & ~3u;
  switch (reg) {
    case kRegRing:
      store(offset, value, size);
      engine.set_ring_buffer();
      return;
    case kRegArmReset:
      if (size == 1) {
        registers[offset] = uint8_t(value);
      } else {
        registers[kRegArmReset] = uint8_t(value);
        registers[kRegArmReset + 1] = uint8_t(value >> 8);
      }
      // Only bit 0 of the low byte is kept. A byte write to 0x2C01 leaves it alone, so the ARM7
      // stays as it was.
      registers[kRegArmReset] &= 1;
      arm.set_running((registers[kRegArmReset] & 1) == 0);
      return;
    case kRegTimerA:
    case kRegTimerA + 4:
    case kRegTimerA + 8: {
      store(offset, value, size);
      const uint32_t t = (reg - kRegTimerA) / 4;
      // Prescale 0-7 gives 1 to 128 samples per count. Writing 0x03F0 sets a period of 8 and a
      // count of 0xF0, which wraps after 16 counts, or 128 samples if the period is new. With an
      // unchanged period the running countdown is kept.
      const uint32_t period = 1u << ((reg16(reg) >> 8) & 7);
      if (period != timer_period[t]) {
        timer_period[t] = period;
        timer_countdown[t] = period;
      }
      return;
    }
    case kRegScieb:
      set_reg16(kRegScieb, value & kIntMask);
      update_arm_irq();
      return;
    // A write can only set bit 5 here. The other pending bits come from the timers and the sample
    // event, and are cleared through SCIRE.
    case kRegScipd:
      if (value & kIntCpu) {
        ++scpu_sh4_to_arm;
        set_reg16(kRegScipd, reg16(kRegScipd) | kIntCpu);
        update_arm_irq();
      }
      return;
    case kRegScire:
      set_reg16(kRegScipd, reg16(kRegScipd) & ~(value & kIntMask));
      update_arm_irq();
      return;
    case kRegMcieb:
      set_reg16(kRegMcieb, value & kIntMask);
      update_sh4_irq();
      return;
    case kRegMcipd:
      if (value & kIntCpu) {
        ++scpu_arm_to_sh4;
        set_reg16(kRegMcipd, reg16(kRegMcipd) | kIntCpu);
        update_sh4_irq();
      }
      return;
    case kRegMcire:
      set_reg16(kRegMcipd, reg16(kRegMcipd) & ~(value & kIntMask));
      update_sh4_irq();
      return;
    default:
      store(offset, value, size);
      return;
  }
}

void Aica::timer_tick() {
  for (uint32_t t = 0; t < 3; ++t) {
    if (--timer_countdown[t] != 0) continue;
    timer_countdown[t] = timer_period[t];
    uint8_t& count = registers[kRegTimerA + 4 * t];
    // The count is the register's low byte, so the wrap leaves the prescale alone. Counting goes
    // on from 0, not from the value last written.
    if (++count == 0) {
      ++timer_interrupts;
      const uint32_t bit = kIntTimerA << t;
      set_reg16(kRegScipd, reg16(kRegScipd) | bit);
      set_reg16(kRegMcipd, reg16(kRegMcipd) | bit);
    }
  }
}

void Aica::update_arm_irq() {
  const uint32_t pending = reg16(kRegScipd) & reg16(kRegScieb);
  uint32_t level = 0;
  if (pending != 0) {
    uint32_t n = 0;
    while (!((pending >> n) & 1)) ++n;
    // The lowest pending bit picks the level, and bits 7 and up share position 7. With timer A
    // pending (bit 6) and bit 6 set in SCILV0 and SCILV2 only, the level is 1 + 4 = 5.
    if (n > 7) n = 7;
    level = ((registers[kRegScilv0] >> n) & 1) | ((registers[kRegScilv0 + 4] >> n) & 1) << 1 |
            ((registers[kRegScilv0 + 8] >> n) & 1) << 2;
  }
  arm.request_interrupt(pending, level);
}

void Aica::update_sh4_irq() {
  const bool wanted = (reg16(kRegMcieb) & reg16(kRegMcipd)) != 0;
  const bool raised = intc.pending(kSh4Interrupt);
  if (wanted && !raised) {
    intc.raise(kSh4Interrupt);
    ++sh4_interrupt_raises;
  } else if (!wanted && raised) {
    intc.clear(kSh4Interrupt);
  }
}

void Aica::sample_tick() {
  ++samples;
  // The ARM7 runs before the timers, so interrupts raised by this event reach it in the next
  // event's run.
  arm.run(kArmCyclesPerSample);
  timer_tick();
  set_reg16(kRegScipd, reg16(kRegScipd) | kIntSample);
  set_reg16(kRegMcipd, reg16(kRegMcipd) | kIntSample);
  engine.mix_sample(left, right);
  if (on_sample) on_sample(left, right);
  update_arm_irq();
  update_sh4_irq();
  scheduler.schedule(sample_event, kSamplePeriod);
}

// Only the ARM7 gets these special registers; an SH-4 access at the same offsets reaches the plain
// byte image.
uint32_t Aica::ArmSide::read_register(uint32_t offset, uint32_t size) {
  if (offset >= kRegArmLevel && offset < kRegArmLevel + 4) return chip_.arm.latched_level;
  if (offset >= kRegArmAck && offset < kRegArmAck + 4) return 0;
  return chip_.read_register(offset, size);
}

void Aica::ArmSide::write_register(uint32_t offset, uint32_t value, uint32_t size) {
  if (offset >= kRegArmLevel && offset < kRegArmLevel + 4) return;
  if (offset >= kRegArmAck && offset < kRegArmAck + 4) {
    if (value & 1) chip_.arm.acknowledge_interrupt();
    return;
  }
  ++chip_.arm_register_writes;
  chip_.write_register(offset, value, size);
}

}  // namespace kavri::aica
