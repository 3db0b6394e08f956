/*
 * Turns PowerVR texture words into Vulkan descriptor sets that a renderer can bind, decoding from
 * video memory on a miss and reusing the result afterwards. A miss runs through decoding, content
 * hash, dump, recolouring, sampler, set allocation and upload before the set is returned. Entries
 * borrow their samplers from a second map, and both maps depend on the options, so an option
 * change empties both. init() must come first, and lookups give null until set_vram() has supplied
 * memory.
 */
#include "graphics/vulkan/texture_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "core/files/host_file.h"

namespace kavri::gpu {

namespace {

// Shared by the image and its view. On a little-endian host the low byte of a 32-bit texel is red,
// the same byte order that dump() writes.
constexpr VkFormat kTextureFormat = VK_FORMAT_R8G8B8A8_UNORM;

// KAVRI_DUMP_TEXTURES and KAVRI_DUMP_ONLY, read once per process, and the
// content hashes dumped so far.
struct DumpSettings {
  std::string folder;
  std::unordered_set<uint64_t> only;
  // Lives as long as the process, so a texture that is dropped and decoded again is not written
  // twice.
  std::unordered_set<uint64_t> seen;
};

DumpSettings& dump_settings() {
  static DumpSettings settings = [] {
    DumpSettings s;
    if (const char* folder = std::getenv("KAVRI_DUMP_TEXTURES")) s.folder = folder;
    if (!s.folder.empty())
      if (const char* only = std::getenv("KAVRI_DUMP_ONLY")) s.only = pvr::parse_dump_only(only);
    return s;
  }();
  return settings;
}

}  // namespace

// The sets are freed into the pool and point at the samplers, so entries go first. The context
// must still hold its device: once VulkanContext::destroy() has cleared it this returns at once,
// so the cache has to go before the context.
void TextureCache::destroy() {
  if (!device()) return;
  wait_idle();
  destroy_textures();
  destroy_entry(fallback_entry);
  for (auto& [key, s] : samplers)
    if (s) vkDestroySampler(device(), s, nullptr);
  samplers.clear();
  if (pool) vkDestroyDescriptorPool(device(), pool, nullptr);
  pool = VK_NULL_HANDLE;
}

bool TextureCache::init(VulkanContext& ctx, VkDescriptorSetLayout set_layout) {
  context = &ctx;
  layout = set_layout;
  // Each set holds one combined image sampler, so the pool needs as many descriptors as sets.
  const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kMaxSets};
  VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // destroy_entry() gives sets back one at a time, which Vulkan allows only for a pool made with
  // this flag.
  info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  info.maxSets = kMaxSets;
  info.poolSizeCount = 1;
  info.pPoolSizes = &size;
  if (vkCreateDescriptorPool(ctx.device, &info, nullptr, &pool) != VK_SUCCESS) {
    pool = VK_NULL_HANDLE;
    error = "vkCreateDescriptorPool failed";
    return false;
  }
  return true;
}

void TextureCache::wait_idle() const {
  if (device()) vkDeviceWaitIdle(device());
}

void TextureCache::destroy_textures() {
  for (auto& [key, entry] : textures) destroy_entry(entry);
  textures.clear();
}

void TextureCache::clear() {
  if (!device()) {
    textures.clear();
    return;
  }
  wait_idle();
  destroy_textures();
}

void TextureCache::set_vram(const uint8_t* memory, size_t size, const uint32_t* palette_words,
                            uint32_t palette_format) {
  // Every miss reads through this pointer, so the memory must stay valid until another is set.
  vram = memory;
  vram_size = size;
  if (palette_words) pvr::convert_palette(palette_words, palette_format, palette.data());
  clear();
}

bool TextureCache::set_palette(const uint32_t* palette_words, uint32_t palette_format) {
  std::array<uint32_t, pvr::kPaletteEntries> converted{};
  pvr::convert_palette(palette_words, palette_format, converted.data());
  // Converted colours are compared, so a new format that yields the same colours keeps the
  // textures. A real difference drops them all, those that use no palette included.
  if (converted == palette) return false;
  palette = converted;
  clear();
  return true;
}

void TextureCache::set_options(const TextureOptions& o) {
  options = o;
  if (!device()) return;
  // The sampler key is made from the TSP and wrap alone, not the options, so samplers made under
  // the old options would otherwise be found again. Textures go first because their sets point at
  // these samplers.
  wait_idle();
  destroy_textures();
  for (auto& [key, s] : samplers)
    if (s) vkDestroySampler(device(), s, nullptr);
  samplers.clear();
  // The fallback's set pointed at one of those samplers: it takes the new
  // one, or goes (to be made again on its next use) when there is none.
  if (fallback_entry.set) {
    fallback_entry.sampler = sampler(0, false);
    if (fallback_entry.sampler)
      write_set(fallback_entry.set, fallback_entry.view, fallback_entry.sampler);
    else
      destroy_entry(fallback_entry);
  }
}

