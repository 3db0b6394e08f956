/*
 * Samples keyboard, touch and gamepad readings into a table of control values per port, and turns
 * a port's row into controller bytes. Names in a binding set are resolved to numbers once, so
 * sampling compares integers only; each sample then rewrites the table that the state queries and
 * the controller conversion read. Key, axis and button events bypass that table and serve the
 * binding capture, except that a held back key also reaches sampling as start on the first port. A
 * capture is armed, ended by the first accepted event, and handed over once. A pad's place in the
 * gamepad list is its port, so a change of pads reorders the list and clears the table.
 */
#include "frontend/input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavri::frontend {

namespace {

constexpr uint32_t kStart = uint32_t(PadControl::start);
constexpr uint32_t kLeftTrigger = uint32_t(PadControl::ltrigger);
constexpr uint32_t kRightTrigger = uint32_t(PadControl::rtrigger);

// The bit each button control clears in ControllerState::buttons; the
// triggers and the stick's directions have none.
constexpr uint16_t kControlBits[kPadControls] = {maple::kButtonA,    maple::kButtonB,     maple::kButtonX,
                                                 maple::kButtonY,    maple::kButtonStart, maple::kButtonUp,
                                                 maple::kButtonDown, maple::kButtonLeft,  maple::kButtonRight};

// Callers pass 0 to 255, so the narrowing loses nothing. Halves round away from zero: 127.5 gives
// 128.
uint8_t round_byte(float v) { return uint8_t(std::lround(v)); }

}  // namespace

HostInput::~HostInput() { close_gamepads(); }

void HostInput::apply_bindings(const Bindings& set) {
  bindings = set;
  for (uint32_t k = 0; k < kPadControls; ++k) {
    const Binding& key = set.keyboard[k];
    ResolvedBinding& r = resolved[k];
    // Cleared first, so a control whose new name does not resolve loses its former input instead
    // of keeping it.
    r = ResolvedBinding{};
    if (key.kind == BindingKind::key) {
      if (const uint32_t code = platform::scancode_from_name(key.name)) r = {BindingKind::key, int32_t(code), 1};
    }
  }
  for (uint32_t k = 0; k < kPadControls; ++k) {
    const Binding& pad = set.gamepad[k];
    ResolvedBinding& r = resolved[kPadControls + k];
    r = ResolvedBinding{};
    if (pad.kind == BindingKind::button) {
      const int32_t button = platform::gamepad_button_from_name(pad.name);
      // Button 0 is a valid number, so failure is -1 here, whereas a scancode of 0 means the name
      // was not found.
      if (button != -1) r = {BindingKind::button, button, 1};
    } else if (pad.kind == BindingKind::axis) {
      const int32_t axis = platform::gamepad_axis_from_name(pad.name);
      if (axis != -1) r = {BindingKind::axis, axis, pad.direction};
    }
  }
}

bool HostInput::key_down(uint32_t scancode, bool escape, bool repeat, int64_t now_ns) {
  // Noted before the capture test, so it also counts during a capture. A repeat must not pass: it
  // would keep moving back_pressed_at forward and the hold time would never build up.
  if (scancode == platform::back_key_scancode() && !repeat) {
    back_held = true;
    back_pressed_at = now_ns;
  }
  if (!capturing) return false;
  const std::string name = platform::scancode_name(scancode);
  if (escape || name.empty())
    finish_capture(Binding{}, true);
  else
    finish_capture(Binding{BindingKind::key, name, 1}, false);
  return true;
}

void HostInput::key_up(uint32_t scancode) {
  if (scancode == platform::back_key_scancode()) back_held = false;
}

void HostInput::gamepad_axis_moved(int32_t axis, int32_t position) {
  if (!capturing || std::abs(position) <= kCaptureAxisThreshold) return;
  const std::string name = platform::gamepad_axis_name(axis);
  if (name.empty()) return;
  // The sign becomes the direction: a position of -25000 stores -1, which later makes sample
  // negate the reading.
  finish_capture(Binding{BindingKind::axis, name, position < 0 ? -1 : 1}, false);
}

void HostInput::gamepad_button_down(int32_t button) {
  if (!capturing) return;
  const std::string name = platform::gamepad_button_name(button);
  if (name.empty()) return;
  finish_capture(Binding{BindingKind::button, name, 1}, false);
}

void HostInput::gamepads_changed() {
  open_gamepads();
  // Ports may now belong to other pads, so old held states and ramps must not carry over. A
  // control still down counts as newly pressed at the next sample.
  clear_controls();
}

