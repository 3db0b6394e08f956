/*
 * Feeds host input to the guest's controller ports. drive_ports updates port A, has
 * set_player_count plug or unplug the other ports, then fills in the state of those connected.
 * PlayerPorts holds raw pointers to devices the bus owns, so the two must change together.
 */
#include "frontend/player_ports.h"

#include <cstdlib>
#include <memory>

namespace kavri::frontend {

void set_player_count(PlayerPorts& ports, uint32_t count, std::FILE* out) {
  if (!ports.bus || !ports.routing) return;
  for (uint32_t i = 1; i < maple::kPorts; ++i) {
    const char letter = char('A' + i);
    if (i < count && !ports.controllers[i]) {
      std::unique_ptr<maple::Controller> controller = make_controller();
      // The raw pointer is taken before the move below empties the unique_ptr.
      ports.controllers[i] = controller.get();
      ports.bus->attach(i, std::move(controller));
      ports.packs[i] = attach_vibration_pack(*ports.bus, *ports.routing, i);
      std::fprintf(out, "controller %c: connected\n", letter);
    } else if (i >= count && ports.controllers[i]) {
      ports.bus->attach(i, nullptr);
      ports.bus->attach_subunit(i, 1, nullptr);
      ports.controllers[i] = nullptr;
      ports.packs[i] = nullptr;
      // The routing has its own pointer to the pack, so it is cleared too and stops naming an
      // unplugged one.
      ports.routing->packs[i] = nullptr;
      std::fprintf(out, "controller %c: disconnected\n", letter);
    }
  }
}

uint32_t forced_player_count() {
  static const uint32_t forced = [] {
    const char* value = std::getenv("KAVRI_FORCE_PLAYERS");
    // Base 0 reads "0x2" as 2 and "010" as 8; text without a number gives 0, which player_count
    // takes as not forced.
    return value ? uint32_t(std::strtoul(value, nullptr, 0)) : 0u;
  }();
  return forced;
}

bool mirror_input() {
  static const bool mirror = std::getenv("KAVRI_MIRROR_INPUT") != nullptr;
  return mirror;
}

uint32_t player_count(uint32_t forced, size_t open_gamepads) {
  // A forced 9 is returned as 9; the loop in set_player_count stops at kPorts anyway.
  if (forced != 0) return forced;
  if (open_gamepads < 1) return 1;
  return open_gamepads > maple::kPorts ? maple::kPorts : uint32_t(open_gamepads);
}

void drive_ports(const HostInput& input, PlayerPorts& ports, maple::Controller* port_a, bool replaying,
                 bool scripted_presses, uint32_t players, bool mirror, std::FILE* out) {
  if (port_a && !replaying && (!scripted_presses || port_a->state.buttons == 0xFFFF))
    controller_state_from_bindings(input, port_a->state, 0);
  // Runs before the loop so that a newly plugged controller gets its state in the same frame.
  set_player_count(ports, players, out);
  for (uint32_t i = 1; i < maple::kPorts; ++i) {
    maple::Controller* controller = ports.controllers[i];
    if (!controller) continue;
    if (mirror && port_a)
      controller->state = port_a->state;
    else
      controller_state_from_bindings(input, controller->state, i);
  }
}

}  // namespace kavri::frontend
