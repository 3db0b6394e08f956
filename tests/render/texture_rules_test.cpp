// The texture cache's rules that need no GPU: the hue rotation of the
// recolour rectangles against Python's colorsys, the rectangle kept inside
// the texture whatever the configuration says, the KAVRI_DUMP_ONLY list, the
// mip chain's length and which pages a texture covers.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/decode/texture_cache_rules.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace kavri::pvr {
namespace {

constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// colorsys's HSV model: to HSV, the hue moved by degrees / 360 modulo 1,
// back to RGB, each channel rounded to a byte.
const char kColorsys[] = R"(
import colorsys, sys
degrees = float(sys.argv[1])
out = []
for line in open('texels.txt'):
    t = int(line, 16)
    r, g, b, a = t & 255, (t >> 8) & 255, (t >> 16) & 255, t >> 24
    h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
    r2, g2, b2 = colorsys.hsv_to_rgb((h + degrees / 360) % 1.0, s, v)
    out.append('%08x' % (round(r2 * 255) | round(g2 * 255) << 8 | round(b2 * 255) << 16 | a << 24))
open('rotated.txt', 'w').write('\n'.join(out) + '\n')
)";

TEST(TextureRules, HueRotationMatchesColorsys) {
  test::TempDir dir("kavri-hue");
  std::vector<uint32_t> texels;
  uint32_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    texels.push_back(seed >> 8 ^ seed << 20);
  }
  for (uint32_t g = 0; g < 256; g += 17) texels.push_back(rgba(g, g, g, 255 - g));  // greys
  for (uint32_t c : {rgba(255, 0, 0, 255), rgba(0, 255, 0, 9), rgba(0, 0, 255, 0), rgba(255, 255, 0, 255)})
    texels.push_back(c);
  {
    std::ofstream out(dir.path / "texels.txt");
    for (uint32_t t : texels) out << std::hex << t << "\n";
    std::ofstream(dir.path / "rotate.py") << kColorsys;
  }
  const uint32_t width = 20;  // texels.size() is a multiple of it
  ASSERT_EQ(texels.size() % width, 0u);
  for (float degrees : {0.0f, 37.5f, 120.0f, -90.0f, 359.0f, 400.0f}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const test::Result r = test::run_in(dir.path, "python3 rotate.py " + std::to_string(degrees));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint32_t> want;
    std::istringstream lines(test::slurp(dir.path / "rotated.txt"));
    for (std::string line; std::getline(lines, line);) want.push_back(uint32_t(std::stoul(line, nullptr, 16)));
    ASSERT_EQ(want.size(), texels.size());

    std::vector<uint32_t> got = texels;
    rotate_hue(got, width, degrees, 0, 0, -1, -1);
    int bad = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      for (int c = 0; c < 3; ++c) {
        const int d = int((got[i] >> (8 * c)) & 0xFF) - int((want[i] >> (8 * c)) & 0xFF);
        if (d < -1 || d > 1) {
          if (bad++ < 5) ADD_FAILURE() << std::hex << texels[i] << " became " << got[i] << ", colorsys " << want[i];
        }
      }
      EXPECT_EQ(got[i] >> 24, texels[i] >> 24) << "alpha stays";
      const uint32_t t = texels[i];
      if ((t & 0xFF) == ((t >> 8) & 0xFF) && (t & 0xFF) == ((t >> 16) & 0xFF)) EXPECT_EQ(got[i], t) << "grey stays";
    }
  }
}

// The rectangle reaches the texture's edge at -1 and is cut to the texture
// at both ends: a negative start begins at 0, never before the texels.
TEST(TextureRules, RecolourRectangleStaysInsideTheTexture) {
  const uint32_t red = rgba(255, 0, 0, 255), green = rgba(0, 255, 0, 255), guard = 0x5A5A5A5A;
  struct Case {
    int32_t x0, y0, x1, y1;
    uint32_t xa, ya, xb, yb;  // the texels that must turn
  };
  const Case cases[] = {
      {0, 0, -1, -1, 0, 0, 8, 4},       {2, 1, 5, 3, 2, 1, 5, 3},     {-3, -2, 2, 2, 0, 0, 2, 2},
      {-100, -100, -1, -1, 0, 0, 8, 4}, {6, 2, 100, 100, 6, 2, 8, 4}, {9, 0, -1, -1, 0, 0, 0, 0},
      {3, 3, 1, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
    // An 8 x 4 texture with guard words on both sides.
    std::vector<uint32_t> memory(64 + 32 + 64, guard);
    std::fill(memory.begin() + 64, memory.begin() + 96, red);
    rotate_hue(std::span<uint32_t>(memory.data() + 64, 32), 8, 120.0f, c.x0, c.y0, c.x1, c.y1);
    for (size_t i = 0; i < memory.size(); ++i) {
      if (i < 64 || i >= 96) {
        ASSERT_EQ(memory[i], guard) << "word " << i << " outside the texels was written";
        continue;
      }
      const uint32_t x = uint32_t(i - 64) % 8, y = uint32_t(i - 64) / 8;
      const bool turned = x >= c.xa && x < c.xb && y >= c.ya && y < c.yb;
      EXPECT_EQ(memory[i], turned ? green : red) << "texel " << x << "," << y;
    }
  }
}

TEST(TextureRules, DumpOnlyList) {
  struct Case {
    const char* text;
    std::unordered_set<uint64_t> want;
  };
  const Case cases[] = {
      {"1f,abc;22", {0x1f, 0xabc}},  // reading stops at the semicolon
      {"0x10,0X20,", {0x10, 0x20}},
      {"ffffffffffffffff", {0xffffffffffffffffull}},
      {"7 8", {7, 8}},
      {"5,,6", {5}},
      {"", {}},
      {"zz,1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_dump_only(c.text), c.want) << '"' << c.text << '"';
}

TEST(TextureRules, MipChainLength) {
  struct Case {
    uint32_t w, h;
    bool mipmaps;
    uint32_t levels;
  };
  const Case cases[] = {{64, 64, true, 7}, {64, 64, false, 1},  {8, 8, true, 4},       {1024, 8, true, 11},
                        {1, 1, true, 1},   {8, 1024, true, 11}, {1024, 1024, false, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(mip_level_count(c.w, c.h, c.mipmaps), c.levels) << c.w << "x" << c.h << " mipmaps " << c.mipmaps;
}

// A texture covers the pages from its first to its last byte.
TEST(TextureRules, DirtyPagesATextureCovers) {
  const uint32_t address = 0x3F80, bytes = 0x100;  // 0x3F80-0x407F: pages 3 and 4
  struct Case {
    uint32_t page;
    bool touches;
  };
  for (const Case c : {Case{2, false}, Case{3, true}, Case{4, true}, Case{5, false}}) {
    uint64_t bitmap[32] = {};
    bitmap[c.page / 64] |= 1ull << (c.page % 64);
    EXPECT_EQ(touches_dirty_page(address, bytes, bitmap, 32, 12), c.touches) << "page " << c.page;
  }
  uint64_t all[32];
  std::fill(std::begin(all), std::end(all), ~0ull);
  EXPECT_FALSE(touches_dirty_page(address, 0, all, 32, 12)) << "no bytes, no pages";
  EXPECT_FALSE(touches_dirty_page(0x7FF000, 0x2000, all, 0, 12)) << "pages past the bitmap are not looked at";
  EXPECT_FALSE(touches_dirty_page(0xFFFFFF00u, 0x200, all, 32, 12)) << "an address past the bitmap's pages";
}

}  // namespace
}  // namespace kavri::pvr
