// The end-of-run report over a bare machine with hand-made inputs.
#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <cstring>
#include <random>

#include "core/sh4/helpers.h"
#include "core/system.h"
#include "driver/run_report.h"
#include "media/hle/bios.h"
#include "tests/support/subprocess.h"

namespace kavri {
namespace {

using test::lines_starting;

constexpr uint32_t kLink = 0x8C010000;

std::vector<uint8_t> random_image(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = uint8_t(1 + rng() % 255);  // never 0, so copies end where they end
  return v;
}

void load_image(System& m, const std::vector<uint8_t>& exe, uint32_t link = kLink) {
  std::memcpy(m.memory.main_ram.data() + (link & 0xFFFFFF), exe.data(), exe.size());
}

ReportInputs inputs_for(System& m, const std::vector<uint8_t>& exe, const char* stop = "frame limit") {
  ReportInputs in;
  in.machine = &m;
  in.stop_reason = stop;
  in.executable = &exe;
  in.link_address = kLink;
  return in;
}

// A run stopped at once: every counter 0, no conditional line, and the
// report reads the machine without moving it.
TEST(Report, RunStoppedAtOnce) {
  System m;
  hle::Bios bios(m);
  std::vector<uint8_t> exe = random_image(4096, 1);
  load_image(m, exe);
  m.ctx.pc = 0xA0000000;
  int fired = 0, catch_ups = 0;
  int event = m.scheduler.add("probe", [&](uint64_t, uint64_t) { ++fired; });
  m.scheduler.schedule(event, 0);
  m.memory.before_mmio = [&] { ++catch_ups; };
  ReportInputs in = inputs_for(m, exe);
  in.bios = &bios;
  const std::string expected =
      "stop: frame limit\n"
      "guest: 0.000 s (0 cycles), 0 frames, pc 0xa0000000\n"
      "host: 0.00 s (0.0x real time)\n"
      "interrupts delivered: 0 (max nesting 0), traps: 0\n"
      "task-switching RTEs: 0\n"
      "syscalls:\n"
      "GD-ROM sectors read: 0\n"
      "PVR: 0 TA chunks, 0 list inits, 0 renders (0 done), 0 frame swaps, 0 texture words, 0 yuv words\n"
      "maple frames by recipient:\n"
      "maple frames by command:\n"
      "maple: 0 transfers, 0 frames, 0 to empty ports, 0 pad polls\n"
      "ch2 DMA: 0 transfers (0 TA bytes, 0 texture bytes, 0 refused), 0 sort-DMA starts, 0 manual DMAC transfers\n"
      "image bytes changed in RAM: 0 range(s)\n"
      "G2 DMA: 0 transfers (0 bytes, 0 to sound RAM), 0 refused\n"
      "AICA: arm7 held at pc 0x00000000, 0 samples, 0 ARM instructions, 0 FIQs, 0 SWIs, 0 undefined, "
      "0 timer irqs, 0 SH-4 irq raises, 0 channel writes, 0 dsp writes; mixer: 0 key-ons, 0 channels "
      "active, 0 of 0 samples non-zero, dsp stopped; SCPU sh4->arm 0, arm->sh4 0; reg writes sh4 0 arm 0\n"
      "audio mix: peak 0 (0.00x full scale), 0 samples over\n"
      "holly: ISTNRM 00000000 ISTEXT 00000000 IML2NRM 00000000 IML4NRM 00000000 IML6NRM 00000000 "
      "IML2EXT 00000000 IML4EXT 00000000 IML6EXT 00000000; GD-ROM DMA irq clear\n"
      "untranslated call targets: 0\n"
      "unmapped memory accesses: 0\n";
  EXPECT_EQ(build_report(in), expected);
  EXPECT_EQ(build_report(in), expected);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(catch_ups, 0);
  EXPECT_EQ(m.scheduler.now, 0u);
}

// A fault after some work: the reason, the times, the machine's counters and
// lists, the BIOS counters in name order, and the conditional lines.
TEST(Report, FaultWithCountersAndConditionalLines) {
  System m;
  hle::Bios bios(m);
  bios.counters["sysinfo.unknown"] = 1;
  bios.counters["gdrom.unknown_cmd"] = 2;
  bios.sectors_read = 150;
  std::vector<uint8_t> exe = random_image(4096, 2);
  load_image(m, exe);
  m.ctx.cycles = 300000000;
  m.ctx.pc = 0x8C010ABC;
  m.spg.field_count = 90;
  m.interrupts_delivered = 12;
  m.max_nesting = 2;
  m.traps = 3;
  m.task_switching_rtes = 1;
  m.rte_mismatches.push_back({0x8C011000, 0x8CFF0000, 0x8C012000, 0x8CFE0000});
  m.memory.sq_translated = 4;
  m.memory.access_log.record(0x01000000, 4, true);
  m.memory.access_log.record(0x01000000, 4, true);
  m.holly_intc.raise(14);
  ReportInputs in = inputs_for(m, exe, "fault");
  in.bios = &bios;
  in.host_seconds = 0.5;
  in.devices.memory_card = true;
  in.devices.card_block_writes = 7;
  in.devices.lists[2].params = 10;
  in.devices.lists[2].polygons = 4;
  in.devices.lists[2].vertices = 12;
  in.devices.lists[4].ends = 1;  // counted by its list end alone
  in.devices.maple_frames_by_recipient[0x20] = 5;
  in.devices.maple_frames_by_recipient[0x01] = 2;
  in.devices.maple_frames_by_command[0x09] = 7;
  in.devices.ch2_refused = 2;
  in.devices.first_refusal = {0x8201, 0x0C000000, 1, 0x20};
  in.devices.last_refusal = {0x8205, 0x0D000000, 0, 0x40};
  in.devices.mix_peak = 32767;
  in.devices.dsp_idle = false;
  std::string r = build_report(in);

  EXPECT_EQ(r.substr(0, r.find("interrupts")),
            "stop: fault\nguest: 1.500 s (300000000 cycles), 90 frames, pc 0x8c010abc\n"
            "host: 0.50 s (3.0x real time)\n");
  EXPECT_NE(r.find("interrupts delivered: 12 (max nesting 2), traps: 3\ntask-switching RTEs: 1\n"
                   "  rte from pc 0x8c011000 sp 0x8cff0000 -> pc 0x8c012000 sp 0x8cfe0000\n"
                   "syscalls: gdrom.unknown_cmd=2 sysinfo.unknown=1\nGD-ROM sectors read: 150\n"),
            std::string::npos)
      << r;
  EXPECT_EQ(lines_starting(r, "  translucent:"),
            std::vector<std::string>{"  translucent: 4 polygons, 0 sprites, 0 modvols, 12 vertices, 0 ends"});
  EXPECT_EQ(lines_starting(r, "  punch-through:").size(), 1u);
  EXPECT_TRUE(lines_starting(r, "  opaque").empty());
  EXPECT_EQ(lines_starting(r, "memory card:"),
            std::vector<std::string>{"memory card: 0 block reads, 7 block writes, 0 media-info reads, 0 screen writes"});
  // Saves that failed are counted in the same line.
  in.devices.card_failed_saves = 2;
  EXPECT_EQ(lines_starting(build_report(in), "memory card:"),
            std::vector<std::string>{"memory card: 0 block reads, 7 block writes, 0 media-info reads, 0 screen "
                                     "writes, 2 saves failed (the file holds an older card)"});
  EXPECT_NE(r.find("maple frames by recipient: 01:2 20:5\nmaple frames by command: 09:7\n"), std::string::npos);
  EXPECT_EQ(lines_starting(r, "store queues through the UTLB:"),
            std::vector<std::string>{"store queues through the UTLB: 4 bursts, 0 misses (QACR used), 0 associative UTLB writes ignored"});
  EXPECT_NE(r.find("  first refused: DMAOR 0x00008201 SAR2 0x0c000000 C2DSTAT 0x00000001 C2DLEN 0x20\n"
                   "  last refused: DMAOR 0x00008205 SAR2 0x0d000000 C2DSTAT 0x00000000 C2DLEN 0x40\n"),
            std::string::npos);
  EXPECT_NE(r.find("dsp running;"), std::string::npos);
  EXPECT_NE(r.find("audio mix: peak 32767 (1.00x full scale), 0 samples over\n"), std::string::npos);
  EXPECT_EQ(lines_starting(r, "holly:")[0].substr(lines_starting(r, "holly:")[0].size() - 6), "raised");
  EXPECT_EQ(r.substr(r.find("unmapped memory accesses")),
            "unmapped memory accesses: 2\n0x01000000 w4 x2\n");
}

// The guest's rounding mode (toward zero) may still be in force when the run
// ends; the figures round to nearest all the same, and the mode is kept.
TEST(Report, FiguresRoundToNearestUnderTheGuestMode) {
  System m;
  std::vector<uint8_t> exe;
  m.ctx.cycles = 399999999;  // 1.999999995 guest seconds
  ReportInputs in = inputs_for(m, exe);
  in.host_seconds = 2.0 / 3.0;
  sh4::set_host_fp_mode(true, true);
  int before = std::fegetround();
  std::string r = build_report(in);
  EXPECT_EQ(std::fegetround(), before);
  sh4::set_host_fp_mode(false, false);
  EXPECT_NE(r.find("guest: 2.000 s (399999999 cycles)"), std::string::npos) << r;
  EXPECT_NE(r.find("host: 0.67 s (3.0x real time)"), std::string::npos) << r;
}

TEST(Report, ChangedImageRanges) {
  struct Case {
    std::vector<uint32_t> changed;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
  };
  const Case cases[] = {
      {{}, {}},
      {{0x100, 0x101, 0x102, 0x103, 0x10A}, {{0x100, 0x10A}}},        // 0x10A is within 8
      {{0x100, 0x103, 0x10A, 0x113}, {{0x100, 0x10A}, {0x113, 0x113}}},  // 0x113 is 9 past
      {{0, 4095}, {{0, 0}, {4095, 4095}}},
  };
  for (const Case& c : cases) {
    System m;
    std::vector<uint8_t> exe = random_image(4096, 3);
    load_image(m, exe);
    for (uint32_t o : c.changed) m.memory.main_ram.data()[0x10000 + o] ^= 0xFF;
    EXPECT_EQ(image_change_ranges(exe, m.memory.main_ram.data(), kLink), c.ranges);
  }
  // Thirty ranges: the count, then the first 24, end exclusive.
  System m;
  std::vector<uint8_t> exe = random_image(4096, 4);
  load_image(m, exe);
  for (uint32_t i = 0; i < 30; ++i) {
    m.memory.main_ram.data()[0x10000 + 0x40 * i] ^= 1;
    m.memory.main_ram.data()[0x10000 + 0x40 * i + 2] ^= 1;
  }
  std::string r = build_report(inputs_for(m, exe));
  EXPECT_EQ(lines_starting(r, "image bytes changed in RAM:")[0], "image bytes changed in RAM: 30 range(s)");
  std::vector<std::string> listed = lines_starting(r, "  0x8c01");
  ASSERT_EQ(listed.size(), 24u);
  EXPECT_EQ(listed[0], "  0x8c010000..0x8c010003 (3 bytes)");
  EXPECT_EQ(listed[23], "  0x8c0105c0..0x8c0105c3 (3 bytes)");
  // An image that reaches past the end of RAM is compared up to the end.
  std::vector<uint8_t> tail(64, 0x55);
  EXPECT_EQ(image_change_ranges(tail, m.memory.main_ram.data(), 0x8CFFFFE0),
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 31}}));
}

