// The view of a screen render in a windowed run: which part of the guest
// screen the main target shows, whether the screen is 4:3-only (and so how
// the presenter fills the sides), and, for a wide frame that is not, the
// wide-frame rules applied to the decoded frame before it is drawn.
#include "frontend/live.h"
#include "frontend/wide_frame.h"

namespace kavri::frontend {

namespace {

constexpr uint32_t kFbYClip = (0x005F806Cu - pvr::Core::kRegisterBase) / 4;

}  // namespace

void Live::adapt_screen_view(bool outside_vertex) {
  const ScreenView v =
      screen_view(target.width, target.height, core.registers[kFbYClip], outside_vertex, fill_mode, narrow_run);
  only_4x3 = v.only_4x3;
  middle_left = v.middle_left;
  middle_right = v.middle_right;
  params.x = v.x;
  params.y = v.y;
  params.width = v.width;
  params.height = v.height;
  params.split_x = -1.0f;
  params.split_x_wide = -1.0f;
  if (!v.wide()) return;
  // HUD elements keep their place while the touch controls are on screen,
  // which would cover the edges they would move to.
  const WideFrameRules::Result r = wide_rules.apply(decoder, v.margin(), hud_edges && !touch_shown());
  params.split_x = r.split_x;
  params.split_x_wide = r.split_x_wide;
}

}  // namespace kavri::frontend
