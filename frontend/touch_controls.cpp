/*
 * Turns finger events into pad control values and paints the controls over an image. Each event
 * updates the list of touches or the stick, then update_values rebuilds all values and button
 * flags from that state and sets dirty when a redraw is due. hit_test and draw both work in
 * screen-height units and resolve right-anchored buttons against the current aspect, so what is
 * drawn and what responds stay in step. draw composites through draw_ring and blend_pixel and
 * clears dirty.
 */
#include "frontend/touch_controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontend/overlay.h"

namespace kavri::frontend {

namespace {

constexpr int32_t control(PadControl c) { return static_cast<int32_t>(c); }
constexpr int32_t kStickUp = control(PadControl::stick_up), kStickDown = control(PadControl::stick_down);
constexpr int32_t kStickLeft = control(PadControl::stick_left), kStickRight = control(PadControl::stick_right);

// An index into the list built by the constructor, so START must stay the seventh entry there.
constexpr int kStartButton = 6;  // its x follows the aspect

// The stick: full deflection this far from where the finger went down, a
// dead zone of 8 % of that, and its resting place when no finger holds it.
constexpr float kStickRange = 0.12f;
constexpr float kStickDeadZone = 0.08f;
constexpr float kStickRestX = 0.27f, kStickRestY = 0.7f;
// A finger that misses every button takes the stick left of this share of
// the width and below this height.
constexpr float kStickZoneX = 0.42f, kStickZoneTop = 0.18f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Maps a displacement to -1..1, rescaled so that the value starts from 0 at the edge of the dead
// zone instead of jumping. For d = 0.06, m is 0.5 and the result is (0.5 - 0.08) / 0.92, about
// 0.46; from 0.12 on it stays at 1.
float stick_axis(float d) {
  const float m = std::fabs(d) / kStickRange;
  if (m <= kStickDeadZone) return 0.0f;
  const float s = std::min(1.0f, (m - kStickDeadZone) / (1.0f - kStickDeadZone));
  return d < 0 ? -s : s;
}

}  // namespace

TouchControls::TouchControls() {
  buttons = {
      {control(PadControl::rtrigger), "GAS", 0.2f, 0.78f, 0.15f, true},
      {control(PadControl::ltrigger), "FRENO", 0.47f, 0.87f, 0.095f, true},
      {control(PadControl::a), "A", 0.22f, 0.5f, 0.062f, true},
      {control(PadControl::b), "B", 0.11f, 0.39f, 0.062f, true},
      {control(PadControl::x), "X", 0.33f, 0.39f, 0.062f, true},
      {control(PadControl::y), "Y", 0.22f, 0.28f, 0.062f, true},
      {control(PadControl::start), "START", aspect * 0.5f, 0.075f, 0.055f, false},
      {control(PadControl::dpad_up), "CAM", 0.1f, 0.085f, 0.055f, true},
      {control(PadControl::dpad_down), "ATRAS", 0.25f, 0.085f, 0.055f, true},
  };
}

void TouchControls::set_aspect(float a) {
  // The comparison is also false for NaN, which therefore gives 1.
  aspect = a > 1.0f ? a : 1.0f;
  buttons[kStartButton].x = aspect * 0.5f;
  dirty = true;
}

void TouchControls::finger_down(uint64_t finger, float nx, float ny) {
  const float x = nx * aspect, y = ny;
  int32_t button = hit_test(x, y);
  // Buttons win over the stick, and a second finger cannot take the stick while one holds it.
  if (button == -1 && !stick_active && x < aspect * kStickZoneX && y > kStickZoneTop) {
    stick_active = true;
    stick_finger = finger;
    stick_origin[0] = stick_current[0] = x;
    stick_origin[1] = stick_current[1] = y;
  }
  // A finger that hit nothing is recorded too, because it may still slide onto a button.
  touches.push_back({finger, button, x, y});
  update_values();
}

void TouchControls::finger_motion(uint64_t finger, float nx, float ny) {
  const float x = nx * aspect, y = ny;
  for (TouchPoint& t : touches) {
    if (t.finger != finger) continue;
    t.x = x;
    t.y = y;
    // The stick's finger keeps the stick even while it passes over a button. Any other finger is
    // tested again at each move; one that slides off a button gets -1 and does not become the
    // stick's finger, since only finger_down assigns that.
    if (t.button == -1 && stick_active && stick_finger == finger) {
      stick_current[0] = x;
      stick_current[1] = y;
    } else {
      const int32_t b = hit_test(x, y);
      if (b != -1 || t.button != -1) t.button = b;
    }
  }
  update_values();
}

void TouchControls::finger_up(uint64_t finger) {
  // Only the flag is dropped; update_values then leaves the four stick controls at 0.
  if (stick_active && stick_finger == finger) stick_active = false;
  touches.erase(std::remove_if(touches.begin(), touches.end(), [&](const TouchPoint& t) { return t.finger == finger; }),
                touches.end());
  update_values();
}

float TouchControls::value(int32_t control) const {
  return control >= 0 && control < kControls ? values[control] : 0.0f;
}

int32_t TouchControls::hit_test(float x, float y) const {
  int32_t best = -1;
  float best_d = 0.0f;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const TouchButton& b = buttons[i];
    const float bx = b.right_anchored ? aspect - b.x : b.x;
    const float d = std::hypot(x - bx, y - b.y);
    // Neighbouring hit zones can overlap, so the nearest centre decides: A and B are about 0.156
    // apart while each reaches 0.081. The strict comparison keeps the earlier button on a tie.
    if (d < 1.3f * b.radius && (best == -1 || d < best_d)) {
      best = static_cast<int32_t>(i);
      best_d = d;
    }
  }
  return best;
}

