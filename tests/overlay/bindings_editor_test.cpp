// The bindings editor as a player drives it: moving round the rows, the
// device, dead zone and trigger ramp under left and right, binding a control
// (one input drives at most one control within a half), resetting a half,
// escape during and after a capture; and its panel, at the places the layout
// gives for 640 x 480 and against a golden image reviewed by eye.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/bindings.h"
#include "frontend/bindings_editor.h"
#include "frontend/overlay.h"

namespace {

using namespace kavri::frontend;

constexpr int kA = 0, kB = 1, kStickUp = 11, kStickDown = 12;

Binding key(const char* name) { return Binding{BindingKind::key, name, 1}; }
Binding button(const char* name) { return Binding{BindingKind::button, name, 1}; }
Binding axis(const char* name, int32_t direction) { return Binding{BindingKind::axis, name, direction}; }

bool same(const Binding& a, const Binding& b) {
  return a.kind == b.kind && a.name == b.name && a.direction == b.direction;
}
bool same_half(const BindingHalf& a, const BindingHalf& b) {
  for (uint32_t k = 0; k < kPadControls; ++k) {
    if (!same(a[k], b[k])) return false;
  }
  return true;
}
bool unbound(const Binding& b) { return same(b, Binding{BindingKind::none, "", 1}); }

// An editor opened on the built-in set.
class Editor : public ::testing::Test {
 protected:
  BindingsEditor editor;
  Bindings built_in = default_bindings();
  void SetUp() override { editor.open(built_in); }
  void select(int32_t row) { editor.row = row; }
  void bind_selected(const Binding& b) {
    ASSERT_EQ(editor.activate(), BindingsEditor::kNothing);
    ASSERT_TRUE(editor.capturing);
    editor.apply_capture(b, false);
  }
};

TEST(EditorState, StartsClosedOnEmptyHalvesAndOpensOnTheFirstControl) {
  BindingsEditor editor;
  EXPECT_FALSE(editor.is_open);
  EXPECT_EQ(editor.row, 3);
  EXPECT_EQ(editor.device, 0);
  EXPECT_EQ(editor.bindings.deadzone, 20);
  EXPECT_TRUE(editor.bindings.trigger_ramp);
  for (uint32_t k = 0; k < kPadControls; ++k) {
    EXPECT_TRUE(unbound(editor.bindings.keyboard[k]));
    EXPECT_TRUE(unbound(editor.bindings.gamepad[k]));
  }
  Bindings applied = default_bindings();
  applied.deadzone = 45;
  applied.trigger_ramp = false;
  applied.keyboard[kA] = key("P");
  editor.device = 2;
  editor.row = 11;
  editor.capturing = true;
  editor.dirty = true;
  editor.open(applied);
  EXPECT_TRUE(editor.is_open);
  EXPECT_FALSE(editor.capturing);
  EXPECT_FALSE(editor.dirty);
  EXPECT_EQ(editor.row, 3);
  EXPECT_EQ(editor.device, 2);  // kept across openings
  EXPECT_EQ(editor.bindings.deadzone, 45);
  EXPECT_FALSE(editor.bindings.trigger_ramp);
  EXPECT_TRUE(same_half(editor.bindings.keyboard, applied.keyboard));
  EXPECT_TRUE(same_half(editor.bindings.gamepad, applied.gamepad));
}

TEST_F(Editor, RowsWrapRoundBothEnds) {
  struct Case {
    int32_t from, step, to;
  } cases[] = {{3, -1, 2}, {0, -1, 19}, {19, 1, 0}, {3, 20, 3}, {3, -21, 2}, {3, 45, 8}, {0, -40, 0}, {5, 0, 5}};
  for (const Case& c : cases) {
    select(c.from);
    editor.move(c.step);
    EXPECT_EQ(editor.row, c.to) << c.from << " by " << c.step;
  }
}

TEST_F(Editor, LeftAndRightChangeTheDeviceTheDeadZoneAndTheRamp) {
  // The dead zone by 5, within 0 to 90.
  struct Case {
    int32_t start, step, times, expected;
  } zones[] = {{90, 1, 1, 90}, {0, -1, 1, 0}, {20, 1, 3, 35}, {85, 1, 3, 90}, {10, -1, 4, 0}, {50, -1, 1, 45}};
  select(1);
  for (const Case& c : zones) {
    editor.bindings.deadzone = c.start;
    editor.dirty = false;
    for (int i = 0; i < c.times; ++i) editor.adjust(c.step, 1);
    EXPECT_EQ(editor.bindings.deadzone, c.expected) << c.start;
    EXPECT_TRUE(editor.dirty);
  }
  // The ramp toggles either way, and so does Return on it.
  select(2);
  editor.dirty = false;
  editor.adjust(-1, 1);
  EXPECT_FALSE(editor.bindings.trigger_ramp);
  EXPECT_TRUE(editor.dirty);
  editor.adjust(1, 1);
  EXPECT_TRUE(editor.bindings.trigger_ramp);
  EXPECT_EQ(editor.activate(), BindingsEditor::kChanged);
  EXPECT_FALSE(editor.bindings.trigger_ramp);
  // A step of 0 does nothing.
  editor.dirty = false;
  editor.adjust(0, 1);
  EXPECT_FALSE(editor.bindings.trigger_ramp);
  EXPECT_FALSE(editor.dirty);
  // Left and right elsewhere do nothing.
  select(5);
  editor.adjust(1, 3);
  EXPECT_EQ(editor.device, 0);
  EXPECT_FALSE(editor.dirty);
}

TEST_F(Editor, DeviceChoiceWrapsAmongTheDevices) {
  select(0);
  struct Case {
    int32_t start, step, count, expected;
  } cases[] = {
      {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, 0, 0},  // only the keyboard: it stays
      {0, 1, 3, 1}, {2, 1, 3, 0}, {0, -1, 3, 2}, {1, -1, 2, 0},
      {2, 1, 2, 1},  // a device past the list (a pad went away) comes back into it
  };
  for (const Case& c : cases) {
    editor.device = c.start;
    editor.adjust(c.step, c.count);
    EXPECT_EQ(editor.device, c.expected) << c.start << " by " << c.step << " of " << c.count;
  }
  // Choosing the device changes no binding.
  EXPECT_FALSE(editor.dirty);
  EXPECT_EQ(editor.activate(), BindingsEditor::kNothing);
  select(1);
  EXPECT_EQ(editor.activate(), BindingsEditor::kNothing);
  EXPECT_FALSE(editor.capturing);
}

TEST_F(Editor, BindingAnInputUnbindsItElsewhereInTheSameHalfOnly) {
  // "A" to the key of "B" (X): B becomes "--"; the gamepad half is untouched.
  select(3 + kA);
  bind_selected(key("X"));
  EXPECT_FALSE(editor.capturing);
  EXPECT_TRUE(editor.dirty);
  EXPECT_TRUE(same(editor.bindings.keyboard[kA], key("X")));
  EXPECT_TRUE(unbound(editor.bindings.keyboard[kB]));
  EXPECT_EQ(binding_display_text(editor.bindings.keyboard[kB]), "--");
  EXPECT_TRUE(same_half(editor.bindings.gamepad, built_in.gamepad));
  // An input bound twice (the arrows drive both d-pad and stick) is taken
  // from both.
  select(3 + kB);
  bind_selected(key("Up"));
  EXPECT_TRUE(same(editor.bindings.keyboard[kB], key("Up")));
  EXPECT_TRUE(unbound(editor.bindings.keyboard[5]));
  EXPECT_TRUE(unbound(editor.bindings.keyboard[kStickUp]));
  EXPECT_TRUE(same(editor.bindings.keyboard[kStickDown], key("Down")));
}

TEST_F(Editor, AnAxisIsTheSameInputOnlyInTheSameDirection) {
  // On a gamepad, "A" to lefty -1 takes it from STICK UP but leaves lefty
  // +1 on STICK DOWN; a key and a button of the same name differ too.
  editor.device = 1;
  select(3 + kA);
  bind_selected(axis("lefty", -1));
  EXPECT_TRUE(same(editor.bindings.gamepad[kA], axis("lefty", -1)));
  EXPECT_TRUE(unbound(editor.bindings.gamepad[kStickUp]));
  EXPECT_TRUE(same(editor.bindings.gamepad[kStickDown], axis("lefty", 1)));
  EXPECT_TRUE(same_half(editor.bindings.keyboard, built_in.keyboard));
  select(3 + kB);
  bind_selected(key("b"));
  EXPECT_TRUE(same(editor.bindings.gamepad[kB], key("b")));
  select(3 + 2);
  bind_selected(button("b"));
  EXPECT_TRUE(same(editor.bindings.gamepad[kB], key("b")));
  EXPECT_TRUE(same(editor.bindings.gamepad[2], button("b")));
}

TEST_F(Editor, ResetRestoresOnlyTheShownHalf) {
  editor.bindings.keyboard[kA] = key("P");
  editor.bindings.gamepad[kA] = button("y");
  editor.bindings.gamepad[kB] = Binding{};
  editor.bindings.deadzone = 60;
  editor.device = 1;
  select(18);
  EXPECT_EQ(editor.activate(), BindingsEditor::kChanged);
  EXPECT_TRUE(editor.dirty);
  EXPECT_TRUE(same_half(editor.bindings.gamepad, built_in.gamepad));
  EXPECT_TRUE(same(editor.bindings.keyboard[kA], key("P")));
  EXPECT_EQ(editor.bindings.deadzone, 60);
  editor.device = 0;
  EXPECT_EQ(editor.activate(), BindingsEditor::kChanged);
  EXPECT_TRUE(same_half(editor.bindings.keyboard, built_in.keyboard));
}

TEST_F(Editor, CapturesEndByInputCancelOrEscape) {
  select(3 + kA);
  // While waiting, the selection and the settings stay as they are, and
  // Return does nothing more.
  ASSERT_EQ(editor.activate(), BindingsEditor::kNothing);
  editor.move(1);
  editor.adjust(1, 3);
  EXPECT_EQ(editor.row, 3);
  EXPECT_EQ(editor.activate(), BindingsEditor::kNothing);
  EXPECT_TRUE(editor.capturing);
  // A cancelled capture changes nothing.
  editor.apply_capture(key("P"), true);
  EXPECT_FALSE(editor.capturing);
  EXPECT_FALSE(editor.dirty);
  EXPECT_TRUE(same_half(editor.bindings.keyboard, built_in.keyboard));
  // An input that arrives when nothing waits is ignored.
  editor.apply_capture(key("P"), false);
  EXPECT_TRUE(same_half(editor.bindings.keyboard, built_in.keyboard));
  // Escape while waiting abandons the wait and keeps the editor open; a
  // second escape closes it.
  editor.activate();
  editor.escape();
  EXPECT_FALSE(editor.capturing);
  EXPECT_TRUE(editor.is_open);
  editor.escape();
  EXPECT_FALSE(editor.is_open);
}

TEST_F(Editor, CloseRowClosesAndTheSettingRowsDoNothing) {
  select(19);
  EXPECT_EQ(editor.activate(), BindingsEditor::kClose);
  EXPECT_TRUE(editor.is_open);  // closing is the front end's, through the save
  select(0);
  EXPECT_EQ(editor.activate(), BindingsEditor::kNothing);
  EXPECT_FALSE(editor.dirty);
}

// --- The panel --------------------------------------------------------------

// A background every pixel of which is known: opaque, with a colour that
// varies in both directions so the dimming shows.
std::vector<uint32_t> background(int32_t w, int32_t h) {
  std::vector<uint32_t> image(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      image[static_cast<size_t>(y) * w + x] = 0xFF000000u | 0x800000u | ((y * 255 / (h - 1)) << 8) | (x * 255 / (w - 1));
    }
  }
  return image;
}
// 0xB4000000 over a pixel of the background.
uint32_t dimmed(uint32_t p) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) out |= ((((p >> shift) & 0xFF) * 75 + 127) / 255) << shift;
  return out;
}

