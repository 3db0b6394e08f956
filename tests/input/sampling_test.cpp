// Sampling the host's input into the four ports' controls and their
// ControllerStates, driven by keyboard arrays and gamepad readings made here:
// dead zones, trigger ramps, which source feeds which port, the back key,
// capture for the bindings editor, and the byte conversions.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/input.h"

namespace kavri::frontend {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStartTime = 5 * kSecond;  // any time but 0 (which means "no poll yet")

constexpr uint32_t kA = uint32_t(PadControl::a);
constexpr uint32_t kStartControl = uint32_t(PadControl::start);
constexpr uint32_t kLTrigger = uint32_t(PadControl::ltrigger);
constexpr uint32_t kRTrigger = uint32_t(PadControl::rtrigger);
constexpr uint32_t kStickLeft = uint32_t(PadControl::stick_left);
constexpr uint32_t kStickRight = uint32_t(PadControl::stick_right);
constexpr uint32_t kStickUp = uint32_t(PadControl::stick_up);

struct Host {
  HostInput input;
  std::vector<uint8_t> keys = std::vector<uint8_t>(SDL_NUM_SCANCODES, 0);
  std::vector<PadReading> pads;
  int64_t now = kStartTime;

  explicit Host(size_t gamepads = 0, Bindings set = default_bindings()) : pads(gamepads) { input.apply_bindings(set); }
  void poll(int64_t step_ns = 0, int32_t touch_mode = 0, std::span<const float> touch = {}) {
    now += step_ns;
    input.sample(now, keys, pads, touch_mode, touch);
  }
  maple::ControllerState state(uint32_t port) {
    maple::ControllerState s;
    controller_state_from_bindings(input, s, port);
    return s;
  }
};

// Independent of the code: the dead-zone formula on the position's fraction.
double expected_axis(int position, double deadzone) {
  const double v = position / 32767.0;
  if (v <= deadzone) return 0.0;
  return std::min(1.0, (v - deadzone) / (1.0 - deadzone));
}

TEST(Sampling, DeadZoneScalesWhatIsBeyondIt) {
  struct Case {
    int32_t deadzone;
    int16_t position;
  };
  const Case cases[] = {{20, 16384}, {20, 6553}, {20, 6554},  {20, 32767}, {20, 0},     {20, -16384},
                        {0, 16384},  {0, 1},     {90, 32767}, {90, 29490}, {90, 29491}, {50, 24575}};
  for (const Case& c : cases) {
    Bindings set;
    set.deadzone = c.deadzone;
    Host host(1, set);
    host.pads[0].axes[SDL_CONTROLLER_AXIS_LEFTX] = c.position;
    host.poll();
    const double want = expected_axis(c.position, c.deadzone / 100.0);
    EXPECT_NEAR(host.input.axis_value(kStickRight, 0), want, 1e-6) << c.deadzone << " " << c.position;
    EXPECT_EQ(host.input.button_state(kStickRight, 0), want > 0) << c.deadzone << " " << c.position;
    // The other direction of the same axis sees the position negated.
    EXPECT_NEAR(host.input.axis_value(kStickLeft, 0), expected_axis(-c.position, c.deadzone / 100.0), 1e-6);
  }
  // The figures as worked by hand at 20: (0.5 - 0.2) / 0.8; the full push
  // to the negative side is capped at 1.
  Host host(1);
  host.pads[0].axes[SDL_CONTROLLER_AXIS_LEFTX] = 16384;
  host.pads[0].axes[SDL_CONTROLLER_AXIS_LEFTY] = -32768;
  host.poll();
  EXPECT_NEAR(host.input.axis_value(kStickRight, 0), 0.375, 1e-4);
  EXPECT_FLOAT_EQ(host.input.axis_value(kStickUp, 0), 1.0f);
}

TEST(Sampling, TriggerKeysRampUpOverPollsAndDropAtOnce) {
  Host host;
  host.keys[SDL_SCANCODE_Q] = 1;
  host.poll();
  EXPECT_EQ(host.input.axis_value(kLTrigger, 0), 0.0f) << "the first poll has no time behind it";
  EXPECT_FALSE(host.input.button_state(kLTrigger, 0));
  const float steps[] = {1.0f / 3, 2.0f / 3, 1.0f, 1.0f};
  for (float want : steps) {
    host.poll(kSecond / 20);
    EXPECT_NEAR(host.input.axis_value(kLTrigger, 0), want, 1e-5);
    EXPECT_TRUE(host.input.button_state(kLTrigger, 0));
  }
  EXPECT_EQ(host.state(0).ltrigger, 255);
  host.keys[SDL_SCANCODE_Q] = 0;
  host.poll(kSecond / 100);
  EXPECT_EQ(host.input.axis_value(kLTrigger, 0), 0.0f);
  EXPECT_EQ(host.state(0).ltrigger, 0);

  // A gap of a second counts as a quarter, which still saturates; a clock
  // reading earlier than the last poll adds nothing.
  host.keys[SDL_SCANCODE_W] = 1;
  host.poll(kSecond / 50);
  EXPECT_NEAR(host.input.axis_value(kRTrigger, 0), 0.02f / 0.15f, 1e-5);
  host.poll(-kSecond);
  EXPECT_NEAR(host.input.axis_value(kRTrigger, 0), 0.02f / 0.15f, 1e-5);
  host.poll(2 * kSecond);
  EXPECT_FLOAT_EQ(host.input.axis_value(kRTrigger, 0), 1.0f);
  // Halfway up the ramp the byte is rounded half away from zero.
  Host half;
  half.keys[SDL_SCANCODE_W] = 1;
  half.poll();
  half.poll(kSecond * 3 / 40);  // 0.075 s of 0.15
  EXPECT_NEAR(half.input.axis_value(kRTrigger, 0), 0.5f, 1e-5);
  EXPECT_EQ(half.state(0).rtrigger, 128);
}

TEST(Sampling, WithoutTheRampTriggersPressFullyAndAxesAreNeverRamped) {
  Bindings set;
  set.trigger_ramp = false;
  Host off(0, set);
  off.keys[SDL_SCANCODE_Q] = 1;
  off.poll();
  EXPECT_EQ(off.input.axis_value(kLTrigger, 0), 1.0f);
  EXPECT_EQ(off.state(0).ltrigger, 255);

  // A pad's trigger axis reads its position at once, ramp or not.
  Host on(1);
  on.pads[0].axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] = 32767;
  on.pads[0].axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 16384;
  on.poll();
  EXPECT_EQ(on.input.axis_value(kLTrigger, 0), 1.0f);
  EXPECT_NEAR(on.input.axis_value(kRTrigger, 0), 0.375, 1e-4);
  EXPECT_EQ(on.state(0).ltrigger, 255);
  EXPECT_EQ(on.state(0).rtrigger, 96);  // 0.375 x 255 = 95.6

