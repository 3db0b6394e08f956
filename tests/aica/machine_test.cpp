// The sound chip on the machine, driven the way the test title drives it:
// its sound driver (games/testbed/arm) moved into sound RAM by G2 DMA,
// released through 0x2C00, and talked to through the mailbox, with guest
// time advancing as the SH-4's cycle count does (every register access
// catches the scheduler up first).

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "games/testbed/arm/mailbox.h"
#include "tests/aica/rig.h"

namespace {

using kavri::aica::test::Rig;

constexpr uint32_t kImage = 0x0C200000;  // where the SH-4 side keeps the driver in main RAM
constexpr uint32_t kMcieb = 0x28B4, kMcire = 0x28BC;

std::vector<uint8_t> driver_image() {
  std::ifstream in(SOUND_DRIVER_BIN, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Machine {
  std::unique_ptr<Rig> rig = std::make_unique<Rig>();
  kavri::System& sys = rig->machine;
  kavri::mem::LvMemory& memory = sys.memory;

  Machine() { sys.install(); }

  // The SH-4's clock reaches `cycles`; due events run.
  void at(uint64_t cycles) {
    sys.ctx.cycles = cycles;
    sys.catch_up();
  }
  void g2(uint32_t reg, uint32_t value) { memory.write32(0xA05F7800u + reg, value); }
  void mailbox(uint32_t word, uint32_t value) { memory.write32(0xA0800000u + SOUND_MAILBOX + 4 * word, value); }
  uint32_t mailbox(uint32_t word) { return memory.read32(0xA0800000u + SOUND_MAILBOX + 4 * word); }
};

TEST(AicaMachine, DriverImageIsFourKilobytes) { EXPECT_EQ(driver_image().size(), SOUND_DRIVER_BYTES); }

TEST(AicaMachine, SoundDriverRunsOnTimerA) {
  const std::vector<uint8_t> image = driver_image();
  ASSERT_EQ(image.size(), 4096u);
  struct Case {
    uint32_t prescale;
    uint64_t samples;  // run after the release
  } cases[] = {{0, 3000}, {1, 5000}, {3, 9000}, {5, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prescale);
    Machine m;
    std::memcpy(m.memory.main_ram.data() + (kImage & 0xFFFFFF), image.data(), image.size());
    for (uint32_t w = 0; w < SOUND_MAILBOX_WORDS; ++w) m.mailbox(w, 0);
    m.mailbox(MB_PRESCALE, c.prescale);

    // 4 KB by G2 DMA channel 0: the data at once, the end 4 cycles per byte later.
    const uint64_t start = 20000;
    m.at(start);
    m.g2(0x00, 0x00800000);
    m.g2(0x04, kImage);
    m.g2(0x08, 0x80000000u | 4096);
    m.g2(0x0C, 0);
    m.g2(0x14, 1);
    m.g2(0x18, 1);
    EXPECT_EQ(std::memcmp(m.memory.sound_ram.data(), image.data(), image.size()), 0);
    EXPECT_FALSE(m.rig->irq(15));
    m.at(start + 4 * 4096 - 1);
    EXPECT_FALSE(m.rig->irq(15));
    m.at(start + 4 * 4096);
    EXPECT_TRUE(m.rig->irq(15));
    EXPECT_EQ(m.rig->g2.bytes_to_sound_ram, 4096u);
    m.memory.write32(0xA05F6900, 1u << 15);  // the SH-4 clears it in ISTNRM
    EXPECT_FALSE(m.rig->irq(15));

    m.rig->w32(kMcieb, 0x20);
    EXPECT_FALSE(m.rig->chip.arm.running);
    m.rig->w32(0x2C00, 0);
    ASSERT_TRUE(m.rig->chip.arm.running);
    const uint64_t released = m.sys.scheduler.now;
    m.at(released + c.samples * 4535);

    EXPECT_EQ(m.mailbox(MB_STATE), SOUND_RUNNING);
    const uint64_t period = 256ull << c.prescale;
    const uint64_t expected = c.samples / period;
    const uint32_t ticks = m.mailbox(MB_TICKS);
    EXPECT_GE(ticks + 1, expected) << "ticks " << ticks;
    EXPECT_LE(ticks, expected + 1) << "ticks " << ticks;
    EXPECT_GT(ticks, 0u);
    EXPECT_EQ(m.rig->chip.arm.fiq_count, ticks);
    EXPECT_EQ(m.mailbox(MB_LEVEL), SOUND_TIMER_LEVEL) << "the handler read 0x2D00";
    EXPECT_EQ(m.mailbox(MB_OTHER), 0u);
    EXPECT_EQ(m.mailbox(MB_STILL_PENDING), 0u) << "SCIRE cleared timer A's bit";
    EXPECT_GT(m.mailbox(MB_IDLE), 0u);
    EXPECT_FALSE(m.rig->chip.arm.latched) << "every tick acknowledged at 0x2D04";
    EXPECT_EQ(m.rig->chip.arm.undefined_count, 0u);

    // The driver's CPU-to-CPU request: interrupt 33 until the SH-4 clears it.
    EXPECT_TRUE(m.rig->irq(33));
    EXPECT_EQ(m.rig->chip.scpu_arm_to_sh4, 1u);
    EXPECT_EQ(m.rig->chip.sh4_interrupt_raises, 1u);
    m.rig->w32(kMcire, 0x20);
    EXPECT_FALSE(m.rig->irq(33));
  }
}

}  // namespace
