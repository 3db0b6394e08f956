// The touch controls as a player's fingers drive them (press areas in screen
// heights, sliding, two fingers on one button, the stick with its dead zone
// and full deflection), and their drawing: "over" compositing, the
// anti-aliased discs with their rings, and the buttons and stick where the
// layout puts them, checked pixel by pixel on values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "frontend/touch_controls.h"

namespace {

using namespace kavri::frontend;

constexpr int kA = 0, kB = 1, kX = 2, kY = 3, kStart = 4, kDpadUp = 5, kDpadDown = 6;
constexpr int kLTrigger = 9, kRTrigger = 10;
constexpr int kStickUp = 11, kStickDown = 12, kStickLeft = 13, kStickRight = 14;

// The values of all 15 controls.
std::vector<float> values_of(const TouchControls& t) {
  std::vector<float> v;
  for (int k = 0; k < TouchControls::kControls; ++k) v.push_back(t.value(k));
  return v;
}
std::vector<float> only(int control, float value = 1.0f) {
  std::vector<float> v(TouchControls::kControls, 0.0f);
  v[control] = value;
  return v;
}

// Puts a finger down at a point given in screen heights.
void press_at(TouchControls& t, uint64_t finger, float x, float y) { t.finger_down(finger, x / t.aspect, y); }
void move_to(TouchControls& t, uint64_t finger, float x, float y) { t.finger_motion(finger, x / t.aspect, y); }

TEST(TouchLayout, StartSitsInTheMiddleAtEveryAspect) {
  TouchControls t;
  EXPECT_FLOAT_EQ(t.aspect, 16.0f / 9.0f);
  EXPECT_FLOAT_EQ(t.buttons[6].x, 8.0f / 9.0f);
  t.set_aspect(4.0f / 3.0f);
  EXPECT_FLOAT_EQ(t.buttons[6].x, 2.0f / 3.0f);
  // A portrait window is taken as a square one.
  t.set_aspect(0.5f);
  EXPECT_FLOAT_EQ(t.aspect, 1.0f);
  EXPECT_FLOAT_EQ(t.buttons[6].x, 0.5f);
  t.set_aspect(0.0f);
  EXPECT_FLOAT_EQ(t.aspect, 1.0f);
}

TEST(TouchLayout, EachButtonPressesItsControlAtItsCentre) {
  // Centres in screen heights on a 16:9 screen (right-anchored ones at
  // 16/9 - x).
  const float w = 16.0f / 9.0f;
  struct Case {
    float x, y;
    int control;
  } cases[] = {
      {w - 0.2f, 0.78f, kRTrigger}, {w - 0.47f, 0.87f, kLTrigger}, {w - 0.22f, 0.5f, kA},
      {w - 0.11f, 0.39f, kB},       {w - 0.33f, 0.39f, kX},        {w - 0.22f, 0.28f, kY},
      {w / 2, 0.075f, kStart},      {w - 0.1f, 0.085f, kDpadUp},   {w - 0.25f, 0.085f, kDpadDown},
  };
  for (const Case& c : cases) {
    TouchControls t;
    press_at(t, 7, c.x, c.y);
    EXPECT_EQ(values_of(t), only(c.control)) << c.control;
    EXPECT_FALSE(t.stick_active);
    t.finger_up(7);
    EXPECT_EQ(values_of(t), only(0, 0.0f));
  }
}

TEST(TouchLayout, PressAreasReachOnePointThreeRadii) {
  // GAS on 16:9: centre (1.578, 0.78), radius 0.15, so it answers up to
  // 0.195 away in any direction.
  const float cx = 16.0f / 9.0f - 0.2f, cy = 0.78f;
  struct Case {
    float dx, dy;
    bool hit;
  } cases[] = {
      {0.19f, 0.0f, true},  {0.2f, 0.0f, false},  {0.0f, 0.19f, true}, {0.0f, -0.19f, true},
      {0.0f, -0.2f, false}, {0.134f, 0.134f, true}, {0.139f, 0.139f, false},
  };
  for (const Case& c : cases) {
    TouchControls t;
    EXPECT_EQ(t.hit_test(cx + c.dx, cy + c.dy), c.hit ? 0 : -1) << c.dx << "," << c.dy;
  }
  // Where two areas overlap the nearer centre wins, not the first button:
  // 0.17 from GAS's centre toward FRENO's (1.308, 0.87) lies 0.115 from
  // FRENO, inside both areas.
  TouchControls t;
  EXPECT_EQ(t.hit_test(1.4165f, 0.8338f), 1);
  // The top strip between START and ATRAS answers nothing.
  EXPECT_EQ(t.hit_test(1.2f, 0.08f), -1);
}

TEST(TouchFingers, TwoFingersOnOneButtonHoldItUntilBothAreUp) {
  TouchControls t;
  const float x = 16.0f / 9.0f - 0.22f;
  press_at(t, 1, x, 0.5f);
  press_at(t, 2, x + 0.02f, 0.51f);
  EXPECT_TRUE(t.buttons[2].pressed);
  t.finger_up(1);
  EXPECT_EQ(values_of(t), only(kA));
  t.finger_up(2);
  EXPECT_EQ(values_of(t), only(kA, 0.0f));
  EXPECT_FALSE(t.buttons[2].pressed);
  EXPECT_TRUE(t.touches.empty());
}

TEST(TouchFingers, AFingerSlidesFromButtonToButtonAndOff) {
  TouchControls t;
  const float w = 16.0f / 9.0f;
  press_at(t, 5, w - 0.11f, 0.39f);  // B
  EXPECT_EQ(values_of(t), only(kB));
  move_to(t, 5, w - 0.22f, 0.28f);  // onto Y
  EXPECT_EQ(values_of(t), only(kY));
  move_to(t, 5, 1.2f, 0.1f);  // off every button
  EXPECT_EQ(values_of(t), only(kY, 0.0f));
  move_to(t, 5, w - 0.33f, 0.39f);  // back onto X
  EXPECT_EQ(values_of(t), only(kX));
  // A finger that landed on nothing outside the stick's zone picks up a
  // button it slides onto.
  TouchControls u;
  press_at(u, 9, 1.2f, 0.1f);
  EXPECT_FALSE(u.stick_active);
  EXPECT_EQ(values_of(u), only(kA, 0.0f));
  move_to(u, 9, w - 0.22f, 0.5f);
  EXPECT_EQ(values_of(u), only(kA));
}

TEST(TouchStick, TakesAFingerInItsZoneOnly) {
  // (0.1, 0.5) of a 16:9 window is x 0.178: no button there, so the stick.
  TouchControls t;
  t.finger_down(3, 0.1f, 0.5f);
  EXPECT_TRUE(t.stick_active);
  EXPECT_EQ(t.stick_finger, 3u);
  EXPECT_NEAR(t.stick_origin[0], 0.1f * 16.0f / 9.0f, 1e-6);
  EXPECT_EQ(values_of(t), only(0, 0.0f));
  // (0.1, 0.1) is above the zone: ignored.
  TouchControls u;
  u.finger_down(4, 0.1f, 0.1f);
  EXPECT_FALSE(u.stick_active);
  // Right of 0.42 of the width is outside it too.
  TouchControls v;
  v.finger_down(4, 0.43f, 0.5f);
  EXPECT_FALSE(v.stick_active);
  v.finger_down(5, 0.41f, 0.5f);
  EXPECT_TRUE(v.stick_active);
}

TEST(TouchStick, DeflectsWithADeadZoneAndReachesFullAtOnePointTwoTenths) {
  struct Case {
    float dx, dy;
    int control;
    float expected;
  } cases[] = {
      {0.06f, 0.0f, kStickRight, (0.5f - 0.08f) / 0.92f},  // 0.4565
      {0.009f, 0.0f, kStickRight, 0.0f},                   // m 0.075: inside the dead zone
      {0.2f, 0.0f, kStickRight, 1.0f},
      {0.12f, 0.0f, kStickRight, 1.0f},
      {-0.06f, 0.0f, kStickLeft, (0.5f - 0.08f) / 0.92f},
      {0.0f, -0.03f, kStickUp, (0.25f - 0.08f) / 0.92f},  // screen y grows downward
      {0.0f, 0.09f, kStickDown, (0.75f - 0.08f) / 0.92f},
  };
  for (const Case& c : cases) {
    TouchControls t;
    press_at(t, 1, 0.4f, 0.6f);
    move_to(t, 1, 0.4f + c.dx, 0.6f + c.dy);
    std::vector<float> v = values_of(t);
    EXPECT_NEAR(v[c.control], c.expected, 1e-5) << c.dx << "," << c.dy;
    v[c.control] = 0.0f;
    EXPECT_EQ(v, only(0, 0.0f)) << c.dx << "," << c.dy;
  }
  // Both axes at once, each on its own.
  TouchControls t;
  press_at(t, 1, 0.4f, 0.6f);
  move_to(t, 1, 0.25f, 0.66f);
  EXPECT_NEAR(t.value(kStickLeft), 1.0f, 1e-6);
  EXPECT_NEAR(t.value(kStickDown), (0.5f - 0.08f) / 0.92f, 1e-5);
  EXPECT_EQ(t.value(kStickRight), 0.0f);
  EXPECT_EQ(t.value(kStickUp), 0.0f);
  // Lifting the finger lets the stick go.
  t.finger_up(1);
  EXPECT_FALSE(t.stick_active);
  EXPECT_EQ(values_of(t), only(0, 0.0f));
}

TEST(TouchStick, ASecondFingerInTheZoneDoesNotMoveIt) {
  TouchControls t;
  press_at(t, 1, 0.4f, 0.6f);
  press_at(t, 2, 0.3f, 0.7f);
  move_to(t, 2, 0.1f, 0.7f);
  EXPECT_FLOAT_EQ(t.stick_current[0], 0.4f);
  EXPECT_EQ(values_of(t), only(0, 0.0f));
  // The stick's own finger still drives it, and lifting the other changes
  // nothing.
  move_to(t, 1, 0.55f, 0.6f);
  t.finger_up(2);
  EXPECT_NEAR(t.value(kStickRight), 1.0f, 1e-6);
  EXPECT_TRUE(t.stick_active);
  // With the stick free again, a new finger in the zone takes it.
  t.finger_up(1);
  press_at(t, 3, 0.2f, 0.5f);
  EXPECT_TRUE(t.stick_active);
  EXPECT_EQ(t.stick_finger, 3u);
}

TEST(TouchDrawing, DirtyFollowsChangesAndTheHeldStick) {
  TouchControls t;
  EXPECT_TRUE(t.dirty);
  std::vector<uint32_t> image(64 * 36);
  t.draw(image.data(), 64, 36);
  EXPECT_FALSE(t.dirty);
  // A finger that changes nothing leaves the drawing as it is.
  t.finger_down(1, 0.6f, 0.1f);
  EXPECT_FALSE(t.dirty);
  t.finger_up(1);
  EXPECT_FALSE(t.dirty);
  // A button press and its release each change it.
  press_at(t, 2, 16.0f / 9.0f - 0.22f, 0.5f);
  EXPECT_TRUE(t.dirty);
  t.draw(nullptr, 64, 36);  // a missing image still clears the flag
  EXPECT_FALSE(t.dirty);
  t.finger_up(2);
  EXPECT_TRUE(t.dirty);
  t.draw(image.data(), 64, 36);
  // While the stick is held it is redrawn on every event, even in its dead zone.
  press_at(t, 3, 0.4f, 0.6f);
  t.draw(image.data(), 64, 36);
  move_to(t, 3, 0.401f, 0.6f);
  EXPECT_TRUE(t.dirty);
  t.set_aspect(2.0f);
  EXPECT_TRUE(t.dirty);
}

TEST(TouchDrawing, BlendPixelComposesOver) {
  // Straight-alpha "over", worked out by hand: q = a + (1 - a) p and each
  // channel (old p (1 - a) + new a) / q, rounded.
  struct Case {
    uint32_t pixel, rgb;
    float a;
    uint32_t expected;
  } cases[] = {
      {0x00000000, 0x202020, 0.16f, 0x29202020},  // onto a clear pixel: the colour, alpha 40.8 -> 41
      {0x00000000, 0xE0E0E0, 0.5f, 0x80E0E0E0},
      {0xFF0000FF, 0x00FF00, 0.25f, 0xFF0040BF},  // onto an opaque one: 191.25 and 63.75
      {0x80402010, 0xC0C0C0, 0.3f, 0xA67B6A61},
      {0x12345678, 0xFFFFFF, 0.0f, 0x12345678},   // nothing at 0 or below
      {0x12345678, 0xFFFFFF, -1.0f, 0x12345678},
      {0x40112233, 0x445566, 1.7f, 0xFF445566},   // capped at 1: replaces
      {0x00FFFFFF, 0x102030, 0.6f, 0x99102030},   // a clear pixel's colour counts for nothing
  };
  for (const Case& c : cases) {
    uint32_t p = c.pixel;
    blend_pixel(p, c.rgb, c.a);
    EXPECT_EQ(p, c.expected) << std::hex << c.pixel << " " << c.rgb << " " << c.a;
  }
}

TEST(TouchDrawing, DiscsAreAntiAliasedWithARingInsideTheEdge) {
  // A disc of radius 10 at (20, 12) on a clear 40 x 24 image, ring width 2.
  const uint32_t W = 40, H = 24;
  std::vector<uint32_t> image(W * H + 2 * W, 0xDEADBEEF);  // a guard row before and after
  uint32_t* pixels = image.data() + W;
  for (uint32_t i = 0; i < W * H; ++i) pixels[i] = 0;
  draw_ring(pixels, W, H, 20.0f, 12.0f, 10.0f, 0.5f, 0x00FF00, 1.0f, 2.0f);
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      const double d = std::hypot(x + 0.5 - 20.0, y + 0.5 - 12.0);
      const uint32_t p = pixels[y * W + x];
      if (d >= 10.5) {
        ASSERT_EQ(p, 0u) << x << "," << y;  // past the edge
      } else if (d <= 6.5) {
        ASSERT_EQ(p, 0x8000FF00u) << x << "," << y;  // the fill alone, alpha 127.5 -> 128
      } else if (d >= 7.5 && d <= 9.5) {
        ASSERT_EQ(p, 0xFFFFFFFFu) << x << "," << y;  // the whole ring, opaque white over it
      }
    }
  }
  // Symmetric about the centre, so the edge pixels are covered alike.
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) ASSERT_EQ(pixels[y * W + x], pixels[(H - 1 - y) * W + (W - 1 - x)]);
  }
  for (uint32_t i = 0; i < W; ++i) {
    EXPECT_EQ(image[i], 0xDEADBEEFu);
    EXPECT_EQ(image[W + W * H + i], 0xDEADBEEFu);
  }
}

