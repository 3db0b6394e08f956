// Vulkan in tests: the software device (lavapipe) and no other, the Khronos
// validation layer with synchronization validation on, and every error it
// reports made a test failure, from instance creation to the leak checks at
// device destruction.
//
//   class MyTest : public kavri::test::VulkanTest {};
//   TEST_F(MyTest, Draws) { ... ctx() ... }   // objects made in the test body
//                                             // or as fixture members are
//                                             // released before the context
//
// A test that needs surface extensions (a window) calls
// recreate_context({...}) first.
#pragma once

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/vulkan/vulkan_context.h"

namespace kavri::test {

inline constexpr char kLavapipeIcd[] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// Makes the loader see lavapipe only. Call before the process's first Vulkan
// call (the fixture does).
inline void pin_lavapipe() { ::setenv("VK_ICD_FILENAMES", kLavapipeIcd, 1); }

inline bool validation_layer_installed() {
  uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  for (const VkLayerProperties& l : layers)
    if (std::string(l.layerName) == gpu::kValidationLayer) return true;
  return false;
}

// The warnings and errors the validation layer reported.
class ValidationLog {
 public:
  static VKAPI_ATTR VkBool32 VKAPI_CALL record(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                               VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT* data,
                                               void* user) {
    auto* log = static_cast<ValidationLog*>(user);
    const std::string text = data && data->pMessage ? data->pMessage : "";
    std::lock_guard<std::mutex> lock(log->mutex_);
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
      log->errors_.push_back(text);
    else if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
      log->warnings_.push_back(text);
    return VK_FALSE;
  }
  std::vector<std::string> errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  std::vector<std::string> warnings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return warnings_;
  }
  VkDebugUtilsMessengerCreateInfoEXT messenger_info() {
    VkDebugUtilsMessengerCreateInfoEXT m{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    m.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                    VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    m.pfnUserCallback = &ValidationLog::record;
    m.pUserData = this;
    return m;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
};

// A context made by VulkanContext::create on lavapipe with validation, plus
// synchronization validation and a messenger of its own that logs what the
// layer says (one chained into instance creation for what happens there and
// at instance destruction, one for the instance's life).
class ValidatedContext {
 public:
  ValidatedContext() = default;
  ValidatedContext(const ValidatedContext&) = delete;
  ValidatedContext& operator=(const ValidatedContext&) = delete;
  ~ValidatedContext() { destroy(); }

  // False with the reason in `why`.
  bool create(const std::vector<std::string>& instance_extensions, std::string& why) {
    destroy();
    pin_lavapipe();
    if (!std::filesystem::exists(kLavapipeIcd)) {
      why = std::string("no lavapipe driver at ") + kLavapipeIcd + " (scripts/setup installs mesa-vulkan-drivers)";
      return false;
    }
    if (!validation_layer_installed()) {
      why = "the Khronos validation layer is not installed (scripts/setup installs vulkan-validationlayers)";
      return false;
    }
    creation_messenger_ = log.messenger_info();
    features_ = VkValidationFeaturesEXT{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    features_.pNext = &creation_messenger_;
    features_.enabledValidationFeatureCount = 1;
    features_.pEnabledValidationFeatures = &kSynchronization;
    std::vector<std::string> extensions = instance_extensions;
    extensions.emplace_back("VK_EXT_validation_features");
    if (!context.create(extensions, true, &features_)) {
      why = context.error;
      return false;
    }
    if (!context.debug_messenger) {
      why = "the context made no messenger with validation on";
      return false;
    }
    auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(context.instance, "vkCreateDebugUtilsMessengerEXT"));
    const VkDebugUtilsMessengerCreateInfoEXT info = log.messenger_info();
    if (!create_messenger || create_messenger(context.instance, &info, nullptr, &messenger_) != VK_SUCCESS) {
      messenger_ = VK_NULL_HANDLE;
      why = "cannot make the test's messenger";
      return false;
    }
    // The test's messenger came after the device; make the device again so
    // that what the layer says about its creation is heard too.
    vkDestroyDevice(context.device, nullptr);
    context.device = VK_NULL_HANDLE;
    if (!context.create_device()) {
      why = context.error;
      return false;
    }
    return true;
  }

  // The device goes first, while the test's messenger still hears the
  // layer's report of objects left undestroyed; then the rest.
  void destroy() {
    if (context.device) {
      vkDeviceWaitIdle(context.device);
      vkDestroyDevice(context.device, nullptr);
      context.device = VK_NULL_HANDLE;
      context.queue = VK_NULL_HANDLE;
    }
    if (messenger_) {
      auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(context.instance, "vkDestroyDebugUtilsMessengerEXT"));
      if (destroy_messenger) destroy_messenger(context.instance, messenger_, nullptr);
      messenger_ = VK_NULL_HANDLE;
    }
    context.destroy();
  }

  gpu::VulkanContext context;
  ValidationLog log;

 private:
  static constexpr VkValidationFeatureEnableEXT kSynchronization =
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
  VkValidationFeaturesEXT features_{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  VkDebugUtilsMessengerCreateInfoEXT creation_messenger_{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
};

// Lists the messages, one a line, for a failure report.
inline std::string message_lines(const std::vector<std::string>& messages) {
  std::string out;
  for (const std::string& m : messages) out += "  " + m + "\n";
  return out;
}

// A fixture with a validated lavapipe context, made in SetUp (without
// surface extensions) and released in the destructor, after the derived
// fixture's members; any error the layer reported fails the test.
class VulkanTest : public ::testing::Test {
 protected:
  void SetUp() override { recreate_context({}); }

  ~VulkanTest() override {
    vulkan_.destroy();
    const std::vector<std::string> errors = vulkan_.log.errors();
    EXPECT_TRUE(errors.empty()) << "the validation layer reported " << errors.size() << " error(s):\n"
                                << message_lines(errors);
  }

  // Makes the context again with these instance extensions.
  void recreate_context(const std::vector<std::string>& instance_extensions) {
    std::string why;
    ASSERT_TRUE(vulkan_.create(instance_extensions, why)) << why;
  }

  gpu::VulkanContext& ctx() { return vulkan_.context; }
  // What the layer has reported so far.
  std::vector<std::string> validation_errors() const { return vulkan_.log.errors(); }
  std::vector<std::string> validation_warnings() const { return vulkan_.log.warnings(); }

  ValidatedContext vulkan_;
};

}  // namespace kavri::test
