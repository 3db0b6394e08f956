// Store queues, their bursts, translation through the UTLB, and the
// cache-control registers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem/lv_memory.h"
#include "core/mem/register_blocks.h"
#include "tests/mem/recorder.h"

using kavri::mem::LvMemory;
using kavri::mem::RegisterFile;
using kavri::mem::vram_interleave;
using kavri::mem::test::Access;
using kavri::mem::test::Recorder;

namespace {

constexpr uint32_t kMmucr = 0xFF000010, kTra = 0xFF000020, kExpevt = 0xFF000024,
                   kIntevt = 0xFF000028, kQacr0 = 0xFF000038, kQacr1 = 0xFF00003C;

// Fills a queue through ordinary stores, as generated code does.
void fill_queue(LvMemory& m, uint32_t queue, uint32_t seed) {
  for (uint32_t k = 0; k < 8; ++k) m.write32(0xE0000000 + queue * 32 + 4 * k, seed + k);
}

}  // namespace

TEST(StoreQueue, WordsFilledByStoresAndByQueueWrites) {
  LvMemory m;
  m.write32(0xE0000000, 0xAAAAAAAA);
  m.write16(0xE0000002, 0x1234);  // bits 0-1 ignored: the low half of word 0
  m.write32(0xE0000004, 0xBBBBBBBB);
  m.write16(0xE0000006, 0x5678);  // the low half of word 1
  m.sq_write(0xE000003C, 0xCCCCCCCC);
  EXPECT_EQ(m.sq[0], 0xAAAA1234u);
  EXPECT_EQ(m.sq[1], 0xBBBB5678u);
  EXPECT_EQ(m.sq[15], 0xCCCCCCCCu);
  EXPECT_EQ(m.read32(0xE3FFFFFC), 0xCCCCCCCCu);
  EXPECT_EQ(m.read8(0xE0000001), 0x34);
}

TEST(StoreQueue, BurstToMainRamUsesQacrAndLeavesTheQueue) {
  LvMemory m;
  m.write32(kQacr0, 0x0C);  // area 3
  m.write32(kQacr1, 0x0C);
  fill_queue(m, 0, 0x100);
  fill_queue(m, 1, 0x200);
  m.sq_flush(0xE0001240);  // SQ0 (bit 5 clear)
  m.sq_flush(0xE3FFFFE0);  // SQ1, the top of the queue area
  for (uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(m.read32(0x8C001240 + 4 * k), 0x100 + k);
    EXPECT_EQ(m.read32(0x8FFFFFE0 + 4 * k), 0x200 + k);
  }
  EXPECT_EQ(m.sq[0], 0x100u);  // a flush does not empty the queue
  EXPECT_EQ(m.sq_translated + m.sq_untranslated, 0u);
}

TEST(StoreQueue, BurstToADeviceIsOneBurstCall) {
  LvMemory m;
  Recorder ta(nullptr, /*own_burst=*/true);
  RegisterFile regs(0x005F7400, 64);
  m.map_area(0x10000000, 0x12000000, &ta);
  m.map_area(0x005F7400, 0x005F7500, &regs);
  m.write32(kQacr0, 0x10);
  fill_queue(m, 0, 0xD00);
  m.sq_flush(0xE0000000);
  EXPECT_EQ(ta.log, (std::vector<Access>{{'b', 0x10000000, 0xD00, 32}}));
  EXPECT_EQ(ta.burst_words, (std::vector<uint32_t>{0xD00, 0xD01, 0xD02, 0xD03, 0xD04, 0xD05, 0xD06, 0xD07}));
  // A handler without its own burst path takes eight 4-byte writes.
  m.write32(kQacr1, 0x00);
  fill_queue(m, 1, 0xE00);
  m.sq_flush(0xE05F7420);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(regs.regs[8 + k], 0xE00 + k);
  EXPECT_EQ(regs.regs[7], 0u);
  EXPECT_EQ(regs.regs[16], 0u);
}

