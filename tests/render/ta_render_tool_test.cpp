// ta-render on dumps written by hand in the --dump-ta layouts (parameter
// words, and beside them video memory and the register words): the picture
// of a sprite, a render to a texture written back into video memory and
// sampled by the next dump, and the messages for what it cannot use. Run on
// the software device with the validation layer, which must say nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vulkan_test.h"

namespace kavri::test {
namespace {

uint32_t bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

void write_words(const std::filesystem::path& path, const std::vector<uint32_t>& words) {
  std::ofstream out(path, std::ios::binary);
  for (uint32_t w : words) {
    const char b[4] = {char(w), char(w >> 8), char(w >> 16), char(w >> 24)};
    out.write(b, 4);
  }
}

// A sprite (x0, y0)-(x1, y1) of list `list`: untextured in `colour`, or
// textured (decal, point sampled) with TCW `tcw` and TSP size bits, its UVs
// 0 to 1 across it.
void sprite(std::vector<uint32_t>& w, uint32_t list, float x0, float y0, float x1, float y1, uint32_t colour,
            uint32_t tcw = 0, uint32_t size_bits = 0) {
  const bool textured = tcw != 0;
  const uint32_t pcw = 5u << 29 | list << 24 | (textured ? 1u << 3 : 0);
  const uint32_t tsp = 2u << 22 | size_bits;  // no fog
  const std::vector<uint32_t> global = {pcw, 7u << 29, tsp, tcw, colour, 0, 0, 0};
  const uint32_t one = 0x3F80;  // the upper half of 1.0f
  const std::vector<uint32_t> corners = {7u << 29, bits(x0), bits(y0),  bits(1),        bits(x1), bits(y0),
                                         bits(1),  bits(x1), bits(y1),  bits(1),        bits(x0), bits(y1),
                                         0,        0,        one << 16, one << 16 | one};
  w.insert(w.end(), global.begin(), global.end());
  w.insert(w.end(), corners.begin(), corners.end());
}

void end_of_list(std::vector<uint32_t>& w) { w.insert(w.end(), 8, 0); }

// The three channels of a binary PPM.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

bool read_ppm(const std::filesystem::path& path, Picture& out) {
  const std::string data = slurp(path);
  unsigned w = 0, h = 0, max = 0;
  int consumed = 0;
  if (std::sscanf(data.c_str(), "P6 %u %u %u%n", &w, &h, &max, &consumed) != 3 || max != 255) return false;
  const size_t start = size_t(consumed) + 1;
  if (data.size() != start + size_t(w) * h * 3) return false;
  out.width = w;
  out.height = h;
  out.rgb.assign(data.begin() + std::ptrdiff_t(start), data.end());
  return true;
}

class TaRenderTool : public ::testing::Test {
 protected:
  Result run(const std::string& args) {
    return run_in(dir.path, std::string("VK_ICD_FILENAMES=") + kLavapipeIcd + " " + quote(KAVRI_TA_RENDER) +
                                " --validation " + args);
  }
  // 8 MB of zeros and 2048 register words with the given values.
  void companions(const std::string& name, const std::vector<std::pair<uint32_t, uint32_t>>& registers) {
    std::ofstream(dir.path / (name + ".vram"), std::ios::binary) << std::string(0x800000, '\0');
    std::vector<uint32_t> regs(2048, 0);
    for (auto [address, value] : registers) regs[(address - 0x005F8000) / 4] = value;
    write_words(dir.path / (name + ".vram.regs"), regs);
  }
  TempDir dir{"kavri-ta-render"};
};

TEST_F(TaRenderTool, DrawsADumpIntoAPicture) {
  std::vector<uint32_t> w;
  sprite(w, 0, 100, 50, 300, 150, 0xFF20C040);
  sprite(w, 2, 200, 100, 400, 200, 0xFF0000FF);  // translucent, blending one/zero over it
  w[24 + 2] |= 1u << 29;                         // source instruction 1: one
  end_of_list(w);
  write_words(dir.path / "scene", w);
  companions("scene", {});
  const Result r = run("-o scene.ppm scene");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote scene.ppm: 640x480\n");
  EXPECT_EQ(r.err.find("vulkan:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 strips drawn (0 textured, 0 punch-through, 1 translucent)"), std::string::npos) << r.err;
  Picture p;
  ASSERT_TRUE(read_ppm(dir.path / "scene.ppm", p));
  ASSERT_EQ(p.width, 640u);
  ASSERT_EQ(p.height, 480u);
  EXPECT_EQ(p.at(150, 75), 0x20C040u);
  EXPECT_EQ(p.at(250, 125), 0x0000FFu);  // the translucent sprite over the opaque one
  EXPECT_EQ(p.at(350, 175), 0x0000FFu);
  EXPECT_EQ(p.at(99, 75), 0u);
  EXPECT_EQ(p.at(300, 75), 0u);
  EXPECT_EQ(p.at(150, 150), 0u);
}

// The first dump renders to a 64x64 RGB565 texture at 0x100000 (green on
// its left half); the second samples that texture on a 64x64 sprite.
TEST_F(TaRenderTool, ARenderToATextureIsSampledByTheNextDump) {
  const std::vector<std::pair<uint32_t, uint32_t>> to_texture = {
      {0x005F8060, 0x01000000 | 0x100000},  // FB_W_SOF1: a texture at 0x100000
      {0x005F8048, 1},                      // FB_W_CTRL: RGB565
      {0x005F804C, 64 * 2 / 8},             // FB_W_LINESTRIDE, in 8-byte units
      {0x005F8068, 63u << 16},              // FB_X_CLIP, FB_Y_CLIP: 64 x 64
      {0x005F806C, 63u << 16}};
  std::vector<uint32_t> first;
  sprite(first, 0, 0, 0, 32, 64, 0xFF00FF00);
  end_of_list(first);
  write_words(dir.path / "texture", first);
  companions("texture", to_texture);

  std::vector<uint32_t> second;
  const uint32_t tcw = 1u << 27 | 1u << 26 | 0x100000 / 8;  // RGB565, linear
  sprite(second, 0, 100, 100, 164, 164, 0xFFFFFFFF, tcw, 3u << 3 | 3u);
  end_of_list(second);
  write_words(dir.path / "screen", second);

  for (bool own_companions : {false, true}) {
    SCOPED_TRACE(own_companions ? "the second dump with video memory of its own" : "video memory carried over");
    if (own_companions) companions("screen", {});
    const Result r = run("texture screen");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("vulkan:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("written back as a texture: 64x64 RGB565 at 0x100000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 strips drawn (1 textured"), std::string::npos) << r.err;
    Picture p;
    ASSERT_TRUE(read_ppm(dir.path / "screen.ppm", p));
    for (uint32_t y = 100; y < 164; y += 9)
      for (uint32_t x = 100; x < 164; x += 3) EXPECT_EQ(p.at(x, y), x < 132 ? 0x00FF00u : 0u) << x << "," << y;
    EXPECT_EQ(p.at(99, 120), 0u);
    EXPECT_EQ(p.at(10, 10), 0u) << "the screen picture is not the texture's";
  }
}

TEST_F(TaRenderTool, RefusesWhatItCannotUse) {
  std::vector<uint32_t> w;
  end_of_list(w);
  write_words(dir.path / "empty", w);
  write_words(dir.path / "half", w);
  std::ofstream(dir.path / "half.vram", std::ios::binary) << std::string(0x800000, '\0');
  write_words(dir.path / "short", w);
  std::ofstream(dir.path / "short.vram", std::ios::binary) << "abc";
  write_words(dir.path / "short.vram.regs", std::vector<uint32_t>(2048, 0));
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"", 2, "usage: ta-render"},
      {"--size 0x480 empty", 2, "--size takes WxH"},
      {"--msaa 17 empty", 2, "--msaa takes 1 to 16"},
      {"--frobnicate empty", 2, "unknown option or missing value: --frobnicate"},
      {"missing", 2, "ta-render: cannot read missing: No such file or directory"},
      {"half", 2, "half has only one of its .vram and .vram.regs companions"},
      {"short", 2, "short.vram is 3 bytes, not 8388608"},
      {"empty", 0, "no empty.vram and .vram.regs beside it: empty video memory and registers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  Picture p;
  ASSERT_TRUE(read_ppm(dir.path / "empty.ppm", p));
  EXPECT_EQ(p.rgb, std::vector<uint8_t>(640 * 480 * 3, 0)) << "an empty frame is all black";
}

#ifdef KAVRI_RECOMP
// The test title's scene (games/testbed/scene.c) dumped from a real run, its
// render to a texture and then its screen render, each with its video
// memory, drawn by ta-render and held pixel for pixel against the picture
// reviewed when the scene was written (tests/render/golden/testbed_scene.png),
// by ImageMagick's count of differing pixels.
TEST_F(TaRenderTool, TheTestTitlesSceneAsReviewed) {
  for (int render : {4, 5}) {
    const std::string n = std::to_string(render);
    const Result title = run_in(dir.path, quote(KAVRI_RECOMP) + " --config " + quote(KAVRI_TESTBED_TOML) +
                                              " --max-seconds 60 --dump-ta r" + n + " --dump-ta-frame " + n +
                                              " --dump-vram end" + n + ".vram");
    ASSERT_EQ(title.status, 0) << title.err;
    ASSERT_NE(title.out.find("wrote r" + n + ".vram: video memory as it was for that render"), std::string::npos)
        << title.out;
  }
  const Result r = run("-o scene.ppm r4 r5");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("vulkan:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("r4: 64 words, 3 strips drawn (0 textured, 0 punch-through, 0 translucent) in 2 draws, with "
                       "the background plane, written back as a texture: 64x64 RGB565 at 0x310000"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("r5: 248 words, 9 strips drawn (4 textured, 1 punch-through, 2 translucent)"), std::string::npos)
      << r.err;
  const Result same =
      run_in(dir.path, quote(KAVRI_COMPARE) + " -metric AE " + quote(KAVRI_SCENE_GOLDEN) + " scene.ppm null:");
  EXPECT_EQ(same.err, "0") << "pixels that differ from the reviewed picture";
  EXPECT_EQ(same.status, 0);
}
#endif

}  // namespace
}  // namespace kavri::test
