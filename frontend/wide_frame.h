// Wide frames: how the guest's 640-pixel screen fills a target wider than
// 4:3, decided anew for every render that goes to the screen.
//
// screen_view works out the rectangle of the guest screen that the target
// shows: the visible lines from FB_Y_CLIP, a width of the target's shape (at
// least 640), and whether the screen is 4:3-only, which it is after 8 renders
// in a row that drew nothing beyond x -4 to 644 (menus and movies). A
// 4:3-only screen keeps black or blurred sides, or with "stretch" its 640
// guest pixels fill the whole width.
//
// WideFrameRules moves elements of a wide frame that is not 4:3-only out to
// the new edges: HUD elements in the side thirds (with their small far
// objects), the right-hand panel of a screen split into a left column, and
// the contents of the uncovered quadrants of a four-way split. It edits the
// decoded frame in place (vertex x and y, and the clip rectangles of what it
// enlarges) and names the column edge the renderer moves clips with.
//
// Everything here is computed in float, as the renderer takes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/decode/ta_decoder.h"

namespace kavri::frontend {

// The sides of a 4:3-only screen at a wider aspect (--fill-4x3).
inline constexpr uint32_t kFillBars = 0;
inline constexpr uint32_t kFillStretch = 1;
inline constexpr uint32_t kFillBlur = 2;
// "bars" and "stretch"; any other text is blur.
uint32_t fill_mode_from_text(const std::string& text);

// Vertices drawn past the 4:3 screen's sides: x below -4 or above 644.
uint32_t count_outside_vertices(const pvr::DisplayListFrame& frame);

// Consecutive screen renders without an outside vertex after which a wide
// screen is taken as 4:3-only.
inline constexpr uint32_t kNarrowRendersFor4x3 = 8;

// The guest-screen rectangle a screen render shows, and what the presenter
// needs of it.
struct ScreenView {
  float x = 0, y = 0, width = 640, height = 480;
  bool only_4x3 = false;
  // The 4:3 middle's edges as fractions of the width.
  float middle_left = 0, middle_right = 1;
  // Whether the wide-frame rules apply: a wide frame that is not 4:3-only.
  bool wide() const { return !only_4x3 && width > 641.0f; }
  // What the wide frame adds on each side.
  float margin() const { return (width - 640.0f) / 2.0f; }
};

// The view of one screen render into a target_width x target_height target.
// `narrow_run` counts the renders in a row without an outside vertex; this
// render's `outside_vertex` resets it or adds one.
ScreenView screen_view(uint32_t target_width, uint32_t target_height, uint32_t fb_y_clip, bool outside_vertex,
                       uint32_t fill_mode, uint32_t& narrow_run);

// How the screen is split, as its panels (strips clipped inside a
// rectangle of at least 200 x 200 that is not the whole screen) show it.
enum class WideLayout { none, left_column, quadrants, other };

class WideFrameRules {
 public:
  struct Result {
    WideLayout layout = WideLayout::none;
    // The left column's edge and where it moves, -1 without a left column.
    float split_x = -1.0f;
    float split_x_wide = -1.0f;
  };

  // Applies the rules to a wide frame with `margin` guest pixels added on
  // each side. `hud_edges` lets HUD elements move on screens that are not
  // split (--hud-edges on and the touch controls off screen).
  Result apply(pvr::DisplayListFrame& frame, float margin, bool hud_edges);

 private:
  struct Box {
    float min_x, min_y, max_x, max_y;
  };
  struct Deferred {
    pvr::TaStrip* strip;
    Box box;
    int side;  // 0 left, 1 right
  };
  std::vector<Deferred> deferred_;  // kept between frames
};

}  // namespace kavri::frontend
