// The G2 DMA engine: what a start copies and when it ends, the refusals with
// error interrupt 79, the register masks, and the copy seen by guest memory
// as the guest's own accesses.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/aica/rig.h"

namespace {

using kavri::aica::test::Rig;
using kavri::holly::G2Dma;

constexpr uint32_t kMain = 0x0C100000;   // a block in main RAM (physical)
constexpr uint32_t kSound = 0x00800000;  // the start of sound RAM on the G2 side
constexpr uint32_t kStag = 0x00, kStar = 0x04, kLen = 0x08, kDir = 0x0C, kTsel = 0x10, kEn = 0x14,
                   kSt = 0x18, kSusp = 0x1C;

struct Dma {
  std::unique_ptr<Rig> rig = std::make_unique<Rig>();
  kavri::mem::LvMemory& memory = rig->machine.memory;

  void w(uint32_t channel, uint32_t reg, uint32_t value) { memory.write32(0xA05F7800u + 32 * channel + reg, value); }
  uint32_t r(uint32_t channel, uint32_t reg) { return memory.read32(0xA05F7800u + 32 * channel + reg); }
  // Programs a channel and writes ST.
  void start(uint32_t channel, uint32_t stag, uint32_t star, uint32_t len, uint32_t dir = 0) {
    w(channel, kStag, stag);
    w(channel, kStar, star);
    w(channel, kLen, len);
    w(channel, kDir, dir);
    w(channel, kEn, 1);
    w(channel, kSt, 1);
  }
  void fill_main(uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) memory.main_ram[(kMain & 0xFFFFFF) + i] = uint8_t(i * 7 + 1);
  }
  bool sound_holds_main(uint32_t bytes) {
    return std::memcmp(memory.sound_ram.data(), memory.main_ram.data() + (kMain & 0xFFFFFF), bytes) == 0;
  }
  uint64_t deadline(uint32_t channel) {
    return rig->machine.scheduler.deadline(rig->g2.channel_event[channel]);
  }
  void run_to(uint64_t t) { rig->machine.scheduler.run_until(t); }
  bool irq(uint32_t n) { return rig->irq(n); }
};

// The data moves at once; blocks up to 128 bytes end inside the ST write,
// longer ones 4 cycles per byte later.
TEST(G2Dma, CopyAndEnd) {
  struct Case {
    uint32_t length;
    uint32_t copied;  // a length that is not a multiple of 4 copies a whole last word
    bool at_once;
  } cases[] = {{4, 4, true}, {128, 128, true}, {130, 132, false}, {132, 132, false}, {4096, 4096, false}};
  for (const Case& c : cases) {
    Dma d;
    d.fill_main(c.copied + 8);
    d.run_to(1000);
    d.start(0, kSound, kMain, c.length | 0x80000000u);
    EXPECT_TRUE(d.sound_holds_main(c.copied)) << c.length;
    EXPECT_EQ(d.memory.sound_ram[c.copied], 0u) << c.length << ": nothing past the last word";
    EXPECT_EQ(d.rig->g2.transfers, 1u);
    EXPECT_EQ(d.rig->g2.bytes, c.length);
    EXPECT_EQ(d.rig->g2.bytes_to_sound_ram, c.length);
    if (c.at_once) {
      EXPECT_TRUE(d.irq(15)) << c.length << ": ended before the write returned";
      EXPECT_EQ(d.deadline(0), kavri::sched::kIdle);
    } else {
      EXPECT_FALSE(d.irq(15)) << c.length;
      EXPECT_EQ(d.r(0, kSt), 1u);
      EXPECT_EQ(d.r(0, kSusp) & 0x10, 0u) << "busy";
      EXPECT_EQ(d.deadline(0), 1000u + 4 * c.length);
      d.run_to(1000 + 4 * c.length - 1);
      EXPECT_FALSE(d.irq(15)) << c.length;
      d.run_to(1000 + 4 * c.length);
      EXPECT_TRUE(d.irq(15)) << c.length;
    }
    EXPECT_EQ(d.r(0, kStag), kSound + c.length);
    EXPECT_EQ(d.r(0, kStar), kMain + c.length);
    EXPECT_EQ(d.r(0, kLen), 0u);
    EXPECT_EQ(d.r(0, kSt), 0u);
    EXPECT_EQ(d.r(0, kSusp), 0x10u);
    EXPECT_EQ(d.r(0, kEn), 0u) << "LEN bit 31 disables the channel at the end";
    EXPECT_FALSE(d.irq(79));
  }
}

