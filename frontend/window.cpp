// Live's window part: the SDL window, its Vulkan surface and swapchain with
// the depth buffer, render pass, views and framebuffers, and the two frame
// slots, each with a command buffer, a fence and two semaphores.
#include "frontend/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "frontend/live.h"
#include "frontend/platform_sdl.h"

namespace kavri::frontend {

// --- Choices ----------------------------------------------------------------

VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> formats) {
  // An empty list gives a sentinel format, not an error. create_swapchain tests for
  // VK_FORMAT_UNDEFINED and turns it into the window_error text, so the two must stay in step.
  if (formats.empty()) return VkSurfaceFormatKHR{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  VkSurfaceFormatKHR chosen = formats.front();
  for (const VkSurfaceFormatKHR& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) chosen = f;
  return chosen;
}

VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& caps, int32_t pixel_width, int32_t pixel_height) {
  if (caps.currentExtent.width != std::numeric_limits<uint32_t>::max()) return caps.currentExtent;
  // Negative sizes count as 0 before the clamp, so a bad size cannot wrap to a huge unsigned one.
  // With limits 1 to 4096, 5000 pixels give 4096, 800 stay 800, and 0 or -5 give 1.
  auto side = [](int32_t pixels, uint32_t lo, uint32_t hi) {
    uint32_t v = pixels > 0 ? uint32_t(pixels) : 0;
    return std::min(std::max(v, lo), hi);
  };
  return VkExtent2D{side(pixel_width, caps.minImageExtent.width, caps.maxImageExtent.width),
                    side(pixel_height, caps.minImageExtent.height, caps.maxImageExtent.height)};
}

uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& caps) {
  // A minimum of 2 asks for 3 images. With a maximum of 2 it falls back to 2, and with a maximum
  // of 0, which Vulkan defines as no limit, it stays 3.
  uint32_t count = caps.minImageCount + 1;
  if (caps.maxImageCount > 0 && count > caps.maxImageCount) count = caps.maxImageCount;
  return count;
}

VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported) {
  if (supported & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  // The order of this list is the order of preference, since the first supported bit returns.
  for (VkCompositeAlphaFlagBitsKHR bit : {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                          VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
    if (supported & bit) return bit;
  return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

PresentModeChoice choose_present_mode(uint32_t setting, std::span<const VkPresentModeKHR> offered) {
  PresentModeChoice choice;
  // The default choice is FIFO, the one mode Vulkan requires every surface to support. This is why
  // the offered list may be empty for setting 0.
  if (setting == 0) return choice;
  // Only 0 and 1 are told apart from the rest: 2 asks for immediate mode, and so would any larger
  // number.
  const VkPresentModeKHR wanted = setting == 1 ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
  if (std::find(offered.begin(), offered.end(), wanted) != offered.end())
    choice.mode = wanted;
  else
    choice.fell_back = true;
  return choice;
}

bool presented_to_rgb(VkFormat format, const uint8_t* pixels, uint32_t width, uint32_t height,
                      std::vector<uint8_t>& rgb) {
  // Cleared before any return, so a caller that reuses its vector never sees an earlier picture
  // after a false result.
  rgb.clear();
  // Byte offsets of red, green and blue inside one 4-byte pixel; each case that goes on to the
  // loop sets all three.
  int r, g, b;
  switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
      r = 2, g = 1, b = 0;
      break;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
      r = 0, g = 1, b = 2;
      break;
    default:
      return false;
  }
  if (!pixels) return false;
  // Widened before the multiplication, so the pixel count is not limited to 32 bits where size_t
  // is 64 bits wide.
  const size_t count = size_t(width) * height;
  rgb.resize(count * 3);
  // The fourth byte of each pixel is dropped. Stored bytes 10, 20, 30, 255 come out as 30, 20, 10
  // for a B8G8R8A8 format and as 10, 20, 30 for R8G8B8A8.
  for (size_t i = 0; i < count; ++i) {
    rgb[3 * i + 0] = pixels[4 * i + r];
    rgb[3 * i + 1] = pixels[4 * i + g];
    rgb[3 * i + 2] = pixels[4 * i + b];
  }
  return true;
}

// Only the first character is tested after the null and empty checks: "1" and "false" both hide
// the window, while "0" and "01" do not. The order of the tests keeps a null pointer from being
// read.
bool hidden_window_requested(const char* value) { return value && value[0] != '\0' && value[0] != '0'; }

// --- Opening ----------------------------------------------------------------

bool Live::open_window(const std::string& title, int32_t width, int32_t height, bool validation) {
  // 1-2. Gamepads are optional; video is not.
  gamepads_started = platform::init_subsystem(platform::Subsystem::gamepad);
  // The failure is tolerated, so its text is dropped and cannot be taken for the reason of a later
  // one.
  if (!gamepads_started) platform::clear_error();
  video_started = platform::init_subsystem(platform::Subsystem::video);
  // From here on a failure stores its reason in window_error and returns at once. What was already
  // made stays in the members, and close_window releases it, passing over the handles that are
  // still null.
  if (!video_started) {
    window_error = "SDL_Init: " + platform::last_error();
    return false;
  }

  // 3. The window.
  window = platform::create_window(title, width, height, hidden_window_requested(std::getenv("KAVRI_HIDDEN_WINDOW")));
  if (!window) {
    window_error = "SDL_CreateWindow: " + platform::last_error();
    return false;
  }

  // 4-6. The Vulkan context, the surface, and presentation from the queue.
  std::vector<std::string> extensions;
  // The window has to exist first, because the instance must be created with the extensions its
  // surface needs. The order is therefore window, extensions, instance, surface.
  if (!platform::vulkan_instance_extensions(window, extensions)) {
    window_error = "SDL_Vulkan_GetInstanceExtensions: " + platform::last_error();
    return false;
  }
  if (!vulkan.create(extensions, validation)) {
    window_error = vulkan.error;
    return false;
  }
  if (!platform::create_vulkan_surface(window, vulkan.instance, surface)) {
    window_error = "SDL_Vulkan_CreateSurface: " + platform::last_error();
    return false;
  }
  VkBool32 supported = VK_FALSE;
  // The one queue both draws and presents, so a family that cannot present ends the opening. It is
  // also why the swapchain images can use exclusive sharing without ownership transfers.
  if (vkGetPhysicalDeviceSurfaceSupportKHR(vulkan.physical_device, vulkan.queue_family, surface, &supported) !=
          VK_SUCCESS ||
      !supported) {
    window_error = "the graphics queue cannot present to this surface";
    return false;
  }

  // 7. The frame slots.
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // begin_frame resets each slot's command buffer by itself, which Vulkan allows only for pools
  // made with this flag.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = vulkan.queue_family;
  if (vkCreateCommandPool(vulkan.device, &pool, nullptr, &command_pool) != VK_SUCCESS) {
    // close_window decides by this handle whether there is a pool to destroy, so a failed creation
    // must leave it null.
    command_pool = VK_NULL_HANDLE;
    window_error = "vkCreateCommandPool failed";
    return false;
  }
  command_buffers.assign(kSlots, VK_NULL_HANDLE);
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = command_pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = kSlots;
  if (vkAllocateCommandBuffers(vulkan.device, &alloc, command_buffers.data()) != VK_SUCCESS) {
    command_buffers.clear();
    window_error = "vkAllocateCommandBuffers failed";
    return false;
  }
  // All slots start as null handles. If the loop below fails partway, close_window destroys just
  // those that were made.
  in_flight.assign(kSlots, VK_NULL_HANDLE);
  image_available.assign(kSlots, VK_NULL_HANDLE);
  render_finished.assign(kSlots, VK_NULL_HANDLE);
  VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  // begin_frame waits on the slot's fence before anything has been submitted with it. An
  // unsignalled fence would make the first wait last forever.
  fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (vkCreateFence(vulkan.device, &fence, nullptr, &in_flight[i]) != VK_SUCCESS ||
        vkCreateSemaphore(vulkan.device, &semaphore, nullptr, &image_available[i]) != VK_SUCCESS ||
        vkCreateSemaphore(vulkan.device, &semaphore, nullptr, &render_finished[i]) != VK_SUCCESS) {
      window_error = "could not create the frame slots' fences and semaphores";
      return false;
    }
  }

  // 8. Input works before any bindings file is read.
  if (gamepads_started) open_gamepads();
  apply_bindings(default_bindings());

  // 9.
  return create_swapchain();
}

// --- The swapchain ------------------------------------------------------------

VkPresentModeKHR Live::choose_present_mode() {
  std::vector<VkPresentModeKHR> modes;
  // Setting 0 needs no list, so the surface is not asked and the choice is made from an empty one.
  if (present_mode != 0) {
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(vulkan.physical_device, surface, &count, nullptr);
    modes.resize(count);
    if (count) vkGetPhysicalDeviceSurfacePresentModesKHR(vulkan.physical_device, surface, &count, modes.data());
    // The second call writes back how many modes it really stored, which can be fewer than the
    // first call announced. The formats and images are trimmed the same way in create_swapchain.
    modes.resize(count);
  }
  // The namespace is needed: inside Live the bare name finds this member function, which hides the
  // free one.
  PresentModeChoice choice = frontend::choose_present_mode(present_mode, modes);
  // Printed each time a swapchain is made with an unavailable mode, so recreating it can repeat
  // the message.
  if (choice.fell_back) std::fputs(kPresentModeFallback, stderr);
  return choice.mode;
}

// Builds everything that depends on the surface's size and format. It appends to swapchain_views
// and framebuffers, so destroy_swapchain must have emptied them first, as recreate_swapchain
// ensures. True does not promise a swapchain: without a surface or with an empty extent nothing is
// made, and begin_frame then refuses to start a frame. On failure the objects made so far remain
// in the members for destroy_swapchain.
bool Live::create_swapchain() {
  // 1.
  if (!surface) return true;
  VkDevice device = vulkan.device;

  // 2-4. Format and extent; nothing to make for a window without area.
  VkSurfaceCapabilitiesKHR caps{};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vulkan.physical_device, surface, &caps) != VK_SUCCESS) {
    window_error = "vkGetPhysicalDeviceSurfaceCapabilitiesKHR failed";
    return false;
  }
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(vulkan.physical_device, surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  if (count) vkGetPhysicalDeviceSurfaceFormatsKHR(vulkan.physical_device, surface, &count, formats.data());
  formats.resize(count);
  const VkSurfaceFormatKHR format = choose_surface_format(formats);
  if (format.format == VK_FORMAT_UNDEFINED) {
    window_error = "the surface offers no formats";
    return false;
  }
  swapchain_format = format.format;
  swapchain_colour_space = format.colorSpace;
  int32_t pixel_width = 0, pixel_height = 0;
  platform::window_size_in_pixels(window, pixel_width, pixel_height);
  swapchain_extent = choose_extent(caps, pixel_width, pixel_height);
  // Vulkan does not allow a swapchain with a side of 0. Leaving here also keeps the aspect
  // division below from dividing by a zero height.
  if (swapchain_extent.width == 0 || swapchain_extent.height == 0) return true;

  // 5-8. The swapchain, and the touch controls learn the window's shape.
  touch.set_aspect(float(swapchain_extent.width) / float(swapchain_extent.height));
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = surface;
  info.minImageCount = choose_image_count(caps);
  info.imageFormat = format.format;
  info.imageColorSpace = format.colorSpace;
  info.imageExtent = swapchain_extent;
  info.imageArrayLayers = 1;
  // Colour attachment is for the render pass; transfer source lets record_presented_copy read the
  // image back.
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = choose_composite_alpha(caps.supportedCompositeAlpha);
  info.presentMode = choose_present_mode();
  info.clipped = VK_TRUE;
  // recreate_swapchain destroys the old swapchain before coming here, so there is none to hand
  // over.
  info.oldSwapchain = VK_NULL_HANDLE;
  if (vkCreateSwapchainKHR(device, &info, nullptr, &swapchain) != VK_SUCCESS) {
    swapchain = VK_NULL_HANDLE;
    window_error = "vkCreateSwapchainKHR failed";
    return false;
  }

  // 9.
  count = 0;
  // The driver may create more images than minImageCount asked for, so the real count sizes the
  // list, and with it the views and framebuffers.
  vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
  swapchain_images.resize(count);
  if (count) vkGetSwapchainImagesKHR(device, swapchain, &count, swapchain_images.data());
  swapchain_images.resize(count);

  // 10. Depth.
  depth_format = gpu::pick_depth_format(vulkan.physical_device);
  if (depth_format == VK_FORMAT_UNDEFINED) {
    window_error = "no supported depth format";
    return false;
  }
  // One depth image serves all framebuffers, whatever the number of swapchain images. It has to
  // match swapchain_extent, so it is made and destroyed along with the swapchain.
  if (!depth.create(vulkan, VkFormat(depth_format), swapchain_extent.width, swapchain_extent.height,
                    VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT, VK_SAMPLE_COUNT_1_BIT)) {
    window_error = "could not create the depth buffer";
    return false;
  }

  // 11. The render pass.
  VkAttachmentDescription attachments[2]{};
  attachments[0].format = format.format;
  attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
  attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // The old contents are discarded on entry, which is fine because the pass clears the image, and
  // it spares tracking whether an image has been presented before.
  attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // The pass itself moves the image to the present layout. record_presented_copy relies on this:
  // its first barrier names this layout as the old one.
  attachments[0].finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  attachments[1].format = VkFormat(depth_format);
  attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
  attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  // Depth is needed only within the pass and is cleared at the start of the next one, so it is not
  // kept.
  attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colour_ref;
  subpass.pDepthStencilAttachment = &depth_ref;
  // The layout change at the start of the pass must not run before the image is acquired.
  // end_frame's submit waits for the acquire semaphore at the colour output stage, and naming that
  // stage as the source here puts the change after that wait.
  VkSubpassDependency dependency{};
  dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
  dependency.dstSubpass = 0;
  dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
  dependency.srcAccessMask = 0;
  dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  pass.attachmentCount = 2;
  pass.pAttachments = attachments;
  pass.subpassCount = 1;
  pass.pSubpasses = &subpass;
  pass.dependencyCount = 1;
  pass.pDependencies = &dependency;
  if (vkCreateRenderPass(device, &pass, nullptr, &render_pass) != VK_SUCCESS) {
    render_pass = VK_NULL_HANDLE;
    window_error = "vkCreateRenderPass failed";
    return false;
  }

  // 12. A view and a framebuffer per image.
  for (VkImage image : swapchain_images) {
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView v = VK_NULL_HANDLE;
    if (vkCreateImageView(device, &view, nullptr, &v) != VK_SUCCESS) {
      window_error = "vkCreateImageView failed";
      return false;
    }
    // Stored before the framebuffer is attempted, so the view is still released by
    // destroy_swapchain if that step fails.
    swapchain_views.push_back(v);
    // The order follows the attachment indices of the render pass: 0 is colour, 1 is depth.
    VkImageView views[2] = {v, depth.view};
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = render_pass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = swapchain_extent.width;
    fb.height = swapchain_extent.height;
    fb.layers = 1;
    VkFramebuffer f = VK_NULL_HANDLE;
    if (vkCreateFramebuffer(device, &fb, nullptr, &f) != VK_SUCCESS) {
      window_error = "vkCreateFramebuffer failed";
      return false;
    }
    framebuffers.push_back(f);
  }
  return true;
}

// Takes down what create_swapchain made, complete or partial, and can be called again without harm
// to handles already gone. The fences, semaphores and command buffers belong to the frame slots
// and stay.
void Live::destroy_swapchain() {
  VkDevice device = vulkan.device;
  if (!device) return;
  // Frames still running on the device may use these objects, and Vulkan forbids destroying them
  // before that work has ended.
  vkDeviceWaitIdle(device);
  for (VkFramebuffer f : framebuffers) vkDestroyFramebuffer(device, f, nullptr);
  for (VkImageView v : swapchain_views) vkDestroyImageView(device, v, nullptr);
  framebuffers.clear();
  swapchain_views.clear();
  // The images belong to the swapchain and go with it, so the handles are just forgotten, not
  // destroyed one by one.
  swapchain_images.clear();
  depth.destroy();
  if (render_pass) vkDestroyRenderPass(device, render_pass, nullptr);
  if (swapchain) vkDestroySwapchainKHR(device, swapchain, nullptr);
  // Null handles make a second call skip them, and a null swapchain is what stops begin_frame.
  render_pass = VK_NULL_HANDLE;
  swapchain = VK_NULL_HANDLE;
}

// The old swapchain is gone before the new one is tried, so after a failure, or for a window
// without area, there is none and begin_frame returns false until a later call succeeds.
bool Live::recreate_swapchain() {
  destroy_swapchain();
  return create_swapchain();
}

// --- Frames -----------------------------------------------------------------

bool Live::begin_frame(uint32_t& image, VkCommandBuffer& cb) {
  // False with no new window_error means there is nothing to draw into now, as here or when the
  // swapchain is out of date. Other acquire failures set the text.
  if (!swapchain) return false;
  VkDevice device = vulkan.device;
  const uint32_t slot = frame_slot;
  // The slot's command buffer and acquire semaphore are reused below, so the frame that last used
  // them must have finished.
  vkWaitForFences(device, 1, &in_flight[slot], VK_TRUE, UINT64_MAX);
  // The slot's earlier frame is complete: a copy it made for a screenshot
  // has been read.
  presented_copy_recorded[slot] = false;
  VkResult result = vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, image_available[slot], VK_NULL_HANDLE, &image);
  if (result == VK_ERROR_OUT_OF_DATE_KHR) return false;
  if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
    window_error = "vkAcquireNextImageKHR failed";
    return false;
  }
  // A suboptimal image has signalled the semaphore: it is drawn and
  // presented like any other, and the swapchain is remade afterwards.
  acquired_suboptimal = result == VK_SUBOPTIMAL_KHR;
  // Reset only once an image is in hand. Done before the early returns above, it would leave a
  // fence that no submit signals, and the next wait on this slot would never end.
  vkResetFences(device, 1, &in_flight[slot]);
  cb = command_buffers[slot];
  vkResetCommandBuffer(cb, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &begin);
  presenter.begin_slot(slot);
  // A copy belongs to the frame being recorded; record_presented_copy sets this again if it is
  // called for this one.
  presented_copy_pending = false;
  return true;
}

