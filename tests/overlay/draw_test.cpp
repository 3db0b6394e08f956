// The rectangle fill and the 5 x 7 text on small images: the blend of each
// alpha, the clip on every side (with a guard band round the image that must
// stay untouched), glyph shapes written out as dot pictures, the box behind
// a line, the frame-rate counter's text and where it goes at each width.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/fps_overlay.h"
#include "frontend/overlay.h"

namespace {

using namespace kavri::frontend;

// An image of w x h pixels inside a larger buffer: `guard` pixels on every
// side (the stride includes them) that no drawing may change.
struct Canvas {
  static constexpr int kGuard = 4;
  static constexpr uint32_t kGuardValue = 0x5A5A5A5A;
  int32_t w, h;
  uint32_t stride;
  std::vector<uint32_t> buffer;
  Canvas(int32_t w_, int32_t h_, uint32_t fill = 0) : w(w_), h(h_), stride(w_ + 2 * kGuard) {
    buffer.assign(static_cast<size_t>(stride) * (h + 2 * kGuard), kGuardValue);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) at(x, y) = fill;
    }
  }
  uint32_t* pixels() { return &buffer[static_cast<size_t>(kGuard) * stride + kGuard]; }
  uint32_t& at(int x, int y) { return buffer[static_cast<size_t>(y + kGuard) * stride + x + kGuard]; }
  bool guard_intact() const {
    for (int y = 0; y < h + 2 * kGuard; ++y) {
      for (int x = 0; x < static_cast<int>(stride); ++x) {
        const bool inside = x >= kGuard && x < kGuard + w && y >= kGuard && y < kGuard + h;
        if (!inside && buffer[static_cast<size_t>(y) * stride + x] != kGuardValue) return false;
      }
    }
    return true;
  }
  void fill_rect(int32_t x, int32_t y, int32_t rw, int32_t rh, uint32_t c) {
    kavri::frontend::fill_rect(pixels(), stride, w, h, x, y, rw, rh, c);
  }
  void text(int32_t x, int32_t y, std::string_view s, TextStyle style) {
    draw_text(pixels(), stride, w, h, x, y, s, style);
  }
  // The image as rows of '#' (the given colour) and '.' (anything else).
  std::vector<std::string> picture(uint32_t color) {
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
      std::string row;
      for (int x = 0; x < w; ++x) row += at(x, y) == color ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
};

