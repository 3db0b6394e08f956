/*
 * Creates and releases Vulkan images and persistently mapped buffers, and wraps shader-module
 * creation and colour-image layout barriers. Both holders build in the order handle, memory,
 * binding, then view or mapping. A step that fails has its output put back to null before
 * destroy() runs, so destroy() releases just what was really made and one cleanup path serves each
 * stage. Neither holder waits for the GPU: a caller must know that submitted work is over before
 * it replaces or releases one.
 */
#include "graphics/vulkan/gpu_resources.h"

#include <cstring>

namespace kavri::gpu {

bool GpuImage::create(const VulkanContext& context, VkFormat format, uint32_t width, uint32_t height,
                      VkImageUsageFlags usage, VkImageAspectFlags aspect, VkSampleCountFlagBits samples) {
  destroy();
  device = context.device;
  if (!device) return false;

  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = samples;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // Vulkan leaves the output handle undefined when a call fails, so it is set to null before
  // destroy() tests it.
  if (vkCreateImage(device, &info, nullptr, &image) != VK_SUCCESS) {
    image = VK_NULL_HANDLE;
    destroy();
    return false;
  }

  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(device, image, &req);
  const int type = find_memory_type(context.physical_device, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = static_cast<uint32_t>(type);
  // A type of -1 has already been cast to 0xFFFFFFFF above; testing type first short-circuits, so
  // that index never reaches the driver.
  if (type < 0 || vkAllocateMemory(device, &alloc, nullptr, &memory) != VK_SUCCESS) {
    memory = VK_NULL_HANDLE;
    destroy();
    return false;
  }
  // Memory has to be bound before a view can be made, and the offset can be 0 because each image
  // has an allocation of its own.
  if (vkBindImageMemory(device, image, memory, 0) != VK_SUCCESS) {
    destroy();
    return false;
  }

  VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  v.image = image;
  v.viewType = VK_IMAGE_VIEW_TYPE_2D;
  v.format = format;
  v.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                  VK_COMPONENT_SWIZZLE_IDENTITY};
  v.subresourceRange = {aspect, 0, 1, 0, 1};
  if (vkCreateImageView(device, &v, nullptr, &view) != VK_SUCCESS) {
    view = VK_NULL_HANDLE;
    destroy();
    return false;
  }
  return true;
}

// The handles go in reverse order of creation, and clearing them with the device makes a second
// call do nothing.
void GpuImage::destroy() {
  if (device) {
    if (view) vkDestroyImageView(device, view, nullptr);
    if (image) vkDestroyImage(device, image, nullptr);
    if (memory) vkFreeMemory(device, memory, nullptr);
  }
  view = VK_NULL_HANDLE;
  image = VK_NULL_HANDLE;
  memory = VK_NULL_HANDLE;
  device = VK_NULL_HANDLE;
}

// Cached memory matters for read-back because CPU reads from uncached mappings are slow. For
// example, with type 1 visible and coherent, type 2 also cached and type_bits 0b110, a
// TRANSFER_DST buffer gets 2 and a vertex buffer gets 1; with type_bits 0b010 both get 1.
int buffer_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t type_bits, VkBufferUsageFlags usage) {
  constexpr VkMemoryPropertyFlags visible =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  if (usage & VK_BUFFER_USAGE_TRANSFER_DST_BIT) {
    const int cached = find_memory_type(memory, type_bits, visible | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    if (cached >= 0) return cached;
  }
  return find_memory_type(memory, type_bits, visible);
}

// Growing does not carry the old contents over and changes the VkBuffer handle, so data must be
// written again and descriptors that name the old buffer updated. With a capacity of 1000, a
// request for 800 keeps the buffer and one for 1200 replaces it. A kept buffer also keeps the
// usage flags it was created with.
bool GpuBuffer::ensure(const VulkanContext& context, uint64_t size, VkBufferUsageFlags usage) {
  if (size == 0 || (buffer && capacity >= size)) return true;
  destroy();
  device = context.device;
  if (!device) return false;

  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS) {
    buffer = VK_NULL_HANDLE;
    destroy();
    return false;
  }

  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(device, buffer, &req);
  VkPhysicalDeviceMemoryProperties props{};
  vkGetPhysicalDeviceMemoryProperties(context.physical_device, &props);
  const int type = buffer_memory_type(props, req.memoryTypeBits, usage);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = static_cast<uint32_t>(type);
  if (type < 0 || vkAllocateMemory(device, &alloc, nullptr, &memory) != VK_SUCCESS) {
    memory = VK_NULL_HANDLE;
    destroy();
    return false;
  }
  if (vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS ||
      vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    // A null mapping tells destroy() that there is nothing to unmap.
    mapped = nullptr;
    destroy();
    return false;
  }
  // This records the requested size, not req.size, which may be larger through alignment. It is
  // set last, so a failed call leaves 0.
  capacity = size;
  return true;
}

// The memory is host-coherent, so no flush is needed after the copy.
void GpuBuffer::write(const void* source, size_t length, size_t offset) {
  if (!mapped || length == 0) return;
  std::memcpy(static_cast<uint8_t*>(mapped) + offset, source, length);
}

void GpuBuffer::destroy() {
  if (device) {
    if (mapped) vkUnmapMemory(device, memory);
    if (buffer) vkDestroyBuffer(device, buffer, nullptr);
    if (memory) vkFreeMemory(device, memory, nullptr);
  }
  mapped = nullptr;
  buffer = VK_NULL_HANDLE;
  memory = VK_NULL_HANDLE;
  device = VK_NULL_HANDLE;
  capacity = 0;
}

// The size is in bytes, not words, and must be a multiple of 4. The words need to stay valid only
// during this call.
VkShaderModule make_shader_module(VkDevice device, const uint32_t* words, size_t size_in_bytes) {
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = size_in_bytes;
  info.pCode = words;
  VkShaderModule module = VK_NULL_HANDLE;
  if (vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS) return VK_NULL_HANDLE;
  return module;
}

// Passing VK_IMAGE_LAYOUT_UNDEFINED as `from` lets the driver discard the old pixels. A barrier
// that changes a layout this way belongs outside a render pass.
void colour_image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                          VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                          VkPipelineStageFlags dst_stage, uint32_t first_level, uint32_t levels) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = src_access;
  b.dstAccessMask = dst_access;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, first_level, levels, 0, 1};
  vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

}  // namespace kavri::gpu
