// ta-decode on dumps written by hand in the --dump-ta layouts: the display
// list as little-endian words, and beside it the video memory as stored and
// the 2048 register words, from which the background plane comes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/mem/lv_memory.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

using kavri::test::Result;
using kavri::test::run_in;
using kavri::test::TempDir;

uint32_t bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

void write_words(const std::string& path, const std::vector<uint32_t>& words, size_t extra_bytes = 0) {
  std::ofstream out(path, std::ios::binary);
  for (uint32_t w : words) {
    const char b[4] = {char(w), char(w >> 8), char(w >> 16), char(w >> 24)};
    out.write(b, 4);
  }
  for (size_t i = 0; i < extra_bytes; ++i) out.put('\x5A');
}

// A user tile clip, an opaque triangle strip in clip mode 3, a translucent
// sprite and the end of the list.
std::vector<uint32_t> lists() {
  return {
      1u << 29, 0, 0, 0, 1, 2, 3, 4,                                            // clip (32, 64)-(128, 160)
      0x80030000, 0x00800000, 0x20800000, 0, 0, 0, 0, 0,                          // opaque, packed, clip mode 3
      0xE0000000, bits(10), bits(20), bits(0.5f), 0, 0, 0xFFFF0000, 0,
      0xE0000000, bits(30), bits(40), bits(0.25f), 0, 0, 0xFF00FF00, 0,
      0xF0000000, bits(50.5f), bits(60.25f), bits(1), 0, 0, 0xFF0000FF, 0,       // end of strip
      0xA2000000, 0x00800000, 0x94000000, 0x12345678, 0xFFFFFFFF, 0, 0, 0,        // translucent sprite
      0xE0000000, bits(100), bits(100), bits(1), bits(200), bits(100), bits(1), bits(200),
      bits(150), bits(1), bits(100), bits(150), 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0,                                                      // end of list
  };
}

const char kStrips[] =
    "P 0 80030000 20800000 00000000 c3:32,64,128,160 3"
    " 10.00 20.00 0.5 0.0000 0.0000 30.00 40.00 0.25 0.0000 0.0000 50.50 60.25 1 0.0000 0.0000\n";
const char kSprite[] =
    "P 2 a2000000 94000000 12345678 c0:32,64,128,160 4"
    " 100.00 150.00 1 0.0000 0.0000 200.00 150.00 1 0.0000 0.0000"
    " 100.00 100.00 1 0.0000 0.0000 200.00 100.00 1 0.0000 0.0000\n";

class TaDecodeTool : public ::testing::Test {
 protected:
  TempDir dir{"kavri-ta-decode"};
  Result run(const std::string& args) { return run_in(dir.path, kavri::test::quote(KAVRI_TA_DECODE) + " " + args); }

  // The companions: an untextured background at 0x100 on the 32-bit path,
  // written there as the title writes it and saved as the storage holds it.
  void write_companions() {
    kavri::mem::LvMemory mem;
    const uint32_t tag = 0x100;
    const std::vector<uint32_t> words = {0x00800000, 0x08000000, 0,  // ISP (Gouraud), TSP, TCW
                                         bits(1), bits(2), bits(3), 0xFF102030, bits(4), bits(5), bits(6), 0xFF405060,
                                         bits(7), bits(8), bits(9), 0xFF708090};
    for (size_t i = 0; i < words.size(); ++i) mem.write32(0xA5000000u + tag + 4 * uint32_t(i), words[i]);
    std::ofstream vram(dir / "dump.vram", std::ios::binary);
    vram.write(reinterpret_cast<const char*>(mem.vram.data()), std::streamsize(mem.vram.size()));
    std::vector<uint32_t> regs(2048, 0);
    regs[0x8C / 4] = (tag / 4) << 3 | 1u << 24;  // ISP_BACKGND_T: four words a vertex
    regs[0x88 / 4] = bits(0.5f);                 // ISP_BACKGND_D
    write_words(dir / "dump.vram.regs", regs);
  }
};