// Records a copy of the finished image into the slot's own buffer. It must come after the render
// pass has ended and before end_frame closes the command buffer. If the index is out of range or
// the buffer cannot be had, nothing is recorded and the frame goes on without a copy.
void Live::record_presented_copy(VkCommandBuffer cb, uint32_t image) {
  const uint32_t slot = frame_slot;
  // Four bytes per pixel, computed in 64 bits: 1920 x 1080 needs 8,294,400 bytes.
  const uint64_t bytes = uint64_t(swapchain_extent.width) * swapchain_extent.height * 4;
  if (image >= swapchain_images.size() ||
      !presented_copy[slot].ensure(vulkan, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT))
    return;
  VkImage src = swapchain_images[image];
  VkImageMemoryBarrier to_copy{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  to_copy.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  to_copy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  to_copy.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  to_copy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_copy.image = src;
  to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // After everything before it, the render pass's own change to the
  // present layout included.
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &to_copy);
  VkBufferImageCopy region{};
  region.bufferOffset = 0;
  // Zero for row length and height means rows packed without padding, the layout presented_to_rgb
  // walks through.
  region.bufferRowLength = 0;
  region.bufferImageHeight = 0;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageOffset = {0, 0, 0};
  region.imageExtent = {swapchain_extent.width, swapchain_extent.height, 1};
  vkCmdCopyImageToBuffer(cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, presented_copy[slot].buffer, 1, &region);
  // The image has to return to the present layout, because end_frame presents it right after these
  // commands.
  VkImageMemoryBarrier back = to_copy;
  back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  back.dstAccessMask = 0;
  back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  back.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  // The fence alone does not make the copied bytes visible to the CPU. This barrier does, for the
  // mapped pointer that capture_presented reads.
  VkBufferMemoryBarrier to_host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.buffer = presented_copy[slot].buffer;
  to_host.offset = 0;
  to_host.size = bytes;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &back);
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &to_host, 0,
                       nullptr);
  // Only pending so far: end_frame marks the copy as recorded once the submit has succeeded. The
  // extent and format are kept with it because the swapchain may be remade before the copy is
  // read.
  presented_copy_pending = true;
  presented_copy_extent = swapchain_extent;
  presented_copy_format = swapchain_format;
}

