// Every physical input SDL has a name for survives the bindings file: the
// name the writer emits, read back and applied, resolves to the very
// scancode, button or axis it came from. SDL's own name tables are the
// oracle, walked in full.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "frontend/bindings.h"
#include "frontend/input.h"

namespace kavri::frontend {
namespace {

// `binding` written into control `k` of one half, through the file and back,
// then applied: what it resolves to.
ResolvedBinding through_the_file(uint32_t k, bool keyboard_half, const Binding& binding) {
  Bindings set;
  (keyboard_half ? set.keyboard : set.gamepad)[k] = binding;
  // The parser's errors and the set it returns are checked before anything is applied, so a name
  // lost in writing or parsing shows up here and not as a wrong scancode further on.
  std::string errors;
  const Bindings read = parse_bindings(format_bindings(set), &errors);
  EXPECT_EQ(errors, "") << binding.name;
  EXPECT_EQ(read, set) << binding.name;
  HostInput input;
  input.apply_bindings(read);
  // Both halves share one array, the keyboard's controls first and the gamepad's after them.
  // Gamepad control 3 is therefore read at kPadControls + 3.
  return input.resolved[keyboard_half ? k : kPadControls + k];
}

TEST(BindingNames, EveryNamedScancodeResolvesBackToItself) {
  int named = 0;
  // Scancode 0 is SDL's unknown key, so the walk starts at 1.
  for (int s = 1; s < SDL_NUM_SCANCODES; ++s) {
    const std::string name = SDL_GetScancodeName(SDL_Scancode(s));
    if (name.empty()) continue;
    ++named;
    // The remainder keeps the index inside the half, whose 15 controls are far fewer than the
    // scancodes. Return, scancode 40, goes into control 10.
    const ResolvedBinding r = through_the_file(uint32_t(s) % kPadControls, true, {BindingKind::key, name, 1});
    EXPECT_EQ(r.kind, BindingKind::key) << name;
    // SDL gives a few scancodes the name of another (RETURN2 is "Return"
    // too); the name then means the first key of that name.
    int first = s;
    // Looks for an earlier scancode of the same name. RETURN2 is 158 and finds Return at 40, so 40
    // is expected. A name not seen before finds nothing and keeps s.
    for (int t = 1; t < s; ++t)
      if (name == SDL_GetScancodeName(SDL_Scancode(t))) {
        first = t;
        break;
      }
    EXPECT_EQ(r.code, first) << "\"" << name << "\"";
  }
  // Without a floor on the count, an empty name table would skip every pass and the test would
  // succeed having checked nothing.
  EXPECT_GT(named, 200);
  EXPECT_STREQ(SDL_GetError(), "") << "look-ups leave no error behind";
}

TEST(BindingNames, EveryButtonAndAxisResolvesBackToItself) {
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
    const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(b));
    // Fatal, because a null name must not go on into the binding built from it.
    ASSERT_NE(name, nullptr) << b;
    const ResolvedBinding r = through_the_file(uint32_t(b) % kPadControls, false, {BindingKind::button, name, 1});
    EXPECT_EQ(r.kind, BindingKind::button) << name;
    EXPECT_EQ(r.code, b) << name;
  }
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
    const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(a));
    ASSERT_NE(name, nullptr) << a;
    // An axis is bound by half, so each one makes the trip twice and its sign has to survive the
    // file along with its name.
    for (int32_t direction : {-1, 1}) {
      const ResolvedBinding r = through_the_file(uint32_t(a), false, axis_binding(name, direction));
      EXPECT_EQ(r.kind, BindingKind::axis) << name;
      EXPECT_EQ(r.code, a) << name;
      EXPECT_EQ(r.direction, direction) << name;
    }
  }
  EXPECT_STREQ(SDL_GetError(), "");
}

