// A stand-in for the window on the software device: per frame slot a
// B8G8R8A8 colour image and a depth image under a render pass compatible
// with the window's (same formats, one sample), a command buffer and a
// fence, and a host buffer the finished picture is copied into. Frames are
// recorded as the front end records them (uploads, then the pass cleared to
// opaque black with the viewport and scissor over the whole extent) and
// submitted without waiting, so two may be in flight.
#pragma once

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/vulkan/gpu_resources.h"
#include "graphics/vulkan/presenter.h"
#include "graphics/vulkan/vulkan_context.h"

namespace kavri::test {

// Red sits in the low byte and alpha in the high one, so rgba(250, 20, 60) is 0xFF3C14FA.
// Arguments are not masked: a value above 255 would spill into the next channel.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }
// c counts from the low byte: 0 red, 1 green, 2 blue, 3 alpha. channel(0xFF3C14FA, 1) is 0x14,
// that is 20.
constexpr uint32_t channel(uint32_t pixel, int c) { return (pixel >> (8 * c)) & 0xFF; }

// The slots share one render pass and one command pool; images, command buffer, fence and host
// buffer exist once per slot, which is what lets one slot be recorded while the other is still on
// the GPU. The context is kept by reference and must outlive this object.
class WindowPass {
 public:
  using Recorder = std::function<void(VkCommandBuffer)>;

