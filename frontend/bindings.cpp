/*
 * Converts input bindings between their text file, their in-memory form and the text shown to the
 * user. A set has a keyboard half and a gamepad half, both indexed by the control order of
 * kControls, which supplies the file keys and the labels. parse_bindings starts from the defaults
 * and overwrites what the text sets, so missing or unreadable lines keep the earlier value and are
 * reported without stopping the parse. format_bindings writes a layout that parse_bindings reads
 * back.
 */
#include "frontend/bindings.h"

#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace kavri::frontend {

namespace {

struct ControlNames {
  const char* key;
  const char* label;
};

// The position in this table is the control's index everywhere: both default halves list their
// bindings in the same order, so moving a row means moving the matching entries there.
constexpr ControlNames kControls[kPadControls] = {
    {"a", "A"},
    {"b", "B"},
    {"x", "X"},
    {"y", "Y"},
    {"start", "START"},
    {"dpad_up", "D-PAD UP"},
    {"dpad_down", "D-PAD DOWN"},
    {"dpad_left", "D-PAD LEFT"},
    {"dpad_right", "D-PAD RIGHT"},
    {"ltrigger", "L TRIGGER"},
    {"rtrigger", "R TRIGGER"},
    {"stick_up", "STICK UP"},
    {"stick_down", "STICK DOWN"},
    {"stick_left", "STICK LEFT"},
    {"stick_right", "STICK RIGHT"},
};

// Including \r lets files with Windows line ends parse, as lines are split at \n alone.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(kWhiteSpace);
  return s.substr(first, last - first + 1);
}

Binding key(const char* name) { return {BindingKind::key, name, 1}; }
Binding button(const char* name) { return {BindingKind::button, name, 1}; }

// A decimal integer from the start of `text`, a sign allowed and whatever
// follows the digits ignored; nothing when there are no digits or the number
// does not fit in 32 bits.
std::optional<int32_t> leading_integer(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits = i;
  int64_t value = 0;
  bool too_big = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!too_big) value = value * 10 + (text[i] - '0');
    // The limit is one above INT32_MAX so that "-2147483648" passes here and fits once negated,
    // while the same digits without the minus fail the range check below. Once too_big is set the
    // value stops growing, so a long run of digits can't overflow 64 bits.
    if (value > int64_t(INT32_MAX) + 1) too_big = true;
  }
  if (i == digits) return std::nullopt;
  if (negative) value = -value;
  if (too_big || value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return int32_t(value);
}

int control_index(std::string_view key) {
  for (uint32_t k = 0; k < kPadControls; ++k)
    if (key == kControls[k].key) return int(k);
  return -1;
}

}  // namespace

const char* control_key(uint32_t index) { return index < kPadControls ? kControls[index].key : ""; }

const char* control_label(uint32_t index) { return index < kPadControls ? kControls[index].label : ""; }

// The four arrow keys appear twice, at indices 5 to 8 for the D-pad and 11 to 14 for the stick, so
// by default one key drives both.
BindingHalf default_keyboard_half() {
  return {key("Z"),     key("X"), key("A"), key("S"),  key("Return"), key("Up"),   key("Down"), key("Left"),
          key("Right"), key("Q"), key("W"), key("Up"), key("Down"),   key("Left"), key("Right")};
}

// Each stick axis fills two controls, told apart by direction: "lefty" with -1 is up and with 1 is
// down.
BindingHalf default_gamepad_half() {
  return {button("a"),
          button("b"),
          button("x"),
          button("y"),
          button("start"),
          button("dpup"),
          button("dpdown"),
          button("dpleft"),
          button("dpright"),
          axis_binding("lefttrigger", 1),
          axis_binding("righttrigger", 1),
          axis_binding("lefty", -1),
          axis_binding("lefty", 1),
          axis_binding("leftx", -1),
          axis_binding("leftx", 1)};
}

Bindings default_bindings() { return Bindings{}; }

std::optional<Binding> parse_binding(std::string_view text) {
  const size_t colon = text.find(':');
  // Refusing a text that ends at its first colon also guarantees that `rest` isn't empty, which
  // rest.back() below relies on.
  if (text.empty() || colon == std::string_view::npos || colon + 1 == text.size()) return std::nullopt;
  const std::string_view prefix = text.substr(0, colon);
  const std::string_view rest = text.substr(colon + 1);
  if (prefix == "key") return Binding{BindingKind::key, std::string(rest), 1};
  if (prefix == "button") return Binding{BindingKind::button, std::string(rest), 1};
  if (prefix != "axis") return std::nullopt;
  // The direction is the last character: "axis:lefty-" gives the name "lefty" and direction -1. An
  // axis without a sign is refused.
  const char sign = rest.back();
  if (sign != '+' && sign != '-') return std::nullopt;
  const std::string_view name = rest.substr(0, rest.size() - 1);
  if (name.empty()) return std::nullopt;
  return Binding{BindingKind::axis, std::string(name), sign == '-' ? -1 : 1};
}

