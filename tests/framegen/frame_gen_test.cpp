// The in-between frame, on hand-built frames: which strips pair up (the
// longest common run of alike strips, and the moves a pair may make), where
// the vertices of a pair end up, which unmatched strips follow them, and the
// share returned. Expected positions are worked out by hand from the rule
// "previous + (current - previous) x factor".
#include "frontend/frame_gen.h"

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

constexpr uint32_t kOpaque = 0, kTranslucent = 2, kPunchThrough = 4;
constexpr uint32_t kPcw = 4u << 29;

struct StripWords {
  uint32_t pcw = kPcw, isp = 0xE0000000u, tsp = 0x00800000u, tcw = 0;
};

// Appends a strip of the given vertices to a list.
void add_strip(DisplayListFrame& f, uint32_t list, const std::vector<TaVertex>& vs, StripWords w = {}) {
  TaStrip s;
  s.first = uint32_t(f.vertices.size());
  s.count = uint32_t(vs.size());
  s.pcw = w.pcw | list << 24;
  s.isp_tsp = w.isp;
  s.tsp = w.tsp;
  s.tcw = w.tcw;
  f.vertices.insert(f.vertices.end(), vs.begin(), vs.end());
  f.lists[list].push_back(s);
  ++f.strips;
}

// A rectangle as a strip of four vertices, at depth z, with u and v 0-1.
std::vector<TaVertex> rect(float x0, float y0, float x1, float y1, float z = 1.0f, uint32_t colour = 0xFFFFFFFFu) {
  return {{x0, y0, z, 0, 0, colour, 0},
          {x1, y0, z, 1, 0, colour, 0},
          {x0, y1, z, 0, 1, colour, 0},
          {x1, y1, z, 1, 1, colour, 0}};
}

void add_rect(DisplayListFrame& f, uint32_t list, float x0, float y0, float x1, float y1, StripWords w = {}) {
  add_strip(f, list, rect(x0, y0, x1, y1), w);
}

