// Live: the windowed front end of a --window run. The run driver makes one
// (make_live), sets the members the command line gives, opens it, installs
// its render callback and its frame step, and owns it for the whole run.
//
// Live holds the SDL window with its Vulkan surface and swapchain and the
// two frame slots (the window part, window.cpp), the renderer with its
// texture cache, the offscreen targets and the presenter, the display-list
// decoder, the picture choice and the counters printed at the end of the
// run. Its operations live in one file each:
//   live.cpp         construction, open() (drawing size, anti-aliasing),
//                    teardown
//   window.cpp       the window, the swapchain and the frame slots
//   live_input.cpp   the event pump and the UI keys
//   frame_step.cpp   the per-frame hook, the picture choice, present()
//   live_render.cpp  the render callback: a display list into the target
//   live_wide_frame.cpp  the view of a screen render and the wide-frame rules
//   live_frame_gen.cpp   frame generation: the in-between frame and the
//                    "frame-gen" event that shows the real one
//   captures.cpp     screenshots and frame captures
//   live_screens.cpp the bindings editor's driving, the frame-rate text
//
// Host input and the bindings (input.h, bindings.h) are HostInput's, held
// in `input`; live_input.cpp pumps the events into it and samples it, and
// the frame step fills the ports from it (player_ports.h).
//
// The front end's own screens are drawn by the overlay's primitives
// (overlay.h): the bindings editor (bindings_editor.h), which holds the
// guest while it is open, the frame-rate counter and the touch controls
// (touch_controls.h), whose fingers feed port A through HostInput.
//
// Everything runs on the one host thread, inside the guest's run; the only
// way out to the run driver is StopRun("the window was closed").
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/mem/lv_memory.h"
#include "core/scheduler.h"
#include "frontend/bindings.h"
#include "frontend/bindings_editor.h"
#include "frontend/frame_gen.h"
#include "frontend/input.h"
#include "frontend/pacing.h"
#include "frontend/player_ports.h"
#include "frontend/touch_controls.h"
#include "frontend/wide_frame.h"
#include "graphics/decode/framebuffer.h"
#include "graphics/decode/ta_decoder.h"
#include "graphics/devices/pvr_core.h"
#include "graphics/vulkan/geometry_renderer.h"
#include "graphics/vulkan/gpu_resources.h"
#include "graphics/vulkan/offscreen_target.h"
#include "graphics/vulkan/presenter.h"
#include "graphics/vulkan/texture_cache.h"
#include "graphics/vulkan/vulkan_context.h"

namespace kavri {
class System;
namespace maple {
class Controller;
}
}  // namespace kavri

namespace kavri::platform {
struct Window;
}

namespace kavri::frontend {

class Live;

inline constexpr uint32_t kSlots = gpu::kFrameSlots;

// The StopRun message with which a closed window ends the run.
inline constexpr const char* kWindowClosed = "the window was closed";

// UI keys: the front end's own keys, independent of the bindings.
inline constexpr uint32_t kUiKeys = 16;
inline constexpr uint32_t kUiF12 = 11;
inline constexpr uint32_t kUiF11 = 12;
inline constexpr uint32_t kUiF10 = 13;
inline constexpr uint32_t kUiF1 = 14;
inline constexpr uint32_t kUiEscape = 15;
// The scancode of each UI key, by index.
extern const uint32_t kUiKeyScancodes[kUiKeys];

// What the frame step works with, filled once by the run driver when it
// installs the hook.
struct FrameStep {
  std::function<void()> wrapped;  // the per-frame hook installed before (may be empty)
  int64_t start = 0;              // the host clock when the hooks were built
  int32_t frame_gen_event = -1;   // the "frame-gen" event, -1 without frame generation
  System* machine = nullptr;
  int64_t* pause_offset = nullptr;  // host time spent with the guest held, owned by the run driver
  bool replaying = false;           // a controller recording is played back
  bool scripted_presses = false;    // --press gave presses
  maple::Controller* port_a = nullptr;
  PlayerPorts ports;  // ports B-D, plugged in as players come
  const bool* unthrottled = nullptr;
  HostClock* clock = nullptr;  // steady_clock() unless a test gives its own
};

// Adds the host time a scope takes, in milliseconds, to a sum.
class ScopeTimer {
 public:
  explicit ScopeTimer(double& sum, HostClock& clock) : sum_(sum), clock_(clock), start_(clock.now_ns()) {}
  ~ScopeTimer() { sum_ += double(clock_.now_ns() - start_) / 1'000'000.0; }
  ScopeTimer(const ScopeTimer&) = delete;
  ScopeTimer& operator=(const ScopeTimer&) = delete;

