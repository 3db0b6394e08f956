/*
 * Draws one decoded display list frame with Vulkan. init() builds the layouts, the fog set and the
 * fallback texture; then, for each frame, prepare_textures() resolves the textures and draw()
 * uploads vertices, orders the strips, turns them into indexed triangles and records as few draw
 * calls as neighbouring strips allow. The two share frame_textures, keyed by texture words, so
 * prepare_textures() must see the same frame first. Pipelines are made on demand from a packed
 * state key and kept until destruction.
 */
#include "graphics/vulkan/geometry_renderer.h"

#include <algorithm>
#include <cstring>

namespace kavri::gpu {

namespace {

static const uint32_t kGeometryVert[] =
#include "graphics/shaders/geometry.vert.spv.inc"
    ;
static const uint32_t kGeometryFrag[] =
#include "graphics/shaders/geometry.frag.spv.inc"
    ;

// These bits share the key with the fields packed by render_state_key(): compare in bits 0-2,
// culling in 4-5, source blend in 6-8 and destination blend in 9-11. A new field must avoid all of
// them.
constexpr uint32_t kKeyDepthWrite = 1u << 3;
constexpr uint32_t kKeyBlend = 1u << 12;

// An ARGB8888 colour as four floats r, g, b, a.
void argb_floats(uint32_t argb, float* out) {
  out[0] = float((argb >> 16) & 0xFF) / 255.0f;
  out[1] = float((argb >> 8) & 0xFF) / 255.0f;
  out[2] = float(argb & 0xFF) / 255.0f;
  out[3] = float(argb >> 24) / 255.0f;
}

// A fog colour (R in bits 0-7, G 8-15, B 16-23) as r, g, b, 1.
void fog_colour_floats(uint32_t rgb, float* out) {
  out[0] = float(rgb & 0xFF) / 255.0f;
  out[1] = float((rgb >> 8) & 0xFF) / 255.0f;
  out[2] = float((rgb >> 16) & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

}  // namespace

// Packs the fog state as floats: four colours of four floats each, the density at 16, zeros at
// 17-19, then the table from 20. The order has to match the uniform block the shader reads.
std::array<uint8_t, kFogUniformBytes> build_fog_uniform(const pvr::FogState& fog) {
  float f[kFogUniformBytes / 4] = {};
  fog_colour_floats(fog.table_colour, f + 0);
  fog_colour_floats(fog.vertex_colour, f + 4);
  argb_floats(fog.clamp_min, f + 8);
  argb_floats(fog.clamp_max, f + 12);
  f[16] = fog.density;
  // Each table entry is a high and low pair, two entries to 16 bytes. The last one ends at float
  // 275, so the block needs at least 276 floats, or 1104 bytes.
  for (int i = 0; i < 128; ++i) {
    f[20 + 2 * i] = float(fog.table_high[i]) / 255.0f;
    f[21 + 2 * i] = float(fog.table_low[i]) / 255.0f;
  }
  std::array<uint8_t, kFogUniformBytes> out{};
  std::memcpy(out.data(), f, sizeof f);
  return out;
}

// Two strips with equal keys can share a pipeline. Example: isp_tsp 0xD0000000 with tsp 0x94000000
// gives compare 6, culling 2, source 4 and destination 5, so the key is 0xB2E when opaque and
// 0x1B26 when translucent, where the depth write bit drops out and the blend bit comes in.
uint32_t render_state_key(uint32_t isp_tsp, uint32_t tsp, bool translucent) {
  uint32_t key = isp_tsp >> 29;                                        // depth compare
  if (!(isp_tsp & (1u << 26)) && !translucent) key |= kKeyDepthWrite;  // Z write not disabled
  key |= ((isp_tsp >> 27) & 3) << 4;                                   // culling
  key |= (tsp >> 29) << 6;                                             // source instruction
  key |= ((tsp >> 26) & 7) << 9;                                       // destination instruction
  if (translucent) key |= kKeyBlend;
  return key;
}

// Codes 2 and 3 mean the colour of the other side, so they depend on which factor is asked for;
// the remaining codes give the same factor for source and destination.
VkBlendFactor blend_factor(uint32_t instruction, bool source) {
  switch (instruction & 7) {
    case 0: return VK_BLEND_FACTOR_ZERO;
    case 1: return VK_BLEND_FACTOR_ONE;
    case 2: return source ? VK_BLEND_FACTOR_DST_COLOR : VK_BLEND_FACTOR_SRC_COLOR;
    case 3: return source ? VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR : VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 4: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 5: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 6: return VK_BLEND_FACTOR_DST_ALPHA;
    default: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
}

// Returns false so that a failing step in init() can store its message and leave in one statement.
bool GeometryRenderer::fail(const char* text) {
  error = text;
  return false;
}

// Also cleans up after an init() that stopped halfway: handles not yet made are null and are
// skipped. Without a context nothing was created, so there is nothing to release.
GeometryRenderer::~GeometryRenderer() {
  VkDevice device = context ? context->device : VK_NULL_HANDLE;
  if (!device) return;
  // Vulkan forbids destroying objects that submitted work still uses.
  vkDeviceWaitIdle(device);
  for (auto& [key, p] : pipelines)
    if (p) vkDestroyPipeline(device, p, nullptr);
  pipelines.clear();
  // The texture cache was set up with texture_layout, so it goes before the layout does.
  textures.destroy();
  if (texture_layout) vkDestroyDescriptorSetLayout(device, texture_layout, nullptr);
  vertex_buffer.destroy();
  fog_buffer.destroy();
  // Destroying the pool frees fog_set with it, which is why the set has no release of its own.
  if (fog_pool) vkDestroyDescriptorPool(device, fog_pool, nullptr);
  if (fog_layout) vkDestroyDescriptorSetLayout(device, fog_layout, nullptr);
  if (pipeline_layout) vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
  if (fragment_module) vkDestroyShaderModule(device, fragment_module, nullptr);
  if (vertex_module) vkDestroyShaderModule(device, vertex_module, nullptr);
}

// The render pass and sample count are stored here and built into every pipeline made later, so
// all drawing must happen in a pass compatible with this one. On failure the reason is left in
// error.
bool GeometryRenderer::init(VulkanContext& ctx, VkRenderPass pass, uint32_t sample_count) {
  context = &ctx;
  render_pass = pass;
  samples = sample_count;
  VkDevice device = ctx.device;

  vertex_module = make_shader_module(device, kGeometryVert);
  fragment_module = make_shader_module(device, kGeometryFrag);
  if (!vertex_module || !fragment_module) return fail("failed to create the geometry shader modules");

  VkDescriptorSetLayoutBinding binding{};
  binding.binding = 0;
  binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  binding.descriptorCount = 1;
  binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  layout_info.bindingCount = 1;
  layout_info.pBindings = &binding;
  if (vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &texture_layout) != VK_SUCCESS) {
    // Put back to null on failure, here and below, so that the destructor does not destroy a
    // handle that was never made.
    texture_layout = VK_NULL_HANDLE;
    return fail("vkCreateDescriptorSetLayout failed");
  }
  if (!textures.init(ctx, texture_layout)) {
    error = textures.error;
    return false;
  }

  // layout_info still points at binding, so changing the type is enough to describe the fog
  // layout: one uniform buffer at binding 0 for the fragment stage.
  binding.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  if (vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &fog_layout) != VK_SUCCESS) {
    fog_layout = VK_NULL_HANDLE;
    return fail("vkCreateDescriptorSetLayout (fog) failed");
  }
  const VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
  VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool_info.maxSets = 1;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &pool_size;
  if (vkCreateDescriptorPool(device, &pool_info, nullptr, &fog_pool) != VK_SUCCESS) {
    fog_pool = VK_NULL_HANDLE;
    return fail("vkCreateDescriptorPool (fog) failed");
  }
  VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  alloc.descriptorPool = fog_pool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &fog_layout;
  if (vkAllocateDescriptorSets(device, &alloc, &fog_set) != VK_SUCCESS ||
      !fog_buffer.ensure(ctx, kFogUniformBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)) {
    fog_set = VK_NULL_HANDLE;
    return fail("cannot set up the fog uniform buffer");
  }
  // Gives the buffer defined contents before the first draw() replaces them.
  const std::array<uint8_t, kFogUniformBytes> defaults = build_fog_uniform(pvr::FogState{});
  fog_buffer.write(defaults.data(), defaults.size(), 0);
  // The set is pointed at this buffer once. draw() rewrites only the contents, so the buffer must
  // keep its handle and size for as long as the set is in use.
  VkDescriptorBufferInfo buffer_info{fog_buffer.buffer, 0, kFogUniformBytes};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = fog_set;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  write.pBufferInfo = &buffer_info;
  vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

  // The position in this array is the set number: textures are set 0 and fog is set 1, as draw()
  // binds them.
  const std::array<VkDescriptorSetLayout, 2> set_layouts{texture_layout, fog_layout};
  const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(StripConstants)};
  VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pl.setLayoutCount = uint32_t(set_layouts.size());
  pl.pSetLayouts = set_layouts.data();
  pl.pushConstantRangeCount = 1;
  pl.pPushConstantRanges = &push;
  if (vkCreatePipelineLayout(device, &pl, nullptr, &pipeline_layout) != VK_SUCCESS) {
    pipeline_layout = VK_NULL_HANDLE;
    return fail("vkCreatePipelineLayout failed");
  }
  // Strips without a texture draw with the fallback bound; without it
  // nothing could be drawn safely.
  if (!make_fallback()) return fail("cannot make the fallback texture");
  return true;
}

// Records the fallback's creation in a command buffer of its own, submits it and waits, so the
// texture is ready before any frame is recorded. The pool and fence live only for this call.
bool GeometryRenderer::make_fallback() {
  VkDevice device = context->device;
  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pool_info.queueFamilyIndex = context->queue_family;
  VkCommandPool pool = VK_NULL_HANDLE;
  if (vkCreateCommandPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) return false;
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  const VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  bool ok = vkAllocateCommandBuffers(device, &alloc, &cmd) == VK_SUCCESS &&
            vkCreateFence(device, &fence_info, nullptr, &fence) == VK_SUCCESS;
  if (ok) {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ok = vkBeginCommandBuffer(cmd, &begin) == VK_SUCCESS;
    if (ok) fallback = textures.fallback(cmd);
    // The recording is ended even when no fallback came back, but then the result is false and
    // nothing is submitted.
    ok = vkEndCommandBuffer(cmd) == VK_SUCCESS && ok && fallback;
  }
  if (ok) {
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    // The timeout is in nanoseconds, so this waits at most one second; a timeout counts as
    // failure.
    ok = vkQueueSubmit(context->queue, 1, &submit, fence) == VK_SUCCESS &&
         vkWaitForFences(device, 1, &fence, VK_TRUE, 1'000'000'000) == VK_SUCCESS;
  }
  // Whatever happened, nothing may still run on what goes now.
  vkDeviceWaitIdle(device);
  if (fence) vkDestroyFence(device, fence, nullptr);
  // Frees the command buffer as well.
  vkDestroyCommandPool(device, pool, nullptr);
  return ok;
}

// The sets looked up so far came from the former memory and palette, so they are forgotten;
// prepare_textures() has to run again before textured strips can be drawn with their textures.
void GeometryRenderer::set_vram(const uint8_t* vram, size_t size, const uint32_t* palette_words,
                                uint32_t palette_format) {
  textures.set_vram(vram, size, palette_words, palette_format);
  frame_textures.clear();
}

// Records texture uploads into cmd, so it belongs before the render pass begins: Vulkan allows no
// copies into images inside one.
void GeometryRenderer::prepare_textures(VkCommandBuffer cmd, const pvr::DisplayListFrame& frame) {
  frame_textures.clear();
  fallback = textures.fallback(cmd);
  // The distinct textures in the order first used, so that uploads are
  // recorded in the frame's order.
  std::vector<uint64_t> order;
  std::unordered_map<uint64_t, FrameTexture> wanted;
  for (const auto& list : frame.lists) {
    for (const pvr::TaStrip& strip : list) {
      if (!(strip.pcw & pvr::kPcwTextured)) continue;
      // The texture word fills the upper half and the low six bits of tsp the lower. draw() builds
      // the same key to find the set, so both expressions must change together.
      const uint64_t key = uint64_t(strip.tcw) << 32 | (strip.tsp & 0x3F);
      auto [it, added] = wanted.try_emplace(key);
      if (added) order.push_back(key);
      it->second.tcw = strip.tcw;
      it->second.tsp = strip.tsp;
      // One strip outside the range settles it for the texture, and later strips then skip the
      // vertex scan.
      if (!it->second.out_of_range && pvr::uv_out_of_range(frame, strip)) it->second.out_of_range = true;
    }
  }
  for (uint64_t key : order) {
    const FrameTexture& t = wanted[key];
    // A lookup may yield a null set; draw() then falls back to drawing the strip untextured.
    frame_textures[key] = textures.lookup(cmd, t.tcw, t.tsp, t.out_of_range);
  }
}

// Appends one list's strips to entries_ with the largest z among their vertices. The entries point
// into frame, so they are good only while it stays unchanged; draw() rebuilds them each time.
void GeometryRenderer::collect_draws(const pvr::DisplayListFrame& frame, uint32_t list, bool translucent,
                                     bool punch_through) {
  const size_t vertex_count = frame.vertices.size();
  for (const pvr::TaStrip& strip : frame.lists[list]) {
    float depth = 0.0f;
    // The sum is taken in size_t so that a large first cannot wrap past the bounds check. With no
    // vertex in range the depth stays 0.
    for (uint32_t i = 0; i < strip.count && size_t(strip.first) + i < vertex_count; ++i)
      depth = std::max(depth, frame.vertices[strip.first + i].z);
    entries_.push_back({&strip, depth, translucent, punch_through});
  }
}

// Expects cmd to be inside the render pass with viewport and scissor already set, since the
// pipelines leave both dynamic and nothing here sets them. The per-frame counters are cleared
// first, so they read zero after an empty frame.
void GeometryRenderer::draw(VkCommandBuffer cmd, const pvr::DisplayListFrame& frame, const FrameParams& params) {
  strips_drawn = vertices_drawn = textured_strips = translucent_strips = punch_through_strips = 0;
  if (frame.vertices.empty()) return;

  vertex_data.resize(frame.vertices.size() * kGpuVertexFloats);
  float* v = vertex_data.data();
  // Thirteen floats a vertex: position, texture coordinates, base colour, offset colour. The
  // attribute offsets in pipeline() describe this same layout.
  for (const pvr::TaVertex& t : frame.vertices) {
    v[0] = t.x;
    v[1] = t.y;
    v[2] = t.z;
    v[3] = t.u;
    v[4] = t.v;
    argb_floats(t.base, v + 5);
    argb_floats(t.offset, v + 9);
    v += kGpuVertexFloats;
  }
  const size_t vertex_bytes = vertex_data.size() * sizeof(float);
  if (!vertex_buffer.ensure(*context, vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) return;
  vertex_buffer.write(vertex_data.data(), vertex_bytes, 0);

  StripConstants base{};
  // Maps the visible area to -1..1. Example: width 800 and x = -80 give scale 0.0025 and offset
  // -0.8, so -80 goes to -1 and 720 to 1.
  base.scale[0] = 2.0f / params.width;
  base.scale[1] = 2.0f / params.height;
  base.offset[0] = -1.0f - 2.0f * params.x / params.width;
  base.offset[1] = -1.0f - 2.0f * params.y / params.height;
  base.alpha_ref = params.alpha_ref;
  const VkDeviceSize zero = 0;
  vkCmdBindVertexBuffers(cmd, 0, 1, &vertex_buffer.buffer, &zero);

  const std::array<uint8_t, kFogUniformBytes> fog = build_fog_uniform(params.fog);
  fog_buffer.write(fog.data(), fog.size(), 0);
  // Bound once for the whole frame: all pipelines share pipeline_layout, so switching between them
  // leaves set 1 in place.
  vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 1, 1, &fog_set, 0, nullptr);

  // List 0 goes first, then the punch-through list 4, then the translucent list 2, which blends
  // over what the others have drawn.
  entries_.clear();
  collect_draws(frame, 0, false, false);
  collect_draws(frame, 4, false, true);
  const size_t first_translucent = entries_.size();
  collect_draws(frame, 2, true, false);
  // Only the translucent tail is sorted, smallest depth first. The sort is stable, so strips of
  // equal depth keep the order in which they were listed.
  std::stable_sort(entries_.begin() + ptrdiff_t(first_translucent), entries_.end(),
                   [](const SortEntry& a, const SortEntry& b) { return a.max_depth < b.max_depth; });

  const bool wide = params.width > 640.0f;
  index_data.clear();
  records_.clear();
  for (const SortEntry& e : entries_) {
    const pvr::TaStrip& s = *e.strip;
    VkPipeline p = pipeline(render_state_key(s.isp_tsp, s.tsp, e.translucent));
    // A strip whose pipeline cannot be made is left out, and the rest of the frame still draws.
    if (!p) continue;

    StripConstants c = base;
    uint32_t flags = 0;
    // Stays in place for untextured strips and for those whose lookup gave nothing; these also
    // lack kFlagTextured.
    VkDescriptorSet set = fallback;
    if (s.pcw & pvr::kPcwTextured) {
      const auto it = frame_textures.find(uint64_t(s.tcw) << 32 | (s.tsp & 0x3F));
      if (it != frame_textures.end() && it->second) {
        set = it->second;
        // The shading bits are moved down by 6 and kept where the mask has them, so the flag
        // layout depends on their order in tsp.
        flags |= kFlagTextured | ((s.tsp >> 6) & kFlagShadingMask);
        if (s.tsp & (1u << 19)) flags |= kFlagIgnoreTextureAlpha;
        ++textured_strips;
      }
    }
    // Every draw has a texture set bound; with no fallback there is none.
    if (!set) continue;
    if (s.pcw & pvr::kPcwOffset) flags |= kFlagOffsetColour;
    if (e.punch_through) flags |= kFlagPunchThrough, ++punch_through_strips;
    if (e.translucent) ++translucent_strips;
    if (s.tsp & (1u << 20)) flags |= kFlagUseAlpha;
    flags |= ((s.tsp >> 22) & 3) << kFlagFogShift;
    if (s.tsp & (1u << 21)) flags |= kFlagColourClamp;
    c.flags = int32_t(flags);

    c.clip_mode = int32_t(s.clip_mode);
    c.clip[0] = float(s.clip_x_min);
    c.clip[1] = float(s.clip_y_min);
    c.clip[2] = float(s.clip_x_max);
    c.clip[3] = float(s.clip_y_max);
    if (wide) {
      // Full-width clips follow the wide frame's edges, and one that ends at
      // a moved column edge follows that edge.
      if (c.clip[0] == 0.0f) c.clip[0] = params.x;
      // Example: with x = -80 and width 800, a clip from 0 to 640 becomes -80 to 720. A clip
      // ending elsewhere inside the picture keeps its edge, unless it equals split_x; a negative
      // split_x turns that case off.
      if (c.clip[2] >= 640.0f)
        c.clip[2] = params.x + params.width;
      else if (params.split_x >= 0.0f && c.clip[2] == params.split_x)
        c.clip[2] = params.split_x_wide;
    }

    ++strips_drawn;
    vertices_drawn += s.count;
    // Too short for a triangle, though already counted above.
    if (s.count < 3) continue;
    const uint32_t first_index = uint32_t(index_data.size());
    // Example: first = 10 and count = 5 give 10 11 12, 11 13 12 and 12 13 14. The odd triangle
    // swaps its last two indices, because winding alternates along a strip.
    for (uint32_t i = 0; i + 2 < s.count; ++i) {
      const uint32_t f = s.first + i;
      // Every triangle keeps the strip's winding.
      index_data.push_back(f);
      index_data.push_back(i % 2 == 0 ? f + 1 : f + 2);
      index_data.push_back(i % 2 == 0 ? f + 2 : f + 1);
    }
    const uint32_t count = uint32_t(index_data.size()) - first_index;
    if (!records_.empty()) {
      DrawRecord& last = records_.back();
      // Joins the strip to the previous draw when pipeline, texture and all constants match byte
      // for byte and its indices follow directly. Only the last record is considered, so the
      // drawing order, which blending depends on, never changes.
      if (last.pipeline == p && last.texture == set && std::memcmp(&last.constants, &c, sizeof c) == 0 &&
          last.first_index + last.index_count == first_index) {
        last.index_count += count;
        continue;
      }
    }
    records_.push_back({p, set, c, first_index, count});
  }
  // Leaving here or just below keeps the running totals unchanged, as they count only frames whose
  // draws were recorded.
  if (records_.empty()) return;

  const size_t index_bytes = index_data.size() * sizeof(uint32_t);
  if (!index_buffer.ensure(*context, index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT)) return;
  index_buffer.write(index_data.data(), index_bytes, 0);
  vkCmdBindIndexBuffer(cmd, index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
  // Both start as null because nothing is assumed about what cmd had bound; the first record
  // therefore binds both.
  VkPipeline bound_pipeline = VK_NULL_HANDLE;
  VkDescriptorSet bound_set = VK_NULL_HANDLE;
  for (const DrawRecord& r : records_) {
    if (r.pipeline != bound_pipeline) {
      vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipeline);
      bound_pipeline = r.pipeline;
    }
    if (r.texture && r.texture != bound_set) {
      vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 1, &r.texture, 0, nullptr);
      bound_set = r.texture;
    }
    // The stage flags must name both stages, as the push constant range in the pipeline layout
    // does.
    vkCmdPushConstants(cmd, pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(StripConstants), &r.constants);
    // The indices already count from the start of the frame's vertices, so the vertex offset is 0.
    vkCmdDrawIndexed(cmd, r.index_count, 1, r.first_index, 0, 0);
  }
  ++frames;
  draw_calls += records_.size();
  strips_total += strips_drawn;
}

// Returns the cached pipeline for a key or builds it. All state that varies between strips must be
// in the key, or two different strips would get the same pipeline.
VkPipeline GeometryRenderer::pipeline(uint32_t key) {
  if (auto it = pipelines.find(key); it != pipelines.end()) return it->second;

  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex_module;
  stages[0].pName = "main";
  stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment_module;
  stages[1].pName = "main";

  const VkVertexInputBindingDescription binding{0, kGpuVertexFloats * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX};
  // Byte offsets of floats 0, 3, 5 and 9 in the vertex that draw() fills in.
  const VkVertexInputAttributeDescription attributes[4] = {
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
      {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
      {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 20},
      {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 36},
  };
  VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  input.vertexBindingDescriptionCount = 1;
  input.pVertexBindingDescriptions = &binding;
  input.vertexAttributeDescriptionCount = 4;
  input.pVertexAttributeDescriptions = attributes;
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // Only the counts are given; the rectangles are dynamic, so a change of output size needs no new
  // pipelines.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;

  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  const uint32_t cull = (key >> 4) & 3;
  // Codes 0 and 1 both leave culling off.
  raster.cullMode = cull == 2 ? VK_CULL_MODE_FRONT_BIT : cull == 3 ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  // Vulkan's sample count bits equal the counts themselves, so 4 samples is the value 4.
  multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(samples);
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  depth.depthTestEnable = VK_TRUE;
  // The depth test stays on for all strips; translucent ones are tested but leave the depth buffer
  // as it is.
  depth.depthWriteEnable = (key & kKeyDepthWrite) ? VK_TRUE : VK_FALSE;
  depth.depthCompareOp = static_cast<VkCompareOp>(key & 7);  // the PowerVR modes have Vulkan's numbers

  VkPipelineColorBlendAttachmentState blend{};
  blend.blendEnable = (key & kKeyBlend) ? VK_TRUE : VK_FALSE;
  // Alpha uses the same factor as colour, on this side and on the destination's.
  blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = blend_factor((key >> 6) & 7, true);
  blend.dstColorBlendFactor = blend.dstAlphaBlendFactor = blend_factor((key >> 9) & 7, false);
  blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
  blend.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo colour{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  colour.attachmentCount = 1;
  colour.pAttachments = &blend;
  const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &colour;
  info.pDynamicState = &dynamic;
  info.layout = pipeline_layout;
  info.renderPass = render_pass;
  info.subpass = 0;
  VkPipeline p = VK_NULL_HANDLE;
  if (vkCreateGraphicsPipelines(context->device, VK_NULL_HANDLE, 1, &info, nullptr, &p) != VK_SUCCESS) {
    // A failure is not put in the cache, so the next strip with this key tries again.
    error = "vkCreateGraphicsPipelines failed";
    return VK_NULL_HANDLE;
  }
  pipelines.emplace(key, p);
  pipelines_cached = uint32_t(pipelines.size());
  return p;
}

}  // namespace kavri::gpu
