/*
 * Fits a picture laid out for 640 units of width to a wider screen. screen_view works out which
 * part of guest space the target shows and, from a running count of renders without outside
 * vertices, whether the content is only 4:3. WideFrameRules::apply edits a display list in place:
 * it first infers a split-screen layout from the clipped panels, then moves dividers, columns,
 * quadrants and HUD strips outward by the margin. Small far objects are decided last, once the
 * extent of the HUD on each side is known.
 */
#include "frontend/wide_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavri::frontend {

using pvr::DisplayListFrame;
using pvr::TaStrip;
using pvr::TaVertex;

uint32_t fill_mode_from_text(const std::string& text) {
  if (text == "bars") return kFillBars;
  if (text == "stretch") return kFillStretch;
  // Any other text, including an empty or differently capitalised one, selects blur.
  return kFillBlur;
}

uint32_t count_outside_vertices(const DisplayListFrame& frame) {
  uint32_t n = 0;
  for (const TaVertex& v : frame.vertices)
    if (v.x < -4.0f || v.x > 644.0f) ++n;
  return n;
}

ScreenView screen_view(uint32_t target_width, uint32_t target_height, uint32_t fb_y_clip, bool outside_vertex,
                       uint32_t fill_mode, uint32_t& narrow_run) {
  ScreenView v;
  // The visible lines, when FB_Y_CLIP names at least 240 of the 480.
  const uint32_t ymin = fb_y_clip & 0x3FF;
  const uint32_t ymax = (fb_y_clip >> 16) & 0x3FF;
  if (ymax > ymin && ymax - ymin + 1 >= 240 && ymax < 480) {
    v.y = float(ymin);
    v.height = float(ymax - ymin + 1);
  }
  // The width in guest units that matches the target's shape: 1920 x 1080 over 480 lines gives
  // 853.3. Narrower targets are raised to 640 below.
  if (target_height != 0) v.width = float(target_width) / float(target_height) * v.height;
  v.width = std::max(v.width, 640.0f);

  // The caller keeps this count between renders. One outside vertex resets it, and it stops at the
  // maximum because wrapping to 0 would make a long narrow run look new.
  if (outside_vertex)
    narrow_run = 0;
  else if (narrow_run != std::numeric_limits<uint32_t>::max())
    ++narrow_run;
  if (v.width > 641.0f && narrow_run >= kNarrowRendersFor4x3) {
    v.only_4x3 = true;
    if (fill_mode == kFillStretch) v.width = 640.0f;
  }

  // Centres the 640 units in the view and gives their edges as fractions of its width: for 853.3,
  // x is -106.7 and the middle runs from 0.125 to 0.875.
  v.x = (640.0f - v.width) / 2.0f;
  v.middle_left = -v.x / v.width;
  v.middle_right = (640.0f - v.x) / v.width;
  return v;
}

// --- The wide-frame rules -----------------------------------------------------

namespace {

struct Shape {
  float min_x, min_y, max_x, max_y;
  float cx, cy, w, h;
  float min_z;
  bool flat;     // every z exactly 1.0
  bool overlay;  // every z in [1000, 1100)
};

bool in_array(const DisplayListFrame& frame, const TaStrip& s) {
  // The sum is taken in 64 bits so that a large first index cannot wrap past the check. Rejecting
  // empty strips lets shape_of read vertex 0.
  return s.count != 0 && uint64_t(s.first) + s.count <= frame.vertices.size();
}

Shape shape_of(const DisplayListFrame& frame, const TaStrip& s) {
  const TaVertex* v = &frame.vertices[s.first];
  Shape r{v[0].x, v[0].y, v[0].x, v[0].y, 0, 0, 0, 0, v[0].z, true, true};
  for (uint32_t n = 0; n < s.count; ++n) {
    r.min_x = std::min(r.min_x, v[n].x);
    r.max_x = std::max(r.max_x, v[n].x);
    r.min_y = std::min(r.min_y, v[n].y);
    r.max_y = std::max(r.max_y, v[n].y);
    r.min_z = std::min(r.min_z, v[n].z);
    r.flat = r.flat && v[n].z == 1.0f;
    r.overlay = r.overlay && v[n].z >= 1000.0f && v[n].z < 1100.0f;
  }
  // The centre of the bounding box, not the mean of the vertices, so repeated vertices do not pull
  // it.
  r.cx = (r.min_x + r.max_x) / 2.0f;
  r.cy = (r.min_y + r.max_y) / 2.0f;
  r.w = r.max_x - r.min_x;
  r.h = r.max_y - r.min_y;
  return r;
}

void move_strip(DisplayListFrame& frame, const TaStrip& s, float d) {
  for (uint32_t n = 0; n < s.count; ++n) frame.vertices[s.first + n].x += d;
}

// Clipped inside a rectangle of at least 200 x 200 that is not the whole
// screen.
bool is_panel(const TaStrip& s) {
  if (s.clip_mode != 2) return false;
  const int x0 = s.clip_x_min, y0 = s.clip_y_min, x1 = s.clip_x_max, y1 = s.clip_y_max;
  if (x1 - x0 < 200 || y1 - y0 < 200) return false;
  return !(x0 == 0 && x1 >= 640 && y0 == 0 && y1 >= 440);
}

// Quadrants, numbered top-left, top-right, bottom-left, bottom-right.
constexpr int kRight = 1, kBottom = 2;

}  // namespace

