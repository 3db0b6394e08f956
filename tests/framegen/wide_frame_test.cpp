// Wide frames on hand-built frames: the view of the guest screen a render
// gets (lines, width, the 4:3-only decision and its edges), and the moves of
// the wide-frame rules for unsplit screens with HUD elements, a screen split
// into a left column and a four-way split. Expected figures are worked out
// by hand: at 854 x 480 the margin is (854 - 640) / 2 = 107.
#include "frontend/wide_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/framegen/allocation_count.h"

namespace kavri::frontend {
namespace {

using pvr::DisplayListFrame;
using pvr::TaStrip;
using pvr::TaVertex;

uint32_t y_clip(uint32_t ymin, uint32_t ymax) { return ymax << 16 | ymin; }

TEST(ScreenView, LinesFromTheVerticalClip) {
  struct Case {
    const char* name;
    uint32_t fb_y_clip;
    float y, height;
  } const cases[] = {
      {"lines 16 to 463", y_clip(16, 463), 16, 448},
      {"lines 0 to 479", y_clip(0, 479), 0, 480},
      {"240 lines", y_clip(100, 339), 100, 240},
      {"only 200 lines", y_clip(100, 299), 0, 480},
      {"239 lines", y_clip(100, 338), 0, 480},
      {"past line 479", y_clip(10, 480), 0, 480},
      {"reversed", y_clip(463, 16), 0, 480},
      {"unset", 0, 0, 480},
      {"bits above the fields ignored", 0xFC00FC00u | y_clip(16, 463), 16, 448},
  };
  for (const Case& c : cases) {
    uint32_t run = 0;
    const ScreenView v = screen_view(640, 480, c.fb_y_clip, true, kFillBlur, run);
    EXPECT_EQ(v.y, c.y) << c.name;
    EXPECT_EQ(v.height, c.height) << c.name;
    EXPECT_EQ(v.width, 640.0f) << c.name;
    EXPECT_EQ(v.x, 0.0f) << c.name;
  }
}

TEST(ScreenView, WidthFollowsTheTargetsShapeAndNeverFallsBelow640) {
  struct Case {
    uint32_t tw, th, fb_y_clip;
    double width;
  } const cases[] = {
      {854, 480, 0, 854},
      {1920, 1080, 0, 853.3333},
      {854, 480, y_clip(16, 463), 797.0667},  // 854 / 480 x 448
      {640, 480, y_clip(16, 463), 640},       // 597.33 raised to 640
      {600, 480, 0, 640},
      {2560, 1080, 0, 1137.7778},
  };
  for (const Case& c : cases) {
    uint32_t run = 0;
    const ScreenView v = screen_view(c.tw, c.th, c.fb_y_clip, true, kFillBlur, run);
    EXPECT_NEAR(v.width, c.width, 1e-3) << c.tw << "x" << c.th;
    EXPECT_NEAR(v.x, (640 - c.width) / 2, 1e-3) << c.tw << "x" << c.th;
    EXPECT_NEAR(v.middle_left, (c.width - 640) / 2 / c.width, 1e-6) << c.tw << "x" << c.th;
    EXPECT_NEAR(v.middle_right, (c.width + 640) / 2 / c.width, 1e-6) << c.tw << "x" << c.th;
  }
}

TEST(ScreenView, EightNarrowRendersInARowMakeAScreen4x3Only) {
  for (uint32_t mode : {kFillBars, kFillStretch, kFillBlur}) {
    uint32_t run = 0;
    // Renders 1-7 without an outside vertex stay wide, the 8th is 4:3-only.
    for (int render = 1; render <= 8; ++render) {
      const ScreenView v = screen_view(854, 480, 0, false, mode, run);
      EXPECT_EQ(run, uint32_t(render));
      EXPECT_EQ(v.only_4x3, render == 8) << mode << " render " << render;
      EXPECT_EQ(v.wide(), render < 8) << mode << " render " << render;
      if (render < 8 || mode != kFillStretch) {
        EXPECT_EQ(v.width, 854.0f);
        EXPECT_EQ(v.x, -107.0f);
        EXPECT_FLOAT_EQ(v.middle_left, 107.0f / 854.0f);
        EXPECT_FLOAT_EQ(v.middle_right, 747.0f / 854.0f);
      } else {
        // Stretched: the guest's 640 pixels over the whole target.
        EXPECT_EQ(v.width, 640.0f);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.middle_left, 0.0f);
        EXPECT_EQ(v.middle_right, 1.0f);
      }
    }
    // One vertex past the edge makes it wide again and starts the count over.
    ScreenView v = screen_view(854, 480, 0, true, mode, run);
    EXPECT_EQ(run, 0u);
    EXPECT_FALSE(v.only_4x3);
    EXPECT_EQ(v.width, 854.0f);
    for (int render = 1; render <= 7; ++render) v = screen_view(854, 480, 0, false, mode, run);
    EXPECT_FALSE(v.only_4x3);
    v = screen_view(854, 480, 0, false, mode, run);
    EXPECT_TRUE(v.only_4x3);
  }
}

TEST(ScreenView, At4x3TheRunCountsButNothingIs4x3Only) {
  uint32_t run = 0;
  for (int render = 1; render <= 20; ++render) {
    const ScreenView v = screen_view(1280, 960, 0, false, kFillStretch, run);
    EXPECT_FALSE(v.only_4x3);
    EXPECT_FALSE(v.wide());
    EXPECT_EQ(v.width, 640.0f);
    EXPECT_EQ(v.x, 0.0f);
  }
  EXPECT_EQ(run, 20u);
  // 641 wide is still not wide enough.
  run = 100;
  const ScreenView v = screen_view(641, 480, 0, false, kFillStretch, run);
  EXPECT_FALSE(v.only_4x3);
  EXPECT_EQ(v.width, 641.0f);
}

TEST(WideFrame, OutsideVerticesAndFillModes) {
  DisplayListFrame f;
  for (float x : {-4.0f, 644.0f, 0.0f, 320.0f, std::nanf(""), -4.001f, 644.001f, -1e30f})
    f.vertices.push_back({x, 0, 1, 0, 0, 0, 0});
  EXPECT_EQ(count_outside_vertices(f), 3u);
  EXPECT_EQ(fill_mode_from_text("bars"), kFillBars);
  EXPECT_EQ(fill_mode_from_text("stretch"), kFillStretch);
  EXPECT_EQ(fill_mode_from_text("blur"), kFillBlur);
  EXPECT_EQ(fill_mode_from_text("Stretch"), kFillBlur);
  EXPECT_EQ(fill_mode_from_text(""), kFillBlur);
}

// --- The rules ------------------------------------------------------------------

constexpr float kMargin = 107.0f;

struct Clip {
  uint16_t x0, y0, x1, y1;
};

// Appends a rectangle strip at depth z, clipped inside `clip` when given.
size_t add_rect(DisplayListFrame& f, uint32_t list, float x0, float y0, float x1, float y1, float z = 1.0f,
                const Clip* clip = nullptr) {
  TaStrip s;
  s.first = uint32_t(f.vertices.size());
  s.count = 4;
  s.pcw = 4u << 29 | list << 24;
  if (clip) {
    s.clip_mode = 2;
    s.clip_x_min = clip->x0;
    s.clip_y_min = clip->y0;
    s.clip_x_max = clip->x1;
    s.clip_y_max = clip->y1;
  }
  for (float y : {y0, y1})
    for (float x : {x0, x1}) f.vertices.push_back({x, y, z, 0, 0, 0, 0});
  f.lists[list].push_back(s);
  return f.lists[list].size() - 1;
}

// The x of the strip's vertices, in order, less the x they had.
std::vector<float> moves(const DisplayListFrame& after, const DisplayListFrame& before, uint32_t list, size_t strip) {
  std::vector<float> d;
  const TaStrip& s = after.lists[list][strip];
  for (uint32_t n = 0; n < s.count; ++n) d.push_back(after.vertices[s.first + n].x - before.vertices[s.first + n].x);
  return d;
}
std::vector<float> all(float d) { return {d, d, d, d}; }

bool unchanged(const DisplayListFrame& a, const DisplayListFrame& b) {
  if (a.vertices.size() != b.vertices.size()) return false;
  return std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(TaVertex)) == 0;
}