TEST(TouchDrawing, DiscsAreClippedToTheImage) {
  // Discs across each edge and corner, and one far away: nothing lands
  // outside (a disc across the left edge would wrap onto the row above's
  // right end).
  const uint32_t W = 30, H = 20;
  struct Case {
    float cx, cy;
  } cases[] = {{0.0f, 10.0f}, {30.0f, 10.0f}, {15.0f, 0.0f}, {15.0f, 20.0f}, {-3.0f, -3.0f},
               {33.0f, 23.0f}, {-1e9f, 5.0f}, {5.0f, 1e9f}};
  for (const Case& c : cases) {
    std::vector<uint32_t> image(W * H + 2 * W, 0xDEADBEEF);
    uint32_t* pixels = image.data() + W;
    for (uint32_t i = 0; i < W * H; ++i) pixels[i] = 0;
    draw_ring(pixels, W, H, c.cx, c.cy, 6.0f, 0.5f, 0x808080, 0.5f, 2.0f);
    for (uint32_t i = 0; i < W; ++i) {
      ASSERT_EQ(image[i], 0xDEADBEEFu);
      ASSERT_EQ(image[W + W * H + i], 0xDEADBEEFu);
    }
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        const double d = std::hypot(x + 0.5 - c.cx, y + 0.5 - c.cy);
        if (d >= 6.5) ASSERT_EQ(pixels[y * W + x], 0u) << c.cx << "," << c.cy << " at " << x << "," << y;
      }
    }
  }
}