void TouchControls::update_values() {
  // Starting from zeros rather than editing the old values keeps a button down while a second
  // finger is still on it after the first lifts.
  float next[kControls] = {};
  for (TouchButton& b : buttons) b.pressed = false;
  for (const TouchPoint& t : touches) {
    if (t.button < 0 || t.button >= static_cast<int32_t>(buttons.size())) continue;
    TouchButton& b = buttons[t.button];
    b.pressed = true;
    next[b.control] = 1.0f;
  }
  if (stick_active) {
    const float sx = stick_axis(stick_current[0] - stick_origin[0]);
    const float sy = stick_axis(stick_current[1] - stick_origin[1]);
    // Each axis feeds two opposite controls, of which at most one is above 0; y grows downward, so
    // a negative sy means up. On a tie std::max returns its first argument, so a centred axis
    // stores 0.0 and not -0.0, which the memcmp below would count as a change.
    next[kStickLeft] = std::max(0.0f, -sx);
    next[kStickRight] = std::max(0.0f, sx);
    next[kStickUp] = std::max(0.0f, -sy);
    next[kStickDown] = std::max(0.0f, sy);
  }
  if (std::memcmp(next, values, sizeof values) != 0) {
    std::memcpy(values, next, sizeof values);
    dirty = true;
  }
  // The knob follows the finger even where the values stand still, as in the dead zone or past
  // full deflection.
  if (stick_active) dirty = true;
}

void TouchControls::draw(uint32_t* pixels, uint32_t width, uint32_t height) {
  dirty = false;
  if (!pixels || width == 0 || height == 0) return;
  const float H = static_cast<float>(height);
  // Corrects x when the image's shape differs from the aspect; it is 1 when they agree. A 720 x
  // 1280 image at aspect 1 gives 0.5625, so x = 1 lands on pixel 720. Radii use the height alone,
  // so the discs stay round.
  const float k = static_cast<float>(width) / (aspect * H);
  const float l1 = std::max(2.0f, H * 0.006f);
  const float l2 = std::max(2.0f, H * 0.005f);
  auto px = [&](float x) { return x * H * k; };
  auto py = [&](float y) { return y * H; };

  // The stick: its base where the finger went down (or at rest), the knob
  // displaced as far as the finger moved, up to the full deflection.
  const float base_x = stick_active ? stick_origin[0] : kStickRestX;
  const float base_y = stick_active ? stick_origin[1] : kStickRestY;
  draw_ring(pixels, width, height, px(base_x), py(base_y), H * kStickRange * 1.15f, 0.18f, 0x202020, 0.45f, l1);
  float dx = 0.0f, dy = 0.0f;
  if (stick_active) {
    dx = stick_current[0] - stick_origin[0];
    dy = stick_current[1] - stick_origin[1];
    const float length = std::hypot(dx, dy);
    // Scaling both components keeps the direction. The values are limited per axis instead, so a
    // drag of (0.12, 0.12) gives 1 on both while the knob stops at about 0.085 each way.
    if (length > kStickRange) {
      dx *= kStickRange / length;
      dy *= kStickRange / length;
    }
  }
  draw_ring(pixels, width, height, px(base_x + dx), py(base_y + dy), H * kStickRange * 0.45f,
            stick_active ? 0.55f : 0.30f, 0xC8C8C8, 0.6f, l2);

  // Whole-number text scale, at least 1: a height of 720 gives 3 and 1080 gives 4.
  const uint32_t scale = static_cast<uint32_t>(std::max(1L, std::lround(H / 270.0f)));
  for (const TouchButton& b : buttons) {
    const float cx = px(b.right_anchored ? aspect - b.x : b.x);
    const float cy = py(b.y);
    if (b.pressed) {
      draw_ring(pixels, width, height, cx, cy, H * b.radius, 0.5f, 0xE0E0E0, 0.85f, l2);
    } else {
      draw_ring(pixels, width, height, cx, cy, H * b.radius, 0.16f, 0x202020, 0.4f, l2);
    }
    const TextStyle style{b.pressed ? 0xFF202020u : 0xA0FFFFFFu, 0, scale};
    const int32_t left = static_cast<int32_t>(cx) - text_width(b.label, scale) / 2;
    const int32_t top = static_cast<int32_t>(cy) - text_height(scale) / 2;
    draw_text(pixels, width, static_cast<int32_t>(width), static_cast<int32_t>(height), left, top, b.label, style);
  }
}