 private:
  double& sum_;
  HostClock& clock_;
  int64_t start_;
};

class Live {
 public:
  Live(mem::LvMemory& memory, pvr::Core& core);
  ~Live();
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

  // live.cpp ---------------------------------------------------------------
  // Opens the window and sets up everything that draws, at `scale` times
  // 640 x 480 (and wider for a wider shape). False with the reason in
  // `error`; what was made is released by the destructor.
  bool open(float scale, bool validation, const std::string& title);

  // window.cpp -------------------------------------------------------------
  bool open_window(const std::string& title, int32_t width, int32_t height, bool validation);
  // True also when nothing could be made because the window has no area.
  bool create_swapchain();
  VkPresentModeKHR choose_present_mode();
  // Waits for the slot, acquires an image and begins the slot's command
  // buffer; false (the caller remakes the swapchain) when there is no
  // swapchain or the image could not be had.
  bool begin_frame(uint32_t& image, VkCommandBuffer& cb);
  // Records, into the frame being built, a copy of the image as it will be
  // presented, for capture_presented.
  void record_presented_copy(VkCommandBuffer cb, uint32_t image);
  // Submits and presents; true only when presentation succeeded on a
  // swapchain that is still the right one.
  bool end_frame(uint32_t image);
  void destroy_swapchain();
  bool recreate_swapchain();
  // The copy recorded by record_presented_copy, once its frame has
  // completed, as 8-bit RGB.
  bool capture_presented(std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height);
  void close_window();
  void destroy_window_part();

  // live_input.cpp ---------------------------------------------------------
  // Drains the host's events and samples the UI keys; false once the run is
  // to end (quit, the window closed, escape while it quits).
  bool poll();
  bool key_state(uint32_t index) const { return index < kUiKeys && ui_down[index]; }
  bool ui_key_pressed(uint32_t index) const { return index < kUiKeys && ui_pressed[index]; }
  void set_fullscreen(bool on);
  float display_refresh_rate() const;
  // The sampled controls of a port (false and 0 for a port above 3).
  bool button_state(uint32_t control, uint32_t port) const { return input.button_state(control, port); }
  float axis_value(uint32_t control, uint32_t port) const { return input.axis_value(control, port); }
  // (Re)opens every gamepad in player order.
  void open_gamepads() { input.open_gamepads(); }
  // The port's gamepad vibrates (the vibration packs' rumble sink).
  void rumble(uint32_t port, float strength, uint32_t duration_ms) { input.rumble(port, strength, duration_ms); }
  // Capture of one input for the bindings editor.
  void start_capture() { input.start_capture(); }
  void stop_capture() { input.stop_capture(); }
  bool take_captured_input(Binding& captured, bool& cancelled) {
    return input.take_captured_input(captured, cancelled);
  }

  // The bindings: the set in use, and its file.
  void apply_bindings(const Bindings& set) { input.apply_bindings(set); }
  // At start-up, once the window is open: the set in bindings_file, or the
  // built-in one, applied.
  void load_bindings();
  // When the bindings editor closes: the set in use written to
  // bindings_file when the editor changed it.
  void save_bindings();

  // frame_step.cpp ---------------------------------------------------------
  // The per-frame hook, with `step`; throws StopRun when the window was
  // closed.
  void frame_step();
  // Shows the newest picture; false when the window was closed.
  bool present(uint64_t frame, uint64_t cycles);
  // Sets display_view, from_renderer and decoded_pixels for this present.
  void choose_picture();
  // The picture the CPU paths hand to the presenter (display_view's size),
  // or null when there is none of that size.
  const uint32_t* cpu_picture();
  // The edit callback of CPU frames: the frame-rate text and the bindings
  // editor over the picture.
  void draw_frame_overlay(uint32_t* pixels, uint32_t width, uint32_t height);
  // The frame-rate text (live_screens.cpp), its size and place following
  // the image's width.
  void draw_fps(uint32_t* pixels, uint32_t width, uint32_t height);
  // Whether the bindings editor holds the guest.
  bool editor_open() const { return editor.is_open; }
  // Whether the touch controls are shown (and sampled): always, or in the
  // automatic mode while no gamepad is open.
  bool touch_shown() const { return touch.active(!input.gamepads.empty()); }