// The controls drawn at a 2:1 aspect into 960 x 480, so one screen height is
// 480 pixels both ways.
class TouchPicture : public ::testing::Test {
 protected:
  static constexpr uint32_t W = 960, H = 480;
  TouchControls touch;
  std::vector<uint32_t> image = std::vector<uint32_t>(W * H, 0);
  void SetUp() override { touch.set_aspect(2.0f); }
  uint32_t at(int x, int y) const { return image[static_cast<size_t>(y) * W + x]; }
  void draw() {
    std::fill(image.begin(), image.end(), 0u);
    touch.draw(image.data(), W, H);
  }
};

TEST_F(TouchPicture, ButtonsFillsRingsAndLabelsWhereTheLayoutPutsThem) {
  draw();
  // GAS: centre (864, 374.4), radius 72, ring width max(2, 2.4). Inside:
  // 0x202020 at 0.16; on the ring, white at 0.4 over that.
  EXPECT_EQ(at(824, 374), 0x29202020u);
  EXPECT_EQ(at(864, 304), 0x7FD4D4D4u);  // 69.9 from the centre
  EXPECT_EQ(at(864, 300), 0u);           // 73.9 away: past the edge
  // Its label at scale 2 (480 / 270 rounded): 36 x 16, from (864 - 18,
  // 374 - 8). The "G"'s top row is dots 1 to 3, in 0xA0FFFFFF over the fill.
  EXPECT_EQ(at(848, 366), 0xFFACACACu);
  EXPECT_EQ(at(853, 367), 0xFFACACACu);
  EXPECT_EQ(at(846, 366), 0x29202020u);
  EXPECT_EQ(at(854, 366), 0x29202020u);
  // START at the middle of the top: (480, 36), radius 26.4.
  EXPECT_EQ(at(480 - 20, 36), 0x29202020u);
  EXPECT_EQ(at(480, 36 - 30), 0u);
  // The stick at rest at (129.6, 336): its base's fill under the knob's.
  EXPECT_EQ(at(129, 335), 0x6D969696u);
  EXPECT_EQ(at(129 + 40, 335), 0x2E202020u);  // base only: 39.9 out, inside 66.2
  // Every colour is a grey, and nothing is drawn outside the discs.
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      const uint32_t p = at(x, y);
      ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF);
      ASSERT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    }
  }
  EXPECT_EQ(at(700, 200), 0u);
  EXPECT_EQ(at(0, 0), 0u);
  EXPECT_EQ(at(W - 1, H - 1), 0u);
}