  // A Vulkan call that fails here is reported as a test failure, but construction carries on.
  WindowPass(gpu::VulkanContext& context, uint32_t width, uint32_t height) : ctx_(context), extent_{width, height} {
    const VkDevice device = ctx_.device;
    depth_format_ = gpu::pick_depth_format(ctx_.physical_device);
    EXPECT_NE(depth_format_, VK_FORMAT_UNDEFINED);

    std::array<VkAttachmentDescription, 2> a{};
    a[0].format = VK_FORMAT_B8G8R8A8_UNORM;
    a[0].samples = VK_SAMPLE_COUNT_1_BIT;
    a[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    a[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    a[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The old contents are cleared anyway, so starting from UNDEFINED lets the same image be used
    // frame after frame without a transition back from the layout the copy left it in.
    a[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The window's pass ends in the presentation layout; here the picture is
    // copied out instead (layouts play no part in compatibility).
    a[0].finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // Depth takes over the sample count, the clear on load and the undefined initial layout; only
    // what differs is set below. Its contents are not stored, as nothing reads them after the
    // pass.
    a[1] = a[0];
    a[1].format = depth_format_;
    a[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    a[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour_ref;
    subpass.pDepthStencilAttachment = &depth_ref;
    std::array<VkSubpassDependency, 2> deps{};
    // Clears and attachment writes wait for earlier attachment and transfer work on the queue.
    // Fragment shader reads are not covered, so uploads recorded before the pass need barriers of
    // their own.
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                           VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // The colour writes and the change to the final layout must be complete before the copy in
    // frame() reads the image. The implicit dependency at the end of a pass would not make the
    // transfer stage wait.
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    rp.attachmentCount = 2;
    rp.pAttachments = a.data();
    rp.subpassCount = 1;
    rp.pSubpasses = &subpass;
    rp.dependencyCount = 2;
    rp.pDependencies = deps.data();
    EXPECT_EQ(vkCreateRenderPass(device, &rp, nullptr, &render_pass), VK_SUCCESS);

    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // frame() resets one slot's command buffer at a time, which Vulkan allows only for pools
    // created with this flag.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = ctx_.queue_family;
    EXPECT_EQ(vkCreateCommandPool(device, &pool, nullptr, &pool_), VK_SUCCESS);

    for (Slot& s : slots_) {
      EXPECT_TRUE(s.colour.create(ctx_, VK_FORMAT_B8G8R8A8_UNORM, width, height,
                                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                  VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT));
      EXPECT_TRUE(s.depth.create(ctx_, depth_format_, width, height, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                 VK_IMAGE_ASPECT_DEPTH_BIT, VK_SAMPLE_COUNT_1_BIT));
      const std::array<VkImageView, 2> views{s.colour.view, s.depth.view};
      VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
      fb.renderPass = render_pass;
      fb.attachmentCount = 2;
      fb.pAttachments = views.data();
      fb.width = width;
      fb.height = height;
      fb.layers = 1;
      EXPECT_EQ(vkCreateFramebuffer(device, &fb, nullptr, &s.framebuffer), VK_SUCCESS);
      VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
      alloc.commandPool = pool_;
      alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
      alloc.commandBufferCount = 1;
      EXPECT_EQ(vkAllocateCommandBuffers(device, &alloc, &s.cb), VK_SUCCESS);
      VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
      // Created signalled because frame() waits for the slot before its first use; an unsignalled
      // fence would make that first wait run into its timeout.
      fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
      EXPECT_EQ(vkCreateFence(device, &fence, nullptr, &s.fence), VK_SUCCESS);
      // Four bytes per pixel, widened to 64 bits before multiplying: 1920 x 1080 takes 8,294,400
      // bytes.
      EXPECT_TRUE(s.out.ensure(ctx_, uint64_t(width) * height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT));
    }
  }

  ~WindowPass() {
    const VkDevice device = ctx_.device;
    // Frames are submitted without waiting, so either slot may still be executing; nothing below
    // may be destroyed until the device is done with it. The command buffers go with their pool.
    vkDeviceWaitIdle(device);
    for (Slot& s : slots_) {
      vkDestroyFence(device, s.fence, nullptr);
      vkDestroyFramebuffer(device, s.framebuffer, nullptr);
      s.colour.destroy();
      s.depth.destroy();
      s.out.destroy();
    }
    vkDestroyCommandPool(device, pool_, nullptr);
    vkDestroyRenderPass(device, render_pass, nullptr);
  }

  // Records one frame into `slot` (after waiting for its earlier frame) and
  // submits it: `before_pass` (uploads), then the pass with `in_pass` (the
  // draw), then the copy out.
  void frame(uint32_t slot, const Recorder& before_pass, const Recorder& in_pass) {
    Slot& s = slots_[slot];
    // The wait has to come before both resets: neither a fence nor a command buffer may be reset
    // while a submission is still using it. It also means that recording a slot overwrites its
    // previous picture, so pixels() must be called before that.
    wait(slot);
    vkResetFences(ctx_.device, 1, &s.fence);
    vkResetCommandBuffer(s.cb, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(s.cb, &begin);
    // Copies and event waits are not allowed inside a render pass, so uploads and similar work are
    // recorded here. The callback runs immediately, during recording, and not when the GPU
    // executes the commands.
    if (before_pass) before_pass(s.cb);
    std::array<VkClearValue, 2> clear{};
    // Clear values are matched to attachments by index. Alpha 1 is stored as 255, so a pixel
    // nobody draws on reads back as rgba(0, 0, 0, 255).
    clear[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clear[1].depthStencil = {0.0f, 0};
    VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    pass.renderPass = render_pass;
    pass.framebuffer = s.framebuffer;
    pass.renderArea = {{0, 0}, extent_};
    pass.clearValueCount = 2;
    pass.pClearValues = clear.data();
    vkCmdBeginRenderPass(s.cb, &pass, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport viewport{0.0f, 0.0f, float(extent_.width), float(extent_.height), 0.0f, 1.0f};
    vkCmdSetViewport(s.cb, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, extent_};
    vkCmdSetScissor(s.cb, 0, 1, &scissor);
    if (in_pass) in_pass(s.cb);
    vkCmdEndRenderPass(s.cb);
    VkBufferImageCopy copy{};
    // The row length and image height stay 0, which means tightly packed rows: pixel (x, y) starts
    // at byte (y * width + x) * 4, as pixels() expects.
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {extent_.width, extent_.height, 1};
    // The layout named here has to equal the colour attachment's finalLayout, since the end of the
    // pass makes the transition and no other barrier does.
    vkCmdCopyImageToBuffer(s.cb, s.colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s.out.buffer, 1, &copy);
    // Waiting on the fence tells the host that the copy has finished, but does not by itself make
    // the written bytes visible to host reads; this barrier does.
    VkMemoryBarrier host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(s.cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr,
                         0, nullptr);
    EXPECT_EQ(vkEndCommandBuffer(s.cb), VK_SUCCESS);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &s.cb;
    // Returns with the frame possibly still running. The fence is signalled when it finishes, and
    // that is what wait() watches.
    EXPECT_EQ(vkQueueSubmit(ctx_.queue, 1, &submit, s.fence), VK_SUCCESS);
  }

  // The usual frame: the presenter's draw inside the pass; its result.
  bool draw_frame(gpu::Presenter& presenter, uint32_t slot, const Recorder& before_pass = nullptr) {
    bool drawn = false;
    // The lambda is called before frame() returns, so capturing the local by reference works and
    // the result is known by then. It is the value draw() gave while recording and says nothing
    // about GPU completion.
    frame(slot, before_pass, [&](VkCommandBuffer cb) { drawn = presenter.draw(cb, extent_); });
    return drawn;
  }

  void wait(uint32_t slot) {
    // The limit is ten seconds in nanoseconds, so a stuck frame fails the test instead of blocking
    // it for good. The fence stays signalled afterwards, so waiting again for the same frame
    // returns at once.
    EXPECT_EQ(vkWaitForFences(ctx_.device, 1, &slots_[slot].fence, VK_TRUE, 10'000'000'000ull), VK_SUCCESS);
  }

  // The slot's last picture as RGBA pixels (the window's bytes are blue,
  // green, red, alpha), once its frame has finished.
  std::vector<uint32_t> pixels(uint32_t slot) {
    wait(slot);
    const auto* bytes = static_cast<const uint8_t*>(slots_[slot].out.mapped);
    std::vector<uint32_t> out(size_t(extent_.width) * extent_.height);
    // Swaps blue and red back: the bytes 60, 20, 250, 255 become rgba(250, 20, 60), comparable
    // directly with the source pixels.
    for (size_t i = 0; i < out.size(); ++i, bytes += 4) out[i] = rgba(bytes[2], bytes[1], bytes[0], bytes[3]);
    return out;
  }

  VkExtent2D extent() const { return extent_; }
  VkCommandBuffer command_buffer(uint32_t slot) const { return slots_[slot].cb; }

  // Public so that the presenter can be set up against it; it is still owned here and destroyed
  // with this object.
  VkRenderPass render_pass = VK_NULL_HANDLE;

 private:
  struct Slot {
    gpu::GpuImage colour;
    gpu::GpuImage depth;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    gpu::GpuBuffer out;
  };

  gpu::VulkanContext& ctx_;
  VkExtent2D extent_;
  VkFormat depth_format_ = VK_FORMAT_UNDEFINED;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  // As many slots as the presenter has. Slot arguments are not checked and must be below
  // kFrameSlots.
  std::array<Slot, gpu::kFrameSlots> slots_;
};

// An image the test fills with pixels of its own and leaves in
// SHADER_READ_ONLY_OPTIMAL, as an offscreen target's colour image is after a
// render: a GPU frame for the presenter.
class FilledImage {
 public:
  // Blocks until the upload has finished. The copy reads width * height pixels from the staging
  // buffer, so `pixels` must hold at least that many.
  FilledImage(gpu::VulkanContext& context, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height)
      : width(width), height(height) {
    const VkDevice device = context.device;
    // In R8G8B8A8 the first byte is red, which is the low byte of an rgba() value on a
    // little-endian host, so pixels are copied in unchanged.
    EXPECT_TRUE(image.create(context, VK_FORMAT_R8G8B8A8_UNORM, width, height,
                             VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                             VK_SAMPLE_COUNT_1_BIT));
    gpu::GpuBuffer staging;
    EXPECT_TRUE(staging.ensure(context, pixels.size() * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
    staging.write(pixels.data(), pixels.size() * 4, 0);
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.queueFamilyIndex = context.queue_family;
    VkCommandPool pool = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateCommandPool(device, &pool_info, nullptr, &pool), VK_SUCCESS);
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateCommandBuffers(device, &alloc, &cb), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cb, &begin);
    gpu::colour_image_barrier(cb, image.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(cb, staging.buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    // Makes the copied pixels visible to fragment shaders in later submissions on this queue, so a
    // frame can sample the image without a barrier of its own.
    gpu::colour_image_barrier(cb, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                              VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    vkEndCommandBuffer(cb);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    EXPECT_EQ(vkQueueSubmit(context.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    // The command pool is destroyed next and the staging buffer goes at the end of this scope, so
    // the copy must not be running any more.
    vkQueueWaitIdle(context.queue);
    vkDestroyCommandPool(device, pool, nullptr);
  }

  // A frame that samples this view must have finished before the object goes; the destructor adds
  // no wait here, so the tests idle the device first.
  gpu::GpuImage image;
  uint32_t width, height;
};

}  // namespace kavri::test
