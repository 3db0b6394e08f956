// A virtual pad for touch screens: nine round buttons and an analog stick
// drawn over the picture and driven by SDL's finger events. The fingers
// become values (0..1) of the 15 pad controls, which the sampling reads for
// port A; the controls draw themselves into the overlay image.
//
// Positions are in units of the screen height: y runs from 0 at the top to
// 1 at the bottom, x from 0 at the left edge to the aspect (width / height)
// at the right edge. The layout suits a driving title: "GAS" and "FRENO" on
// the triggers, "CAM" and "ATRAS" on the d-pad.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/bindings.h"

namespace kavri::frontend {

struct TouchButton {
  int32_t control;       // the PadControl it presses
  const char* label;
  float x, y;            // the centre; x from the right edge when right_anchored
  float radius;
  bool right_anchored;   // the centre is at aspect - x
  bool pressed = false;  // a finger is on it
};

struct TouchPoint {
  uint64_t finger;  // SDL's id
  int32_t button;   // index into the buttons; -1 for none and for the stick's finger
  float x, y;       // screen-height units
};

class TouchControls {
 public:
  static constexpr int kControls = static_cast<int>(kPadControls);

  // The nine buttons at a 16:9 aspect; no fingers, the stick idle, all
  // values 0, the drawing out of date.
  TouchControls();

  // The screen's width / height; 1 when it is not above 1 (a portrait
  // window is drawn as a square one). START stays in the middle.
  void set_aspect(float a);

  // SDL's normalised finger positions (0..1 of the window's width and
  // height). A finger that lands on no button, in the left part of the
  // screen below the top strip, takes the stick when it is idle; a finger
  // may slide from button to button and off. A cancelled finger is lifted.
  void finger_down(uint64_t finger, float nx, float ny);
  void finger_motion(uint64_t finger, float nx, float ny);
  void finger_up(uint64_t finger);

  // The value of one pad control, 0..1.
  float value(int32_t control) const;
  // Whether the controls are shown and sampled: always, or in the automatic
  // mode while no gamepad is open.
  bool active(bool gamepad_open) const { return mode == 2 || (mode == 1 && !gamepad_open); }
  // The nearest button whose centre lies within 1.3 radii of (x, y), the
  // first of equals; -1 for none.
  int32_t hit_test(float x, float y) const;
  // Recomputes the buttons' pressed flags and the values from the fingers;
  // marks the drawing out of date when a value changed or the stick is held.
  void update_values();
  // Draws the stick and the buttons into an image of `width` x `height`
  // pixels (stride = width); every colour is a grey. Clears `dirty`.
  void draw(uint32_t* pixels, uint32_t width, uint32_t height);

  float aspect = 16.0f / 9.0f;
  std::vector<TouchButton> buttons;
  std::vector<TouchPoint> touches;  // fingers down, in arrival order
  bool stick_active = false;
  uint64_t stick_finger = 0;
  float stick_origin[2] = {0.0f, 0.0f};   // where the stick's finger went down
  float stick_current[2] = {0.0f, 0.0f};  // where it is now
  float values[kControls] = {};
  bool dirty = true;  // the drawing is out of date
  int32_t mode = 0;   // 0 off, 1 auto, 2 always (--touch)
};

// Composites a straight-alpha colour (`rgb`, alpha 0 in the top byte) at
// alpha `a` over a straight-alpha pixel ("over"): nothing for a <= 0, a
// capped at 1.
void blend_pixel(uint32_t& pixel, uint32_t rgb, float a);

// An anti-aliased disc of radius r centred on (cx, cy) in pixels, filled
// with `fill_rgb` at `fill_alpha`, with a white anti-aliased ring of width
// `ring_width` just inside its edge at `ring_alpha`; clipped to the image.
void draw_ring(uint32_t* pixels, uint32_t width, uint32_t height, float cx, float cy, float r, float fill_alpha,
               uint32_t fill_rgb, float ring_alpha, float ring_width);

}  // namespace kavri::frontend