  // A button bound to a trigger ramps as a key does.
  Bindings buttons;
  buttons.gamepad[kLTrigger] = {BindingKind::button, "leftshoulder", 1};
  Host pad(1, buttons);
  pad.pads[0].buttons[SDL_CONTROLLER_BUTTON_LEFTSHOULDER] = true;
  pad.poll();
  pad.poll(kSecond / 20);
  EXPECT_NEAR(pad.input.axis_value(kLTrigger, 0), 1.0f / 3, 1e-5);
}

TEST(Sampling, ControllerStateFromTheControls) {
  Host all;
  for (SDL_Scancode s : {SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_RETURN,
                         SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT})
    all.keys[s] = 1;
  all.poll();
  maple::ControllerState s;
  s.joy2_x = 0x11;
  s.joy2_y = 0x22;
  controller_state_from_bindings(all.input, s, 0);
  EXPECT_EQ(s.buttons, 0xF901);
  EXPECT_EQ(s.joy_x, 128) << "left and right cancel";
  EXPECT_EQ(s.joy_y, 128);
  EXPECT_EQ(s.ltrigger, 0);
  EXPECT_EQ(s.joy2_x, 0x11) << "the second stick is left as it was";
  EXPECT_EQ(s.joy2_y, 0x22);

  struct Case {
    std::vector<SDL_Scancode> keys;
    uint16_t buttons;
    uint8_t joy_x, joy_y;
  };
  const Case cases[] = {
      {{}, 0xFFFF, 128, 128},
      {{SDL_SCANCODE_Z}, 0xFFFB, 128, 128},
      {{SDL_SCANCODE_X, SDL_SCANCODE_S}, 0xFDFD, 128, 128},
      {{SDL_SCANCODE_A}, 0xFBFF, 128, 128},
      {{SDL_SCANCODE_RETURN}, 0xFFF7, 128, 128},
      {{SDL_SCANCODE_LEFT}, 0xFFBF, 0, 128},
      {{SDL_SCANCODE_RIGHT}, 0xFF7F, 255, 128},
      {{SDL_SCANCODE_UP}, 0xFFEF, 128, 0},
      {{SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT}, 0xFF5F, 255, 255},
  };
  for (const Case& c : cases) {
    Host host;
    for (SDL_Scancode k : c.keys) host.keys[k] = 1;
    host.poll();
    const maple::ControllerState got = host.state(0);
    EXPECT_EQ(got.buttons, c.buttons) << c.keys.size();
    EXPECT_EQ(got.joy_x, c.joy_x);
    EXPECT_EQ(got.joy_y, c.joy_y);
  }

  // The stick pushed fully left on the pad, the right key held: they cancel.
  Host both(1);
  both.pads[0].axes[SDL_CONTROLLER_AXIS_LEFTX] = -32768;
  both.keys[SDL_SCANCODE_RIGHT] = 1;
  both.poll();
  EXPECT_EQ(both.state(0).joy_x, 128);
}