  // live_screens.cpp -------------------------------------------------------
  // Once per present, after the poll: F1 (or a pad's back button) opens and
  // closes the editor; while open, its keys and the captured input drive it,
  // and every change is applied at once.
  void update_bindings_screen();

  // live_render.cpp --------------------------------------------------------
  // The render callback's work: the display list of one render start into
  // the main target.
  void render(std::span<const uint32_t> words);
  // After a render: the picture back into video memory where the title
  // needs it, and the rendered frame's address noted.
  void write_back_framebuffer();

  // live_wide_frame.cpp ----------------------------------------------------
  // The guest-screen rectangle of a screen render into `params`, the
  // 4:3-only state and, for a wide frame, the wide-frame rules applied to
  // the decoded frame. `outside_vertex`: the render drew past x -4 or 644.
  void adapt_screen_view(bool outside_vertex);

  // live_frame_gen.cpp -----------------------------------------------------
  // After a successful render: the in-between frame from the frame before,
  // into gen_target.
  void make_in_between_frame(bool to_screen);
  // At the end of vertical blank: whether this present shows the in-between
  // frame, with the "frame-gen" event armed half a frame on when it does.
  void show_in_between_frame();
  // The "frame-gen" event: the real frame after the in-between one, paced
  // like the frame step; throws StopRun when the window was closed.
  void present_generated_frame(uint64_t now);
  // Disarms the "frame-gen" event and drops its callback.
  void release_frame_gen_event();

  // captures.cpp -----------------------------------------------------------
  void write_screenshot();
  void capture_frame();
  // The picture file; false when it was not written.
  bool write_ppm(const std::string& path);

  // The on-screen pad, with its mode (--touch).
  TouchControls touch;

  // Window part ------------------------------------------------------------
  platform::Window* window = nullptr;
  gpu::VulkanContext vulkan;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  uint32_t swapchain_format = VK_FORMAT_UNDEFINED;
  VkColorSpaceKHR swapchain_colour_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  VkExtent2D swapchain_extent{0, 0};
  std::vector<VkImage> swapchain_images;
  std::vector<VkImageView> swapchain_views;
  std::vector<VkFramebuffer> framebuffers;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  gpu::GpuImage depth;
  uint32_t depth_format = VK_FORMAT_UNDEFINED;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> command_buffers;
  std::vector<VkFence> in_flight;
  std::vector<VkSemaphore> image_available;
  std::vector<VkSemaphore> render_finished;
  uint32_t frame_slot = 0;
  uint32_t last_image = 0;
  bool acquired_suboptimal = false;  // the image being drawn came from a swapchain to remake
  bool submitted = false;            // the last end_frame submitted its slot's work
  // Per slot: the presented image copied for a screenshot.
  std::array<gpu::GpuBuffer, kSlots> presented_copy;
  std::array<bool, kSlots> presented_copy_recorded{};
  uint32_t presented_copy_slot = 0;
  VkExtent2D presented_copy_extent{0, 0};
  uint32_t presented_copy_format = VK_FORMAT_UNDEFINED;
  bool presented_copy_pending = false;  // a copy is recorded into the frame being built

  bool ui_down[kUiKeys] = {};
  bool ui_pressed[kUiKeys] = {};
  bool running = true;
  std::string window_error;
  bool escape_quits = true;
  uint32_t present_mode = 0;  // 0 vsync, 1 mailbox, 2 immediate
  bool fullscreen = false;
  bool video_started = false;    // SDL's video subsystem is initialised
  bool gamepads_started = false;  // SDL's gamepad subsystem is initialised
  // The keyboard and gamepads, the bindings in use and the sampled controls
  // of ports A-D.
  HostInput input;
  std::string bindings_file;     // where the bindings are loaded from and saved to; may be empty
  bool bindings_changed = false;  // the editor changed the set
  bool rearm_escape = false;      // escape quits again once it is released
  BindingsEditor editor;