void blend_pixel(uint32_t& pixel, uint32_t rgb, float a) {
  // Written as a negation so that NaN is rejected along with zero and negatives.
  if (!(a > 0.0f)) return;
  a = std::min(a, 1.0f);
  const float p = static_cast<float>(pixel >> 24) / 255.0f;
  const float q = a + (1.0f - a) * p;
  uint32_t out = static_cast<uint32_t>(std::lround(q * 255.0f)) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const float old_c = static_cast<float>((pixel >> shift) & 0xFF);
    const float new_c = static_cast<float>((rgb >> shift) & 0xFF);
    // Straight alpha needs the colours weighted by their alphas and divided by the resulting one.
    // White at 0.5 over a fully transparent pixel thus stays 255 with alpha 128, rather than
    // darkening to grey.
    const float c = q > 0.0f ? (old_c * p * (1.0f - a) + new_c * a) / q : 0.0f;
    out |= static_cast<uint32_t>(std::lround(std::clamp(c, 0.0f, 255.0f))) << shift;
  }
  pixel = out;
}

void draw_ring(uint32_t* pixels, uint32_t width, uint32_t height, float cx, float cy, float r, float fill_alpha,
               uint32_t fill_rgb, float ring_alpha, float ring_width) {
  if (!pixels || width == 0 || height == 0) return;
  // The box, truncated toward zero and limited to the image; the float
  // bounds are clamped first so that far-away discs convert safely.
  auto limit = [](float v, uint32_t size) {
    const float lo = -1.0f, hi = static_cast<float>(size);
    return static_cast<int64_t>(std::clamp(v, lo, hi));
  };
  const int64_t x0 = std::max<int64_t>(0, limit(cx - r - 2.0f, width));
  // The size is unsigned; the zero check above keeps this subtraction from wrapping.
  const int64_t x1 = std::min<int64_t>(width - 1, limit(cx + r + 2.0f, width));
  const int64_t y0 = std::max<int64_t>(0, limit(cy - r - 2.0f, height));
  const int64_t y1 = std::min<int64_t>(height - 1, limit(cy + r + 2.0f, height));
  for (int64_t row = y0; row <= y1; ++row) {
    for (int64_t col = x0; col <= x1; ++col) {
      const float d = std::hypot(static_cast<float>(col) + 0.5f - cx, static_cast<float>(row) + 0.5f - cy);
      // Fades over one pixel at the edge: for r = 10, a pixel centre at distance 9.5 is fully
      // covered, at 10 half and at 10.5 not at all.
      const float coverage = clamp01(r - d + 0.5f);
      if (coverage <= 0.0f) continue;
      uint32_t& pixel = pixels[static_cast<size_t>(row) * width + static_cast<size_t>(col)];
      blend_pixel(pixel, fill_rgb, fill_alpha * coverage);
      const float ring = clamp01(ring_width - std::fabs((r - ring_width / 2.0f) - d) + 0.5f);
      // The ring goes over the fill, and the coverage factor cuts it off at the disc's edge.
      blend_pixel(pixel, 0xFFFFFF, ring_alpha * coverage * ring);
    }
  }
}

}  // namespace kavri::frontend
