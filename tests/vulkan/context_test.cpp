// The Vulkan context and the GPU resource holders on this machine's software
// device (lavapipe).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/vulkan/gpu_resources.h"
#include "graphics/vulkan/vulkan_context.h"
#include "tests/support/vulkan_test.h"

namespace kavri::gpu {
namespace {

using test::VulkanTest;

class ContextTest : public VulkanTest {};

TEST_F(ContextTest, HeadlessContextOnTheSoftwareDevice) {
  const VulkanContext& c = ctx();
  EXPECT_NE(c.instance, VK_NULL_HANDLE);
  EXPECT_NE(c.physical_device, VK_NULL_HANDLE);
  EXPECT_NE(c.device, VK_NULL_HANDLE);
  EXPECT_NE(c.queue, VK_NULL_HANDLE);
  EXPECT_NE(c.debug_messenger, VK_NULL_HANDLE);
  EXPECT_EQ(c.error, "");
  // What vulkaninfo reports for lavapipe here.
  EXPECT_EQ(c.device_name.rfind("llvmpipe", 0), 0u) << c.device_name;
  EXPECT_TRUE(c.sampler_anisotropy);
  EXPECT_EQ(pick_depth_format(c.physical_device), VK_FORMAT_D32_SFLOAT);

  // The first call only asks for the number of families and the second fills the vector. The
  // ASSERT_LT below must hold before queue_family is used as an index, as an index past the end
  // would read outside the vector.
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(c.physical_device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(c.physical_device, &count, families.data());
  ASSERT_LT(c.queue_family, count);
  EXPECT_TRUE(families[c.queue_family].queueFlags & VK_QUEUE_GRAPHICS_BIT);

  // The queue takes work: an empty submission signals its fence.
  VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkFence fence = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateFence(c.device, &fi, nullptr, &fence), VK_SUCCESS);
  EXPECT_EQ(vkQueueSubmit(c.queue, 0, nullptr, fence), VK_SUCCESS);
  // The timeout is in nanoseconds, so a queue that never signals fails the test after one second
  // instead of hanging it.
  EXPECT_EQ(vkWaitForFences(c.device, 1, &fence, VK_TRUE, 1'000'000'000), VK_SUCCESS);
  vkDestroyFence(c.device, fence, nullptr);
}

// Contexts made without the fixture, for the paths it cannot take: no
// validation, failures, the messages printed on standard error.
class PlainContext : public testing::Test {
 protected:
  // Runs before each test, so each one starts with the software driver selected whatever an
  // earlier test did to the environment.
  void SetUp() override { test::pin_lavapipe(); }
};

TEST_F(PlainContext, DestroyTwiceAndCreateAgain) {
  VulkanContext c;
  ASSERT_TRUE(c.create({}, false)) << c.error;
  EXPECT_EQ(c.debug_messenger, VK_NULL_HANDLE);  // validation off: no messenger
  c.destroy();
  // Round 0 checks the handles after the destroy of a live context, round 1 after the destroy of
  // an empty one. The handles must be reset to null, or a second destroy would release them again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(c.instance, VK_NULL_HANDLE);
    EXPECT_EQ(c.physical_device, VK_NULL_HANDLE);
    EXPECT_EQ(c.device, VK_NULL_HANDLE);
    EXPECT_EQ(c.queue, VK_NULL_HANDLE);
    c.destroy();
  }
  // The same object is used again, so destroy must leave nothing behind that stops a new create.
  ASSERT_TRUE(c.create({}, false)) << c.error;
  EXPECT_NE(c.device, VK_NULL_HANDLE);
}

// Both cases fail at vkCreateInstance, the first because of the extension and the second for want
// of a driver, so they share one error text. Later handles must still be null.
TEST_F(PlainContext, FailuresLeaveNothingCreated) {
  struct Case {
    const char* what;
    const char* icd;  // VK_ICD_FILENAMES for the case
    std::vector<std::string> extensions;
  };
  const Case cases[] = {
      {"an instance extension nobody offers", test::kLavapipeIcd, {"VK_KHR_no_such_extension"}},
      {"no driver at all", "/nonexistent/vulkan_icd.json", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("VK_ICD_FILENAMES", c.icd, 1);
    // A new context for each case, so the null handles checked below cannot come from an earlier
    // destroy.
    VulkanContext context;
    EXPECT_FALSE(context.create(c.extensions, false));
    EXPECT_EQ(context.error, "vkCreateInstance failed (no Vulkan driver?)");
    EXPECT_EQ(context.instance, VK_NULL_HANDLE);
    EXPECT_EQ(context.device, VK_NULL_HANDLE);
    EXPECT_EQ(context.debug_messenger, VK_NULL_HANDLE);
  }
  // setenv changes the whole process, and the last case leaves a path with no driver, so the
  // software driver is chosen again for whatever runs next.
  test::pin_lavapipe();
}

// Calls the callback directly with made-up data, so the severity filter and the exact text are
// tested without a layer having to raise a message.
TEST_F(PlainContext, DebugMessagesFromWarningUpArePrinted) {
  struct Case {
    VkDebugUtilsMessageSeverityFlagBitsEXT severity;
    const char* message;
    const char* printed;
  };
  const Case cases[] = {
      {VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT, "chatter", ""},
      {VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, "loaded a layer", ""},
      {VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, "slow path", "vulkan: slow path\n"},
      {VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, "VUID-x: bad", "vulkan: VUID-x: bad\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    VkDebugUtilsMessengerCallbackDataEXT data{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
    data.pMessage = c.message;
    // Capture starts just before the call and ends at GetCapturedStderr, so each case sees only
    // its own output. Nothing printed gives an empty string, as the verbose and info cases expect.
    testing::internal::CaptureStderr();
    const VkBool32 abort_call =
        vulkan_debug_message(c.severity, VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
    // In Vulkan a callback that returns VK_TRUE asks for the call that raised the message to be
    // aborted, so even an error must give VK_FALSE.
    EXPECT_EQ(abort_call, VK_FALSE);
  }
}

// A real mistake (a buffer of size 0) reaches standard error as a "vulkan:"
// line naming the rule broken, only with validation asked for.
TEST_F(PlainContext, ValidationPrintsTheLayersErrors) {
  for (bool validation : {true, false}) {
    SCOPED_TRACE(validation ? "validation" : "no validation");
    VulkanContext c;
    ASSERT_TRUE(c.create({}, validation)) << c.error;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = 0;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    // Capture begins after create, so messages from setting up the context do not count.
    testing::internal::CaptureStderr();
    // Size 0 is invalid use, so the driver may accept or refuse it and neither outcome is checked.
    // A buffer that does get made is destroyed, so it does not outlive its device.
    if (vkCreateBuffer(c.device, &info, nullptr, &buffer) == VK_SUCCESS) vkDestroyBuffer(c.device, buffer, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    if (validation) {
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(err.rfind("vulkan: ", 0), 0u) << err;
      EXPECT_NE(err.find("VUID-VkBufferCreateInfo-size-00912"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

class ResourceTest : public VulkanTest {};

TEST_F(ResourceTest, BufferGrowsButNeverShrinksAndKeepsItsMapping) {
  GpuBuffer b;
  // Size 0 on an empty holder succeeds and makes nothing.
  EXPECT_TRUE(b.ensure(ctx(), 0, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
  EXPECT_EQ(b.buffer, VK_NULL_HANDLE);
  EXPECT_EQ(b.mapped, nullptr);
  EXPECT_EQ(b.capacity, 0u);
  b.write("ignored", 7, 0);  // not mapped: nothing happens

  ASSERT_TRUE(b.ensure(ctx(), 1000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
  EXPECT_EQ(b.device, ctx().device);
  ASSERT_NE(b.buffer, VK_NULL_HANDLE);
  ASSERT_NE(b.mapped, nullptr);
  EXPECT_EQ(b.capacity, 1000u);
  const char text[] = "abcdefgh";
  // Bytes 990 to 997, close to the end of the 1000, so the checks below also cover the far part of
  // the mapping.
  b.write(text, 8, 990);
  b.write(text, 0, 0);  // length 0: nothing happens
  EXPECT_EQ(std::memcmp(static_cast<const char*>(b.mapped) + 990, text, 8), 0);

  const VkBuffer first = b.buffer;
  void* const mapping = b.mapped;
  // The equal size 1000 is the boundary: only a request above the capacity may replace the buffer.
  // Size 0 must not empty a holder that is in use.
  for (uint64_t smaller : {uint64_t{1000}, uint64_t{500}, uint64_t{1}, uint64_t{0}}) {
    SCOPED_TRACE(smaller);
    EXPECT_TRUE(b.ensure(ctx(), smaller, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
    EXPECT_EQ(b.buffer, first);
    EXPECT_EQ(b.mapped, mapping);
    EXPECT_EQ(b.capacity, 1000u);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(b.mapped) + 990, text, 8), 0);
  }

  // Growing may replace both buffer and mapping, so first and mapping are not used after this, and
  // the old contents are not expected to survive. The usage changes here too.
  ASSERT_TRUE(b.ensure(ctx(), 4096, VK_BUFFER_USAGE_TRANSFER_DST_BIT));
  EXPECT_EQ(b.capacity, 4096u);
  ASSERT_NE(b.mapped, nullptr);
  // 4088 + 8 = 4096, so the write ends exactly at the new capacity.
  b.write(text, 8, 4088);  // the whole new size is writable
  EXPECT_EQ(std::memcmp(static_cast<const char*>(b.mapped) + 4088, text, 8), 0);

  b.destroy();
  EXPECT_EQ(b.buffer, VK_NULL_HANDLE);
  EXPECT_EQ(b.memory, VK_NULL_HANDLE);
  EXPECT_EQ(b.mapped, nullptr);
  EXPECT_EQ(b.capacity, 0u);
  // A second destroy finds only null handles and must do nothing.
  b.destroy();
  // Anything left over shows in the layer's leak report when the device goes.
}

// Each create after the first finds the image of the case before still in place, with no destroy
// between them, so create itself has to release the old image, memory and view.
TEST_F(ResourceTest, ImageMadeAgainReleasesTheOldOne) {
  struct Case {
    VkFormat format;
    VkImageUsageFlags usage;
    VkImageAspectFlags aspect;
    VkSampleCountFlagBits samples;
  };
  // The cases change format, usage, aspect and sample count from one to the next, so nothing of
  // the old image can simply be kept.
  const Case cases[] = {
      {VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
       VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT},
      {VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT,
       VK_SAMPLE_COUNT_4_BIT},
      {VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
       VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_4_BIT},
  };
  GpuImage image;
  image.destroy();  // harmless when empty
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_TRUE(image.create(ctx(), c.format, 40, 24, c.usage, c.aspect, c.samples));
    EXPECT_EQ(image.device, ctx().device);
    EXPECT_NE(image.image, VK_NULL_HANDLE);
    EXPECT_NE(image.memory, VK_NULL_HANDLE);
    EXPECT_NE(image.view, VK_NULL_HANDLE);
  }
  // Only the last case's image is left to release here; the second destroy below runs on the
  // emptied holder.
  image.destroy();
  EXPECT_EQ(image.image, VK_NULL_HANDLE);
  EXPECT_EQ(image.memory, VK_NULL_HANDLE);
  EXPECT_EQ(image.view, VK_NULL_HANDLE);
  image.destroy();
}

}  // namespace
}  // namespace kavri::gpu