TEST(Sampling, ByteConversionsRoundHalvesAwayFromZero) {
  struct Stick {
    float a, b;
    uint8_t byte;
  };
  // d x 127.5 + 127.5, worked by hand.
  const Stick sticks[] = {{0, 0, 128}, {1, 0, 0},   {0, 1, 255},       {0.5f, 0, 64}, {0, 0.375f, 175},
                          {3, 0, 0},   {0, 2, 255}, {0.7f, 0.7f, 128}, {0.2f, 0, 102}};
  for (const Stick& s : sticks) EXPECT_EQ(stick_axis_byte(s.a, s.b), s.byte) << s.a << " " << s.b;
  struct Trigger {
    float v;
    uint8_t byte;
  };
  const Trigger triggers[] = {{0, 0}, {1, 255}, {0.5f, 128}, {0.2f, 51}, {1.5f, 255}, {-1, 0}, {0.002f, 1}};
  for (const Trigger& t : triggers) EXPECT_EQ(trigger_byte(t.v), t.byte) << t.v;
}

TEST(Sampling, KeyboardFeedsPortAOnlyAndEachPadItsOwnPort) {
  Host host(2);
  host.keys[SDL_SCANCODE_Z] = 1;
  host.pads[1].buttons[SDL_CONTROLLER_BUTTON_B] = true;
  host.pads[1].axes[SDL_CONTROLLER_AXIS_LEFTX] = 32767;
  host.poll();
  EXPECT_TRUE(host.input.button_state(kA, 0));
  EXPECT_FALSE(host.input.button_state(kA, 1));
  EXPECT_EQ(host.state(1).buttons, 0xFFFD);
  EXPECT_EQ(host.state(1).joy_x, 255);
  EXPECT_EQ(host.state(0).buttons, 0xFFFB);
  EXPECT_EQ(host.state(0).joy_x, 128);
  EXPECT_EQ(host.state(2).buttons, 0xFFFF) << "no pad on port C";
  EXPECT_FALSE(host.input.button_state(kA, 4));
  EXPECT_EQ(host.input.axis_value(kStickRight, 7), 0.0f);

  // The pressed edge lasts one poll.
  EXPECT_TRUE(host.input.pressed[0][kA]);
  host.poll(kSecond / 60);
  EXPECT_FALSE(host.input.pressed[0][kA]);
  EXPECT_TRUE(host.input.held[0][kA]);

  // A keyboard array shorter than a bound scancode reads as not down; an
  // empty one as nothing down.
  host.input.sample(host.now + 1, std::span<const uint8_t>(host.keys.data(), 10), host.pads);
  EXPECT_FALSE(host.input.button_state(kA, 0));
  host.keys[SDL_SCANCODE_A] = 1;
  host.input.sample(host.now + 2, std::span<const uint8_t>(host.keys.data(), 10), host.pads);
  EXPECT_TRUE(host.input.button_state(uint32_t(PadControl::x), 0)) << "A (4) lies inside the array";
  host.input.sample(host.now + 3, {}, host.pads);
  EXPECT_FALSE(host.input.button_state(uint32_t(PadControl::x), 0));
}

