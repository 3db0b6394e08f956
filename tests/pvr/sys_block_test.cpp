// The system block: its registers, channel-2 DMA into the TA and into
// texture memory, and the starts it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "rig.h"

namespace {

using namespace kavri;
using namespace kavri::pvr::test;

// Drives the system block through the memory map and checks what channel-2 DMA leaves behind:
// words in the TA capture or in video memory, the DMA controller's registers, and interrupt 19.
// Rig::ch2_dma writes the start register last, so source data and any other register must be set
// up before it is called. The register and refusal tables each run on one shared Rig, so their
// counters add up over the rows; the other cases build a new Rig and start with nothing pending.
TEST(SysBlock, RegistersKeepTheirMasks) {
  Rig r;
  struct Case {
    const char* name;
    uint32_t address, value, read_back;
  };
  // A mask ending in E0 keeps multiples of 32. SDBAAW reads back 0x08000000 even after a write of
  // 0. The SDST row is the one sort DMA start counted below.
  const Case cases[] = {
      {"C2DSTAT", 0x005F6800, 0xFFFFFFFF, 0x13FFFFE0},
      {"C2DLEN", 0x005F6804, 0xFFFFFFFF, 0x00FFFFE0},
      {"C2DST with bit 0 clear starts nothing", 0x005F6808, 0xFFFFFFFE, 0},
      {"SDSTAW", 0x005F6810, 0xFFFFFFFF, 0x0FFFFFE0},
      {"SDBAAW", 0x005F6814, 0, 0x08000000},
      {"SDWLT", 0x005F6818, 0xFFFFFFFF, 1},
      {"SDLAS", 0x005F681C, 0xFFFFFFFE, 0},
      {"SDST is not stored", 0x005F6820, 1, 0},
      {"DBREQM", 0x005F6840, 0xFFFFFFFF, 1},
      {"BAVLWC", 0x005F6844, 0xFFFFFFFF, 0x1F},
      {"C2DPRYC", 0x005F6848, 0xFFFFFFFF, 0xF},
      {"C2DMAXL", 0x005F684C, 0xFFFFFFFF, 3},
      {"read-only word", 0x005F6860, 0xFFFFFFFF, 0},
      {"TFREM", 0x005F6880, 0, 8},
      {"LMMODE0", 0x005F6884, 0xFFFFFFFF, 1},
      {"LMMODE1", 0x005F6888, 0xFFFFFFFE, 0},
      {"FFST", 0x005F688C, 0xFFFFFFFF, 0},
      {"SFRES", 0x005F6890, 0x7611, 0},
      {"SBREV", 0x005F689C, 0, 0x0B},
      {"RBSPLT", 0x005F68A0, 0xFFFFFFFF, 0x80000000},
      {"any other word, unmasked", 0x005F68FC, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.reg(c.address, c.value);
    EXPECT_EQ(r.reg(c.address), c.read_back);
  }
  EXPECT_EQ(r.sysblock.sort_dma_starts, 1u);
  EXPECT_EQ(r.sysblock.transfers, 0u);
  EXPECT_EQ(r.sysblock.refused, 0u);
  // The soft reset needs exactly 0x7611.
  uint32_t resets = 0;
  // Installed after the table, whose SFRES row already wrote 0x7611, so only the writes below are
  // counted.
  r.sysblock.on_soft_reset = [&resets] { ++resets; };
  r.reg(0x005F6890, 0x7610);
  r.reg(0x005F6890, 0x7611);
  EXPECT_EQ(resets, 1u);
  // Only exact word addresses have effects: a byte into C2DST's word stores.
  r.memory.write8(0xA05F6809, 1);
  EXPECT_EQ(r.sysblock.transfers, 0u);
  // The byte becomes the whole word's value, 1; it is not shifted into bits 8 to 15, where its
  // address would place it.
  EXPECT_EQ(r.reg(0x005F6808), 1u);
}

TEST(SysBlock, TransfersEndTheControllersChannelAndRaiseTheirInterrupt) {
  // An empty transfer still completes.
  {
    Rig r;
    // Set before the start so that the changes show: the count goes from 0x40 to 0, and bit 1 is
    // added to 0x1201.
    r.memory.write32(0xFFA0002Cu, 0x1201);  // CHCR2: DE, some request source
    r.memory.write32(0xFFA00028u, 0x40);    // DMATCR2
    r.ch2_dma(0x8201, 0x0C010000, 0x10000000, 0);
    EXPECT_EQ(r.sysblock.transfers, 1u);
    EXPECT_TRUE(r.pending(19));
    EXPECT_EQ(r.memory.read32(0xFFA00028u), 0u) << "DMATCR2";
    EXPECT_EQ(r.memory.read32(0xFFA0002Cu), 0x1203u) << "CHCR2 with TE";
    EXPECT_EQ(r.core.capture.total_parameters, 0u);
  }
  // Two parameters; the length register is 0 afterwards and the destination
  // stays.
  {
    Rig r;
    DisplayList list;
    list.add(pcw(kavri::pvr::kParamPolygon, kavri::pvr::kListOpaque), 1);
    // Closes the opaque list, which is what raises interrupt 7.
    list.add(pcw(kavri::pvr::kParamEndOfList, 0), 1);
    r.put_ram(0x0C010000, list.words);
    r.ch2_dma(0x8203, 0x0C010000, 0x10000000, 64);  // NMIF set passes too
    EXPECT_EQ(r.core.capture.words, list.words);
    EXPECT_EQ(r.reg(0x005F6804), 0u);
    EXPECT_EQ(r.reg(0x005F6800), 0x10000000u);
    EXPECT_EQ(r.sysblock.ta_bytes, 64u);
    EXPECT_EQ(r.sysblock.yuv_transfers, 0u);
    EXPECT_TRUE(r.pending(7));
    EXPECT_TRUE(r.pending(19));
    EXPECT_FALSE(r.pending(6));
  }
}

// The storage offset of a 32-bit-path video-memory offset: the two banks of
// 4 MB interleave word by word.
uint32_t interleaved(uint32_t offset) {
  // Doubling the word offset leaves bit 2 free for the bank number. So 4 goes to 8, 0x400000 to 4,
  // and 0x400040 to 0x80 | 4 = 0x84. Holds for offsets below 8 MB.
  return ((offset & 0x3FFFFC) * 2) | ((offset >> 22) * 4) | (offset & 3);
}

TEST(SysBlock, TextureTransfersChooseTheirPathByLmmode) {
  struct Case {
    const char* name;
    uint32_t c2dstat, lmmode0, lmmode1;
    bool through_32_bit_path;
    uint32_t offset;       // into the destination path
    uint32_t stat_after;
  };
  // LMMODE0 governs destinations at 0x11000000, LMMODE1 those at 0x13000000. Each row gives the
  // two opposite values, so obeying the wrong one picks the wrong path. Afterwards the address has
  // advanced by 96 bytes and 0x13 has become 0x11: 0x13000020 ends as 0x11000080.
  const Case cases[] = {
      {"LMMODE1 set, 32-bit path", 0x13000000, 0, 1, true, 0, 0x11000000 + 96},
      {"LMMODE0 clear, 64-bit path", 0x11000100, 0, 1, false, 0x100, 0x11000100 + 96},
      {"LMMODE0 set, 32-bit path, above 4 MB", 0x11400040, 1, 0, true, 0x400040, 0x11400040 + 96},
      {"LMMODE1 clear, 64-bit path", 0x13000020, 1, 0, false, 0x20, 0x11000020 + 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    std::vector<uint32_t> words(24);
    for (uint32_t i = 0; i < 24; ++i) words[i] = 0xC0DE0000u + i;
    r.put_ram(0x0C040000, words);
    r.reg(0x005F6884, c.lmmode0);
    r.reg(0x005F6888, c.lmmode1);
    // The source is the uncached mirror of 0x0C040000, where the words were put.
    r.ch2_dma(0x8201, 0xAC040000, c.c2dstat, 96);
    const uint8_t* vram = r.memory.vram.data();
    for (uint32_t i = 0; i < 24; ++i) {
      const uint32_t at = c.offset + 4 * i;
      uint32_t got;
      std::memcpy(&got, vram + (c.through_32_bit_path ? interleaved(at) : at), 4);
      EXPECT_EQ(got, words[i]) << "word " << i;
    }
    EXPECT_EQ(r.reg(0x005F6800), c.stat_after) << "C2DSTAT";
    EXPECT_EQ(r.sysblock.texture_bytes, 96u);
    EXPECT_EQ(r.sysblock.ta_bytes, 0u);
    EXPECT_TRUE(r.pending(19));
    EXPECT_EQ(r.memory.vram_dirty_any, 1);
  }
}

TEST(SysBlock, RefusedStartsAreRecordedAndOnlyABadSourceRaisesAnything) {
  struct Start {
    uint32_t dmaor, sar2;
    bool refused, address_error;
  };
  // Measured against the accepted 0x8201, the first four rows each break one DMAOR condition with
  // a good source, and the next two break only the source. The accepted start comes last, so it
  // also proves that refusals do not block later transfers.
  const Start starts[] = {
      {0x8001, 0x0C010000, true, false},   // bit 9 clear
      {0x0201, 0x0C010000, true, false},   // DDT clear
      {0x8200, 0x0C010000, true, false},   // DME clear
      {0x18201, 0x0C010000, true, false},  // upper half not zero
      {0x8201, 0x04000000, true, true},    // source in video memory
      {0x8201, 0xA0000000, true, true},    // source in the boot ROM
      {0x8201, 0x8C010000, false, false},
  };
  Rig r;
  r.put_ram(0x0C010000, std::vector<uint32_t>(8, 0));
  r.memory.write32(0xFFA00028u, 0x40);  // DMATCR2, untouched by refusals
  uint64_t refused = 0;
  for (const Start& s : starts) {
    SCOPED_TRACE(testing::Message() << "DMAOR " << std::hex << s.dmaor << " SAR2 " << s.sar2);
    // Writing the bit clears interrupt 19, so the check below sees this start alone.
    r.reg(0x005F6900, 1u << 19);
    r.ch2_dma(s.dmaor, s.sar2, 0x10000000, 32);
    EXPECT_EQ(r.pending(19), !s.refused || s.address_error);
    EXPECT_EQ((r.memory.read32(0xFFA00040u) & 4) != 0, s.address_error) << "DMAOR address error";
    if (s.refused) {
      ++refused;
      // The record holds DMAOR from before an address error set bit 2, so that bit is masked out
      // of the current value.
      EXPECT_EQ(r.sysblock.last_refusal.dmaor, r.memory.read32(0xFFA00040u) & ~4u);
      EXPECT_EQ(r.sysblock.last_refusal.sar2, s.sar2);
      EXPECT_EQ(r.sysblock.last_refusal.c2dlen, 32u);
      EXPECT_EQ(r.reg(0x005F6804), 32u) << "C2DLEN unchanged";
      EXPECT_EQ(r.memory.read32(0xFFA00028u), 0x40u) << "DMATCR2 unchanged";
    }
    EXPECT_EQ(r.sysblock.refused, refused);
  }
  EXPECT_EQ(r.sysblock.first_refusal.dmaor, 0x8001u);
  EXPECT_EQ(r.sysblock.first_refusal.sar2, 0x0C010000u);
  EXPECT_EQ(r.sysblock.first_refusal.c2dstat, 0x10000000u);
  // The seventh start is accepted and leaves the record of the sixth in place.
  EXPECT_EQ(r.sysblock.last_refusal.sar2, 0xA0000000u);
  EXPECT_EQ(r.sysblock.transfers, 1u);
  // The accepted start sent one unit of 8 zero words; a zero PCW is an end of list and counts as a
  // parameter.
  EXPECT_EQ(r.core.capture.total_parameters, 1u);
  EXPECT_EQ(r.memory.read32(0xFFA00028u), 0u) << "the accepted start ended the channel";
}

}  // namespace