std::string format_binding(const Binding& b) {
  switch (b.kind) {
    case BindingKind::key: return "key:" + b.name;
    case BindingKind::button: return "button:" + b.name;
    case BindingKind::axis: return "axis:" + b.name + (b.direction < 0 ? "-" : "+");
    // An unbound control becomes an empty text, which parse_bindings takes as a cleared binding.
    case BindingKind::none: break;
  }
  return {};
}

void append_error_line(std::string* errors, std::string_view line) {
  if (!errors) return;
  errors->append(line);
  errors->push_back('\n');
}

Bindings parse_bindings(std::string_view text, std::string* errors) {
  Bindings set = default_bindings();
  BindingHalf* section = nullptr;
  uint64_t number = 0;
  size_t at = 0;
  // The bound includes text.size() so that a last line without a newline, or an empty text, still
  // gets its pass. The search then finds no newline, `at` becomes size + 1 and the loop ends.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(at, end - at));
    at = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number);
    if (line.empty() || line.front() == '#') continue;

    if (line.front() == '[' && line.back() == ']') {
      const std::string_view name = trim(line.substr(1, line.size() - 2));
      if (name == "keyboard") {
        section = &set.keyboard;
      } else if (name == "gamepad") {
        section = &set.gamepad;
      } else {
        // With no section selected, the lines that follow are read as top-level settings, so a
        // control key there is reported as an unknown setting.
        section = nullptr;
        append_error_line(errors, where + ": unknown section [" + std::string(name) + "]");
      }
      continue;
    }

    // Splitting at the first '=' leaves later ones in the value, so "a = key:=" binds the key
    // named "=".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      append_error_line(errors, where + ": not a setting");
      continue;
    }
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));

    if (section) {
      // An empty value unbinds the control, whereas an unreadable one leaves the binding as it
      // was. When a control is repeated, its last readable line wins.
      const int k = control_index(key);
      if (k < 0) {
        append_error_line(errors, where + ": unknown control " + std::string(key));
      } else if (value.empty()) {
        (*section)[size_t(k)] = Binding{};
      } else if (std::optional<Binding> b = parse_binding(value)) {
        (*section)[size_t(k)] = std::move(*b);
      } else {
        append_error_line(errors, where + ": cannot read binding " + std::string(value));
      }
      continue;
    }

    if (key == "deadzone") {
      // Out-of-range numbers are clamped, not refused: -5 becomes 0 and anything above
      // kMaxDeadzone becomes kMaxDeadzone.
      if (std::optional<int32_t> n = leading_integer(value))
        set.deadzone = *n < 0 ? 0 : *n > kMaxDeadzone ? kMaxDeadzone : *n;
      else
        append_error_line(errors, where + ": deadzone is not a number: " + std::string(value));
    } else if (key == "trigger_ramp") {
      // Just the exact text "0" turns the ramp off; any other value, even an empty one, turns it
      // on.
      set.trigger_ramp = value != "0";
    } else if (key != "version") {
      append_error_line(errors, where + ": unknown setting " + std::string(key));
    }
  }
  return set;
}

void write_bindings_section(std::string& out, std::string_view name, const BindingHalf& half) {
  out += "\n[";
  out += name;
  out += "]\n";
  for (uint32_t k = 0; k < kPadControls; ++k) {
    out += kControls[k].key;
    out += " = ";
    out += format_binding(half[k]);
    out += '\n';
  }
}

std::string format_bindings(const Bindings& b) {
  std::string out =
      "# kavri-recomp input bindings. Rewritten whenever they change in the UI.\n"
      "# Physical inputs are SDL's own names, so this file survives an SDL upgrade.\n"
      "version = 1\n";
  // These settings must precede the sections, because parse_bindings treats every setting after a
  // known section header as a control.
  out += "deadzone = " + std::to_string(b.deadzone) + "\n";
  out += b.trigger_ramp ? "trigger_ramp = 1\n" : "trigger_ramp = 0\n";
  write_bindings_section(out, "keyboard", b.keyboard);
  write_bindings_section(out, "gamepad", b.gamepad);
  return out;
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII bytes, hence the cast.
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string binding_display_text(const Binding& b) {
  if (b.kind == BindingKind::none) return "--";
  std::string text = to_upper(b.name);
  if (b.kind == BindingKind::axis) text += b.direction < 0 ? " -" : " +";
  return text;
}

void copy_binding_half(BindingHalf& to, const BindingHalf& from) { to = from; }

Binding& binding_at(BindingHalf& half, uint32_t index) { return half.at(index); }

const Binding& binding_at(const BindingHalf& half, uint32_t index) { return half.at(index); }

// Reduces the direction to -1 or 1, the two values parse_binding produces; zero counts as
// positive.
Binding axis_binding(std::string name, int32_t direction) {
  return Binding{BindingKind::axis, std::move(name), direction < 0 ? -1 : 1};
}

}  // namespace kavri::frontend
