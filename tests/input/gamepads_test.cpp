// Gamepads through SDL itself: SDL's virtual game controllers, plugged in and
// out in this process, give the hot-plug events, the player order, the
// readings of their buttons and axes, and report the rumble they are asked
// for through their own callback.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/player_ports.h"
#include "tests/input/printed.h"
#include "tests/input/virtual_pad.h"
#include "tests/maple/rig.h"

namespace kavri::frontend {
namespace {

using test::Printed;
using test::VirtualPad;

class Gamepads : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(platform::init_subsystem(platform::Subsystem::gamepad)) << platform::last_error();
    input.apply_bindings(default_bindings());
  }
  void TearDown() override {
    input.close_gamepads();
    pads.clear();
    platform::quit_subsystem(platform::Subsystem::gamepad);
  }

  VirtualPad& plug(const std::string& name) {
    pads.push_back(std::make_unique<VirtualPad>(name));
    return *pads.back();
  }
  // Drains SDL's events as the front end does, reopening the pads on every
  // arrival or removal; returns how many of those there were.
  int pump() {
    int changes = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) {
        input.gamepads_changed();
        ++changes;
      }
    return changes;
  }
  // One frame step's share: sample the pads, then fill the ports.
  void frame() {
    now += 16'666'667;
    const std::vector<PadReading> readings = input.read_gamepads();
    input.sample(now, {}, readings);
    drive_ports(input, ports, port_a.controller, false, false, player_count(0, input.gamepads.size()), false, out.file);
  }

  HostInput input;
  std::vector<std::unique_ptr<VirtualPad>> pads;
  maple::test::Rig rig;
  VibrationRouting routing;
  PortA port_a = attach_port_a(rig.bus, nullptr, routing);
  PlayerPorts ports{&rig.bus, &routing};
  Printed out;
  int64_t now = 1'000'000'000;
};

TEST_F(Gamepads, PluggingAndUnpluggingPadsConnectsAndDisconnectsPorts) {
  plug("pad one");
  plug("pad two");
  plug("pad three");
  EXPECT_EQ(pump(), 3);
  ASSERT_EQ(input.gamepads.size(), 3u);
  EXPECT_EQ(input.device_names, (std::vector<std::string>{"KEYBOARD", "pad one", "pad two", "pad three"}));
  frame();
  EXPECT_EQ(out.take(), "controller B: connected\ncontroller C: connected\n");
  frame();
  EXPECT_EQ(out.take(), "");

  // Whichever pad goes, the remaining two are renumbered and port C goes.
  pads[0]->unplug();
  EXPECT_EQ(pump(), 1);
  EXPECT_EQ(input.device_names, (std::vector<std::string>{"KEYBOARD", "pad two", "pad three"}));
  frame();
  EXPECT_EQ(out.take(), "controller C: disconnected\n");
  pads[1]->unplug();
  pads[2]->unplug();
  pump();
  frame();
  EXPECT_EQ(out.take(), "controller B: disconnected\n");
  EXPECT_TRUE(input.gamepads.empty());
  EXPECT_EQ(input.device_names, std::vector<std::string>{"KEYBOARD"});
}

TEST_F(Gamepads, PadsTakePortsInPlayerOrderThoseWithoutAnIndexLast) {
  VirtualPad& first = plug("no index");
  VirtualPad& second = plug("player 2");
  VirtualPad& third = plug("player 1");
  pump();
  // Player numbers as the host gives them, set through the pads' own handles.
  SDL_JoystickSetPlayerIndex(first.joystick, -1);
  SDL_JoystickSetPlayerIndex(second.joystick, 2);
  SDL_JoystickSetPlayerIndex(third.joystick, 1);
  input.open_gamepads();
  EXPECT_EQ(input.device_names, (std::vector<std::string>{"KEYBOARD", "player 1", "player 2", "no index"}));
}

TEST_F(Gamepads, ReadingsOfThePadsReachTheirPorts) {
  VirtualPad& a = plug("port A's pad");
  VirtualPad& b = plug("port B's pad");
  pump();
  SDL_JoystickSetVirtualButton(a.joystick, SDL_CONTROLLER_BUTTON_X, 1);
  SDL_JoystickSetVirtualButton(b.joystick, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualButton(b.joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualAxis(b.joystick, SDL_CONTROLLER_AXIS_LEFTX, 16384);
  SDL_JoystickSetVirtualAxis(b.joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  pump();
  frame();
  EXPECT_EQ(out.take(), "controller B: connected\n");
  EXPECT_EQ(port_a.controller->state.buttons, 0xFBFF);
  ASSERT_NE(ports.controllers[1], nullptr);
  const maple::ControllerState& s = ports.controllers[1]->state;
  EXPECT_EQ(s.buttons, 0xFFB7);
  // 16384 beyond the dead zone of 20: (0.5 - 0.2) / 0.8 = 0.375, so
  // 0.375 x 127.5 + 127.5 = 175.3; full up gives 0.
  EXPECT_EQ(s.joy_x, 175);
  EXPECT_EQ(s.joy_y, 0);

  // A pad arriving clears every port's controls.
  EXPECT_TRUE(input.button_state(uint32_t(PadControl::x), 0));
  plug("a third pad");
  pump();
  EXPECT_FALSE(input.button_state(uint32_t(PadControl::x), 0));
  EXPECT_EQ(input.axis_value(uint32_t(PadControl::stick_right), 1), 0.0f);
}

TEST_F(Gamepads, RumbleArrivesAtThePadOfItsPort) {
  plug("first");
  plug("second");
  plug("third");
  pump();
  frame();
  input.rumble(1, 0.5f, 100);
  EXPECT_TRUE(pads[0]->rumbles.empty());
  ASSERT_EQ(pads[1]->rumbles.size(), 1u);
  EXPECT_EQ(pads[1]->rumbles[0], (std::pair<Uint16, Uint16>(32767, 22528)));
  EXPECT_TRUE(pads[2]->rumbles.empty());
  input.rumble(3, 1.0f, 100);  // no fourth pad: nothing
  input.rumble(1, 0.0f, 100);  // a strength of 0 stops the motors
  ASSERT_EQ(pads[1]->rumbles.size(), 2u);
  EXPECT_EQ(pads[1]->rumbles[1], (std::pair<Uint16, Uint16>(0, 0)));

  // From the title's vibration command on port C's pack to the third pad:
  // power 3 of 7 on one motor, so 65535 x 3/7 = 28086.4 and 45056 x 3/7 =
  // 19309.7, truncated.
  routing.rumble = [this](uint32_t port, float strength, uint32_t ms) { input.rumble(port, strength, ms); };
  std::vector<uint8_t> reply;
  const uint32_t payload[2] = {0x00010000u, 0x00000300u};
  ASSERT_NE(ports.packs[2], nullptr);
  EXPECT_EQ(ports.packs[2]->handle_command(14, payload, 2, reply), 7);
  ASSERT_EQ(pads[2]->rumbles.size(), 1u);
  EXPECT_EQ(pads[2]->rumbles[0], (std::pair<Uint16, Uint16>(28086, 19309)));
  // And port A's pack to the first pad.
  ASSERT_NE(routing.packs[0], nullptr);
  EXPECT_EQ(routing.packs[0]->handle_command(14, payload, 2, reply), 7);
  ASSERT_EQ(pads[0]->rumbles.size(), 1u);
  EXPECT_EQ(pads[0]->rumbles[0], (std::pair<Uint16, Uint16>(28086, 19309)));
}

}  // namespace
}  // namespace kavri::frontend
