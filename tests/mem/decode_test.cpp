// Address decoding of the memory map: the fixed memories and their mirrors,
// the window lists, unmapped accesses, and the device hook before each access.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/mem/lv_memory.h"
#include "tests/mem/recorder.h"

using kavri::mem::LvMemory;
using kavri::mem::vram_interleave;
using kavri::mem::test::Access;
using kavri::mem::test::Recorder;

namespace {

// Checks which host byte, register window or log entry a guest address ends up at. A table of
// address, buffer and offset drives the fixed-memory test, where a byte is planted through the
// host buffer, read through the map, then overwritten through the map. The window tests map
// Recorder objects and compare the exact list of calls that reaches them. Order matters there:
// windows are searched in the order they were mapped, and the hook test has the device hook and
// the recorders append to one shared list. Unmapped accesses are followed through their own hook
// and the access log.
enum class Where { Ram, Vram, Sound, Rom, Flash, OcRam, StoreQueue };

// Gives the host pointer behind a table row, so a test can plant or inspect bytes without using
// the address decoding it is checking.
uint8_t* buffer_of(LvMemory& m, Where w) {
  switch (w) {
    case Where::Ram: return m.main_ram;
    case Where::Vram: return m.vram;
    case Where::Sound: return m.sound_ram;
    case Where::Rom: return m.boot_rom;
    case Where::Flash: return m.flash;
    case Where::OcRam: return m.oc_ram_buffer;
    // The cast makes the row's offset count bytes here as it does for the other buffers. Address
    // 0xE0000024 has bit 5 set and word number 1, so it is word 8 + 1 = 9, byte 36.
    case Where::StoreQueue: return reinterpret_cast<uint8_t*>(m.sq);
  }
  // Reached only if the value matches no enumerator, since each enumerator returns from the
  // switch.
  return nullptr;
}

struct MemoryCase {
  uint32_t address;
  Where where;
  // Byte offset into the buffer after mirrors are folded away, so several addresses may share one
  // offset.
  uint32_t offset;
};

// The rows mix base addresses, mirrors and last bytes, so that a wrong mask shows up as well as a
// wrong size. For example 0x00A00000 lies 2 MB past the start of sound RAM and must come back to
// byte 0, while 0xA0FFFFFF must reach the last byte, 0x1FFFFF.
const MemoryCase kMemoryCases[] = {
    // main RAM: every segment, and four 16 MB images in area 3
    {0x0C000000, Where::Ram, 0},
    {0x8C000000, Where::Ram, 0},
    {0xAC000000, Where::Ram, 0},
    {0xCC000000, Where::Ram, 0},
    {0x0D000000, Where::Ram, 0},
    {0x0F000010, Where::Ram, 0x10},
    {0x8CFFFFFF, Where::Ram, 0xFFFFFF},
    // operand-cache RAM: bit 13 picks the half, bits 0-11 the byte
    {0x7C000000, Where::OcRam, 0},
    {0x7C001000, Where::OcRam, 0},
    {0x7C002000, Where::OcRam, 0x1000},
    {0x7FFFFFFF, Where::OcRam, 0x1FFF},
    // boot ROM, flash (128 KB repeated), sound RAM (2 MB repeated)
    {0x00000000, Where::Rom, 0},
    {0xA01FFFFF, Where::Rom, 0x1FFFFF},
    {0x00200000, Where::Flash, 0},
    {0x00220000, Where::Flash, 0},
    {0x8023FFFF, Where::Flash, 0x1FFFF},
    {0x00800000, Where::Sound, 0},
    {0x00A00000, Where::Sound, 0},
    {0xA0FFFFFF, Where::Sound, 0x1FFFFF},
    // video RAM: the 64-bit path is linear, the 32-bit path (bit 24) interleaves
    {0x04000000, Where::Vram, 0},
    {0x04000004, Where::Vram, 4},
    {0x05000000, Where::Vram, 0},
    {0x05000004, Where::Vram, 8},
    {0x05400000, Where::Vram, 4},
    {0x04800000, Where::Vram, 0},
    {0x06000000, Where::Vram, 0},
    {0x07000004, Where::Vram, 8},
    {0xA5000004, Where::Vram, 8},
    {0x047FFFFF, Where::Vram, 0x7FFFFF},
    // store-queue words: bit 5 the queue, bits 2-4 the word, bits 0-1 ignored
    {0xE0000000, Where::StoreQueue, 0},
    {0xE0000024, Where::StoreQueue, 9 * 4},
    {0xE3FFFFFC, Where::StoreQueue, 15 * 4},
};

}  // namespace