TEST(Sampling, UnresolvedBindingsPressNothing) {
  Bindings set;
  set.keyboard[kA] = {BindingKind::button, "a", 1};  // a pad's button in the keyboard half
  set.gamepad[kA] = {BindingKind::key, "Z", 1};      // a key in the gamepad half
  Host host(1, set);
  host.keys[SDL_SCANCODE_Z] = 1;
  host.pads[0].buttons[SDL_CONTROLLER_BUTTON_A] = true;
  host.poll();
  EXPECT_FALSE(host.input.button_state(kA, 0));
  EXPECT_EQ(host.state(0).buttons, 0xFFFF);
}

TEST(Sampling, TouchControlsFeedPortAWhenTheirModeSaysSo) {
  std::vector<float> touch(kPadControls, 0.0f);
  touch[kA] = 1.0f;
  touch[kStickRight] = 0.25f;
  struct Case {
    int32_t mode;
    size_t pads;
    bool used;
  };
  const Case cases[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}, {2, 1, true}, {2, 0, true}};
  for (const Case& c : cases) {
    Host host(c.pads);
    host.poll(0, c.mode, touch);
    EXPECT_EQ(host.input.button_state(kA, 0), c.used) << c.mode << " " << c.pads;
    EXPECT_FLOAT_EQ(host.input.axis_value(kStickRight, 0), c.used ? 0.25f : 0.0f);
    EXPECT_FALSE(host.input.button_state(kA, 1));
  }
}

TEST(Sampling, TheBackKeyPressesStartAndEndsTheRunWhenHeld) {
  const uint32_t back = platform::back_key_scancode();
  Host host;
  EXPECT_FALSE(host.input.key_down(back, false, false, host.now));
  host.poll(kSecond * 14 / 10);
  EXPECT_TRUE(host.input.button_state(kStartControl, 0));
  EXPECT_EQ(host.state(0).buttons, 0xFFF7);
  EXPECT_FALSE(host.input.back_held_too_long(host.now)) << "1.4 s only presses start";
  // Auto-repeats do not restart the hold.
  host.input.key_down(back, false, true, host.now);
  host.poll(kSecond * 2 / 10);
  EXPECT_TRUE(host.input.back_held_too_long(host.now)) << "1.6 s ends the run";
  host.input.key_up(back);
  host.poll(kSecond / 60);
  EXPECT_FALSE(host.input.button_state(kStartControl, 0));
  EXPECT_FALSE(host.input.back_held_too_long(host.now));
  // Other keys going up leave the back key alone.
  host.input.key_down(back, false, false, host.now);
  host.input.key_up(SDL_SCANCODE_Z);
  EXPECT_TRUE(host.input.back_held);
}

