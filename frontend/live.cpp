/*
 * Sets up and tears down the windowed front end, and works out the sizes it draws at. The
 * constructor only fills in defaults and builds an idle renderer; open() does the work that can
 * fail, in dependency order: window and device, offscreen targets, renderer, presenter. The shape
 * settled early in open() decides the target size, the guest view and the window size, so it must
 * be known before any target is made.
 */
#include "frontend/live.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavri::frontend {

namespace {

constexpr float kFourThirds = 4.0f / 3.0f;
// Registers are indexed as 32-bit words, hence the byte offset divided by 4.
constexpr uint32_t kPaletteRamIndex = (0x005F9000 - pvr::Core::kRegisterBase) / 4;
constexpr uint32_t kPalRamCtrlIndex = (0x005F8108 - pvr::Core::kRegisterBase) / 4;

// Rounded up to an even number.
uint32_t even_up(long value) { return uint32_t((value + 1) & ~1L); }

}  // namespace

std::unique_ptr<Live> make_live(mem::LvMemory& memory, pvr::Core& core) {
  return std::make_unique<Live>(memory, core);
}

std::string window_title(const std::string& config_title) {
  return config_title.empty() ? "Kavri Recomp" : config_title + " - Kavri Recomp";
}

// With aspect 16/9, scale 1 and no window size given: height 480, width 853.33 rounded to 853 and
// then up to 854, view_width 853.33, view_x -106.67, window 1280x720. The extra view is split
// evenly between left and right.
DrawingSize drawing_size(float aspect, float scale, int32_t window_width, int32_t window_height) {
  const float t = std::max(aspect, kFourThirds);
  DrawingSize d;
  d.height = even_up(std::lroundf(scale * 480.0f));
  d.width = std::max(uint32_t(std::lroundf(scale * 640.0f)), even_up(std::lroundf(float(d.height) * t)));
  d.view_width = t * 480.0f;
  d.view_x = (640.0f - t * 480.0f) * 0.5f;
  d.window_width = int32_t(std::lroundf(t * 720.0f));
  d.window_height = 720;
  // Both must be positive to count; 1920x0 keeps the computed window. The drawing size is
  // unaffected.
  if (window_width > 0 && window_height > 0) {
    d.window_width = window_width;
    d.window_height = window_height;
  }
  return d;
}

Live::Live(mem::LvMemory& memory_, pvr::Core& core_) : memory(memory_), core(core_) {
  params.x = 0.0f;
  params.y = 0.0f;
  params.width = 640.0f;
  params.height = 480.0f;
  params.split_x = -1.0f;
  params.split_x_wide = -1.0f;
  params.alpha_ref = 1.0f / 255.0f;
  params.fog = pvr::FogState{};
  display_view = pvr::FramebufferView{};
  display_view.address = 0;
  display_view.width = 640;
  display_view.height = 480;
  display_view.line_gap = 0;
  display_view.format = pvr::kFbRgb565;
  decoder.reset();
  renderer.emplace();
}

// Members go in the reverse of their order: the drawing objects before the
// window part, which holds the device they were made from.
Live::~Live() {
  // Comes first because the event's callback holds a reference to this object.
  release_frame_gen_event();
  written_addresses.clear();
  saved_picture.clear();
  overlay_pixels.clear();
  decoded_pixels.clear();
  presenter.destroy();
  target.destroy();
  gen_target.destroy();
  renderer.reset();
  destroy_window_part();
}

bool Live::open(float scale, bool validation, const std::string& title) {
  // 1-2. The shape; "auto" (0) opens the window first and takes its shape.
  float t = aspect >= kFourThirds ? aspect : kFourThirds;
  // Taken before aspect is overwritten below. A positive aspect under 4/3 is not auto, just raised
  // to 4/3.
  const bool auto_shape = aspect <= 0.0f;
  if (auto_shape) {
    if (!open_window(title, 1280, 720, validation)) {
      error = window_error;
      return false;
    }
    // A window without area keeps 4/3 and avoids dividing by zero.
    if (swapchain_extent.width > 0 && swapchain_extent.height > 0)
      t = std::max(kFourThirds, float(swapchain_extent.width) / float(swapchain_extent.height));
  }
  aspect = t;

  // 3-6. Drawing size, guest view and window size.
  const DrawingSize size = drawing_size(t, scale, window_size[0], window_size[1]);
  params.width = size.view_width;
  params.x = size.view_x;
  // Kept separately because render() overwrites params for a render into a texture.
  view_x = params.x;
  view_y = params.y;
  view_width = params.width;
  view_height = params.height;

  // 7. The window, unless it is open already.
  if (!auto_shape && !open_window(title, size.window_width, size.window_height, validation)) {
    error = window_error;
    return false;
  }

  // 8-9. The main target.
  if (!target.create(vulkan, size.width, size.height, msaa)) {
    error = target.error;
    return false;
  }
  if (msaa > 1) std::printf("anti-aliasing: %ux MSAA\n", target.samples);

  // 10-11. Frame generation needs a fast display under vsync.
  if (frame_gen && present_mode == 0) {
    const float rate = display_refresh_rate();
    // A rate of 0 or less leaves frame generation on; 60 Hz turns it off, exactly 100 Hz does not.
    if (rate > 0.0f && rate < 100.0f) {
      std::printf("frame generation: off, the display runs at %.0f Hz (needs 100 Hz or more with vsync)\n",
                  double(rate));
      frame_gen = false;
    }
  }
  // Same size and samples as the main target, since one renderer, set up with the main target's
  // render pass, draws into both.
  if (frame_gen && !gen_target.create(vulkan, size.width, size.height, msaa)) {
    error = gen_target.error;
    return false;
  }

  // 12-15. Renderer and presenter.
  if (!renderer->init(vulkan, target.render_pass, target.samples)) {
    error = renderer->error;
    return false;
  }
  if (!presenter.init(vulkan, render_pass)) {
    error = presenter.error;
    return false;
  }
  // The low two bits select the palette format; render() passes palette and format again before
  // each draw.
  renderer->set_vram(memory.vram.data(), mem::kVramSize, core.registers.data() + kPaletteRamIndex,
                    core.registers[kPalRamCtrlIndex] & 3);
  renderer->textures.set_options(texture_options);

  // 16-17.
  if (start_fullscreen) set_fullscreen(true);
  std::printf("window: %s, drawing at %ux%u\n", vulkan.device_name.c_str(), size.width, size.height);
  return true;
}

}  // namespace kavri::frontend