// Submits the slot's commands and presents the image. A false result has two meanings, told apart
// by `submitted`: when it is false the frame never reached the queue; when it is true the frame
// was drawn, but the present did not fully succeed or the acquire was suboptimal, and the
// swapchain is due to be remade.
bool Live::end_frame(uint32_t image) {
  VkDevice device = vulkan.device;
  const uint32_t slot = frame_slot;
  VkCommandBuffer cb = command_buffers[slot];
  submitted = false;
  VkResult result = vkEndCommandBuffer(cb);
  if (result == VK_SUCCESS) {
    // Only colour output waits for the acquired image; earlier stages may start before it is
    // available.
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &image_available[slot];
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &render_finished[slot];
    result = vkQueueSubmit(vulkan.queue, 1, &submit, in_flight[slot]);
  }
  if (result != VK_SUCCESS) {
    // Nothing will signal the fence, and the acquire's semaphore stays
    // signalled: both are made afresh, so the slot can be used again.
    vkDeviceWaitIdle(device);
    vkDestroyFence(device, in_flight[slot], nullptr);
    vkDestroySemaphore(device, image_available[slot], nullptr);
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    vkCreateFence(device, &fence, nullptr, &in_flight[slot]);
    vkCreateSemaphore(device, &semaphore, nullptr, &image_available[slot]);
    // The copy's commands never ran, so capture_presented must not be offered this slot's buffer.
    presented_copy_pending = false;
    frame_slot = (slot + 1) % kSlots;
    return false;
  }
  submitted = true;
  if (presented_copy_pending) {
    // presented_copy_slot names the newest copy, the one capture_presented returns.
    presented_copy_recorded[slot] = true;
    presented_copy_slot = slot;
    presented_copy_pending = false;
  }

  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &render_finished[slot];
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain;
  present.pImageIndices = &image;
  result = vkQueuePresentKHR(vulkan.queue, &present);
  last_image = image;
  // The next frame takes the other slot, also after a failed present. With two slots the order is
  // 0, 1, 0, so the CPU can record one frame while the device works on the other.
  frame_slot = (slot + 1) % kSlots;
  return result == VK_SUCCESS && !acquired_suboptimal;
}