std::vector<PadReading> HostInput::read_gamepads() const {
  std::vector<PadReading> readings(gamepads.size());
  for (size_t i = 0; i < gamepads.size(); ++i) {
    for (uint32_t b = 0; b < platform::kGamepadButtons; ++b)
      readings[i].buttons[b] = platform::gamepad_button(gamepads[i], int32_t(b));
    for (uint32_t a = 0; a < platform::kGamepadAxes; ++a)
      readings[i].axes[a] = platform::gamepad_axis(gamepads[i], int32_t(a));
  }
  return readings;
}

void HostInput::sample(int64_t now_ns, std::span<const uint8_t> keyboard, std::span<const PadReading> pads,
                       int32_t touch_mode, std::span<const float> touch) {
  float dt = 0.0f;
  // The gap drives the trigger ramps alone. It is 0 at the first poll and when the clock steps
  // back.
  if (last_poll != 0) dt = std::clamp(float(double(now_ns - last_poll) / 1e9), 0.0f, kLongestPollGap);
  last_poll = now_ns;
  const float f = float(bindings.deadzone) / 100.0f;
  const bool touch_on = touch_mode == 2 || (touch_mode == 1 && pads.empty());

  for (uint32_t p = 0; p < kPadPorts; ++p) {
    const PadReading* pad = p < pads.size() ? &pads[p] : nullptr;
    for (uint32_t k = 0; k < kPadControls; ++k) {
      float u = 0.0f;
      bool t = false;
      // During a capture every control reads 0, so the input being bound does not also act as a
      // press.
      if (!capturing) {
        if (p == 0) {
          const ResolvedBinding& key = resolved[k];
          t = key.kind == BindingKind::key && size_t(key.code) < keyboard.size() && keyboard[size_t(key.code)] != 0;
          if (touch_on && k < touch.size() && touch[k] > 0.0f) u = touch[k];
          if (k == kStart && back_held) t = true;
        }
        if (pad) {
          const ResolvedBinding& r = resolved[kPadControls + k];
          if (r.kind == BindingKind::button) {
            if (pad->buttons[size_t(r.code)]) t = true;
          } else if (r.kind == BindingKind::axis) {
            float v = float(pad->axes[size_t(r.code)]) / 32767.0f;
            if (r.direction < 0) v = -v;
            // Rescaled so the value starts from 0 at the dead zone's edge: with a deadzone of 20,
            // a reading of 0.6 gives (0.6 - 0.2) / 0.8 = 0.5. The cap matters for -32768, which
            // divides to slightly more than 1.
            if (v > f) u = std::max(u, std::min(1.0f, (v - f) / (1.0f - f)));
          }
        }
      }
      if ((k == kLeftTrigger || k == kRightTrigger) && bindings.trigger_ramp) {
        // A digital press climbs by dt / 0.15: polls 16 ms apart add about 0.107 each and reach 1
        // at the tenth. Release drops to 0 at once, and an axis or touch value above the ramp wins
        // below.
        const float r = t ? std::min(1.0f, ramp[p][k] + dt / kTriggerRampSeconds) : 0.0f;
        ramp[p][k] = r;
        u = std::max(u, r);
      } else {
        ramp[p][k] = 0.0f;
        if (t) u = 1.0f;
      }
      // Must come before held is overwritten, since it compares with the previous poll.
      pressed[p][k] = u > 0.0f && !held[p][k];
      held[p][k] = u > 0.0f;
      values[p][k] = u;
    }
  }
}

bool HostInput::back_held_too_long(int64_t now_ns) const { return back_held && now_ns - back_pressed_at > kBackHoldNs; }

bool HostInput::any_pad_button(std::span<const PadReading> pads, int32_t button) {
  // Callers may pass -1 for a UI key without a pad button; it must not index the array.
  if (button < 0 || button >= int32_t(platform::kGamepadButtons)) return false;
  for (const PadReading& pad : pads)
    if (pad.buttons[size_t(button)]) return true;
  return false;
}

bool HostInput::button_state(uint32_t control, uint32_t port) const {
  return port < kPadPorts && control < kPadControls && held[port][control];
}

float HostInput::axis_value(uint32_t control, uint32_t port) const {
  return port < kPadPorts && control < kPadControls ? values[port][control] : 0.0f;
}

