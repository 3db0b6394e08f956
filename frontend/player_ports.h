// Ports B-D of a windowed run: a controller with a vibration pack is plugged
// into each port a player needs and unplugged when the player leaves, and
// once per guest frame every connected port takes its state from the host's
// input. Port A belongs to the run driver and is never plugged or unplugged
// here.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "driver/input_script.h"
#include "frontend/input.h"
#include "media/maple/bus.h"
#include "media/maple/controller.h"

namespace kavri::frontend {

// The controllers and vibration packs plugged into ports B-D, which the bus
// owns; index 0 (port A) stays empty.
struct PlayerPorts {
  maple::Bus* bus = nullptr;
  VibrationRouting* routing = nullptr;  // where the packs' vibration goes
  std::array<maple::Controller*, maple::kPorts> controllers{};
  std::array<maple::VibrationPack*, maple::kPorts> packs{};
};

// Connects a controller at rest and a vibration pack (sub-unit 1) to each
// port i = 1, 2, 3 below `count` that has none, and disconnects both from
// each port at or above it that has them, in port order, printing
// "controller B: connected" or "controller B: disconnected" on `out`.
void set_player_count(PlayerPorts& ports, uint32_t count, std::FILE* out);

// KAVRI_FORCE_PLAYERS (read once, any base), or 0 when unset or 0.
uint32_t forced_player_count();
// Whether KAVRI_MIRROR_INPUT is set, to any value (read once).
bool mirror_input();

// The number of players: `forced` when not 0, else one per open gamepad,
// at least 1 and at most 4.
uint32_t player_count(uint32_t forced, size_t open_gamepads);

// What the frame step does with the host's input once per guest frame,
// after the run driver's input hook and the present:
// - port A from the host, unless a recording is replayed or a scripted press
//   holds a button in this frame (port A's buttons are not 0xFFFF);
// - the players connected or disconnected;
// - ports B-D from their gamepads, or, with `mirror`, as copies of port A.
void drive_ports(const HostInput& input, PlayerPorts& ports, maple::Controller* port_a, bool replaying,
                 bool scripted_presses, uint32_t players, bool mirror, std::FILE* out);

}  // namespace kavri::frontend