// A burst into the 32-bit video path must land word by word exactly where
// eight ordinary 32-bit stores would.
TEST(StoreQueue, BurstToInterleavedVideoRamMatchesEightStores) {
  LvMemory burst, stores;
  for (LvMemory* m : {&burst, &stores})
    for (uint32_t i = 0; i < 0x4000; ++i) m->vram[i] = uint8_t(i * 7);
  burst.write32(kQacr0, 0x04);
  fill_queue(burst, 0, 0xF000);
  burst.sq_flush(0xE1000FC0);  // SQ0, target 0x05000FC0
  for (uint32_t k = 0; k < 8; ++k) stores.write32(0x05000FC0 + 4 * k, 0xF000 + k);
  EXPECT_EQ(std::memcmp(burst.vram, stores.vram, 0x4000), 0);
  EXPECT_EQ(std::memcmp(burst.vram_dirty, stores.vram_dirty, sizeof burst.vram_dirty), 0);
  EXPECT_EQ(burst.vram_dirty_any, 1);
  EXPECT_EQ(burst.vram_dirty[0], 0x2u);  // offsets 0xFC0-0xFDC interleave into page 1
  EXPECT_EQ(kavri::load_host<uint32_t>(burst.vram + vram_interleave(0xFC4)), 0xF001u);
}

TEST(StoreQueue, BurstToUnmappedTargetIsOneLoggedWrite) {
  LvMemory m;
  m.write32(kQacr1, 0x08);  // area 2: nothing mapped
  m.sq_flush(0xE0000120);
  EXPECT_EQ(m.access_log.format(), "0x08000120 w4 x1\n");
}

TEST(StoreQueue, TranslationThroughTheUtlb) {
  LvMemory m;
  m.write32(kQacr0, 0x0C);
  m.write32(kQacr1, 0x0C);
  fill_queue(m, 1, 0x300);
  // AT set and no valid entry: the QACR target, one miss per flush.
  m.write32(kMmucr, 1);
  m.sq_flush(0xE1000020);
  m.sq_flush(0xE1000020);
  EXPECT_EQ(m.sq_untranslated, 2u);
  EXPECT_EQ(m.read32(0x0D000020), 0x300u);
  // Entry 0: valid, 4 KB, page 0xE1000000 to physical 0x0C001000.
  m.write32(0xF6000000, 0xE1000000);
  m.write32(0xF7000000, 0x0C001000 | 0x100 | 0x10);
  std::memset(m.main_ram, 0, 0x2000);
  m.sq_flush(0xE1000020);
  EXPECT_EQ(m.sq_translated, 1u);
  EXPECT_EQ(m.sq_untranslated, 2u);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(m.read32(0x0C001020 + 4 * k), 0x300 + k);
  // Outside the 4 KB page: a miss.
  m.sq_flush(0xE1001020);
  EXPECT_EQ(m.sq_untranslated, 3u);
  // With AT clear the UTLB is not consulted.
  m.write32(kMmucr, 0);
  m.sq_flush(0xE1000020);
  EXPECT_EQ(m.sq_translated + m.sq_untranslated, 4u);
}

TEST(StoreQueue, UtlbPageSizesComeFromSz1AndSz0) {
  struct SizeCase {
    uint32_t sz_bits;
    uint32_t flush;     // a queue address inside the page, at its far end
    uint32_t expected;  // the translated target
  };
  // Page 0xE1000000 (aligned for every size) to physical 0x0C100000.
  const SizeCase cases[] = {
      {0x00, 0xE10003E0, 0x0C1003E0},   // 1 KB
      {0x10, 0xE1000FE0, 0x0C100FE0},   // 4 KB
      {0x80, 0xE100FFE0, 0x0C10FFE0},   // 64 KB
      {0x90, 0xE10FFFE0, 0x0C1FFFE0},   // 1 MB
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.sz_bits);
    LvMemory m;
    m.write32(kMmucr, 1);
    m.write32(0xF6000500, 0xE1000000);                     // entry 5
    m.write32(0xF7000500, 0x0C100000 | 0x100 | c.sz_bits);
    m.sq[8] = 0x77;
    m.sq_flush(c.flush);
    EXPECT_EQ(m.sq_translated, 1u);
    EXPECT_EQ(m.read32(c.expected), 0x77u);
    // One byte past the page's end does not match.
    m.sq_flush(c.flush + 0x20);
    EXPECT_EQ(m.sq_untranslated, 1u);
  }
}

