// Two holders of GPU memory, a shader-module helper and an image layout barrier:
// - GpuImage: a device-local 2D image (1 mip, 1 layer, optimal tiling) with
//   its memory and a view;
// - GpuBuffer: a host-visible, host-coherent buffer that stays mapped for its
//   whole life and only grows (a read-back target prefers cached memory).
// Each holder copies the device handle at creation, so it can be released
// without its context; it must be released before the context's device is.
// Their failures return false without a message: callers say what failed.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>

#include "graphics/vulkan/vulkan_context.h"

namespace kavri::gpu {

class GpuImage {
 public:
  GpuImage() = default;
  GpuImage(const GpuImage&) = delete;
  GpuImage& operator=(const GpuImage&) = delete;
  ~GpuImage() { destroy(); }

  // Releases any earlier image, then makes one of `format`, width x height, at
  // `samples`, with `usage` and a view over `aspect`.
  bool create(const VulkanContext& context, VkFormat format, uint32_t width, uint32_t height,
              VkImageUsageFlags usage, VkImageAspectFlags aspect, VkSampleCountFlagBits samples);
  // View, image, memory; harmless when empty.
  void destroy();

  VkDevice device = VK_NULL_HANDLE;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};

class GpuBuffer {
 public:
  GpuBuffer() = default;
  GpuBuffer(const GpuBuffer&) = delete;
  GpuBuffer& operator=(const GpuBuffer&) = delete;
  ~GpuBuffer() { destroy(); }

  // Makes sure the buffer holds at least `size` bytes. Size 0, or a buffer
  // already as large, keeps everything (the mapping stays where it was);
  // otherwise the old buffer goes and one of exactly `size` bytes replaces it.
  bool ensure(const VulkanContext& context, uint64_t size, VkBufferUsageFlags usage);
  // Copies `length` bytes into the mapping at `offset`; nothing when not
  // mapped or `length` is 0. The caller keeps offset + length within the
  // capacity it ensured.
  void write(const void* source, size_t length, size_t offset);
  // Unmaps, destroys the buffer, frees the memory; capacity 0.
  void destroy();

  VkDevice device = VK_NULL_HANDLE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  uint64_t capacity = 0;
};

// The memory type a GpuBuffer takes: for a read-back target (usage with
// TRANSFER_DST) the first host-visible, coherent and cached type, else (or
// when there is none) the first host-visible and coherent one; -1 when none.
int buffer_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t type_bits, VkBufferUsageFlags usage);

// A shader module over SPIR-V words compiled into the program (see
// graphics/CMakeLists.txt); null on failure.
VkShaderModule make_shader_module(VkDevice device, const uint32_t* words, size_t size_in_bytes);
template <size_t N>
VkShaderModule make_shader_module(VkDevice device, const uint32_t (&words)[N]) {
  return make_shader_module(device, words, sizeof words);
}

// Records a pipeline barrier that takes mip levels [first_level,
// first_level + levels) of a colour image's one layer from layout `from` to
// `to`, after `src_access` at `src_stage` and before `dst_access` at
// `dst_stage`, on the same queue family.
void colour_image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                          VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                          VkPipelineStageFlags dst_stage, uint32_t first_level = 0, uint32_t levels = 1);

}  // namespace kavri::gpu
