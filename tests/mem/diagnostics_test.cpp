// The write hash, the trace span, the watches, the write journal and the log
// of distinct accesses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/mem/access_log.h"
#include "core/mem/lv_memory.h"
#include "tests/mem/recorder.h"

using kavri::mem::AccessLog;
using kavri::mem::JournalEntry;
using kavri::mem::LvMemory;
using kavri::mem::test::Recorder;

// Checks the side records the memory keeps about accesses: the write hash with its count and
// trace, the read and write watches, the write journal, and the log of distinct accesses. The
// tests switch on one or more of these, run stores or loads through the plain, fast and
// store-queue paths, and compare what was recorded with a list written out by hand. Much of the
// checking is about what must stay out, such as device, CCN and unmapped accesses. The access log
// is also driven directly, without a memory, to check its keys, order and capacity.
TEST(WriteHash, PublishedVectorAndMirrors) {
  for (uint32_t address : {0x8C000000u, 0x0C000000u, 0xAC000000u}) {
    LvMemory m;
    m.set_hash_writes(true);
    kavri::write32_fast(m, address, 1);
    // One value for all three addresses shows that the segment bits of the address do not enter
    // the hash.
    EXPECT_EQ(m.write_hash, 0x003E49F00402E9F5ull) << std::hex << address;
    EXPECT_EQ(m.write_count, 1u);
    EXPECT_EQ(m.main_ram[0], 1);
  }
}

// With masking on, the top three bits of a 32-bit value are ignored, so 0x8C001234 and 0x0C001234
// hash alike. A 16-bit value is hashed as it is, even when it looks like the upper half of such an
// address.
TEST(WriteHash, SegmentMaskingAppliesToWordValuesOnly) {
  auto hash_of = [](bool mask, uint32_t value, int size) {
    LvMemory m;
    m.set_hash_writes(true);
    m.mask_segment = mask;
    // The store goes through the member functions, so only the width and the value vary between
    // runs.
    if (size == 4) m.write32(0x8C000000, value); else m.write16(0x8C000000, uint16_t(value));
    return m.write_hash;
  };
  EXPECT_EQ(hash_of(true, 0x8C001234, 4), hash_of(true, 0x0C001234, 4));
  EXPECT_NE(hash_of(false, 0x8C001234, 4), hash_of(false, 0x0C001234, 4));
  EXPECT_NE(hash_of(true, 0x8C00, 2), hash_of(true, 0x0C00, 2));
}

// The index is the number of counted writes before this one, and the span is half-open: 10 to 20
// reports indices 10 through 19. The store with index 10 goes to 0xAC000028. Writes outside the
// span still count, hence 30 in the end.
TEST(WriteHash, TraceSpanSeesOnlyItsIndices) {
  LvMemory m;
  m.set_hash_writes(true);
  m.trace_first = 10;
  m.trace_end = 20;
  std::vector<uint64_t> seen;
  m.on_write_trace = [&](uint64_t index, uint32_t address, uint64_t value, uint32_t size) {
    EXPECT_EQ(address, 0xAC000000u + uint32_t(index) * 4);  // full address, segment bits kept
    EXPECT_EQ(value, index);
    EXPECT_EQ(size, 4u);
    seen.push_back(index);
  };
  for (uint32_t i = 0; i < 30; ++i) m.write32(0xAC000000 + 4 * i, i);
  EXPECT_EQ(m.write_count, 30u);
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen.front(), 10u);
  EXPECT_EQ(seen.back(), 19u);
}

