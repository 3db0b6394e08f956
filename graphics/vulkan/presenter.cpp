/*
 * Builds the Vulkan objects that show one picture in a window, then records the uploads and draws
 * of each frame. init() must succeed first, because the pipelines depend on the render pass,
 * layout and shader modules it stores. For a frame, the caller names the slot, picks the picture
 * with use_gpu_frame() or upload_frame(), optionally uploads an overlay, and calls draw(). The
 * uploads record copies, which Vulkan allows only outside a render pass, whereas draw() belongs
 * inside one. The selection, sizes and written flags carry the outcome of these calls to draw()
 * and last from frame to frame.
 */
#include "graphics/vulkan/presenter.h"

#include <cstring>

namespace kavri::gpu {

namespace {

// SPIR-V is a stream of 32-bit words, hence the element type. Both pipelines share the vertex
// shader and differ in the fragment shader and in blending.
static const uint32_t kPresentVert[] =
#include "graphics/shaders/present.vert.spv.inc"
    ;
static const uint32_t kPresentFrag[] =
#include "graphics/shaders/present.frag.spv.inc"
    ;
static const uint32_t kPresentOverlayFrag[] =
#include "graphics/shaders/present_overlay.frag.spv.inc"
    ;

// Used for the images and their views alike, which must agree because the images are not created
// with a mutable format. UNORM means that sampling applies no sRGB conversion.
constexpr VkFormat kImageFormat = VK_FORMAT_R8G8B8A8_UNORM;
// The CPU-frame set, one GPU-frame set per slot and the overlay set.
constexpr uint32_t kSets = 2 + kFrameSlots;

// The blurred copy behind the sides: darkened to this.
constexpr float kSideBrightness = 0.35f;

// Returns null on failure and leaves the error text to the caller. Only minification differs
// between the two samplers made here; enlarged pixels stay hard-edged in both.
VkSampler make_sampler(VkDevice device, VkFilter minification) {
  VkSamplerCreateInfo s{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  s.magFilter = VK_FILTER_NEAREST;
  s.minFilter = minification;
  s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  // Filter taps that fall outside the picture repeat its edge pixel. A repeating mode would bring
  // in colour from the opposite edge.
  s.addressModeU = s.addressModeV = s.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  s.anisotropyEnable = VK_FALSE;
  s.compareEnable = VK_FALSE;
  s.minLod = 0.0f;
  s.maxLod = 1000.0f;
  VkSampler sampler = VK_NULL_HANDLE;
  if (vkCreateSampler(device, &s, nullptr, &sampler) != VK_SUCCESS) return VK_NULL_HANDLE;
  return sampler;
}

}  // namespace

// All four sizes must be above zero, since they are divisors; draw() makes sure of that before
// calling. For 640 x 480 in 1920 x 1080, the window ratio 1.78 exceeds the picture's 1.33, so sx
// is 0.75 and sy stays 1. The picture then covers 1440 x 1080 window pixels, and the footprint is
// about 0.44 on both axes.
PresentBlock fit_picture(uint32_t w, uint32_t h, uint32_t W, uint32_t H) {
  PresentBlock b{};
  const float window = float(W) / float(H), picture = float(w) / float(h);
  float sx = 1.0f, sy = 1.0f;
  // Only one axis shrinks and the other fills the window, so neither scale exceeds 1. Equal ratios
  // take the second branch and give sy = 1, with no bars.
  if (window > picture)
    sx = picture / window;  // bars left and right
  else
    sy = window / picture;  // bars above and below
  b.scale[0] = sx;
  b.scale[1] = sy;
  b.filter_step[0] = 1.0f / float(w);
  b.filter_step[1] = 1.0f / float(h);
  const float across = float(W) * sx, down = float(H) * sy;
  // Above 1 the picture is being reduced: 1280 x 960 shown in 640 x 480 gives 2 on each axis.
  // Below 1 it is being enlarged.
  b.footprint[0] = across > 0.0f ? float(w) / across : 1.0f;
  b.footprint[1] = down > 0.0f ? float(h) / down : 1.0f;
  b.tc_scale[0] = b.tc_scale[1] = 1.0f;
  b.brightness = 1.0f;
  return b;
}

// Returning false lets callers store the reason and leave in one statement.
bool Presenter::fail(const char* text) {
  error = text;
  return false;
}

// May be called again, because destroy() first releases what an earlier init made. A failure part
// way leaves the handles made so far in place; the next destroy(), or the next init(), releases
// them.
bool Presenter::init(VulkanContext& ctx, VkRenderPass window_pass) {
  destroy();
  // Set before anything is created, since make_pipeline() and destroy() both reach the device
  // through it.
  context = &ctx;
  render_pass = window_pass;
  error.clear();
  const VkDevice device = ctx.device;

  VkDescriptorSetLayoutBinding binding{};
  binding.binding = 0;
  binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  binding.descriptorCount = 1;
  binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  layout.bindingCount = 1;
  layout.pBindings = &binding;
  if (!device || vkCreateDescriptorSetLayout(device, &layout, nullptr, &set_layout) != VK_SUCCESS) {
    // A failed create call need not leave a usable value in its output. Resetting the handle keeps
    // destroy() from passing a meaningless one to Vulkan; the other resets after failed calls do
    // the same.
    set_layout = VK_NULL_HANDLE;
    return fail("vkCreateDescriptorSetLayout failed for the presenter");
  }

  // Each set holds one image-sampler descriptor, so the pool needs as many descriptors as sets: 2
  // + 2 slots = 4.
  const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSets};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool.maxSets = kSets;
  pool.poolSizeCount = 1;
  pool.pPoolSizes = &size;
  if (vkCreateDescriptorPool(device, &pool, nullptr, &descriptor_pool) != VK_SUCCESS) {
    descriptor_pool = VK_NULL_HANDLE;
    return fail("vkCreateDescriptorPool failed for the presenter");
  }