// Hints: a target at its own place in the image, a target in a copy below the
// image, a target given in another mirror than the link address, and targets
// that get no hint.
TEST(Report, HintsForUntranslatedTargets) {
  struct Case {
    uint32_t link;
    uint32_t target;
    std::string hint;  // empty: no hint line
  };
  const Case cases[] = {
      {0x8C010000, 0x8C010100,
       "  0x8c010100: in the image, 3840 bytes of it, but discovery never reached it (add to [functions] extra)"},
      {0x0C010000, 0x8C010100,
       "  0x8c010100: in the image, 3840 bytes of it, but discovery never reached it (add to [functions] extra)"},
      {0x8C010000, 0xAC004000,
       "  0xac004000: bytes match the image at 0x8c010200 for 256 bytes (relocation source = 0x8c010200, dest = 0xac004000)"},
      {0x8C010000, 0x8C006000, ""},  // zero bytes: nothing in the image matches
      {0x8C010000, 0x00004000, ""},  // the boot ROM's area is not RAM
  };
  for (const Case& c : cases) {
    System m;
    std::vector<uint8_t> exe = random_image(4096, 5);
    load_image(m, exe, c.link);
    std::memcpy(m.memory.main_ram.data() + 0x4000, exe.data() + 0x200, 256);
    m.untranslated_targets.record(c.target, 4, false);
    m.untranslated_calls.push_back({c.target, 0x8C010050});
    ReportInputs in = inputs_for(m, exe);
    in.link_address = c.link;
    std::string r = build_report(in);
    std::string tail = r.substr(r.find("untranslated call targets:"));
    char head[160];
    std::snprintf(head, sizeof head, "untranslated call targets: 1\n0x%08x r4 x1\n  0x%08x called from 0x8c010050\n",
                  c.target, c.target);
    std::string expected = head + (c.hint.empty() ? "" : c.hint + "\n") + "unmapped memory accesses: 0\n";
    EXPECT_EQ(tail, expected) << std::hex << c.link << " " << c.target;
  }
  // An executable shorter than 32 bytes gives no hints.
  System m;
  std::vector<uint8_t> exe = random_image(31, 6);
  load_image(m, exe);
  m.untranslated_targets.record(kLink, 4, false);
  std::string r = build_report(inputs_for(m, exe));
  EXPECT_EQ(r.find("in the image"), std::string::npos);
}