TEST(WideFrameRules, UnsplitScreensMoveHudElementsOnlyWithHudEdges) {
  DisplayListFrame f;
  add_rect(f, 0, 0, 200, 100, 300, 1.0f);     // a flat HUD strip 100 wide centred at 50
  add_rect(f, 2, 560, 20, 620, 60, 1050.0f);  // overlay depth in the right third
  add_rect(f, 0, 300, 200, 340, 240, 1.0f);   // the middle third: stays
  add_rect(f, 0, 100, 10, 440, 50, 1.0f);     // centred at 270: the middle third
  add_rect(f, 0, 10, 300, 340, 320, 1.0f);    // 330 wide, centred at 175 (left third): too wide
  add_rect(f, 0, 20, 220, 40, 240, 5.0f);     // small and far, on the left HUD strip: follows
  add_rect(f, 0, 20, 290, 40, 310, 5.0f);     // small and far, off the HUD strip: stays
  add_rect(f, 0, 20, 220, 80, 280, 5.0f);     // 60 wide: not small, stays
  add_rect(f, 0, 570, 30, 590, 50, 1.5f);     // small but near (z 1.5): stays
  add_rect(f, 4, 580, 25, 600, 55, 3.0f);     // small and far, on the overlay strip: follows
  add_rect(f, 4, -100, 0, 220, 10, 1.0f);     // exactly 320 wide, centred at 60: moves
  const DisplayListFrame before = f;

  WideFrameRules rules;
  DisplayListFrame g = f;
  WideFrameRules::Result r = rules.apply(g, kMargin, false);
  EXPECT_EQ(r.layout, WideLayout::none);
  EXPECT_EQ(r.split_x, -1.0f);
  EXPECT_EQ(r.split_x_wide, -1.0f);
  EXPECT_TRUE(unchanged(g, before)) << "without --hud-edges nothing moves";

  r = rules.apply(f, kMargin, true);
  EXPECT_EQ(r.layout, WideLayout::none);
  EXPECT_EQ(moves(f, before, 0, 0), all(-kMargin));
  EXPECT_EQ(moves(f, before, 2, 0), all(kMargin));
  EXPECT_EQ(moves(f, before, 0, 1), all(0));
  EXPECT_EQ(moves(f, before, 0, 2), all(0));
  EXPECT_EQ(moves(f, before, 0, 3), all(0));
  EXPECT_EQ(moves(f, before, 0, 4), all(-kMargin));
  EXPECT_EQ(moves(f, before, 0, 5), all(0));
  EXPECT_EQ(moves(f, before, 0, 6), all(0));
  EXPECT_EQ(moves(f, before, 0, 7), all(0));
  EXPECT_EQ(moves(f, before, 4, 0), all(kMargin));
  EXPECT_EQ(moves(f, before, 4, 1), all(-kMargin));
}

