// The per-frame hook of a windowed run and the one operation that shows a
// picture, Live::present: the host's events, the frame-rate figures, the
// choice of the picture (the rendered frame, or the frame read out of video
// memory), the swapchain pass with the presenter, the function keys, and
// pacing guest time to host time.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/fp_guard.h"
#include "core/stop_run.h"
#include "core/system.h"
#include "frontend/live.h"

namespace kavri::frontend {

namespace {

// How often the held guest's window is drawn while the editor is open.
constexpr int64_t kPausedPresentNs = 8'000'000;

}  // namespace

std::function<void(std::span<const uint32_t>)> render_callback(
    Live& live, std::function<void(std::span<const uint32_t>)> previous) {
  return [&live, previous = std::move(previous)](std::span<const uint32_t> words) {
    if (previous) previous(words);
    live.render(words);
  };
}

void Live::frame_step() {
  // Called from the guest's video timing, in the guest's floating-point
  // mode; the host's work is done in its own.
  HostFpGuard host_mode;
  // 1. The run driver's input hook: a replayed recording, scripted presses.
  if (step.wrapped) step.wrapped();
  System& machine = *step.machine;

  // 2. Frame generation: an in-between frame ready is shown now, the real
  // frame half a frame later.
  show_in_between_frame();

  // 3-4.
  if (!present(machine.spg.field_count, machine.ctx.cycles)) throw StopRun(kWindowClosed);
  show_generated = false;

  // 5. While the bindings editor is open the guest is held and the window
  // keeps being drawn; the time spent joins the pause offset.
  if (editor_open()) {
    HostClock& c = *step.clock;
    const int64_t t0 = c.now_ns();
    while (editor_open()) {
      if (!present(machine.spg.field_count, machine.ctx.cycles)) throw StopRun(kWindowClosed);
      c.sleep_ns(kPausedPresentNs);
    }
    *step.pause_offset += c.now_ns() - t0;
  }

  // 6-8. Port A from the host (unless replayed, or a scripted press holds a
  // button now), players plugged in and out, ports B-D from their pads.
  drive_ports(input, step.ports, step.port_a, step.replaying, step.scripted_presses,
              player_count(forced_player_count(), input.gamepads.size()), mirror_input(), stdout);

  // 9. Pacing.
  if (!*step.unthrottled) pace_on(*step.clock, step.start, *step.pause_offset, machine.ctx.cycles);
}

void Live::choose_picture() {
  pvr::FramebufferView view;
  const bool usable = pvr::FramebufferView::from_display_registers(core.registers.data(), view) && view.display_enabled;
  bool rendered = false;
  if (usable)
    for (uint32_t address : written_addresses)
      if (address == view.address) rendered = true;
  if (rendered) {
    from_renderer = true;
    display_view = view;
    display_view.width = target.width;
    display_view.height = target.height;
    frame_available = true;
    return;
  }
  from_renderer = false;
  if (usable && view.decode(memory.vram.data(), mem::kVramSize, decoded_pixels)) {
    display_view = view;
    ++decoded;
    frame_available = true;
  }
}

const uint32_t* Live::cpu_picture() {
  const size_t wanted = size_t(display_view.width) * display_view.height;
  if (from_renderer) {
    if (saved_picture_valid) return saved_picture.size() == wanted ? saved_picture.data() : nullptr;
    if (size_t(target.width) * target.height != wanted) return nullptr;
    return target.readback();
  }
  // After the display changed while it could not be read out, the view can
  // describe more than the last read-out holds; such a frame is skipped.
  return decoded_pixels.size() == wanted && wanted > 0 ? decoded_pixels.data() : nullptr;
}

void Live::draw_frame_overlay(uint32_t* pixels, uint32_t width, uint32_t height) {
  if (fps_shown) draw_fps(pixels, width, height);
  if (editor.is_open) editor.draw(pixels, width, int32_t(width), int32_t(height), input.device_names);
}

bool Live::present(uint64_t frame, uint64_t cycles) {
  HostClock& c = *clock;
  // 1.
  ScopeTimer whole(present_ms, c);
  guest_frame = frame;

  // 2.
  if (!poll()) return false;

  // 3. Presents and guest seconds per host second, over windows of at least
  // half a second.
  const int64_t now = c.now_ns();
  const double g = double(cycles) / kGuestCyclesPerSecondF;
  if (fps_window_start == 0) {
    fps_window_start = now;
    fps_window_presented = presented;
    fps_window_guest_seconds = g;
  } else {
    const double e = double(now - fps_window_start) / 1'000'000'000.0;
    if (e >= 0.5) {
      fps = double(presented - fps_window_presented) / e;
      speed = (g - fps_window_guest_seconds) / e;
      fps_window_start = now;
      fps_window_presented = presented;
      fps_window_guest_seconds = g;
    }
  }

  // 4.
  update_bindings_screen();

  // 5.
  choose_picture();
  if (!frame_available) return true;

  // 6.
  uint32_t image = 0;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  bool began;
  {
    ScopeTimer acquire(acquire_ms, c);
    began = begin_frame(image, cb);
  }
  if (!began) {
    recreate_swapchain();
    return true;
  }

  // 7.
  presenter.blur_sides = from_renderer && only_4x3 && fill_mode == 2;
  presenter.blur_left = middle_left;
  presenter.blur_right = middle_right;

  // 8-9. The picture, by the path the table gives, and the overlay image.
  gpu::OffscreenTarget& chosen = show_generated ? gen_target : target;
  const bool gpu_frame = from_renderer && !saved_picture_valid && !editor_open() && chosen.has_frame;
  bool overlay_image = true;
  if (gpu_frame) {
    presenter.use_gpu_frame(chosen.colour.view, chosen.width, chosen.height);
  } else if (editor_open() || fps_shown) {
    presenter.overlay_visible = false;
    overlay_text.clear();
    presenter.upload_frame(cb, cpu_picture(), display_view.width, display_view.height,
                           [this](uint32_t* pixels, uint32_t width, uint32_t height) {
                             draw_frame_overlay(pixels, width, height);
                           });
    overlay_image = false;
  } else {
    presenter.upload_frame(cb, cpu_picture(), display_view.width, display_view.height, {});
  }
  if (overlay_image) {
    const bool touch_on = touch_shown();
    if (!touch_on && !fps_shown) {
      presenter.overlay_visible = false;
      overlay_text.clear();
    } else {
      char text[64] = "";
      if (fps_shown) std::snprintf(text, sizeof text, "%.1f FPS  %.2fX", fps, speed);
      uint32_t w = uint32_t(
          std::lround(double(display_view.width) * 480.0 / double(std::max<uint32_t>(display_view.height, 1))));
      if (w < 1) w = 1;
      // Also when the overlay was switched off (the editor's picture took
      // its place): the touch controls alone leave the text unchanged.
      if (text != overlay_text || overlay_pixels.size() != size_t(w) * 480 || touch_on != overlay_touch ||
          (touch_on && touch.dirty) || !presenter.overlay_visible) {
        overlay_text = text;
        overlay_touch = touch_on;
        overlay_pixels.assign(size_t(w) * 480, 0);
        if (touch_on) touch.draw(overlay_pixels.data(), w, 480);
        if (fps_shown) draw_fps(overlay_pixels.data(), w, 480);
        presenter.upload_overlay(cb, overlay_pixels.data(), w, 480);
      }
    }
  }

  // 10. The swapchain pass.
  VkClearValue clears[2]{};
  clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
  clears[1].depthStencil = {0.0f, 0};
  VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  pass.renderPass = render_pass;
  pass.framebuffer = framebuffers[image];
  pass.renderArea = {{0, 0}, swapchain_extent};
  pass.clearValueCount = 2;
  pass.pClearValues = clears;
  vkCmdBeginRenderPass(cb, &pass, VK_SUBPASS_CONTENTS_INLINE);
  VkViewport viewport{0.0f, 0.0f, float(swapchain_extent.width), float(swapchain_extent.height), 0.0f, 1.0f};
  VkRect2D scissor{{0, 0}, swapchain_extent};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  vkCmdSetScissor(cb, 0, 1, &scissor);
  presenter.draw(cb, swapchain_extent);
  vkCmdEndRenderPass(cb);

  // A picture file of the presented image is due after this present: its
  // copy goes into this frame's commands, before the image is handed to
  // presentation.
  const bool picture_due = ui_key_pressed(kUiF12) || ui_key_pressed(kUiF11) ||
                           (screenshot_at != 0 && screenshot_at == presented + 1) ||
                           (capture_at != 0 && capture_at == presented + 1);
  if (screenshot_presented && picture_due) record_presented_copy(cb, image);

  // 11.
  bool shown;
  {
    ScopeTimer submit(submit_ms, c);
    shown = end_frame(image);
  }
  if (!shown) recreate_swapchain();
  ++presented;

  // 12-13.
  if (ui_key_pressed(kUiF10)) {
    fps_shown = !fps_shown;
    fps_window_start = 0;
  }
  if (ui_key_pressed(kUiF12)) write_screenshot();
  if (ui_key_pressed(kUiF11)) capture_frame();
  if (screenshot_at != 0 && screenshot_at == presented) write_screenshot();
  if (capture_at != 0 && capture_at == presented) capture_frame();
  return true;
}

}  // namespace kavri::frontend
