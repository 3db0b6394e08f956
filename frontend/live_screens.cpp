// The front end's own screens on Live: the bindings editor, driven once per
// present from the UI keys and the input capture, and the frame-rate text.
#include "frontend/fps_overlay.h"
#include "frontend/live.h"

namespace kavri::frontend {

namespace {

// The UI keys that move round the editor besides F1 and escape.
constexpr uint32_t kUiUp = 0, kUiDown = 1, kUiLeft = 2, kUiRight = 3, kUiZ = 4, kUiReturn = 8;

}  // namespace

void Live::update_bindings_screen() {
  // Escape ends the run again only once the key that closed the editor is up.
  if (rearm_escape && !key_state(kUiEscape)) {
    rearm_escape = false;
    escape_quits = true;
  }

  // F1 (or a pad's back button) opens and closes the editor, and does
  // nothing else in this call.
  if (ui_key_pressed(kUiF1)) {
    if (editor.is_open) {
      save_bindings();
    } else {
      editor.open(input.bindings);
      bindings_changed = false;
      rearm_escape = false;
      escape_quits = false;  // escape belongs to the editor now
    }
    return;
  }
  if (!editor.is_open) return;

  Binding captured;
  bool cancelled = false;
  if (take_captured_input(captured, cancelled)) {
    editor.apply_capture(captured, cancelled);
  } else if (ui_key_pressed(kUiEscape)) {
    editor.escape();
    if (!editor.is_open) save_bindings();
    return;
  } else {
    const int32_t devices = int32_t(input.device_names.size());
    if (ui_key_pressed(kUiUp)) editor.move(-1);
    if (ui_key_pressed(kUiDown)) editor.move(1);
    if (ui_key_pressed(kUiLeft)) editor.adjust(-1, devices);
    if (ui_key_pressed(kUiRight)) editor.adjust(1, devices);
    if (ui_key_pressed(kUiReturn) || ui_key_pressed(kUiZ)) {
      if (editor.activate() == BindingsEditor::kClose) {
        save_bindings();
        return;
      }
      if (editor.capturing) start_capture();
    }
  }

  // Every change drives the pad from the next sample on.
  if (editor.dirty) {
    editor.dirty = false;
    bindings_changed = true;
    apply_bindings(editor.bindings);
  }
}

void Live::draw_fps(uint32_t* pixels, uint32_t width, uint32_t height) {
  frontend::draw_fps(pixels, width, height, fps, speed);
}

}  // namespace kavri::frontend