  // Drawing ----------------------------------------------------------------
  // Made with Live and released before the window part, whose device its
  // objects come from.
  std::optional<gpu::GeometryRenderer> renderer;
  gpu::OffscreenTarget target;
  gpu::Presenter presenter;
  pvr::TaDecoder decoder;
  gpu::FrameParams params;
  float aspect = 4.0f / 3.0f;  // 0 = take the shape from the window
  bool hud_edges = false;
  uint32_t msaa = 1;
  bool frame_gen = false;
  gpu::OffscreenTarget gen_target;
  pvr::DisplayListFrame previous_frame;
  pvr::DisplayListFrame generated_frame;
  bool previous_valid = false;
  bool generated_ready = false;
  bool real_frame_pending = false;
  bool show_generated = false;
  uint64_t generated = 0;
  uint64_t skipped = 0;
  std::string overlay_text;
  bool overlay_touch = false;
  std::vector<uint32_t> overlay_pixels;
  FrameMatcher frame_matcher;  // frame generation's buffers, kept between frames
  uint32_t fill_mode = 2;      // 0 bars, 1 stretch, 2 blur
  uint32_t narrow_run = 0;     // screen renders in a row without a vertex past the 4:3 edges
  bool only_4x3 = false;
  float middle_left = 0.0f;
  float middle_right = 1.0f;
  WideFrameRules wide_rules;
  // The guest view open() chose, which params hold until the first screen
  // render works out its own (adapt_screen_view).
  float view_x = 0.0f, view_y = 0.0f, view_width = 640.0f, view_height = 480.0f;
  double render_ms = 0, offscreen_ms = 0, present_ms = 0, acquire_ms = 0, submit_ms = 0;
  bool start_fullscreen = false;
  int32_t window_size[2] = {0, 0};
  gpu::TextureOptions texture_options;
  pvr::FramebufferView display_view;
  std::vector<uint32_t> decoded_pixels;
  std::string error;
  uint64_t renders = 0, written_back = 0, presented = 0, palette_changes = 0, decoded = 0, with_background = 0,
           rendered_to_texture = 0;
  std::vector<uint32_t> saved_picture;
  bool saved_picture_valid = false;
  uint64_t guest_frame = 0;
  std::vector<uint32_t> last_words;
  uint32_t screenshot_count = 0;
  uint32_t capture_count = 0;
  bool fps_shown = false;
  uint64_t screenshot_at = 0;
  uint64_t capture_at = 0;
  int64_t fps_window_start = 0;
  uint64_t fps_window_presented = 0;
  double fps_window_guest_seconds = 0.0;
  double fps = 0.0;
  double speed = 0.0;
  bool write_back = false;
  bool screenshot_presented = false;
  bool frame_available = false;
  bool from_renderer = false;
  bool render_error_shown = false;
  mem::LvMemory& memory;
  pvr::Core& core;
  std::vector<uint32_t> written_addresses;
  uint32_t last_write_address = 0;

  FrameStep step;
  // The clock of everything Live times; a test may give its own before
  // open().
  HostClock* clock = &steady_clock();
};

std::unique_ptr<Live> make_live(mem::LvMemory& memory, pvr::Core& core);

// Adds the "frame-gen" event (idle) that shows the real frame after an
// in-between one; its index goes into the frame step.
int32_t add_frame_gen_event(sched::Scheduler& scheduler, Live& live);

// The render callback of a windowed run: `previous` first (when set), then
// Live::render.
std::function<void(std::span<const uint32_t>)> render_callback(
    Live& live, std::function<void(std::span<const uint32_t>)> previous);

// The window's title for a configuration's title.
std::string window_title(const std::string& config_title);

// The drawing size and window size open() takes for a shape `aspect` (at
// least 4/3) and a drawing scale.
struct DrawingSize {
  uint32_t width = 0, height = 0;                // the offscreen target
  int32_t window_width = 0, window_height = 0;  // the window asked for
  float view_x = 0.0f, view_width = 640.0f;      // the guest view across
};
DrawingSize drawing_size(float aspect, float scale, int32_t window_width, int32_t window_height);

}  // namespace kavri::frontend