TEST(WideFrameRules, ASteadySceneAllocatesNothing) {
  // Small far strips deferred on both sides, every frame the same.
  DisplayListFrame f;
  add_rect(f, 0, 0, 200, 100, 300, 1.0f);
  add_rect(f, 0, 20, 220, 40, 240, 5.0f);
  add_rect(f, 0, 560, 20, 620, 60, 1.0f);
  add_rect(f, 0, 570, 30, 590, 50, 5.0f);
  WideFrameRules rules;
  DisplayListFrame g = f;
  rules.apply(g, kMargin, true);
  EXPECT_EQ(test::allocations_during([&] {
              for (int i = 0; i < 3; ++i) {
                g = f;
                rules.apply(g, kMargin, true);
              }
            }),
            0u);
  EXPECT_FLOAT_EQ(g.vertices[4].x, 20.0f - kMargin);
}

TEST(WideFrameRules, AFullScreenClipIsNoPanel) {
  const Clip full[] = {{0, 0, 640, 480}, {0, 0, 640, 440}, {0, 0, 1000, 1000}};
  for (const Clip& c : full) {
    DisplayListFrame f;
    add_rect(f, 0, 0, 0, 640, 480, 1.0f, &c);
    add_rect(f, 0, 500, 10, 520, 30, 1.0f);
    const DisplayListFrame before = f;
    WideFrameRules rules;
    EXPECT_EQ(rules.apply(f, kMargin, false).layout, WideLayout::none) << c.x1 << "x" << c.y1;
    EXPECT_TRUE(unchanged(f, before));
  }
  // Too small to be a panel: 199 wide or 199 high.
  const Clip small[] = {{0, 0, 199, 480}, {0, 0, 480, 199}};
  for (const Clip& c : small) {
    DisplayListFrame f;
    add_rect(f, 0, 0, 0, 100, 100, 1.0f, &c);
    WideFrameRules rules;
    EXPECT_EQ(rules.apply(f, kMargin, false).layout, WideLayout::none);
  }
}