TEST(BindingNames, TheBuiltInSetResolvesInFullAndMisplacedKindsStayUnresolved) {
  HostInput input;
  input.apply_bindings(default_bindings());
  // Listed in control order. The arrows appear twice, as controls 5 to 8 and again as 11 to 14,
  // which on the gamepad half are the d-pad and the left stick. One arrow key thus works both.
  const SDL_Scancode keys[kPadControls] = {SDL_SCANCODE_Z,      SDL_SCANCODE_X,    SDL_SCANCODE_A,    SDL_SCANCODE_S,
                                           SDL_SCANCODE_RETURN, SDL_SCANCODE_UP,   SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,
                                           SDL_SCANCODE_RIGHT,  SDL_SCANCODE_Q,    SDL_SCANCODE_W,    SDL_SCANCODE_UP,
                                           SDL_SCANCODE_DOWN,   SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};
  for (uint32_t k = 0; k < kPadControls; ++k) {
    EXPECT_EQ(input.resolved[k].kind, BindingKind::key) << k;
    EXPECT_EQ(input.resolved[k].code, keys[k]) << k;
  }
  const int buttons[9] = {
      SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,         SDL_CONTROLLER_BUTTON_X,
      SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_START,     SDL_CONTROLLER_BUTTON_DPAD_UP,
      SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
  for (uint32_t k = 0; k < 9; ++k) {
    EXPECT_EQ(input.resolved[kPadControls + k].kind, BindingKind::button) << k;
    EXPECT_EQ(input.resolved[kPadControls + k].code, buttons[k]) << k;
  }
  // Pairs of axis and direction for controls 9 to 14. SDL's vertical axis grows downwards, so
  // control 11, stick up, is LEFTY with -1.
  const int axes[6][2] = {{SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1},
                          {SDL_CONTROLLER_AXIS_LEFTY, -1},      {SDL_CONTROLLER_AXIS_LEFTY, 1},
                          {SDL_CONTROLLER_AXIS_LEFTX, -1},      {SDL_CONTROLLER_AXIS_LEFTX, 1}};
  for (uint32_t k = 9; k < kPadControls; ++k) {
    const ResolvedBinding& r = input.resolved[kPadControls + k];
    EXPECT_EQ(r.kind, BindingKind::axis) << k;
    EXPECT_EQ(r.code, axes[k - 9][0]) << k;
    EXPECT_EQ(r.direction, axes[k - 9][1]) << k;
  }

  // Each entry fails to resolve for its own reason: a kind that belongs to the other half, a name
  // SDL doesn't know, a button's name given as an axis, or no binding at all.
  Bindings odd;
  odd.keyboard[0] = {BindingKind::button, "a", 1};
  odd.keyboard[1] = {BindingKind::key, "No Such Key", 1};
  odd.gamepad[0] = {BindingKind::key, "Z", 1};
  odd.gamepad[1] = {BindingKind::button, "nosuchbutton", 1};
  odd.gamepad[2] = {BindingKind::axis, "a", 1};  // a button's name as an axis
  odd.gamepad[3] = Binding{};
  // Applied over the defaults resolved above, so the old results must be overwritten too: control
  // 0 held the scancode of Z and has to drop to 0.
  input.apply_bindings(odd);
  for (uint32_t i : {0u, 1u, kPadControls, kPadControls + 1, kPadControls + 2, kPadControls + 3}) {
    EXPECT_EQ(input.resolved[i].kind, BindingKind::none) << i;
    EXPECT_EQ(input.resolved[i].code, 0) << i;
    EXPECT_EQ(input.resolved[i].direction, 1) << i;
  }
  EXPECT_EQ(input.bindings, odd) << "unresolved bindings are kept in the set";
  // SDL's own key look-up sets the error text when a name is unknown, so the bad names above must
  // not leave that text behind.
  EXPECT_STREQ(SDL_GetError(), "");
}

TEST(BindingNames, TheBackKeyIsSdlsOwn) {
  EXPECT_EQ(platform::back_key_scancode(), uint32_t(SDL_SCANCODE_AC_BACK));
  EXPECT_EQ(platform::scancode_name(platform::back_key_scancode()), "AC Back");
}

}  // namespace
}  // namespace kavri::frontend
