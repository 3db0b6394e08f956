// --dump-ta: which renders are written, under which names, and the three
// file layouts (display-list words, video memory, PowerVR registers).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/system.h"
#include "driver/display_list_dump.h"
#include "graphics/devices/pvr_core.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kavri;
namespace fs = std::filesystem;

// Feeds made-up renders to dump_display_list and compares the text it prints, the files it leaves
// in a temporary directory and their bytes with values worked out here. DumpRig owns the machine,
// the core and the directory, and hands out dumpers for one of three modes: numbered dumps of
// large renders, one render by number, or one by frame. A dumper keeps its render count and flags
// from call to call, so the order of renders decides which are written.
std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Words as little-endian bytes, byte by byte.
std::vector<uint8_t> le_bytes(const std::vector<uint32_t>& words) {
  // Shifting makes the result independent of the host's byte order: 0x11223344 gives 44 33 22 11.
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
  return out;
}

// The same n and seed give the same words, so a test can rebuild the expected contents later.
// Neighbouring words differ by 0x01020304, modulo 2^32, so a lost or swapped word shows.
std::vector<uint32_t> render_words(size_t n, uint32_t seed) {
  std::vector<uint32_t> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = seed * 0x9E3779B1u + uint32_t(i) * 0x01020304u;
  return w;
}

struct DumpRig {
  test::TempDir dir{"kavri-dump-ta"};
  std::unique_ptr<System> machine = std::make_unique<System>();
  // Built from parts of machine, so it has to stay declared after it.
  pvr::Core core{machine->scheduler, machine->holly_intc, machine->spg, machine->memory};
  uint32_t numbered = 0;
  std::string file = (dir.path / "ta").string();

  DisplayListDumper dumper(uint64_t n, uint64_t m, const std::string& vram = "") {
    DisplayListDumper d(*machine, core, file, vram, n, m);
    // The count of numbered files lives in the rig, so the dumper must not outlive it.
    d.numbered = &numbered;
    return d;
  }
  // Runs renders through the dumper and returns what it printed.
  std::string renders(DisplayListDumper& d, const std::vector<std::vector<uint32_t>>& lists) {
    testing::internal::CaptureStdout();
    for (const auto& words : lists) dump_display_list(d, words);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

TEST(DisplayListDump, DefaultModeWritesLargeRendersNumberedWithTheCompanionsOnce) {
  DumpRig r;
  r.machine->spg.field_count = 7;
  r.core.registers[0x40 / 4] = 0xCAFEF00D;
  // Marks the start of each 4096-byte page with its page number modulo 256; page 257 gets 1.
  for (uint32_t i = 0; i < mem::kVramSize; i += 4096) r.machine->memory.vram[i] = uint8_t(i >> 12);
  DisplayListDumper d = r.dumper(0, 0, (r.dir.path / "v").string());
  const auto a = render_words(100, 1), b = render_words(600, 2), c = render_words(513, 3);
  const std::string out = r.renders(d, {a, b, c});
  const std::string f = r.file;
  // Render numbers start at 1 and include the 100-word render that is passed over, while file
  // numbers count only the dumps. Chunks are whole groups of 8 words: 513 / 8 gives 64.
  EXPECT_EQ(out, "wrote " + f + ".000: render 2 at frame 7, 600 parameter words (75 chunks)\n"
                 "wrote " + f + ".000.vram: video memory as it was for that render\n"
                 "wrote " + f + ".001: render 3 at frame 7, 513 parameter words (64 chunks)\n");
  EXPECT_EQ(test::file_names(r.dir.path),
            (std::vector<std::string>{"ta.000", "ta.000.vram", "ta.000.vram.regs", "ta.001"}));
  EXPECT_EQ(read_file(f + ".000"), le_bytes(b));
  EXPECT_EQ(read_file(f + ".001"), le_bytes(c));
  const std::vector<uint8_t> vram = read_file(f + ".000.vram");
  // Has to stop the test on a mismatch: the comparison below takes its length from the file, so an
  // empty file would pass it.
  ASSERT_EQ(vram.size(), 8u << 20);
  EXPECT_EQ(std::memcmp(vram.data(), r.machine->memory.vram.data(), vram.size()), 0);
  const std::vector<uint32_t> regs(r.core.registers.begin(), r.core.registers.end());
  EXPECT_EQ(read_file(f + ".000.vram.regs"), le_bytes(regs));
  EXPECT_EQ(regs[0], 0x17FD11DBu);
  EXPECT_FALSE(fs::exists(r.dir.path / "v")) << "--dump-vram's own file is written at the end of the run";
}

TEST(DisplayListDump, AtMostSixtyFourNumberedDumps) {
  DumpRig r;
  DisplayListDumper d = r.dumper(0, 0);
  // 520 words are enough for the default mode, so only the limit keeps the last render from being
  // written.
  std::vector<std::vector<uint32_t>> lists(65, render_words(520, 9));
  const std::string out = r.renders(d, lists);
  EXPECT_EQ(test::file_names(r.dir.path).size(), 64u);
  EXPECT_TRUE(fs::exists(r.file + ".063"));
  EXPECT_EQ(out.find("render 65"), std::string::npos);
  EXPECT_NE(out.find("wrote " + r.file + ".063: render 64 at frame 0"), std::string::npos);
  EXPECT_EQ(d.renders, 65u);
}

TEST(DisplayListDump, OneChosenRenderByNumberOrByFrame) {
  struct Case {
    const char* name;
    uint64_t n, m;
    std::vector<uint64_t> frames;  // the guest frame of each render
    uint64_t dumped;               // render number written, 0 = none
  };
  // In the last row render 2 matches n but comes at frame 9, so the dump waits for render 3 at
  // frame 10.
  const Case cases[] = {
      {"the third render, however small", 3, 0, {0, 0, 0, 0}, 3},
      {"a render number past the last", 9, 0, {0, 0, 0}, 0},
      {"the first render at frame 10 or later", 0, 10, {4, 9, 11, 12}, 3},
      {"the frame wins over the number", 2, 10, {4, 9, 10, 12}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DumpRig r;
    DisplayListDumper d = r.dumper(c.n, c.m);
    std::vector<std::vector<uint32_t>> lists;
    // Not done through renders(), because the frame has to change between one render and the next.
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < c.frames.size(); ++i) {
      r.machine->spg.field_count = c.frames[i];
      dump_display_list(d, render_words(16, uint32_t(i)));
    }
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.dumped == 0) {
      EXPECT_EQ(out, "");
      EXPECT_TRUE(test::file_names(r.dir.path).empty());
      continue;
    }
    // Render 3 is entry 2, which is also the seed of its words, so the contents prove which render
    // was written.
    const size_t i = size_t(c.dumped - 1);
    EXPECT_EQ(out, "wrote " + r.file + ": render " + std::to_string(c.dumped) + " at frame " +
                       std::to_string(c.frames[i]) + ", 16 parameter words (2 chunks)\n");
    EXPECT_EQ(read_file(r.file), le_bytes(render_words(16, uint32_t(i))));
    EXPECT_TRUE(d.done);
  }
}

// Nothing is announced that was not written.
TEST(DisplayListDump, FilesThatCannotBeCreatedAreSkippedUnannounced) {
  DumpRig r;
  r.file = (r.dir.path / "missing" / "ta").string();
  DisplayListDumper d = r.dumper(0, 0, "v");
  EXPECT_EQ(r.renders(d, {render_words(600, 1)}), "");
  // The failed attempt still sets this flag and uses up a file number.
  EXPECT_TRUE(d.vram_dumped);
  EXPECT_EQ(r.numbered, 1u);
}

}  // namespace
