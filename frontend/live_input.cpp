// The host's events as the window needs them: quitting (the window's close
// button, SIGINT and SIGTERM, escape while it quits, the back key held),
// alt+return for full screen, gamepads arriving and leaving, input capture
// for the bindings editor, fingers for the touch controls; then the UI keys
// and the controls of ports A-D sampled from the keyboard, the gamepads and
// the touch controls (input.h). The bindings file is loaded and saved here
// too.
#include <cstdio>

#include "frontend/bindings_file.h"
#include "frontend/live.h"
#include "frontend/platform_sdl.h"

namespace kavri::frontend {

const uint32_t kUiKeyScancodes[kUiKeys] = {
    platform::kScancodeUp,     platform::kScancodeDown, platform::kScancodeLeft, platform::kScancodeRight,
    platform::kScancodeZ,      platform::kScancodeX,    platform::kScancodeA,    platform::kScancodeS,
    platform::kScancodeReturn, platform::kScancodeQ,    platform::kScancodeW,    platform::kScancodeF12,
    platform::kScancodeF11,    platform::kScancodeF10,  platform::kScancodeF1,   platform::kScancodeEscape,
};

bool Live::poll() {
  platform::Event event;
  while (platform::poll_event(event)) {
    switch (event.type) {
      case platform::Event::Type::quit:
      case platform::Event::Type::window_close:
        running = false;
        break;
      case platform::Event::Type::key_down:
        // The back key is noted, and a capture takes the key, first.
        if (input.key_down(event.scancode, event.keycode == platform::kKeyEscape, event.repeat, clock->now_ns()))
          break;
        if (event.keycode == platform::kKeyEscape && escape_quits) running = false;
        if (event.keycode == platform::kKeyReturn && event.alt && !event.repeat) set_fullscreen(!fullscreen);
        break;
      case platform::Event::Type::key_up:
        input.key_up(event.scancode);
        break;
      case platform::Event::Type::gamepad_axis:
        input.gamepad_axis_moved(event.control, event.position);
        break;
      case platform::Event::Type::gamepad_button_down:
        input.gamepad_button_down(event.control);
        break;
      case platform::Event::Type::gamepad_added:
      case platform::Event::Type::gamepad_removed:
        input.gamepads_changed();
        break;
      // Fingers only while the touch controls are on.
      case platform::Event::Type::finger_down:
        if (touch.mode != 0) touch.finger_down(event.finger, event.x, event.y);
        break;
      case platform::Event::Type::finger_motion:
        if (touch.mode != 0) touch.finger_motion(event.finger, event.x, event.y);
        break;
      case platform::Event::Type::finger_up:
        if (touch.mode != 0) touch.finger_up(event.finger);
        break;
      default:
        break;
    }
  }
  const int64_t now = clock->now_ns();
  const std::span<const uint8_t> keys = platform::keyboard_state();
  const std::vector<PadReading> pads = input.read_gamepads();
  for (uint32_t i = 0; i < kUiKeys; ++i) {
    const uint32_t scancode = kUiKeyScancodes[i];
    const bool down =
        (scancode < keys.size() && keys[scancode] != 0) || HostInput::any_pad_button(pads, kUiKeyPadButtons[i]);
    ui_pressed[i] = down && !ui_down[i];
    ui_down[i] = down;
  }
  if (input.back_held_too_long(now)) running = false;
  input.sample(now, keys, pads, touch.mode, touch.values);
  return running;
}

void Live::load_bindings() { apply_bindings(load_bindings_file(bindings_file, stdout, stderr)); }

void Live::save_bindings() {
  editor.is_open = false;
  stop_capture();
  rearm_escape = true;
  if (!bindings_changed) return;
  bindings_changed = false;
  save_bindings_file(bindings_file, editor.bindings, stdout, stderr);
}

void Live::set_fullscreen(bool on) {
  if (!window) return;
  if (!platform::set_fullscreen(window, on)) return;
  fullscreen = on;
  platform::show_cursor(!on);
}

float Live::display_refresh_rate() const { return platform::display_refresh_rate(window); }

}  // namespace kavri::frontend
