// The textures the geometry renderer has used: one Vulkan image, sampler and
// descriptor set per PowerVR texture, kept under the texture's words and
// dropped when the guest overwrites their video memory, changes the palette,
// or the options change.
//
// On a miss a texture is decoded from video memory, written to the dump
// folder of KAVRI_DUMP_TEXTURES when asked (limited to the content hashes of
// KAVRI_DUMP_ONLY when that names any), recoloured when the recolour table
// holds its content hash, and uploaded with an optional mip chain; the
// upload is recorded into the caller's command buffer, which must be
// submitted before anything samples the texture. Failures are remembered
// under the key as entries without a descriptor set, so a texture that
// cannot be decoded is not tried again until it is dropped; lookups never
// throw, and only an exhausted descriptor pool leaves a message.
//
// Every destruction waits for the device to be idle first, since a frame
// that used a texture may still be in flight. The fallback texture (1x1
// opaque white, for strips without a texture) outlives every clear and
// option change.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/decode/texture.h"
#include "graphics/decode/texture_cache_rules.h"
#include "graphics/vulkan/gpu_resources.h"
#include "graphics/vulkan/vulkan_context.h"

namespace kavri::gpu {

struct TextureOptions {
  bool mipmaps = false;         // --mipmaps
  float anisotropy = 1.0f;      // --anisotropy
  bool force_bilinear = false;  // --force-bilinear
};

struct TextureEntry {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;  // the cache's, not owned
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::unique_ptr<GpuBuffer> staging;  // the texels, kept as long as the entry
  pvr::TextureParams params;
  uint32_t mip_levels = 0;
};

// Recolour rectangles by the content hash of the texture they apply to.
using RecolourTable = std::unordered_map<uint64_t, std::vector<pvr::RecolourRect>>;

class TextureCache {
 public:
  static constexpr uint32_t kMaxSets = 2048;

  TextureCache() = default;
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;
  ~TextureCache() { destroy(); }

  // Keeps the context and the layout of the renderer's texture binding and
  // makes the descriptor pool. False with "vkCreateDescriptorPool failed".
  bool init(VulkanContext& context, VkDescriptorSetLayout layout);
  // Video memory as stored (not owned) and, when given, the palette RAM
  // converted by PAL_RAM_CTRL's format; then every texture goes.
  void set_vram(const uint8_t* vram, size_t size, const uint32_t* palette_words, uint32_t palette_format);
  // The palette RAM converted; when it differs from the one held, every
  // texture goes and the result is true.
  bool set_palette(const uint32_t* palette_words, uint32_t palette_format);
  // New options: every texture and sampler goes.
  void set_options(const TextureOptions& options);
  // A new recolour table: every texture goes, to be decoded again.
  void set_recolours(RecolourTable table);

  // The descriptor set of the texture (tcw, tsp), decoded and its upload
  // recorded into `cmd` on a miss; null when it cannot be had. `wrap`: some
  // strip using it has UVs outside the unit square (repeat, not clamp).
  VkDescriptorSet lookup(VkCommandBuffer cmd, uint32_t tcw, uint32_t tsp, bool wrap);
  // The fallback's descriptor set, its upload recorded into `cmd` the first
  // time; null when it cannot be made.
  VkDescriptorSet fallback(VkCommandBuffer cmd);
  // The sampler for the TSP's filter, clamp and flip bits and the wrap
  // choice, made on first use; null when it could not be made.
  VkSampler sampler(uint32_t tsp, bool wrap);

  // Drops every kept texture (failures too) that covers a page whose bit is
  // set; returns how many went.
  uint32_t invalidate_pages(const uint64_t* bitmap, size_t words, uint32_t shift);
  // Drops every kept texture that covers a byte of [begin, end).
  uint32_t invalidate_range(uint32_t begin, uint32_t end);
  // Drops every kept texture; samplers and the fallback stay.
  void clear();

  // Fills the entry's staging buffer with the texels and records their
  // upload (with the mip chain) into `cmd`; makes the image and view.
  bool upload(VkCommandBuffer cmd, TextureEntry& entry, const std::vector<uint32_t>& texels);
  // Frees the entry's set and destroys its objects (the device must be idle).
  void destroy_entry(TextureEntry& entry);
  // Waits for the device to be idle, then destroys every texture, the
  // fallback, every sampler and the pool. Safe to repeat.
  void destroy();

  uint32_t decoded = 0;  // uploaded with a descriptor set
  uint32_t failed = 0;   // lookups that gave nothing
  uint32_t hits = 0;
  uint32_t overwritten = 0;  // dropped by an invalidation

  VulkanContext* context = nullptr;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  std::unordered_map<uint64_t, TextureEntry> textures;
  std::unordered_map<uint32_t, VkSampler> samplers;
  TextureEntry fallback_entry;
  const uint8_t* vram = nullptr;
  size_t vram_size = 0;
  // In texels: (TEXT_CONTROL bits 0-4) x 32, set before every frame.
  uint32_t stride = 0;
  TextureOptions options;
  RecolourTable recolours;
  std::array<uint32_t, pvr::kPaletteEntries> palette{};
  std::string error;

 private:
  VkDevice device() const { return context ? context->device : VK_NULL_HANDLE; }
  void wait_idle() const;
  // Destroys every entry of the map (after the device is idle).
  void destroy_textures();
  // Points the set at the view and sampler.
  void write_set(VkDescriptorSet set, VkImageView view, VkSampler sampler) const;
  // Drops the entries `covers` says yes to.
  template <typename Covers>
  uint32_t drop(Covers covers);
  // Writes the texels to the dump folder when asked.
  static void dump(uint64_t hash, const pvr::TextureParams& params, uint32_t tcw, const std::vector<uint32_t>& texels);

  // Sets taken from the pool (the fallback's included): the pool is never
  // asked for more than it holds.
  uint32_t sets_in_use_ = 0;
};

}  // namespace kavri::gpu
