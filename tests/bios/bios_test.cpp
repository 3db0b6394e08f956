// The BIOS over a bare machine: boot state, system calls reached through the
// vectors by ordinary dispatch, and the GD-ROM drive with a fixture disc.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "core/sh4/helpers.h"
#include "core/system.h"
#include "media/disc.h"
#include "media/flash.h"
#include "media/hle/bios.h"

using namespace kavri;
using namespace kavri::hle;
using sh4::Context;

namespace {

// Each constant is a guest address in main RAM. The first is the word that holds the GD-ROM entry
// address, so calls read it and jump to its contents. The other two are scratch areas above the
// load address 0x8C010000: request parameters go in at kParams and the four-word answer of a check
// comes back at kResult.
constexpr uint32_t kGdromVector = 0x8C0000BC;
constexpr uint32_t kResult = 0x8C0F0000;
constexpr uint32_t kParams = 0x8C0F0100;

// Members are destroyed in reverse order, so sys must stay declared before bios, which is built on
// a reference to it.
struct Machine : ::testing::Test {
  std::unique_ptr<System> sys = std::make_unique<System>();
  std::unique_ptr<Bios> bios;
  std::unique_ptr<gdrom::Disc> disc;

  void SetUp() override {
    sys->install();
    bios = std::make_unique<Bios>(*sys);
  }
  void TearDown() override {
    sh4::set_current_system(nullptr);
    sh4::set_host_fp_mode(false, false);  // boot puts the host into the guest's mode
  }

  // The BIOS gets a raw pointer while the fixture keeps ownership, so disc must not be replaced
  // while bios may still read from it. Tests call this before boot(), which loads the boot track's
  // sectors from the disc.
  void mount() {
    std::string error;
    disc = gdrom::open_disc(KAVRI_FIXTURE_GDI, error);
    ASSERT_TRUE(disc) << error;
    bios->disc = disc.get();
  }

  Context& ctx() { return sys->ctx; }
  mem::LvMemory& mem() { return sys->memory; }

  // A GD-ROM call the way the title makes it: through the vector word.
  uint32_t gdrom_call(uint32_t fn, uint32_t r4, uint32_t r5) {
    // The function number travels in r7 and its arguments in r4 and r5. r6 must be 0 here, because
    // 0xFFFFFFFF in r6 selects the misc calls on the same entry.
    ctx().r[4] = r4;
    ctx().r[5] = r5;
    ctx().r[6] = 0;
    ctx().r[7] = fn;
    sh4::call_guest(ctx(), mem(), read32_fast(mem(), kGdromVector));
    return ctx().r[0];
  }
  uint32_t word(uint32_t address) { return read32_fast(mem(), address); }
  void set_params(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    write32_fast(mem(), kParams, p0);
    write32_fast(mem(), kParams + 4, p1);
    write32_fast(mem(), kParams + 8, p2);
    write32_fast(mem(), kParams + 12, p3);
  }
};

using Bios_ = Machine;

}  // namespace

TEST_F(Bios_, BootLeavesTheHandOverState) {
  mount();
  bios->boot(0x8C010000);
  const Context& c = ctx();
  EXPECT_EQ(c.r[15], 0x8C00F400u);
  EXPECT_EQ(c.pc, 0x8C010000u);
  EXPECT_EQ(c.vbr, 0x8C000000u);
  EXPECT_EQ(c.full_sr(), 0x400000F1u);
  EXPECT_EQ(c.fpscr, 0x00040001u);
  EXPECT_EQ(c.cycles, 0u);
  EXPECT_EQ(c.cycle_limit, 0u);
  EXPECT_EQ(word(0x8C0000BC), 0x8C001006u);
  EXPECT_EQ(word(0x8C0000E0), 0x8C001008u);
  EXPECT_EQ(bios->counters.at("sysinfo"), 1u);
  // The factory flash was made, and sysinfo wrote its 24 bytes.
  EXPECT_TRUE(flash_has_console_name(bios->flash));
  // The 24 bytes split as 8 + 5 + 11: 0xFF at 0x68 to 0x6F, the five digits from the flash at 0x70
  // to 0x74, and zeros at 0x75 to 0x7F.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(read8_fast(mem(), 0x8C000068 + i), 0xFFu);
  const char digits[] = {'0', '0', '1', '1', '0'};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(read8_fast(mem(), 0x8C000070 + i), uint32_t(digits[i]));
  for (uint32_t i = 13; i < 24; ++i) EXPECT_EQ(read8_fast(mem(), 0x8C000068 + i), 0u);
  // Low RAM is 0xFF apart from the vectors and the sysinfo bytes.
  EXPECT_EQ(read8_fast(mem(), 0x8C000000), 0xFFu);
  // This is the last byte below the boot sectors, so a copy that starts too early shows up here.
  EXPECT_EQ(read8_fast(mem(), 0x8C007FFF), 0xFFu);
  // The boot track's first 16 sectors are at 0x8C008000.
  uint8_t sector[2048];
  // First and last sector of the copy. Sector 15 starts at 0x8C008000 + 15 * 2048 = 0x8C00F800 and
  // ends just below the entry point 0x8C010000.
  for (uint32_t i : {0u, 15u}) {
    ASSERT_TRUE(disc->read_user_data(uint32_t(disc->boot_track()->start) + i, sector));
    EXPECT_EQ(std::memcmp(host_pointer(mem(), 0x8C008000 + i * 2048), sector, 2048), 0) << i;
  }
}