// A scripted run through every write path; the stores the hash must see are
// listed alongside and hashed by an independent Python computation of the
// published formula.
TEST(WriteHash, EveryWritePathMatchesTheFormula) {
#if !defined(KAVRI_PYTHON)
  GTEST_SKIP() << "python3 not found at configure time";
#else
  LvMemory m;
  Recorder dev;
  m.map_area(0x005F6900, 0x005F6940, &dev);
  m.set_hash_writes(true);
  std::string expected;
  // Adds one line with address, value and size to the script's input. The hash depends on the
  // sequence of stores, so these calls must keep the order in which the memory performs them.
  auto expect = [&](uint32_t address, uint64_t value, int size) {
    char line[64];
    std::snprintf(line, sizeof line, "%08x %llx %d\n", address, (unsigned long long)value, size);
    expected += line;
  };
  kavri::write32_fast(m, 0x8C000010, 0xDEADBEEF);  expect(0x8C000010, 0xDEADBEEF, 4);
  kavri::write8_fast(m, 0xAC000013, 0x7F);         expect(0xAC000013, 0x7F, 1);
  kavri::write16_fast(m, 0x7C000006, 0x1234);      expect(0x7C000006, 0x1234, 2);
  m.write16(0x04000100, 0xBEEF);                   expect(0x04000100, 0xBEEF, 2);
  m.write32(0xA5000200, 0xCAFEF00D);               expect(0xA5000200, 0xCAFEF00D, 4);
  m.write8(0x00800001, 0x99);                      expect(0x00800001, 0x99, 1);
  m.write16(0x00200002, 0x4455);                   expect(0x00200002, 0x4455, 2);
  // A plain 64-bit store is hashed as two word stores, with the low half at the lower address
  // first.
  m.write64(0x8C000020, 0x1122334455667788ull);
  expect(0x8C000020, 0x55667788, 4);
  expect(0x8C000024, 0x11223344, 4);
  m.write64(0x05000040, 0x0102030405060708ull);
  expect(0x05000040, 0x05060708, 4);
  expect(0x05000044, 0x01020304, 4);
  kavri::write64_fast(m, 0x8C000030, 0xAABBCCDD00112233ull);  // high half to the lower address
  expect(0x8C000030, 0xAABBCCDD, 4);
  expect(0x8C000034, 0x00112233, 4);
  for (uint32_t k = 0; k < 8; ++k) {
    // These stores fill queue 0 through the map and are hashed, while the ones through sq_write
    // fill queue 1 and are not. The flushes further down send both queues to memory, where the
    // words are hashed under their target addresses.
    m.write32(0xE0000000 + 4 * k, 0x100 + k);  // store-queue words are memory
    expect(0xE0000000 + 4 * k, 0x100 + k, 4);
    m.sq_write(0xE0000020 + 4 * k, 0x200 + k);  // not hashed
  }
  // QACR0 gets 0x0C and QACR1 gets 0x04, which aim queue 0 at area 3 and queue 1 at area 1. Both
  // must be set before the flushes.
  m.write32(0xFF000038, 0x0C);  // CCN: not hashed
  m.write32(0xFF00003C, 0x04);
  // Bit 5 is clear, so queue 0 goes out, to 0x0C000000 plus the offset 0x40.
  m.sq_flush(0xE0000040);
  for (uint32_t k = 0; k < 8; ++k) expect(0x0C000040 + 4 * k, 0x100 + k, 4);
  // Bit 5 is set, so queue 1 goes out. The target is 0x04000000 plus 0x01000020, that is
  // 0x05000020, on the interleaved video path.
  m.sq_flush(0xE1000020);
  for (uint32_t k = 0; k < 8; ++k) expect(0x05000020 + 4 * k, 0x200 + k, 4);
  // Not hashed: device, unmapped and boot-ROM writes.
  m.write32(0x005F6900, 5);
  // The window receives this as two word writes, which with the store before it makes the three
  // device entries checked below.
  m.write64(0x005F6908, 5);
  m.write32(0x01000000, 5);
  m.write32(0x00000010, 5);
  // A hashed store after the ignored ones shows that they did not disturb the running hash or the
  // count.
  kavri::write32_fast(m, 0x8CFFFFFC, 0x13579BDF);  expect(0x8CFFFFFC, 0x13579BDF, 4);
  EXPECT_EQ(dev.log.size(), 3u);

  std::string path = ::testing::TempDir() + "kavri_hash_stores.txt";
  { std::ofstream(path) << expected; }
  // The interpreter, the script and the input file are each quoted, so paths with spaces survive
  // the shell.
  std::string command = std::string("\"") + KAVRI_PYTHON + "\" \"" + KAVRI_HASH_FORMULA + "\" < \"" + path + "\"";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char out[128] = {};
  ASSERT_NE(std::fgets(out, sizeof out, pipe), nullptr);
  ASSERT_EQ(pclose(pipe), 0);
  std::remove(path.c_str());
  char mine[128];
  // The layout must match the script's output to the last character, newline included, because the
  // two lines are compared as strings.
  std::snprintf(mine, sizeof mine, "0x%016llx %llu\n", (unsigned long long)m.write_hash,
                (unsigned long long)m.write_count);
  EXPECT_EQ(std::string(out), std::string(mine));
#endif
}