constexpr uint32_t kWhite = 0xFFFFFFFF, kAccent = 0xFF2D8BEE, kGrey = 0xFF8A8A8A;

class Panel : public ::testing::Test {
 protected:
  static constexpr int32_t W = 640, H = 480;
  BindingsEditor editor;
  std::vector<uint32_t> image = background(W, H);
  const std::vector<uint32_t> under = background(W, H);
  std::vector<std::string> names = {"KEYBOARD", "Virtual Pad"};
  void SetUp() override { editor.open(default_bindings()); }
  uint32_t at(int x, int y) const { return image[static_cast<size_t>(y) * W + x]; }
  uint32_t dim_at(int x, int y) const { return dimmed(under[static_cast<size_t>(y) * W + x]); }
  void draw() {
    image = under;
    editor.draw(image.data(), W, W, H, names);
  }
  // The left and right ends of the pixels of colour c in rows [y0, y1)
  // and columns [from, to).
  void box_of(uint32_t c, int from, int to, int y0, int y1, int& x0, int& x1) const {
    x0 = W, x1 = -1;
    for (int y = y0; y < y1; ++y) {
      for (int x = from; x < to; ++x) {
        if (at(x, y) == c) x0 = std::min(x0, x), x1 = std::max(x1, x);
      }
    }
  }
};