  // The CPU-frame set, the GPU-frame sets (one per slot), the overlay set.
  std::array<VkDescriptorSetLayout, kSets> layouts;
  // The allocation reads one layout per set, so the same layout is repeated kSets times.
  layouts.fill(set_layout);
  std::array<VkDescriptorSet, kSets> sets{};
  VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  alloc.descriptorPool = descriptor_pool;
  alloc.descriptorSetCount = kSets;
  alloc.pSetLayouts = layouts.data();
  if (vkAllocateDescriptorSets(device, &alloc, sets.data()) != VK_SUCCESS)
    return fail("vkAllocateDescriptorSets failed for the presenter");
  // With two slots, index 0 is the CPU frame, 1 and 2 are the GPU frames and 3 is the overlay. The
  // overlay index follows kSets, so it stays last if the slot count changes.
  cpu_set = sets[0];
  for (uint32_t s = 0; s < kFrameSlots; ++s) gpu_sets[s] = sets[1 + s];
  overlay_set = sets[kSets - 1];

  picture_sampler = make_sampler(device, VK_FILTER_NEAREST);
  if (!picture_sampler) return fail("vkCreateSampler failed for the presenter");

  // One range serves both stages, so each vkCmdPushConstants call on this layout has to name both
  // stage flags, as draw() does. The 52 bytes fit the 128 that Vulkan guarantees.
  const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                  sizeof(PresentBlock)};
  VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pl.setLayoutCount = 1;
  pl.pSetLayouts = &set_layout;
  pl.pushConstantRangeCount = 1;
  pl.pPushConstantRanges = &range;
  if (vkCreatePipelineLayout(device, &pl, nullptr, &pipeline_layout) != VK_SUCCESS) {
    pipeline_layout = VK_NULL_HANDLE;
    return fail("vkCreatePipelineLayout failed for the presenter");
  }

  vertex_module = make_shader_module(device, kPresentVert);
  picture_module = make_shader_module(device, kPresentFrag);
  if (!vertex_module || !picture_module) return fail("the presentation shaders would not load");
  // make_pipeline() reads vertex_module, pipeline_layout and render_pass from the members, so this
  // cannot move above their setup.
  picture_pipeline = make_pipeline(picture_module, false);
  if (!picture_pipeline) return fail("vkCreateGraphicsPipelines failed for the presenter");

  overlay_module = make_shader_module(device, kPresentOverlayFrag);
  if (!overlay_module) return fail("the overlay shader would not load");
  overlay_pipeline = make_pipeline(overlay_module, true);
  if (!overlay_pipeline) return fail("vkCreateGraphicsPipelines failed for the overlay");