// The two low bits stay, bits 2-21 move up by one, and bit 22 drops into bit 2. So 0x400004 gives
// 8 from its bit 2 and 4 from its bit 22, together 12. The last offset maps to itself because
// every one of its bits is set.
TEST(MemoryMap, InterleaveOfThe32BitVideoPath) {
  EXPECT_EQ(vram_interleave(0), 0u);
  EXPECT_EQ(vram_interleave(3), 3u);
  EXPECT_EQ(vram_interleave(4), 8u);
  EXPECT_EQ(vram_interleave(0x400000), 4u);
  EXPECT_EQ(vram_interleave(0x400004), 12u);
  EXPECT_EQ(vram_interleave(0x7FFFFF), 0x7FFFFFu);
}

TEST(MemoryMap, FixedMemoriesAndTheirMirrors) {
  for (const MemoryCase& c : kMemoryCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address);
    // A new memory for each row keeps the counters at their starting values; the checks for one
    // dropped ROM write and an empty access log depend on that.
    LvMemory m;
    uint8_t* buffer = buffer_of(m, c.where);
    // The byte is nonzero because an unmapped read answers 0, which must not pass for a hit.
    buffer[c.offset] = 0x5A;
    EXPECT_EQ(m.read8(c.address), 0x5A);
    // The resolved pointer must be the very byte that was planted, which also catches a read that
    // found an equal value somewhere else.
    LvMemory::Resolved r = m.resolve(c.address, 1, false);
    EXPECT_EQ(r.kind, LvMemory::kResolvedMemory);
    EXPECT_EQ(r.host, buffer + c.offset);
    // A value other than the planted one, so that a store that was lost or went elsewhere is
    // noticed.
    m.write8(c.address, 0xC3);
    if (c.where == Where::Rom) {
      EXPECT_EQ(buffer[c.offset], 0x5A) << "the boot ROM image is not overwritten";
      EXPECT_EQ(m.rom_writes_dropped, 1u);
    } else {
      EXPECT_EQ(buffer[c.offset], 0xC3);
    }
    // Neither the read nor the write may have fallen through to the unmapped path; a dropped ROM
    // write does not count as unmapped either.
    EXPECT_EQ(m.access_log.total, 0u);
  }
}

TEST(MemoryMap, BuffersAndFastPathPointers) {
  LvMemory m;
  EXPECT_EQ(m.ram, m.main_ram.data());
  EXPECT_EQ(m.oc_ram, m.oc_ram_buffer.data());
  EXPECT_EQ(m.main_ram.size(), 0x1000000u);
  EXPECT_EQ(m.vram.size(), 0x800000u);
  EXPECT_EQ(m.sound_ram.size(), 0x200000u);
  EXPECT_EQ(m.boot_rom.size(), 0x200000u);
  EXPECT_EQ(m.flash.size(), 0x20000u);
  EXPECT_EQ(m.oc_ram_buffer.size(), 0x2000u);
  // Accesses that straddle the end of main RAM or of the operand-cache RAM
  // stay inside host memory (the buffers are padded).
  kavri::write32_fast(m, 0x8CFFFFFE, 0x11223344);
  // The store is little-endian and starts two bytes before the end: 0x44 lands at 0xFFFFFE, 0x33
  // at 0xFFFFFF, and the other two bytes go into the padding.
  EXPECT_EQ(m.main_ram[0xFFFFFF], 0x33);
  kavri::write64_fast(m, 0x7FFFFFFC, 0x0102030405060708ull);
  // The fast 64-bit store puts its high half at the lower address, so the last word of the
  // operand-cache RAM holds 0x01020304.
  EXPECT_EQ(kavri::read32_fast(m, 0x7FFFFFFC), 0x01020304u);
  // Hashing was not switched on, so the stores above must leave the hash at 0.
  EXPECT_EQ(m.write_hash, 0u);
}

