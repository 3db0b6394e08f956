// The sound chip's register block as both CPUs see it: the byte image served
// as 16-bit registers, the interrupt registers toward each CPU, the timers,
// the ARM7's reset line and its own interrupt registers, and the sample
// event's order of work.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/aica/rig.h"

namespace {

using kavri::aica::test::Rig;

constexpr uint32_t kScieb = 0x289C, kScipd = 0x28A0, kScire = 0x28A4;
constexpr uint32_t kScilv0 = 0x28A8, kScilv1 = 0x28AC, kScilv2 = 0x28B0;
constexpr uint32_t kMcieb = 0x28B4, kMcipd = 0x28B8, kMcire = 0x28BC;
constexpr uint32_t kTimerA = 0x2890, kTimerB = 0x2894, kTimerC = 0x2898;
constexpr uint32_t kReset = 0x2C00;
constexpr uint32_t kBranchToSelf = 0xEAFFFFFE;  // b .

std::unique_ptr<Rig> rig() { return std::make_unique<Rig>(); }

TEST(AicaRegisters, StartState) {
  auto m = rig();
  EXPECT_EQ(m->r8(kReset), 1u) << "the ARM7 starts held";
  EXPECT_FALSE(m->chip.arm.running);
  EXPECT_EQ(m->machine.scheduler.events[size_t(m->chip.sample_event)].name, "aica.sample");
  EXPECT_EQ(m->machine.scheduler.deadline(m->chip.sample_event), 4535u);
  for (uint32_t offset : {0x0000u, 0x2800u, kScipd, kMcipd, 0x3000u, 0x7FFEu}) EXPECT_EQ(m->r32(offset), 0u) << offset;
}

// Every access goes to the byte image; wide accesses see one 16-bit register.
TEST(AicaRegisters, ImageServedAsSixteenBitRegisters) {
  struct Access {
    uint32_t offset, value, size;
  };
  struct Case {
    const char* what;
    std::vector<Access> writes;
    std::vector<Access> reads;  // value: the expected result
  } cases[] = {
      {"a 32-bit write stores its low 16 bits only",
       {{0x2000, 0xAABBCCDD, 4}},
       {{0x2000, 0xCCDD, 4}, {0x2002, 0, 2}, {0x2001, 0xCC, 1}, {0x2000, 0xDD, 1}}},
      {"a 32-bit read returns one register",
       {{0x2010, 0x1234, 2}, {0x2012, 0x5678, 2}},
       {{0x2010, 0x1234, 4}, {0x2012, 0x5678, 4}, {0x2013, 0x56, 1}}},
      {"a 16-bit access at an odd offset is the register below",
       {{0x2021, 0xBEEF, 2}},
       {{0x2020, 0xBEEF, 2}, {0x2021, 0xBEEF, 2}, {0x2021, 0xBEEF, 4}, {0x2022, 0, 1}}},
      {"a 32-bit write at the upper half is that register",
       {{0x2032, 0x12345678, 4}},
       {{0x2030, 0, 2}, {0x2032, 0x5678, 2}}},
      {"byte writes build a register",
       {{0x2040, 0x11, 1}, {0x2041, 0x22, 1}},
       {{0x2040, 0x2211, 2}, {0x2040, 0x2211, 4}}},
      {"channel and DSP areas are stored like the rest",
       {{0x0004, 0x8765, 2}, {0x3002, 0x4321, 4}},
       {{0x0004, 0x8765, 2}, {0x3002, 0x4321, 2}}},
  };
  for (const Case& c : cases) {
    auto m = rig();
    for (const Access& w : c.writes) m->chip.write_register(w.offset, w.value, w.size);
    for (const Access& r : c.reads)
      EXPECT_EQ(m->chip.read_register(r.offset, r.size), r.value)
          << c.what << ": offset 0x" << std::hex << r.offset << " size " << r.size;
  }
}

// The SH-4 reaches the same image through guest memory at 0x00700000.
TEST(AicaRegisters, SeenThroughGuestMemory) {
  auto m = rig();
  m->w32(0x2050, 0xFFFF1234);
  m->w8(0x2055, 0x9A);
  EXPECT_EQ(m->r32(0x2050), 0x1234u);
  EXPECT_EQ(m->r8(0x2051), 0x12u);
  EXPECT_EQ(m->r16(0x2054), 0x9A00u);
  EXPECT_EQ(m->machine.memory.read32(0x00702050), 0x1234u) << "the cached mirror";
  EXPECT_EQ(m->chip.read_register(0x2050, 2), 0x1234u);
}

TEST(AicaRegisters, OffsetsWrapAtTheWindow) {
  auto m = rig();
  m->chip.write_register(0x8000 + 0x2040, 0x0ABC, 2);
  EXPECT_EQ(m->chip.read_register(0x2040, 2), 0x0ABCu);
  EXPECT_EQ(m->chip.read_register(0x18000 + 0x2040, 2), 0x0ABCu);
}

TEST(AicaRegisters, WriteCountersByArea) {
  auto m = rig();
  m->w16(0x0080, 1);   // channel 1
  m->w8(0x1FFF, 1);    // channel 63
  m->w16(0x3400, 1);   // DSP program
  m->w16(0x7FFE, 1);   // last DSP slot
  m->w16(0x2800, 1);   // neither
  m->arm_w(0x0100, 1);
  m->arm_w(0x2D04, 1);  // the ARM7's own acknowledge: not counted
  EXPECT_EQ(m->chip.channel_writes, 3u);
  EXPECT_EQ(m->chip.dsp_writes, 2u);
  EXPECT_EQ(m->chip.sh4_register_writes, 5u);
  EXPECT_EQ(m->chip.arm_register_writes, 1u);
}

TEST(AicaRegisters, MidiStatusReadsEmpty) {
  auto m = rig();
  m->w16(0x2808, 0xFFFF);
  // Input empty (bit 8), output empty (bit 11), not full; the other bits as stored.
  EXPECT_EQ(m->r16(0x2808), (0xFFFFu | 0x0900u) & ~0x1600u);
  m->w16(0x2808, 0x0000);
  EXPECT_EQ(m->r8(0x2809), 0x09u);
  EXPECT_EQ(m->r8(0x2808), 0x00u);
}

// Interrupts toward the ARM7: enable, pending (only bit 5 can be set from a
// CPU) and reset, each taking the value as the whole register.
TEST(AicaRegisters, ArmSideInterruptRegisters) {
  struct Step {
    bool arm;  // written by the ARM7, else by the SH-4
    uint32_t offset, value, size;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint32_t scieb, scipd;
    uint64_t sh4_to_arm;
  } cases[] = {
      {"0 to SCIPD changes nothing", {{false, kScipd, 0, 4}}, 0, 0, 0},
      {"SCIPD bit 5 is set and counted", {{false, kScipd, 0x20, 4}}, 0, 0x20, 1},
      {"other SCIPD bits are not set", {{false, kScipd, 0x7DF, 4}}, 0, 0, 0},
      {"the ARM7 cannot clear SCIPD by writing it",
       {{false, kScipd, 0x20, 4}, {true, kScipd, 0, 4}}, 0, 0x20, 1},
      {"SCIRE clears and is not stored",
       {{false, kScipd, 0x20, 4}, {true, kScire, 0x20, 4}}, 0, 0, 1},
      {"SCIEB keeps eleven bits", {{false, kScieb, 0xFFFF, 4}}, 0x7FF, 0, 0},
      {"a byte at SCIEB's high half is the whole new value", {{false, kScieb, 0x3FF, 2}, {false, kScieb + 1, 0x41, 1}}, 0x41, 0, 0},
      {"a byte at SCIPD + 3 with bit 5", {{false, kScipd + 3, 0x20, 1}}, 0, 0x20, 1},
  };
  for (const Case& c : cases) {
    auto m = rig();
    for (const Step& s : c.steps) {
      if (s.arm) m->arm_w(s.offset, s.value, s.size);
      else if (s.size == 1) m->w8(s.offset, s.value);
      else if (s.size == 2) m->w16(s.offset, s.value);
      else m->w32(s.offset, s.value);
    }
    EXPECT_EQ(m->r16(kScieb), c.scieb) << c.what;
    EXPECT_EQ(m->r16(kScipd), c.scipd) << c.what;
    EXPECT_EQ(m->r16(kScire), 0u) << c.what;
    EXPECT_EQ(m->chip.scpu_sh4_to_arm, c.sh4_to_arm) << c.what;
  }
}

// The level the ARM7 latches: from the SCILV bits of the lowest pending and
// enabled interrupt, bits 8-10 sharing bit 7's.
TEST(AicaRegisters, ArmInterruptLevel) {
  struct Case {
    const char* what;
    uint32_t scieb, pending_bits, lv0, lv1, lv2;
    uint32_t level;
    bool latched;
  } cases[] = {
      {"bit 5 and bit 10: bit 5's level", 0x420, 0x420, 0x20, 0x00, 0x20, 5, true},
      {"bit 10 alone: bit 7's level", 0x420, 0x400, 0x80, 0x80, 0x00, 3, true},
      {"bit 6 at level 3", 0x040, 0x040, 0x40, 0x40, 0x00, 3, true},
      {"bit 6 at level 6, another bit's level aside", 0x040, 0x040, 0x01, 0x40, 0x40, 6, true},
      {"pending but not enabled", 0x000, 0x020, 0x20, 0x20, 0x20, 0, false},
  };
  for (const Case& c : cases) {
    auto m = rig();
    m->w32(kScilv0, c.lv0);
    m->w32(kScilv1, c.lv1);
    m->w32(kScilv2, c.lv2);
    if (c.pending_bits & 0x020) m->w32(kScipd, 0x20);
    if (c.pending_bits & 0x040) {
      m->w32(kTimerA, 0xFF);  // wraps on the next sample
      m->samples(1);
    }
    if (c.pending_bits & 0x400) m->samples(1);
    m->w32(kScieb, c.scieb);
    EXPECT_EQ(m->chip.arm.latched, c.latched) << c.what;
    EXPECT_EQ(m->arm_r(0x2D00), c.level) << c.what;
    EXPECT_EQ(m->arm_r(0x2D02, 1), c.level) << c.what << ": every byte of 0x2D00-0x2D03";
  }
}

TEST(AicaRegisters, ArmOwnInterruptRegisters) {
  auto m = rig();
  m->w32(kScilv0, 0x20);
  m->w32(kScieb, 0x20);
  m->w32(kScipd, 0x20);
  ASSERT_TRUE(m->chip.arm.latched);
  ASSERT_EQ(m->arm_r(0x2D00), 1u);
  EXPECT_EQ(m->r32(0x2D00), 0u) << "the SH-4 reads the image, not the latched level";
  m->w32(0x2D00, 0x55);
  EXPECT_EQ(m->r32(0x2D00), 0x55u);
  EXPECT_EQ(m->arm_r(0x2D00), 1u);
  EXPECT_EQ(m->arm_r(0x2D04), 0u);

  m->arm_w(0x2D04, 0);  // bit 0 clear: nothing
  EXPECT_TRUE(m->chip.arm.latched);
  m->arm_w(0x2D00, 0);  // ignored, not stored
  EXPECT_EQ(m->r32(0x2D00), 0x55u);
  m->arm_w(kScire, 0x20);
  m->arm_w(0x2D07, 1, 1);  // any byte of 0x2D04-0x2D07 acknowledges
  EXPECT_FALSE(m->chip.arm.latched);
  EXPECT_EQ(m->arm_r(0x2D00), 1u) << "the level stays as latched until the next latch";
  EXPECT_EQ(m->chip.arm_register_writes, 1u);
}

TEST(AicaRegisters, SoundChipInterruptToTheSh4) {
  auto m = rig();
  m->w32(kMcipd, 0x20);
  EXPECT_FALSE(m->irq(33)) << "pending but not enabled";
  EXPECT_EQ(m->chip.scpu_arm_to_sh4, 1u);
  m->w32(kMcieb, 0x20);
  EXPECT_TRUE(m->irq(33)) << "raised before the enabling write returns";
  EXPECT_EQ(m->chip.sh4_interrupt_raises, 1u);
  m->w32(kMcieb, 0x20);
  EXPECT_EQ(m->chip.sh4_interrupt_raises, 1u) << "the same enable again counts nothing";
  m->w8(kMcire + 1, 0x20);  // the byte is the whole value: clears bit 5
  EXPECT_FALSE(m->irq(33));
  EXPECT_EQ(m->r16(kMcipd), 0u);
  m->arm_w(kMcipd, 0x20);  // the ARM7's request
  EXPECT_TRUE(m->irq(33));
  EXPECT_EQ(m->chip.sh4_interrupt_raises, 2u);
  EXPECT_EQ(m->chip.scpu_arm_to_sh4, 2u);
  m->w32(kMcieb, 0);
  EXPECT_FALSE(m->irq(33)) << "disabling withdraws it";
  EXPECT_EQ(m->r16(kMcipd), 0x20u);
}

// Timer counts step once per 2^prescale samples; a wrap from 255 sets the
// timer's bit toward both CPUs.
TEST(AicaRegisters, Timers) {
  struct Case {
    const char* what;
    uint32_t reg, first, second;  // written before and after `between` samples
    uint32_t between, after;      // samples run after the first and after the second write
    uint32_t count;               // count byte at the end
    uint32_t bit;                 // pending bit expected at the end (0 none)
  } cases[] = {
      {"prescale 0 counts every sample", kTimerA, 0x0000, 0x0000, 0, 5, 5, 0},
      {"prescale 2 counts every 4 samples", kTimerB, 0x0200, 0x0200, 0, 9, 2, 0},
      {"0xFF with prescale 0 wraps on the next sample", kTimerC, 0x00FF, 0x00FF, 0, 1, 0, 1u << 8},
      {"0xFE with prescale 0 has not wrapped after one", kTimerA, 0x00FE, 0x00FE, 0, 1, 0xFF, 0},
      {"the same prescale keeps the countdown", kTimerA, 0x0300, 0x0300, 5, 3, 1, 0},
      {"a new prescale restarts it", kTimerA, 0x0300, 0x0200, 5, 3, 0, 0},
      {"0xFF with prescale 1 wraps after two", kTimerB, 0x01FF, 0x01FF, 0, 2, 0, 1u << 7},
  };
  for (const Case& c : cases) {
    auto m = rig();
    m->w32(c.reg, c.first);
    m->samples(c.between);
    m->w32(c.reg, c.second);
    m->samples(c.after);
    EXPECT_EQ(m->r8(c.reg), c.count) << c.what;
    EXPECT_EQ(m->r16(kScipd) & 0x1C0u, c.bit) << c.what;
    EXPECT_EQ(m->r16(kMcipd) & 0x1C0u, c.bit) << c.what;
  }
}

// The timers' other counts do not interfere: the three count side by side,
// and the counter records each wrap.
TEST(AicaRegisters, TimerWrapsAreCounted) {
  auto m = rig();
  m->w32(kTimerA, 0x0000);
  m->w32(kTimerB, 0x0100);
  m->w32(kTimerC, 0x0700);
  m->samples(1024);
  // A: 1024 / 256 = 4 wraps; B: 1024 / 512 = 2; C: 1024 / (256 * 128): none.
  EXPECT_EQ(m->chip.timer_interrupts, 6u);
  EXPECT_EQ(m->r8(kTimerC), 1024u / 128);
}

TEST(AicaRegisters, ArmResetLine) {
  auto m = rig();
  m->poke_sound(0, kBranchToSelf);
  m->w32(kReset, 0);
  ASSERT_TRUE(m->chip.arm.running);
  m->samples(1);
  const uint64_t ran = m->chip.arm.instruction_count;
  ASSERT_GT(ran, 0u);
  m->chip.arm.r[3] = 77;
  m->w32(kReset, 0);  // already running: no second reset
  EXPECT_EQ(m->chip.arm.r[3], 77u);
  m->w8(kReset + 1, 0xFF);  // the high byte: the line is unchanged
  EXPECT_TRUE(m->chip.arm.running);
  EXPECT_EQ(m->chip.arm.r[3], 77u);
  EXPECT_EQ(m->r8(kReset + 1), 0xFFu);
  m->w16(kReset + 2, 0x01FE);  // wider writes land on 0x2C00 and 0x2C01
  EXPECT_EQ(m->r8(kReset), 0u) << "only bit 0 of 0x2C00 is kept";
  EXPECT_EQ(m->r8(kReset + 1), 0x01u);
  EXPECT_TRUE(m->chip.arm.running);
  m->w32(kReset, 0x0003);
  EXPECT_FALSE(m->chip.arm.running);
  EXPECT_EQ(m->r16(kReset), 1u);
  m->samples(3);
  EXPECT_EQ(m->chip.arm.instruction_count, ran) << "a held core runs nothing";
  m->arm_w(kReset, 0);  // the ARM7's own write reaches the line too
  EXPECT_TRUE(m->chip.arm.running);
  EXPECT_EQ(m->chip.arm.r[3], 0u) << "released from held: restarted from reset";
}

// One sample: the ARM7 gets 512 cycles, the timers step, bit 10 is set, the
// sample goes to the sink, then both interrupt outputs are updated.
TEST(AicaRegisters, SampleEvent) {
  auto m = rig();
  m->poke_sound(0, kBranchToSelf);
  m->w32(kReset, 0);
  std::vector<std::pair<int16_t, int16_t>> sunk;
  uint64_t instructions_at_sink = 0;
  m->chip.on_sample = [&](int16_t l, int16_t r) {
    sunk.emplace_back(l, r);
    instructions_at_sink = m->chip.arm.instruction_count;
  };
  m->w32(kMcieb, 0x400);
  m->w32(kScilv0, 0x80);
  m->w32(kScieb, 0x400);
  EXPECT_FALSE(m->irq(33));
  m->samples(1);
  ASSERT_EQ(sunk.size(), 1u);
  EXPECT_EQ(sunk[0], std::make_pair(int16_t(0), int16_t(0))) << "the engine mixes silence";
  // A branch costs 9 cycles: 57 of them cover 512.
  EXPECT_EQ(instructions_at_sink, 57u);
  EXPECT_EQ(m->chip.samples, 1u);
  EXPECT_EQ(m->chip.engine.samples_mixed, 1u);
  EXPECT_TRUE(m->irq(33)) << "the sample bit reaches the SH-4 at the end of the sample";
  EXPECT_EQ(m->r16(kScipd), 0x400u);
  EXPECT_TRUE(m->chip.arm.latched);
  EXPECT_EQ(m->arm_r(0x2D00), 1u);
  EXPECT_EQ(m->chip.arm.fiq_count, 0u) << "F is masked after reset";
  EXPECT_EQ(m->machine.scheduler.deadline(m->chip.sample_event), 2u * 4535);
}

// A pending timer interrupt is seen by the ARM7 from the next sample's grant
// on, not inside the sample whose timer step set it; the core runs before the
// timers step.
TEST(AicaRegisters, ArmSeesTimerInterruptsOneSampleLater) {
  auto m = rig();
  m->poke_sound(0x00, 0xE321F013);  // msr cpsr_c, #0x13 (supervisor, F and I clear)
  m->poke_sound(0x04, kBranchToSelf);
  m->poke_sound(0x1C, kBranchToSelf);  // the fast-interrupt vector
  m->w32(kTimerA, 0xFF);
  m->w32(kScilv0, 0x40);
  m->w32(kScieb, 0x40);
  m->w32(kReset, 0);
  m->samples(1);
  EXPECT_EQ(m->r16(kScipd) & 0x40u, 0x40u) << "timer A wrapped in this sample";
  EXPECT_TRUE(m->chip.arm.latched);
  EXPECT_EQ(m->chip.arm.fiq_count, 0u);
  EXPECT_EQ(m->chip.arm.fetch_pc, 0x04u);
  m->samples(1);
  EXPECT_EQ(m->chip.arm.fiq_count, 1u) << "taken at the start of the next grant";
  EXPECT_EQ(m->chip.arm.fetch_pc, 0x1Cu);
}

}  // namespace