TEST(Utlb, ArraysAndTheirValidBits) {
  LvMemory m;
  auto& u = m.utlb;
  // Address array write with V: the data-1 entry's V is set too.
  m.write32(0xF6000300, 0xE1000000 | 0x100 | 0x22);
  EXPECT_EQ(u.address[3], 0xE1000122u);
  EXPECT_EQ(u.data1[3] & 0x100u, 0x100u);
  // Data array 1 write with V clear: the address entry's V is cleared; bit 9 is not kept.
  m.write32(0xF7000300, 0xFFFFFEFF);
  EXPECT_EQ(u.data1[3], 0x1FFFFCFFu);
  EXPECT_EQ(u.address[3] & 0x100u, 0u);
  // Data array 2 (bit 23) keeps four bits; reads come back from each array.
  m.write32(0xF7800300, 0xFF);
  EXPECT_EQ(u.data2[3], 0xFu);
  EXPECT_EQ(m.read32(0xF7800300), 0xFu);
  EXPECT_EQ(m.read32(0xF7000300), 0x1FFFFCFFu);
  EXPECT_EQ(m.read32(0xF6000300), 0xE1000022u);
  // The entry number is address bits 8-13.
  m.write32(0xF6003F00, 0x1234);
  EXPECT_EQ(u.address[63], 0x1234u);
  // Associative writes are counted and ignored; narrow writes are ignored.
  m.write32(0xF6000380, 0xDEAD0100);
  m.write16(0xF6000300, 0xFFFF);
  m.write8(0xF7000300, 0xFF);
  EXPECT_EQ(u.associative_writes, 1u);
  EXPECT_EQ(u.address[3], 0xE1000022u);
  EXPECT_EQ(u.data1[3], 0x1FFFFCFFu);
  // MMUCR.TI clears every V bit in both arrays and reads back as 0.
  for (uint32_t e = 0; e < 64; ++e) {
    m.write32(0xF6000000 + (e << 8), 0x100 | e);
    m.write32(0xF7000000 + (e << 8), 0x100 | 0x1F);
  }
  m.write32(kMmucr, 0x105);
  EXPECT_EQ(m.read32(kMmucr), 0x101u);
  for (uint32_t e = 0; e < 64; ++e) {
    EXPECT_EQ(u.address[e], e);
    EXPECT_EQ(u.data1[e], 0x1Fu);
  }
}

TEST(CacheControl, RegistersKeepTheirWritableBits) {
  struct CcnCase {
    uint32_t address, written, read_back;
  };
  const CcnCase cases[] = {
      {kQacr0, 0xFFFFFFFF, 0x1C}, {kQacr1, 0x0000000F, 0x0C}, {kTra, 0xFFFFFFFF, 0x3FC},
      {kExpevt, 0x12345, 0x345},  {kIntevt, 0xFFFF, 0xFFF},   {kMmucr, 0xFFFFFFFF, 0xFFFFFFFB},
      {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF},  // PTEH
      {0xFF00001C, 0x00000909, 0x00000909},  // CCR keeps its invalidate bits
      {0xFF000034, 0x12345678, 0x12345678},  // PTEA
      {0xFF00002C, 0x0BADF00D, 0x0BADF00D},
  };
  LvMemory m;
  Recorder p4;
  m.map_p4(0xFF000000, 0xFF000100, &p4);  // never reached by 32-bit CCN accesses
  for (const CcnCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    m.write32(c.address, c.written);
    EXPECT_EQ(m.read32(c.address), c.read_back);
  }
  EXPECT_TRUE(p4.log.empty());
  EXPECT_EQ(m.qacr[0], 0x1Cu);
  EXPECT_EQ(m.tra, 0x3FCu);
  EXPECT_EQ(m.expevt, 0x345u);
  // The exception entry writes the fields directly; the vectors read them back.
  m.intevt = 0x320;
  EXPECT_EQ(m.read32(kIntevt), 0x320u);
  // Other sizes are not CCN accesses: they go through the P4 list.
  m.read16(kQacr0);
  m.write8(kTra, 1);
  m.read64(kExpevt);
  EXPECT_EQ(p4.log, (std::vector<Access>{{'r', kQacr0, 0, 2},
                                         {'w', kTra, 1, 1},
                                         {'r', kExpevt, 0, 4},
                                         {'r', kExpevt + 4, 0, 4}}));
  EXPECT_EQ(m.tra, 0x3FCu);
}
