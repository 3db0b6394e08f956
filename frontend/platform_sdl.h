// The program's one way to SDL: every SDL call of the program is made in
// platform_sdl.cpp, and this header names no SDL type, so the rest of the
// program builds without SDL's headers and a move to another SDL version
// stays inside this pair of files.
//
// Calls that can fail return false (or 0 for a handle) and leave SDL's reason
// in last_error(). Everything here is called from the one host thread.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavri::platform {

// SDL's text for the last failure.
std::string last_error();
void clear_error();

// --- Start-up --------------------------------------------------------------

// Call before SDL is first initialised in a run that reads no SDL events (a
// run without a window). SDL then installs no handlers of its own for SIGINT
// and SIGTERM; with them those signals would become quit events that nobody
// reads, and the process would not stop.
void leave_signals_alone();

// The parts of SDL the program initialises, each on first use.
enum class Subsystem {
  audio,
  video,
  gamepad,  // buttons by their place on the pad (south, east, west, north)
};

// SDL counts these: every successful init_subsystem is matched by one
// quit_subsystem.
bool init_subsystem(Subsystem subsystem);
void quit_subsystem(Subsystem subsystem);

// --- Keyboard, gamepads and rumble ------------------------------------------

// Scancodes, the keys' places on the keyboard whatever its layout, are
// numbered below kScancodes (USB HID usage numbers).
inline constexpr uint32_t kScancodes = 512;
// The back key of some keyboards and remote controls (AC Back); its number
// differs between SDL versions, so it is only ever taken from here.
uint32_t back_key_scancode();

// SDL's name of a scancode ("Z", "Return", "Keypad 5"); empty when it has
// none.
std::string scancode_name(uint32_t scancode);
// The scancode SDL knows by that name (letter case ignored); 0 for none.
// Leaves no SDL error behind.
uint32_t scancode_from_name(const std::string& name);

// The keyboard as of the last event poll: one byte per scancode, non-zero
// while the key is down. Empty when SDL has no keyboard state.
std::span<const uint8_t> keyboard_state();

// Gamepad buttons and axes are numbered below these, in SDL's order: buttons
// south 0, east 1, west 2, north 3, back 4, guide 5, start 6, the sticks 7
// and 8, the shoulders 9 and 10, the d-pad 11-14, then misc, paddles and
// touchpad; axes leftx, lefty, rightx, righty, lefttrigger, righttrigger.
inline constexpr uint32_t kGamepadButtons = 21;
inline constexpr uint32_t kGamepadAxes = 6;
inline constexpr int32_t kGamepadAxisTrigger = 4;  // the first trigger axis

// SDL's mapping names of buttons and axes ("a", "dpup", "lefttrigger");
// empty for a number it has none for.
std::string gamepad_button_name(int32_t button);
std::string gamepad_axis_name(int32_t axis);
// The other way round; -1 for a name SDL does not know. Leave no SDL error
// behind.
int32_t gamepad_button_from_name(const std::string& name);
int32_t gamepad_axis_from_name(const std::string& name);

// An open gamepad; never dereferenced outside platform_sdl.cpp.
struct Gamepad;

// The connected devices that SDL can use as gamepads, in SDL's order, by
// the number open_gamepad takes. Needs the gamepad subsystem.
std::vector<int32_t> gamepad_ids();
// Null when it cannot be opened.
Gamepad* open_gamepad(int32_t id);
void close_gamepad(Gamepad* pad);
// Empty when SDL has no name for it.
std::string gamepad_name(Gamepad* pad);
// The player number SDL gives the pad; negative when it has none.
int32_t gamepad_player_index(Gamepad* pad);
bool gamepad_button(Gamepad* pad, int32_t button);
// -32768 to 32767; triggers 0 (released) to 32767.
int16_t gamepad_axis(Gamepad* pad, int32_t axis);
// Runs the pad's low- and high-frequency motors at these strengths for
// `duration_ms`, replacing any rumble under way; 0, 0 stops them. False
// when the pad cannot rumble.
bool rumble_gamepad(Gamepad* pad, uint16_t low, uint16_t high, uint32_t duration_ms);

// The per-user folder SDL gives the program for its files (made when
// missing), ending in a slash; empty when there is none.
std::string pref_path(const char* organisation, const char* application);

// --- Audio -----------------------------------------------------------------

// An open playback device; 0 is none.
using AudioDevice = uint32_t;