TEST_F(Panel, SitsWhereTheLayoutPutsItAt640By480) {
  // Scale 2, lines of 18: the panel 500 x 456 at (70, 12), a header band 30
  // high, rows from y 54, a rule after the third, the footer at y 450.
  draw();
  EXPECT_EQ(at(0, 0), dim_at(0, 0));
  EXPECT_EQ(at(69, 240), dim_at(69, 240));
  EXPECT_EQ(at(570, 240), dim_at(570, 240));
  EXPECT_EQ(at(300, 11), dim_at(300, 11));
  EXPECT_EQ(at(300, 468), dim_at(300, 468));
  EXPECT_EQ(at(639, 479), dim_at(639, 479));
  EXPECT_EQ(at(70, 12), kAccent);
  EXPECT_EQ(at(569, 41), kAccent);
  EXPECT_EQ(at(569, 42), kWhite);
  EXPECT_EQ(at(70, 467), kWhite);
  EXPECT_EQ(at(569, 467), kWhite);
  // The mark: a white square of 10 at (82, 22).
  EXPECT_EQ(at(81, 22), kAccent);
  EXPECT_EQ(at(82, 22), kWhite);
  EXPECT_EQ(at(91, 31), kWhite);
  EXPECT_EQ(at(92, 31), kAccent);
  EXPECT_EQ(at(91, 32), kAccent);
  // "CONTROLLER" from (104, 18): the C's top row is dots 1 to 3.
  EXPECT_EQ(at(104, 18), kAccent);
  EXPECT_EQ(at(106, 18), kWhite);
  // The rule: 476 x 2 at (82, 112).
  EXPECT_EQ(at(82, 112), kGrey);
  EXPECT_EQ(at(557, 113), kGrey);
  EXPECT_EQ(at(81, 112), kWhite);
  EXPECT_EQ(at(558, 112), kWhite);
  EXPECT_EQ(at(82, 114), kWhite);
  // The selected row (3, "A") at y 118: its highlight 484 x 18 from (78, 116).
  EXPECT_EQ(at(78, 116), kAccent);
  EXPECT_EQ(at(561, 133), kAccent);
  EXPECT_EQ(at(77, 116), kWhite);
  EXPECT_EQ(at(562, 133), kWhite);
  EXPECT_EQ(at(78, 134), kWhite);
  EXPECT_EQ(at(78, 115), kWhite);
  // Its label "A" in white at (82, 118) and its value "Z" right-aligned on
  // 558: "Z" is 12 wide with its spacing dot, so its dots end at 555.
  int x0, x1;
  box_of(kWhite, 78, 562, 118, 132, x0, x1);
  EXPECT_EQ(x0, 82);
  EXPECT_EQ(x1, 555);
  // The footer's "A" from (82, 450), its top row dots 1 to 3, in grey.
  EXPECT_EQ(at(84, 450), kGrey);
  EXPECT_EQ(at(82, 450), kWhite);
}

