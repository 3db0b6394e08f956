// The picture the display lists are rendered into: a single-sample RGBA8
// colour image that the presenter samples, a depth image, and with more than
// one sample a multisampled colour image resolved into the colour one; the
// render pass and framebuffer over them; one command buffer with its fence;
// and a host-visible buffer the picture is copied into when someone wants it
// in memory.
//
// Every render records, submits and waits (a bounded wait) before it returns,
// so buffers the renderer shares between targets are never in use when the
// next render rewrites them. The colour image leaves every render in
// SHADER_READ_ONLY_OPTIMAL and holds RGBA bytes, rows from the top.
//
// A wait that times out leaves the target in flight until the fence really
// signals: nothing reuses the command buffer or fence before then (the next
// render or read-back waits again and gives up the frame when the GPU is
// still busy), a read-back whose wait failed returns null and stays stale,
// and destroy() waits for the device to be idle. Work that completes late
// still counts: a render as a rendered frame, a copy as a current read-back.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <string>

#include "graphics/vulkan/gpu_resources.h"
#include "graphics/vulkan/vulkan_context.h"

namespace kavri::pvr {
struct DisplayListFrame;
}

namespace kavri::gpu {

class GeometryRenderer;
struct FrameParams;

// The sample count a target gets for `requested`: the first of 16, 8, 4 and 2
// that is not above the request and is in both the colour and the depth
// framebuffer counts; otherwise 1.
uint32_t choose_sample_count(VkSampleCountFlags colour_counts, VkSampleCountFlags depth_counts, uint32_t requested);

class OffscreenTarget {
 public:
  // Records into the target's command buffer.
  using Recorder = std::function<void(VkCommandBuffer)>;

  OffscreenTarget() = default;
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;
  ~OffscreenTarget() { destroy(); }

  // Destroys earlier content, then makes everything for a width x height
  // target at the sample count chosen for `requested_samples`. False with the
  // reason in `error`.
  bool create(VulkanContext& context, uint32_t width, uint32_t height, uint32_t requested_samples);
  // Renders one frame and waits for it: `before_pass` records what must come
  // before the render pass (texture uploads), `in_pass` the drawing, after the
  // pass has begun (cleared to opaque black, depth 0) and the viewport and
  // scissor cover the whole target. Either may be empty.
  bool render(const Recorder& before_pass, const Recorder& in_pass);
  // Renders a decoded frame with the geometry renderer: its texture uploads
  // before the pass, its draws inside it.
  bool render(GeometryRenderer& renderer, const pvr::DisplayListFrame& frame, const FrameParams& params);
  // width x height pixels (red in bits 0-7 ... alpha in 24-31) in the
  // read-back buffer, copied at most once per rendered frame; null before the
  // first frame or when the GPU did not finish in time. Valid until the next
  // create or destroy.
  const uint32_t* readback();
  // When a submission is in flight, waits for its fence for at most
  // `fence_timeout_ns`; false, with the timeout text, when it did not signal
  // (the target then stays in flight).
  bool wait();
  // Waits for the device to be idle, then releases everything. Safe to repeat.
  void destroy();

  uint64_t frames_rendered = 0;
  VulkanContext* context = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  GpuImage colour;
  GpuImage depth;
  GpuImage multisampled_colour;  // only with more than one sample
  uint32_t samples = 1;
  VkFormat depth_format = VK_FORMAT_UNDEFINED;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  GpuBuffer readback_buffer;
  bool has_frame = false;       // a render has completed since creation
  bool readback_stale = false;  // the read-back buffer lacks the latest render
  bool in_flight = false;       // a submission has not been seen to finish
  std::string error;            // the last failure
  // The bound on every fence wait: one second.
  uint64_t fence_timeout_ns = 1'000'000'000;

 private:
  enum class Pending { nothing, render, copy };

  bool fail(const char* text);
  bool begin_commands();
  bool submit();

  Pending pending_ = Pending::nothing;  // what the submission in flight does
};

}  // namespace kavri::gpu