// Bit for bit, so that a NaN equals itself.
bool same_vertex(const TaVertex& a, const TaVertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every vertex and strip word of the two frames equal.
::testing::AssertionResult same_frame(const DisplayListFrame& a, const DisplayListFrame& b) {
  if (a.vertices.size() != b.vertices.size()) return ::testing::AssertionFailure() << "vertex counts differ";
  for (size_t i = 0; i < a.vertices.size(); ++i)
    if (!same_vertex(a.vertices[i], b.vertices[i]))
      return ::testing::AssertionFailure()
             << "vertex " << i << " differs: (" << a.vertices[i].x << ", " << a.vertices[i].y << ") against ("
             << b.vertices[i].x << ", " << b.vertices[i].y << ")";
  for (uint32_t l = 0; l < pvr::kListCount; ++l) {
    if (a.lists[l].size() != b.lists[l].size()) return ::testing::AssertionFailure() << "list " << l << " differs";
    for (size_t i = 0; i < a.lists[l].size(); ++i) {
      const TaStrip &s = a.lists[l][i], &t = b.lists[l][i];
      if (s.first != t.first || s.count != t.count || s.pcw != t.pcw || s.tsp != t.tsp || s.tcw != t.tcw)
        return ::testing::AssertionFailure() << "strip " << i << " of list " << l << " differs";
    }
  }
  if (a.triangles.size() != b.triangles.size()) return ::testing::AssertionFailure() << "triangles differ";
  return ::testing::AssertionSuccess();
}

// A frame with strips in three lists, of several shapes and words.
DisplayListFrame busy_frame() {
  DisplayListFrame f;
  add_rect(f, kOpaque, 10, 10, 50, 50);
  add_rect(f, kOpaque, 100.25f, 20.5f, 300, 200, {kPcw | 8, 0xE0000000u, 0x00800000u, 0x1234});
  add_strip(f, kTranslucent,
            {{5, 5, 0.5f, 0.1f, 0.2f, 0x80FF0000u, 7},
             {90, 5, 0.25f, 0.9f, 0.2f, 0x80FF0000u, 7},
             {5, 90, 0.125f, 0.1f, 0.8f, 0x80FF0000u, 7}});
  add_rect(f, kPunchThrough, 600, 400, 630, 470);
  pvr::ModifierTriangle t;
  t.x[1] = 3;
  f.triangles.push_back(t);
  return f;
}

TEST(InterpolateFrame, IdenticalFramesMatchWhollyAndGiveTheSameFrame) {
  const DisplayListFrame f = busy_frame();
  DisplayListFrame out;
  for (float factor : {0.5f, 0.25f, 1.0f}) {
    EXPECT_EQ(interpolate_frame(f, f, out, factor), 1.0f) << factor;
    EXPECT_TRUE(same_frame(out, f)) << factor;
  }
}

TEST(InterpolateFrame, EmptyFramesGiveNoShare) {
  const DisplayListFrame empty;
  const DisplayListFrame f = busy_frame();
  DisplayListFrame out = f;  // filled, to see it emptied
  EXPECT_EQ(interpolate_frame(empty, empty, out, 0.5f), 0.0f);
  EXPECT_TRUE(same_frame(out, empty));
  EXPECT_EQ(interpolate_frame(f, empty, out, 0.5f), 0.0f);
  EXPECT_TRUE(same_frame(out, empty));
  // Nothing before: every strip counts, none matches.
  EXPECT_EQ(interpolate_frame(empty, f, out, 0.5f), 0.0f);
  EXPECT_TRUE(same_frame(out, f));
}

// One strip in each frame: the current one is the previous one changed.
struct PairCase {
  const char* name;
  std::vector<TaVertex> previous, current;
  StripWords previous_words, current_words;
  bool accepted;
};

TEST(InterpolateFrame, WhenTwoStripsPairUp) {
  auto moved = [](std::vector<TaVertex> vs, float dx, float dy) {
    for (TaVertex& v : vs) v.x += dx, v.y += dy;
    return vs;
  };
  auto with = [](std::vector<TaVertex> vs, size_t n, auto edit) {
    edit(vs[n]);
    return vs;
  };
  const std::vector<TaVertex> small = rect(100, 100, 110, 110);  // 10 x 10: a move must stay below 17
  const std::vector<TaVertex> big = rect(100, 100, 500, 300);    // 400 wide: below 128 decides
  StripWords other_tsp;
  other_tsp.tsp = 0x00800001u;
  StripWords other_tcw;
  other_tcw.tcw = 1;
  StripWords other_isp;
  other_isp.isp = 0xE4000000u;
  StripWords other_pcw;
  other_pcw.pcw = kPcw | 4;
  const PairCase cases[] = {
      {"a 10-pixel strip moving 16", small, moved(small, 16, 0), {}, {}, true},
      {"a 10-pixel strip moving 17 (not below 10 x 0.5 + 12)", small, moved(small, 17, 0), {}, {}, false},
      {"a 10-pixel strip moving 20 down", small, moved(small, 0, 20), {}, {}, false},
      {"a big strip moving 95", big, moved(big, 95, -95), {}, {}, true},
      {"a big strip moving 96: no longer alike", big, moved(big, 96, 0), {}, {}, false},
      {"a big strip moving 96 up", big, moved(big, 0, -96), {}, {}, false},
      {"a corner moving 127", big, with(big, 3, [](TaVertex& v) { v.x += 127; }), {}, {}, true},
      {"a corner moving 128", big, with(big, 3, [](TaVertex& v) { v.y -= 128; }), {}, {}, false},
      {"a previous vertex at z 0", with(big, 2, [](TaVertex& v) { v.z = 0; }), big, {}, {}, false},
      {"a current vertex behind the eye", big, with(big, 1, [](TaVertex& v) { v.z = -0.5f; }), {}, {}, false},
      {"a vertex at x 3999",
       with(big, 1, [](TaVertex& v) { v.x = 3999; }),
       with(big, 1, [](TaVertex& v) { v.x = 3999; }),
       {},
       {},
       true},
      {"a vertex at x 4000",
       with(big, 1, [](TaVertex& v) { v.x = 4000; }),
       with(big, 1, [](TaVertex& v) { v.x = 4000; }),
       {},
       {},
       false},
      {"a vertex at y -4000",
       with(big, 2, [](TaVertex& v) { v.y = -4000; }),
       with(big, 2, [](TaVertex& v) { v.y = -4000; }),
       {},
       {},
       false},
      {"a NaN position", big, with(big, 2, [](TaVertex& v) { v.y = std::nanf(""); }), {}, {}, false},
      {"another TSP word", big, big, {}, other_tsp, false},
      {"another texture", big, big, {}, other_tcw, false},
      {"another ISP/TSP word", big, big, other_isp, {}, false},
      {"another PCW", big, big, {}, other_pcw, false},
      {"one vertex more", big, {big[0], big[1], big[2], big[3], big[3]}, {}, {}, false},
  };
  for (const PairCase& c : cases) {
    DisplayListFrame p, cur, out;
    add_strip(p, kOpaque, c.previous, c.previous_words);
    add_strip(cur, kOpaque, c.current, c.current_words);
    const float share = interpolate_frame(p, cur, out, 0.5f);
    EXPECT_EQ(share, c.accepted ? 1.0f : 0.0f) << c.name;
    ASSERT_EQ(out.vertices.size(), c.current.size()) << c.name;
    for (size_t n = 0; n < c.current.size(); ++n) {
      if (!c.accepted) {
        EXPECT_TRUE(same_vertex(out.vertices[n], c.current[n])) << c.name << ", vertex " << n << " was moved";
        continue;
      }
      // Half-way, computed in double: these figures are exact in float.
      EXPECT_EQ(out.vertices[n].x, (double(c.previous[n].x) + c.current[n].x) / 2) << c.name << " " << n;
      EXPECT_EQ(out.vertices[n].y, (double(c.previous[n].y) + c.current[n].y) / 2) << c.name << " " << n;
    }
  }
}

TEST(InterpolateFrame, PairedVerticesMoveTheFactorOfTheWay) {
  DisplayListFrame p, c, out;
  // Previous red, current green: the colour is always the current one.
  add_strip(p, kOpaque,
            {{100, 100, 1.0f, 0.5f, 0.5f, 0xFFFF0000u, 1},
             {140, 100, 0.5f, 0.0f, 0.0f, 0xFFFF0000u, 1},
             {100, 140, 0.25f, 0.9f, 0.125f, 0xFFFF0000u, 1}});
  add_strip(c, kOpaque,
            {{108, 96, 0.5f, 0.7f, 0.3f, 0xFF00FF00u, 2},        // u and v within 0.25: blended
             {148, 96, 1.5f, 0.25f, 0.0f, 0xFF00FF00u, 2},       // u jumped by 0.25: kept
             {108, 136, 0.25f, 0.9f, 0.375f, 0xFF00FF00u, 2}});  // v jumped by 0.25: kept
  pvr::ModifierTriangle t;
  t.z[2] = 9;
  c.triangles.push_back(t);
  c.depth_min = 0.25f;
  c.depth_max = 1.5f;

  EXPECT_EQ(interpolate_frame(p, c, out, 0.25f), 1.0f);
  ASSERT_EQ(out.vertices.size(), 3u);
  const TaVertex want[] = {{102, 99, 0.875f, 0.55f, 0.45f, 0xFF00FF00u, 2},
                           {142, 99, 0.75f, 0.25f, 0.0f, 0xFF00FF00u, 2},
                           {102, 139, 0.25f, 0.9f, 0.375f, 0xFF00FF00u, 2}};
  for (int n = 0; n < 3; ++n) {
    const TaVertex& o = out.vertices[n];
    EXPECT_EQ(o.x, want[n].x) << n;
    EXPECT_EQ(o.y, want[n].y) << n;
    EXPECT_EQ(o.z, want[n].z) << n;
    EXPECT_NEAR(o.u, want[n].u, 1e-6) << n;
    EXPECT_NEAR(o.v, want[n].v, 1e-6) << n;
    EXPECT_EQ(o.base, want[n].base) << n;
    EXPECT_EQ(o.offset, want[n].offset) << n;
  }
  ASSERT_EQ(out.triangles.size(), 1u);
  EXPECT_EQ(out.triangles[0].z[2], 9.0f);
  EXPECT_EQ(out.depth_min, 0.25f);
  EXPECT_EQ(out.depth_max, 1.5f);
}

// The strips of a list are matched along the longest common run of alike
// strips; a tie skips the previous frame's strip. Each strip is told apart
// by its TSP word (tag) and moved 8 pixels, so the ones that paired are the
// ones moved back by 4.
struct RunCase {
  const char* name;
  std::vector<uint32_t> previous, current;  // tags in list order
  std::vector<bool> paired;                 // per current strip
};

TEST(InterpolateFrame, StripsPairAlongTheLongestCommonRun) {
  const RunCase cases[] = {
      {"the same strips", {1, 2, 3}, {1, 2, 3}, {true, true, true}},
      {"the first strip gone", {1, 2, 3}, {2, 3}, {true, true}},
      {"a strip inserted", {1, 2, 3}, {1, 9, 2, 3}, {true, false, true, true}},
      {"one strip replaced", {1, 2, 3}, {1, 9, 3}, {true, false, true}},
      {"two strips swapped: the tie skips the previous one", {1, 2}, {2, 1}, {true, false}},
      {"a longer run after a swap", {1, 2, 3, 4}, {2, 1, 3, 4}, {true, false, true, true}},
      {"nothing in common", {1, 2}, {3, 4, 5}, {false, false, false}},
  };
  for (const RunCase& c : cases) {
    DisplayListFrame p, cur, out;
    auto words = [](uint32_t tag) {
      StripWords w;
      w.tsp = tag;
      return w;
    };
    // Each tag on rows of its own, so no two strips share a corner.
    for (uint32_t tag : c.previous) add_rect(p, kTranslucent, 200, 50.0f * tag, 240, 50.0f * tag + 40, words(tag));
    for (uint32_t tag : c.current) add_rect(cur, kTranslucent, 208, 50.0f * tag, 248, 50.0f * tag + 40, words(tag));
    size_t pairs = 0;
    for (bool b : c.paired) pairs += b;
    EXPECT_EQ(interpolate_frame(p, cur, out, 0.5f), float(pairs) / float(c.current.size())) << c.name;
    for (size_t j = 0; j < c.current.size(); ++j) {
      const TaStrip& s = out.lists[kTranslucent][j];
      EXPECT_EQ(out.vertices[s.first].x, c.paired[j] ? 204.0f : 208.0f) << c.name << ", strip " << j;
    }
  }
}

TEST(InterpolateFrame, UnmatchedStripsFollowTheCornersTheyShare) {
  DisplayListFrame p, c, out;
  // An opaque quad that moved 8 to the right, and a punch-through one that
  // moved 4 up and shares a corner position with it in the current frame.
  add_rect(p, kOpaque, 100, 100, 140, 140);
  add_rect(c, kOpaque, 108, 100, 148, 140);
  add_rect(p, kPunchThrough, 148, 144, 188, 180);
  add_rect(c, kPunchThrough, 148, 140, 188, 176);
  // New translucent strips, none in the previous frame: one touching the
  // opaque quad's top right corner (148, 100) within an eighth of a pixel,
  // one just past that, and one on the corner both quads have at (148, 140),
  // where the opaque quad's displacement was stored first.
  add_strip(c, kTranslucent, {{148.06f, 100, 1, 0, 0, 0, 0}, {170, 60, 1, 0, 0, 0, 0}, {170, 100, 1, 0, 0, 0, 0}});
  add_strip(c, kTranslucent, {{148.07f, 100, 1, 0, 0, 0, 0}, {170, 60, 1, 0, 0, 0, 0}, {170, 100, 1, 0, 0, 0, 0}});
  add_strip(c, kTranslucent, {{148, 140, 1, 0, 0, 0, 0}, {200, 300, 1, 0, 0, 0, 0}, {148, 139.9f, 1, 0, 0, 0, 0}});

  // Two of five strips matched.
  EXPECT_EQ(interpolate_frame(p, c, out, 0.5f), 0.4f);
  const auto& t = out.lists[kTranslucent];
  auto at = [&](size_t strip, uint32_t n) { return out.vertices[t[strip].first + n]; };
  // Moved with the opaque corner by (-4, 0).
  EXPECT_FLOAT_EQ(at(0, 0).x, 144.06f);
  EXPECT_EQ(at(0, 0).y, 100.0f);
  EXPECT_EQ(at(0, 1).x, 170.0f);  // its other corners touch nothing
  EXPECT_EQ(at(0, 2).x, 170.0f);
  // 148.07 x 8 rounds to another eighth: stays.
  EXPECT_FLOAT_EQ(at(1, 0).x, 148.07f);
  // The shared corner took the opaque quad's move (-4, 0), not the
  // punch-through quad's (0, +2); 139.9 is another position.
  EXPECT_EQ(at(2, 0).x, 144.0f);
  EXPECT_EQ(at(2, 0).y, 140.0f);
  EXPECT_EQ(at(2, 1).x, 200.0f);
  EXPECT_FLOAT_EQ(at(2, 2).y, 139.9f);
  // The matched quads themselves went half-way each.
  EXPECT_EQ(out.vertices[out.lists[kOpaque][0].first].x, 104.0f);
  EXPECT_EQ(out.vertices[out.lists[kPunchThrough][0].first].y, 142.0f);
}

TEST(InterpolateFrame, ListsOfMoreThan4000StripsAreNotMatched) {
  for (size_t strips : {size_t(4000), size_t(4001)}) {
    DisplayListFrame p, c, out;
    for (size_t i = 0; i < strips; ++i) {
      add_rect(p, kOpaque, 10, 10, 20, 20);
      add_rect(c, kOpaque, 12, 10, 22, 20);
    }
    add_rect(p, kTranslucent, 10, 10, 20, 20);
    add_rect(c, kTranslucent, 12, 10, 22, 20);
    const float share = interpolate_frame(p, c, out, 0.5f);
    if (strips == 4000) {
      EXPECT_EQ(share, 1.0f);
      EXPECT_EQ(out.vertices[out.lists[kOpaque][3999].first].x, 11.0f);
    } else {
      // Only the translucent strip matched; the opaque list is left as it is
      // but for corners it shares with the translucent strip, which all of
      // its strips do.
      EXPECT_EQ(share, 1.0f / 4002.0f);
      EXPECT_EQ(out.vertices[out.lists[kTranslucent][0].first].x, 11.0f);
      EXPECT_EQ(out.vertices[out.lists[kOpaque][4000].first].x, 11.0f);
    }
  }
  // More previous strips than 4000 stop the matching too.
  DisplayListFrame p, c, out;
  for (int i = 0; i < 4001; ++i) add_rect(p, kOpaque, 10, 10, 20, 20);
  add_rect(c, kOpaque, 10, 10, 20, 20);
  EXPECT_EQ(interpolate_frame(p, c, out, 0.5f), 0.0f);
}

TEST(InterpolateFrame, StripsOutsideTheVertexArrayAreLeftAlone) {
  DisplayListFrame p = busy_frame(), c = busy_frame(), out;
  c.lists[kOpaque][1].first = uint32_t(c.vertices.size()) - 2;  // runs past the end
  p.lists[kOpaque][1].first = uint32_t(p.vertices.size()) - 2;
  EXPECT_EQ(interpolate_frame(p, c, out, 0.5f), 3.0f / 4.0f);
  EXPECT_TRUE(same_frame(out, c));
}

TEST(InterpolateFrame, ASteadySceneAllocatesNothing) {
  DisplayListFrame p = busy_frame(), c = busy_frame(), out;
  for (TaVertex& v : c.vertices) v.x += 6;
  FrameMatcher matcher;
  // The first frame sizes the buffers; the next ones of that size reuse them.
  ASSERT_EQ(interpolate_frame(p, c, out, 0.5f, matcher), 1.0f);
  float shares = 0;
  EXPECT_EQ(test::allocations_during([&] {
              for (int i = 0; i < 3; ++i) shares += interpolate_frame(p, c, out, 0.5f, matcher);
            }),
            0u);
  EXPECT_EQ(shares, 3.0f);
  EXPECT_EQ(out.vertices[0].x, 13.0f);
}

// What the front end keeps for frame generation, as the templates take it.
struct Keeper {
  DisplayListFrame previous_frame, generated_frame;
  bool previous_valid = false, generated_ready = false, real_frame_pending = false, show_generated = false;
  uint64_t generated = 0, skipped = 0;
  FrameMatcher frame_matcher;
};

// n opaque strips of which the first `alike` moved 4 pixels and the rest 200.
DisplayListFrame moved_strips(const DisplayListFrame& base, size_t alike) {
  DisplayListFrame f = base;
  for (size_t j = 0; j < f.lists[kOpaque].size(); ++j) {
    const TaStrip& s = f.lists[kOpaque][j];
    for (uint32_t n = 0; n < s.count; ++n) f.vertices[s.first + n].x += j < alike ? 4.0f : 200.0f;
  }
  return f;
}

DisplayListFrame strips(size_t n) {
  DisplayListFrame f;
  for (size_t j = 0; j < n; ++j) add_rect(f, kOpaque, 10, 20.0f + 30.0f * j, 50, 40.0f + 30.0f * j);
  return f;
}

TEST(InBetweenFrames, MadeBetweenTwoScreenRendersThatMostlyMatch) {
  const DisplayListFrame five = strips(5), nine = strips(9);
  struct Step {
    const char* name;
    DisplayListFrame frame;
    bool to_screen;
    bool render_ok;
    bool rendered;  // render_generated was called
    uint64_t generated, skipped;
  } const steps[] = {
      {"the first render", five, true, true, false, 0, 0},
      {"every strip moved a little", moved_strips(five, 5), true, true, true, 1, 0},
      {"a render to a texture", nine, false, true, false, 1, 0},
      {"the first screen render after it", five, true, true, false, 1, 0},
      {"the in-between frame fails to render", moved_strips(five, 5), true, false, true, 1, 1},
      {"three strips of five matched: 0.6", moved_strips(five, 3), true, true, true, 2, 1},
      {"nine strips after five", nine, true, true, false, 2, 2},
      {"five of nine matched: below 0.6", moved_strips(nine, 5), true, true, false, 2, 3},
      {"the same frame again", moved_strips(nine, 5), true, true, true, 3, 3},
  };
  Keeper k;
  k.generated_ready = true;  // from before: cleared by every render
  for (const Step& s : steps) {
    bool called = false;
    generate_in_between_frame(k, s.frame, s.to_screen, [&] {
      called = true;
      return s.render_ok;
    });
    EXPECT_EQ(called, s.rendered) << s.name;
    EXPECT_EQ(k.generated, s.generated) << s.name;
    EXPECT_EQ(k.skipped, s.skipped) << s.name;
    EXPECT_EQ(k.generated_ready, s.rendered && s.render_ok) << s.name;
    EXPECT_EQ(k.previous_valid, s.to_screen) << s.name;
    EXPECT_TRUE(same_frame(k.previous_frame, s.frame)) << s.name;
  }
  // The last in-between frame is the frame itself: nothing moved.
  const DisplayListFrame& g = k.generated_frame;
  for (size_t j = 0; j < 9; ++j) EXPECT_EQ(g.vertices[g.lists[kOpaque][j].first].x, j < 5 ? 14.0f : 210.0f) << j;
}

TEST(InBetweenFrames, ASteadySceneAllocatesNothing) {
  DisplayListFrame a = busy_frame(), b = busy_frame();
  for (TaVertex& v : b.vertices) v.x += 6;
  Keeper k;
  auto render = [] { return true; };
  generate_in_between_frame(k, a, true, render);
  generate_in_between_frame(k, b, true, render);
  EXPECT_EQ(test::allocations_during([&] {
              for (int i = 0; i < 4; ++i) generate_in_between_frame(k, i % 2 ? b : a, true, render);
            }),
            0u);
  EXPECT_EQ(k.generated, 5u);
}

TEST(InBetweenFrames, ShownAtTheEndOfVerticalBlankWhenReadyAndTheEditorIsClosed) {
  struct Case {
    bool frame_gen, ready, editor;
    bool shown;
  } const cases[] = {
      {true, true, false, true},   {true, true, true, false},   {true, false, false, false},
      {false, true, false, false}, {false, false, true, false},
  };
  for (const Case& c : cases) {
    Keeper k;
    k.generated_ready = c.ready;
    k.show_generated = true;  // from before: always decided afresh
    EXPECT_EQ(start_in_between_frame(k, c.frame_gen, c.editor), c.shown);
    EXPECT_EQ(k.show_generated, c.shown);
    EXPECT_EQ(k.real_frame_pending, c.shown);
    EXPECT_EQ(k.generated_ready, c.ready && !c.shown);
  }
}

TEST(InBetweenFrames, TheRealFrameComesHalfAFrameLater) {
  struct Case {
    uint32_t spg_load;
    uint64_t line_period;
    uint64_t cycles;
  } const cases[] = {
      {262u << 16 | 857, 12711, 1671496},          // 263 lines of 12,711 cycles: 3,342,993, halved down
      {524u << 16 | 857, 12710, 3336375},          // 525 lines
      {0xFC000000u | 262u << 16, 12711, 1671496},  // bits above the line count ignored
      {0, 1000, 500},                              // one line
      {0x3FFu << 16, 3, 1536},                     // 1024 lines
  };
  for (const Case& c : cases) EXPECT_EQ(half_frame_cycles(c.spg_load, c.line_period), c.cycles) << c.spg_load;
}

TEST(PositionKey, EighthsOfAPixel) {
  struct Case {
    float x, y;
    uint64_t key;
  } const cases[] = {
      {0, 0, 0},
      {1, 2, 8ull << 32 | 16},
      {0.0625f, 0.0624f, 1ull << 32 | 0},  // a half rounds away from zero
      {-1, -0.0625f, 0xFFFFFFF8ull << 32 | 0xFFFFFFFFull},
      {639.9375f, 479.875f, 5120ull << 32 | 3839},
  };
  for (const Case& c : cases) EXPECT_EQ(position_key(c.x, c.y), c.key) << c.x << ", " << c.y;
}

TEST(PositionMap, KeepsTheFirstEntryThroughGrowthAndForgetsOnRestart) {
  PositionMap map;
  map.start(4);  // room for far fewer than are stored
  for (uint64_t k = 0; k < 5000; ++k) map.insert_first(k * 0x9E3779B97F4A7C15ull, {float(k), -float(k)});
  for (uint64_t k = 0; k < 5000; ++k) map.insert_first(k * 0x9E3779B97F4A7C15ull, {1e9f, 1e9f});
  EXPECT_EQ(map.size(), 5000u);
  for (uint64_t k = 0; k < 5000; ++k) {
    const PositionMap::Displacement* d = map.find(k * 0x9E3779B97F4A7C15ull);
    ASSERT_NE(d, nullptr) << k;
    EXPECT_EQ(d->dx, float(k));
    EXPECT_EQ(d->dy, -float(k));
  }
  EXPECT_EQ(map.find(1), nullptr);
  map.start(10);
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.find(0), nullptr);
  EXPECT_EQ(map.find(0x9E3779B97F4A7C15ull), nullptr);
  map.insert_first(0, {2, 3});
  ASSERT_NE(map.find(0), nullptr);
  EXPECT_EQ(map.find(0)->dx, 2.0f);
}

}  // namespace
}  // namespace kavri::frontend