TEST_F(Panel, AControlWaitingForInputSaysSo) {
  editor.activate();
  draw();
  // "PRESS ANY INPUT" is 15 cells of 12: from 558 - 180 = 378, its "P"
  // starting with a dot.
  int x0, x1;
  box_of(kWhite, 78, 562, 118, 132, x0, x1);
  EXPECT_EQ(x0, 82);
  EXPECT_EQ(x1, 555);
  EXPECT_EQ(at(378, 118), kWhite);
  EXPECT_EQ(at(377, 118), kAccent);
  // The footer changes to the capture's hint: 46 cells against 40.
  box_of(kGrey, 0, W, 450, 466, x0, x1);
  EXPECT_EQ(x0, 82);
  EXPECT_GT(x1, 82 + 40 * 12);
  EXPECT_LT(x1, 82 + 46 * 12);
  // A closed editor draws nothing at all.
  editor.is_open = false;
  draw();
  EXPECT_EQ(image, under);
}

TEST_F(Panel, ScalesWithTheImageAndStaysInsideSmallOnes) {
  // 1280 x 960: scale 4, the panel 1000 x 912 at (140, 24).
  {
    const int32_t w = 1280, h = 960;
    std::vector<uint32_t> big(static_cast<size_t>(w) * h, 0xFF000000u);
    editor.draw(big.data(), w, w, h, names);
    EXPECT_EQ(big[static_cast<size_t>(24) * w + 139], 0xFF000000u);
    EXPECT_EQ(big[static_cast<size_t>(24) * w + 140], kAccent);
    EXPECT_EQ(big[static_cast<size_t>(935) * w + 1139], kWhite);
    EXPECT_EQ(big[static_cast<size_t>(936) * w + 1139], 0xFF000000u);
  }
  // A tiny image with a wider stride: the columns past the width stay as
  // they were.
  const int32_t w = 100, h = 60, stride = 120;
  std::vector<uint32_t> small(static_cast<size_t>(stride) * h, 0x12345678u);
  editor.draw(small.data(), stride, w, h, names);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = w; x < stride; ++x) ASSERT_EQ(small[static_cast<size_t>(y) * stride + x], 0x12345678u);
  }
  // A device past the list of names shows the keyboard's name.
  editor.device = 5;
  editor.row = 0;
  std::vector<uint32_t> one(static_cast<size_t>(W) * H, 0), other(static_cast<size_t>(W) * H, 0);
  editor.draw(one.data(), W, W, H, {"KEYBOARD"});
  editor.device = 0;
  editor.draw(other.data(), W, W, H, {"KEYBOARD"});
  // Device 5 shows the gamepad half, device 0 the keyboard's: only the
  // control rows differ.
  bool header_same = true;
  for (int y = 0; y < 108; ++y) {
    for (int x = 0; x < W; ++x) header_same &= one[static_cast<size_t>(y) * W + x] == other[static_cast<size_t>(y) * W + x];
  }
  EXPECT_TRUE(header_same);
  EXPECT_NE(one, other);
}

