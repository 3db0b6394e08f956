// The choices the Vulkan side makes, on capability data of machines other
// than this one: instance extensions and layers, the device, its queue
// family, extensions and features, memory types, the depth format and the
// sample count of an offscreen target.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "graphics/vulkan/gpu_resources.h"
#include "graphics/vulkan/offscreen_target.h"
#include "graphics/vulkan/vulkan_context.h"

namespace kavri::gpu {
namespace {

using Names = std::vector<std::string>;

const std::string kSurface = "VK_KHR_surface";
const std::string kXcb = "VK_KHR_xcb_surface";
const std::string kPortability = "VK_KHR_portability_enumeration";
const std::string kDebugUtils = "VK_EXT_debug_utils";
const std::string kLayer = "VK_LAYER_KHRONOS_validation";

// The expected order is the caller's names, then portability enumeration, then debug utils, which
// goes in only when validation is asked for and the extension is offered.
TEST(InstancePlan, CallerExtensionsFirstThenPortabilityThenDebugUtilsOnlyWithValidation) {
  struct Case {
    const char* what;
    Names wanted, offered, layers;
    bool validation;
    Names extensions, enabled_layers;
    // validation_on follows debug utils and not the layer: with the layer missing it stays true,
    // while with debug utils missing it is false and the layer is left out although it is present.
    bool portability_flag, validation_on;
  };
  // Debug utils and portability stand before the surface name here but after it in the expected
  // lists, so a plan that kept the order of the offered names would fail.
  const Names all{kDebugUtils, kXcb, kPortability, kSurface};
  const Case cases[] = {
      {"validation with everything offered", {kSurface, kXcb}, all, {"VK_LAYER_MESA_overlay", kLayer}, true,
       {kSurface, kXcb, kPortability, kDebugUtils}, {kLayer}, true, true},
      {"no validation: no debug utils, no layer", {kSurface, kXcb}, all, {kLayer}, false,
       {kSurface, kXcb, kPortability}, {}, true, false},
      {"no debug utils offered: validation dropped, layer too", {kSurface}, {kSurface, kPortability}, {kLayer},
       true, {kSurface, kPortability}, {}, true, false},
      {"layer missing: messenger still made", {}, {kDebugUtils}, {}, true, {kDebugUtils}, {}, false, true},
      {"headless, nothing offered", {}, {}, {}, false, {}, {}, false, false},
      {"a wanted extension stays even when not offered", {"VK_KHR_wayland_surface"}, {}, {}, false,
       {"VK_KHR_wayland_surface"}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InstancePlan plan = plan_instance(c.wanted, c.offered, c.layers, c.validation);
    EXPECT_EQ(plan.extensions, c.extensions);
    EXPECT_EQ(plan.layers, c.enabled_layers);
    // The whole flags word is compared, so a stray bit fails too. Vulkan allows this bit only with
    // the portability extension enabled, which is why the cases set both or neither.
    EXPECT_EQ(plan.flags, c.portability_flag ? VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR : 0u);
    EXPECT_EQ(plan.validation, c.validation_on);
  }
}

constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto kVirtual = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
constexpr auto kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
constexpr auto kOther = VK_PHYSICAL_DEVICE_TYPE_OTHER;

// The scores add up as 4 for fragment stores and atomics, 2 for a discrete GPU, 1 for an
// integrated one and 0 for other types. The feature alone (4) therefore beats the best device
// without it (2).
TEST(DeviceChoice, ScoresFragmentStoresAboveDeviceType) {
  struct Case {
    DeviceCandidate device;
    int score;
  };
  const Case cases[] = {
      {{kDiscrete, true}, 6}, {{kIntegrated, true}, 5}, {{kCpu, true}, 4},      {{kVirtual, true}, 4},
      {{kOther, true}, 4},    {{kDiscrete, false}, 2},  {{kIntegrated, false}, 1}, {{kCpu, false}, 0},
      {{kVirtual, false}, 0}, {{kOther, false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.device.type << " stores " << c.device.fragment_stores_and_atomics);
    EXPECT_EQ(device_score(c.device), c.score);
  }
}

TEST(DeviceChoice, HighestScoreWinsAndTheFirstOfEquals) {
  struct Case {
    const char* what;
    std::vector<DeviceCandidate> devices;
    // Index into devices, with -1 only for an empty list. A score of 0 still counts as a choice,
    // so a search that demanded a score above 0 would fail the software device and "all zero"
    // cases.
    int chosen;
  };
  const Case cases[] = {
      {"two identical discrete GPUs", {{kDiscrete, true}, {kDiscrete, true}}, 0},
      {"discrete after integrated", {{kIntegrated, true}, {kDiscrete, true}}, 1},
      {"the feature outweighs a discrete GPU", {{kDiscrete, false}, {kCpu, true}}, 1},
      {"only a software device, without the feature", {{kCpu, false}}, 0},
      {"all zero: the first", {{kOther, false}, {kCpu, false}, {kVirtual, false}}, 0},
      {"integrated without the feature beats zero", {{kCpu, false}, {kIntegrated, false}}, 1},
      {"the best in the middle", {{kIntegrated, false}, {kDiscrete, true}, {kIntegrated, true}}, 1},
      {"no device", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(choose_device(c.devices), c.chosen);
  }
}

TEST(DeviceChoice, QueueFamilyExtensionsAndFeatures) {
  auto family = [](VkQueueFlags flags) {
    VkQueueFamilyProperties p{};
    p.queueFlags = flags;
    p.queueCount = 1;
    return p;
  };
  // Transfer-only and compute-only families come first, so taking family 0 or the first with
  // compute would give the wrong index. Families 2 and 3 both have graphics, and the lower index
  // is expected.
  const std::vector<VkQueueFamilyProperties> families{
      family(VK_QUEUE_TRANSFER_BIT), family(VK_QUEUE_COMPUTE_BIT),
      family(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT), family(VK_QUEUE_GRAPHICS_BIT)};
  EXPECT_EQ(pick_graphics_queue_family(families), 2);
  // The first two families alone hold no graphics bit, which gives -1 and not some fallback
  // family.
  EXPECT_EQ(pick_graphics_queue_family(std::vector<VkQueueFamilyProperties>(families.begin(), families.begin() + 2)),
            -1);

  // The subset extension is listed before the swapchain, the reverse of the expected result, and
  // the unknown name must not be picked up.
  const Names offered{"VK_EXT_foo", "VK_KHR_portability_subset", "VK_KHR_swapchain"};
  // The swapchain extension depends on the second argument alone and is requested even from an
  // empty offer, while the portability subset is added only when offered.
  EXPECT_EQ(device_extensions({}, true), Names{"VK_KHR_swapchain"});
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(device_extensions(offered, true), (Names{"VK_KHR_swapchain", "VK_KHR_portability_subset"}));
  // Without a surface on the instance there is no swapchain to make.
  EXPECT_EQ(device_extensions({}, false), Names{});
  // The subset stays without a surface because Vulkan requires it to be enabled on a device that
  // offers it.
  EXPECT_EQ(device_extensions(offered, false), Names{"VK_KHR_portability_subset"});

  // Every feature a device could offer: only the three asked for are enabled.
  VkPhysicalDeviceFeatures everything{};
  // VkPhysicalDeviceFeatures consists of VkBool32 members only, so it can be walked as an array
  // without naming each feature.
  auto* flags = reinterpret_cast<VkBool32*>(&everything);
  const size_t count = sizeof everything / sizeof(VkBool32);
  for (size_t i = 0; i < count; ++i) flags[i] = VK_TRUE;
  struct Case {
    bool stores, blend, anisotropy;
  };
  for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, true},
                       Case{false, false, false}}) {
    // Starting from a device that supports everything keeps the other features on offer in each
    // round, so one that is passed through by mistake shows up in the count below.
    VkPhysicalDeviceFeatures supported = everything;
    supported.fragmentStoresAndAtomics = c.stores;
    supported.independentBlend = c.blend;
    supported.samplerAnisotropy = c.anisotropy;
    const VkPhysicalDeviceFeatures on = enabled_features(supported);
    EXPECT_EQ(on.fragmentStoresAndAtomics, VkBool32(c.stores));
    EXPECT_EQ(on.independentBlend, VkBool32(c.blend));
    EXPECT_EQ(on.samplerAnisotropy, VkBool32(c.anisotropy));
    const auto* on_flags = reinterpret_cast<const VkBool32*>(&on);
    size_t enabled = 0;
    for (size_t i = 0; i < count; ++i) enabled += on_flags[i] == VK_TRUE;
    // Together with the three checks above, the total proves that nothing else is on. For {false,
    // true, false} it must be 0 + 1 + 0 = 1, and one extra feature would make it 2.
    EXPECT_EQ(enabled, size_t(c.stores) + c.blend + c.anisotropy);
  }
}

constexpr VkMemoryPropertyFlags kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// Builds a memory description whose type i has flags[i]. Everything else stays zero, so each type
// points at heap 0, the single heap. The list must not exceed VK_MAX_MEMORY_TYPES, the fixed
// length of memoryTypes.
VkPhysicalDeviceMemoryProperties memory_types(const std::vector<VkMemoryPropertyFlags>& flags) {
  VkPhysicalDeviceMemoryProperties m{};
  m.memoryTypeCount = static_cast<uint32_t>(flags.size());
  for (size_t i = 0; i < flags.size(); ++i) m.memoryTypes[i].propertyFlags = flags[i];
  m.memoryHeapCount = 1;
  return m;
}

TEST(MemoryTypes, FirstAllowedTypeWithEveryRequiredFlag) {
  // A discrete GPU's usual set: local; visible+coherent; visible+coherent+cached; local+visible+coherent.
  const auto m = memory_types({kLocal, kVisible | kCoherent, kVisible | kCoherent | kCached,
                               kLocal | kVisible | kCoherent});
  struct Case {
    // Bit i allows type i, as in VkMemoryRequirements::memoryTypeBits. 0xE allows types 1 to 3, of
    // which only type 3 is device-local. 0xFFFFFFF0 starts at bit 4, beyond the four types
    // present, so nothing matches.
    uint32_t bits;
    // All of these flags must be on one type, which may have more. Visible alone gives type 1
    // although that is coherent too; local with cached gives -1, as type 0 has only the first and
    // type 2 only the second.
    VkMemoryPropertyFlags required;
    int type;
  };
  const Case cases[] = {
      {0xF, kLocal, 0},
      {0xE, kLocal, 3},  // type 0 not allowed
      {0xF, kVisible, 1},
      {0xF, kVisible | kCoherent | kCached, 2},
      {0xF, kLocal | kCached, -1},
      {0x0, 0, -1},
      {0x4, 0, 2},  // nothing required: the first allowed
      {0xFFFFFFF0, 0, -1},  // bits above the types present
  };
  for (const Case& c : cases) {
    // The masks are printed in decimal, so 0xF appears as 15.
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << " required " << c.required);
    EXPECT_EQ(find_memory_type(m, c.bits, c.required), c.type);
  }
}

// Host reads from uncached memory are slow, so a buffer that transfers write into gets a cached
// type if one is allowed. Otherwise the choice falls back to the first visible and coherent type.
TEST(MemoryTypes, ReadBackBuffersPreferCachedMemory) {
  const auto m = memory_types({kLocal, kVisible | kCoherent, kVisible | kCoherent | kCached});
  // Type 0 is cached but not coherent. Reading it would need vkInvalidateMappedMemoryRanges first,
  // so type 1 is expected even for read-back.
  const auto non_coherent = memory_types({kVisible | kCached, kVisible | kCoherent});
  struct Case {
    const char* what;
    const VkPhysicalDeviceMemoryProperties* memory;
    uint32_t bits;
    // The transfer destination bit decides, whatever other bits accompany it. With mask 0x7 it
    // selects type 2, while vertex or uniform usage selects type 1.
    VkBufferUsageFlags usage;
    int type;
  };
  const Case cases[] = {
      {"read-back target: cached", &m, 0x7, VK_BUFFER_USAGE_TRANSFER_DST_BIT, 2},
      {"read-back with more usage: cached", &m, 0x7, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
       2},
      {"vertex data: the first visible one", &m, 0x7, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 1},
      {"uniforms: the first visible one", &m, 0x7, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, 1},
      {"read-back, cached type not allowed", &m, 0x3, VK_BUFFER_USAGE_TRANSFER_DST_BIT, 1},
      {"only device-local allowed", &m, 0x1, VK_BUFFER_USAGE_TRANSFER_DST_BIT, -1},
      {"cached but not coherent is never taken", &non_coherent, 0x3, VK_BUFFER_USAGE_TRANSFER_DST_BIT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(buffer_memory_type(*c.memory, c.bits, c.usage), c.type);
  }
}

// The cases fix the order D32, D32S8, D24S8, D16. A format counts only with the depth-stencil
// attachment feature, and VK_FORMAT_UNDEFINED reports that none of the four has it.
TEST(DepthFormat, FirstUsableInPreferenceOrder) {
  constexpr VkFormatFeatureFlags kAttachment = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
  constexpr VkFormatFeatureFlags kSampled = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  struct Case {
    const char* what;
    // Formats are looked up by key, so the order in which a case writes them has no effect on the
    // choice.
    std::map<VkFormat, VkFormatFeatureFlags> features;
    VkFormat chosen;
  };
  const Case cases[] = {
      {"all four", {{VK_FORMAT_D16_UNORM, kAttachment}, {VK_FORMAT_D24_UNORM_S8_UINT, kAttachment},
                    {VK_FORMAT_D32_SFLOAT_S8_UINT, kAttachment}, {VK_FORMAT_D32_SFLOAT, kAttachment}},
       VK_FORMAT_D32_SFLOAT},
      {"only D16", {{VK_FORMAT_D16_UNORM, kAttachment}}, VK_FORMAT_D16_UNORM},
      {"D24S8 before D16", {{VK_FORMAT_D16_UNORM, kAttachment}, {VK_FORMAT_D24_UNORM_S8_UINT, kAttachment}},
       VK_FORMAT_D24_UNORM_S8_UINT},
      {"D32S8 before D24S8", {{VK_FORMAT_D24_UNORM_S8_UINT, kAttachment}, {VK_FORMAT_D32_SFLOAT_S8_UINT, kAttachment}},
       VK_FORMAT_D32_SFLOAT_S8_UINT},
      {"sampled only is not enough", {{VK_FORMAT_D32_SFLOAT, kSampled}, {VK_FORMAT_D16_UNORM, kSampled | kAttachment}},
       VK_FORMAT_D16_UNORM},
      {"none", {{VK_FORMAT_D32_SFLOAT, kSampled}}, VK_FORMAT_UNDEFINED},
      {"other formats do not count", {{VK_FORMAT_S8_UINT, kAttachment}, {VK_FORMAT_X8_D24_UNORM_PACK32, kAttachment}},
       VK_FORMAT_UNDEFINED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A format missing from the map reports no features, as a device does for one it cannot use.
    // find() is needed because the map is const here and operator[] would insert.
    EXPECT_EQ(pick_depth_format([&](VkFormat f) {
                auto it = c.features.find(f);
                return it == c.features.end() ? VkFormatFeatureFlags{0} : it->second;
              }),
              c.chosen);
  }
}

// Only counts set in both masks qualify. Colour 1, 2, 4, 8 with depth 1, 2, 4 leaves 1, 2, 4, so a
// request for 16 gives 4. A request between two counts rounds down, as 6 does to 4.
TEST(SampleCount, HighestSupportedByBothNotAboveTheRequest) {
  // Each of these Vulkan bits has the value of its sample count (VK_SAMPLE_COUNT_4_BIT is 4), so
  // the masks can be compared with plain requested numbers.
  constexpr VkSampleCountFlags k1 = VK_SAMPLE_COUNT_1_BIT, k2 = VK_SAMPLE_COUNT_2_BIT, k4 = VK_SAMPLE_COUNT_4_BIT,
                               k8 = VK_SAMPLE_COUNT_8_BIT, k16 = VK_SAMPLE_COUNT_16_BIT, k32 = VK_SAMPLE_COUNT_32_BIT;
  struct Case {
    VkSampleCountFlags colour, depth;
    // The result is at least 1, even for a request of 0 or for two empty masks, so it can serve as
    // a sample count without a further check.
    uint32_t requested, chosen;
  };
  const Case cases[] = {
      {k1 | k2 | k4 | k8, k1 | k2 | k4, 16, 4},  // depth limits it
      {k1 | k2 | k4 | k8, k1 | k2 | k4 | k8, 6, 4},
      {k1 | k2 | k4 | k8, k1 | k2 | k4 | k8, 8, 8},
      {k1 | k2 | k4 | k8, k1 | k2 | k4 | k8, 1, 1},
      {k1 | k2 | k4 | k8, k1 | k2 | k4 | k8, 0, 1},
      {k1 | k4, k1 | k4, 2, 1},  // this machine's software device has no 2
      {k1 | k4, k1 | k4, 3, 1},
      {k1 | k4, k1 | k4, 4, 4},
      {k1 | k4, k1 | k4, 16, 4},
      {k1 | k2 | k4 | k8 | k16 | k32, k1 | k2 | k4 | k8 | k16 | k32, 64, 16},  // never above 16
      {k1 | k2, k1 | k2 | k4, 4, 2},
      {k1 | k8, k1 | k4, 8, 1},  // no count common to both above 1
      {0, 0, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour " << c.colour << " depth " << c.depth << " requested " << c.requested);
    EXPECT_EQ(choose_sample_count(c.colour, c.depth, c.requested), c.chosen);
  }
}

}  // namespace
}  // namespace kavri::gpu
