// The host's events as the window needs them: quitting (the window's close
// button, SIGINT and SIGTERM, escape while it quits), alt+return for full
// screen, and the UI keys sampled from the keyboard.
//
// Not built yet: gamepads (their UI buttons, hot-plug), the back key, the
// controls of ports A-D sampled through the bindings, input capture for the
// bindings editor and fingers for the touch controls.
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
        if (event.keycode == platform::kKeyEscape && escape_quits) running = false;
        if (event.keycode == platform::kKeyReturn && event.alt && !event.repeat) set_fullscreen(!fullscreen);
        break;
      default:
        break;
    }
  }
  const std::span<const uint8_t> keys = platform::keyboard_state();
  for (uint32_t i = 0; i < kUiKeys; ++i) {
    const uint32_t scancode = kUiKeyScancodes[i];
    const bool down = scancode < keys.size() && keys[scancode] != 0;
    ui_pressed[i] = down && !ui_down[i];
    ui_down[i] = down;
  }
  return running;
}

void Live::set_fullscreen(bool on) {
  if (!window) return;
  if (!platform::set_fullscreen(window, on)) return;
  fullscreen = on;
  platform::show_cursor(!on);
}

float Live::display_refresh_rate() const { return platform::display_refresh_rate(window); }

}  // namespace kavri::frontend