// The golden image: the editor over the test background with the built-in
// set but "A" on the key P, the dead zone at 25 and "A" selected. Reviewed by eye once; any change to the drawing shows here. The
// picture drawn is written next to the test's binary as PPM when it differs.
TEST_F(Panel, MatchesTheReviewedImage) {
  editor.bindings.deadzone = 25;
  editor.bindings.keyboard[kA] = key("P");
  draw();
  const std::string golden = OVERLAY_GOLDEN_DIR "/bindings_editor_640x480.png";
  const std::string actual = OVERLAY_OUTPUT_DIR "/bindings_editor_640x480.ppm";
  {
    std::ofstream out(actual, std::ios::binary);
    out << "P6\n" << W << " " << H << "\n255\n";
    for (const uint32_t p : image) {
      const char rgb[3] = {char(p & 0xFF), char((p >> 8) & 0xFF), char((p >> 16) & 0xFF)};
      out.write(rgb, 3);
    }
  }
  for (const uint32_t p : image) ASSERT_EQ(p >> 24, 0xFFu);  // opaque throughout: RGB says it all
  // ImageMagick decodes the PNG; its pixels must equal ours exactly.
  const std::string command = "convert '" + golden + "' -depth 8 rgb:-";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3 + 1);
  const size_t got = fread(rgb.data(), 1, rgb.size(), pipe);
  ASSERT_EQ(pclose(pipe), 0) << command;
  ASSERT_EQ(got, static_cast<size_t>(W) * H * 3) << "the golden image is not 640 x 480 RGB";
  size_t differing = 0;
  for (size_t i = 0; i < image.size(); ++i) {
    const uint32_t p = image[i];
    differing += rgb[3 * i] != (p & 0xFF) || rgb[3 * i + 1] != ((p >> 8) & 0xFF) || rgb[3 * i + 2] != ((p >> 16) & 0xFF);
  }
  EXPECT_EQ(differing, 0u) << "compare " << actual << " with " << golden;
}

}  // namespace