// Area windows are matched and reported without the top three address bits, while P4 windows keep
// the full address. Window ends are exclusive.
TEST(MemoryMap, WindowListsAndTheirAddresses) {
  LvMemory m;
  Recorder area, p4, first, second;
  m.map_area(0x005F6900, 0x005F6940, &area);
  m.map_p4(0xFFD00000, 0xFFD00010, &p4);
  m.map_area(0x00700000, 0x00700100, &first);
  m.map_area(0x00700000, 0x00700200, &second);  // overlaps: the first mapped answers

  // The handler sees 0x005F6904 although the guest used 0xA05F6904.
  EXPECT_EQ(m.read32(0xA05F6904), Recorder::answer(0x005F6904));
  m.write16(0x005F6910, 0xBEEF);
  EXPECT_EQ(area.log, (std::vector<Access>{{'r', 0x005F6904, 0, 4}, {'w', 0x005F6910, 0xBEEF, 2}}));

  // The handler returns a full word, and the map narrows it to the width of the access: 0x5AD00004
  // becomes 0x04.
  EXPECT_EQ(m.read8(0xFFD00004), uint8_t(Recorder::answer(0xFFD00004)));
  EXPECT_EQ(p4.log, (std::vector<Access>{{'r', 0xFFD00004, 0, 1}}));

  m.write32(0x00700010, 1);
  // This address is past the end of the first window at 0x00700100, so the search goes on to the
  // second.
  m.write32(0x00700110, 2);
  EXPECT_EQ(first.log, (std::vector<Access>{{'w', 0x00700010, 1, 4}}));
  EXPECT_EQ(second.log, (std::vector<Access>{{'w', 0x00700110, 2, 4}}));

  // A 64-bit access reaches a window as two 4-byte accesses, lower address first.
  area.log.clear();
  uint64_t v = m.read64(0x005F6920);
  // The word from the lower address forms the low half of the result.
  EXPECT_EQ(v, uint64_t(Recorder::answer(0x005F6924)) << 32 | Recorder::answer(0x005F6920));
  m.write64(0x005F6928, 0x1111111122222222ull);
  EXPECT_EQ(area.log, (std::vector<Access>{{'r', 0x005F6920, 0, 4},
                                           {'r', 0x005F6924, 0, 4},
                                           {'w', 0x005F6928, 0x22222222, 4},
                                           {'w', 0x005F692C, 0x11111111, 4}}));
  EXPECT_EQ(m.access_log.total, 0u);
}

// A window without a handler still claims its range: the search ends at it, and the access is
// logged as unmapped although a later window covers the same address. At 0x00500000 the null
// window has ended, so the later one answers.
TEST(MemoryMap, NullHandlerWindowIsUnmappedAndStopsTheScan) {
  LvMemory m;
  Recorder later;
  m.map_area(0x00400000, 0x00500000, nullptr);
  m.map_area(0x00400000, 0x00600000, &later);
  EXPECT_EQ(m.read32(0x00400000), 0u);
  EXPECT_TRUE(later.log.empty());
  EXPECT_EQ(m.access_log.total, 1u);
  EXPECT_EQ(m.read32(0x00500000), Recorder::answer(0x00500000));
}