// The smallest rectangle holding every pixel that differs from `background`.
struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};
Box changed_box(Canvas& c, uint32_t background) {
  Box b;
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      if (c.at(x, y) == background) continue;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

TEST(FillRect, BlendsEachAlphaAsTheIntegerFormulaGives) {
  // Expected words worked out per channel as (c*a + d*(255-a) + 127) / 255.
  struct Case {
    uint32_t color, under, expected;
  } cases[] = {
      {0x00FFFFFF, 0x12345678, 0x12345678},  // alpha 0 leaves the pixel alone, its alpha too
      {0xFF000000, 0xFFFFFFFF, 0xFF000000},  // opaque black replaces
      {0xFF123456, 0x00ABCDEF, 0xFF123456},  // opaque replaces whatever was there
      {0x80FF0000, 0xFFFFFFFF, 0xFFFF7F7F},  // 255*128+255*127+127 -> 255; 0*128+255*127+127 -> 127
      {0x40123456, 0xFF808080, 0xFF646D75},
      {0x01FFFFFF, 0x00000000, 0xFF010101},  // even a nearly clear fill leaves the pixel opaque
      {0xFE102030, 0x00FFFFFF, 0xFF112131},
      {0xC0000000, 0x00000000, 0xFF000000},
  };
  for (const Case& c : cases) {
    Canvas canvas(3, 3, c.under);
    canvas.fill_rect(1, 1, 1, 1, c.color);
    EXPECT_EQ(canvas.at(1, 1), c.expected) << std::hex << c.color << " over " << c.under;
    EXPECT_EQ(canvas.at(0, 0), c.under);
    EXPECT_EQ(canvas.at(2, 2), c.under);
  }
}

TEST(FillRect, ClipsToTheImageOnEverySide) {
  struct Case {
    int32_t x, y, w, h;
    int cx0, cy0, cx1, cy1;  // the pixels filled, inclusive; cx1 < cx0 for none
  } cases[] = {
      {-5, 2, 10, 3, 0, 2, 4, 4},        // x -5 and w 10: columns 0 to 4
      {2, -3, 2, 5, 2, 0, 3, 1},         // likewise above the top
      {14, 9, 10, 10, 14, 9, 15, 11},    // past the right and bottom edges
      {-20, -20, 100, 100, 0, 0, 15, 11},
      {3, 3, 0, 4, 0, 0, -1, -1},        // w 0 fills nothing
      {3, 3, 4, 0, 0, 0, -1, -1},        // h 0 likewise
      {3, 3, -4, 4, 0, 0, -1, -1},       // a negative size likewise
      {16, 0, 5, 5, 0, 0, -1, -1},       // starts at the right edge
      {0, 12, 5, 5, 0, 0, -1, -1},       // starts at the bottom edge
      {-5, 0, 5, 5, 0, 0, -1, -1},       // ends at the left edge
      {INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, 0, 0, -1, -1},  // no sum overflows
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, -1, -1},
      {-2, -2, INT_MAX, INT_MAX, 0, 0, 15, 11},
  };
  for (const Case& c : cases) {
    Canvas canvas(16, 12);
    canvas.fill_rect(c.x, c.y, c.w, c.h, 0xFF00FF00);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= c.cx0 && x <= c.cx1 && y >= c.cy0 && y <= c.cy1;
        ASSERT_EQ(canvas.at(x, y), inside ? 0xFF00FF00u : 0u)
            << "rect " << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
    EXPECT_TRUE(canvas.guard_intact());
  }
}

TEST(FillRect, MissingPixelsDrawNothing) {
  fill_rect(nullptr, 16, 16, 16, 0, 0, 4, 4, 0xFFFFFFFF);
  draw_text(nullptr, 16, 16, 16, 0, 0, "A", TextStyle{0xFFFFFFFF, 0xFF000000, 1});
}

TEST(DrawText, GlyphsHaveTheirDotsAtEveryScale) {
  // Written out dot by dot: "A", "1", "%" and "G" side by side at scale 1,
  // each in a 6-dot cell.
  Canvas canvas(24, 8);
  canvas.text(0, 0, "A1%G", TextStyle{0xFFFFFFFF, 0, 1});
  const std::vector<std::string> expected = {
      ".###....#...##..#..###..",  //
      "#...#..##...##..#.#...#.",  //
      "#...#...#......#..#.....",  //
      "#####...#.....#...#.###.",  //
      "#...#...#....#....#...#.",  //
      "#...#...#...#..##.#...#.",  //
      "#...#..###..#..##..####.",  //
      "........................",
  };
  EXPECT_EQ(canvas.picture(0xFFFFFFFF), expected);

  // At scale 3 each dot is a 3 x 3 square: "-" is one bar of 5 dots on row 3.
  Canvas big(20, 24);
  big.text(1, 0, "-", TextStyle{0xFF0000FF, 0, 3});
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool dot = y >= 9 && y < 12 && x >= 1 && x < 16;
      ASSERT_EQ(big.at(x, y), dot ? 0xFF0000FFu : 0u) << x << "," << y;
    }
  }
}

