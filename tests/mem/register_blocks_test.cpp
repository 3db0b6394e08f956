// Plain register blocks, the null region and the serial-port capture, as the
// memory map reaches them.
#include <gtest/gtest.h>

#include "core/mem/lv_memory.h"
#include "core/mem/register_blocks.h"

using kavri::mem::LvMemory;
using kavri::mem::NullRegion;
using kavri::mem::RegisterFile;
using kavri::mem::SerialCapture;

// Drives a plain register block, a region that ignores everything and a serial-port capture,
// mostly through the memory map. Each object is mapped into an address window first; the stores
// and loads that follow are then checked against both the value read back and the state held in
// the object.
TEST(RegisterFile, WordsInRangeAndNothingOutside) {
  LvMemory m;
  RegisterFile regs(0x005F7400, 64);
  m.map_area(0x005F7300, 0x005F7600, &regs);  // wider than the block on both sides
  for (uint32_t i = 0; i < 64; ++i) m.write32(0x005F7400 + 4 * i, 0x1000 + i);
  EXPECT_EQ(m.read32(0xA05F74FC), 0x103Fu);
  // One word past the end: offset 0x100 is index 64 in a block of 64, so the store must be
  // ignored.
  m.write32(0x005F7500, 0xDEAD);
  m.write32(0x005F73FC, 0xDEAD);  // below the base: a huge index
  EXPECT_EQ(m.read32(0x005F7500), 0u);
  EXPECT_EQ(m.read32(0x005F73FC), 0u);
  // Stores outside the block must not enlarge it or reach its last word.
  EXPECT_EQ(regs.regs.size(), 64u);
  EXPECT_EQ(regs.regs[63], 0x103Fu);
}

// The low two address bits select the byte lane, and the bits outside the access keep their value.
// A byte at offset 1 is shifted by 8, so 0x112233AB-style replacement moves up one lane and
// 0x11223344 becomes 0x1122AB44. A 16-bit store at offset 3 has room for its low byte only.
TEST(RegisterFile, NarrowAccessesUseTheirOwnLane) {
  struct LaneCase {
    uint32_t offset, size, value, word_after;
    uint32_t read_back;  // the same-size read at the same offset
  };
  const LaneCase cases[] = {
      {0, 1, 0xAB, 0x112233AB, 0xAB},
      {1, 1, 0xAB, 0x1122AB44, 0xAB},
      {3, 1, 0x1AB, 0xAB223344, 0xAB},
      {0, 2, 0x1234, 0x11221234, 0x1234},
      {2, 2, 0x1234, 0x12343344, 0x1234},
      {3, 2, 0xBEEF, 0xEF223344, 0xEF},  // only bits 24-31 change
      {0, 4, 0xCAFEF00D, 0xCAFEF00D, 0xCAFEF00D},
  };
  for (const LaneCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
    LvMemory m;
    RegisterFile regs(0x005F7400, 4);
    m.map_area(0x005F7400, 0x005F7410, &regs);
    regs.regs[0] = 0x11223344;
    uint32_t a = 0x005F7400 + c.offset;
    if (c.size == 1) m.write8(a, uint8_t(c.value));
    else if (c.size == 2) m.write16(a, uint16_t(c.value));
    else m.write32(a, c.value);
    EXPECT_EQ(regs.regs[0], c.word_after);
    uint32_t back = c.size == 1 ? m.read8(a) : c.size == 2 ? m.read16(a) : m.read32(a);
    EXPECT_EQ(back, c.read_back);
  }
}

TEST(RegisterFile, BurstWritesEightConsecutiveWords) {
  LvMemory m;
  RegisterFile regs(0x005F7400, 64);
  m.map_area(0x005F7400, 0x005F7500, &regs);
  const uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  regs.write_burst(0x005F7420, words);
  // Byte offset 0x20 is word 8, so the burst fills words 8 to 15 and must leave word 16 alone.
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(regs.regs[8 + k], k + 1);
  EXPECT_EQ(regs.regs[16], 0u);
}

// Unlike a window mapped with a null handler, this region is a real handler, so its accesses do
// not reach the log of unmapped ones.
TEST(NullRegion, ReadsZeroAndIgnoresWrites) {
  LvMemory m;
  NullRegion null;
  m.map_p4(0xF0000000, 0xF6000000, &null);
  m.write32(0xF0000000, 0xFFFFFFFF);
  EXPECT_EQ(m.read32(0xF0000000), 0u);
  EXPECT_EQ(m.read64(0xF5FFFFF8), 0u);
  EXPECT_EQ(m.access_log.total, 0u);
}

TEST(SerialCapture, KeepsTransmittedBytesAndNeverWaits) {
  LvMemory m;
  SerialCapture serial;
  m.map_p4(0xFFE80000, 0xFFE80028, &serial);
  const std::string text = "boot ok\n";
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = uint8_t(text[i]);
    // The width changes from byte to byte, and the wider stores carry extra upper bits, to show
    // that only the low 8 bits are kept.
    if (i % 3 == 0) m.write8(0xFFE8000C, uint8_t(c));
    else if (i % 3 == 1) m.write16(0xFFE8000C, uint16_t(0x100 | c));
    else m.write32(0xFFE8000C, 0xABCD00 | c);
  }
  m.write8(0xFFE80004, 'x');  // other registers ignore writes
  EXPECT_EQ(serial.text, text);
  // This register reads 0x60 even after the transmissions, so a guest polling it sees the same
  // answer each time.
  EXPECT_EQ(m.read16(0xFFE80010), 0x60u);
  EXPECT_EQ(m.read8(0xFFE8000C), 0u);
}