// Opens the default playback device for signed 16-bit little-endian samples,
// interleaved, at `rate` frames per second, fed from a queue (no callback).
// The device starts paused. Needs the audio subsystem.
AudioDevice open_audio_queue(uint32_t rate, uint32_t channels);

// Starts the device playing; false when it did not start.
bool resume_audio(AudioDevice device);

// Appends `bytes` bytes of samples to the device's queue.
bool queue_audio(AudioDevice device, const void* data, uint32_t bytes);

// Bytes queued and not yet played.
uint32_t queued_audio_bytes(AudioDevice device);

// Stops the device and drops whatever is still queued.
void close_audio(AudioDevice device);

// --- Video -----------------------------------------------------------------

// A window of the program; never dereferenced outside platform_sdl.cpp.
struct Window;

// Opens a window of `width` x `height` that Vulkan can draw into, resizable
// (and hidden when asked); null on failure. Needs the video subsystem.
Window* create_window(const std::string& title, int32_t width, int32_t height, bool hidden);
void destroy_window(Window* window);

// The instance extensions a Vulkan surface on this window needs, in SDL's
// order; false when SDL cannot say.
bool vulkan_instance_extensions(Window* window, std::vector<std::string>& out);
// A surface for the window on `instance`; false (and `surface` null) on
// failure.
bool create_vulkan_surface(Window* window, VkInstance instance, VkSurfaceKHR& surface);

// The window's drawable size in pixels (which may differ from its size in
// screen units on high-DPI displays).
void window_size_in_pixels(Window* window, int32_t& width, int32_t& height);

// The refresh rate of the display that holds the window in Hz; 0 when SDL
// knows none.
float display_refresh_rate(Window* window);

// Borderless full screen on the desktop, or back to a window; true when SDL
// made the change.
bool set_fullscreen(Window* window, bool on);
void show_cursor(bool shown);

// --- Events and the keyboard ------------------------------------------------

// Keyboard scancodes (USB HID usage numbers) of the keys the front end
// itself reads.
inline constexpr uint32_t kScancodeA = 4;
inline constexpr uint32_t kScancodeQ = 20;
inline constexpr uint32_t kScancodeS = 22;
inline constexpr uint32_t kScancodeW = 26;
inline constexpr uint32_t kScancodeX = 27;
inline constexpr uint32_t kScancodeZ = 29;
inline constexpr uint32_t kScancodeReturn = 40;
inline constexpr uint32_t kScancodeEscape = 41;
inline constexpr uint32_t kScancodeF1 = 58;
inline constexpr uint32_t kScancodeF10 = 67;
inline constexpr uint32_t kScancodeF11 = 68;
inline constexpr uint32_t kScancodeF12 = 69;
inline constexpr uint32_t kScancodeRight = 79;
inline constexpr uint32_t kScancodeLeft = 80;
inline constexpr uint32_t kScancodeDown = 81;
inline constexpr uint32_t kScancodeUp = 82;

// Key codes (what the key means in the keyboard layout) the front end tests.
inline constexpr int32_t kKeyReturn = '\r';
inline constexpr int32_t kKeyEscape = '\033';

// One host event, reduced to what the front end reads.
struct Event {
  enum class Type {
    other,         // anything the front end ignores
    quit,          // the program was asked to end (SIGINT and SIGTERM too)
    window_close,  // the window's close button
    key_down,
    key_up,
    gamepad_axis,         // a gamepad's axis moved
    gamepad_button_down,  // a gamepad's button went down
    gamepad_added,        // a gamepad arrived
    gamepad_removed,      // a gamepad left
    finger_down,          // a finger touched the window
    finger_motion,        // a finger moved
    finger_up,            // a finger was lifted (SDL has no separate cancel)
  };
  Type type = Type::other;
  uint32_t scancode = 0;  // keys: the key's place
  int32_t keycode = 0;    // keys: what it means in the layout
  bool repeat = false;    // key down: sent by the keyboard's auto-repeat
  bool alt = false;       // keys: either Alt key was held
  int32_t control = 0;    // gamepad axis or button: its number (kGamepadAxes, kGamepadButtons)
  int32_t position = 0;   // gamepad axis: -32768 to 32767
  uint64_t finger = 0;    // fingers: SDL's id of the finger
  float x = 0.0f;         // fingers: 0..1 of the window's width
  float y = 0.0f;         // fingers: 0..1 of the window's height
};

// The next queued event; false when the queue is empty.
bool poll_event(Event& event);

}  // namespace kavri::platform
