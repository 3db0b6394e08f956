// Draws one decoded frame of display lists into an offscreen target's
// render pass: the strips of the opaque, punch-through and translucent lists
// (in that order; modifier volumes are not drawn) become indexed triangle
// lists, each strip gets a pipeline from a cache keyed by its 13-bit render
// state and its texture from the texture cache, translucent strips are
// sorted back to front, and neighbouring strips with identical state are
// merged into one draw. The PowerVR core's per-pixel rules are the two
// shader modules' (graphics/shaders/geometry.*).
//
// A frame is drawn in two steps, both recorded into the target's command
// buffer: prepare_textures before the render pass (texture uploads), then
// draw inside it. The vertex, index and fog buffers are shared by every
// target the renderer draws into; that is safe because each render waits
// for its own completion before the next one is recorded.
//
// Every strip draws with a texture set bound: its own, or the cache's
// fallback texture, which init makes; a renderer that cannot have the
// fallback does not set up.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/decode/ta_decoder.h"
#include "graphics/vulkan/gpu_resources.h"
#include "graphics/vulkan/texture_cache.h"
#include "graphics/vulkan/vulkan_context.h"

namespace kavri::gpu {

// What the front end hands in with each frame.
struct FrameParams {
  // The guest-screen position that lands on the target's top-left corner
  // and the extent that covers the whole target (a wide frame has a width
  // above 640 and a negative x).
  float x = 0.0f, y = 0.0f;
  float width = 640.0f, height = 480.0f;
  float split_x = -1.0f;       // where a left column of the screen ends, or -1
  float split_x_wide = -1.0f;  // where a clip edge at split_x moves in a wide frame, or -1
  float alpha_ref = 0.0f;      // PT_ALPHA_REF / 255
  pvr::FogState fog;
};

// Flags of the push constants.
inline constexpr uint32_t kFlagShadingMask = 0x3;
inline constexpr uint32_t kFlagTextured = 1u << 2;
inline constexpr uint32_t kFlagIgnoreTextureAlpha = 1u << 3;
inline constexpr uint32_t kFlagOffsetColour = 1u << 4;
inline constexpr uint32_t kFlagPunchThrough = 1u << 5;
inline constexpr uint32_t kFlagUseAlpha = 1u << 6;
inline constexpr uint32_t kFlagFogShift = 7;
inline constexpr uint32_t kFlagColourClamp = 1u << 9;

// The 52 bytes pushed for every draw (vertex and fragment stages).
struct StripConstants {
  float scale[2] = {};
  float offset[2] = {};
  int32_t flags = 0;
  float alpha_ref = 0.0f;
  uint32_t reserved[2] = {};
  float clip[4] = {};  // x0, y0, x1, y1 in guest pixels
  int32_t clip_mode = 0;
};
static_assert(sizeof(StripConstants) == 52);

// One GPU vertex: position (x, y, 1/w), u, v, base and offset colours.
inline constexpr uint32_t kGpuVertexFloats = 13;

// The fog uniform's size: four colours, the density and the 128-entry table.
inline constexpr size_t kFogUniformBytes = 1104;
// The uniform image of a fog state (colours as bytes / 255).
std::array<uint8_t, kFogUniformBytes> build_fog_uniform(const pvr::FogState& fog);

// The 13-bit render-state key of a strip: depth compare (ISP/TSP bits
// 29-31), depth write (Z write enabled and not translucent), culling (ISP/TSP
// bits 27-28), source and destination blend instructions (TSP bits 29-31 and
// 26-28), and blending for the translucent list.
uint32_t render_state_key(uint32_t isp_tsp, uint32_t tsp, bool translucent);
// The blend factor a source or destination instruction (0-7) stands for.
VkBlendFactor blend_factor(uint32_t instruction, bool source);

class GeometryRenderer {
 public:
  // A strip waiting to be drawn, in draw order.
  struct SortEntry {
    const pvr::TaStrip* strip = nullptr;
    float max_depth = 0.0f;  // the largest z of its vertices, never below 0
    bool translucent = false;
    bool punch_through = false;
  };
  // One indexed draw of one or more strips.
  struct DrawRecord {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorSet texture = VK_NULL_HANDLE;
    StripConstants constants;
    uint32_t first_index = 0;
    uint32_t index_count = 0;
  };
  // A texture of the frame: the last strip's words, and whether any strip
  // using it has UVs outside the unit square.
  struct FrameTexture {
    uint32_t tcw = 0, tsp = 0;
    bool out_of_range = false;
  };

  GeometryRenderer() = default;
  GeometryRenderer(const GeometryRenderer&) = delete;
  GeometryRenderer& operator=(const GeometryRenderer&) = delete;
  ~GeometryRenderer();

  // Sets up for `render_pass` (subpass 0) at `samples`. False with the
  // reason in `error`.
  bool init(VulkanContext& context, VkRenderPass render_pass, uint32_t samples);
  // Video memory (0x800000 bytes, as stored), the palette RAM words and
  // PAL_RAM_CTRL's format, for the texture cache.
  void set_vram(const uint8_t* vram, size_t size, const uint32_t* palette_words, uint32_t palette_format);
  // Records the uploads of the frame's textures (before the render pass).
  void prepare_textures(VkCommandBuffer cmd, const pvr::DisplayListFrame& frame);
  // Records the frame's draws (inside the render pass, with the viewport
  // and scissor set).
  void draw(VkCommandBuffer cmd, const pvr::DisplayListFrame& frame, const FrameParams& params);
  // The pipeline of a render-state key, made and kept on first use; null
  // when it cannot be made.
  VkPipeline pipeline(uint32_t key);

  // Per frame.
  uint32_t strips_drawn = 0;
  uint32_t vertices_drawn = 0;
  uint32_t pipelines_cached = 0;
  uint32_t textured_strips = 0;  // drawn with their own texture
  uint32_t translucent_strips = 0;
  uint32_t punch_through_strips = 0;
  // Over the run.
  uint64_t frames = 0;  // frames that issued at least one draw
  uint64_t draw_calls = 0;
  uint64_t strips_total = 0;

  VulkanContext* context = nullptr;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  uint32_t samples = 1;
  VkShaderModule vertex_module = VK_NULL_HANDLE;
  VkShaderModule fragment_module = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  std::unordered_map<uint32_t, VkPipeline> pipelines;
  VkDescriptorSetLayout texture_layout = VK_NULL_HANDLE;
  TextureCache textures;
  std::unordered_map<uint64_t, VkDescriptorSet> frame_textures;  // TCW << 32 | (TSP & 0x3F)
  VkDescriptorSet fallback = VK_NULL_HANDLE;
  VkDescriptorSetLayout fog_layout = VK_NULL_HANDLE;
  VkDescriptorPool fog_pool = VK_NULL_HANDLE;
  VkDescriptorSet fog_set = VK_NULL_HANDLE;
  GpuBuffer fog_buffer;
  GpuBuffer vertex_buffer;
  std::vector<float> vertex_data;
  GpuBuffer index_buffer;
  std::vector<uint32_t> index_data;
  std::string error;

 private:
  bool fail(const char* text);
  // Makes the fallback texture with a command buffer of its own.
  bool make_fallback();
  // Appends a sort entry for every strip of list `list`.
  void collect_draws(const pvr::DisplayListFrame& frame, uint32_t list, bool translucent, bool punch_through);

  std::vector<SortEntry> entries_;
  std::vector<DrawRecord> records_;
};

}  // namespace kavri::gpu