TEST_F(Bios_, ReadOfTwelveSectorsIsPacedAndInterruptsOnce) {
  mount();
  bios->boot(0x8C010000);
  const uint32_t lba = 45000;
  // The read command counts sectors with an offset of 150, while the disc object takes plain LBAs:
  // 45150 here is LBA 45000 there.
  set_params(lba + 150, 12, 0x8C100000, 0);
  const uint32_t id = gdrom_call(0, 16, kParams);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(gdrom_call(1, id, kResult), 1u);  // busy, nothing read yet
  gdrom_call(2, 0, 0);                        // main loop starts the read
  const uint64_t start = sys->scheduler.now;
  EXPECT_EQ(start, ctx().cycles);
  // The delay depends on the sectors still to go, and a step moves at most five. With 12 left it
  // waits 1000000 and moves 5, with 7 left the same again, and with 2 left it waits 2 * 4096 =
  // 8192. The totals are 2008192 cycles and 12 * 2048 = 24576 bytes.
  const uint64_t steps[3] = {1000000, 2000000, 2008192};
  const uint32_t moved[3] = {10240, 20480, 24576};
  for (int s = 0; s < 3; ++s) {
    // One cycle short of each step nothing more may have moved, which pins the timing exactly. The
    // interrupt must also stay clear until the last step is done.
    ctx().cycles = start + steps[s] - 1;
    sys->catch_up();
    EXPECT_EQ(bios->drive.result[2], s == 0 ? 0u : moved[s - 1]) << s;
    EXPECT_FALSE(sys->holly_intc.pending(14));
    ctx().cycles = start + steps[s];
    sys->catch_up();
    EXPECT_EQ(bios->drive.result[2], moved[s]) << s;
  }
  EXPECT_TRUE(sys->holly_intc.pending(14));
  ctx().cycles -= 300;  // the check call adds its own cost
  // A finished request answers 2 to one check only. That check returns the drive to idle, so
  // asking again with the same id gives 0.
  EXPECT_EQ(gdrom_call(1, id, kResult), 2u);
  EXPECT_EQ(word(kResult + 8), 24576u);
  EXPECT_EQ(gdrom_call(1, id, kResult), 0u);  // idle again
  EXPECT_EQ(bios->sectors_read, 12u);
  uint8_t sector[2048];
  for (uint32_t i = 0; i < 12; ++i) {
    ASSERT_TRUE(disc->read_user_data(lba + i, sector));
    EXPECT_EQ(std::memcmp(host_pointer(mem(), 0x8C100000 + i * 2048), sector, 2048), 0) << i;
  }
  // The next request gets the next id; a send while busy is refused.
  set_params(lba + 150, 1, 0x8C200000, 0);
  EXPECT_EQ(gdrom_call(0, 16, kParams), 2u);
  EXPECT_EQ(gdrom_call(0, 16, kParams), 0u);
}

TEST_F(Bios_, ReadOfNothingCompletesAtOnce) {
  mount();
  bios->boot(0x8C010000);
  set_params(45150, 0, 0x8C100000, 0);
  const uint32_t id = gdrom_call(0, 16, kParams);
  // The test does not advance the clock after this call, so an empty read has to be complete, with
  // its interrupt raised, by the very next check.
  gdrom_call(2, 0, 0);
  EXPECT_EQ(gdrom_call(1, id, kResult), 2u);
  EXPECT_EQ(word(kResult + 8), 0u);
  EXPECT_TRUE(sys->holly_intc.pending(14));
}