TEST(WideFrameRules, ALeftColumnKeepsItsPanelAndMovesWhatIsRightOfIt) {
  const Clip column{0, 0, 480, 480};
  DisplayListFrame f;
  add_rect(f, 0, 0, 0, 480, 480, 20.0f, &column);   // the column's picture: a panel, stays
  add_rect(f, 0, 490, 100, 510, 140, 1.0f);         // centred at x 500, right of the column
  add_rect(f, 2, 472, 100, 483, 140, 9.0f);         // centred at 477.5 >= 480 - 3: right of it too
  add_rect(f, 0, 200, 100, 300, 140, 1.0f);         // centred at 250, the column's middle third: stays
  add_rect(f, 0, 20, 100, 60, 140, 1.0f);           // the column's left third (below 160)
  add_rect(f, 0, 330, 400, 460, 420, 1.0f);         // centred at 395: the column's right third
  add_rect(f, 0, 479, 0, 481, 480, 1.0f);           // a divider on the column edge
  add_rect(f, 0, 0, 239, 640, 241, 1.0f);           // a divider across the screen
  add_rect(f, 0, 200, 0, 202, 480, 5.0f);           // a line that is not flat: stays (middle third)
  add_rect(f, 0, 30, 110, 50, 130, 5.0f, &column);  // a small far panel strip on the left HUD strip
  add_rect(f, 0, 30, 110, 50, 130, 1000, &column);  // the same at overlay depth: stays
  add_rect(f, 0, 140, 200, 180, 210, 1.0f);         // centred at 160, a third of 480: stays
  add_rect(f, 0, 300, 200, 340, 210, 1.0f);         // centred at 320, two thirds: stays
  const DisplayListFrame before = f;

  WideFrameRules rules;
  const WideFrameRules::Result r = rules.apply(f, kMargin, false);
  EXPECT_EQ(r.layout, WideLayout::left_column);
  EXPECT_EQ(r.split_x, 480.0f);
  EXPECT_EQ(r.split_x_wide, 587.0f);
  EXPECT_EQ(moves(f, before, 0, 0), all(0));
  EXPECT_EQ(moves(f, before, 0, 1), all(kMargin));
  // Centred at 500 before, 607 after.
  EXPECT_EQ(f.vertices[f.lists[0][1].first].x + 10, 607.0f);
  EXPECT_EQ(moves(f, before, 2, 0), all(kMargin));
  EXPECT_EQ(moves(f, before, 0, 2), all(0));
  EXPECT_EQ(moves(f, before, 0, 3), all(-kMargin));
  EXPECT_EQ(moves(f, before, 0, 4), all(kMargin));
  EXPECT_EQ(moves(f, before, 0, 5), all(kMargin));  // 479 and 481 are within 2 of the edge
  EXPECT_EQ(moves(f, before, 0, 6), (std::vector<float>{-kMargin, kMargin, -kMargin, kMargin}));
  EXPECT_EQ(moves(f, before, 0, 7), all(0));
  EXPECT_EQ(moves(f, before, 0, 8), all(-kMargin));
  EXPECT_EQ(moves(f, before, 0, 9), all(0));
  EXPECT_EQ(moves(f, before, 0, 10), all(0));
  EXPECT_EQ(moves(f, before, 0, 11), all(0));
}

TEST(WideFrameRules, PanelsThatDisagreeMakeNoSplit) {
  const Clip a{0, 0, 480, 480}, b{0, 0, 400, 480}, narrow{0, 0, 320, 480}, wide{0, 0, 639, 480},
      off_left{10, 0, 480, 480};
  struct Case {
    const char* name;
    std::vector<Clip> panels;
    WideLayout layout;
  } const cases[] = {
      {"two column edges", {a, b}, WideLayout::other},
      {"one column edge twice", {a, a}, WideLayout::left_column},
      {"a column at 320", {narrow}, WideLayout::other},
      {"a column at 639", {wide}, WideLayout::left_column},
      {"a panel not at the left edge", {off_left}, WideLayout::other},
  };
  for (const Case& c : cases) {
    DisplayListFrame f;
    for (const Clip& p : c.panels) add_rect(f, 0, 0, 0, 100, 100, 1.0f, &p);
    add_rect(f, 0, 20, 10, 60, 30, 1.0f);  // a HUD strip in the left third
    const DisplayListFrame before = f;
    WideFrameRules rules;
    EXPECT_EQ(rules.apply(f, kMargin, true).layout, c.layout) << c.name;
    if (c.layout == WideLayout::other)
      EXPECT_TRUE(unchanged(f, before)) << c.name << ": the side rule is off, --hud-edges or not";
  }
}

