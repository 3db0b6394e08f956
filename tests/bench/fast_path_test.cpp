// The memory fast paths, laid out for speed, must still route each access as
// the rule says: watch range (writes: the hash and journal flags first), then
// no direct pointer from 0xE0000000 up, main RAM in area 3 of every region,
// the operand-cache window at 0x7C000000, the virtual operation otherwise,
// and the virtual operation whenever the buffer is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/memory.h"

namespace {

class RecordingMemory : public kavri::Memory {
 public:
  RecordingMemory() : main_(16 * 1024 * 1024 + 8, 0), oc_(8 * 1024 + 8, 0) {
    set_ram(main_.data());
    oc_ram = oc_.data();
  }
  uint64_t read64(uint32_t) override { return 0; }
  void write64(uint32_t, uint64_t) override {}
  void sq_write(uint32_t, uint32_t) override {}
  void sq_flush(uint32_t) override {}
  uint8_t read8(uint32_t a) override { return uint8_t(slow(a, 0xA1)); }
  uint16_t read16(uint32_t a) override { return uint16_t(slow(a, 0xA2A2)); }
  uint32_t read32(uint32_t a) override { return slow(a, 0xA4A4A4A4); }
  void write8(uint32_t a, uint8_t v) override { slow(a, v); }
  void write16(uint32_t a, uint16_t v) override { slow(a, v); }
  void write32(uint32_t a, uint32_t v) override { slow(a, v); }

  uint32_t slow(uint32_t address, uint32_t value) {
    slow_address = address;
    slow_value = value;
    ++slow_calls;
    return value;
  }
  std::vector<uint8_t> main_, oc_;
  uint32_t slow_address = 0, slow_value = 0;
  int slow_calls = 0;
};

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

enum class Where { Ram, OcRam, Slow };

struct Case {
  uint32_t address;
  Where where;
  uint32_t offset;  // into the buffer, for Ram and OcRam
};

const Case kCases[] = {
    {0x0C000100, Where::Ram, 0x000100}, {0x8C0C9584, Where::Ram, 0x0C9584}, {0xAC0C9584, Where::Ram, 0x0C9584},
    {0x0D0C9584, Where::Ram, 0x0C9584}, {0xCFFFFFF0, Where::Ram, 0xFFFFF0}, {0x6C000010, Where::Ram, 0x000010},
    {0x7C000010, Where::OcRam, 0x0010}, {0x7C002010, Where::OcRam, 0x1010}, {0x7C001010, Where::OcRam, 0x0010},
    {0x7FFFFFF0, Where::OcRam, 0x1FF0}, {0xEC000000, Where::Slow, 0},       {0xE0000004, Where::Slow, 0},
    {0xFF000038, Where::Slow, 0},       {0xA05F6900, Where::Slow, 0},       {0x00000000, Where::Slow, 0},
    {0x08000000, Where::Slow, 0},       {0x10000000, Where::Slow, 0},       {0x78000000, Where::Slow, 0},
};

uint8_t* expected_pointer(RecordingMemory& m, const Case& c) {
  if (c.where == Where::Ram) return m.ram ? m.main_.data() + c.offset : nullptr;
  if (c.where == Where::OcRam) return m.oc_ram ? m.oc_.data() + c.offset : nullptr;
  return nullptr;
}

// Each size's read and write through the fast helper; checks which way it went.
void check_routes(RecordingMemory& m, const Case& c, bool read_slow, bool write_slow, const std::string& what) {
  SCOPED_TRACE(what);
  uint8_t* p = expected_pointer(m, c);
  for (int size : {1, 2, 4}) {
    SCOPED_TRACE("size " + std::to_string(size));
    if (p) std::memset(p, 0x5A, 4);
    m.slow_calls = 0;
    uint32_t got = size == 1   ? kavri::read8_fast(m, c.address)
                   : size == 2 ? kavri::read16_fast(m, c.address)
                               : kavri::read32_fast(m, c.address);
    if (read_slow || !p) {
      EXPECT_EQ(m.slow_calls, 1);
      EXPECT_EQ(m.slow_address, c.address);
      EXPECT_EQ(got, size == 1 ? 0xA1u : size == 2 ? 0xA2A2u : 0xA4A4A4A4u);
    } else {
      EXPECT_EQ(m.slow_calls, 0);
      EXPECT_EQ(got, size == 1 ? 0x5Au : size == 2 ? 0x5A5Au : 0x5A5A5A5Au);
    }
    m.slow_calls = 0;
    if (size == 1)
      kavri::write8_fast(m, c.address, 0x1234567F);
    else if (size == 2)
      kavri::write16_fast(m, c.address, 0x1234ABCD);
    else
      kavri::write32_fast(m, c.address, 0x89ABCDEF);
    const uint32_t value = size == 1 ? 0x7Fu : size == 2 ? 0xABCDu : 0x89ABCDEFu;
    if (write_slow || !p) {
      EXPECT_EQ(m.slow_calls, 1);
      EXPECT_EQ(m.slow_address, c.address);
      EXPECT_EQ(m.slow_value, value);
      if (p) EXPECT_EQ(p[0], 0x5A) << "a slow write also touched the buffer";
    } else {
      EXPECT_EQ(m.slow_calls, 0);
      uint32_t stored = 0;
      std::memcpy(&stored, p, size);
      EXPECT_EQ(stored, value);
    }
  }
}

TEST(FastPath, RoutesEveryRegionAsBefore) {
  RecordingMemory m;
  for (const Case& c : kCases) check_routes(m, c, false, false, "plain " + hex(c.address));
}

// Watch ranges compare the 29-bit address, so they catch every mirror of the
// range (but not another 16 MB image of RAM); each side sends only its own
// kind of access to the slow path. The two write flags send every write.
TEST(FastPath, WatchRangesAndWriteFlags) {
  for (const Case& c : kCases) {
    const uint32_t physical = c.address & 0x1FFFFFFFu;
    {
      RecordingMemory m;
      m.set_read_watch(physical, physical + 4);
      check_routes(m, c, true, false, "read watch " + hex(c.address));
      m.set_read_watch(physical + 4, physical + 8);
      check_routes(m, c, false, false, "read watch past " + hex(c.address));
    }
    {
      RecordingMemory m;
      m.set_write_watch(physical, physical + 1);
      check_routes(m, c, false, true, "write watch " + hex(c.address));
    }
    for (int flag = 0; flag < 2; ++flag) {
      RecordingMemory m;
      flag ? m.set_hash_writes(true) : m.set_journal_writes(true);
      check_routes(m, c, false, true, std::string(flag ? "hash " : "journal ") + hex(c.address));
    }
  }
  RecordingMemory m;
  m.set_read_watch(0x0C0C9580, 0x0C0C9588);
  check_routes(m, {0x0D0C9584, Where::Ram, 0x0C9584}, false, false, "another image of RAM");
  check_routes(m, {0xAC0C9584, Where::Ram, 0x0C9584}, true, false, "uncached mirror");
}

TEST(FastPath, MissingBuffersTakeTheSlowPath) {
  for (const Case& c : kCases) {
    RecordingMemory m;
    m.set_ram(nullptr);
    m.oc_ram = nullptr;
    check_routes(m, c, true, true, "no buffers " + hex(c.address));
  }
}

}  // namespace