TEST_F(TouchPicture, PressedButtonsAndTheHeldStickChangeTheirLook) {
  // A finger on GAS and one holding the stick, moved 0.3 right: the knob
  // stops 0.12 (57.6 pixels) from the base.
  press_at(touch, 1, 2.0f - 0.2f, 0.78f);
  press_at(touch, 2, 0.5f, 0.5f);
  move_to(touch, 2, 0.8f, 0.5f);
  draw();
  EXPECT_EQ(at(824, 374), 0x80E0E0E0u);  // pressed fill
  EXPECT_EQ(at(864, 304), 0xECFCFCFCu);  // pressed ring
  EXPECT_EQ(at(848, 366), 0xFF202020u);  // dark label
  // Base at (240, 240); knob at (297.6, 240), filled at 0.55 while held.
  EXPECT_EQ(at(297, 239), 0xA1B2B2B2u);
  EXPECT_EQ(at(240 + 20, 239), 0x2E202020u);
  // Nothing is left at the stick's resting place.
  EXPECT_EQ(at(129, 335), 0u);
  // Let go: the knob is back on the base at rest.
  touch.finger_up(2);
  draw();
  EXPECT_EQ(at(129, 335), 0x6D969696u);
  EXPECT_EQ(at(297, 239), 0u);
}

}  // namespace