  overlay_sampler = make_sampler(device, VK_FILTER_LINEAR);
  if (!overlay_sampler) return fail("vkCreateSampler failed for the overlay");
  return true;
}

// Builds a pipeline for subpass 0 of the stored render pass. The caller owns the result; null
// means failure, and the caller supplies the error text.
VkPipeline Presenter::make_pipeline(VkShaderModule fragment, bool blend) {
  std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex_module;
  stages[0].pName = "main";
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment;
  stages[1].pName = "main";

  // Left empty: no vertex buffer is read, so the vertex shader has to produce its three positions
  // by itself.
  VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // The counts are still required although the rectangles themselves are dynamic.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  // Has to match the sample count of the window pass's colour attachment.
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  depth.depthTestEnable = VK_FALSE;
  depth.depthWriteEnable = VK_FALSE;
  depth.stencilTestEnable = VK_FALSE;
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  // The overlay is mixed by its own alpha: at 0.25 the result is a quarter overlay and three
  // quarters picture. The alpha written is the overlay's, unmixed. Without blending, the picture
  // replaces what lies beneath, which lets draw() put the sharp middle over the blurred copy.
  if (blend) {
    attachment.blendEnable = VK_TRUE;
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  VkPipelineColorBlendStateCreateInfo colour_blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  colour_blend.attachmentCount = 1;
  colour_blend.pAttachments = &attachment;
  // Being dynamic, these allow a window resize without a new pipeline and let draw() narrow the
  // scissor between two draws.
  const std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = static_cast<uint32_t>(dynamic_states.size());
  dynamic.pDynamicStates = dynamic_states.data();

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.stageCount = static_cast<uint32_t>(stages.size());
  info.pStages = stages.data();
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &colour_blend;
  info.pDynamicState = &dynamic;
  info.layout = pipeline_layout;
  info.renderPass = render_pass;
  info.subpass = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (vkCreateGraphicsPipelines(context->device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  return pipeline;
}

// The remainder keeps the index inside the per-slot arrays: 2 becomes 0 and 5 becomes 1.
void Presenter::begin_slot(uint32_t s) { slot = s % kFrameSlots; }

// The set must not be in use by a submitted frame when this runs. The layout given here is the one
// the image must be in when the draw executes; upload() leaves its images in it.
void Presenter::write_set(VkDescriptorSet set, VkSampler sampler, VkImageView view) {
  VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  w.dstSet = set;
  w.dstBinding = 0;
  w.descriptorCount = 1;
  w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  w.pImageInfo = &image;
  vkUpdateDescriptorSets(context->device, 1, &w, 0, nullptr);
}

// The view is borrowed: destroy() forgets it without destroying it, so it must outlive the frames
// that sample it. A refused call leaves the previous selection alone, and the CPU image keeps its
// pixels either way.
bool Presenter::use_gpu_frame(VkImageView view, uint32_t width, uint32_t height) {
  if (!view || width == 0 || height == 0) return false;
  // The slot's set is (re)written by draw(), when this slot records; the
  // other slot's set may still be read by the frame in flight.
  gpu_view = view;
  gpu_width = width;
  gpu_height = height;
  gpu_selected = true;
  return true;
}

// Replaces the image and rewrites its descriptor set, so no frame in flight may use either; both
// callers wait for the device before they replace an existing image. The callers also keep the
// size and written flag up to date.
bool Presenter::make_image(GpuImage& image, VkDescriptorSet set, VkSampler sampler, uint32_t width, uint32_t height) {
  // The steps of GpuImage::create, each with its own failure text.
  image.destroy();
  const VkDevice device = context->device;
  image.device = device;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = kImageFormat;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Transfer destination for the copy in upload(), sampled for draw().
  info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The first upload must therefore start from the undefined layout, which upload() does when its
  // `written` argument is false.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // Releases whatever was made so far, so a failure leaves no half-built image behind.
  const auto failed = [&](const char* text) {
    image.destroy();
    return fail(text);
  };
  if (vkCreateImage(device, &info, nullptr, &image.image) != VK_SUCCESS) {
    image.image = VK_NULL_HANDLE;
    return failed("vkCreateImage failed for the presenter");
  }
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(device, image.image, &req);
  const int type = find_memory_type(context->physical_device, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type < 0) return failed("no device-local memory for the presenter's image");
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = uint32_t(type);
  if (vkAllocateMemory(device, &alloc, nullptr, &image.memory) != VK_SUCCESS) {
    image.memory = VK_NULL_HANDLE;
    return failed("vkAllocateMemory failed for the presenter's image");
  }
  if (vkBindImageMemory(device, image.image, image.memory, 0) != VK_SUCCESS)
    return failed("vkAllocateMemory failed for the presenter's image");
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = image.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = kImageFormat;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (vkCreateImageView(device, &view, nullptr, &image.view) != VK_SUCCESS) {
    image.view = VK_NULL_HANDLE;
    return failed("vkCreateImageView failed for the presenter");
  }
  // The view changes only when the image is remade, so this one write serves all later uploads,
  // and they need not touch a set that another frame may be reading.
  write_set(set, sampler, image.view);
  return true;
}

// An unchanged size returns early and keeps both the image and its written flag, so the device
// wait is paid only when the size changes.
bool Presenter::create_image(uint32_t width, uint32_t height) {
  if (!context || !context->device || width == 0 || height == 0) return fail("vkCreateImage failed for the presenter");
  if (cpu_image.image && cpu_width == width && cpu_height == height) return true;
  // Either slot's frame may still sample the old image.
  if (cpu_image.image) vkDeviceWaitIdle(context->device);
  cpu_image.destroy();
  // Cleared before the attempt, so that after a failure draw() does not take the missing image for
  // a picture. The flag also makes the next upload start from the undefined layout, the only one a
  // new image can be in.
  cpu_width = cpu_height = 0;
  cpu_written = false;
  if (!make_image(cpu_image, cpu_set, picture_sampler, width, height)) return false;
  cpu_width = width;
  cpu_height = height;
  return true;
}

// The copy is only recorded here, while the staging memory is filled at once. That memory must
// stay untouched until the command buffer has finished, which is why the callers pass the current
// slot's buffer. `pixels` must hold width x height values.
bool Presenter::upload(VkCommandBuffer cb, GpuImage& image, bool written, GpuBuffer& staging, const uint32_t* pixels,
                       uint32_t width, uint32_t height, const EditCallback& edit) {
  // Widened before multiplying, so that large sizes do not wrap in 32 bits. A 640 x 480 frame
  // takes 1,228,800 bytes.
  const uint64_t bytes = uint64_t(width) * height * 4;
  if (!staging.ensure(*context, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT) || !staging.mapped) return false;
  std::memcpy(staging.mapped, pixels, bytes);
  // Works on the staging copy, so the caller's pixels stay unchanged.
  if (edit) edit(static_cast<uint32_t*>(staging.mapped), width, height);

  // An image already in use must wait for earlier fragment-shader reads before it is overwritten.
  // A new one has no readers and no contents to keep, so it starts from the undefined layout with
  // nothing to wait for.
  if (written)
    colour_image_barrier(cb, image.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  else
    colour_image_barrier(cb, image.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                         VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT);
  VkBufferImageCopy copy{};
  copy.bufferOffset = 0;
  copy.bufferRowLength = 0;  // tightly packed
  copy.bufferImageHeight = 0;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {width, height, 1};
  vkCmdCopyBufferToImage(cb, staging.buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  // Makes the copied pixels visible to the fragment shader and returns the image to the layout
  // named in its descriptor set.
  colour_image_barrier(cb, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
  return true;
}

// Must be recorded before the render pass begins. Missing arguments return false without touching
// `error`; later failures set it.
bool Presenter::upload_frame(VkCommandBuffer cb, const uint32_t* pixels, uint32_t width, uint32_t height,
                             const EditCallback& edit) {
  if (!context || !context->device || !cb || !pixels || width == 0 || height == 0) return false;
  if (!create_image(width, height)) return false;
  if (!upload(cb, cpu_image, cpu_written, cpu_staging[slot], pixels, width, height, edit))
    return fail("could not allocate the presenter's staging buffer");
  // Set when the copy is recorded, not when it has run, so `cb` has to be submitted for the flag
  // to hold true.
  cpu_written = true;
  // Reached only on success, so a GPU frame that was selected stays selected after a failure.
  gpu_selected = false;
  return true;
}

// Keeps its own image and size, independent of the picture's. As with upload_frame(), the copy
// belongs before the render pass.
bool Presenter::upload_overlay(VkCommandBuffer cb, const uint32_t* pixels, uint32_t width, uint32_t height) {
  if (!context || !context->device || !cb || !pixels || width == 0 || height == 0) return false;
  if (!overlay_image.image || overlay_width != width || overlay_height != height) {
    // The image and its descriptor set are shared by both slots, so the other slot's frame has to
    // finish before they are replaced.
    vkDeviceWaitIdle(context->device);
    overlay_image.destroy();
    overlay_width = overlay_height = 0;
    overlay_written = false;
    // The overlay's failures carry no text of their own.
    const std::string kept = error;
    // make_image() reports through fail(), which overwrites `error`; the saved text is put back
    // whatever the outcome.
    const bool made = make_image(overlay_image, overlay_set, overlay_sampler, width, height);
    error = kept;
    if (!made) return false;
    overlay_width = width;
    overlay_height = height;
  }
  if (!upload(cb, overlay_image, overlay_written, overlay_staging[slot], pixels, width, height, nullptr))
    return false;
  overlay_written = true;
  overlay_visible = true;
  return true;
}

// Draws in layers: blurred sides if wanted, the picture, then the overlay. An overlay alone is not
// drawn, since a picture is required.
bool Presenter::draw(VkCommandBuffer cb, VkExtent2D extent) {
  if (!cb || (!cpu_written && !gpu_selected) || !picture_pipeline || extent.width == 0 || extent.height == 0)
    return false;
  const uint32_t W = extent.width, H = extent.height;
  const uint32_t w = gpu_selected ? gpu_width : cpu_width;
  const uint32_t h = gpu_selected ? gpu_height : cpu_height;
  VkDescriptorSet set = cpu_set;
  if (gpu_selected) {
    // This slot's earlier frame has completed, so its set may be rewritten.
    set = gpu_sets[slot];
    if (gpu_set_views[slot] != gpu_view) {
      write_set(set, picture_sampler, gpu_view);
      gpu_set_views[slot] = gpu_view;
    }
  }

  PresentBlock main = fit_picture(w, h, W, H);
  const float sx = main.scale[0], sy = main.scale[1];
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, picture_pipeline);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 1, &set, 0, nullptr);
  const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

  // An empty or reversed range turns the sides off. It also guarantees a positive width for the
  // scissor computed below.
  const bool sides = blur_sides && blur_left < blur_right;
  if (sides) {
    // The whole quad: the 4:3 middle stretched across it, 4 x 4 box-blurred
    // with taps u source pixels apart, and darkened.
    PresentBlock blurred = main;
    // The spacing is a 64th of the width but at least 8 source pixels. A width of 640 gives 10, a
    // horizontal step of 10 / 640; a width of 320 gives 5, raised to 8, a step of 8 / 320. Both
    // axes use the same distance in pixels.
    float u = float(w) / 64.0f;
    if (!(u > 8.0f)) u = 8.0f;
    blurred.filter_step[0] = u / float(w);
    blurred.filter_step[1] = u / float(h);
    // Set by hand, not from the real size ratio, to get the full 4 x 4 taps even when the picture
    // is enlarged.
    blurred.footprint[0] = blurred.footprint[1] = 4.0f;
    // With edges 0.125 and 0.875 the scale is 0.75 and the offset 0.125, so the quad shows only
    // that span of the source, stretched to full width.
    blurred.tc_scale[0] = blur_right - blur_left;
    blurred.tc_scale[1] = 1.0f;
    blurred.tc_offset[0] = blur_left;
    blurred.tc_offset[1] = 0.0f;
    blurred.brightness = kSideBrightness;
    vkCmdPushConstants(cb, pipeline_layout, stages, 0, sizeof blurred, &blurred);
    vkCmdDraw(cb, 3, 1, 0, 0);
    // The picture itself only over the part of the quad showing the middle.
    VkRect2D middle{};
    // The second term is the width of the left bar. For a 1280 x 720 picture in a 1920 x 1080
    // window with edges 0.125 and 0.875, there are no bars: x is 240 and the width is 1440, a 4:3
    // area at height 1080. Offsets round down, while sizes round to nearest.
    middle.offset.x = int32_t(blur_left * float(W) * sx + (1.0f - sx) * float(W) / 2.0f);
    middle.offset.y = int32_t((1.0f - sy) * float(H) / 2.0f);
    middle.extent.width = uint32_t((blur_right - blur_left) * float(W) * sx + 0.5f);
    middle.extent.height = uint32_t(float(H) * sy + 0.5f);
    // Only the clipping changes. The picture is still laid out over the whole quad, so its middle
    // keeps its position and scale and the blurred copy stays visible on either side.
    vkCmdSetScissor(cb, 0, 1, &middle);
  }
  vkCmdPushConstants(cb, pipeline_layout, stages, 0, sizeof main, &main);
  vkCmdDraw(cb, 3, 1, 0, 0);
  if (sides) {
    // The scissor persists in the command buffer, so without this the overlay and later draws in
    // the pass would be clipped to the middle.
    const VkRect2D whole{{0, 0}, {W, H}};
    vkCmdSetScissor(cb, 0, 1, &whole);
  }

  if (overlay_visible && overlay_written && overlay_pipeline) {
    // The overlay reuses the picture's fit, so it covers the same area whatever its own size. The
    // footprint was worked out from the picture's size, so it is set to 1 and reduction is left to
    // the overlay's linear sampler.
    main.footprint[0] = main.footprint[1] = 1.0f;
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, overlay_pipeline);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 1, &overlay_set, 0, nullptr);
    vkCmdPushConstants(cb, pipeline_layout, stages, 0, sizeof main, &main);
    vkCmdDraw(cb, 3, 1, 0, 0);
  }
  return true;
}

// Checks each handle, so it also cleans up after an init() that stopped half way. The blur
// settings and the error text are kept.
void Presenter::destroy() {
  if (!context || !context->device) {
    context = nullptr;
    return;
  }
  const VkDevice device = context->device;
  // Frames in flight may still use any of these objects, so this wait has to come before the first
  // release.
  vkDeviceWaitIdle(device);
  cpu_image.destroy();
  overlay_image.destroy();
  for (GpuBuffer& b : cpu_staging) b.destroy();
  for (GpuBuffer& b : overlay_staging) b.destroy();
  if (overlay_sampler) vkDestroySampler(device, overlay_sampler, nullptr);
  if (overlay_pipeline) vkDestroyPipeline(device, overlay_pipeline, nullptr);
  if (overlay_module) vkDestroyShaderModule(device, overlay_module, nullptr);
  if (picture_pipeline) vkDestroyPipeline(device, picture_pipeline, nullptr);
  if (picture_module) vkDestroyShaderModule(device, picture_module, nullptr);
  if (vertex_module) vkDestroyShaderModule(device, vertex_module, nullptr);
  if (pipeline_layout) vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
  if (picture_sampler) vkDestroySampler(device, picture_sampler, nullptr);
  // The pool frees its sets.
  if (descriptor_pool) vkDestroyDescriptorPool(device, descriptor_pool, nullptr);
  if (set_layout) vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
  overlay_sampler = VK_NULL_HANDLE;
  overlay_pipeline = VK_NULL_HANDLE;
  overlay_module = picture_module = vertex_module = VK_NULL_HANDLE;
  picture_pipeline = VK_NULL_HANDLE;
  pipeline_layout = VK_NULL_HANDLE;
  picture_sampler = VK_NULL_HANDLE;
  descriptor_pool = VK_NULL_HANDLE;
  set_layout = VK_NULL_HANDLE;
  // These sets went with the pool, so they are only forgotten here.
  cpu_set = overlay_set = VK_NULL_HANDLE;
  gpu_sets.fill(VK_NULL_HANDLE);
  // Makes the first draw() after a new init() write its view into the fresh sets; a remembered
  // view would make it skip that write.
  gpu_set_views.fill(VK_NULL_HANDLE);
  gpu_view = VK_NULL_HANDLE;
  cpu_width = cpu_height = gpu_width = gpu_height = overlay_width = overlay_height = 0;
  cpu_written = gpu_selected = overlay_written = overlay_visible = false;
  slot = 0;
  // A null context makes a repeated call return at the top.
  context = nullptr;
  render_pass = VK_NULL_HANDLE;
}

}  // namespace kavri::gpu
