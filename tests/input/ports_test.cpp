// Ports B-D on a real Maple bus: controllers and vibration packs plugged in
// and out with the number of players, their lines, the vibration of a pack
// reaching the rumble of its own port, and which source fills each port in a
// frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/player_ports.h"
#include "tests/input/printed.h"
#include "tests/maple/rig.h"

namespace kavri::frontend {
namespace {

using test::Printed;

// The order of the members matters: the bus and the routing must exist before port A is attached
// and before PlayerPorts takes their addresses, and they are destroyed after both. The callback
// holds this object's address, so a Ports must stay where it was built, as the tests' locals do.
struct Ports {
  maple::test::Rig rig;
  VibrationRouting routing;
  PortA port_a = attach_port_a(rig.bus, nullptr, routing);
  PlayerPorts ports{&rig.bus, &routing};
  Printed out;
  struct Rumble {
    uint32_t port;
    float strength;
    uint32_t duration;
  };
  // Calls of the routing's rumble callback, in the order they came.
  std::vector<Rumble> rumbles;
  Ports() {
    routing.rumble = [this](uint32_t port, float s, uint32_t d) { rumbles.push_back({port, s, d}); };
  }
};

TEST(PlayerPorts, PlayersComeAndGoOnPortsBToDInPortOrder) {
  Ports p;
  // Port A's unit and pack are remembered by address, so the last checks can tell the same objects
  // from equal replacements.
  maple::Device* a_unit = p.rig.bus.units[0].get();
  maple::Device* a_pack = p.rig.bus.subunits[0][1].get();

  // One player is port A alone, so nothing is plugged in and nothing printed.
  set_player_count(p.ports, 1, p.out.file);
  EXPECT_EQ(p.out.take(), "");
  set_player_count(p.ports, 3, p.out.file);
  EXPECT_EQ(p.out.take(), "controller B: connected\ncontroller C: connected\n");
  set_player_count(p.ports, 3, p.out.file);
  EXPECT_EQ(p.out.take(), "") << "a port that has its controller keeps it";
  for (uint32_t i : {1u, 2u}) {
    ASSERT_NE(p.ports.controllers[i], nullptr);
    // The bus, PlayerPorts and the routing each refer to the same devices, so all three have to
    // agree after every change.
    EXPECT_EQ(p.rig.bus.units[i].get(), p.ports.controllers[i]);
    EXPECT_EQ(p.rig.bus.subunits[i][1].get(), p.ports.packs[i]);
    EXPECT_EQ(p.routing.packs[i], p.ports.packs[i]);
    EXPECT_EQ(p.ports.controllers[i]->state, maple::ControllerState{}) << "plugged in at rest";
    EXPECT_EQ(p.ports.packs[i]->auto_stop, 19);
  }
  EXPECT_EQ(p.rig.bus.units[3], nullptr);

  // Counts beyond the four ports add nothing more: 7 connects only D, as B and C are already
  // there.
  set_player_count(p.ports, 7, p.out.file);
  EXPECT_EQ(p.out.take(), "controller D: connected\n");
  set_player_count(p.ports, 0, p.out.file);
  EXPECT_EQ(p.out.take(), "controller B: disconnected\ncontroller C: disconnected\ncontroller D: disconnected\n");
  for (uint32_t i = 1; i < 4; ++i) {
    EXPECT_EQ(p.rig.bus.units[i], nullptr) << i;
    EXPECT_EQ(p.rig.bus.subunits[i][1], nullptr) << i;
    EXPECT_EQ(p.ports.controllers[i], nullptr) << i;
    EXPECT_EQ(p.routing.packs[i], nullptr) << i << ": nothing left pointing at the destroyed pack";
  }
  EXPECT_EQ(p.rig.bus.units[0].get(), a_unit) << "port A is never touched";
  EXPECT_EQ(p.rig.bus.subunits[0][1].get(), a_pack);
}

TEST(PlayerPorts, EachPacksVibrationRumblesItsOwnPort) {
  Ports p;
  set_player_count(p.ports, 3, p.out.file);
  std::vector<uint8_t> reply;
  // Set condition with both motors at 7 (bits 8-10 and 12-14), no frequency.
  const uint32_t full[2] = {0x00010000u, 0x00007700u};
  EXPECT_EQ(p.ports.packs[2]->handle_command(14, full, 2, reply), 7);
  // A second word of zero asks for no power, which arrives as strength 0 with duration 0.
  const uint32_t stop[2] = {0x00010000u, 0u};
  EXPECT_EQ(p.ports.packs[1]->handle_command(14, stop, 2, reply), 7);
  // Port C was driven before port B, so the records follow the calls and not the port numbers.
  // Power 7 of 7 gives the strength of 1.0.
  ASSERT_EQ(p.rumbles.size(), 2u);
  EXPECT_EQ(p.rumbles[0].port, 2u);
  EXPECT_EQ(p.rumbles[0].strength, 1.0f);
  EXPECT_EQ(p.rumbles[0].duration, 5000u) << "the pack's five seconds";
  EXPECT_EQ(p.rumbles[1].port, 1u);
  EXPECT_EQ(p.rumbles[1].strength, 0.0f);
  EXPECT_EQ(p.rumbles[1].duration, 0u);
}

TEST(PlayerPorts, HowManyPlayers) {
  struct Case {
    uint32_t forced;
    size_t pads;
    uint32_t players;
  };
  // A forced count other than 0 wins over the pads and is passed through as it is, even 7. With 0
  // the pads decide, held between 1 and 4: no pads still make one player, six make four.
  const Case cases[] = {{0, 0, 1}, {0, 1, 1}, {0, 3, 3}, {0, 4, 4}, {0, 6, 4}, {7, 0, 7}, {2, 5, 2}};
  for (const Case& c : cases) EXPECT_EQ(player_count(c.forced, c.pads), c.players) << c.forced << " " << c.pads;
}

TEST(PlayerPorts, WhatFillsEachPortInAFrame) {
  HostInput input;
  input.apply_bindings(default_bindings());
  // Port A's pad pressing B; port B's pad pressing A and the stick right.
  std::vector<PadReading> pads(2);
  // Pad buttons are indexed in SDL's order, 0 for A and 1 for B. In the port's word a pressed
  // button is a cleared bit: B clears bit 1, giving 0xFFFD, and A clears bit 2, giving 0xFFFB.
  pads[0].buttons[1] = true;
  pads[1].buttons[0] = true;
  pads[1].axes[0] = 32767;
  input.sample(1'000'000'000, {}, pads);

  struct Case {
    const char* what;
    bool replaying, presses;
    uint16_t buttons_before;
    bool mirror;
    uint16_t port_a, port_b;
  };
  // With presses on, port A's earlier word decides: 0xFFFB has a button down and is kept, while
  // 0xFFFF has none and lets the pad in. Mirroring copies whatever port A ends up with, so in a
  // replay port B gets 0x00FF and its own pad is ignored.
  const Case cases[] = {
      {"host input", false, false, 0xFFFF, false, 0xFFFD, 0xFFFB},
      {"a replay keeps port A", true, false, 0x1234, false, 0x1234, 0xFFFB},
      {"a held press keeps port A", false, true, 0xFFFB, false, 0xFFFB, 0xFFFB},
      {"presses, none held now", false, true, 0xFFFF, false, 0xFFFD, 0xFFFB},
      {"mirrored", false, false, 0xFFFF, true, 0xFFFD, 0xFFFD},
      {"mirrored replay", true, false, 0x00FF, true, 0x00FF, 0x00FF},
  };
  // New ports for each case, so that no state carries over and port B is plugged in, and its line
  // printed, every time. The sampled input is shared.
  for (const Case& c : cases) {
    Ports p;
    p.port_a.controller->state.buttons = c.buttons_before;
    // A marker on the second stick, which must still be there afterwards whichever source fills
    // port A.
    p.port_a.controller->state.joy2_x = 0x33;
    drive_ports(input, p.ports, p.port_a.controller, c.replaying, c.presses, 2, c.mirror, p.out.file);
    EXPECT_EQ(p.out.take(), "controller B: connected\n") << c.what;
    EXPECT_EQ(p.port_a.controller->state.buttons, c.port_a) << c.what;
    ASSERT_NE(p.ports.controllers[1], nullptr);
    EXPECT_EQ(p.ports.controllers[1]->state.buttons, c.port_b) << c.what;
    // Mirroring is compared over the whole state, the marker included. Otherwise port B's stick
    // must come from its own pad, where full right gives 127.5 + 127.5 = 255.
    if (c.mirror)
      EXPECT_EQ(p.ports.controllers[1]->state, p.port_a.controller->state) << c.what;
    else
      EXPECT_EQ(p.ports.controllers[1]->state.joy_x, 255) << c.what;
    EXPECT_EQ(p.port_a.controller->state.joy2_x, 0x33) << c.what;
  }
}

}  // namespace
}  // namespace kavri::frontend
