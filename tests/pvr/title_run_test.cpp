// The test title's graphics part through kavri-recomp: its checks, the
// report's graphics lines, and --dump-ta with --dump-vram on its renders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

using kavri::test::lines_starting;
using kavri::test::quote;
using kavri::test::slurp;

uint32_t word_at(const std::string& bytes, size_t offset) {
  uint32_t w = 0;
  for (int b = 0; b < 4; ++b) w |= uint32_t(uint8_t(bytes[offset + b])) << (8 * b);
  return w;
}

TEST(TitleGraphics, ListsRendersAndDumpsOfTheTestTitle) {
  kavri::test::TempDir dir("kavri-title-gfx");
  const kavri::test::Result r = kavri::test::run_in(
      dir.path, quote(KAVRI_RECOMP) + " --config " + quote(KAVRI_TESTBED_TOML) +
                    " --max-seconds 60 --dump-ta ta --dump-vram end.vram");
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<std::string> checks = lines_starting(r.out, "check gfx ");
  EXPECT_EQ(checks.size(), 15u) << r.out;
  for (const std::string& l : checks) EXPECT_EQ(l.substr(l.size() - 3), " ok") << l;

  // Three renders of the same lists by stores, store queues and DMA, then
  // the scene's two (games/testbed/scene.c: 8 and 31 units, the second
  // swapping the frame), then the controller part's 300 frames with nobody
  // at the controller, each rendering the texture again (8 units) and the
  // scene (49 units: the 31, five fogged sprites and the marker, 18 more;
  // swapping the frame), every one ended. The per-list lines count since the
  // last list init: the screen of the controller part's last frame.
  EXPECT_EQ(lines_starting(r.out, "PVR: "),
            std::vector<std::string>{"PVR: 17361 TA chunks, 605 list inits, 605 renders (605 done), 304 frame swaps, "
                                     "129 texture words, 96 yuv words"});
  EXPECT_EQ(lines_starting(r.out, "  opaque: "),
            std::vector<std::string>{"  opaque: 1 polygons, 10 sprites, 0 modvols, 14 vertices, 1 ends"});
  EXPECT_EQ(lines_starting(r.out, "  translucent: "),
            std::vector<std::string>{"  translucent: 2 polygons, 0 sprites, 0 modvols, 6 vertices, 1 ends"});
  EXPECT_EQ(lines_starting(r.out, "  punch-through: "),
            std::vector<std::string>{"  punch-through: 0 polygons, 1 sprites, 0 modvols, 1 vertices, 1 ends"});
  EXPECT_EQ(lines_starting(r.out, "ch2 DMA: "),
            std::vector<std::string>{"ch2 DMA: 2 transfers (5312 TA bytes, 0 texture bytes, 0 refused), "
                                     "0 sort-DMA starts, 0 manual DMAC transfers"});

  // Only the DMA render is above 512 words: 154 units.
  const std::vector<std::string> wrote = lines_starting(r.out, "wrote ta");
  ASSERT_EQ(wrote.size(), 2u) << r.out;
  EXPECT_EQ(wrote[0].rfind("wrote ta.000: render 3 at frame ", 0), 0u) << wrote[0];
  EXPECT_NE(wrote[0].find(", 1232 parameter words (154 chunks)"), std::string::npos) << wrote[0];
  EXPECT_EQ(wrote[1], "wrote ta.000.vram: video memory as it was for that render");
  const std::string list = slurp(dir.path / "ta.000");
  ASSERT_EQ(list.size(), 1232u * 4);
  EXPECT_EQ(word_at(list, 0), 0x80000000u) << "an opaque polygon first";
  EXPECT_EQ(word_at(list, list.size() - 32), 0u) << "an end of list last";
  const std::string regs = slurp(dir.path / "ta.000.vram.regs");
  ASSERT_EQ(regs.size(), 8192u);
  EXPECT_EQ(word_at(regs, 0x000), 0x17FD11DBu) << "ID";
  EXPECT_EQ(word_at(regs, 0x020), 0x00200000u) << "PARAM_BASE as the title set it";
  EXPECT_EQ(word_at(regs, 0x060), 0x00600000u) << "FB_W_SOF1 as the title set it";
  EXPECT_EQ(std::filesystem::file_size(dir.path / "ta.000.vram"), 8u << 20);
  // The end-of-run video memory holds the YUV texels and the direct store.
  const std::string vram = slurp(dir.path / "end.vram");
  ASSERT_EQ(vram.size(), 8u << 20);
  EXPECT_EQ(word_at(vram, 0x00500040), 0x1234ABCDu);
}

}  // namespace