// The watched range is given without segment bits and matches every segment, yet the callback
// receives the address as the guest used it. A read is reported once with its full width, so the
// 64-bit read gives one entry of size 8.
TEST(Watches, ReadWatchSeesMemoryReadsOfEveryWidthOnly) {
  LvMemory m;
  Recorder dev;
  m.map_area(0x005F6900, 0x005F6940, &dev);
  std::vector<std::string> seen;
  m.on_watched_read = [&](uint32_t address, uint64_t value, uint32_t size) {
    char line[64];
    std::snprintf(line, sizeof line, "%08x=%llx/%u", address, (unsigned long long)value, size);
    seen.push_back(line);
  };
  kavri::store_host<uint64_t>(m.main_ram + 0x100, 0x8877665544332211ull);
  m.set_read_watch(0x0C000100, 0x0C000104);
  EXPECT_EQ(kavri::read32_fast(m, 0x8C000100), 0x44332211u);
  // Byte 2 of the little-endian value 0x8877665544332211 is 0x33.
  kavri::read8_fast(m, 0xAC000102);
  kavri::read32_fast(m, 0x8C000104);  // outside: stays fast, not reported
  m.read16(0x0C000102);
  m.read64(0x0C000100);
  EXPECT_EQ(seen, (std::vector<std::string>{"8c000100=44332211/4", "ac000102=33/1",
                                            "0c000102=4433/2", "0c000100=8877665544332211/8"}));
  // Device, CCN and unmapped reads are not reported.
  seen.clear();
  // The range now covers the whole masked address space, so silence can only come from the kind of
  // access and not from its address.
  m.set_read_watch(0, 0x1FFFFFFF);
  m.read32(0x005F6900);
  m.read32(0xFF000038);
  m.read32(0x01000000);
  EXPECT_TRUE(seen.empty());
}

TEST(Watches, WriteWatchAfterTheStoreAndAfterTheHash) {
  LvMemory m;
  Recorder dev;
  m.map_area(0x005F6900, 0x005F6940, &dev);
  m.set_hash_writes(true);
  std::vector<std::string> seen;
  m.on_watched_write = [&](uint32_t address, uint32_t value, uint32_t size) {
    // The callback reads the memory back, and a nonzero stored value must already be there. The
    // address is rounded down because the byte store at 0x8C000003 is not word-aligned.
    EXPECT_EQ(m.read32(address & ~3u) != 0 || value == 0, true) << "the store has happened";
    char line[64];
    // The count is part of the text to prove the order: the first store already shows #1, so it
    // was hashed before the callback ran.
    std::snprintf(line, sizeof line, "%08x=%x/%u #%llu", address, value, size,
                  (unsigned long long)m.write_count);
    seen.push_back(line);
  };
  m.set_write_watch(0x0C000000, 0x0C0000D0);
  kavri::write8_fast(m, 0x8C000003, 0xAB);
  m.write64(0xAC000008, 0x0000000200000001ull);
  m.write32(0xFF000038, 0x0C);
  for (uint32_t k = 0; k < 8; ++k) m.sq_write(0xE0000000 + 4 * k, 0x10 + k);
  // The words go to 0x0C0000C0 through 0x0C0000DC, and the range ends at 0x0C0000D0, so only words
  // 0 to 3 are reported.
  m.sq_flush(0xE00000C0);  // SQ0; the last four words fall outside the range
  m.write32(0x8C0000D0, 1);  // just past the range
  EXPECT_EQ(seen, (std::vector<std::string>{"8c000003=ab/1 #1", "ac000008=1/4 #2", "ac00000c=2/4 #3",
                                            "0c0000c0=10/4 #4", "0c0000c4=11/4 #5", "0c0000c8=12/4 #6",
                                            "0c0000cc=13/4 #7"}));
  // The count ignores the watch range: 1 byte store, 2 halves, 8 flushed words and the last store
  // make 12.
  EXPECT_EQ(m.write_count, 12u);
  seen.clear();
  m.set_write_watch(0, 0x1FFFFFFF);
  m.write32(0x005F6900, 1);  // device writes are not reported
  m.write32(0x01000000, 1);  // nor unmapped ones
  EXPECT_TRUE(seen.empty());
}