TEST(Sampling, CaptureTakesOneInputForTheEditor) {
  Host host(1);
  Binding got;
  bool cancelled = true;
  EXPECT_FALSE(host.input.take_captured_input(got, cancelled)) << "nothing before a capture";

  // While capturing nothing reaches the ports.
  host.input.start_capture();
  host.keys[SDL_SCANCODE_Z] = 1;
  host.pads[0].buttons[SDL_CONTROLLER_BUTTON_A] = true;
  host.poll();
  EXPECT_FALSE(host.input.button_state(kA, 0));
  // An axis must go beyond 20000 either way; unnamed buttons do nothing.
  host.input.gamepad_axis_moved(SDL_CONTROLLER_AXIS_LEFTY, 20000);
  host.input.gamepad_axis_moved(SDL_CONTROLLER_AXIS_LEFTY, -20000);
  host.input.gamepad_button_down(SDL_CONTROLLER_BUTTON_MAX);
  EXPECT_FALSE(host.input.take_captured_input(got, cancelled));
  host.input.gamepad_axis_moved(SDL_CONTROLLER_AXIS_LEFTY, -20001);
  // Once one input is taken the capture is over: later events are not.
  EXPECT_FALSE(host.input.key_down(SDL_SCANCODE_X, false, false, host.now));
  host.input.gamepad_button_down(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(host.input.take_captured_input(got, cancelled));
  EXPECT_EQ(got, (Binding{BindingKind::axis, "lefty", -1}));
  EXPECT_FALSE(cancelled);
  EXPECT_FALSE(host.input.take_captured_input(got, cancelled)) << "handed over once";
  host.poll(kSecond / 60);
  EXPECT_TRUE(host.input.button_state(kA, 0)) << "controls read again after the capture";

  struct Case {
    const char* what;
    std::function<bool(HostInput&)> event;
    Binding binding;
    bool cancelled;
  };
  const Case cases[] = {
      {"a named key",
       [](HostInput& in) { return in.key_down(SDL_SCANCODE_KP_5, false, false, 1); },
       {BindingKind::key, "Keypad 5", 1},
       false},
      {"escape", [](HostInput& in) { return in.key_down(SDL_SCANCODE_ESCAPE, true, false, 1); }, Binding{}, true},
      {"a key without a name", [](HostInput& in) { return in.key_down(SDL_SCANCODE_UNKNOWN, false, false, 1); },
       Binding{}, true},
      {"a button",
       [](HostInput& in) {
         in.gamepad_button_down(SDL_CONTROLLER_BUTTON_DPAD_UP);
         return true;
       },
       {BindingKind::button, "dpup", 1},
       false},
      {"an axis",
       [](HostInput& in) {
         in.gamepad_axis_moved(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
         return true;
       },
       {BindingKind::axis, "righttrigger", 1},
       false},
  };
  for (const Case& c : cases) {
    HostInput input;
    input.start_capture();
    EXPECT_TRUE(c.event(input)) << c.what;
    ASSERT_TRUE(input.take_captured_input(got, cancelled)) << c.what;
    EXPECT_EQ(cancelled, c.cancelled) << c.what;
    if (!c.cancelled) EXPECT_EQ(got, c.binding) << c.what;
    EXPECT_FALSE(input.capturing) << c.what;
  }

  // Stopping a capture drops what it had.
  HostInput input;
  input.start_capture();
  input.key_down(SDL_SCANCODE_Z, false, false, 1);
  input.stop_capture();
  EXPECT_FALSE(input.take_captured_input(got, cancelled));
  // Without a capture a key is the caller's (escape quits there).
  EXPECT_FALSE(input.key_down(SDL_SCANCODE_ESCAPE, true, false, 1));
}

TEST(Rumble, StrengthBecomesMotorLevels) {
  struct Case {
    float strength;
    uint16_t low, high;
  };
  // s x 65535 and s x 45056, truncated.
  const Case cases[] = {{0.5f, 32767, 22528}, {1.0f, 65535, 45056},     {0.0f, 0, 0}, {2.0f, 65535, 45056},
                        {-1.0f, 0, 0},        {3.0f / 7, 28086, 19309}, {NAN, 0, 0}};
  for (const Case& c : cases) {
    const RumbleLevels l = rumble_levels(c.strength);
    EXPECT_EQ(l.low, c.low) << c.strength;
    EXPECT_EQ(l.high, c.high) << c.strength;
  }
  HostInput input;
  input.rumble(0, 1.0f, 100);  // no pad: nothing happens
}

}  // namespace
}  // namespace kavri::frontend
