/*
 * Wraps SDL 2 in plain functions, so that its headers supply only types and constants here and the
 * functions are looked up at run time. Each wrapper goes through sdl_api(), whose first call loads
 * the library and fills a table of function pointers; a failure there ends the process, so
 * wrappers never meet an empty table. Wrappers whose failure the caller may want explained clear
 * SDL's error text first, so that last_error() afterwards belongs to that call. Subsystems must be
 * initialised before the pads, audio devices or windows that depend on them are used.
 */
#include "frontend/platform_sdl.h"

#include <dlfcn.h>

#include <SDL.h>
#include <SDL_vulkan.h>

#include <cstdio>
#include <cstdlib>

namespace kavri::platform {

namespace {

// SDL is loaded when the program first calls into it, not when the process
// starts: SDL brings some forty libraries of its own (sound servers, X11,
// Wayland, D-Bus), whose loading took 7 ms here, and a run without a window,
// sound or gamepads makes no SDL call at all. The functions below are every
// SDL function this file calls, each taken from the library by its name.
#define KAVRI_SDL_FUNCTIONS(X) \
  X(SDL_ClearError) \
  X(SDL_CloseAudioDevice) \
  X(SDL_CreateWindow) \
  X(SDL_DestroyWindow) \
  X(SDL_GameControllerClose) \
  X(SDL_GameControllerGetAxis) \
  X(SDL_GameControllerGetAxisFromString) \
  X(SDL_GameControllerGetButton) \
  X(SDL_GameControllerGetButtonFromString) \
  X(SDL_GameControllerGetPlayerIndex) \
  X(SDL_GameControllerGetStringForAxis) \
  X(SDL_GameControllerGetStringForButton) \
  X(SDL_GameControllerName) \
  X(SDL_GameControllerOpen) \
  X(SDL_GameControllerRumble) \
  X(SDL_GetAudioDeviceStatus) \
  X(SDL_GetCurrentDisplayMode) \
  X(SDL_GetCurrentVideoDriver) \
  X(SDL_GetError) \
  X(SDL_GetKeyboardState) \
  X(SDL_GetPrefPath) \
  X(SDL_GetQueuedAudioSize) \
  X(SDL_GetScancodeFromName) \
  X(SDL_GetScancodeName) \
  X(SDL_GetWindowDisplayIndex) \
  X(SDL_GetWindowSizeInPixels) \
  X(SDL_InitSubSystem) \
  X(SDL_IsGameController) \
  X(SDL_NumJoysticks) \
  X(SDL_OpenAudioDevice) \
  X(SDL_PauseAudioDevice) \
  X(SDL_PollEvent) \
  X(SDL_QueueAudio) \
  X(SDL_QuitSubSystem) \
  X(SDL_SetError) \
  X(SDL_SetHint) \
  X(SDL_SetWindowFullscreen) \
  X(SDL_ShowCursor) \
  X(SDL_Vulkan_CreateSurface) \
  X(SDL_Vulkan_GetInstanceExtensions) \
  X(SDL_free) \
  X(SDL_getenv) \
  X(SDL_strcmp)

// The versioned run-time name; the plain libSDL2.so link usually comes only with the development
// package.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// One pointer per entry of the list above, named like the function and typed from SDL's own
// declaration. decltype does not evaluate its operand, so naming the function here creates no
// link-time reference to SDL. A wrapper that uses a function absent from the list does not
// compile.
struct SdlApi {
#define KAVRI_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  KAVRI_SDL_FUNCTIONS(KAVRI_SDL_MEMBER)
#undef KAVRI_SDL_MEMBER
};

// Does not return, which is why load_sdl() can carry on after its checks without a failure path.
[[noreturn]] void sdl_unavailable(const char* what) {
  std::fprintf(stderr, "kavri-recomp: cannot load SDL (%s): %s\n", kSdlLibrary, what);
  std::exit(1);
}

SdlApi load_sdl() {
  // RTLD_NOW resolves the library's own references at once, so a broken installation is reported
  // here and not in the middle of a run; RTLD_LOCAL keeps its symbols from serving libraries
  // loaded later. The handle is not kept or closed, because the table's pointers lead into the
  // library until the process ends.
  void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) sdl_unavailable(dlerror());
  SdlApi api;
// Looks up one function under its own name, spelled out by #name, and stops the program at the
// first one the library lacks.
#define KAVRI_SDL_LOAD(name)                                           \
  api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (!api.name) sdl_unavailable("it has no " #name);
  KAVRI_SDL_FUNCTIONS(KAVRI_SDL_LOAD)
#undef KAVRI_SDL_LOAD
  return api;
}

const SdlApi& sdl_api() {
  // A function-local static is initialised on the first call only, so this line is both the
  // deferred load and the guarantee that it happens once.
  static const SdlApi api = load_sdl();
  return api;
}

}  // namespace


namespace {

Uint32 sdl_flags(Subsystem subsystem) {
  switch (subsystem) {
    case Subsystem::audio:
      return SDL_INIT_AUDIO;
    case Subsystem::video:
      return SDL_INIT_VIDEO;
    case Subsystem::gamepad:
      return SDL_INIT_GAMECONTROLLER;
  }
  // Reached only by a value outside the enumerators. The switch has no default, so the compiler
  // can warn when a new subsystem is left out.
  return 0;
}

}  // namespace

// Copies the text, since SDL reuses its buffer for the next error.
std::string last_error() { return sdl_api().SDL_GetError(); }

void clear_error() { sdl_api().SDL_ClearError(); }

void leave_signals_alone() { sdl_api().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

bool init_subsystem(Subsystem subsystem) {
  // SDL's default names some pads' buttons by their labels, which swaps the
  // south and east buttons on pads that print A on the east one.
  if (subsystem == Subsystem::gamepad) sdl_api().SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  // Cleared after the hint is set, so that a failure reports what the initialisation itself said.
  sdl_api().SDL_ClearError();
  if (sdl_api().SDL_InitSubSystem(sdl_flags(subsystem)) != 0) return false;
  // With no display to reach, SDL 2 falls back to a video driver that draws
  // nowhere (its window then cannot take a Vulkan surface, which says
  // nothing of the reason); unless SDL_VIDEODRIVER asked for that driver,
  // that is no video device.
  if (subsystem == Subsystem::video) {
    const char* driver = sdl_api().SDL_GetCurrentVideoDriver();
    const char* asked = sdl_api().SDL_getenv("SDL_VIDEODRIVER");
    const bool nowhere = driver && (sdl_api().SDL_strcmp(driver, "offscreen") == 0 || sdl_api().SDL_strcmp(driver, "dummy") == 0);
    // With SDL_VIDEODRIVER unset and "dummy" in use this fails the call; with
    // SDL_VIDEODRIVER=dummy the driver is kept. A null driver name counts as a usable one.
    if (nowhere && !(asked && sdl_api().SDL_strcmp(asked, driver) == 0)) {
      // The initialisation above succeeded and was counted, but the caller is told false and will
      // not quit it, so the count is given back here. The error is set afterwards so that shutting
      // down cannot replace it.
      sdl_api().SDL_QuitSubSystem(SDL_INIT_VIDEO);
      sdl_api().SDL_SetError("no display to open a window on (SDL reached neither an X11 nor a Wayland display)");
      return false;
    }
  }
  return true;
}

void quit_subsystem(Subsystem subsystem) { sdl_api().SDL_QuitSubSystem(sdl_flags(subsystem)); }

// The header repeats SDL's numbers so that it need not include SDL, and the wrappers cast them
// straight across. If SDL's headers disagree, the build stops here instead of the range checks
// going wrong.
static_assert(kScancodes == SDL_NUM_SCANCODES);
static_assert(kGamepadButtons == SDL_CONTROLLER_BUTTON_MAX);
static_assert(kGamepadAxes == SDL_CONTROLLER_AXIS_MAX);
static_assert(kGamepadAxisTrigger == SDL_CONTROLLER_AXIS_TRIGGERLEFT);

uint32_t back_key_scancode() { return SDL_SCANCODE_AC_BACK; }

std::string scancode_name(uint32_t scancode) {
  if (scancode >= kScancodes) return {};
  const char* name = sdl_api().SDL_GetScancodeName(SDL_Scancode(scancode));
  return name ? name : "";
}

uint32_t scancode_from_name(const std::string& name) {
  const SDL_Scancode code = sdl_api().SDL_GetScancodeFromName(name.c_str());
  // SDL reports an unknown name as an error. Clearing it also drops any earlier one, so a caller
  // that still wants last_error() must read it before a name lookup.
  sdl_api().SDL_ClearError();
  return code == SDL_SCANCODE_UNKNOWN ? 0 : uint32_t(code);
}

// The span views SDL's own array and is no copy: its bytes change as poll_event() takes in new
// events.
std::span<const uint8_t> keyboard_state() {
  int count = 0;
  const Uint8* state = sdl_api().SDL_GetKeyboardState(&count);
  if (!state || count <= 0) return {};
  return {state, size_t(count)};
}

std::string gamepad_button_name(int32_t button) {
  // Also catches -1, the answer of gamepad_button_from_name() for an unknown name, which gives an
  // empty string here.
  if (button < 0 || button >= int32_t(kGamepadButtons)) return {};
  const char* name = sdl_api().SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
  return name ? name : "";
}

std::string gamepad_axis_name(int32_t axis) {
  if (axis < 0 || axis >= int32_t(kGamepadAxes)) return {};
  const char* name = sdl_api().SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
  return name ? name : "";
}

int32_t gamepad_button_from_name(const std::string& name) {
  const SDL_GameControllerButton button = sdl_api().SDL_GameControllerGetButtonFromString(name.c_str());
  sdl_api().SDL_ClearError();
  return button == SDL_CONTROLLER_BUTTON_INVALID ? -1 : int32_t(button);
}

int32_t gamepad_axis_from_name(const std::string& name) {
  const SDL_GameControllerAxis axis = sdl_api().SDL_GameControllerGetAxisFromString(name.c_str());
  sdl_api().SDL_ClearError();
  return axis == SDL_CONTROLLER_AXIS_INVALID ? -1 : int32_t(axis);
}

// Holds SDL's handle; the header only declares the type, so other code can pass the pointer around
// but not look inside.
struct Gamepad {
  SDL_GameController* controller;
};

// Collects device indices, skipping joysticks SDL has no gamepad mapping for: of three devices
// with a plain joystick in the middle, the result is 0 and 2. The indices can shift when a device
// comes or goes, so list them again after such an event. A negative count, SDL's failure, gives an
// empty list.
std::vector<int32_t> gamepad_ids() {
  std::vector<int32_t> ids;
  const int count = sdl_api().SDL_NumJoysticks();
  for (int i = 0; i < count; ++i)
    if (sdl_api().SDL_IsGameController(i)) ids.push_back(i);
  return ids;
}

Gamepad* open_gamepad(int32_t id) {
  sdl_api().SDL_ClearError();
  SDL_GameController* controller = sdl_api().SDL_GameControllerOpen(id);
  if (!controller) return nullptr;
  // The caller owns this object and must hand it to close_gamepad(), which frees it along with
  // SDL's handle.
  return new Gamepad{controller};
}

void close_gamepad(Gamepad* pad) {
  if (!pad) return;
  sdl_api().SDL_GameControllerClose(pad->controller);
  delete pad;
}

std::string gamepad_name(Gamepad* pad) {
  const char* name = pad ? sdl_api().SDL_GameControllerName(pad->controller) : nullptr;
  return name ? name : "";
}

int32_t gamepad_player_index(Gamepad* pad) { return pad ? sdl_api().SDL_GameControllerGetPlayerIndex(pad->controller) : -1; }

bool gamepad_button(Gamepad* pad, int32_t button) {
  // A missing pad or a number out of range reads as a released button; gamepad_axis() likewise
  // answers 0, the rest position.
  if (!pad || button < 0 || button >= int32_t(kGamepadButtons)) return false;
  return sdl_api().SDL_GameControllerGetButton(pad->controller, SDL_GameControllerButton(button)) != 0;
}

int16_t gamepad_axis(Gamepad* pad, int32_t axis) {
  if (!pad || axis < 0 || axis >= int32_t(kGamepadAxes)) return 0;
  return sdl_api().SDL_GameControllerGetAxis(pad->controller, SDL_GameControllerAxis(axis));
}

bool rumble_gamepad(Gamepad* pad, uint16_t low, uint16_t high, uint32_t duration_ms) {
  return pad && sdl_api().SDL_GameControllerRumble(pad->controller, low, high, duration_ms) == 0;
}

std::string pref_path(const char* organisation, const char* application) {
  char* path = sdl_api().SDL_GetPrefPath(organisation, application);
  if (!path) {
    sdl_api().SDL_ClearError();
    return {};
  }
  // SDL allocated the path, so it is copied and then released with SDL_free, not with free or
  // delete.
  std::string result = path;
  sdl_api().SDL_free(path);
  return result;
}

AudioDevice open_audio_queue(uint32_t rate, uint32_t channels) {
  SDL_AudioSpec want{};
  want.freq = int(rate);
  want.format = AUDIO_S16LSB;
  want.channels = Uint8(channels);
  // The device buffer in sample frames: at 44,100 frames per second, 512 of them last about 11.6
  // ms.
  want.samples = 512;
  want.callback = nullptr;  // fed by queue_audio
  want.userdata = nullptr;
  SDL_AudioSpec have{};
  sdl_api().SDL_ClearError();
  // No changes allowed: SDL converts to whatever the device plays.
  return sdl_api().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

// SDL_PauseAudioDevice returns nothing, so success is read from the device's status. If SDL left
// no reason for a failure, a general one is set to keep last_error() from being empty.
bool resume_audio(AudioDevice device) {
  sdl_api().SDL_ClearError();
  sdl_api().SDL_PauseAudioDevice(device, 0);
  if (sdl_api().SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING) return true;
  if (*sdl_api().SDL_GetError() == '\0') sdl_api().SDL_SetError("the device did not start playing");
  return false;
}

// SDL copies the samples into its queue, so the caller may reuse `data` as soon as this returns.
bool queue_audio(AudioDevice device, const void* data, uint32_t bytes) {
  return sdl_api().SDL_QueueAudio(device, data, bytes) == 0;
}

// Counts bytes, not frames: with two channels of 16-bit samples a frame takes 4 bytes, so 4096
// bytes are 1024 frames.
uint32_t queued_audio_bytes(AudioDevice device) { return sdl_api().SDL_GetQueuedAudioSize(device); }

void close_audio(AudioDevice device) { sdl_api().SDL_CloseAudioDevice(device); }

// --- Video -----------------------------------------------------------------

namespace {

// A Window pointer is SDL's own pointer under another type, cast back here. Unlike Gamepad there
// is no wrapper object to free.
SDL_Window* sdl(Window* window) { return reinterpret_cast<SDL_Window*>(window); }

}  // namespace

Window* create_window(const std::string& title, int32_t width, int32_t height, bool hidden) {
  // The Vulkan flag is what lets create_vulkan_surface() work on this window. High DPI is allowed,
  // so the drawable can have more pixels than `width` x `height`; window_size_in_pixels() gives
  // the real size.
  Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (hidden) flags |= SDL_WINDOW_HIDDEN;
  sdl_api().SDL_ClearError();
  SDL_Window* window =
      sdl_api().SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
  return reinterpret_cast<Window*>(window);
}

void destroy_window(Window* window) {
  if (window) sdl_api().SDL_DestroyWindow(sdl(window));
}

// Asks twice, first for the count and then for the names, and copies them because the strings
// belong to SDL. `out` is emptied first and filled last, so it stays empty on failure.
bool vulkan_instance_extensions(Window* window, std::vector<std::string>& out) {
  out.clear();
  unsigned int count = 0;
  sdl_api().SDL_ClearError();
  if (!sdl_api().SDL_Vulkan_GetInstanceExtensions(sdl(window), &count, nullptr)) return false;
  std::vector<const char*> names(count);
  // Skipped for a count of 0, where data() may be null and SDL would take the call for another
  // count query.
  if (count && !sdl_api().SDL_Vulkan_GetInstanceExtensions(sdl(window), &count, names.data())) return false;
  names.resize(count);
  for (const char* name : names) out.emplace_back(name);
  return true;
}

bool create_vulkan_surface(Window* window, VkInstance instance, VkSurfaceKHR& surface) {
  surface = VK_NULL_HANDLE;
  sdl_api().SDL_ClearError();
  if (sdl_api().SDL_Vulkan_CreateSurface(sdl(window), instance, &surface)) return true;
  // Set again in case the failed call wrote to it, so that the caller can rely on null.
  surface = VK_NULL_HANDLE;
  return false;
}

void window_size_in_pixels(Window* window, int32_t& width, int32_t& height) {
  int w = 0, h = 0;
  if (window) sdl_api().SDL_GetWindowSizeInPixels(sdl(window), &w, &h);
  width = w;
  height = h;
}

// Looks the display up on every call, so the answer follows a window dragged to another screen.
// SDL 2 keeps the rate as a whole number, so fractional rates are not exact.
float display_refresh_rate(Window* window) {
  if (!window) return 0.0f;
  int display = sdl_api().SDL_GetWindowDisplayIndex(sdl(window));
  if (display < 0) return 0.0f;
  SDL_DisplayMode mode{};
  if (sdl_api().SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0.0f;
  return float(mode.refresh_rate);
}

bool set_fullscreen(Window* window, bool on) {
  if (!window) return false;
  return sdl_api().SDL_SetWindowFullscreen(sdl(window), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

void show_cursor(bool shown) { sdl_api().SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

// --- Events and the keyboard ------------------------------------------------

static_assert(kScancodeA == SDL_SCANCODE_A && kScancodeQ == SDL_SCANCODE_Q && kScancodeS == SDL_SCANCODE_S &&
              kScancodeW == SDL_SCANCODE_W && kScancodeX == SDL_SCANCODE_X && kScancodeZ == SDL_SCANCODE_Z);
// Key numbers are compared and passed on without translation, so a wrong one would silently be
// another key; these checks turn that into a build error.
static_assert(kScancodeReturn == SDL_SCANCODE_RETURN && kScancodeEscape == SDL_SCANCODE_ESCAPE &&
              kScancodeF1 == SDL_SCANCODE_F1 && kScancodeF10 == SDL_SCANCODE_F10 &&
              kScancodeF11 == SDL_SCANCODE_F11 && kScancodeF12 == SDL_SCANCODE_F12);
static_assert(kScancodeRight == SDL_SCANCODE_RIGHT && kScancodeLeft == SDL_SCANCODE_LEFT &&
              kScancodeDown == SDL_SCANCODE_DOWN && kScancodeUp == SDL_SCANCODE_UP);
static_assert(kKeyReturn == SDLK_RETURN && kKeyEscape == SDLK_ESCAPE);

// Takes one event from SDL's queue and reduces it to an Event. It returns true for ignored events
// too, as Type::other, so a loop that runs until false empties the queue. Polling is also what
// makes SDL refresh the state keyboard_state() shows.
bool poll_event(Event& event) {
  SDL_Event e;
  if (!sdl_api().SDL_PollEvent(&e)) return false;
  // Resets what the caller's last event left, so fields that do not belong to the new type hold
  // their defaults. When the queue is empty, `event` is left as it was.
  event = Event{};
  switch (e.type) {
    case SDL_QUIT:
      event.type = Event::Type::quit;
      break;
    case SDL_WINDOWEVENT:
      // Other window events, such as a resize, stay Type::other.
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) event.type = Event::Type::window_close;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      event.type = e.type == SDL_KEYDOWN ? Event::Type::key_down : Event::Type::key_up;
      event.scancode = uint32_t(e.key.keysym.scancode);
      event.keycode = int32_t(e.key.keysym.sym);
      event.repeat = e.key.repeat != 0;
      event.alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      break;
    case SDL_CONTROLLERAXISMOTION:
      event.type = Event::Type::gamepad_axis;
      // Event has no field for the pad, so motions of two pads on the same axis look alike to the
      // caller.
      event.control = e.caxis.axis;
      event.position = e.caxis.value;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      event.type = Event::Type::gamepad_button_down;
      event.control = e.cbutton.button;
      break;
    // An arrival names a device index and a removal an instance id; every
    // pad is opened again either way, so neither is passed on.
    case SDL_CONTROLLERDEVICEADDED:
      event.type = Event::Type::gamepad_added;
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      event.type = Event::Type::gamepad_removed;
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      event.type = e.type == SDL_FINGERDOWN     ? Event::Type::finger_down
                   : e.type == SDL_FINGERMOTION ? Event::Type::finger_motion
                                                : Event::Type::finger_up;
      // The id stays the same from touch to lift, which is how the caller tells several fingers
      // apart.
      event.finger = uint64_t(e.tfinger.fingerId);
      event.x = e.tfinger.x;
      event.y = e.tfinger.y;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace kavri::platform
