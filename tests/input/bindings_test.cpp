// The bindings model and its text: the built-in set, the file as the writer
// leaves it, reading it back, and every faulty line with its message.
#include "frontend/bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::frontend {

// Readable failures: a set as the file would hold it.
void PrintTo(const Bindings& set, std::ostream* os) { *os << "\n" << format_bindings(set); }
// googletest finds this through the argument's namespace, so it stays outside the unnamed one
// below. The quotes keep an unbound binding, whose text is empty, visible in a failure message.
void PrintTo(const Binding& b, std::ostream* os) { *os << "\"" << format_binding(b) << "\""; }

namespace {

// A key or button has no sign in its text; its third value is 1, the same as for an axis ending in
// "+".
Binding key(const char* n) { return {BindingKind::key, n, 1}; }
Binding button(const char* n) { return {BindingKind::button, n, 1}; }
Binding axis(const char* n, int32_t d) { return {BindingKind::axis, n, d}; }

// The built-in set's file, line by line as a player finds it on disk.
const char kBuiltInFile[] =
    "# kavri-recomp input bindings. Rewritten whenever they change in the UI.\n"
    "# Physical inputs are SDL's own names, so this file survives an SDL upgrade.\n"
    "version = 1\n"
    "deadzone = 20\n"
    "trigger_ramp = 1\n"
    "\n"
    "[keyboard]\n"
    "a = key:Z\n"
    "b = key:X\n"
    "x = key:A\n"
    "y = key:S\n"
    "start = key:Return\n"
    "dpad_up = key:Up\n"
    "dpad_down = key:Down\n"
    "dpad_left = key:Left\n"
    "dpad_right = key:Right\n"
    "ltrigger = key:Q\n"
    "rtrigger = key:W\n"
    "stick_up = key:Up\n"
    "stick_down = key:Down\n"
    "stick_left = key:Left\n"
    "stick_right = key:Right\n"
    "\n"
    "[gamepad]\n"
    "a = button:a\n"
    "b = button:b\n"
    "x = button:x\n"
    "y = button:y\n"
    "start = button:start\n"
    "dpad_up = button:dpup\n"
    "dpad_down = button:dpdown\n"
    "dpad_left = button:dpleft\n"
    "dpad_right = button:dpright\n"
    "ltrigger = axis:lefttrigger+\n"
    "rtrigger = axis:righttrigger+\n"
    "stick_up = axis:lefty-\n"
    "stick_down = axis:lefty+\n"
    "stick_left = axis:leftx-\n"
    "stick_right = axis:leftx+\n";

TEST(BindingsFile, BuiltInSetIsWrittenAsTheFileFormatSaysAndReadsBackWithoutMessages) {
  const Bindings set = default_bindings();
  EXPECT_EQ(set.deadzone, 20);
  EXPECT_TRUE(set.trigger_ramp);
  // An exact comparison of the text: a changed comment line, a moved control or a different blank
  // line fails here, not just a changed binding.
  EXPECT_EQ(format_bindings(set), kBuiltInFile);
  std::string errors;
  EXPECT_EQ(parse_bindings(kBuiltInFile, &errors), set);
  EXPECT_EQ(errors, "");
  // The arrow keys drive both the d-pad and the stick.
  EXPECT_EQ(set.keyboard[uint32_t(PadControl::dpad_left)], set.keyboard[uint32_t(PadControl::stick_left)]);
}

TEST(BindingsFile, AnEditedSetRoundTrips) {
  Bindings set;
  set.deadzone = 35;
  set.trigger_ramp = false;
  set.keyboard[0] = Binding{};        // unbound
  set.keyboard[1] = button("a");      // a pad's input in the keyboard half is kept
  // Written as "start = key:Keypad =", so the reader has to split at the first "=". Splitting at
  // the last one would leave no usable control name.
  set.keyboard[4] = key("Keypad =");  // a name holding "="
  // The line becomes "dpad_up = key:#". The "#" must stay part of the name here, because it does
  // not begin the line.
  set.keyboard[5] = key("#");         // and one that looks like a comment
  set.gamepad[2] = key("Space");      // a key in the gamepad half
  set.gamepad[9] = axis("righty", -1);
  set.gamepad[14] = Binding{};
  const std::string text = format_bindings(set);
  // The line has to be written even though it is empty. Reading starts from the built-in set, so
  // leaving it out would bring back key:Z for this control.
  EXPECT_NE(text.find("\na = \n"), std::string::npos) << "an unbound control has nothing after \" = \"";
  EXPECT_NE(text.find("deadzone = 35\ntrigger_ramp = 0\n"), std::string::npos);
  std::string errors;
  EXPECT_EQ(parse_bindings(text, &errors), set);
  EXPECT_EQ(errors, "");
}

TEST(BindingsFile, CarriageReturnLineEndsReadTheSame) {
  std::string text = kBuiltInFile;
  // 13 is the length of "deadzone = 20"; the new text is one character shorter, which replace
  // allows.
  text.replace(text.find("deadzone = 20"), 13, "deadzone = 5");
  // Opens [keyboard] a second time, after [gamepad]. The section may come back, and its new line
  // for a replaces key:Z from the first one.
  text += "[keyboard]\na = key:Space\n";
  std::string crlf;
  for (char c : text) {
    // Puts a carriage return before every newline. If the reader kept it, the last line would name
    // a key "Space\r" and the comparison below would fail.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Bindings changed = default_bindings();
  changed.deadzone = 5;
  changed.keyboard[0] = key("Space");
  std::string errors;
  EXPECT_EQ(parse_bindings(crlf, &errors), changed);
  EXPECT_EQ(errors, "");
}

// One input and the full text of its messages: one line for each fault, in file order, each ending
// in a newline.
struct Faulty {
  const char* text;
  const char* messages;
};

// Each text starts from the built-in set; the line numbers count every line,
// comments and empty ones included.
TEST(BindingsFile, EveryFaultyLineIsReportedByNumberAndTheRestStillRead) {
  const Faulty cases[] = {
      {"# comment\n\n[mouse]\n", "line 3: unknown section [mouse]\n"},
      {"[]\n", "line 1: unknown section []\n"},
      {"what\n", "line 1: not a setting\n"},
      {"[keyboard\n", "line 1: not a setting\n"},
      {"[keyboard]\njump = key:Space\n", "line 2: unknown control jump\n"},
      {"[keyboard]\na = key:\n", "line 2: cannot read binding key:\n"},
      {"[gamepad]\nltrigger = axis:lefttrigger\n", "line 2: cannot read binding axis:lefttrigger\n"},
      {"[gamepad]\nltrigger = axis:+\n", "line 2: cannot read binding axis:+\n"},
      {"[keyboard]\na = Key:Z\n", "line 2: cannot read binding Key:Z\n"},
      {"[keyboard]\na = Z\n", "line 2: cannot read binding Z\n"},
      {"[keyboard]\na = pad:a\n", "line 2: cannot read binding pad:a\n"},
      {"deadzone = lots\n", "line 1: deadzone is not a number: lots\n"},
      {"deadzone = \n", "line 1: deadzone is not a number: \n"},
      {"deadzone = 99999999999\n", "line 1: deadzone is not a number: 99999999999\n"},
      {"colour = blue\n", "line 1: unknown setting colour\n"},
      // Settings belong before the first section ...
      {"[keyboard]\ndeadzone = 30\n", "line 2: unknown control deadzone\n"},
      // ... and control lines after one.
      {"a = key:Q\n", "line 1: unknown setting a\n"},
      {"[mouse]\na = key:Q\n", "line 1: unknown section [mouse]\nline 2: unknown setting a\n"},
      {"x\n\n\n# four\ny = 1\n[keyboard]\nb = key:\n",
       "line 1: not a setting\nline 5: unknown setting y\nline 7: cannot read binding key:\n"},
  };
  for (const Faulty& c : cases) {
    std::string errors;
    const Bindings set = parse_bindings(c.text, &errors);
    EXPECT_EQ(errors, c.messages) << c.text;
    // The whole set is compared, so a faulty line may not change its control either: after "b =
    // key:" the keyboard's b is still key:X. Only a value that is empty altogether unbinds.
    EXPECT_EQ(set, default_bindings()) << c.text << "nothing is set by a faulty line";
  }
  // Without an error text the messages are dropped.
  EXPECT_EQ(parse_bindings("what\n[keyboard]\na = key:Space\n", nullptr).keyboard[0], key("Space"));
}

TEST(BindingsFile, SettingsAndSectionsAsTheyAreRead) {
  struct Case {
    const char* text;
    // The value expected after reading, already limited to 0 to 90; 20 means that the built-in
    // value was left alone.
    int32_t deadzone;
    bool ramp;
  };
  // A number is read from the front of the value and then limited, so 30abc gives 30 and 95 gives
  // 90. The 32-bit extremes are still numbers and end up at 90 and 0, unlike 99999999999 in the
  // test above, which is refused. Of the values tried for trigger_ramp, only a plain 0 gives
  // false; 00, off and an empty value all end as true.
  const Case settings[] = {
      {"deadzone = 95\n", 90, true},
      {"deadzone = -5\n", 0, true},
      {"deadzone = 30abc\n", 30, true},
      {"deadzone = +45\n", 45, true},
      {"deadzone = 0\n", 0, true},
      {"deadzone=-2147483648\n", 0, true},
      {"deadzone = 2147483647\n", 90, true},
      {"trigger_ramp = 0\n", 20, false},
      {"trigger_ramp = off\n", 20, true},
      {"trigger_ramp =\n", 20, true},
      {"trigger_ramp = 00\n", 20, true},
      {"version = 7\n", 20, true},
      // A later line wins; a bad deadzone keeps the one before.
      {"deadzone = 10\ndeadzone = 15\n", 15, true},
      {"deadzone = 10\ndeadzone = x\n", 10, true},
      {"trigger_ramp = 0\ntrigger_ramp = 1\n", 20, true},
  };
  for (const Case& c : settings) {
    std::string errors;
    const Bindings set = parse_bindings(c.text, &errors);
    EXPECT_EQ(set.deadzone, c.deadzone) << c.text;
    EXPECT_EQ(set.trigger_ramp, c.ramp) << c.text;
  }

  std::string errors;
  // Controls are checked by index below: 0 to 4 are a, b, x, y and start, the same in both halves.
  const Bindings set = parse_bindings(
      "  [  keyboard ]  \n"
      "\ta\t=\tkey:Space  \n"
      "b =\n"
      "x = key:Space\n"
      "x = key:Left Shift\n"
      "[gamepad]\n"
      "y = axis:rightx-\n"
      "start = button:back\n",
      &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(set.keyboard[0], key("Space")) << "blanks round the brackets, key and value are trimmed";
  EXPECT_EQ(set.keyboard[1], Binding{}) << "an empty value unbinds";
  EXPECT_EQ(set.keyboard[2], key("Left Shift")) << "the later line wins, blanks inside a name stay";
  // Index 3 is y in both halves. This line sits under [gamepad] and changes that half alone, which
  // is why the keyboard's y still holds S at the end.
  EXPECT_EQ(set.gamepad[3], axis("rightx", -1));
  EXPECT_EQ(set.gamepad[4], button("back"));
  EXPECT_EQ(set.keyboard[3], key("S")) << "untouched controls keep the built-in binding";
}

TEST(BindingText, PrefixesAndAxisSigns) {
  struct Case {
    const char* text;
    // nullopt means that the text cannot be read, which is not the same as Binding{}, a readable
    // but unbound control.
    std::optional<Binding> binding;
  };
  // The kind ends at the first colon and an axis takes its direction from the last character, so
  // axis:a:b- is the axis "a:b" with -1. The name between them may not be empty: axis:- has
  // nothing left once the sign is taken off.
  const Case cases[] = {
      {"key:Z", key("Z")},
      {"key:Keypad :", key("Keypad :")},
      {"key: Z", key(" Z")},  // the name is taken as written
      {"button:dpup", button("dpup")},
      {"axis:leftx+", axis("leftx", 1)},
      {"axis:leftx-", axis("leftx", -1)},
      {"axis:a:b-", axis("a:b", -1)},
      {"", std::nullopt},
      {"key", std::nullopt},
      {"key:", std::nullopt},
      {":Z", std::nullopt},
      {"KEY:Z", std::nullopt},
      {"axis:leftx", std::nullopt},
      {"axis:-", std::nullopt},
      {"axis:leftx*", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_binding(c.text), c.binding) << c.text;

  // This does not work backwards: parse_binding refuses an empty text, as the cases above show. An
  // empty value in the file is still accepted by parse_bindings, which takes it as unbound.
  EXPECT_EQ(format_binding(Binding{}), "");
  EXPECT_EQ(format_binding(axis("lefty", -1)), "axis:lefty-");
  EXPECT_EQ(format_binding(button("start")), "button:start");
}

TEST(BindingText, WhatTheEditorShows) {
  // "--" is for display only; in the file an unbound control has an empty value.
  EXPECT_EQ(binding_display_text(Binding{}), "--");
  EXPECT_EQ(binding_display_text(key("Left Shift")), "LEFT SHIFT");
  EXPECT_EQ(binding_display_text(button("dpup")), "DPUP");
  // Shown with a blank before the sign, while the file has none: axis:lefty-.
  EXPECT_EQ(binding_display_text(axis("lefty", -1)), "LEFTY -");
  EXPECT_EQ(binding_display_text(axis("lefttrigger", 1)), "LEFTTRIGGER +");
  // A direction of -3 is brought to -1, the value that reading "axis:leftx-" gives, so both ways
  // of making the binding compare equal.
  EXPECT_EQ(axis_binding("leftx", -3), axis("leftx", -1));

  // These are the control names used in the file, in index order. The index also picks the entry
  // in each half, so a new or moved control has to be changed here and at the same place in
  // labels.
  const std::vector<std::string> keys = {"a",        "b",         "x",          "y",          "start",
                                         "dpad_up",  "dpad_down", "dpad_left",  "dpad_right", "ltrigger",
                                         "rtrigger", "stick_up",  "stick_down", "stick_left", "stick_right"};
  const std::vector<std::string> labels = {"A",         "B",          "X",          "Y",           "START",
                                           "D-PAD UP",  "D-PAD DOWN", "D-PAD LEFT", "D-PAD RIGHT", "L TRIGGER",
                                           "R TRIGGER", "STICK UP",   "STICK DOWN", "STICK LEFT",  "STICK RIGHT"};
  // keys[k] and labels[k] are not range-checked, so both lists need at least kPadControls entries.
  for (uint32_t k = 0; k < kPadControls; ++k) {
    EXPECT_EQ(control_key(k), keys[k]);
    EXPECT_EQ(control_label(k), labels[k]);
  }
  // One past the last control: the label lookup answers with an empty string, while binding_at
  // below throws for the same index.
  EXPECT_STREQ(control_label(kPadControls), "");
  BindingHalf half = default_gamepad_half();
  EXPECT_THROW(binding_at(half, kPadControls), std::out_of_range);
}

}  // namespace
}  // namespace kavri::frontend
