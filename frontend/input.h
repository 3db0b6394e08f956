// Host input of a windowed run: the keyboard and up to four gamepads sampled
// into a table of the pad's 15 controls for each of four ports, and from it
// each port's ControllerState.
//
// The front end feeds HostInput the events it cares about (keys for the
// back key and the bindings editor's capture, gamepad axes and buttons for
// the capture, gamepads arriving and leaving) and, once the queue is empty,
// samples it with the keyboard's state and what each open gamepad reads.
// Sampling is a function of those readings, the time and the state kept
// here, so it can be driven without SDL.
//
// Which source feeds which port: the keyboard (and the touch controls) feed
// port A only; each gamepad feeds the port of its place in player order,
// through the gamepad half of the bindings, which every gamepad shares.
//
// Everything runs on the one host thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frontend/bindings.h"
#include "frontend/platform_sdl.h"
#include "media/maple/controller.h"

namespace kavri::frontend {

inline constexpr uint32_t kPadPorts = 4;

// The back key held longer than this ends the run.
inline constexpr int64_t kBackHoldNs = 1'500'000'000;
// A key or button bound to a trigger takes this long to press it fully.
inline constexpr float kTriggerRampSeconds = 0.15f;
// A longer gap between two polls counts as this long.
inline constexpr float kLongestPollGap = 0.25f;
// An axis must be pushed further than this to be captured for a binding.
inline constexpr int32_t kCaptureAxisThreshold = 20000;

// The gamepad button that also presses each of the front end's 16 UI keys
// (up, down, left, right, Z, X, A, S, return, Q, W, F12, F11, F10, F1,
// escape), -1 for none.
inline constexpr std::array<int32_t, 16> kUiKeyPadButtons = {11, 12, 13, 14, 0, 1, -1, -1, 6, -1, -1, -1, -1, -1, 4, 1};

// A binding turned into SDL's number for its input.
struct ResolvedBinding {
  BindingKind kind = BindingKind::none;  // none: unresolved, does nothing
  int32_t code = 0;                      // scancode, button or axis
  int32_t direction = 1;
};

// What one open gamepad reads at a poll.
struct PadReading {
  std::array<bool, platform::kGamepadButtons> buttons{};
  std::array<int16_t, platform::kGamepadAxes> axes{};
};

class HostInput {
 public:
  HostInput() = default;
  ~HostInput();  // closes the gamepads
  HostInput(const HostInput&) = delete;
  HostInput& operator=(const HostInput&) = delete;

  // Makes `set` the one in use and resolves its names: keys in the keyboard
  // half, buttons and axes in the gamepad half. Anything else, and names
  // SDL does not know, stay unresolved: kept in the set, pressing nothing.
  void apply_bindings(const Bindings& set);

  // --- Events ---------------------------------------------------------------
  // A key went down. The back key is noted (unless it is an auto-repeat).
  // True when the bindings editor's capture took the key, which then does
  // nothing else: escape, or a key without a name, cancels the capture.
  bool key_down(uint32_t scancode, bool escape, bool repeat, int64_t now_ns);
  void key_up(uint32_t scancode);
  // A gamepad's axis or button, for the capture only (pads are sampled).
  void gamepad_axis_moved(int32_t axis, int32_t position);
  void gamepad_button_down(int32_t button);
  // A gamepad arrived or left: every pad is opened again in player order
  // and the sampled controls of all ports are cleared.
  void gamepads_changed();

  // --- Sampling -------------------------------------------------------------
  // What every open gamepad reads now, in player order.
  std::vector<PadReading> read_gamepads() const;
  // Samples the controls of all four ports. `keyboard` is indexed by
  // scancode (non-zero while down; empty reads as nothing down); `pads` holds
  // one reading per open gamepad, in player order; `touch` the touch
  // controls' value for each control (empty without touch controls), used
  // on port A when `touch_mode` is 2, or 1 with no gamepad open.
  void sample(int64_t now_ns, std::span<const uint8_t> keyboard, std::span<const PadReading> pads,
              int32_t touch_mode = 0, std::span<const float> touch = {});
  // The back key has been held long enough to end the run.
  bool back_held_too_long(int64_t now_ns) const;
  // Whether `button` is down on any of the pads (for the UI keys).
  static bool any_pad_button(std::span<const PadReading> pads, int32_t button);

  bool button_state(uint32_t control, uint32_t port) const;
  float axis_value(uint32_t control, uint32_t port) const;

  // --- Gamepads -------------------------------------------------------------
  // Closes every pad, then opens each one SDL offers (skipping those that
  // fail) and orders them by their player index, pads without one last.
  void open_gamepads();
  void close_gamepads();
  // Runs the motors of the port's gamepad: strength 0-1 (clamped) for
  // `duration_ms`; 0 stops them. Nothing for a port without a gamepad.
  void rumble(uint32_t port, float strength, uint32_t duration_ms);

  // --- Capture for the bindings editor ---------------------------------------
  void start_capture();
  void stop_capture();
  // Hands over a captured input (or a cancelled capture) once.
  bool take_captured_input(Binding& input, bool& cancelled);

  // The set in use and its 30 resolved entries: 0-14 the keyboard half,
  // 15-29 the gamepad half.
  Bindings bindings;
  std::array<ResolvedBinding, 2 * kPadControls> resolved{};

  bool back_held = false;
  int64_t back_pressed_at = 0;

  // Per port and control: held (value above 0), pressed at the last poll,
  // the value 0-1, and the trigger ramp's level.
  bool held[kPadPorts][kPadControls] = {};
  bool pressed[kPadPorts][kPadControls] = {};
  float values[kPadPorts][kPadControls] = {};
  float ramp[kPadPorts][kPadControls] = {};
  int64_t last_poll = 0;  // 0 before the first poll

  std::vector<platform::Gamepad*> gamepads;              // player order; index = port
  std::vector<std::string> device_names = {"KEYBOARD"};  // then each pad's name

  bool capturing = false;
  bool capture_ready = false;
  bool capture_cancelled = false;
  Binding captured;

 private:
  void clear_controls();
  void finish_capture(Binding input, bool cancelled);
};

// The low- and high-frequency motor strengths for a rumble of `strength`.
struct RumbleLevels {
  uint16_t low = 0;
  uint16_t high = 0;
};
RumbleLevels rumble_levels(float strength);

// A stick axis from the values of its two directions: 0 fully toward `a`,
// 255 fully toward `b`, 128 at rest or when both are pushed alike.
uint8_t stick_axis_byte(float a, float b);
// A trigger: 0 released, 255 fully pressed.
uint8_t trigger_byte(float v);

// A port's ControllerState from its sampled controls: the buttons and
// d-pad, the main stick and both triggers. The second stick is left as it
// was.
void controller_state_from_bindings(const HostInput& input, maple::ControllerState& state, uint32_t port);

// The bindings file in the per-user folder; empty when SDL gives none.
std::string bindings_path();

}  // namespace kavri::frontend