// The hook runs for each unmapped access, while the log keeps one entry per distinct address, size
// and direction, with a count. Three equal reads plus six different accesses therefore give nine
// hook calls, a total of nine, and seven entries.
TEST(MemoryMap, UnmappedAccessesReadZeroAndAreLoggedPerDistinctAccess) {
  LvMemory m;
  std::vector<std::string> hook;
  m.on_unmapped = [&](uint32_t address, uint32_t size, bool write) {
    hook.push_back(std::to_string(address) + "/" + std::to_string(size) + (write ? "w" : "r"));
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.read16(0x01000000), 0u);
  EXPECT_EQ(m.read32(0x00400000), 0u);      // area 0 outside the fixed memories
  EXPECT_EQ(m.read8(0x00700000), 0u);
  // An unmapped 64-bit access is logged once with size 8, not split into two words as it is for a
  // window.
  EXPECT_EQ(m.read64(0x10000000), 0u);      // area 4 with nothing mapped
  m.write32(0x81000000, 7);                 // full address kept, segment bits too
  m.write16(0xFFFFFFF0, 7);                 // P4 with nothing mapped
  m.write64(0x14000000, 7);
  // The hook text is built with to_string, so the address in it is decimal, unlike the hexadecimal
  // of the log format.
  EXPECT_EQ(hook.front(), std::to_string(0x01000000) + "/2r");
  EXPECT_EQ(hook.size(), 9u);
  EXPECT_EQ(m.access_log.total, 9u);
  EXPECT_EQ(m.access_log.entries.size(), 7u);
  EXPECT_EQ(m.access_log.format(),
            "0x00400000 r4 x1\n"
            "0x00700000 r1 x1\n"
            "0x01000000 r2 x3\n"
            "0x10000000 r8 x1\n"
            "0x14000000 w8 x1\n"
            "0x81000000 w4 x1\n"
            "0xfffffff0 w2 x1\n");
}

// The hook is called before the access is entered in the log, so an exception from it skips the
// count.
TEST(MemoryMap, UnmappedHookThatThrowsLeavesTheAccessUncounted) {
  LvMemory m;
  m.on_unmapped = [](uint32_t, uint32_t, bool) { throw std::runtime_error("first unmapped"); };
  EXPECT_THROW(m.read32(0x01000000), std::runtime_error);
  EXPECT_EQ(m.access_log.total, 0u);
}

// Every path that reaches a register window calls the device hook first, and
// exactly once per access; memory, CCN and unmapped accesses never call it.
TEST(MemoryMap, DeviceHookRunsBeforeEveryWindowAccess) {
  LvMemory m;
  std::vector<std::string> events;
  // Both recorders and the hook write to the same list, which is what makes their relative order
  // visible. The first recorder lets a burst fall back to eight single writes, while the second
  // takes it as one event.
  Recorder dev(&events), ta(&events, /*own_burst=*/true);
  m.map_area(0x005F6900, 0x005F6940, &dev);
  m.map_area(0x10000000, 0x12000000, &ta);
  m.map_p4(0xFF800000, 0xFF800100, &dev);
  m.before_mmio = [&] { events.push_back("hook"); };

  struct PathCase {
    const char* name;
    std::function<void()> access;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> one_read{"hook", "read"}, one_write{"hook", "write"};
  // For a flush, the QACR value picks the target area: 0x14 leads to 0x14000000, 0x10 to
  // 0x10000000, and 0x08 to 0x08000000, where nothing is mapped. Bit 5 of the flush address picks
  // the queue and with it the QACR entry. The plain 64-bit read is one access with one hook call,
  // but the fast one is made of two 32-bit reads and calls the hook twice.
  std::vector<PathCase> cases = {
      {"read8", [&] { m.read8(0x005F6900); }, one_read},
      {"read16", [&] { m.read16(0x005F6900); }, one_read},
      {"read32", [&] { m.read32(0x005F6900); }, one_read},
      {"read32 fast", [&] { kavri::read32_fast(m, 0xA05F6900); }, one_read},
      {"read64", [&] { m.read64(0x005F6900); }, {"hook", "read", "read"}},
      {"read64 fast", [&] { kavri::read64_fast(m, 0x005F6900); }, {"hook", "read", "hook", "read"}},
      {"write8", [&] { m.write8(0x005F6900, 1); }, one_write},
      {"write16", [&] { m.write16(0x005F6900, 1); }, one_write},
      {"write32", [&] { m.write32(0x005F6900, 1); }, one_write},
      {"write32 fast", [&] { kavri::write32_fast(m, 0x005F6900, 1); }, one_write},
      {"write64", [&] { m.write64(0x005F6900, 1); }, {"hook", "write", "write"}},
      {"P4 read", [&] { m.read32(0xFF800010); }, one_read},
      {"burst, default", [&] { m.qacr[0] = 0x14; m.sq_flush(0xE0000000); },
       {"hook", "write", "write", "write", "write", "write", "write", "write", "write"}},
      {"burst, own", [&] { m.qacr[0] = 0x10; m.sq_flush(0xE0000000); }, {"hook", "burst"}},
      {"UTLB array", [&] { m.read32(0xF6000000); }, {"hook"}},
      {"RAM", [&] { m.write32(0x8C000000, 1); m.read32(0x8C000000); }, {}},
      {"video RAM", [&] { m.write32(0xA5000000, 1); m.read64(0x04000000); }, {}},
      {"CCN", [&] { m.write32(0xFF000038, 0x10); m.read32(0xFF000038); }, {}},
      {"store queue", [&] { m.write32(0xE0000000, 1); m.sq_write(0xE0000004, 2); }, {}},
      {"unmapped", [&] { m.read32(0x01000000); m.qacr[1] = 0x08; m.sq_flush(0xE0000020); }, {}},
  };
  // Mapping this window after the table is built is early enough, because the lambdas hold the
  // memory by reference and run only in the loop below.
  m.map_area(0x14000000, 0x14000100, &dev);
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one memory and one event list, so the list must be emptied before each
    // access.
    events.clear();
    c.access();
    EXPECT_EQ(events, c.expected);
  }
}