bool Live::capture_presented(std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height) {
  rgb.clear();
  const uint32_t slot = presented_copy_slot;
  // begin_frame clears the flag when it takes the slot again, so a copy can be read only until
  // then. The flag also keeps the wait below away from a fence that was reset and not yet
  // submitted.
  if (!presented_copy_recorded[slot] || !presented_copy[slot].mapped) return false;
  // The copy was made by the frame's own commands before it was presented;
  // it is complete once the slot's fence has signalled.
  if (vkWaitForFences(vulkan.device, 1, &in_flight[slot], VK_TRUE, UINT64_MAX) != VK_SUCCESS) return false;
  // The size comes from the time of the copy, not from swapchain_extent, which may have changed
  // since.
  width = presented_copy_extent.width;
  height = presented_copy_extent.height;
  return presented_to_rgb(VkFormat(presented_copy_format), static_cast<const uint8_t*>(presented_copy[slot].mapped),
                          width, height, rgb);
}

// --- Closing ----------------------------------------------------------------

void Live::close_window() {
  // Closes in the reverse order of open_window and works after an opening that stopped partway.
  // Without a device the first block is skipped, while the surface, window and subsystems are
  // still handled below.
  VkDevice device = vulkan.device;
  if (device) {
    vkDeviceWaitIdle(device);
    destroy_swapchain();
    for (VkFence f : in_flight)
      if (f) vkDestroyFence(device, f, nullptr);
    for (VkSemaphore s : image_available)
      if (s) vkDestroySemaphore(device, s, nullptr);
    for (VkSemaphore s : render_finished)
      if (s) vkDestroySemaphore(device, s, nullptr);
    in_flight.clear();
    image_available.clear();
    render_finished.clear();
    // Destroying the pool frees its command buffers too, so their handles are only cleared
    // afterwards.
    if (command_pool) vkDestroyCommandPool(device, command_pool, nullptr);
    command_pool = VK_NULL_HANDLE;
    command_buffers.clear();
    for (gpu::GpuBuffer& b : presented_copy) b.destroy();
    presented_copy_recorded.fill(false);
  }
  // The surface must go after the swapchain built on it and before the instance it came from. It
  // stands outside the device block because it depends on the instance alone.
  if (surface && vulkan.instance) vkDestroySurfaceKHR(vulkan.instance, surface, nullptr);
  surface = VK_NULL_HANDLE;
  vulkan.destroy();
  input.close_gamepads();
  // The window outlives the surface that was made from it, and is itself gone before the video
  // subsystem quits.
  if (window) platform::destroy_window(window);
  window = nullptr;
  // Only a subsystem that open_window started is quit, and the flags are then cleared so that a
  // second close does not quit it again.
  if (gamepads_started) platform::quit_subsystem(platform::Subsystem::gamepad);
  if (video_started) platform::quit_subsystem(platform::Subsystem::video);
  gamepads_started = false;
  video_started = false;
}

// Unlike close_window, this also forgets the error text, so a caller that wants the reason for a
// failed opening must read window_error first.
void Live::destroy_window_part() {
  close_window();
  window_error.clear();
  swapchain_images.clear();
  swapchain_views.clear();
  framebuffers.clear();
}

}  // namespace kavri::frontend
