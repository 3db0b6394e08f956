// Input bindings: which host input drives each of the console pad's 15
// controls, one input on the keyboard and one on a gamepad per control, and
// the text file (bindings.txt) that keeps a player's set between runs.
//
// Physical inputs are named by SDL's own names (a scancode's name, a
// gamepad button's or axis's mapping name), so a file stays valid across SDL
// versions; the names are turned into codes only when a set is applied
// (host_input.h). Everything here is plain text work: parse_bindings is a
// pure function of its text, and reading never fails as a whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::frontend {

// The console pad's controls, in their fixed order.
enum class PadControl : uint32_t {
  a,
  b,
  x,
  y,
  start,
  dpad_up,
  dpad_down,
  dpad_left,
  dpad_right,
  ltrigger,
  rtrigger,
  stick_up,
  stick_down,
  stick_left,
  stick_right,
};
inline constexpr uint32_t kPadControls = 15;

// The control's key in the bindings file ("a" ... "stick_right") and its
// label on screen ("A" ... "STICK RIGHT"); empty for an index past the last.
const char* control_key(uint32_t index);
const char* control_label(uint32_t index);

enum class BindingKind : int32_t {
  none = 0,
  key = 1,     // a keyboard scancode, by SDL's name
  button = 2,  // a gamepad button, by its mapping name ("a", "dpup" ...)
  axis = 3,    // a gamepad axis ("leftx", "lefttrigger" ...) and a direction
};

// One host input.
struct Binding {
  BindingKind kind = BindingKind::none;
  std::string name;       // empty for none
  int32_t direction = 1;  // +1 or -1; only axes use it
  bool operator==(const Binding&) const = default;
};

// One half of a set: an input per control, indexed by PadControl.
using BindingHalf = std::array<Binding, kPadControls>;

BindingHalf default_keyboard_half();
BindingHalf default_gamepad_half();

// A whole set. The gamepad half is shared by every gamepad. A new set is the
// built-in one.
struct Bindings {
  BindingHalf keyboard = default_keyboard_half();
  BindingHalf gamepad = default_gamepad_half();
  int32_t deadzone = 20;  // percent, 0-90
  bool trigger_ramp = true;
  bool operator==(const Bindings&) const = default;
};

inline constexpr int32_t kMaxDeadzone = 90;

// The built-in set: Z X A S for A B X Y, return for start, the arrow keys
// for both the d-pad and the stick, Q and W for the triggers; on a gamepad
// the buttons and axes of the same names.
Bindings default_bindings();

// A binding's text in the file: "key:NAME", "button:NAME" or "axis:NAME+"
// / "axis:NAME-". Fails for an empty text, no ":", nothing after it, a
// prefix other than those three (case matters), or an axis without its
// closing sign or without a name. Names are taken as written.
std::optional<Binding> parse_binding(std::string_view text);
// The other way round; the empty text for none.
std::string format_binding(const Binding& binding);

// Appends one message and a line feed to `errors` (nothing without one).
void append_error_line(std::string* errors, std::string_view line);

// Reads a bindings file's text. Starts from the built-in set; every faulty
// line is reported in `errors` as "line N: ..." and leaves what it would have
// set as it was. A later line for the same control or setting wins.
Bindings parse_bindings(std::string_view text, std::string* errors);

// Writes one section: the empty line, "[name]" and the 15 control lines.
void write_bindings_section(std::string& out, std::string_view name, const BindingHalf& half);
// The whole file as the bindings editor leaves it.
std::string format_bindings(const Bindings& bindings);

// For the bindings editor.
std::string to_upper(std::string_view text);
// "--" for none, else the name upper-cased, with " +" or " -" for an axis.
std::string binding_display_text(const Binding& binding);
void copy_binding_half(BindingHalf& to, const BindingHalf& from);
Binding& binding_at(BindingHalf& half, uint32_t index);
const Binding& binding_at(const BindingHalf& half, uint32_t index);
Binding axis_binding(std::string name, int32_t direction);

}  // namespace kavri::frontend
