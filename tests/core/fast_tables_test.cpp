// The memory fast tables decide an access with one load. They must follow
// every change of main RAM, the watch ranges and the two write flags: after
// each change (and after undoing it) every access through the fast paths ends
// exactly as the full rules end it, over a table of addresses in every kind of
// region, and the RAM slots are fast again whenever nothing watches them. The
// window of generated code follows them too: every change closes it, and it
// opens only on main RAM that both directions reach plainly.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>

#include "core/mem/memory.h"
#include "tests/support/flat_memory.h"

namespace {

using kavri::MemoryField;
using kavri::test::FlatMemory;

// The fields that decide the tables can only be changed through Memory's own
// operations, which rebuild them.
static_assert(!std::is_assignable_v<MemoryField<uint8_t*>&, uint8_t*>);
static_assert(!std::is_assignable_v<MemoryField<uint32_t>&, uint32_t>);
static_assert(!std::is_assignable_v<MemoryField<uint8_t>&, uint8_t>);

const uint32_t kAddresses[] = {
    0x0C000100, 0x8C000100, 0xAC000102, 0x8C000104, 0x8C0000FC,  // around a watched word, three mirrors
    0x0D000100, 0xCC0C9584, 0x8C0C9584, 0x6C000010, 0x8CFFFFFC,  // other images and segments of main RAM
    0x7C000010, 0x7C002010,                                      // operand-cache RAM
    0xE0000000, 0xEC000000, 0xFF000038,                          // store queues, P4
    0x04000000, 0xA05F6900, 0x00000000, 0x10000000,              // video RAM, registers, boot ROM, nothing
};

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

// Every size of read and write at every address, once through the fast path
// and once through the full rules: the same virtual operations and the same
// values.
void expect_fast_equals_full(FlatMemory& m, const std::string& state) {
  for (uint32_t a : kAddresses) {
    SCOPED_TRACE(state + ", " + hex(a));
    for (unsigned size : {1u, 2u, 4u}) {
      SCOPED_TRACE("size " + std::to_string(size));
      const uint32_t value = 0x5A6B7C8Du + a + size;
      auto read = [&](bool fast) {
        const uint64_t before = m.virtual_reads;
        uint32_t v;
        if (size == 1)
          v = fast ? kavri::read8_fast(m, a) : kavri::read8_full(m, a);
        else if (size == 2)
          v = fast ? kavri::read16_fast(m, a) : kavri::read16_full(m, a);
        else
          v = fast ? kavri::read32_fast(m, a) : kavri::read32_full(m, a);
        return std::pair{v, m.virtual_reads - before};
      };
      auto write = [&](bool fast) {
        const uint64_t before = m.virtual_writes;
        if (size == 1)
          fast ? kavri::write8_fast(m, a, value) : kavri::write8_full(m, a, value);
        else if (size == 2)
          fast ? kavri::write16_fast(m, a, value) : kavri::write16_full(m, a, value);
        else
          fast ? kavri::write32_fast(m, a, value) : kavri::write32_full(m, a, value);
        return m.virtual_writes - before;
      };
      const uint64_t full_writes = write(false);
      const auto full_read = read(false);
      EXPECT_EQ(write(true), full_writes) << "virtual writes";
      EXPECT_EQ(read(true), full_read) << "value and virtual reads";
    }
  }
}

// Whether the four segments' RAM slots hold main RAM's base for each direction.
bool ram_slots_fast(const FlatMemory& m, bool reads, bool writes) {
  for (uint32_t base : {0x0C000000u, 0x8C000000u, 0xAC000000u, 0xCC000000u}) {
    const uint8_t* r = m.fast_read[base >> 26];
    const uint8_t* w = m.fast_write[base >> 26];
    if ((r != nullptr) != reads || (r && r != m.ram)) return false;
    if ((w != nullptr) != writes || (w && w != m.ram)) return false;
  }
  return true;
}

TEST(FastTables, FollowEveryChangeOfRamWatchesAndFlags) {
  FlatMemory m;
  uint8_t* const ram = m.ram;
  struct Step {
    const char* what;
    std::function<void()> change;
    bool reads_fast, writes_fast;
  };
  const Step steps[] = {
      {"as built", [] {}, true, true},
      {"read watch on one RAM word", [&] { m.set_read_watch(0x0C000100, 0x0C000104); }, false, true},
      {"read watch off", [&] { m.set_read_watch(1, 0); }, true, true},
      {"write watch on one RAM word", [&] { m.set_write_watch(0x0C0C9584, 0x0C0C9585); }, true, false},
      {"write watch outside RAM", [&] { m.set_write_watch(0x04000000, 0x04000010); }, true, true},
      {"read watch across the end of RAM", [&] { m.set_read_watch(0x0FFFFFF0, 0x10000010); }, false, true},
      {"read watch off again", [&] { m.set_read_watch(1, 0); }, true, true},
      {"write hash on", [&] { m.set_hash_writes(true); }, true, false},
      {"write hash off", [&] { m.set_hash_writes(false); }, true, true},
      {"journal on", [&] { m.set_journal_writes(true); }, true, false},
      {"journal and hash on", [&] { m.set_hash_writes(true); }, true, false},
      {"journal off, hash still on", [&] { m.set_journal_writes(false); }, true, false},
      {"hash off", [&] { m.set_hash_writes(false); }, true, true},
      {"no main RAM", [&] { m.set_ram(nullptr); }, false, false},
      {"main RAM back", [&] { m.set_ram(ram); }, true, true},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_TRUE(ram_slots_fast(m, s.reads_fast, s.writes_fast)) << s.what;
    expect_fast_equals_full(m, s.what);
    // The window opened in the step before is closed by this change (a
    // window left open would let generated code skip the new watch or flag);
    // it opens again only when both directions are plain RAM.
    EXPECT_EQ(m.window_lo, kavri::kNoWindow) << s.what;
    m.open_window(0x8C000100);
    if (s.reads_fast && s.writes_fast) {
      EXPECT_EQ(m.window_lo, 0x8C000000u) << s.what;
      EXPECT_EQ(m.window_base, m.ram) << s.what;
    } else {
      EXPECT_EQ(m.window_lo, kavri::kNoWindow) << s.what;
    }
  }
  // Slots that are no main RAM are never fast: P4 (0xE0000000 up, area 3's
  // pattern included), the operand-cache window and the other areas.
  for (uint32_t a : {0xEC000000u, 0x7C000000u, 0x04000000u, 0x00000000u, 0x10000000u, 0xFC000000u}) {
    EXPECT_EQ(m.fast_read[a >> 26], nullptr) << hex(a);
    EXPECT_EQ(m.fast_write[a >> 26], nullptr) << hex(a);
  }
}

// The window opens on the 16 MB block of an address of main RAM (area 3 of
// any segment below P4), with main RAM's first byte as the block's first
// byte, and nowhere else; an address outside main RAM leaves an open window
// as it was.
TEST(FastTables, WindowOpensOnTheBlockOfMainRamOnly) {
  FlatMemory m;
  for (uint32_t a : kAddresses) {
    SCOPED_TRACE(hex(a));
    m.set_ram(m.ram);  // closes the window
    m.open_window(a);
    const bool main_ram = a < 0xE0000000u && (a & 0x1C000000u) == 0x0C000000u;
    if (!main_ram) {
      EXPECT_EQ(m.window_lo, kavri::kNoWindow);
      continue;
    }
    ASSERT_EQ(m.window_lo, a & 0xFF000000u);
    // A word stored through the window is the word the full rules read there.
    const uint32_t word = a & ~3u;
    kavri::store_host<uint32_t>(m.window_base + (word - m.window_lo), 0x13572468u + a);
    EXPECT_EQ(kavri::read32_full(m, word), 0x13572468u + a);
    m.open_window(0x04000000);  // video RAM: the window stays where it was
    EXPECT_EQ(m.window_lo, a & 0xFF000000u);
  }
}

}  // namespace
