/*
 * Creates a Vulkan instance, picks a physical device, opens one graphics queue on it and takes it
 * all down again. create() plans the instance from what the loader offers, then create_device()
 * scores the devices and enables a short list of features and extensions. The planning and scoring
 * work on plain data, apart from the calls that query the driver. A failed create() leaves a
 * reason in `error` and no instance or device.
 */
#include "graphics/vulkan/vulkan_context.h"

#include <algorithm>
#include <cstdio>

namespace kavri::gpu {

namespace {

constexpr char kPortabilityEnumeration[] = "VK_KHR_portability_enumeration";
constexpr char kDebugUtils[] = "VK_EXT_debug_utils";
constexpr char kSurface[] = "VK_KHR_surface";
constexpr char kSwapchain[] = "VK_KHR_swapchain";
constexpr char kPortabilitySubset[] = "VK_KHR_portability_subset";

bool contains(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The result points into the strings of `names`, which must outlive it and stay unchanged.
std::vector<const char*> c_names(const std::vector<std::string>& names) {
  std::vector<const char*> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(n.c_str());
  return out;
}

// A failed query gives an empty list, which plan_instance() treats as nothing offered.
std::vector<std::string> offered_instance_extensions() {
  uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkExtensionProperties> props(count);
  // The list can grow between the two calls. Vulkan then returns VK_INCOMPLETE, which is above
  // VK_SUCCESS and so accepted, and `count` says how many entries were written.
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, props.data()) < VK_SUCCESS) return {};
  std::vector<std::string> out;
  for (uint32_t i = 0; i < count; ++i) out.emplace_back(props[i].extensionName);
  return out;
}

std::vector<std::string> offered_layers() {
  uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkLayerProperties> props(count);
  if (vkEnumerateInstanceLayerProperties(&count, props.data()) < VK_SUCCESS) return {};
  std::vector<std::string> out;
  for (uint32_t i = 0; i < count; ++i) out.emplace_back(props[i].layerName);
  return out;
}

std::vector<std::string> offered_device_extensions(VkPhysicalDevice physical_device) {
  uint32_t count = 0;
  if (vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkExtensionProperties> props(count);
  if (vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, props.data()) < VK_SUCCESS) return {};
  std::vector<std::string> out;
  for (uint32_t i = 0; i < count; ++i) out.emplace_back(props[i].extensionName);
  return out;
}

}  // namespace

VKAPI_ATTR VkBool32 VKAPI_CALL vulkan_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT types,
                                                    const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                    void* user) {
  // The severity bits rise with importance, so one comparison keeps warnings and errors.
  if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
    std::fprintf(stderr, "vulkan: %s\n", data && data->pMessage ? data->pMessage : "");
  // VK_FALSE lets the Vulkan call that caused the message carry on.
  return VK_FALSE;
}

// Wanted extensions are passed on untested, so one that is not available makes vkCreateInstance
// fail. The ones added here are checked against the offer first.
InstancePlan plan_instance(const std::vector<std::string>& wanted, const std::vector<std::string>& offered_extensions,
                           const std::vector<std::string>& offered_layer_names, bool validation) {
  InstancePlan plan;
  plan.extensions = wanted;
  // The loader lists portability drivers only when both the extension and the flag are given.
  // Without them, a machine that has no other driver would seem to have no device.
  if (contains(offered_extensions, kPortabilityEnumeration)) {
    plan.extensions.emplace_back(kPortabilityEnumeration);
    plan.flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
  }
  // Messages arrive through debug utils, so without it validation is given up whole. With it but
  // no layer, validation stays true and create() still makes the messenger.
  if (validation) {
    if (contains(offered_extensions, kDebugUtils))
      plan.extensions.emplace_back(kDebugUtils);
    else
      validation = false;
  }
  if (validation && contains(offered_layer_names, kValidationLayer)) plan.layers.emplace_back(kValidationLayer);
  plan.validation = validation;
  return plan;
}

// The 4 for fragment stores and atomics outweighs any device type: an integrated GPU with them
// scores 5 and beats a discrete one without, which scores 2.
int device_score(const DeviceCandidate& candidate) {
  int score = candidate.fragment_stores_and_atomics ? 4 : 0;
  if (candidate.type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) score += 2;
  if (candidate.type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU) score += 1;
  return score;
}

