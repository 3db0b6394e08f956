// Video memory's dirty pages: every store that reaches video memory marks
// the 4 KB page of storage it lands in, whichever road it takes: the fast
// paths of translated code and the interpreter (which must never be handed a
// host pointer into video memory, since nothing would mark the page), the
// full memory operations, store-queue bursts, the SH-4 DMA controller,
// channel-2 DMA, the TA's direct texture path and the YUV converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "rig.h"

namespace {

using namespace kavri;
using namespace kavri::pvr::test;

// The storage offset that an address in area 1 reaches: the 64-bit path is
// linear, the 32-bit path (bit 24) interleaves its two 4 MB banks word by
// word.
uint32_t storage_offset(uint32_t address) {
  const uint32_t offset = address & 0x7FFFFF;
  if (!(address & 0x01000000)) return offset;
  return ((offset & 0x3FFFFC) * 2) | ((offset >> 22) * 4) | (offset & 3);
}

std::vector<uint32_t> dirty_pages(const mem::LvMemory& m) {
  std::vector<uint32_t> pages;
  for (uint32_t w = 0; w < 32; ++w)
    for (uint32_t b = 0; b < 64; ++b)
      if (m.vram_dirty[w] >> b & 1) pages.push_back(w * 64 + b);
  return pages;
}

uint32_t vram_word(const mem::LvMemory& m, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, m.vram.data() + offset, 4);
  return v;
}

TEST(VideoMemory, NoFastPathHasAHostPointerIntoIt) {
  const uint32_t segments[] = {0x00000000, 0x80000000, 0xA0000000, 0xC0000000};
  const uint32_t mirrors[] = {0x04000000, 0x05000000, 0x06000000, 0x07000000};
  const uint32_t offsets[] = {0x000000, 0x001FFC, 0x3FF000, 0x400804, 0x7FFFFC};
  using Store = void (*)(Memory&, uint32_t, uint32_t);
  const std::pair<const char*, Store> stores[] = {
      {"write8_fast", [](Memory& m, uint32_t a, uint32_t v) { write8_fast(m, a, v); }},
      {"write16_fast", [](Memory& m, uint32_t a, uint32_t v) { write16_fast(m, a, v); }},
      {"write32_fast", [](Memory& m, uint32_t a, uint32_t v) { write32_fast(m, a, v); }},
  };
  for (uint32_t segment : segments)
    for (uint32_t mirror : mirrors)
      for (uint32_t offset : offsets) {
        const uint32_t address = segment | mirror | offset;
        SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << address);
        mem::LvMemory m;
        EXPECT_EQ(host_pointer(m, address), nullptr);
        EXPECT_EQ(write_pointer(m, address), nullptr);
        for (const auto& [name, store] : stores) {
          SCOPED_TRACE(name);
          std::memset(m.vram_dirty, 0, sizeof m.vram_dirty);
          m.vram_dirty_any = 0;
          store(m, address, 0x5A);
          EXPECT_EQ(m.vram_dirty_any, 1);
          EXPECT_EQ(dirty_pages(m), std::vector<uint32_t>{storage_offset(address) >> 12});
          EXPECT_EQ(m.vram[storage_offset(address)], 0x5A);
        }
        // A 64-bit store marks the pages of both its words.
        std::memset(m.vram_dirty, 0, sizeof m.vram_dirty);
        write64_fast(m, address & ~7u, 0x0102030405060708ull);
        std::vector<uint32_t> want = {storage_offset(address & ~7u) >> 12, storage_offset((address & ~7u) + 4) >> 12};
        if (want[0] == want[1]) want.pop_back();
        std::sort(want.begin(), want.end());
        EXPECT_EQ(dirty_pages(m), want);
      }
}

TEST(VideoMemory, EveryOtherStoreRoadMarksThePageItLandsIn) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> store;
    uint32_t offset;  // storage offset of the word stored
    uint32_t value;
  };
  const Case cases[] = {
      {"Memory::write32 through the 32-bit path", [](Rig& r) { r.memory.write32(0xA5123456 & ~3u, 0x11); },
       storage_offset(0x05123454), 0x11},
      {"Memory::write64", [](Rig& r) { r.memory.write64(0x84654320, 0x22); }, 0x654320, 0x22},
      {"Memory::write16 with the write hash on",
       [](Rig& r) {
         r.memory.set_hash_writes(true);
         r.memory.write16(0x04001002, 0x33);
       },
       0x1002 & ~3u, 0x33u << 16},
      {"store-queue burst",
       [](Rig& r) {
         r.memory.write32(0xFF000038u, 0x04);  // QACR0: area 1
         for (uint32_t k = 0; k < 8; ++k) r.memory.sq_write(0xE0000000u + 4 * k, k == 2 ? 0x44 : 0);
         r.memory.sq_flush(0xE0201000u);
       },
       0x201008, 0x44},
      {"SH-4 DMA controller, auto-request",
       [](Rig& r) {
         r.put_ram(0x0C000100, {0x55});
         r.memory.write32(0xFFA00000u, 0x8C000100);  // SAR0
         r.memory.write32(0xFFA00004u, 0xA5300000);  // DAR0
         r.memory.write32(0xFFA00008u, 1);           // DMATCR0
         r.memory.write32(0xFFA00040u, 0x8201);      // DMAOR
         r.memory.write32(0xFFA0000Cu, 0x5431);      // CHCR0: 4-byte units, auto-request, DE
       },
       storage_offset(0x05300000), 0x55},
      {"channel-2 DMA to texture memory",
       [](Rig& r) {
         r.put_ram(0x0C000200, {0x66, 0, 0, 0, 0, 0, 0, 0});
         r.ch2_dma(0x8201, 0x0C000200, 0x11456780, 32);
       },
       0x456780, 0x66},
      {"TA direct texture path", [](Rig& r) { r.memory.write32(0xB1789ABC, 0x77); }, 0x789ABC, 0x77},
      {"YUV converter",
       [](Rig& r) {
         r.reg(0x005F8148, 0x00700000);  // TA_YUV_TEX_BASE
         r.reg(0x005F814C, 0);
         for (uint32_t i = 0; i < 96; ++i) r.memory.write32(0x10800000u, i < 16 ? 0x88888888u : 0);
       },
       0x700000, 0x88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    c.store(r);
    EXPECT_EQ(r.memory.vram_dirty_any, 1);
    const std::vector<uint32_t> pages = dirty_pages(r.memory);
    EXPECT_NE(std::find(pages.begin(), pages.end(), c.offset >> 12), pages.end());
    EXPECT_EQ(vram_word(r.memory, c.offset), c.value);
  }
}

}  // namespace
