// The offscreen render target on the software device: creation at the
// sample counts the device offers, rendering, read-back, and what happens
// when the GPU does not finish in time. Expected pixels come from the clear
// values and rectangles given and, for multisampling, from the
// standard sample positions that Vulkan defines.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/vulkan/gpu_resources.h"
#include "graphics/vulkan/offscreen_target.h"
#include "tests/support/vulkan_test.h"

namespace kavri::gpu {
namespace {

static const uint32_t kTriangleVert[] =
#include "tests/vulkan/shaders/triangle.vert.spv.inc"
    ;
static const uint32_t kFlatFrag[] =
#include "tests/vulkan/shaders/flat.frag.spv.inc"
    ;

constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
constexpr uint32_t kOpaqueBlack = rgba(0, 0, 0, 255);
constexpr uint64_t kShortWait = 50'000'000;  // 50 ms instead of a second
const std::string kTimeout = "the GPU did not finish the frame within a second";

// Clears a rectangle of the colour attachment inside the render pass.
OffscreenTarget::Recorder clear_rect(float r, float g, float b, float a, VkRect2D rect) {
  return [=](VkCommandBuffer cb) {
    VkClearAttachment att{};
    att.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    att.colorAttachment = 0;
    att.clearValue.color = {{r, g, b, a}};
    const VkClearRect cr{rect, 0, 1};
    vkCmdClearAttachments(cb, 1, &att, 1, &cr);
  };
}

OffscreenTarget::Recorder clear_all(const OffscreenTarget& t, float r, float g, float b) {
  return clear_rect(r, g, b, 1.0f, {{0, 0}, {t.width, t.height}});
}

// The pixels that differ from `expected`, as "(x,y)=value" (the first few).
std::string differences(const uint32_t* pixels, uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& expected) {
  std::string out;
  int shown = 0, total = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (pixels[y * w + x] != expected(x, y)) {
        ++total;
        if (shown++ < 8) {
          char line[80];
          std::snprintf(line, sizeof line, "(%u,%u)=%08x want %08x ", x, y, pixels[y * w + x], expected(x, y));
          out += line;
        }
      }
  if (total) out += "(" + std::to_string(total) + " pixels differ)";
  return out;
}

std::string differences(const uint32_t* pixels, uint32_t w, uint32_t h, uint32_t everywhere) {
  return differences(pixels, w, h, [=](uint32_t, uint32_t) { return everywhere; });
}

// A host-set event that GPU work can be made to wait on, standing in for a
// GPU that does not finish. Set on the way out, then the device is let run
// dry, so no test leaves work waiting for ever.
class HostEvent {
 public:
  explicit HostEvent(const VulkanContext& c) : device_(c.device) {
    VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
    EXPECT_EQ(vkCreateEvent(device_, &info, nullptr, &event_), VK_SUCCESS);
  }
  ~HostEvent() {
    set();
    vkDeviceWaitIdle(device_);
    vkDestroyEvent(device_, event_, nullptr);
  }
  void set() { vkSetEvent(device_, event_); }
  // Records a wait for the event (outside a render pass).
  OffscreenTarget::Recorder wait_for() const {
    VkEvent e = event_;
    return [e](VkCommandBuffer cb) {
      vkCmdWaitEvents(cb, 1, &e, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0,
                      nullptr, 0, nullptr);
    };
  }

