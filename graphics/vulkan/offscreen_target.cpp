/*
 * Renders frames into an image of its own and copies the picture to CPU memory on request.
 * create() makes the attachments, render pass, framebuffer, one command buffer, one fence and the
 * read-back buffer. Rendering and read-back share that command buffer and fence, so each begins
 * with wait(), and at most one submission is in flight. pending_ remembers what that submission
 * was, and wait() turns it into has_frame and readback_stale once the fence signals, even if that
 * happens in a later call. readback() copies only when the picture has changed since the last
 * finished copy.
 */
#include "graphics/vulkan/offscreen_target.h"

#include <array>

#include "graphics/vulkan/geometry_renderer.h"

namespace kavri::gpu {

namespace {

// Four bytes per pixel, in the order R, G, B, A; the size of the read-back buffer relies on this.
// On a little-endian host the bytes 11 22 33 44 (hex) read as the word 0x44332211.
constexpr VkFormat kColourFormat = VK_FORMAT_R8G8B8A8_UNORM;

VkAttachmentDescription attachment(VkFormat format, uint32_t samples, VkAttachmentLoadOp load,
                                   VkAttachmentStoreOp store, VkImageLayout final_layout) {
  VkAttachmentDescription a{};
  a.format = format;
  a.samples = static_cast<VkSampleCountFlagBits>(samples);
  a.loadOp = load;
  a.storeOp = store;
  a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Starting from UNDEFINED lets each pass begin whatever layout the last one left, at the price
  // of the old contents. That fits only load operations that don't read them, CLEAR and DONT_CARE.
  a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  a.finalLayout = final_layout;
  return a;
}

}  // namespace

// Vulkan's sample-count bits equal the counts themselves, so n serves as both number and mask.
// With colour 0xF, depth 0x7 and a request for 8, the common mask is 0x7: 8 is not in it and 4 is
// returned. A request for 6 also tries 4 first, and 0 or 1 gives 1.
uint32_t choose_sample_count(VkSampleCountFlags colour_counts, VkSampleCountFlags depth_counts, uint32_t requested) {
  const VkSampleCountFlags both = colour_counts & depth_counts;
  for (uint32_t n : {16u, 8u, 4u, 2u})
    if (n <= requested && (both & n)) return n;
  return 1;
}

bool OffscreenTarget::fail(const char* text) {
  error = text;
  return false;
}

// May be called again to change the size or sample count; the old objects are released first,
// through the old context. The context is kept by pointer and must outlive the target, since
// destroy() reads its device.
bool OffscreenTarget::create(VulkanContext& ctx, uint32_t w, uint32_t h, uint32_t requested_samples) {
  destroy();
  context = &ctx;
  width = w;
  height = h;
  error.clear();
  // A failed creation leaves nothing made behind.
  const auto failed = [this](const char* text) {
    destroy();
    error = text;
    return false;
  };
  if (w == 0 || h == 0) return failed("an offscreen target needs a non-empty size");
  VkDevice device = ctx.device;
  if (!device) return failed("could not create the offscreen colour attachment");

  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(ctx.physical_device, &props);
  // The colour and depth attachments of the subpass use the same sample count, so it has to be one
  // that both support.
  samples = choose_sample_count(props.limits.framebufferColorSampleCounts, props.limits.framebufferDepthSampleCounts,
                                requested_samples);
  const auto sample_bits = static_cast<VkSampleCountFlagBits>(samples);
  const bool multisampled = samples > 1;

  // This image has one sample whatever `samples` is, because it is the one that is sampled and
  // copied. With multisampling it receives the resolve, otherwise it is drawn into directly.
  if (!colour.create(ctx, kColourFormat, w, h,
                     VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                     VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT))
    return failed("could not create the offscreen colour attachment");
  depth_format = pick_depth_format(ctx.physical_device);
  if (depth_format == VK_FORMAT_UNDEFINED ||
      !depth.create(ctx, depth_format, w, h, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT,
                    sample_bits))
    return failed("could not create the offscreen depth attachment");
  // Its samples are needed only until the resolve at the end of the pass. Transient usage permits
  // no use outside attachments, so this image can't be sampled or copied.
  if (multisampled &&
      !multisampled_colour.create(ctx, kColourFormat, w, h,
                                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                  VK_IMAGE_ASPECT_COLOR_BIT, sample_bits))
    return failed("could not create the multisampled colour attachment");

  // Render pass: the image drawn into, depth, and with multisampling the
  // single-sample colour image as the resolve target.
  std::array<VkAttachmentDescription, 3> attachments{};
  uint32_t attachment_count = 2;
  if (multisampled) {
    // The samples need not be stored: the resolve into attachment 2 keeps the result.
    attachments[0] = attachment(kColourFormat, samples, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // The resolve overwrites the whole render area, so nothing is loaded or cleared here.
    attachments[2] = attachment(kColourFormat, 1, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE,
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    attachment_count = 3;
  } else {
    attachments[0] = attachment(kColourFormat, 1, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE,
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
  attachments[1] = attachment(depth_format, samples, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                              VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);

  // The first number of each reference is an index into `attachments`, and the framebuffer's views
  // must follow the same order.
  const VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference resolve_ref{2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colour_ref;
  subpass.pResolveAttachments = multisampled ? &resolve_ref : nullptr;
  subpass.pDepthStencilAttachment = &depth_ref;

  std::array<VkSubpassDependency, 2> deps{};
  deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  deps[0].dstSubpass = 0;
  // The colour image may last have been sampled or copied. Those are reads, so waiting for their
  // stages is enough and the source access mask can stay 0.
  deps[0].srcStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  // The depth attachment's layout transition must also come before its clear
  // and the depth tests, which run in the fragment-test stages.
  deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                         VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  deps[0].srcAccessMask = 0;
  deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                          VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  deps[1].srcSubpass = 0;
  deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  // Makes the finished colour, including the resolve, which runs in the colour output stage,
  // visible to a later sampling or copy.
  deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  deps[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  deps[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;

  VkRenderPassCreateInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  rp.attachmentCount = attachment_count;
  rp.pAttachments = attachments.data();
  rp.subpassCount = 1;
  rp.pSubpasses = &subpass;
  rp.dependencyCount = static_cast<uint32_t>(deps.size());
  rp.pDependencies = deps.data();
  if (vkCreateRenderPass(device, &rp, nullptr, &render_pass) != VK_SUCCESS) {
    render_pass = VK_NULL_HANDLE;
    return failed("vkCreateRenderPass failed for the offscreen target");
  }

  // Slot 0 is the image drawn into and slot 2 the resolve target. Without multisampling the
  // attachment count is 2, so the third view is ignored.
  const std::array<VkImageView, 3> views{multisampled ? multisampled_colour.view : colour.view, depth.view,
                                         colour.view};
  VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  fb.renderPass = render_pass;
  fb.attachmentCount = attachment_count;
  fb.pAttachments = views.data();
  fb.width = w;
  fb.height = h;
  fb.layers = 1;
  if (vkCreateFramebuffer(device, &fb, nullptr, &framebuffer) != VK_SUCCESS) {
    framebuffer = VK_NULL_HANDLE;
    return failed("vkCreateFramebuffer failed for the offscreen target");
  }

  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Needed because begin_commands() resets the one command buffer by itself instead of resetting
  // the pool.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = ctx.queue_family;
  if (vkCreateCommandPool(device, &pool, nullptr, &command_pool) != VK_SUCCESS) {
    command_pool = VK_NULL_HANDLE;
    return failed("vkCreateCommandPool failed for the offscreen target");
  }
  VkCommandBufferAllocateInfo cb{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cb.commandPool = command_pool;
  cb.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cb.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(device, &cb, &command_buffer) != VK_SUCCESS) {
    command_buffer = VK_NULL_HANDLE;
    return failed("vkAllocateCommandBuffers failed for the offscreen target");
  }
  // The fence starts unsignalled, so waiting on it before a first submission would time out;
  // wait() avoids that by checking in_flight.
  VkFenceCreateInfo f{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  if (vkCreateFence(device, &f, nullptr, &fence) != VK_SUCCESS) {
    fence = VK_NULL_HANDLE;
    return failed("vkCreateFence failed for the offscreen target");
  }
  // Widening to 64 bits before multiplying keeps large sizes from wrapping. A 640 x 480 target
  // takes 1,228,800 bytes.
  if (!readback_buffer.ensure(ctx, uint64_t{w} * h * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT))
    return failed("could not allocate the readback buffer");
  return true;
}

// Returns true when nothing is in flight or the fence signals. On failure in_flight and pending_
// stay as they are, so the next call waits for the same submission again and still accounts for
// it.
bool OffscreenTarget::wait() {
  if (!in_flight) return true;
  if (vkWaitForFences(context->device, 1, &fence, VK_TRUE, fence_timeout_ns) != VK_SUCCESS)
    return fail("the GPU did not finish the frame within a second");
  in_flight = false;
  // What the finished submission did counts now, however late it came.
  if (pending_ == Pending::render) {
    ++frames_rendered;
    has_frame = true;
    // The read-back buffer still holds an older picture, or none, until readback() copies this
    // one.
    readback_stale = true;
  } else if (pending_ == Pending::copy) {
    readback_stale = false;
  }
  pending_ = Pending::nothing;
  return true;
}

// Call only after wait() has succeeded, because a command buffer the GPU is still executing must
// not be reset.
bool OffscreenTarget::begin_commands() {
  vkResetCommandBuffer(command_buffer, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  return vkBeginCommandBuffer(command_buffer, &begin) == VK_SUCCESS;
}

// The fence has to be unsignalled when it is submitted, hence the reset just before. in_flight is
// set only on success: after a refused submission nothing would signal the fence. The caller sets
// pending_ next, before it waits.
bool OffscreenTarget::submit() {
  vkResetFences(context->device, 1, &fence);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &command_buffer;
  if (vkQueueSubmit(context->queue, 1, &submit, fence) != VK_SUCCESS) return false;
  in_flight = true;
  return true;
}

// Both recorders are optional and run during this call. True means the frame has finished on the
// GPU. False after a timeout does not cancel the submitted work: a later wait() can still count
// that frame and make it the current picture.
bool OffscreenTarget::render(const Recorder& before_pass, const Recorder& in_pass) {
  if (!context || !command_buffer) return false;
  // The previous submission must be over before its command buffer and fence
  // are reused; if the GPU is still on it, this frame is given up.
  if (!wait()) return false;
  if (!begin_commands()) return fail("vkBeginCommandBuffer failed");
  // Uploads have their place here because transfer copies can't be recorded inside a render pass.
  if (before_pass) before_pass(command_buffer);

  std::array<VkClearValue, 3> clears{};
  clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
  // Depth is cleared to 0, the low end of the range, so a greater-than compare lets any positive
  // depth through on an untouched pixel.
  clears[1].depthStencil = {0.0f, 0};
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = render_pass;
  begin.framebuffer = framebuffer;
  begin.renderArea = {{0, 0}, {width, height}};
  // The values are indexed by attachment. The third belongs to the resolve image, which isn't
  // cleared, so its value is unused.
  begin.clearValueCount = samples > 1 ? 3 : 2;
  begin.pClearValues = clears.data();
  vkCmdBeginRenderPass(command_buffer, &begin, VK_SUBPASS_CONTENTS_INLINE);
  const VkViewport viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
  const VkRect2D scissor{{0, 0}, {width, height}};
  vkCmdSetViewport(command_buffer, 0, 1, &viewport);
  vkCmdSetScissor(command_buffer, 0, 1, &scissor);
  if (in_pass) in_pass(command_buffer);
  vkCmdEndRenderPass(command_buffer);
  if (vkEndCommandBuffer(command_buffer) != VK_SUCCESS) return fail("vkEndCommandBuffer failed");

  if (!submit()) return fail("vkQueueSubmit failed");
  // Set only after a successful submission and before waiting, so that a timeout still leaves a
  // record of what is running.
  pending_ = Pending::render;
  return wait();
}

// Capturing by reference is enough, as both lambdas are called before render() returns. Textures
// are prepared first because draw() runs inside the pass, where uploads can't be recorded.
bool OffscreenTarget::render(GeometryRenderer& renderer, const pvr::DisplayListFrame& frame,
                             const FrameParams& params) {
  return render([&](VkCommandBuffer cb) { renderer.prepare_textures(cb, frame); },
                [&](VkCommandBuffer cb) { renderer.draw(cb, frame, params); });
}

// Returns width x height tightly packed pixels, or null before the first finished frame or on
// failure. The pointer is into the target's own mapping: the next copy overwrites the pixels, and
// destroy() or create() ends its life.
const uint32_t* OffscreenTarget::readback() {
  if (!context || !command_buffer) return nullptr;
  // A submission still in flight may be a render that changes the picture or
  // a copy into this very buffer: nothing is handed out until it is over.
  if (!wait()) return nullptr;
  if (!has_frame) return nullptr;
  const auto* pixels = static_cast<const uint32_t*>(readback_buffer.mapped);
  // Repeated calls without a new render return the same pixels with no GPU work.
  if (!readback_stale) return pixels;

  if (!begin_commands()) {
    fail("vkBeginCommandBuffer failed");
    return nullptr;
  }
  // The render pass leaves the image in SHADER_READ_ONLY_OPTIMAL, which is therefore the layout to
  // start from.
  colour_image_barrier(command_buffer, colour.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  VkBufferImageCopy copy{};
  copy.bufferOffset = 0;
  copy.bufferRowLength = 0;  // tightly packed
  copy.bufferImageHeight = 0;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(command_buffer, colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_buffer.buffer, 1,
                         &copy);
  // Puts back the layout the image had after the render pass, so that it can be sampled again.
  colour_image_barrier(command_buffer, colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
  // The copy's writes are made available to the host before it reads them.
  VkBufferMemoryBarrier to_host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.buffer = readback_buffer.buffer;
  to_host.offset = 0;
  to_host.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                       &to_host, 0, nullptr);
  if (vkEndCommandBuffer(command_buffer) != VK_SUCCESS) {
    fail("vkEndCommandBuffer failed");
    return nullptr;
  }
  if (!submit()) {
    fail("vkQueueSubmit failed");
    return nullptr;
  }
  // readback_stale is cleared by wait(), not here, so a copy that fails or times out is not
  // mistaken for a current picture.
  pending_ = Pending::copy;
  // An unfinished copy is never handed out as a picture.
  if (!wait()) return nullptr;
  return pixels;
}

// Also runs on a target that was never created or only partly built: each handle is tested, and
// all are null afterwards. The outcome of a submission still pending is dropped, not counted.
void OffscreenTarget::destroy() {
  VkDevice device = context ? context->device : VK_NULL_HANDLE;
  if (device) {
    // Nothing below may go while the GPU could still be using it (a late
    // render of this target, or a presentation sampling its picture),
    // however long that takes.
    vkDeviceWaitIdle(device);
    if (fence) vkDestroyFence(device, fence, nullptr);
    // Destroying the pool frees the command buffer with it, so that handle only needs to be
    // cleared below.
    if (command_pool) vkDestroyCommandPool(device, command_pool, nullptr);
    if (framebuffer) vkDestroyFramebuffer(device, framebuffer, nullptr);
    if (render_pass) vkDestroyRenderPass(device, render_pass, nullptr);
  }
  in_flight = false;
  pending_ = Pending::nothing;
  fence = VK_NULL_HANDLE;
  command_pool = VK_NULL_HANDLE;
  command_buffer = VK_NULL_HANDLE;
  framebuffer = VK_NULL_HANDLE;
  render_pass = VK_NULL_HANDLE;
  // These release through their own copies of the device handle, and must come after the idle wait
  // above because they don't wait themselves.
  readback_buffer.destroy();
  multisampled_colour.destroy();
  depth.destroy();
  colour.destroy();
  has_frame = false;
  readback_stale = false;
}

}  // namespace kavri::gpu