// The plain search, candidate by candidate: every even offset, first 32 bytes equal, then
// one byte at a time.
ImageMatch brute_force(const uint8_t* ram, const std::vector<uint8_t>& exe, uint32_t off) {
  ImageMatch best;
  const size_t n = exe.size();
  for (size_t l = 0; l + 32 <= n; l += 2) {
    if (off + 32 > mem::kMainRamSize) break;
    size_t k = 0;
    while (l + k < n && off + k < mem::kMainRamSize && exe[l + k] == ram[off + k]) ++k;
    if (k >= 32 && k > best.length) best = {true, uint32_t(l), k};
  }
  return best;
}

// Repetitive bytes give many candidates; the result matches the plain
// search, and a long run of equal bytes costs linear time.
TEST(Report, ImageMatchAgreesWithPlainSearchAndStaysLinear) {
  std::mt19937 rng(7);
  System m;
  uint8_t* ram = m.memory.main_ram.data();
  int found = 0;
  for (int trial = 0; trial < 200; ++trial) {
    size_t n = 64 + rng() % 600;
    std::vector<uint8_t> exe(n);
    unsigned period = 1 + rng() % 6;
    for (size_t i = 0; i < n; ++i) exe[i] = (rng() % 8 == 0) ? uint8_t(rng() % 3) : uint8_t(i % period);
    uint32_t off = 0x20000 + uint32_t(rng() % 64);
    size_t copy = rng() % n;
    size_t from = rng() % (n - copy + 1);
    std::memset(ram + 0x20000, 0, 0x2000);
    std::memcpy(ram + off, exe.data() + from, copy);
    for (size_t i = copy; i < copy + 64; ++i) ram[off + i] = uint8_t(i % period);
    ImageMatcher matcher(ram, exe);
    ImageMatch got = matcher.longest_match(off);
    ImageMatch linear = matcher.longest_match_linear(off);
    ImageMatch want = brute_force(ram, exe, off);
    EXPECT_EQ(got.found, want.found) << trial;
    EXPECT_EQ(got.offset, want.offset) << trial;
    EXPECT_EQ(got.length, want.length) << trial;
    EXPECT_EQ(linear.found, want.found) << trial;
    EXPECT_EQ(linear.offset, want.offset) << trial;
    EXPECT_EQ(linear.length, want.length) << trial;
    if (want.found) ++found;
  }
  EXPECT_GT(found, 50);
  // Near the end of RAM a window that would run past it does not match.
  std::vector<uint8_t> zeros(1 << 19, 0);
  std::memset(ram + mem::kMainRamSize - 64, 0, 64);
  ImageMatcher near_end(ram, zeros);
  EXPECT_FALSE(near_end.longest_match(mem::kMainRamSize - 31).found);
  EXPECT_FALSE(near_end.longest_match_linear(mem::kMainRamSize - 31).found);
  EXPECT_EQ(near_end.longest_match(mem::kMainRamSize - 40).length, 40u);
  EXPECT_EQ(near_end.longest_match_linear(mem::kMainRamSize - 40).length, 40u);

  // Half a megabyte of zeros against zeroed RAM: 262,144 candidates, each a
  // long run. The answer is the first, as long as the image.
  std::memset(ram + 0x100000, 0, zeros.size() + 16);
  auto start = std::chrono::steady_clock::now();
  ImageMatcher matcher(ram, zeros);
  ImageMatch got = matcher.longest_match(0x100000);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(got.found);
  EXPECT_EQ(got.offset, 0u);
  EXPECT_EQ(got.length, zeros.size());
  EXPECT_LT(seconds, 2.0);
}

}  // namespace
}  // namespace kavri