TEST(G2Dma, Refusals) {
  struct Case {
    const char* what;
    uint32_t stag, star, len;
  } cases[] = {
      {"length 0", kSound, kMain, 0},
      {"length 0 with the end disable", kSound, kMain, 0x80000000u},
      {"system address in area 0", kSound, 0x00800000, 32},
      {"system address in area 2", kSound, 0x08000000, 32},
      {"system address in area 4", kSound, 0x10000000, 32},
      {"G2 address in area 1", 0x04000000, kMain, 32},
      {"G2 address in area 2", 0x08000000, kMain, 32},
  };
  for (const Case& c : cases) {
    Dma d;
    d.fill_main(32);
    d.start(1, c.stag, c.star, c.len);
    EXPECT_EQ(d.rig->g2.refused, 1u) << c.what;
    EXPECT_EQ(d.rig->g2.transfers, 0u) << c.what;
    EXPECT_EQ(d.rig->g2.bytes, 0u) << c.what;
    EXPECT_TRUE(d.irq(79)) << c.what;
    EXPECT_FALSE(d.irq(16)) << c.what;
    EXPECT_EQ(d.r(1, kEn), 0u) << c.what;
    EXPECT_EQ(d.r(1, kSt), 0u) << c.what;
    EXPECT_EQ(d.r(1, kSusp), 0x10u) << c.what;
    EXPECT_EQ(d.memory.sound_ram[0], 0u) << c.what << ": nothing copied";
  }
}

// The areas the checks let through, each direction.
TEST(G2Dma, AcceptedAreas) {
  struct Case {
    const char* what;
    uint32_t stag, star, dir;
    bool to_sound_ram;
  } cases[] = {
      {"main RAM to sound RAM", kSound, kMain, 0, true},
      {"video memory to sound RAM", kSound, 0x04100000, 0, true},
      {"main RAM to main RAM through the G2 side's area 3", 0x0C200000, kMain, 0, false},
      {"sound RAM to main RAM", kSound, kMain, 1, false},
  };
  for (const Case& c : cases) {
    Dma d;
    d.memory.write32(0xA0000000u | c.star, 0x11223344);
    d.memory.write32(0xA0000000u | c.stag, 0x55667788);
    d.start(2, c.stag, c.star, 4, c.dir);
    EXPECT_EQ(d.rig->g2.transfers, 1u) << c.what;
    EXPECT_EQ(d.rig->g2.refused, 0u) << c.what;
    EXPECT_TRUE(d.irq(17)) << c.what;
    const uint32_t dest = c.dir ? c.star : c.stag;
    EXPECT_EQ(d.memory.read32(0xA0000000u | dest), c.dir ? 0x55667788u : 0x11223344u) << c.what;
    EXPECT_EQ(d.rig->g2.bytes_to_sound_ram, c.to_sound_ram ? 4u : 0u) << c.what;
  }
}

TEST(G2Dma, DisabledChannelIgnoresStart) {
  Dma d;
  d.fill_main(32);
  d.w(0, kStag, kSound);
  d.w(0, kStar, kMain);
  d.w(0, kLen, 32);
  d.w(0, kSt, 1);
  EXPECT_EQ(d.rig->g2.transfers + d.rig->g2.refused, 0u);
  EXPECT_FALSE(d.irq(15));
  EXPECT_FALSE(d.irq(79));
  EXPECT_EQ(d.memory.sound_ram[0], 0u);
  d.w(0, kLen, 0);
  d.w(0, kSt, 1);
  EXPECT_FALSE(d.irq(79)) << "not even checked while disabled";
}

// Without the end disable the channel stays enabled and points past the
// block, so the next ST moves the next block.
TEST(G2Dma, ConsecutiveBlocks) {
  Dma d;
  d.fill_main(64);
  d.start(3, kSound, kMain, 32);
  EXPECT_TRUE(d.irq(18));
  EXPECT_EQ(d.r(3, kEn), 1u);
  d.rig->machine.holly_intc.clear(18);
  d.w(3, kLen, 32);
  d.w(3, kSt, 1);
  EXPECT_TRUE(d.irq(18));
  EXPECT_TRUE(d.sound_holds_main(64));
  EXPECT_EQ(d.r(3, kStag), kSound + 64);
  EXPECT_EQ(d.r(3, kStar), kMain + 64);
  EXPECT_EQ(d.rig->g2.transfers, 2u);
  EXPECT_EQ(d.rig->g2.bytes, 64u);
}