void TextureCache::set_recolours(RecolourTable table) {
  recolours = std::move(table);
  clear();
}

// A failed creation is stored as null, so the same key gives null without another try until
// set_options() or destroy() empties the map.
VkSampler TextureCache::sampler(uint32_t tsp, bool wrap) {
  const uint32_t key = pvr::sampler_key(tsp, wrap);
  if (auto it = samplers.find(key); it != samplers.end()) return it->second;
  // Any nonzero value in bits 13-14 asks for linear filtering: tsp 0x2000 gives 1 and so linear,
  // while tsp 0 gives nearest unless force_bilinear is set.
  const bool filtered = ((tsp >> 13) & 3) != 0 || options.force_bilinear;
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.magFilter = filtered ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  // With mipmaps on, shrinking is filtered even where the TSP asks for point sampling; magnifying
  // is not affected.
  info.minFilter = filtered || options.mipmaps ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.mipmapMode = options.mipmaps ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  // Clamp wins over flip, and without wrap both axes clamp whatever the bits say. With wrap, tsp
  // 0x40000 has bit 18 set and bits 15-17 clear, so U is mirrored and V repeats.
  const auto address = [wrap, tsp](uint32_t clamp_bit, uint32_t flip_bit) {
    if ((tsp >> clamp_bit & 1) || !wrap) return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    return (tsp >> flip_bit & 1) ? VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT : VK_SAMPLER_ADDRESS_MODE_REPEAT;
  };
  info.addressModeU = address(16, 18);
  info.addressModeV = address(15, 17);
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.mipLodBias = 0.0f;
  info.minLod = 0.0f;
  info.maxLod = 1000.0f;
  info.compareEnable = VK_FALSE;
  // Anisotropy needs the device feature to be enabled and may not exceed the device's limit: 16
  // asked of a device that allows 8 gives 8.
  if (options.anisotropy > 1.0f && context->sampler_anisotropy) {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(context->physical_device, &props);
    info.anisotropyEnable = VK_TRUE;
    info.maxAnisotropy = std::min(options.anisotropy, props.limits.maxSamplerAnisotropy);
  }
  VkSampler s = VK_NULL_HANDLE;
  if (vkCreateSampler(device(), &info, nullptr, &s) != VK_SUCCESS) s = VK_NULL_HANDLE;
  samplers.emplace(key, s);
  return s;
}