// The exception must leave before any handler is called, for single accesses, split 64-bit
// accesses and store-queue bursts alike.
TEST(MemoryMap, DeviceHookThatThrowsLeavesTheDeviceUntouched) {
  LvMemory m;
  Recorder dev;
  m.map_area(0x005F6900, 0x005F6940, &dev);
  m.before_mmio = [] { throw std::runtime_error("stop"); };
  EXPECT_THROW(m.write32(0x005F6900, 1), std::runtime_error);
  EXPECT_THROW(m.read64(0x005F6900), std::runtime_error);
  // QACR0 must point at the window mapped next; otherwise the flush would hit unmapped space,
  // where the device hook is not called.
  m.qacr[0] = 0x14;
  m.map_area(0x14000000, 0x14000100, &dev);
  EXPECT_THROW(m.sq_flush(0xE0000000), std::runtime_error);
  EXPECT_TRUE(dev.log.empty());
}

// One bit stands for one 4 KB page of storage, 64 pages to a word, so 32 words cover the 8 MB. The
// store at 0x047FF000 is in page 0x7FF = 2047, which is word 31, bit 63. On the 32-bit path the
// page follows from the interleaved offset: 0x05400000 is storage byte 4, page 0, and not page
// 1024.
TEST(MemoryMap, VideoRamDirtyPagesFromEveryWritePath) {
  struct DirtyCase {
    const char* name;
    std::function<void(LvMemory&)> store;
    uint32_t word, bit;
  };
  const DirtyCase cases[] = {
      {"32-bit path page 0", [](LvMemory& m) { m.write32(0xA5000000, 1); }, 0, 0},
      {"64-bit path page 1", [](LvMemory& m) { m.write8(0x04001000, 1); }, 0, 1},
      {"page 64", [](LvMemory& m) { m.write16(0x04040000, 1); }, 1, 0},
      {"fast path", [](LvMemory& m) { kavri::write32_fast(m, 0x84002000, 1); }, 0, 2},
      {"64-bit store", [](LvMemory& m) { m.write64(0x047FF000, 1); }, 31, 63},
      // offset 0x800 of the 32-bit path is storage offset 0x1000
      {"interleaved 64-bit store", [](LvMemory& m) { m.write64(0x05000800, 1); }, 0, 1},
      {"upper bank", [](LvMemory& m) { m.write32(0x05400000, 1); }, 0, 0},
  };
  for (const DirtyCase& c : cases) {
    SCOPED_TRACE(c.name);
    LvMemory m;
    c.store(m);
    EXPECT_EQ(m.vram_dirty_any, 1);
    // All words are compared, so a store that marks an extra page fails as well.
    for (uint32_t w = 0; w < 32; ++w)
      EXPECT_EQ(m.vram_dirty[w], w == c.word ? uint64_t(1) << c.bit : 0u) << "word " << w;
  }
  LvMemory m;
  // Stores to main RAM and sound RAM must not raise the video dirty flag.
  m.write32(0x8C000000, 1);
  m.write32(0x00A00000, 1);
  EXPECT_EQ(m.vram_dirty_any, 0);
}