 private:
  VkDevice device_;
  VkEvent event_ = VK_NULL_HANDLE;
};

// Other work on the context's queue that waits for the event, so that
// whatever is submitted after it waits too.
class BlockedQueue {
 public:
  BlockedQueue(const VulkanContext& c, const HostEvent& event) : device_(c.device) {
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.queueFamilyIndex = c.queue_family;
    EXPECT_EQ(vkCreateCommandPool(device_, &pool, nullptr, &pool_), VK_SUCCESS);
    VkCommandBufferAllocateInfo a{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    a.commandPool = pool_;
    a.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    a.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateCommandBuffers(device_, &a, &cb), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cb, &begin);
    event.wait_for()(cb);
    vkEndCommandBuffer(cb);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    EXPECT_EQ(vkQueueSubmit(c.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
  }
  ~BlockedQueue() {
    vkDeviceWaitIdle(device_);
    vkDestroyCommandPool(device_, pool_, nullptr);
  }

 private:
  VkDevice device_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
};

class OffscreenTargetTest : public test::VulkanTest {
 protected:
  OffscreenTarget target;
};

TEST_F(OffscreenTargetTest, EmptyFramesReadBackOpaqueBlackOncePerFrame) {
  // This machine's software device offers 1 and 4 samples (colour and depth).
  struct Case {
    uint32_t requested, samples;
  };
  for (const Case c : {Case{1, 1}, Case{4, 4}, Case{16, 4}, Case{2, 1}, Case{0, 1}}) {
    SCOPED_TRACE(testing::Message() << "requested " << c.requested);
    const uint32_t w = 48 + c.requested, h = 20;  // each round a new size
    ASSERT_TRUE(target.create(ctx(), w, h, c.requested)) << target.error;
    EXPECT_EQ(target.samples, c.samples);
    EXPECT_EQ(target.multisampled_colour.image != VK_NULL_HANDLE, c.samples > 1);
    EXPECT_EQ(target.readback(), nullptr) << "nothing rendered yet";

    const uint64_t frames = target.frames_rendered;  // counts across creations
    ASSERT_TRUE(target.render(nullptr, nullptr)) << target.error;
    EXPECT_EQ(target.frames_rendered, frames + 1);
    const uint32_t* pixels = target.readback();
    ASSERT_NE(pixels, nullptr) << target.error;
    EXPECT_EQ(differences(pixels, w, h, kOpaqueBlack), "");

    // A second read-back of the same frame copies nothing: a mark made in the
    // buffer survives it.
    const_cast<uint32_t*>(pixels)[w + 1] = 0x12345678;
    EXPECT_EQ(target.readback(), pixels);
    EXPECT_EQ(pixels[w + 1], 0x12345678u);
    // A new frame is copied again.
    ASSERT_TRUE(target.render(nullptr, nullptr)) << target.error;
    EXPECT_EQ(target.frames_rendered, frames + 2);
    EXPECT_EQ(target.readback(), pixels);
    EXPECT_EQ(pixels[w + 1], kOpaqueBlack);
    EXPECT_EQ(target.error, "");
  }
}

TEST_F(OffscreenTargetTest, PixelsAreRgbaRowsFromTheTop) {
  // A rectangle cleared inside the pass shows where the rows and columns go
  // and the byte order; uniform samples resolve to the same value.
  for (uint32_t samples : {1u, 4u}) {
    SCOPED_TRACE(samples);
    constexpr uint32_t w = 40, h = 24;
    ASSERT_TRUE(target.create(ctx(), w, h, samples)) << target.error;
    ASSERT_EQ(target.samples, samples);
    ASSERT_TRUE(target.render(nullptr, clear_rect(1.0f, 0.5f, 0.25f, 0.75f, {{10, 5}, {20, 3}}))) << target.error;
    const uint32_t* pixels = target.readback();
    ASSERT_NE(pixels, nullptr) << target.error;
    // 0.5 and 0.25 of 255 round to 128 and 64; 0.75 gives 191.25, so 191.
    const uint32_t inside = rgba(255, 128, 64, 191);
    EXPECT_EQ(differences(pixels, w, h,
                          [&](uint32_t x, uint32_t y) {
                            return x >= 10 && x < 30 && y >= 5 && y < 8 ? inside : kOpaqueBlack;
                          }),
              "");
  }
}

// A small pipeline that draws one flat triangle into the target's pass.
class TrianglePipeline {
 public:
  TrianglePipeline(const VulkanContext& c, const OffscreenTarget& t) : device_(c.device) {
    vert_ = make_shader_module(device_, kTriangleVert);
    frag_ = make_shader_module(device_, kFlatFrag);
    EXPECT_NE(vert_, VK_NULL_HANDLE);
    EXPECT_NE(frag_, VK_NULL_HANDLE);
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(Push)};
    VkPipelineLayoutCreateInfo li{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    li.pushConstantRangeCount = 1;
    li.pPushConstantRanges = &range;
    EXPECT_EQ(vkCreatePipelineLayout(device_, &li, nullptr, &layout_), VK_SUCCESS);

    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vert_,
                 "main", nullptr};
    stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, frag_,
                 "main", nullptr};
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = static_cast<VkSampleCountFlagBits>(t.samples);
    VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &blend;
    const VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dynamic;
    VkGraphicsPipelineCreateInfo pi{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    pi.stageCount = 2;
    pi.pStages = stages.data();
    pi.pVertexInputState = &vi;
    pi.pInputAssemblyState = &ia;
    pi.pViewportState = &vp;
    pi.pRasterizationState = &rs;
    pi.pMultisampleState = &ms;
    pi.pDepthStencilState = &ds;
    pi.pColorBlendState = &cb;
    pi.pDynamicState = &dy;
    pi.layout = layout_;
    pi.renderPass = t.render_pass;
    pi.subpass = 0;
    EXPECT_EQ(vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &pi, nullptr, &pipeline_), VK_SUCCESS);
  }
  ~TrianglePipeline() {
    vkDestroyPipeline(device_, pipeline_, nullptr);
    vkDestroyPipelineLayout(device_, layout_, nullptr);
    vkDestroyShaderModule(device_, vert_, nullptr);
    vkDestroyShaderModule(device_, frag_, nullptr);
  }