// Vulkan forbids updating a set that pending commands use. Callers pass a newly allocated set or,
// in set_options(), one on an idle device. The layout given here is the one upload() leaves every
// level in.
void TextureCache::write_set(VkDescriptorSet set, VkImageView view, VkSampler s) const {
  VkDescriptorImageInfo image{s, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = set;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  vkUpdateDescriptorSets(device(), 1, &write, 0, nullptr);
}

void TextureCache::dump(uint64_t hash, const pvr::TextureParams& params, uint32_t tcw,
                        const std::vector<uint32_t>& texels) {
  DumpSettings& s = dump_settings();
  if (s.folder.empty()) return;
  if (!s.only.empty() && !s.only.count(hash)) return;
  // The hash is marked before the write, so a dump that fails is not tried again.
  if (!s.seen.insert(hash).second) return;
  char name[4096];
  // Hash 0x1f of a 64x32 texture with tcw 0x123 gives 000000000000001f_64x32_00000123.rgba in the
  // folder.
  std::snprintf(name, sizeof name, "%s/%016llx_%ux%u_%08x.rgba", s.folder.c_str(), (unsigned long long)hash,
                params.width, params.height, tcw);
  std::vector<uint8_t> bytes(texels.size() * 4);
  // Bytes go out lowest first whatever the host's order: texel 0x11223344 becomes 44 33 22 11.
  for (size_t i = 0; i < texels.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(texels[i] >> (8 * b));
  // Replaced whole like every output; a dump that cannot be written is skipped.
  std::string why;
  files::write_file(name, bytes.data(), bytes.size(), why);
}

VkDescriptorSet TextureCache::lookup(VkCommandBuffer cmd, uint32_t tcw, uint32_t tsp, bool wrap) {
  if (!vram || !device()) return VK_NULL_HANDLE;
  const uint64_t key = pvr::texture_key(tcw, tsp, wrap, stride);
  if (auto it = textures.find(key); it != textures.end()) {
    // A remembered failure counts as a hit too and returns its null set.
    ++hits;
    return it->second.set;
  }
  // Made before decoding, so each failure below leaves an entry under the key. The reference stays
  // good because nothing below adds to or erases from `textures`.
  TextureEntry& entry = textures[key];
  std::vector<uint32_t> texels;
  if (!pvr::parse_texture_words(tcw, tsp, stride, entry.params) ||
      !pvr::decode_texture(entry.params, vram, vram_size, palette.data(), texels)) {
    ++failed;
    return VK_NULL_HANDLE;
  }
  // Taken from the texels as decoded, before any recolouring, so the hash in a dump's file name is
  // the one to use in the recolour table.
  const uint64_t hash = pvr::texel_content_hash(texels);
  dump(hash, entry.params, tcw, texels);
  if (auto it = recolours.find(hash); it != recolours.end())
    for (const pvr::RecolourRect& r : it->second)
      pvr::rotate_hue(texels, entry.params.width, r.hue, r.x0, r.y0, r.x1, r.y1);

  // The sampler and the set are had before anything is recorded, so that a
  // failure never leaves `cmd` with commands on objects that went.
  entry.sampler = sampler(tsp, wrap);
  if (!entry.sampler) {
    ++failed;
    return VK_NULL_HANDLE;
  }
  VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  alloc.descriptorPool = pool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (sets_in_use_ >= kMaxSets || vkAllocateDescriptorSets(device(), &alloc, &set) != VK_SUCCESS) {
    ++failed;
    error = "the descriptor pool is exhausted";
    return VK_NULL_HANDLE;
  }
  ++sets_in_use_;
  // Stored before the upload so that destroy_entry() can give the set back if that fails.
  entry.set = set;
  if (!upload(cmd, entry, texels)) {
    // params survive this, so the remembered failure can still be dropped when its memory is
    // overwritten.
    destroy_entry(entry);  // nothing of it was recorded
    ++failed;
    return VK_NULL_HANDLE;
  }
  write_set(entry.set, entry.view, entry.sampler);
  ++decoded;
  return entry.set;
}

VkDescriptorSet TextureCache::fallback(VkCommandBuffer cmd) {
  // A set here means a finished fallback, since a failed upload clears it below and the next call
  // starts again.
  if (fallback_entry.set) return fallback_entry.set;
  if (!device() || !pool) return VK_NULL_HANDLE;
  fallback_entry.params.width = 1;
  fallback_entry.params.height = 1;
  fallback_entry.sampler = sampler(0, false);
  if (!fallback_entry.sampler) return VK_NULL_HANDLE;
  VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  alloc.descriptorPool = pool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (sets_in_use_ >= kMaxSets || vkAllocateDescriptorSets(device(), &alloc, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
  ++sets_in_use_;
  fallback_entry.set = set;
  const std::vector<uint32_t> white{0xFFFFFFFFu};
  if (!upload(cmd, fallback_entry, white)) {
    destroy_entry(fallback_entry);
    return VK_NULL_HANDLE;
  }
  write_set(fallback_entry.set, fallback_entry.view, fallback_entry.sampler);
  return fallback_entry.set;
}

// False means `cmd` is untouched, but the entry may already hold a buffer, an image or memory, so
// the caller must then pass it to destroy_entry().
bool TextureCache::upload(VkCommandBuffer cmd, TextureEntry& entry, const std::vector<uint32_t>& texels) {
  const uint32_t w = entry.params.width, h = entry.params.height;
  // The copy below reads w x h texels from the staging buffer, so a shorter vector must not get
  // through. size_t keeps the product from wrapping at 32 bits.
  if (texels.size() != size_t(w) * h || texels.empty()) return false;
  // The copy runs when `cmd` is executed, not when it is recorded, so the buffer has to outlive
  // this call.
  entry.staging = std::make_unique<GpuBuffer>();
  if (!entry.staging->ensure(*context, texels.size() * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) return false;
  entry.staging->write(texels.data(), texels.size() * 4, 0);
  entry.mip_levels = pvr::mip_level_count(w, h, options.mipmaps);

  VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = kTextureFormat;
  image.extent = {w, h, 1};
  image.mipLevels = entry.mip_levels;
  image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Each mip level is read to make the next, so an image with a chain must be a transfer source as
  // well.
  image.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                (entry.mip_levels > 1 ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
  image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(device(), &image, nullptr, &entry.image) != VK_SUCCESS) {
    entry.image = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(device(), entry.image, &req);
  const int type = find_memory_type(context->physical_device, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type < 0) return false;
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = uint32_t(type);
  if (vkAllocateMemory(device(), &alloc, nullptr, &entry.memory) != VK_SUCCESS) {
    entry.memory = VK_NULL_HANDLE;
    return false;
  }
  if (vkBindImageMemory(device(), entry.image, entry.memory, 0) != VK_SUCCESS) return false;
  // The view comes before the commands: a failure leaves nothing recorded.
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = entry.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = kTextureFormat;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, entry.mip_levels, 0, 1};
  if (vkCreateImageView(device(), &view, nullptr, &entry.view) != VK_SUCCESS) {
    entry.view = VK_NULL_HANDLE;
    return false;
  }

  const uint32_t levels = entry.mip_levels;
  // Every level is about to be written by the copy or a blit, so all move to the destination
  // layout together and their old contents may be discarded.
  colour_image_barrier(cmd, entry.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                       VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       0, levels);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {w, h, 1};
  vkCmdCopyBufferToImage(cmd, entry.staging->buffer, entry.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  int32_t lw = int32_t(w), lh = int32_t(h);
  // Each level is half the one before and never below 1: an 8x4 texture with four levels goes on
  // to 4x2, 2x1 and 1x1. The first barrier makes the blit wait until level j - 1 has been written.
  for (uint32_t j = 1; j < levels; ++j) {
    colour_image_barrier(cmd, entry.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, j - 1, 1);
    const int32_t nw = std::max(lw / 2, 1), nh = std::max(lh / 2, 1);
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, j - 1, 0, 1};
    blit.srcOffsets[1] = {lw, lh, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, j, 0, 1};
    blit.dstOffsets[1] = {nw, nh, 1};
    vkCmdBlitImage(cmd, entry.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, entry.image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    // No later blit reads level j - 1, so it can be handed to the fragment shader now.
    colour_image_barrier(cmd, entry.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                         VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, j - 1, 1);
    lw = nw;
    lh = nh;
  }
  // The last level was never a blit source, so it is still in the destination layout. With a
  // single level the loop does not run and this covers level 0.
  colour_image_barrier(cmd, entry.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, levels - 1, 1);
  return true;
}

// Each handle is tested and then cleared, so half-made entries are accepted and a repeat does
// nothing. The sampler is left alone because `samplers` owns it.
void TextureCache::destroy_entry(TextureEntry& entry) {
  VkDevice d = device();
  if (d) {
    if (entry.set) {
      vkFreeDescriptorSets(d, pool, 1, &entry.set);
      --sets_in_use_;
    }
    if (entry.view) vkDestroyImageView(d, entry.view, nullptr);
    if (entry.image) vkDestroyImage(d, entry.image, nullptr);
    if (entry.memory) vkFreeMemory(d, entry.memory, nullptr);
  }
  entry.set = VK_NULL_HANDLE;
  entry.view = VK_NULL_HANDLE;
  entry.image = VK_NULL_HANDLE;
  entry.memory = VK_NULL_HANDLE;
  entry.staging.reset();
  entry.mip_levels = 0;
}

// Keys are gathered first because erasing inside the loop would invalidate its iterator, and so
// that the device is waited for only when something goes. That wait does not cover commands
// recorded but not yet submitted, so none of those may use the dropped textures.
template <typename Covers>
uint32_t TextureCache::drop(Covers covers) {
  std::vector<uint64_t> gone;
  for (const auto& [key, entry] : textures) {
    const uint32_t bytes = pvr::texture_bytes(entry.params);
    if (bytes != 0 && covers(entry.params.address, bytes)) gone.push_back(key);
  }
  if (gone.empty()) return 0;
  wait_idle();
  for (uint64_t key : gone) {
    destroy_entry(textures[key]);
    textures.erase(key);
  }
  overwritten += uint32_t(gone.size());
  return uint32_t(gone.size());
}

uint32_t TextureCache::invalidate_pages(const uint64_t* bitmap, size_t words, uint32_t shift) {
  if (!device()) return 0;
  return drop(
      [&](uint32_t address, uint32_t bytes) { return pvr::touches_dirty_page(address, bytes, bitmap, words, shift); });
}

uint32_t TextureCache::invalidate_range(uint32_t begin, uint32_t end) {
  if (begin >= end || !device()) return 0;
  // The 64-bit sum cannot wrap at the top of the address space. A texture at 0x1000 of 0x800 bytes
  // ends before 0x1800, so [0x1800, 0x1900) keeps it and [0x17FF, 0x1800) drops it.
  return drop([&](uint32_t address, uint32_t bytes) { return address < end && begin < uint64_t(address) + bytes; });
}

}  // namespace kavri::gpu
