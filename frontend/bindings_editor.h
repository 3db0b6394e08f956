// The on-screen page that changes which host inputs drive the console pad:
// a panel of 20 rows (the device shown, the dead zone, the trigger ramp, the
// 15 controls, "RESET THIS DEVICE" and "CLOSE") drawn over the picture.
//
// The editor keeps its own copy of the bindings and changes only that copy;
// `dirty` says the copy changed since the front end last applied it. Binding
// a control waits for the next input the player uses (`capturing`); the
// front end captures it and hands it back through apply_capture. The device
// shown picks the half edited: the keyboard half for device 0, the gamepad
// half (shared by every gamepad) for any other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/bindings.h"

namespace kavri::frontend {

class BindingsEditor {
 public:
  static constexpr int32_t kRows = 20;
  static constexpr int32_t kFirstControlRow = 3;
  static constexpr int32_t kResetRow = 18;
  static constexpr int32_t kCloseRow = 19;

  // What activate() leaves the front end to do.
  static constexpr int32_t kNothing = 0;
  static constexpr int32_t kClose = 1;
  static constexpr int32_t kChanged = 2;

  BindingsEditor();

  // Opens on a copy of the bindings in use, on the first control's row; the
  // device shown is kept from the last opening.
  void open(const Bindings& applied);
  // Moves the selection, wrapping round both ends; not while capturing.
  void move(int32_t step);
  // Left (-1) and right (+1): the device among `device_count` (at least
  // one, the keyboard), the dead zone by 5 within 0 to 90, the trigger ramp.
  void adjust(int32_t step, int32_t device_count);
  // Return on the selected row: kClose, kChanged, or kNothing (binding a
  // control starts capturing and returns kNothing).
  int32_t activate();
  // The input captured for the selected control: first unbinds every entry
  // of the half that uses the same input (same kind and name, and for axes
  // the same direction), so one input drives one control within a half.
  // Nothing when cancelled; the capture ends either way.
  void apply_capture(const Binding& captured, bool cancelled);
  // Escape: abandons a capture, or else closes the editor.
  void escape();
  // The panel over a `width` x `height` image (dimmed first), when open.
  // `device_names` names the devices: "KEYBOARD", then each gamepad.
  void draw(uint32_t* pixels, uint32_t stride, int32_t width, int32_t height,
            const std::vector<std::string>& device_names);

  // The half edited: the keyboard's for device 0, the gamepads' otherwise.
  BindingHalf& shown_half() { return device == 0 ? bindings.keyboard : bindings.gamepad; }

  Bindings bindings;  // empty halves until the first opening
  bool is_open = false;
  bool capturing = false;  // the selected control waits for an input
  bool dirty = false;      // the copy changed since it was last applied
  int32_t device = 0;      // 0 the keyboard, 1 and above a gamepad
  int32_t row = kFirstControlRow;

 private:
  // Where the rows go: the image, the scale and the row being drawn.
  struct Panel {
    uint32_t* pixels;
    uint32_t stride;
    int32_t width, height;
    int32_t s, lh;
    int32_t left, right;
    int32_t y;
  };
  // One row at panel.y, highlighted when selected; a non-empty value is
  // right-aligned. Moves panel.y down one line.
  void draw_row(Panel& panel, int32_t index, const std::string& label, const std::string& value) const;
};

}  // namespace kavri::frontend