void HostInput::open_gamepads() {
  close_gamepads();
  struct Kept {
    platform::Gamepad* pad;
    int32_t player;
  };
  std::vector<Kept> kept;
  for (int32_t id : platform::gamepad_ids()) {
    platform::Gamepad* pad = platform::open_gamepad(id);
    if (!pad) continue;
    int32_t player = platform::gamepad_player_index(pad);
    // Pads without an index sort behind indices below 1000, in the order found: players 1, -1, 0
    // become 1, 1001, 0, so the third pad gets port 0.
    if (player < 0) player = 1000 + int32_t(kept.size());
    kept.push_back({pad, player});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.player < b.player; });
  for (const Kept& k : kept) {
    gamepads.push_back(k.pad);
    std::string name = platform::gamepad_name(k.pad);
    device_names.push_back(name.empty() ? "GAMEPAD" : std::move(name));
  }
}

void HostInput::close_gamepads() {
  for (platform::Gamepad* pad : gamepads) platform::close_gamepad(pad);
  gamepads.clear();
  // Leaves the keyboard's entry at the front, so the name of pad i is at i + 1.
  device_names.assign(1, "KEYBOARD");
}

RumbleLevels rumble_levels(float strength) {
  const float s = strength > 0.0f ? std::min(strength, 1.0f) : 0.0f;  // NaN stops it too
  // The casts truncate: a strength of 0.5 gives 32767 and 22528.
  return {uint16_t(s * 65535.0f), uint16_t(s * 45056.0f)};
}

void HostInput::rumble(uint32_t port, float strength, uint32_t duration_ms) {
  if (port >= gamepads.size()) return;
  const RumbleLevels levels = rumble_levels(strength);
  platform::rumble_gamepad(gamepads[port], levels.low, levels.high, duration_ms);
}

void HostInput::start_capture() {
  capturing = true;
  capture_ready = false;
  capture_cancelled = false;
  captured = Binding{};
}

void HostInput::stop_capture() {
  capturing = false;
  // Also drops a finished capture that nobody has taken yet.
  capture_ready = false;
}

bool HostInput::take_captured_input(Binding& input, bool& cancelled) {
  if (!capture_ready) return false;
  capture_ready = false;
  input = captured;
  cancelled = capture_cancelled;
  return true;
}

void HostInput::finish_capture(Binding input, bool cancelled) {
  capturing = false;
  capture_ready = true;
  capture_cancelled = cancelled;
  // After a cancel, captured keeps the empty Binding from start_capture.
  if (!cancelled) captured = std::move(input);
}

void HostInput::clear_controls() {
  for (uint32_t p = 0; p < kPadPorts; ++p)
    for (uint32_t k = 0; k < kPadControls; ++k) {
      held[p][k] = false;
      pressed[p][k] = false;
      values[p][k] = 0.0f;
      ramp[p][k] = 0.0f;
    }
}

uint8_t stick_axis_byte(float a, float b) {
  const float d = std::clamp(b - a, -1.0f, 1.0f);
  // Maps -1..1 to 0..255: a at 0.5 with b at 0 gives 63.75, stored as 64.
  return round_byte(d * 127.5f + 127.5f);
}

uint8_t trigger_byte(float v) { return round_byte(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

void controller_state_from_bindings(const HostInput& input, maple::ControllerState& state, uint32_t port) {
  if (port >= kPadPorts) return;
  const bool* held = input.held[port];
  const float* v = input.values[port];
  uint16_t pressed_bits = 0;
  for (uint32_t k = 0; k < kPadControls; ++k)
    if (held[k]) pressed_bits |= kControlBits[k];
  // The bits are active low: with nothing held the field is 0xFFFF, and bits no control maps to
  // read as released.
  state.buttons = uint16_t(~pressed_bits);
  state.joy_x = stick_axis_byte(v[uint32_t(PadControl::stick_left)], v[uint32_t(PadControl::stick_right)]);
  state.joy_y = stick_axis_byte(v[uint32_t(PadControl::stick_up)], v[uint32_t(PadControl::stick_down)]);
  state.ltrigger = trigger_byte(v[kLeftTrigger]);
  state.rtrigger = trigger_byte(v[kRightTrigger]);
}

std::string bindings_path() {
  const std::string folder = platform::pref_path("kavri-recomp", "kavri-recomp");
  // Without this test an empty folder would yield a bare file name in the working directory.
  if (folder.empty()) return {};
  return folder + "bindings.txt";
}

}  // namespace kavri::frontend