TEST(DrawText, TheFontHoldsExactlyItsFiftyCharacters) {
  const std::string set = " !%()+,-./0123456789:<=>ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  ASSERT_EQ(set.size(), 50u);
  for (int code = 0; code < 256; ++code) {
    const char upper = static_cast<char>(std::toupper(code));
    const bool in_font = code != 0 && set.find(upper) != std::string::npos;
    const Glyph* g = find_glyph(static_cast<unsigned char>(code));
    ASSERT_EQ(g != nullptr, in_font) << code;
    if (g) EXPECT_EQ(g->code, upper);
  }
  // Every glyph but the blank has a dot, and no row uses more than 5 bits.
  for (const char ch : set) {
    const Glyph* g = find_glyph(static_cast<unsigned char>(ch));
    int dots = 0;
    for (const uint8_t row : g->rows) {
      EXPECT_EQ(row & ~0x1F, 0) << ch;
      dots += row != 0;
    }
    EXPECT_EQ(dots == 0, ch == ' ') << ch;
  }
}

TEST(DrawText, LowerCaseDrawsAsCapitalsAndUnknownCharactersLeaveABlankCell) {
  Canvas lower(40, 10), upper(40, 10);
  lower.text(1, 1, "fps", TextStyle{0xFFFFFFFF, 0, 2});
  upper.text(1, 1, "FPS", TextStyle{0xFFFFFFFF, 0, 2});
  EXPECT_EQ(lower.buffer, upper.buffer);

  // "_", "?" and a byte above 127 have no glyph: the cell stays blank and
  // the next glyph still moves on by a whole cell.
  Canvas gaps(30, 8), spaced(30, 8);
  gaps.text(0, 0, "A_?\xC9" "A", TextStyle{0xFFFFFFFF, 0, 1});
  spaced.text(0, 0, "A   A", TextStyle{0xFFFFFFFF, 0, 1});
  EXPECT_EQ(gaps.buffer, spaced.buffer);
  // A length that stops before the zero byte draws only that much.
  Canvas cut(30, 8), one(30, 8);
  cut.text(0, 0, std::string_view("AB", 1), TextStyle{0xFFFFFFFF, 0, 1});
  one.text(0, 0, "A", TextStyle{0xFFFFFFFF, 0, 1});
  EXPECT_EQ(cut.buffer, one.buffer);
}

TEST(DrawText, TheBoxReachesOneDotPastTheTextOnTheLeftTopAndBottom) {
  // 10 characters at scale 2: 2 + 120 = 122 wide and 18 high, from 2
  // pixels left of and above the text's position.
  Canvas canvas(200, 60);
  canvas.text(30, 20, "0123456789", TextStyle{0xFFFFFFFF, 0xFF102030, 2});
  const Box box = changed_box(canvas, 0);
  EXPECT_EQ(box.x0, 28);
  EXPECT_EQ(box.y0, 18);
  EXPECT_EQ(box.width(), 122);
  EXPECT_EQ(box.height(), 18);
  for (int y = box.y0; y <= box.y1; ++y) {
    for (int x = box.x0; x <= box.x1; ++x) {
      const uint32_t p = canvas.at(x, y);
      ASSERT_TRUE(p == 0xFFFFFFFF || p == 0xFF102030) << x << "," << y;
    }
  }
  // A translucent box blends, and the glyphs land on top of it.
  Canvas over(40, 20, 0xFFFFFFFF);
  over.text(4, 4, "-", TextStyle{0xFF0000FF, 0xC0000000, 1});
  EXPECT_EQ(over.at(3, 3), 0xFF3F3F3Fu);  // (255 * 63 + 127) / 255 = 63
  EXPECT_EQ(over.at(4, 7), 0xFF0000FFu);
  EXPECT_EQ(over.at(10, 3), 0xFFFFFFFFu);  // past the box: 1 + 6 dots wide
  // Scale 0 and the empty text draw nothing, not even the box.
  Canvas none(40, 20);
  none.text(4, 4, "A", TextStyle{0xFFFFFFFF, 0xFF000000, 0});
  none.text(4, 4, "", TextStyle{0xFFFFFFFF, 0xFF000000, 2});
  EXPECT_EQ(changed_box(none, 0).x1, -1);
}