TEST_F(TaDecodeTool, PrintsTheStripsOfADumpWithItsBackgroundPlane) {
  write_words(dir / "dump", lists());
  write_companions();
  const Result r = run("dump");
  ASSERT_EQ(r.status, 0) << r.err;
  // 0.5 - 0.000001 in single precision prints as 0.499999.
  const std::string background =
      "P 0 00000002 08000000 00000000 c0:0,0,0,0 4"
      " -256.00 0.00 0.499999 0.0000 0.0000 896.00 0.00 0.499999 0.0000 0.0000"
      " -256.00 480.00 0.499999 0.0000 0.0000 896.00 480.00 0.499999 0.0000 0.0000\n";
  EXPECT_EQ(r.out, "F 0\n" + background + kStrips + kSprite);
  EXPECT_NE(r.err.find("72 parameter words, 1 strips, 1 sprites, 0 modifier triangles, 0 orphan vertices, "
                       "0 unsupported parameters, with the background plane"),
            std::string::npos)
      << r.err;
}

TEST_F(TaDecodeTool, WithoutCompanionsOrWholeParametersItSaysWhatItLeftOut) {
  std::vector<uint32_t> words = lists();
  words.resize(words.size() + 3, 0x11111111);  // a partial last chunk
  write_words(dir / "dump", words, 2);         // and two bytes of a word
  const Result r = run("dump");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("F 0\n") + kStrips + kSprite);
  EXPECT_NE(r.err.find("the last 2 bytes are not a whole word"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the last 3 words are not a whole parameter"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no dump.vram beside it: the background plane is left out"), std::string::npos) << r.err;

  // A video-memory file of the wrong size is not used.
  { std::ofstream(dir / "dump.vram", std::ios::binary) << "short"; }
  const Result short_vram = run("dump");
  ASSERT_EQ(short_vram.status, 0);
  EXPECT_EQ(short_vram.out, r.out);
  EXPECT_NE(short_vram.err.find("dump.vram is 5 bytes, not 8388608"), std::string::npos) << short_vram.err;
}

TEST_F(TaDecodeTool, MissingFileOrArguments) {
  const Result missing = run("nothing-here");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("ta-decode: cannot read nothing-here: No such file or directory"), std::string::npos)
      << missing.err;
  const Result folder = run(".");
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("ta-decode: cannot read .: Is a directory"), std::string::npos) << folder.err;
  const Result none = run("");
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("usage: ta-decode FILE"), std::string::npos);
  const Result help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: ta-decode FILE"), std::string::npos);
}

#ifdef KAVRI_RECOMP
// The test title's first render, sent by 32-bit TA stores (games/testbed/
// gfx.c, build_lists with no extra sprites): two opaque strips, a modifier
// triangle, a two-volume intensity strip and a sprite in the translucent
// list, another triangle, and a punch-through strip.
TEST_F(TaDecodeTool, StripsOfTheTestTitlesFirstRender) {
  const Result run_title = run_in(dir.path, kavri::test::quote(KAVRI_RECOMP) + " --config " +
                                                kavri::test::quote(KAVRI_TESTBED_TOML) +
                                                " --max-seconds 60 --dump-ta ta --dump-ta-frame 1");
  ASSERT_EQ(run_title.status, 0) << run_title.err;
  const Result r = run("ta");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string z1 = " 1 0.0000 0.0000";
  EXPECT_EQ(r.out,
            "F 0\n"
            "P 0 80000000 00000000 00000000 c0:0,0,0,0 3 100.00 100.00" + z1 + " 200.00 100.00" + z1 +
                " 150.00 180.00" + z1 + "\n"
            "P 0 80000018 00000000 00000000 c0:0,0,0,0 3 300.00 100.00 0.5 0.0000 0.0000"
            " 400.00 100.00 0.5 0.0000 0.0000 350.00 180.00 0.5 0.0000 0.0000\n"
            "P 2 82000060 00000000 00000000 c0:0,0,0,0 3 100.00 300.00" + z1 + " 200.00 300.00" + z1 +
                " 150.00 380.00" + z1 + "\n"
            "P 2 a2000000 00000000 00000000 c0:0,0,0,0 4 20.00 414.00" + z1 + " 44.00 414.00" + z1 +
                " 20.00 390.00" + z1 + " 44.00 390.00" + z1 + "\n"
            "P 4 84000000 00000000 00000000 c0:0,0,0,0 3 500.00 100.00" + z1 + " 600.00 100.00" + z1 +
                " 550.00 180.00" + z1 + "\n");
  EXPECT_NE(r.err.find("ta: 272 parameter words, 4 strips, 1 sprites, 2 modifier triangles, 0 orphan vertices, "
                       "0 unsupported parameters"),
            std::string::npos)
      << r.err;
}
#endif

}  // namespace
