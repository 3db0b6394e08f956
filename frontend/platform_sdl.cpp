#include "frontend/platform_sdl.h"

#include <SDL.h>

namespace kavri::platform {

namespace {

Uint32 sdl_flags(Subsystem subsystem) {
  switch (subsystem) {
    case Subsystem::audio:
      return SDL_INIT_AUDIO;
    case Subsystem::gamepad:
      return SDL_INIT_GAMECONTROLLER;
  }
  return 0;
}

}  // namespace

std::string last_error() { return SDL_GetError(); }

void leave_signals_alone() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

bool init_subsystem(Subsystem subsystem) {
  // SDL's default names some pads' buttons by their labels, which swaps the
  // south and east buttons on pads that print A on the east one.
  if (subsystem == Subsystem::gamepad) SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  SDL_ClearError();
  return SDL_InitSubSystem(sdl_flags(subsystem)) == 0;
}

void quit_subsystem(Subsystem subsystem) { SDL_QuitSubSystem(sdl_flags(subsystem)); }

static_assert(kScancodes == SDL_NUM_SCANCODES);
static_assert(kGamepadButtons == SDL_CONTROLLER_BUTTON_MAX);
static_assert(kGamepadAxes == SDL_CONTROLLER_AXIS_MAX);
static_assert(kGamepadAxisTrigger == SDL_CONTROLLER_AXIS_TRIGGERLEFT);

uint32_t back_key_scancode() { return SDL_SCANCODE_AC_BACK; }

std::string scancode_name(uint32_t scancode) {
  if (scancode >= kScancodes) return {};
  const char* name = SDL_GetScancodeName(SDL_Scancode(scancode));
  return name ? name : "";
}

uint32_t scancode_from_name(const std::string& name) {
  const SDL_Scancode code = SDL_GetScancodeFromName(name.c_str());
  SDL_ClearError();
  return code == SDL_SCANCODE_UNKNOWN ? 0 : uint32_t(code);
}

std::span<const uint8_t> keyboard_state() {
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  if (!state || count <= 0) return {};
  return {state, size_t(count)};
}

std::string gamepad_button_name(int32_t button) {
  if (button < 0 || button >= int32_t(kGamepadButtons)) return {};
  const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
  return name ? name : "";
}

std::string gamepad_axis_name(int32_t axis) {
  if (axis < 0 || axis >= int32_t(kGamepadAxes)) return {};
  const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
  return name ? name : "";
}

int32_t gamepad_button_from_name(const std::string& name) {
  const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
  SDL_ClearError();
  return button == SDL_CONTROLLER_BUTTON_INVALID ? -1 : int32_t(button);
}

int32_t gamepad_axis_from_name(const std::string& name) {
  const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name.c_str());
  SDL_ClearError();
  return axis == SDL_CONTROLLER_AXIS_INVALID ? -1 : int32_t(axis);
}

struct Gamepad {
  SDL_GameController* controller;
};

std::vector<int32_t> gamepad_ids() {
  std::vector<int32_t> ids;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i)
    if (SDL_IsGameController(i)) ids.push_back(i);
  return ids;
}

Gamepad* open_gamepad(int32_t id) {
  SDL_ClearError();
  SDL_GameController* controller = SDL_GameControllerOpen(id);
  if (!controller) return nullptr;
  return new Gamepad{controller};
}

void close_gamepad(Gamepad* pad) {
  if (!pad) return;
  SDL_GameControllerClose(pad->controller);
  delete pad;
}

std::string gamepad_name(Gamepad* pad) {
  const char* name = pad ? SDL_GameControllerName(pad->controller) : nullptr;
  return name ? name : "";
}

int32_t gamepad_player_index(Gamepad* pad) { return pad ? SDL_GameControllerGetPlayerIndex(pad->controller) : -1; }

bool gamepad_button(Gamepad* pad, int32_t button) {
  if (!pad || button < 0 || button >= int32_t(kGamepadButtons)) return false;
  return SDL_GameControllerGetButton(pad->controller, SDL_GameControllerButton(button)) != 0;
}

int16_t gamepad_axis(Gamepad* pad, int32_t axis) {
  if (!pad || axis < 0 || axis >= int32_t(kGamepadAxes)) return 0;
  return SDL_GameControllerGetAxis(pad->controller, SDL_GameControllerAxis(axis));
}

bool rumble_gamepad(Gamepad* pad, uint16_t low, uint16_t high, uint32_t duration_ms) {
  return pad && SDL_GameControllerRumble(pad->controller, low, high, duration_ms) == 0;
}

std::string pref_path(const char* organisation, const char* application) {
  char* path = SDL_GetPrefPath(organisation, application);
  if (!path) {
    SDL_ClearError();
    return {};
  }
  std::string result = path;
  SDL_free(path);
  return result;
}

AudioDevice open_audio_queue(uint32_t rate, uint32_t channels) {
  SDL_AudioSpec want{};
  want.freq = int(rate);
  want.format = AUDIO_S16LSB;
  want.channels = Uint8(channels);
  want.samples = 512;
  want.callback = nullptr;  // fed by queue_audio
  want.userdata = nullptr;
  SDL_AudioSpec have{};
  SDL_ClearError();
  // No changes allowed: SDL converts to whatever the device plays.
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

bool resume_audio(AudioDevice device) {
  SDL_ClearError();
  SDL_PauseAudioDevice(device, 0);
  if (SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING) return true;
  if (*SDL_GetError() == '\0') SDL_SetError("the device did not start playing");
  return false;
}

bool queue_audio(AudioDevice device, const void* data, uint32_t bytes) {
  return SDL_QueueAudio(device, data, bytes) == 0;
}

uint32_t queued_audio_bytes(AudioDevice device) { return SDL_GetQueuedAudioSize(device); }

void close_audio(AudioDevice device) { SDL_CloseAudioDevice(device); }

}  // namespace kavri::platform