TEST(DrawText, TextPartlyOutsideIsClippedDotByDot) {
  // The same text drawn whole into a large image and then cut out must equal
  // what lands in a small image whose edges cut through it.
  const std::string text = "CLIP 42%";
  const TextStyle style{0xFF00FFFF, 0x80000000, 3};
  Canvas whole(200, 100);
  whole.text(50, 40, text, style);
  struct Window {
    int x, y, w, h;
  } windows[] = {{70, 45, 30, 12}, {40, 30, 20, 20}, {120, 55, 50, 40}, {47, 37, 4, 4}, {60, 30, 100, 11}};
  for (const Window& win : windows) {
    Canvas part(win.w, win.h);
    part.text(50 - win.x, 40 - win.y, text, style);
    for (int y = 0; y < win.h; ++y) {
      for (int x = 0; x < win.w; ++x) {
        ASSERT_EQ(part.at(x, y), whole.at(win.x + x, win.y + y)) << win.x << "," << win.y << " at " << x << "," << y;
      }
    }
    EXPECT_TRUE(part.guard_intact());
  }
}

TEST(DrawText, Measures) {
  EXPECT_EQ(text_height(1), 8);
  EXPECT_EQ(text_height(3), 24);
  EXPECT_EQ(text_width("ABC", 1), 18);
  EXPECT_EQ(text_width("0123456789", 2), 120);
  EXPECT_EQ(text_width("ABC", 0), 0);
  EXPECT_EQ(text_width("", 4), 0);
}

TEST(FrameRate, TextHasTwoBlanksBeforeTheSpeed) {
  EXPECT_EQ(fps_text(60.0, 1.0), "60.0 FPS  1.00X");
  EXPECT_EQ(fps_text(59.94, 0.996), "59.9 FPS  1.00X");
  EXPECT_EQ(fps_text(0.0, 0.0), "0.0 FPS  0.00X");
  EXPECT_EQ(fps_text(1234.56, 12.345), "1234.6 FPS  12.35X");
  EXPECT_LE(fps_text(1e300, 1e300).size(), 63u);
}

TEST(FrameRate, CounterBoxSitsInTheCornerAtTheScaleOfTheWidth) {
  // The text "60.0 FPS  1.00X" has 15 characters: the box is s + 90 s wide
  // and 9 s high, from (p - s, p - s).
  struct Case {
    uint32_t width, height;
    int scale, at;
  } cases[] = {
      {320, 240, 2, 8}, {639, 480, 2, 8}, {640, 480, 2, 8}, {853, 480, 2, 8},
      {1279, 720, 2, 8}, {1280, 960, 4, 16}, {1920, 1080, 6, 24},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> image(static_cast<size_t>(c.width) * c.height, 0);
    draw_fps(image.data(), c.width, c.height, 60.0, 1.0);
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1, white = 0;
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint32_t p = image[static_cast<size_t>(y) * c.width + x];
        if (p == 0) continue;
        ASSERT_TRUE(p == 0xFFFFFFFF || p == 0xFF000000) << std::hex << p;
        white += p == 0xFFFFFFFF;
        x0 = std::min<int>(x0, x), y0 = std::min<int>(y0, y);
        x1 = std::max<int>(x1, x), y1 = std::max<int>(y1, y);
      }
    }
    EXPECT_EQ(x0, c.at - c.scale) << c.width;
    EXPECT_EQ(y0, c.at - c.scale) << c.width;
    EXPECT_EQ(x1 - x0 + 1, 91 * c.scale) << c.width;
    EXPECT_EQ(y1 - y0 + 1, 9 * c.scale) << c.width;
    // The dots of "60.0FPS1.00X" ("6" 15, "0" 19, "." 4, "F" 14, "P" 15,
    // "S" 15, "1" 10, "X" 13), each a square of the scale.
    EXPECT_EQ(white, (15 + 19 + 4 + 19 + 14 + 15 + 15 + 10 + 4 + 19 + 19 + 13) * c.scale * c.scale) << c.width;
  }
}

}  // namespace