// While an end is pending ST writes are ignored, and the end uses LEN as it
// stands then.
TEST(G2Dma, PendingEnd) {
  Dma d;
  d.fill_main(1024);
  d.start(0, kSound, kMain, 1024);
  ASSERT_EQ(d.deadline(0), 4096u);
  d.w(0, kLen, 0x80000000u | 256);
  d.w(0, kSt, 1);
  EXPECT_EQ(d.rig->g2.transfers, 1u);
  EXPECT_EQ(d.deadline(0), 4096u);
  d.run_to(4096);
  EXPECT_TRUE(d.irq(15));
  EXPECT_EQ(d.r(0, kStag), kSound + 256);
  EXPECT_EQ(d.r(0, kEn), 0u);
}

TEST(G2Dma, RegisterMasks) {
  struct Case {
    uint32_t offset, value, read_back;
  } cases[] = {
      {kStag, 0xFFFFFFFF, 0x1FFFFFE0},
      {kStar, 0xFFFFFFFF, 0x1FFFFFE0},
      {kLen, 0xFFFFFFFF, 0x9FFFFFFF},
      {kDir, 0xFFFFFFFE, 0},
      {kTsel, 0xFFFFFFFF, 1},
      {kEn, 0x3, 1},
      {kSt, 0x0, 0},
      {kSusp, 0xFFFFFFFF, 0x11},
      {kSusp, 0xFFFFFFEE, 0x10},
      {0x80, 0xFFFFFFFF, 0x12},  // G2ID
      {0x84, 0xDEADBEEF, 0xDEADBEEF},
      {0xFC, 0x01234567, 0x01234567},
  };
  for (const Case& c : cases) {
    Dma d;
    d.memory.write32(0xA05F7800u + c.offset, c.value);
    EXPECT_EQ(d.memory.read32(0xA05F7800u + c.offset), c.read_back) << std::hex << c.offset;
    EXPECT_EQ(d.rig->g2.read(0x005F7800u + c.offset + 2, 1), c.read_back) << "any size reads the word";
  }
  Dma d;
  EXPECT_EQ(d.memory.read32(0xA05F7880), 0x12u);
  for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(d.r(n, kSusp), 0x10u) << "idle at construction";
  EXPECT_EQ(d.rig->machine.scheduler.events[size_t(d.rig->g2.channel_event[2])].name, "g2dma");
}

// Every word goes through guest memory: the write hash counts it and a
// device window on the G2 side receives it.
TEST(G2Dma, WordsAreGuestAccesses) {
  Dma d;
  d.fill_main(4096);
  d.memory.set_hash_writes(true);
  const uint64_t before = d.memory.write_count;
  d.start(0, kSound, kMain, 4096);
  EXPECT_EQ(d.memory.write_count - before, 1024u);

  // Into the sound chip's register window: one 4-byte register write per word.
  Dma s;
  std::vector<uint32_t> words = {0x00000001, 0x0000ABCD, 0x00001111, 0x00002222};
  std::memcpy(s.memory.main_ram.data() + (kMain & 0xFFFFFF), words.data(), 16);
  const uint64_t chip_writes = s.rig->chip.sh4_register_writes;
  s.start(0, 0x00702000, kMain, 16);
  EXPECT_EQ(s.rig->chip.sh4_register_writes - chip_writes, 4u);
  EXPECT_EQ(s.rig->chip.read_register(0x2004, 2), 0xABCDu);
}

// A block aimed at the engine's own channel registers that writes 1 to its
// own ST (with the same addresses again) runs once: the channel is busy
// before its copy starts, so the copy cannot restart it from inside.
TEST(G2Dma, BlockOntoItsOwnRegisters) {
  Dma d;
  const uint32_t block[8] = {0x005F7800, kMain, 32, 0, 0, 1, 1, 0};  // STAG .. SUSP
  std::memcpy(d.memory.main_ram.data() + (kMain & 0xFFFFFF), block, sizeof block);
  d.start(0, 0x005F7800, kMain, 32);
  EXPECT_EQ(d.rig->g2.transfers, 1u);
  EXPECT_TRUE(d.irq(15));
  EXPECT_EQ(d.r(0, kSt), 0u);
  EXPECT_EQ(d.r(0, kStag), 0x005F7800u + 32) << "the end adds the length to the copied address";
}

}  // namespace
