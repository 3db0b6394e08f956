// Rendering hand-made display-list frames on the software device: a 640x480
// offscreen target (one guest pixel per target pixel) with a geometry
// renderer set up on its render pass, video memory of its own, and helpers
// that build strips and read pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/decode/ta_decoder.h"
#include "graphics/vulkan/geometry_renderer.h"
#include "graphics/vulkan/offscreen_target.h"
#include "tests/support/vulkan_test.h"

namespace kavri::test {

// Texel and pixel layout: red in bits 0-7 ... alpha in 24-31.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
constexpr uint32_t red_of(uint32_t p) { return p & 0xFF; }
constexpr uint32_t green_of(uint32_t p) { return (p >> 8) & 0xFF; }
constexpr uint32_t blue_of(uint32_t p) { return (p >> 16) & 0xFF; }
constexpr uint32_t alpha_of(uint32_t p) { return p >> 24; }
constexpr uint32_t channel(uint32_t p, int c) { return (p >> (8 * c)) & 0xFF; }
// A vertex colour word: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
constexpr uint32_t kBlack = rgba(0, 0, 0, 255);

// Words of a strip.
constexpr uint32_t kListOpaque = 0, kListTranslucent = 2, kListPunchThrough = 4;
constexpr uint32_t kPcwPolygon = 4u << 29;
constexpr uint32_t kIspAlways = 7u << 29;  // depth compare always, Z write on, no culling
constexpr uint32_t kTspNoFog = 2u << 22;   // fog control 2: none
constexpr uint32_t kTspUseAlpha = 1u << 20;
inline uint32_t tsp_blend(uint32_t src, uint32_t dst) { return src << 29 | dst << 26; }

// Builds a DisplayListFrame strip by strip.
struct FrameBuilder {
  pvr::DisplayListFrame frame;

  struct Strip {
    uint32_t list = kListOpaque;
    uint32_t pcw = kPcwPolygon;
    uint32_t isp = kIspAlways;
    uint32_t tsp = kTspNoFog;
    uint32_t tcw = 0;
    uint32_t clip_mode = 0;
    uint16_t clip[4] = {0, 0, 0, 0};
  };

  // Appends the vertices as one strip of `s`'s list.
  pvr::TaStrip& strip(const Strip& s, const std::vector<pvr::TaVertex>& vertices) {
    pvr::TaStrip t;
    t.first = uint32_t(frame.vertices.size());
    t.count = uint32_t(vertices.size());
    t.pcw = s.pcw | s.list << 24 | s.clip_mode << 16;
    t.isp_tsp = s.isp;
    t.tsp = s.tsp;
    t.tcw = s.tcw;
    t.clip_mode = s.clip_mode;
    t.clip_x_min = s.clip[0];
    t.clip_y_min = s.clip[1];
    t.clip_x_max = s.clip[2];
    t.clip_y_max = s.clip[3];
    for (const pvr::TaVertex& v : vertices) frame.vertices.push_back(v);
    frame.lists[s.list].push_back(t);
    return frame.lists[s.list].back();
  }

  // A rectangle (x0, y0)-(x1, y1) at depth z in one colour, as a strip of
  // four vertices: top left, top right, bottom left, bottom right.
  pvr::TaStrip& rect(const Strip& s, float x0, float y0, float x1, float y1, float z, uint32_t colour,
                     uint32_t offset = 0) {
    return strip(s, {{x0, y0, z, 0, 0, colour, offset},
                     {x1, y0, z, 1, 0, colour, offset},
                     {x0, y1, z, 0, 1, colour, offset},
                     {x1, y1, z, 1, 1, colour, offset}});
  }
};

// The pixels that differ from `expected` beyond `tolerance` per channel, as
// "(x,y)=value want value" (the first few), with the count; empty when none.
inline std::string differences(const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h,
                               const std::function<bool(uint32_t, uint32_t, uint32_t&)>& expected, int tolerance = 0) {
  std::string out;
  int shown = 0, total = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t want = 0;
      if (!expected(x, y, want)) continue;  // not looked at
      const uint32_t got = pixels[size_t(y) * w + x];
      bool bad = false;
      for (int c = 0; c < 4; ++c) bad |= std::abs(int(channel(got, c)) - int(channel(want, c))) > tolerance;
      if (!bad) continue;
      ++total;
      if (shown++ < 8) {
        char line[96];
        std::snprintf(line, sizeof line, "(%u,%u)=%08x want %08x  ", x, y, got, want);
        out += line;
      }
    }
  if (total) out += "(" + std::to_string(total) + " pixels differ)";
  return out;
}