// 64-bit accesses through the 32-bit video path put each word at its own
// interleaved place and leave the other bank's bytes alone.
TEST(MemoryMap, SixtyFourBitAccessesOnTheInterleavedVideoPath) {
  LvMemory m;
  // The fill pattern reveals stray writes. The two words go to offsets 0x20 and 0x28, so the bytes
  // at 0x24-0x27, which belong to the other bank, must still be 0xEE.
  std::memset(m.vram, 0xEE, 64);
  m.write64(0x05000010, 0x1122334455667788ull);
  uint8_t expected[64];
  std::memset(expected, 0xEE, sizeof expected);
  const uint32_t low = 0x55667788, high = 0x11223344;
  std::memcpy(expected + vram_interleave(0x10), &low, 4);
  std::memcpy(expected + vram_interleave(0x14), &high, 4);
  EXPECT_EQ(std::memcmp(m.vram, expected, 64), 0);
  EXPECT_EQ(m.read64(0x05000010), 0x1122334455667788ull);
  EXPECT_EQ(m.read32(0x05000014), high);
  // The same place through the 64-bit path is linear.
  m.write64(0x04000100, 0x0102030405060708ull);
  EXPECT_EQ(m.read32(0x04000100), 0x05060708u);
  EXPECT_EQ(m.read32(0x04000104), 0x01020304u);
  EXPECT_EQ(m.read64(0x04000100), 0x0102030405060708ull);
}

// The plain and the fast 64-bit accesses order their halves differently. The plain read takes the
// lower address as the low half, while the fast read takes it as the high half, giving 0x44332211
// followed by 0x88776655. Swapping one call for the other would exchange the two words.
TEST(MemoryMap, SixtyFourBitRamAccessIsLittleEndian) {
  LvMemory m;
  const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  std::memcpy(m.main_ram, bytes, 8);
  EXPECT_EQ(m.read64(0x8C000000), 0x8877665544332211ull);
  EXPECT_EQ(kavri::read64_fast(m, 0x8C000000), 0x4433221188776655ull);
  m.write64(0xAC000008, 0x8877665544332211ull);
  EXPECT_EQ(std::memcmp(m.main_ram + 8, bytes, 8), 0);
}

// A ROM write is dropped and counted once whatever its width, so the 64-bit store adds one and the
// total is three. Dropped writes are left out of the hash count, while the flash store is counted
// and shows again 128 KB higher.
TEST(MemoryMap, BootRomIsReadOnlyForTheGuestButFlashIsWritable) {
  LvMemory m;
  m.boot_rom[0x100] = 0x42;
  m.set_hash_writes(true);
  m.write32(0x80000100, 0xFFFFFFFF);
  m.write64(0xA0000100, ~0ull);
  m.write16(0x00000100, 0xFFFF);
  EXPECT_EQ(m.boot_rom[0x100], 0x42);
  EXPECT_EQ(m.read8(0x00000100), 0x42);
  EXPECT_EQ(m.rom_writes_dropped, 3u);
  EXPECT_EQ(m.write_count, 0u);
  m.write32(0x00200100, 0x12345678);
  EXPECT_EQ(m.read32(0x00220100), 0x12345678u);
  EXPECT_EQ(m.write_count, 1u);
}