// An entry holds the full address, the value before and after, and the size, which is enough to
// undo a store. A 64-bit store makes two entries and a flush eight, so the sequence below gives 1
// + 1 + 2 + 8 = 12.
TEST(Journal, RecordsOldValuesOfEveryStoreAndNotesDevices) {
  LvMemory m;
  Recorder dev(nullptr, /*own_burst=*/true);
  m.map_area(0x005F6900, 0x005F6940, &dev);
  m.map_area(0x10000000, 0x12000000, &dev);
  // The old value is planted through the host pointer before the journal is on, so it leaves no
  // entry of its own.
  kavri::store_host<uint32_t>(m.main_ram + 0x40, 0x11111111);
  m.set_journal_writes(true);
  kavri::write32_fast(m, 0x8C000040, 0x22222222);  // direct pointer not taken in journal mode
  m.write16(0x04000002, 0x3333);
  m.write64(0x8C000048, 0x5555555544444444ull);
  m.write32(0xFF000038, 0x0C);  // CCN: not journaled
  // Filling the queue adds nothing to the journal; the entries come from the flush, which stores
  // to main RAM.
  for (uint32_t k = 0; k < 8; ++k) m.sq_write(0xE0000000 + 4 * k, k);
  m.sq_flush(0xE0000080);
  ASSERT_EQ(m.journal.size(), 12u);
  auto same = [](const JournalEntry& e, uint32_t a, uint64_t o, uint64_t n, uint32_t s) {
    return e.address == a && e.old_value == o && e.new_value == n && e.size == s;
  };
  EXPECT_TRUE(same(m.journal[0], 0x8C000040, 0x11111111, 0x22222222, 4));
  EXPECT_TRUE(same(m.journal[1], 0x04000002, 0, 0x3333, 2));
  EXPECT_TRUE(same(m.journal[2], 0x8C000048, 0, 0x44444444, 4));
  EXPECT_TRUE(same(m.journal[3], 0x8C00004C, 0, 0x55555555, 4));
  EXPECT_TRUE(same(m.journal[4], 0x0C000080, 0, 0, 4));
  EXPECT_TRUE(same(m.journal[11], 0x0C00009C, 0, 7, 4));
  EXPECT_EQ(m.read32(0x8C000040), 0x22222222u);
  EXPECT_EQ(m.journal_saw_device, 0);
  m.read64(0x005F6900);  // 64-bit device accesses do not count
  m.write64(0x005F6900, 1);
  EXPECT_EQ(m.journal_saw_device, 0);
  m.read8(0x005F6900);
  EXPECT_EQ(m.journal_saw_device, 1);
  // The flag stays set once a device access is seen, so it is cleared by hand before the next kind
  // of access is tried.
  m.journal_saw_device = 0;
  m.write32(0x005F6900, 1);
  EXPECT_EQ(m.journal_saw_device, 1);
  m.journal_saw_device = 0;
  // The burst now goes to the window at 0x10000000, whose recorder takes it whole; it must set the
  // flag but add no entry.
  m.qacr[0] = 0x10;
  m.sq_flush(0xE0000000);
  EXPECT_EQ(m.journal_saw_device, 1);
  EXPECT_EQ(m.journal.size(), 12u);
}

// Address, size and direction together form the key, so the same address read as 2 bytes and
// written as 4 gives two entries. The output is ordered by address, not by time of recording.
TEST(AccessLog, DistinctKeysSortingAndFormat) {
  AccessLog log;
  for (int i = 0; i < 3; ++i) log.record(0x005F7000, 2, false);
  log.record(0x005F7000, 4, true);
  log.record(0x005F6FFC, 4, true);
  // Addresses that differ only in their top bits stay apart.
  log.record(0x00000000, 4, false);
  log.record(0x01000000, 4, false);
  log.record(0x81000000, 4, false);
  EXPECT_EQ(log.total, 8u);
  EXPECT_EQ(log.entries.size(), 6u);
  EXPECT_EQ(log.format(),
            "0x00000000 r4 x1\n"
            "0x005f6ffc w4 x1\n"
            "0x005f7000 r2 x3\n"
            "0x005f7000 w4 x1\n"
            "0x01000000 r4 x1\n"
            "0x81000000 r4 x1\n");
  auto sorted = log.sorted();
  EXPECT_EQ(sorted[2].count, 3u);
  EXPECT_FALSE(sorted[2].write);
}

// When the log is full, a new key is refused while keys already held go on counting.
TEST(AccessLog, HoldsAtMost4096Entries) {
  AccessLog log;
  for (uint32_t i = 0; i < 4096; ++i) log.record(0x10000000 + 4 * i, 4, false);
  EXPECT_EQ(log.entries.size(), 4096u);
  log.record(0xFFFFFFF0, 1, true);  // a new key: refused
  log.record(0xFFFFFFF0, 1, true);
  log.record(0x10000000, 4, false);  // a held key still counts
  EXPECT_EQ(log.entries.size(), 4096u);
  // A refused key is not remembered, so repeating it counts as a second drop. The total still
  // includes refused accesses: 4096 + 2 + 1 = 4099.
  EXPECT_EQ(log.dropped, 2u);
  EXPECT_EQ(log.total, 4099u);
  EXPECT_EQ(log.sorted().front().count, 2u);
  std::string text = log.format();
  EXPECT_EQ(text.substr(0, 17), "0x10000000 r4 x2\n");
  const std::string tail = "0x10003ffc r4 x1\n(2 more unique faults not recorded)\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}