int choose_device(std::span<const DeviceCandidate> candidates) {
  int best = -1;
  int best_score = -1;  // below every score, so the first device is a candidate
  for (size_t i = 0; i < candidates.size(); ++i) {
    const int score = device_score(candidates[i]);
    // The strict comparison leaves a tie with the device listed first. An empty list never gets
    // here, and the result is then -1.
    if (score > best_score) {
      best = static_cast<int>(i);
      best_score = score;
    }
  }
  return best;
}

// A graphics family also supports transfers and blits, so the one queue can run texture uploads as
// well as drawing.
int pick_graphics_queue_family(std::span<const VkQueueFamilyProperties> families) {
  for (size_t i = 0; i < families.size(); ++i)
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> device_extensions(const std::vector<std::string>& offered, bool surface) {
  // A swapchain needs a surface: enabling it on an instance without one is
  // invalid, so a context with no window does without.
  std::vector<std::string> out;
  if (surface) out.emplace_back(kSwapchain);
  // Vulkan requires this extension to be enabled on a device that offers it.
  if (contains(offered, kPortabilitySubset)) out.emplace_back(kPortabilitySubset);
  return out;
}

// Copying from the supported features means nothing is requested that the device lacks, which
// would make vkCreateDevice fail. All others stay off, so code that needs another feature must add
// it here.
VkPhysicalDeviceFeatures enabled_features(const VkPhysicalDeviceFeatures& supported) {
  VkPhysicalDeviceFeatures f{};
  f.fragmentStoresAndAtomics = supported.fragmentStoresAndAtomics;
  f.independentBlend = supported.independentBlend;
  f.samplerAnisotropy = supported.samplerAnisotropy;
  return f;
}

int find_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t type_bits,
                     VkMemoryPropertyFlags required) {
  // Bit i of type_bits allows type i, and the bound of 32 keeps the shift within the word. With
  // type_bits 0b110, device-local types 0 and 2 and a host-visible type 1, asking for device-local
  // gives 2: type 0 is not allowed and type 1 lacks the flag.
  for (uint32_t i = 0; i < memory.memoryTypeCount && i < 32; ++i)
    if ((type_bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & required) == required)
      return static_cast<int>(i);
  return -1;
}

int find_memory_type(VkPhysicalDevice physical_device, uint32_t type_bits, VkMemoryPropertyFlags required) {
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(physical_device, &memory);
  return find_memory_type(memory, type_bits, required);
}

// The first usable format in the list wins, and VK_FORMAT_UNDEFINED means none is. Only optimal
// tiling is tested, so the depth image must use it. Taking a function lets the choice run without
// a device.
VkFormat pick_depth_format(const std::function<VkFormatFeatureFlags(VkFormat)>& optimal_tiling_features) {
  for (VkFormat format : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT,
                          VK_FORMAT_D16_UNORM})
    if (optimal_tiling_features(format) & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) return format;
  return VK_FORMAT_UNDEFINED;
}

VkFormat pick_depth_format(VkPhysicalDevice physical_device) {
  return pick_depth_format([physical_device](VkFormat format) {
    VkFormatProperties props{};
    vkGetPhysicalDeviceFormatProperties(physical_device, format, &props);
    return props.optimalTilingFeatures;
  });
}

VulkanContext::~VulkanContext() { destroy(); }