// Edits the frame's vertices, and the clip of some strips, and returns the layout found. With no
// panels and hud_edges off, or with the layout "other", nothing moves.
WideFrameRules::Result WideFrameRules::apply(DisplayListFrame& frame, float margin, bool hud_edges) {
  Result result;
  const float m = margin;

  // Pass 1: what the panels say about the layout.
  bool any_panel = false, all_left_columns = true, all_quadrants = true, have_u = false;
  float u = 0, split = 0;
  bool covered[4] = {false, false, false, false};
  for (const std::vector<TaStrip>& list : frame.lists)
    for (const TaStrip& s : list) {
      if (!is_panel(s)) continue;
      any_panel = true;
      const int x0 = s.clip_x_min, y0 = s.clip_y_min, x1 = s.clip_x_max, y1 = s.clip_y_max;
      if (x0 == 0 && x1 < 640) {
        // A left-column layout needs every panel to start at 0 and to share one right edge, taken
        // from the first such panel.
        if (!have_u) {
          u = float(x1);
          have_u = true;
        } else if (float(x1) != u) {
          all_left_columns = false;
        }
      } else {
        all_left_columns = false;
      }
      // A panel must match both a column and a row to count as a quadrant; the sum of the two is
      // its index, so bottom right is 1 + 2 = 3.
      const int column = x0 == 0 && x1 == 320 ? 0 : x0 == 320 && x1 >= 640 ? kRight : -1;
      const int row = y0 == 0 && y1 < 300 ? 0 : y0 > 150 && y0 < 300 && y1 >= 440 ? kBottom : -1;
      if (column >= 0 && row >= 0) {
        covered[column + row] = true;
        // The inner horizontal edge: the top of a bottom panel or the bottom of a top one. The
        // last quadrant seen sets it.
        split = float(row == kBottom ? y0 : y1);
      } else {
        all_quadrants = false;
      }
    }
  if (!any_panel) {
    result.layout = WideLayout::none;
  } else if (all_left_columns && u >= 321.0f && u <= 639.0f) {
    result.layout = WideLayout::left_column;
    result.split_x = u;
    result.split_x_wide = u + m;
  } else if (all_quadrants && split != 0.0f) {
    result.layout = WideLayout::quadrants;
  } else {
    result.layout = WideLayout::other;
  }
  const bool split_screen = result.layout == WideLayout::left_column || result.layout == WideLayout::quadrants;
  const bool moving = split_screen || hud_edges;
  // With a left column the thirds are those of the column: for u = 480, centres below 160 are left
  // and above 320 right.
  const float reference = result.layout == WideLayout::left_column ? u : 640.0f;
  // -1 neither, 0 the left third, 1 the right third.
  auto side_of = [&](const Shape& sh) {
    if (sh.cx < reference / 3.0f) return 0;
    if (sh.cx > 2.0f * reference / 3.0f) return 1;
    return -1;
  };
  const float shift[2] = {-m, m};
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Inverted infinite boxes: the first element sets all four bounds, and a side without HUD
  // elements contains nothing in the final test.
  Box boxes[2] = {{kInf, kInf, -kInf, -kInf}, {kInf, kInf, -kInf, -kInf}};
  // The entries point at strips inside the frame passed in, so those of an earlier call must not
  // be used again.
  deferred_.clear();

  // Pass 2: every strip with a vertex, list by list.
  for (std::vector<TaStrip>& list : frame.lists)
    for (TaStrip& s : list) {
      if (!in_array(frame, s)) continue;
      const Shape sh = shape_of(frame, s);
      const Box box{sh.min_x, sh.min_y, sh.max_x, sh.max_y};
      const int side = side_of(sh);

      if (is_panel(s)) {
        // Small far things on a panel may follow the HUD they sit on.
        if (moving && sh.min_z > 2.0f && sh.min_z < 1000.0f && sh.w < 48.0f && sh.h < 48.0f && side >= 0)
          deferred_.push_back({&s, box, side});
        // A panel's own strips get no other rule; at most they wait in the deferred list.
        continue;
      }

      if (split_screen) {
        // A divider line: its ends follow the screen's edges and the column's.
        if (sh.flat && std::min(sh.w, sh.h) <= 4.0f && std::max(sh.w, sh.h) >= 100.0f) {
          // Vertices are moved one by one so that the line stretches: with m = 106, one from 0 to
          // 640 then runs from -106 to 746.
          for (uint32_t n = 0; n < s.count; ++n) {
            float& x = frame.vertices[s.first + n].x;
            if (x <= 0.5f)
              x -= m;
            else if (x >= 639.5f)
              x += m;
            else if (result.layout == WideLayout::left_column && std::abs(x - u) <= 2.0f)
              x += m;
          }
          continue;
        }
        if (result.layout == WideLayout::left_column) {
          if (sh.cx >= u - 3.0f) {  // right of the column
            move_strip(frame, s, m);
            continue;
          }
        } else {
          const bool right = sh.cx >= 320.0f, bottom = sh.cy >= split;
          // Quadrants that have a panel fall through to the side rule below.
          if (!covered[(right ? kRight : 0) + (bottom ? kBottom : 0)]) {
            // An uncovered quadrant's content spreads over the widened quadrant.
            const float qx0 = right ? 320.0f : 0.0f;
            const float qy0 = bottom ? split : 0.0f;
            const float qy1 = bottom ? 448.0f : split;
            const float half = right ? m / 2.0f : -m / 2.0f;
            // A background is a flat strip whose box has at least 60 % of the quadrant's area, 192
            // being 0.6 of 320. Smaller content is only moved, by half the margin.
            if (sh.flat && sh.w * sh.h >= (qy1 - qy0) * 192.0f) {
              const float qcx = qx0 + 160.0f, qcy = (qy0 + qy1) / 2.0f;
              const float scale = (m + 320.0f) / 320.0f;
              for (uint32_t n = 0; n < s.count; ++n) {
                TaVertex& v = frame.vertices[s.first + n];
                // With m = 106 the scale is 1.33125 and half is 53 in size, so a top-left
                // background from 0 to 320 comes to span -106 to 320.
                v.x = qcx + (v.x - qcx) * scale + half;
                v.y = qcy + (v.y - qcy) * scale;
              }
              // The scaling also enlarges the strip vertically, so it is clipped to keep it out of
              // the quadrant above or below.
              s.clip_mode = 2;
              s.clip_x_min = uint16_t(qx0);
              s.clip_y_min = uint16_t(qy0);
              s.clip_x_max = uint16_t(qx0 + 320.0f);
              s.clip_y_max = uint16_t(qy1);
            } else {
              move_strip(frame, s, half);
            }
            continue;
          }
        }
      }

      // The side rule: HUD elements in the side thirds go to the new edges.
      if (!moving || result.layout == WideLayout::other || side < 0) continue;
      if ((sh.flat || sh.overlay) && sh.w <= 320.0f) {
        Box& b = boxes[side];
        // The box grows by the position before the move, because the deferred boxes are also in
        // unmoved coordinates.
        b.min_x = std::min(b.min_x, sh.min_x);
        b.min_y = std::min(b.min_y, sh.min_y);
        b.max_x = std::max(b.max_x, sh.max_x);
        b.max_y = std::max(b.max_y, sh.max_y);
        move_strip(frame, s, shift[side]);
      } else if (sh.min_z > 2.0f && sh.w < 48.0f && sh.h < 48.0f) {
        // Must wait, since a HUD element that encloses it may come later in the lists.
        deferred_.push_back({&s, box, side});
      }
    }

  // Small far objects go with the HUD elements they lie within.
  for (const Deferred& d : deferred_) {
    // This is the union of that side's HUD elements, so an object lying in a gap between two of
    // them moves as well.
    const Box& b = boxes[d.side];
    if (d.box.min_x >= b.min_x && d.box.min_y >= b.min_y && d.box.max_x <= b.max_x && d.box.max_y <= b.max_y)
      move_strip(frame, *d.strip, shift[d.side]);
  }
  return result;
}

}  // namespace kavri::frontend