TEST(WideFrameRules, UncoveredQuadrantsSpreadOverTheWideQuadrant) {
  const Clip top_left{0, 0, 320, 240}, top_right{320, 0, 640, 240};
  DisplayListFrame f;
  add_rect(f, 0, 0, 0, 320, 240, 1.0f, &top_left);
  add_rect(f, 0, 320, 0, 640, 240, 1.0f, &top_right);
  add_rect(f, 0, 0, 240, 320, 448, 1.0f);    // fills the bottom-left quadrant
  add_rect(f, 0, 400, 300, 440, 340, 1.0f);  // small, bottom right: moves by half the margin
  add_rect(f, 0, 340, 250, 620, 440, 5.0f);  // big but not flat, bottom right: moves by half
  add_rect(f, 2, 20, 20, 60, 60, 1.0f);      // top left is covered: the side rule moves it
  add_rect(f, 0, 319, 0, 321, 448, 1.0f);    // the divider between the columns: stays
  add_rect(f, 0, 0, 239, 640, 241, 1.0f);    // the divider between the rows
  const DisplayListFrame before = f;

  WideFrameRules rules;
  const WideFrameRules::Result r = rules.apply(f, kMargin, false);
  EXPECT_EQ(r.layout, WideLayout::quadrants);
  EXPECT_EQ(r.split_x, -1.0f);
  EXPECT_EQ(moves(f, before, 0, 0), all(0));
  EXPECT_EQ(moves(f, before, 0, 1), all(0));
  // Scaled by 427 / 320 about (160, 344), then moved by -53.5: x from -107
  // to 320, y from 344 -/+ 104 x 427 / 320 = 138.775.
  const TaStrip& q = f.lists[0][2];
  const float want_x[] = {-107, 320, -107, 320};
  const float want_y[] = {205.225f, 205.225f, 482.775f, 482.775f};
  for (uint32_t n = 0; n < 4; ++n) {
    EXPECT_NEAR(f.vertices[q.first + n].x, want_x[n], 1e-3) << n;
    EXPECT_NEAR(f.vertices[q.first + n].y, want_y[n], 1e-3) << n;
  }
  EXPECT_EQ(q.clip_mode, 2u);
  EXPECT_EQ(q.clip_x_min, 0);
  EXPECT_EQ(q.clip_y_min, 240);
  EXPECT_EQ(q.clip_x_max, 320);
  EXPECT_EQ(q.clip_y_max, 448);
  EXPECT_EQ(moves(f, before, 0, 3), all(kMargin / 2));
  EXPECT_EQ(moves(f, before, 0, 4), all(kMargin / 2));
  EXPECT_EQ(moves(f, before, 2, 0), all(-kMargin));
  EXPECT_EQ(moves(f, before, 0, 5), all(0));
  EXPECT_EQ(moves(f, before, 0, 6), (std::vector<float>{-kMargin, kMargin, -kMargin, kMargin}));
}

TEST(WideFrameRules, QuadrantPanelsSetTheSplitLine) {
  // Bottom panels: the split is their top edge, which must lie in (150, 300).
  const Clip bottom_left{0, 200, 320, 480}, bottom_right{320, 200, 640, 448}, too_high{0, 150, 320, 480};
  DisplayListFrame f;
  add_rect(f, 0, 0, 0, 10, 10, 1.0f, &bottom_left);
  add_rect(f, 0, 0, 0, 10, 10, 1.0f, &bottom_right);
  add_rect(f, 0, 100, 50, 140, 90, 1.0f);    // top left, uncovered above y 200: moves by -53.5
  add_rect(f, 0, 280, 290, 300, 310, 1.0f);  // bottom left, covered, in the middle third: stays
  const DisplayListFrame before = f;
  WideFrameRules rules;
  EXPECT_EQ(rules.apply(f, kMargin, false).layout, WideLayout::quadrants);
  EXPECT_EQ(moves(f, before, 0, 2), all(-kMargin / 2));
  EXPECT_EQ(moves(f, before, 0, 3), all(0));

  DisplayListFrame g;
  add_rect(g, 0, 0, 0, 10, 10, 1.0f, &too_high);
  WideFrameRules again;
  EXPECT_EQ(again.apply(g, kMargin, false).layout, WideLayout::other);
}

}  // namespace
}  // namespace kavri::frontend