  struct Push {
    float colour[4];
    float target_size[2];
    float corner[3][2];
  };
  static_assert(sizeof(Push) == 48);

  OffscreenTarget::Recorder draw(const Push& push) const {
    return [this, push](VkCommandBuffer cb) {
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
      vkCmdPushConstants(cb, layout_, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push,
                         &push);
      vkCmdDraw(cb, 3, 1, 0, 0);
    };
  }

 private:
  VkDevice device_;
  VkShaderModule vert_ = VK_NULL_HANDLE, frag_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
};

TEST_F(OffscreenTargetTest, MultisampledEdgesResolveToTheCoveredShare) {
  // A white triangle with edges at odd slopes. Each pixel's expected value is
  // 255 x (samples inside) / (samples), counted at the sample positions
  // Vulkan fixes for 1 and 4 samples (the device reports
  // standardSampleLocations); pixels with a sample almost on an edge are
  // left out.
  struct Pt {
    double x, y;
  };
  const Pt corner[3] = {{5.3, 3.7}, {58.1, 12.45}, {17.9, 44.2}};
  auto edge = [](Pt a, Pt b, Pt p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
  const double area = edge(corner[0], corner[1], corner[2]);

  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(ctx().physical_device, &props);
  ASSERT_TRUE(props.limits.standardSampleLocations);

  struct Case {
    uint32_t samples;
    std::vector<Pt> positions;
  };
  const Case cases[] = {
      {1, {{0.5, 0.5}}},
      {4, {{0.375, 0.125}, {0.875, 0.375}, {0.125, 0.625}, {0.625, 0.875}}},
  };
  constexpr uint32_t w = 64, h = 48;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    ASSERT_TRUE(target.create(ctx(), w, h, c.samples)) << target.error;
    ASSERT_EQ(target.samples, c.samples);
    {
      TrianglePipeline pipeline(ctx(), target);
      TrianglePipeline::Push push{{1, 1, 1, 1}, {float(w), float(h)}, {}};
      for (int i = 0; i < 3; ++i) {
        push.corner[i][0] = float(corner[i].x);
        push.corner[i][1] = float(corner[i].y);
      }
      ASSERT_TRUE(target.render(nullptr, pipeline.draw(push))) << target.error;
    }
    const uint32_t* pixels = target.readback();
    ASSERT_NE(pixels, nullptr) << target.error;

    int checked = 0, partial = 0, wrong = 0;
    std::string first_wrong;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        int inside = 0;
        bool near_edge = false;
        for (const Pt& s : c.positions) {
          const Pt p{x + s.x, y + s.y};
          bool in = true;
          for (int e = 0; e < 3; ++e) {
            const Pt a = corner[e], b = corner[(e + 1) % 3];
            const double d = edge(a, b, p) / std::hypot(b.x - a.x, b.y - a.y);
            if (std::abs(d) < 1e-3) near_edge = true;
            if (d * area < 0) in = false;
          }
          inside += in;
        }
        if (near_edge) continue;
        ++checked;
        const uint32_t px = pixels[y * w + x];
        const double want = 255.0 * inside / double(c.positions.size());
        bool ok = (px >> 24) == 255;
        for (int ch = 0; ch < 3; ++ch) ok = ok && std::abs(double((px >> (8 * ch)) & 0xFF) - want) <= 1.0;
        if (inside > 0 && inside < int(c.positions.size())) ++partial;
        if (!ok && wrong++ == 0)
          first_wrong = "(" + std::to_string(x) + "," + std::to_string(y) + ") " + std::to_string(px & 0xFF) +
                        " want " + std::to_string(want);
      }
    EXPECT_EQ(wrong, 0) << "first: " << first_wrong;
    EXPECT_GT(checked, int(w * h) - 40);
    if (c.samples == 1)
      EXPECT_EQ(partial, 0);
    else
      EXPECT_GT(partial, 60) << "the edges should cross many pixels";
  }
}

TEST_F(OffscreenTargetTest, EmptySizeMakesNothing) {
  for (auto [w, h] : {std::pair{0u, 48u}, std::pair{64u, 0u}, std::pair{0u, 0u}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    ASSERT_TRUE(target.create(ctx(), 16, 16, 4)) << target.error;  // earlier content goes
    EXPECT_FALSE(target.create(ctx(), w, h, 4));
    EXPECT_EQ(target.error, "an offscreen target needs a non-empty size");
    EXPECT_EQ(target.colour.image, VK_NULL_HANDLE);
    EXPECT_EQ(target.depth.image, VK_NULL_HANDLE);
    EXPECT_EQ(target.multisampled_colour.image, VK_NULL_HANDLE);
    EXPECT_EQ(target.render_pass, VK_NULL_HANDLE);
    EXPECT_EQ(target.framebuffer, VK_NULL_HANDLE);
    EXPECT_EQ(target.command_buffer, VK_NULL_HANDLE);
    EXPECT_EQ(target.fence, VK_NULL_HANDLE);
    EXPECT_EQ(target.readback_buffer.buffer, VK_NULL_HANDLE);
    EXPECT_FALSE(target.render(nullptr, nullptr));
    EXPECT_EQ(target.readback(), nullptr);
  }
  target.destroy();
  target.destroy();
}

// A render that the GPU has not finished when the wait gives up: the target
// stays in flight, nothing reuses its command buffer or fence (the layer
// would report it), later renders are given up until the GPU is done, and
// the late frame then counts.
TEST_F(OffscreenTargetTest, LateRenderKeepsTheTargetBusyUntilItEnds) {
  constexpr uint32_t w = 24, h = 16;
  ASSERT_TRUE(target.create(ctx(), w, h, 4)) << target.error;
  ASSERT_TRUE(target.render(nullptr, clear_all(target, 1, 0, 0))) << target.error;
  ASSERT_NE(target.readback(), nullptr);
  const uint32_t green = rgba(0, 255, 0, 255), blue = rgba(0, 0, 255, 255);

  HostEvent gpu_done(ctx());
  const uint64_t second = target.fence_timeout_ns;
  target.fence_timeout_ns = kShortWait;
  EXPECT_FALSE(target.render(gpu_done.wait_for(), clear_all(target, 0, 1, 0)));
  EXPECT_EQ(target.error, kTimeout);
  EXPECT_TRUE(target.in_flight);
  EXPECT_EQ(target.frames_rendered, 1u);

  EXPECT_EQ(target.readback(), nullptr) << "the picture is still being drawn";
  EXPECT_FALSE(target.render(nullptr, clear_all(target, 0, 0, 1))) << "the GPU is still busy";
  EXPECT_EQ(target.error, kTimeout);
  EXPECT_EQ(target.frames_rendered, 1u);

  gpu_done.set();
  target.fence_timeout_ns = second;
  const uint32_t* pixels = target.readback();
  ASSERT_NE(pixels, nullptr) << target.error;
  EXPECT_EQ(differences(pixels, w, h, green), "") << "the late frame is the picture";
  EXPECT_EQ(target.frames_rendered, 2u);
  EXPECT_FALSE(target.in_flight);

  ASSERT_TRUE(target.render(nullptr, clear_all(target, 0, 0, 1))) << target.error;
  pixels = target.readback();
  ASSERT_NE(pixels, nullptr) << target.error;
  EXPECT_EQ(differences(pixels, w, h, blue), "");
}

// A copy held up behind other work: no unfinished copy is handed out, the
// read-back stays stale, and no second copy is recorded over the first.
TEST_F(OffscreenTargetTest, LateCopyIsNeverHandedOut) {
  constexpr uint32_t w = 24, h = 16;
  ASSERT_TRUE(target.create(ctx(), w, h, 1)) << target.error;
  ASSERT_TRUE(target.render(nullptr, clear_all(target, 1, 0, 0))) << target.error;

  HostEvent other_work_done(ctx());
  const uint64_t second = target.fence_timeout_ns;
  target.fence_timeout_ns = kShortWait;
  {
    BlockedQueue queue(ctx(), other_work_done);
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      EXPECT_EQ(target.readback(), nullptr);
      EXPECT_EQ(target.error, kTimeout);
      EXPECT_TRUE(target.readback_stale);
      EXPECT_TRUE(target.in_flight);
    }
    other_work_done.set();
    target.fence_timeout_ns = second;
    const uint32_t* pixels = target.readback();
    ASSERT_NE(pixels, nullptr) << target.error;
    EXPECT_EQ(differences(pixels, w, h, rgba(255, 0, 0, 255)), "");
    EXPECT_FALSE(target.readback_stale);
  }
}

// Destroying a target whose render is still running waits for the device
// rather than releasing what the GPU is using (the layer would report it).
TEST_F(OffscreenTargetTest, DestroyWaitsForTheGpu) {
  ASSERT_TRUE(target.create(ctx(), 24, 16, 4)) << target.error;
  target.fence_timeout_ns = kShortWait;
  HostEvent gpu_done(ctx());
  EXPECT_FALSE(target.render(gpu_done.wait_for(), clear_all(target, 0, 1, 0)));
  ASSERT_TRUE(target.in_flight);
  std::thread finish([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gpu_done.set();
  });
  target.destroy();
  finish.join();
  EXPECT_FALSE(target.in_flight);
  EXPECT_EQ(target.fence, VK_NULL_HANDLE);
  EXPECT_EQ(target.colour.image, VK_NULL_HANDLE);
}

}  // namespace
}  // namespace kavri::gpu