// A geometry renderer over a target of its own.
class RenderTest : public VulkanTest {
 protected:
  // Makes the target (width x height at `samples`) and the renderer on it,
  // with 8 MB of zeroed video memory and a zero palette.
  void make(uint32_t width = 640, uint32_t height = 480, uint32_t samples = 1) {
    renderer_.reset();
    target_ = std::make_unique<gpu::OffscreenTarget>();
    ASSERT_TRUE(target_->create(ctx(), width, height, samples)) << target_->error;
    // The software device compiles a pipeline's code at its first draw; on a
    // loaded machine a frame of new pipelines can outlast the one-second wait.
    target_->fence_timeout_ns = 30'000'000'000ull;
    renderer_ = std::make_unique<gpu::GeometryRenderer>();
    ASSERT_TRUE(renderer_->init(ctx(), target_->render_pass, target_->samples)) << renderer_->error;
    vram_.assign(0x800000, 0);
    palette_.assign(1024, 0);
    renderer_->set_vram(vram_.data(), vram_.size(), palette_.data(), 0);
  }

  void SetUp() override {
    VulkanTest::SetUp();
    if (HasFatalFailure()) return;
    make();
  }

  // Renders the frame and returns the picture (empty on failure).
  std::vector<uint32_t> render(const pvr::DisplayListFrame& frame, const gpu::FrameParams& params = {}) {
    std::vector<uint32_t> out;
    if (!target_->render(*renderer_, frame, params)) {
      ADD_FAILURE() << "render failed: " << target_->error;
      return out;
    }
    const uint32_t* p = target_->readback();
    if (!p) {
      ADD_FAILURE() << "read-back failed: " << target_->error;
      return out;
    }
    out.assign(p, p + size_t(target_->width) * target_->height);
    return out;
  }

  uint32_t width() const { return target_->width; }
  uint32_t height() const { return target_->height; }

  // The members go before the fixture's context.
  ~RenderTest() override {
    renderer_.reset();
    target_.reset();
  }

  std::unique_ptr<gpu::OffscreenTarget> target_;
  std::unique_ptr<gpu::GeometryRenderer> renderer_;
  std::vector<uint8_t> vram_;
  std::vector<uint32_t> palette_;
};

// An ARGB4444 texel.
constexpr uint16_t argb4444(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t(a << 12 | r << 8 | g << 4 | b);
}
// The texel an ARGB4444 value decodes to: each nibble times 17.
constexpr uint32_t texel_of_4444(uint16_t t) {
  return rgba(((t >> 8) & 0xF) * 17, ((t >> 4) & 0xF) * 17, (t & 0xF) * 17, (t >> 12) * 17);
}
// The TCW of a linear (not twiddled) ARGB4444 texture at a byte address.
constexpr uint32_t tcw_linear_4444(uint32_t address) { return 2u << 27 | 1u << 26 | address / 8; }
// TSP size bits for a w x h texture (8 to 1024).
inline uint32_t tsp_size(uint32_t w, uint32_t h) {
  uint32_t sw = 0, sh = 0;
  while ((8u << sw) < w) ++sw;
  while ((8u << sh) < h) ++sh;
  return sw << 3 | sh;
}

}  // namespace kavri::test
