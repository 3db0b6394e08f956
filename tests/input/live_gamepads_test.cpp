// Gamepads through the windowed front end itself: a hidden window opened
// under Xvfb, SDL's virtual game controllers plugged in and out, and
// Live::poll pumping the very events SDL sends. The pads' arrival and
// removal reopen them and plug ports B-D in and out, their buttons press the
// UI keys and feed their ports, a capture for the bindings editor takes a
// pad's button, and Live::rumble reaches the pad of its port.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/system.h"
#include "frontend/live.h"
#include "graphics/devices/pvr_core.h"
#include "tests/input/printed.h"
#include "tests/input/virtual_pad.h"

namespace kavri::frontend {
namespace {

using test::Printed;
using test::VirtualPad;

class LiveGamepads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display: run under tests/support/with_xvfb.py";
    setenv("KAVRI_HIDDEN_WINDOW", "1", 1);
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    live = make_live(machine.memory, core);
    ASSERT_TRUE(live->open(1.0f, false, "Kavri Recomp gamepads")) << live->error;
    routing.rumble = [this](uint32_t port, float strength, uint32_t ms) { live->rumble(port, strength, ms); };
  }
  void TearDown() override {
    pads.clear();
    live.reset();
  }
  VirtualPad& plug(const std::string& name) {
    pads.push_back(std::make_unique<VirtualPad>(name));
    return *pads.back();
  }
  // A frame of the windowed run as far as input goes: poll, then the ports.
  void frame() {
    ASSERT_TRUE(live->poll());
    drive_ports(live->input, ports, port_a.controller, false, false, player_count(0, live->input.gamepads.size()),
                false, out.file);
  }

  System machine;
  pvr::Core core{machine.scheduler, machine.holly_intc, machine.spg, machine.memory};
  maple::Bus bus{machine.scheduler, machine.holly_intc, machine.memory};
  VibrationRouting routing;
  PortA port_a = attach_port_a(bus, nullptr, routing);
  PlayerPorts ports{&bus, &routing};
  std::unique_ptr<Live> live;
  std::vector<std::unique_ptr<VirtualPad>> pads;
  Printed out;
};

TEST_F(LiveGamepads, PadsComeAndGoAndDriveTheirPorts) {
  plug("first");
  plug("second");
  plug("third");
  frame();
  EXPECT_EQ(live->input.device_names, (std::vector<std::string>{"KEYBOARD", "first", "second", "third"}));
  EXPECT_EQ(out.take(), "controller B: connected\ncontroller C: connected\n");

  // The second pad is port B's: its A and start reach port B, and its start
  // (any pad's) is the UI key of return as well.
  pads[1]->button(SDL_CONTROLLER_BUTTON_A, true);
  pads[1]->button(SDL_CONTROLLER_BUTTON_START, true);
  frame();
  ASSERT_NE(ports.controllers[1], nullptr);
  EXPECT_EQ(ports.controllers[1]->state.buttons, 0xFFF3);
  EXPECT_EQ(port_a.controller->state.buttons, 0xFFFF);
  EXPECT_TRUE(live->ui_key_pressed(8));
  EXPECT_TRUE(live->key_state(8));
  frame();
  EXPECT_FALSE(live->ui_key_pressed(8)) << "a press lasts one poll";
  EXPECT_TRUE(live->key_state(8));

  // The vibration pack of port C rumbles the third pad; Live::rumble on port
  // B the second, at 0.5 x 65535 and 0.5 x 45056.
  live->rumble(1, 0.5f, 100);
  ASSERT_EQ(pads[1]->rumbles.size(), 1u);
  EXPECT_EQ(pads[1]->rumbles[0], (std::pair<Uint16, Uint16>(32767, 22528)));
  std::vector<uint8_t> reply;
  const uint32_t full[2] = {0x00010000u, 0x00000700u};
  ports.packs[2]->handle_command(14, full, 2, reply);
  ASSERT_EQ(pads[2]->rumbles.size(), 1u);
  EXPECT_EQ(pads[2]->rumbles[0], (std::pair<Uint16, Uint16>(65535, 45056)));
  EXPECT_TRUE(pads[0]->rumbles.empty());

  // One pad leaves: the other two are renumbered and port C goes.
  pads[0]->unplug();
  frame();
  EXPECT_EQ(out.take(), "controller C: disconnected\n");
  EXPECT_EQ(live->input.device_names, (std::vector<std::string>{"KEYBOARD", "second", "third"}));
  EXPECT_EQ(port_a.controller->state.buttons, 0xFFF3) << "the second pad now plays on port A";
}

TEST_F(LiveGamepads, ACaptureTakesAPadsButton) {
  VirtualPad& pad = plug("pad");
  frame();
  live->start_capture();
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  frame();
  Binding got;
  bool cancelled = true;
  ASSERT_TRUE(live->take_captured_input(got, cancelled));
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(got, (Binding{BindingKind::button, "dpup", 1}));
}

}  // namespace
}  // namespace kavri::frontend
