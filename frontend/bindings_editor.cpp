/*
 * Turns the front end's steps and key presses into changes of a private set of bindings, and draws
 * that set as a panel. The number in `row` gives a press its meaning, so adjust, activate,
 * apply_capture and draw must agree on the row order. Choosing a control sets `capturing`, which
 * blocks move, adjust and activate until apply_capture or escape ends it. Changes to the set raise
 * `dirty`; of the methods here only open lowers it, so whoever applies the set has to do so too.
 */
#include "frontend/bindings_editor.h"

#include <algorithm>

#include "frontend/overlay.h"

namespace kavri::frontend {

namespace {

constexpr uint32_t kDim = 0xB4000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kAccent = 0xFF2D8BEE;  // the header band and the selected row
constexpr uint32_t kGrey = 0xFF8A8A8A;
constexpr uint32_t kInk = 0xFF241E1C;

constexpr int32_t kDeadzoneStep = 5;
// The same limit as kMaxDeadzone in bindings.h; the two have to change together.
constexpr int32_t kDeadzoneMax = 90;

constexpr int32_t kControls = static_cast<int32_t>(kPadControls);

// Direction counts only for axes, so two entries for one key match even if their directions
// differ, which Binding's own == would treat as unequal.
bool same_input(const Binding& a, const Binding& b) {
  if (a.kind != b.kind || a.name != b.name) return false;
  return a.kind != BindingKind::axis || a.direction == b.direction;
}

}  // namespace

BindingsEditor::BindingsEditor() {
  bindings.keyboard.fill(Binding{});
  bindings.gamepad.fill(Binding{});
  bindings.deadzone = 20;
  bindings.trigger_ramp = true;
}

void BindingsEditor::open(const Bindings& applied) {
  copy_binding_half(bindings.keyboard, applied.keyboard);
  copy_binding_half(bindings.gamepad, applied.gamepad);
  bindings.deadzone = applied.deadzone;
  bindings.trigger_ramp = applied.trigger_ramp;
  is_open = true;
  capturing = false;
  dirty = false;
  row = kFirstControlRow;
}

void BindingsEditor::move(int32_t step) {
  if (capturing) return;
  // The remainder of a negative step is negative in C++, so kRows is added before the last
  // division: from row 0, a step of -1 gives (0 - 1 + 20) % 20 = 19.
  row = (row + step % kRows + kRows) % kRows;
}

// Returns nothing, so a caller learns of a changed setting from `dirty`. Picking another device
// changes no binding and leaves the flag alone.
void BindingsEditor::adjust(int32_t step, int32_t device_count) {
  if (capturing || step == 0) return;
  switch (row) {
    case 0: {
      const int32_t n = device_count < 2 ? 1 : device_count;
      device = (n + device + step % n) % n;
      break;
    }
    case 1:
      bindings.deadzone = std::clamp(bindings.deadzone + kDeadzoneStep * step, 0, kDeadzoneMax);
      dirty = true;
      break;
    case 2:
      bindings.trigger_ramp = !bindings.trigger_ramp;
      dirty = true;
      break;
    default: break;
  }
}

int32_t BindingsEditor::activate() {
  if (capturing) return kNothing;
  if (row == kCloseRow) return kClose;
  if (row == kResetRow) {
    const Bindings built_in = default_bindings();
    // Only the shown half is restored; the other half, the dead zone and the trigger ramp keep
    // their values.
    copy_binding_half(shown_half(), device == 0 ? built_in.keyboard : built_in.gamepad);
    dirty = true;
    return kChanged;
  }
  if (row == 2) {
    bindings.trigger_ramp = !bindings.trigger_ramp;
    dirty = true;
    return kChanged;
  }
  if (row >= kFirstControlRow && row < kFirstControlRow + kControls) capturing = true;
  return kNothing;
}

void BindingsEditor::apply_capture(const Binding& captured, bool cancelled) {
  if (!capturing) return;
  capturing = false;
  if (cancelled || row < kFirstControlRow || row >= kFirstControlRow + kControls) return;
  BindingHalf& half = shown_half();
  // Clearing comes before storing, because the loop would otherwise erase the new entry as well.
  // If B is bound to the key now captured for A, B ends up with no input; the other half is not
  // searched.
  for (int32_t k = 0; k < kControls; ++k) {
    if (same_input(half[k], captured)) half[k] = Binding{};
  }
  half[row - kFirstControlRow] = captured;
  dirty = true;
}

void BindingsEditor::escape() {
  if (capturing) {
    capturing = false;
  } else {
    is_open = false;
  }
}

void BindingsEditor::draw_row(Panel& p, int32_t index, const std::string& label, const std::string& value) const {
  const bool selected = index == row;
  if (selected) fill_rect(p.pixels, p.stride, p.width, p.height, p.left - 2 * p.s, p.y - p.s, p.right - p.left + 4 * p.s, p.lh, kAccent);
  const TextStyle style{selected ? kWhite : kInk, 0, static_cast<uint32_t>(p.s)};
  draw_text(p.pixels, p.stride, p.width, p.height, p.left, p.y, label, style);
  if (!value.empty()) {
    draw_text(p.pixels, p.stride, p.width, p.height, p.right - text_width(value, style.scale), p.y, value, style);
  }
  p.y += p.lh;
}

void BindingsEditor::draw(uint32_t* pixels, uint32_t stride, int32_t width, int32_t height,
                          const std::vector<std::string>& device_names) {
  if (!is_open || !pixels || width <= 0 || height <= 0) return;
  // Sizes are multiples of s, so the layout grows with the image: a width of 1280 gives s = 4 and
  // a panel min(1000, 1232) = 1000 wide, starting at x = 140.
  const int32_t s = std::max(1, width / 320);
  const uint32_t scale = static_cast<uint32_t>(s);
  const int32_t lh = text_height(scale) + s;

  fill_rect(pixels, stride, width, height, 0, 0, width, height, kDim);

  const int32_t pw = std::min(250 * s, width - 12 * s);
  const int32_t ph = std::min(25 * lh + 12 * s, height - 12 * s);
  const int32_t x0 = (width - pw) / 2, y0 = (height - ph) / 2;
  fill_rect(pixels, stride, width, height, x0, y0, pw, ph, kWhite);

  // Header band with a square mark and the title.
  const int32_t band = lh + 6 * s;
  fill_rect(pixels, stride, width, height, x0, y0, pw, band, kAccent);
  const int32_t side = band / 3;
  fill_rect(pixels, stride, width, height, x0 + 6 * s, y0 + (band - side) / 2, side, side, kWhite);
  draw_text(pixels, stride, width, height, x0 + 12 * s + side, y0 + 3 * s, "CONTROLLER", TextStyle{kWhite, 0, scale});

  // Each draw_row moves p.y on, so the calls below have to stay in screen order, and the index
  // passed must be the row number that activate expects.
  Panel p{pixels, stride, width, height, s, lh, x0 + 6 * s, x0 + pw - 6 * s, y0 + band + 6 * s};
  const std::string name =
      device >= 0 && static_cast<size_t>(device) < device_names.size() ? device_names[device] : "KEYBOARD";
  draw_row(p, 0, "DEVICE", "< " + name + " >");
  draw_row(p, 1, "DEAD ZONE", "< " + std::to_string(bindings.deadzone) + "% >");
  draw_row(p, 2, "TRIGGER RAMP", bindings.trigger_ramp ? "< ON >" : "< OFF >");
  p.y += 2 * s;
  fill_rect(pixels, stride, width, height, p.left, p.y, p.right - p.left, s, kGrey);
  p.y += 3 * s;
  const BindingHalf& half = shown_half();
  for (int32_t k = 0; k < kControls; ++k) {
    const int32_t index = kFirstControlRow + k;
    const bool waiting = capturing && index == row;
    draw_row(p, index, control_label(k), waiting ? "PRESS ANY INPUT" : binding_display_text(half[k]));
  }
  p.y += 2 * s;
  draw_row(p, kResetRow, "RESET THIS DEVICE", "");
  draw_row(p, kCloseRow, "CLOSE", "");

  draw_text(pixels, stride, width, height, p.left, y0 + ph - lh,
            capturing ? "PRESS AN INPUT TO BIND IT, OR ESCAPE TO CANCEL" : "ARROWS MOVE, RETURN BINDS, ESCAPE CLOSES",
            TextStyle{kGrey, 0, scale});
}

}  // namespace kavri::frontend
