// The Vulkan instance, the chosen physical device, the logical device and its
// one graphics queue, which every GPU object of a windowed run hangs off: the
// window and swapchain, the texture cache, the renderer, the offscreen targets
// and the presenter all borrow one context and are destroyed before it.
//
// The context knows nothing of window systems: whoever opens a surface passes
// the instance extensions it needs to create(). With validation asked for, the
// Khronos validation layer is enabled when installed and a messenger prints
// its warnings and errors as "vulkan: ..." lines on standard error.
//
// The choices the context makes (instance extensions and layers, the device,
// its queue family, extensions and features, memory types, the depth format)
// are also free functions over plain capability data, so that they can be
// checked against machines this one is not.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kavri::gpu {

// The API version the instance asks for: Vulkan 1.1.
inline constexpr uint32_t kApiVersion = VK_MAKE_API_VERSION(0, 1, 1, 0);
inline constexpr char kValidationLayer[] = "VK_LAYER_KHRONOS_validation";

class VulkanContext {
 public:
  VulkanContext() = default;
  VulkanContext(const VulkanContext&) = delete;
  VulkanContext& operator=(const VulkanContext&) = delete;
  ~VulkanContext();

  // Creates the instance with `instance_extensions` (in their order; the ones
  // a window surface needs, or none), the messenger when `validation`, and
  // the device. `instance_chain` is put at the head of the instance create
  // info's pNext chain (null for none; tests add validation features and a
  // messenger of their own there). False with the reason in `error`, and
  // nothing left created.
  bool create(const std::vector<std::string>& instance_extensions, bool validation,
              const void* instance_chain = nullptr);
  // Chooses the physical device, records its name and features, creates the
  // device and fetches the queue.
  bool create_device();
  // Waits for the device to be idle, then destroys the device, the messenger
  // and the instance; each step is skipped when its handle is null, so it may
  // run again.
  void destroy();

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT debug_messenger = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  bool sampler_anisotropy = false;
  std::string device_name;
  std::string error;  // the last failure

 private:
  bool surface_ = false;  // the instance has VK_KHR_surface
};

// The messenger's callback: prints "vulkan: <message>\n" on standard error for
// warnings and errors and returns false (the call goes on).
VKAPI_ATTR VkBool32 VKAPI_CALL vulkan_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT types,
                                                    const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                    void* user);

// What the instance is created with, given what the loader offers.
struct InstancePlan {
  std::vector<std::string> extensions;  // in enabling order
  std::vector<std::string> layers;
  VkInstanceCreateFlags flags = 0;
  bool validation = false;  // still on: a messenger is to be made
};

// The caller's extensions in their order, then the portability enumeration
// (with its create flag) when offered, then, with validation, the debug-utils
// extension when offered; validation is dropped when it is not. With
// validation still on, the Khronos validation layer when it is offered.
InstancePlan plan_instance(const std::vector<std::string>& wanted, const std::vector<std::string>& offered_extensions,
                           const std::vector<std::string>& offered_layers, bool validation);

// What device choice looks at.
struct DeviceCandidate {
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  bool fragment_stores_and_atomics = false;
};

// 4 with fragmentStoresAndAtomics, plus 2 for a discrete and 1 for an
// integrated GPU.
int device_score(const DeviceCandidate& candidate);
// The index of the highest score, the first of equals; -1 when there is none.
int choose_device(std::span<const DeviceCandidate> candidates);
// The first family with graphics; -1 when none has it.
int pick_graphics_queue_family(std::span<const VkQueueFamilyProperties> families);
// The swapchain extension when the instance has the surface extension it
// depends on (any context a window uses), the portability subset when
// offered.
std::vector<std::string> device_extensions(const std::vector<std::string>& offered, bool surface);
// Exactly fragmentStoresAndAtomics, independentBlend and samplerAnisotropy,
// each when supported.
VkPhysicalDeviceFeatures enabled_features(const VkPhysicalDeviceFeatures& supported);

// The first memory type, in index order, allowed by `type_bits` whose flags
// include all of `required`; -1 when none.
int find_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t type_bits,
                     VkMemoryPropertyFlags required);
int find_memory_type(VkPhysicalDevice physical_device, uint32_t type_bits, VkMemoryPropertyFlags required);

// The first of D32_SFLOAT, D32_SFLOAT_S8_UINT, D24_UNORM_S8_UINT and D16_UNORM
// whose optimal-tiling features include depth-stencil attachment; UNDEFINED
// when none does.
VkFormat pick_depth_format(const std::function<VkFormatFeatureFlags(VkFormat)>& optimal_tiling_features);
VkFormat pick_depth_format(VkPhysicalDevice physical_device);

}  // namespace kavri::gpu