TEST_F(Bios_, AnsweringCommandsAndFunctions) {
  bios->boot(0x8C010000);  // no disc
  struct Case {
    uint32_t command, p0, p1, p2;
    int32_t status;
    uint32_t result2;
  };
  // Table of contents without a disc, version, subcode, session, an unknown command.
  set_params(0, 0x8C110000, 0, 0);
  uint32_t id = gdrom_call(0, 19, kParams);
  gdrom_call(2, 0, 0);
  EXPECT_EQ(gdrom_call(1, id, kResult), 2u);
  // The table is 102 words, 102 * 4 = 408 bytes, so index 101 below is its last word. Without a
  // disc both ends hold 0xFFFFFFFF.
  EXPECT_EQ(word(kResult + 8), 408u);
  EXPECT_EQ(word(0x8C110000), 0xFFFFFFFFu);
  EXPECT_EQ(word(0x8C110000 + 4 * 101), 0xFFFFFFFFu);

  set_params(0x8C120000, 0, 0, 0);
  id = gdrom_call(0, 40, kParams);
  gdrom_call(2, 0, 0);
  gdrom_call(1, id, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host_pointer(mem(), 0x8C120000)), 15), "GDC Version 1.1");
  EXPECT_EQ(read8_fast(mem(), 0x8C12000F), 2u);

  set_params(0, 1000, 0x8C130000, 0);
  id = gdrom_call(0, 34, kParams);
  gdrom_call(2, 0, 0);
  gdrom_call(1, id, kResult);
  // The request passes 1000 as its second parameter, yet the transfer is reported as 100 bytes.
  EXPECT_EQ(word(kResult + 8), 100u);
  EXPECT_EQ(read8_fast(mem(), 0x8C130001), 1u);

  set_params(0, 0x8C140000, 0, 0);
  id = gdrom_call(0, 35, kParams);
  gdrom_call(2, 0, 0);
  gdrom_call(1, id, 0);
  const uint8_t session[6] = {1, 0, 1, 0, 0, 150};
  EXPECT_EQ(std::memcmp(host_pointer(mem(), 0x8C140000), session, 6), 0);

  // An unknown command is still accepted and given an id. The failure appears only at the check,
  // as 0xFFFFFFFF with 5 in the first result word.
  id = gdrom_call(0, 29, 0);
  gdrom_call(2, 0, 0);
  EXPECT_EQ(gdrom_call(1, id, kResult), 0xFFFFFFFFu);
  EXPECT_EQ(word(kResult), 5u);
  EXPECT_EQ(bios->counters.at("gdrom.unknown_cmd"), 1u);

  // A read without a disc moves nothing, counts misses and still completes.
  set_params(45150, 3, 0x8C150000, 0);
  id = gdrom_call(0, 16, kParams);
  gdrom_call(2, 0, 0);
  // Covers the whole delay for three sectors, 12288 cycles. There is no catch_up() here, so the
  // check call itself must find the read finished.
  ctx().cycles += 3 * 4096;
  EXPECT_EQ(gdrom_call(1, id, kResult), 2u);
  EXPECT_EQ(bios->counters.at("gdrom.read_miss"), 3u);

  // Drive status, streaming, unknown functions and the misc form.
  gdrom_call(4, 0x8C160000, 0);
  EXPECT_EQ(word(0x8C160000), 7u);
  EXPECT_EQ(gdrom_call(6, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(gdrom_call(14, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(bios->counters.at("gdrom.streaming_unsupported"), 1u);
  EXPECT_EQ(bios->counters.at("gdrom.unknown_fn"), 1u);
  // Saved to show that a misc call, though it enters at the same kind of address, is not counted
  // as a GD-ROM call.
  const uint64_t gdrom_calls = bios->counters.at("gdrom");
  // Set by hand because gdrom_call() would put 0 in r6.
  ctx().r[6] = 0xFFFFFFFF;
  ctx().r[7] = 1;
  sh4::call_guest(ctx(), mem(), 0x8C0010F0);
  EXPECT_EQ(ctx().r[0], 0u);
  EXPECT_EQ(bios->counters.at("misc"), 1u);
  EXPECT_EQ(bios->counters.at("gdrom"), gdrom_calls);
}

TEST_F(Bios_, OtherSystemCalls) {
  bios->boot(0x8C010000);
  // The register for the function number differs by vector: r7, r1 or r4. It is written last, so
  // for the vector that uses r4 it replaces the r4 argument. Every call made this way must cost
  // exactly 100 cycles.
  auto call = [&](uint32_t vector, uint32_t fn_reg, uint32_t fn, uint32_t r4 = 0, uint32_t r5 = 0, uint32_t r6 = 0) {
    ctx().r[4] = r4;
    ctx().r[5] = r5;
    ctx().r[6] = r6;
    ctx().r[fn_reg] = fn;
    const uint64_t before = ctx().cycles;
    sh4::call_guest(ctx(), mem(), read32_fast(mem(), vector));
    EXPECT_EQ(ctx().cycles - before, 100u);
    return ctx().r[0];
  };
  EXPECT_EQ(call(0x8C0000B0, 7, 3), 0x8C000068u);
  EXPECT_EQ(call(0x8C0000B0, 7, 2, 9), 704u);
  EXPECT_EQ(call(0x8C0000B0, 7, 2, 10), 0xFFFFFFFFu);
  EXPECT_EQ(call(0x8C0000B0, 7, 7), 0xFFFFFFFFu);
  EXPECT_EQ(bios->counters.at("sysinfo.unknown"), 1u);
  EXPECT_EQ(call(0x8C0000B4, 1, 0), 0xA0100020u);
  EXPECT_EQ(call(0x8C0000B4, 1, 2), 0u);
  EXPECT_EQ(call(0x8C0000B4, 1, 3), 0xFFFFFFFFu);
  EXPECT_EQ(call(0x8C0000E0, 4, 0), 0x00C0BEBCu);
  EXPECT_EQ(call(0x8C0000E0, 4, 2), 0xFFFFFFFFu);  // no disc
  // Flash: partition information, AND-writes, erase by address.
  EXPECT_EQ(call(0x8C0000B8, 7, 0, 2, 0x8C170000), 0u);
  // Partition 2 ends at 0x1C000 + 0x4000 = 0x20000, the address the erase call below refuses.
  EXPECT_EQ(word(0x8C170000), 0x1C000u);
  EXPECT_EQ(word(0x8C170004), 0x4000u);
  // A write can only clear bits: 0xF0 AND 0x0F leaves 0x00, where a plain store would leave 0x0F.
  bios->flash[0x1C100] = 0xF0;
  write8_fast(mem(), 0x8C170010, 0x0F);
  EXPECT_EQ(call(0x8C0000B8, 7, 2, 0x1C100, 0x8C170010, 1), 1u);
  EXPECT_EQ(bios->flash[0x1C100], 0x00);
  EXPECT_EQ(call(0x8C0000B8, 7, 1, 0x1A000, 0x8C170020, 5), 0u);
  EXPECT_EQ(read8_fast(mem(), 0x8C170022), uint32_t('1'));
  // Must follow the read above, since erasing by this start address turns the factory digits into
  // 0xFF.
  EXPECT_EQ(call(0x8C0000B8, 7, 3, 0x1A000), 0u);
  EXPECT_EQ(bios->flash[0x1A000], 0xFF);
  EXPECT_EQ(call(0x8C0000B8, 7, 3, 0x20000), 0xFFFFFFFFu);
  EXPECT_EQ(call(0x8C0000B8, 7, 9), 0xFFFFFFFFu);
  EXPECT_EQ(bios->counters.at("flashrom.unknown"), 1u);
}

TEST(BiosRules, RegionCodes) {
  EXPECT_EQ(region_code_from_name("Japan"), 0);
  EXPECT_EQ(region_code_from_name("Europe"), 2);
  EXPECT_EQ(region_code_from_name("europe"), 1);
  EXPECT_EQ(region_code_from_name(""), 1);
  // One to five sectors cost 4096 cycles each, so five give 20480. Six jumps to the flat 1000000,
  // and an empty read has its own small delay.
  EXPECT_EQ(gdrom_read_delay(0), 1000u);
  EXPECT_EQ(gdrom_read_delay(1), 4096u);
  EXPECT_EQ(gdrom_read_delay(5), 20480u);
  EXPECT_EQ(gdrom_read_delay(6), 1000000u);
}

TEST_F(Bios_, SectorCopiesRespectHashAndTheEndOfRam) {
  std::vector<uint8_t> data(2048);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  mem().set_hash_writes(true);
  const uint64_t before = mem().write_count;
  bios->copy_sector_to_guest(mem(), 0x8C200000, data.data());
  // With hashing on, the copy must go through counted 32-bit stores, 2048 / 4 = 512 of them. A
  // block copy would bypass the count.
  EXPECT_EQ(mem().write_count - before, 512u);
  EXPECT_EQ(std::memcmp(host_pointer(mem(), 0x8C200000), data.data(), 2048), 0);
  // Cleared so that the copy across the end of RAM is tested without the hash flag.
  mem().set_hash_writes(false);
  // 1 KB before the end of the RAM image: the rest goes where the guest's
  // own stores would put it (the next mirror, RAM byte 0), never past the buffer.
  bios->copy_sector_to_guest(mem(), 0x8CFFFC00, data.data());
  // 0x8CFFFC00 is RAM offset 0xFFFC00, which leaves 0x400 = 1024 bytes before the 16 MB end. The
  // other 1024 wrap to offset 0.
  EXPECT_EQ(std::memcmp(mem().main_ram.data() + 0xFFFC00, data.data(), 1024), 0);
  EXPECT_EQ(std::memcmp(mem().main_ram.data(), data.data() + 1024, 1024), 0);
}
