// Draws one guest frame's picture, and the overlay image over it, into the
// window's render pass. The picture is either an offscreen target's colour
// image (a GPU frame, sampled where it lies) or RGBA pixels from memory that
// are uploaded into an image of the presenter's own (a CPU frame). It is
// fitted into the window keeping its shape, with black bars; when the window
// is smaller than the picture each window pixel averages the source pixels
// it covers (up to 4 x 4); with blurred sides on, a 4:3 screen shown wider
// has its sides filled with a blurred, darkened copy of its 4:3 middle.
//
// Two frames may be in flight, one per frame slot of the window. The caller
// names the slot each frame is recorded for with begin_slot(), after it has
// waited for that slot's fence; from then on the presenter rewrites only what
// that slot's earlier frame used: each slot has its own GPU-frame descriptor
// set and its own staging buffers for the CPU frame and the overlay, which
// grow only then. The CPU-frame and overlay images are shared by both slots:
// every upload orders its copy after the earlier frames' reads with a
// barrier, and an image is remade (when its size changes) only after the
// device is idle.
//
// Pixels are red in bits 0-7, green 8-15, blue 16-23, alpha 24-31, rows from
// the top without gaps.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "graphics/vulkan/gpu_resources.h"
#include "graphics/vulkan/vulkan_context.h"

namespace kavri::gpu {

// Frames that may be in flight at once: the window's frame slots.
inline constexpr uint32_t kFrameSlots = 2;

// The push constants of both presenter stages.
struct PresentBlock {
  float scale[2];        // the quad's half size in normalised device coordinates
  float offset[2];       // always (0, 0): the quad is centred
  float filter_step[2];  // between taps, in texture coordinates
  float footprint[2];    // source pixels per window pixel, per axis
  float tc_scale[2];
  float tc_offset[2];
  float brightness;
};
static_assert(sizeof(PresentBlock) == 52, "the shaders' push-constant block is 52 bytes");

// The block of the picture itself for a w x h source in a W x H window: the
// fit that keeps the source's shape, one filter step per source pixel and
// the footprint that decides how many taps are averaged.
PresentBlock fit_picture(uint32_t w, uint32_t h, uint32_t W, uint32_t H);

class Presenter {
 public:
  // Draws into the CPU frame's staging copy: (pixels, width, height).
  using EditCallback = std::function<void(uint32_t* pixels, uint32_t width, uint32_t height)>;

  Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;
  ~Presenter() { destroy(); }

  // Sets up the shaders, pipelines and descriptors for subpass 0 of
  // `window_pass` (single-sample, one colour attachment). False with the
  // reason in `error`.
  bool init(VulkanContext& context, VkRenderPass window_pass);
  // The frame slot the next uploads and draw are recorded for; everything
  // recorded earlier for this slot has completed (its fence was waited for).
  // Slot 0 until called; a caller with one frame in flight never calls it.
  void begin_slot(uint32_t slot);
  // Selects an offscreen target's colour image (in SHADER_READ_ONLY_OPTIMAL)
  // as the picture. False for a null view or a zero size.
  bool use_gpu_frame(VkImageView view, uint32_t width, uint32_t height);
  // Records the upload of a CPU frame into `cb` and selects it. `edit`, when
  // set, is called on the staging copy after the pixels were copied in and
  // before the upload. False (the previous picture stays) without a context,
  // pixels or size, or when an image or buffer cannot be made.
  bool upload_frame(VkCommandBuffer cb, const uint32_t* pixels, uint32_t width, uint32_t height,
                    const EditCallback& edit);
  // Records the upload of the overlay image and makes it visible.
  bool upload_overlay(VkCommandBuffer cb, const uint32_t* pixels, uint32_t width, uint32_t height);
  // Records the picture and the overlay into the render pass the caller has
  // begun, whose viewport and scissor cover `extent`. False, drawing
  // nothing, while there is no picture.
  bool draw(VkCommandBuffer cb, VkExtent2D extent);
  // Makes the CPU-frame image (nothing when it exists at that size).
  bool create_image(uint32_t width, uint32_t height);
  // Waits for the device to be idle, then releases everything. Safe to repeat.
  void destroy();

  VulkanContext* context = nullptr;
  VkRenderPass render_pass = VK_NULL_HANDLE;

  VkShaderModule vertex_module = VK_NULL_HANDLE;
  VkShaderModule picture_module = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
  VkDescriptorSet cpu_set = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  VkPipeline picture_pipeline = VK_NULL_HANDLE;
  VkSampler picture_sampler = VK_NULL_HANDLE;

  // CPU frame.
  GpuImage cpu_image;
  std::array<GpuBuffer, kFrameSlots> cpu_staging;
  uint32_t cpu_width = 0;
  uint32_t cpu_height = 0;
  bool cpu_written = false;  // the image holds pixels (SHADER_READ_ONLY_OPTIMAL)

  // GPU frame: a set per slot, each with the view last written into it.
  std::array<VkDescriptorSet, kFrameSlots> gpu_sets{};
  std::array<VkImageView, kFrameSlots> gpu_set_views{};
  VkImageView gpu_view = VK_NULL_HANDLE;
  uint32_t gpu_width = 0;
  uint32_t gpu_height = 0;
  bool gpu_selected = false;  // the GPU frame is the picture, not the CPU frame

  // Overlay.
  VkShaderModule overlay_module = VK_NULL_HANDLE;
  VkPipeline overlay_pipeline = VK_NULL_HANDLE;
  VkSampler overlay_sampler = VK_NULL_HANDLE;
  GpuImage overlay_image;
  VkDescriptorSet overlay_set = VK_NULL_HANDLE;
  std::array<GpuBuffer, kFrameSlots> overlay_staging;
  uint32_t overlay_width = 0;
  uint32_t overlay_height = 0;
  bool overlay_written = false;
  bool overlay_visible = false;

  // Blurred sides, set by the front end before each draw: the left and
  // right edges of the picture's 4:3 middle as fractions of its width.
  bool blur_sides = false;
  float blur_left = 0.0f;
  float blur_right = 1.0f;

  uint32_t slot = 0;  // the frame slot being recorded
  std::string error;  // the last failure

 private:
  bool fail(const char* text);
  VkPipeline make_pipeline(VkShaderModule fragment, bool blend);
  // Makes `image` width x height and points `set` at it through `sampler`.
  bool make_image(GpuImage& image, VkDescriptorSet set, VkSampler sampler, uint32_t width, uint32_t height);
  // Copies the pixels into the slot's `staging` (then lets `edit` draw on
  // them) and records their upload into `image`.
  bool upload(VkCommandBuffer cb, GpuImage& image, bool written, GpuBuffer& staging, const uint32_t* pixels,
              uint32_t width, uint32_t height, const EditCallback& edit);
  void write_set(VkDescriptorSet set, VkSampler sampler, VkImageView view);
};

}  // namespace kavri::gpu