// Whatever an earlier call made is destroyed first, so handles taken from it are dead once this is
// called again.
bool VulkanContext::create(const std::vector<std::string>& instance_extensions, bool validation,
                           const void* instance_chain) {
  destroy();
  error.clear();

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "kavri-recomp";
  app.applicationVersion = 0;
  app.pEngineName = nullptr;
  app.engineVersion = 0;
  app.apiVersion = kApiVersion;

  const InstancePlan plan = plan_instance(instance_extensions, offered_instance_extensions(),
                                          validation ? offered_layers() : std::vector<std::string>{}, validation);
  // create_device() reads this to decide whether to enable the swapchain.
  surface_ = contains(plan.extensions, kSurface);
  // These pointers lead into `plan`, which therefore has to live until vkCreateInstance returns.
  const std::vector<const char*> extensions = c_names(plan.extensions);
  const std::vector<const char*> layers = c_names(plan.layers);

  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pNext = instance_chain;
  info.flags = plan.flags;
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
    instance = VK_NULL_HANDLE;
    error = "vkCreateInstance failed (no Vulkan driver?)";
    return false;
  }

  if (plan.validation) {
    // An extension function like this has to be fetched through the instance. If it is missing or
    // fails, the context goes on without messages.
    auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create_messenger) {
      VkDebugUtilsMessengerCreateInfoEXT m{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
      m.messageSeverity =
          VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
      m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
      m.pfnUserCallback = vulkan_debug_message;
      if (create_messenger(instance, &m, nullptr, &debug_messenger) != VK_SUCCESS) debug_messenger = VK_NULL_HANDLE;
    }
  }

  if (!create_device()) {
    const std::string reason = error;
    destroy();
    error = reason;
    return false;
  }
  return true;
}

bool VulkanContext::create_device() {
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  if (count) vkEnumeratePhysicalDevices(instance, &count, devices.data());
  // The second call may report fewer devices than the first. Without the trim, null handles left
  // at the end would be queried below.
  devices.resize(count);
  if (devices.empty()) {
    error = "no Vulkan device";
    return false;
  }

  std::vector<DeviceCandidate> candidates;
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties props{};
    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceProperties(d, &props);
    vkGetPhysicalDeviceFeatures(d, &features);
    // Pushed in the order of `devices`, because the index that choose_device() returns is used on
    // that list.
    candidates.push_back({props.deviceType, features.fragmentStoresAndAtomics == VK_TRUE});
  }
  // The index cannot be -1, as the list is not empty and no score is below 0.
  physical_device = devices[choose_device(candidates)];

  VkPhysicalDeviceProperties props{};
  VkPhysicalDeviceFeatures supported{};
  vkGetPhysicalDeviceProperties(physical_device, &props);
  vkGetPhysicalDeviceFeatures(physical_device, &supported);
  device_name = props.deviceName;
  // Agrees with what enabled_features() turns on, so TextureCache::sampler() can test it before
  // asking for anisotropy.
  sampler_anisotropy = supported.samplerAnisotropy == VK_TRUE;

  // Kept in a named variable because `extensions` only points into these strings, and
  // vkCreateDevice reads them further down.
  const std::vector<std::string> extension_names = device_extensions(offered_device_extensions(physical_device), surface_);
  const std::vector<const char*> extensions = c_names(extension_names);

  uint32_t family_count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, nullptr);
  std::vector<VkQueueFamilyProperties> families(family_count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, families.data());
  const int family = pick_graphics_queue_family(families);
  if (family < 0) {
    error = "no graphics queue";
    return false;
  }
  queue_family = static_cast<uint32_t>(family);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue_info.queueFamilyIndex = queue_family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;

  const VkPhysicalDeviceFeatures features = enabled_features(supported);
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue_info;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.pEnabledFeatures = &features;
  if (vkCreateDevice(physical_device, &info, nullptr, &device) != VK_SUCCESS) {
    device = VK_NULL_HANDLE;
    error = "vkCreateDevice failed";
    return false;
  }
  // Index 0 is the one queue requested above. It belongs to the device and goes with it.
  vkGetDeviceQueue(device, queue_family, 0, &queue);
  return true;
}

// The order matters: the device and the messenger are children of the instance and must go before
// it. Objects made from the device must already have been destroyed by their owners. Each handle
// is tested and cleared, so a repeat or a half-finished create() is accepted.
void VulkanContext::destroy() {
  if (device) {
    vkDeviceWaitIdle(device);
    vkDestroyDevice(device, nullptr);
    device = VK_NULL_HANDLE;
  }
  if (debug_messenger) {
    auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy_messenger) destroy_messenger(instance, debug_messenger, nullptr);
    debug_messenger = VK_NULL_HANDLE;
  }
  if (instance) {
    vkDestroyInstance(instance, nullptr);
    instance = VK_NULL_HANDLE;
  }
  // device_name, queue_family and sampler_anisotropy keep their last values, so test `device` to
  // learn whether the context is live.
  queue = VK_NULL_HANDLE;
  physical_device = VK_NULL_HANDLE;
}

}  // namespace kavri::gpu
