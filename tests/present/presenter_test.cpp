// The presenter on the software device, drawing into a pass compatible with
// the window's. Expected pixels come from the geometry of each case: where
// the picture's quad lies in the window (worked out by hand in the tables),
// which source pixels a window pixel's centre falls on, and the plain mean
// of the source pixels a box covers; the blend from the overlay's alpha.
// Window pixels whose centre (or a tap) falls within a hair of a source
// pixel edge may take either neighbour and are not judged.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/vulkan/offscreen_target.h"
#include "graphics/vulkan/presenter.h"
#include "tests/present/window_pass.h"
#include "tests/support/vulkan_test.h"

namespace kavri::gpu {
namespace {

using test::channel;
using test::FilledImage;
using test::rgba;
using test::WindowPass;

constexpr uint32_t kBlack = rgba(0, 0, 0, 255);

std::vector<uint32_t> make_picture(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& at) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p[size_t(y) * w + x] = at(x, y);
  return p;
}

// Neighbouring pixels differ in every channel's low bits.
uint32_t busy(uint32_t x, uint32_t y) { return rgba(x & 255, y & 255, (x * 31 + y * 17) & 255); }

struct Rect {
  int x, y, w, h;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The source pixel a position (in source pixels) falls on, or none when it
// is within a hair of an edge between two.
std::optional<int> source_pixel(double position, int size) {
  const double nearest = std::round(position);
  // The sampler's coordinate carries a few bits below the pixel; 1/128 of
  // a pixel either side is left open.
  if (std::fabs(position - nearest) < 1.0 / 128 && nearest > 0 && nearest < size) return std::nullopt;
  return std::clamp(int(std::floor(position)), 0, size - 1);
}

// The mean colour of n x m source pixels around (u, v), `spacing` source
// pixels apart, each sample on the pixel its position falls on; none when a
// sample lies on an edge.
std::optional<std::array<double, 3>> box_mean(const std::vector<uint32_t>& src, int w, int h, double u, double v,
                                              int n, int m, double spacing_x, double spacing_y) {
  std::array<double, 3> sum{};
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) {
      const auto sx = source_pixel(u + (i - (n - 1) / 2.0) * spacing_x, w);
      const auto sy = source_pixel(v + (j - (m - 1) / 2.0) * spacing_y, h);
      if (!sx || !sy) return std::nullopt;
      const uint32_t p = src[size_t(*sy) * w + *sx];
      for (int c = 0; c < 3; ++c) sum[c] += channel(p, c);
    }
  for (double& s : sum) s /= n * m;
  return sum;
}

// Compares the window with an expectation: each pixel either an exact
// value, a mean within `tolerance` per channel (alpha 255), or not judged.
struct Expect {
  enum Kind { exact, mean, skip } kind = skip;
  uint32_t value = 0;
  std::array<double, 3> colour{};
};

struct Tally {
  size_t judged = 0, skipped = 0, wrong = 0;
  std::string first;
};

Tally compare(const std::vector<uint32_t>& got, uint32_t W, uint32_t H, const std::function<Expect(int, int)>& expect,
              double tolerance = 1.0) {
  Tally t;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const Expect e = expect(int(x), int(y));
      const uint32_t g = got[size_t(y) * W + x];
      bool ok = true;
      char want[64] = "";
      switch (e.kind) {
        case Expect::skip: ++t.skipped; continue;
        case Expect::exact:
          ok = g == e.value;
          std::snprintf(want, sizeof want, "%08x", e.value);
          break;
        case Expect::mean:
          ok = channel(g, 3) == 255;
          for (int c = 0; c < 3; ++c) ok = ok && std::fabs(channel(g, c) - e.colour[c]) <= tolerance;
          std::snprintf(want, sizeof want, "rgb(%.2f,%.2f,%.2f)", e.colour[0], e.colour[1], e.colour[2]);
          break;
      }
      ++t.judged;
      if (!ok && t.wrong++ < 6) {
        char line[160];
        std::snprintf(line, sizeof line, "(%u,%u)=%08x want %s; ", x, y, g, want);
        t.first += line;
      }
    }
  return t;
}

class PresenterTest : public test::VulkanTest {
 protected:
  // A window of W x H with the presenter set up on its pass.
  void open(uint32_t W, uint32_t H) {
    presenter.destroy();
    window.reset();
    window.emplace(ctx(), W, H);
    ASSERT_TRUE(presenter.init(ctx(), window->render_pass)) << presenter.error;
    EXPECT_EQ(presenter.error, "");
  }

  // Shows `pixels` as a CPU frame (uploaded in the frame) or as a GPU frame
  // (an image filled beforehand), in slot 0, and returns the window.
  std::vector<uint32_t> show(bool gpu, const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h) {
    std::optional<FilledImage> image;
    if (gpu) {
      image.emplace(ctx(), pixels, w, h);
      EXPECT_TRUE(presenter.use_gpu_frame(image->image.view, w, h));
    }
    bool drawn = window->draw_frame(presenter, 0, [&](VkCommandBuffer cb) {
      if (!gpu) EXPECT_TRUE(presenter.upload_frame(cb, pixels.data(), w, h, nullptr)) << presenter.error;
    });
    EXPECT_TRUE(drawn);
    std::vector<uint32_t> out = window->pixels(0);
    if (image) vkDeviceWaitIdle(ctx().device);  // before the image goes
    return out;
  }

  std::optional<WindowPass> window;
  Presenter presenter;  // declared last: released first
};

// The picture fitted into the window with bars, sampled per window pixel
// when it is not larger than the window and box-filtered when it is.
TEST_F(PresenterTest, FitsThePictureWithBarsAndFiltersWhenLarger) {
  struct Case {
    uint32_t w, h, W, H;
    Rect quad;  // where the picture lands
    int taps;   // per axis
  };
  const Case cases[] = {
      // 4:3 in 16:9: columns x < 240 and x >= 1680 black, the picture
      // sampled at 1280/1440 source pixels per window pixel.
      {1280, 960, 1920, 1080, {240, 0, 1440, 1080}, 1},
      // 2:1 in a square: bars above and below.
      {320, 160, 640, 640, {0, 160, 640, 320}, 1},
      // Twice the window each way: each window pixel the mean of a 2 x 2 block.
      {2560, 1920, 1280, 960, {0, 0, 1280, 960}, 2},
      // 1.04 source pixels per window pixel is still one sample; 1.06 takes
      // two per axis; 4.4 takes four.
      {1040, 780, 1000, 750, {0, 0, 1000, 750}, 1},
      {1060, 795, 1000, 750, {0, 0, 1000, 750}, 2},
      {2200, 1650, 500, 375, {0, 0, 500, 375}, 4},
  };
  for (const Case& c : cases) {
    open(c.W, c.H);
    const std::vector<uint32_t> src = make_picture(c.w, c.h, busy);
    for (bool gpu : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.W << "x" << c.H
                                      << (gpu ? " (GPU frame)" : " (CPU frame)"));
      const std::vector<uint32_t> got = show(gpu, src, c.w, c.h);
      const Tally t = compare(got, c.W, c.H, [&](int x, int y) {
        Expect e;
        if (!c.quad.contains(x, y)) return Expect{Expect::exact, kBlack};
        const double u = (x + 0.5 - c.quad.x) / c.quad.w * c.w, v = (y + 0.5 - c.quad.y) / c.quad.h * c.h;
        const auto m = box_mean(src, int(c.w), int(c.h), u, v, c.taps, c.taps, 1.0, 1.0);
        if (!m) return e;
        if (c.taps == 1) {
          // One sample: the source pixel itself, exactly.
          const int sx = std::clamp(int(std::floor(u)), 0, int(c.w) - 1);
          const int sy = std::clamp(int(std::floor(v)), 0, int(c.h) - 1);
          return Expect{Expect::exact, src[size_t(sy) * c.w + sx] | 0xFF000000u};
        }
        e.kind = Expect::mean;
        e.colour = *m;
        return e;
      });
      EXPECT_EQ(t.wrong, 0u) << t.first;
      EXPECT_GT(t.judged, t.skipped * 3) << "too few pixels judged";
    }
  }
}

// The sides of a wide picture of a 4:3 screen: the middle shown as it is,
// the rest of the quad a 4 x 4 box blur of the middle stretched across the
// quad, at 0.35 of its brightness.
TEST_F(PresenterTest, BlursTheSidesFromTheMiddle) {
  const uint32_t A = rgba(250, 20, 60), B = rgba(200, 100, 40), C = rgba(10, 230, 120);
  struct Case {
    uint32_t w, h, W, H;
    bool blur;
    float left, right;
    Rect quad, middle;  // the picture, and the part of it shown unblurred
    int taps;           // of the picture itself, per axis
    double spacing;     // between blur taps, in source pixels
  };
  const Case cases[] = {
      // 1920 / 64 = 30 source pixels between taps.
      {1920, 1080, 1920, 1080, true, 0.125f, 0.875f, {0, 0, 1920, 1080}, {240, 0, 1440, 1080}, 1, 30},
      // 320 / 64 = 5 is below 8: 8 apart.
      {320, 180, 1920, 1080, true, 0.125f, 0.875f, {0, 0, 1920, 1080}, {240, 0, 1440, 1080}, 1, 8},
      // A 16:9 picture in a 4:3 window: bars above and below, the middle's
      // rectangle inside the quad, the picture itself box-filtered 2 x 2.
      {1920, 1080, 1600, 1200, true, 0.125f, 0.875f, {0, 150, 1600, 900}, {200, 150, 1200, 900}, 2, 30},
      // Left equal to right, or the flag off: no blurred pass.
      {1920, 1080, 1920, 1080, true, 0.5f, 0.5f, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1, 0},
      {1920, 1080, 1920, 1080, false, 0.125f, 0.875f, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.W << "x" << c.H << " blur " << c.blur
                                    << " edges " << c.left << "-" << c.right);
    open(c.W, c.H);
    // Sides A and C, the 4:3 middle B.
    const std::vector<uint32_t> src = make_picture(c.w, c.h, [&](uint32_t x, uint32_t) {
      return x < c.w / 8 ? A : x >= c.w - c.w / 8 ? C : B;
    });
    presenter.blur_sides = c.blur;
    presenter.blur_left = c.left;
    presenter.blur_right = c.right;
    const std::vector<uint32_t> got = show(false, src, c.w, c.h);
    size_t blurred = 0, with_side_colour = 0;
    const Tally t = compare(got, c.W, c.H, [&](int x, int y) {
      Expect e;
      if (!c.quad.contains(x, y)) return Expect{Expect::exact, kBlack};
      const double px = (x + 0.5 - c.quad.x) / c.quad.w, py = (y + 0.5 - c.quad.y) / c.quad.h;
      std::optional<std::array<double, 3>> m;
      if (c.middle.contains(x, y)) {
        m = box_mean(src, int(c.w), int(c.h), px * c.w, py * c.h, c.taps, c.taps, 1.0, 1.0);
      } else {
        // The blurred copy: the middle across the whole quad.
        const double u = (c.left + px * (c.right - c.left)) * c.w;
        m = box_mean(src, int(c.w), int(c.h), u, py * c.h, 4, 4, c.spacing, c.spacing);
        if (m) {
          for (double& v : *m) v *= 0.35;
          ++blurred;
          if (std::fabs((*m)[0] - channel(B, 0) * 0.35) > 1) ++with_side_colour;
        }
      }
      if (!m) return e;
      e.kind = Expect::mean;
      e.colour = *m;
      return e;
    });
    EXPECT_EQ(t.wrong, 0u) << t.first;
    EXPECT_GT(t.judged, t.skipped * 3) << "too few pixels judged";
    if (c.blur && c.left < c.right) {
      // Both kinds of blurred pixel were judged: all taps in the middle, and
      // some reaching into the sides near the quad's edges.
      EXPECT_GT(blurred, with_side_colour);
      EXPECT_GT(with_side_colour, 0u);
    } else {
      EXPECT_EQ(blurred, 0u);
    }
  }
}

// The overlay over exactly the picture's quad, blended by its alpha; off
// again when it is switched off.
TEST_F(PresenterTest, BlendsTheOverlayOverThePicture) {
  constexpr uint32_t W = 800, H = 480;
  open(W, H);
  const uint32_t P = rgba(40, 80, 160);
  const std::vector<uint32_t> picture = make_picture(640, 480, [&](uint32_t, uint32_t) { return P; });
  // Four bands across, alpha 0, 64, 191 and 255, over half the quad's size
  // (each overlay pixel covers 2 x 2 window pixels).
  const uint32_t alphas[4] = {0, 64, 191, 255};
  const std::vector<uint32_t> overlay =
      make_picture(320, 240, [&](uint32_t x, uint32_t) { return rgba(250, 10, 100, alphas[x / 80]); });
  const Rect quad{80, 0, 640, 480};

  const auto expected = [&](bool with_overlay) {
    return [&, with_overlay](int x, int y) {
      if (!quad.contains(x, y)) return Expect{Expect::exact, kBlack};
      Expect e{Expect::mean};
      const double a = with_overlay ? alphas[(x - quad.x) / 160] / 255.0 : 0.0;
      const uint32_t O = rgba(250, 10, 100);
      for (int c = 0; c < 3; ++c) e.colour[c] = channel(O, c) * a + channel(P, c) * (1 - a);
      return e;
    };
  };
  const auto rgb_only = [](std::vector<uint32_t> px) {
    for (uint32_t& p : px) p |= 0xFF000000u;  // the blend writes the overlay's alpha
    return px;
  };

  ASSERT_TRUE(window->draw_frame(presenter, 0, [&](VkCommandBuffer cb) {
    ASSERT_TRUE(presenter.upload_frame(cb, picture.data(), 640, 480, nullptr)) << presenter.error;
    ASSERT_TRUE(presenter.upload_overlay(cb, overlay.data(), 320, 240));
  }));
  EXPECT_TRUE(presenter.overlay_visible);
  Tally t = compare(rgb_only(window->pixels(0)), W, H, expected(true));
  EXPECT_EQ(t.wrong, 0u) << t.first;
  EXPECT_EQ(t.skipped, 0u);

  // Nothing uploaded this frame: both stay as they were.
  ASSERT_TRUE(window->draw_frame(presenter, 0));
  t = compare(rgb_only(window->pixels(0)), W, H, expected(true));
  EXPECT_EQ(t.wrong, 0u) << t.first;

  presenter.overlay_visible = false;
  ASSERT_TRUE(window->draw_frame(presenter, 0));
  t = compare(rgb_only(window->pixels(0)), W, H, expected(false));
  EXPECT_EQ(t.wrong, 0u) << t.first;
}

// What the presenter refuses, and that a refusal leaves the picture it had.
TEST_F(PresenterTest, RefusalsKeepThePreviousPicture) {
  constexpr uint32_t W = 64, H = 48;
  open(W, H);
  const uint32_t red = rgba(255, 0, 0), blue = rgba(0, 0, 255);
  const std::vector<uint32_t> reds(W * H, red);

  // Nothing to show yet.
  EXPECT_FALSE(window->draw_frame(presenter, 0));
  EXPECT_EQ(window->pixels(0), std::vector<uint32_t>(W * H, kBlack));
  EXPECT_FALSE(presenter.use_gpu_frame(VK_NULL_HANDLE, W, H));
  EXPECT_FALSE(window->draw_frame(presenter, 0, [&](VkCommandBuffer cb) {
    EXPECT_FALSE(presenter.upload_frame(cb, nullptr, W, H, nullptr));
    EXPECT_FALSE(presenter.upload_frame(cb, reds.data(), 0, H, nullptr));
    EXPECT_FALSE(presenter.upload_frame(cb, reds.data(), W, 0, nullptr));
    EXPECT_FALSE(presenter.upload_overlay(cb, nullptr, W, H));
  }));

  // The edit callback draws on the uploaded copy, not on the caller's pixels.
  ASSERT_TRUE(window->draw_frame(presenter, 0, [&](VkCommandBuffer cb) {
    ASSERT_TRUE(presenter.upload_frame(cb, reds.data(), W, H, [&](uint32_t* px, uint32_t w, uint32_t h) {
      EXPECT_EQ(w, W);
      EXPECT_EQ(h, H);
      for (uint32_t x = 0; x < w; ++x) px[5 * w + x] = blue;  // row 5
    }));
  }));
  const auto red_with_blue_row = [&](const std::vector<uint32_t>& got) {
    return compare(got, W, H, [&](int, int y) { return Expect{Expect::exact, y == 5 ? blue : red}; }).wrong;
  };
  EXPECT_EQ(red_with_blue_row(window->pixels(0)), 0u);
  EXPECT_EQ(reds, std::vector<uint32_t>(W * H, red));

  // Refused uploads and selections leave that picture in place.
  EXPECT_FALSE(presenter.use_gpu_frame(VK_NULL_HANDLE, W, H));
  ASSERT_TRUE(window->draw_frame(presenter, 0, [&](VkCommandBuffer cb) {
    EXPECT_FALSE(presenter.upload_frame(cb, nullptr, W, H, nullptr));
  }));
  EXPECT_EQ(red_with_blue_row(window->pixels(0)), 0u);

  // A GPU frame stays selected until a CPU frame is uploaded, and the other
  // way round.
  const std::vector<uint32_t> greens(W * H, rgba(0, 255, 0));
  {
    FilledImage green(ctx(), greens, W, H);
    EXPECT_FALSE(presenter.use_gpu_frame(green.image.view, 0, H));
    ASSERT_TRUE(presenter.use_gpu_frame(green.image.view, W, H));
    ASSERT_TRUE(window->draw_frame(presenter, 0));
    EXPECT_EQ(window->pixels(0), greens);
    ASSERT_TRUE(window->draw_frame(presenter, 0, [&](VkCommandBuffer cb) {
      EXPECT_FALSE(presenter.upload_frame(cb, nullptr, W, H, nullptr));
    }));
    EXPECT_EQ(window->pixels(0), greens);
    ASSERT_TRUE(window->draw_frame(presenter, 0, [&](VkCommandBuffer cb) {
      EXPECT_TRUE(presenter.upload_frame(cb, reds.data(), W, H, nullptr));
    }));
    EXPECT_EQ(window->pixels(0), reds);
    vkDeviceWaitIdle(ctx().device);
  }
  // A zero-sized window draws nothing.
  window->frame(0, nullptr, [&](VkCommandBuffer cb) { EXPECT_FALSE(presenter.draw(cb, {0, H})); });
  window->wait(0);
}

// A host event that work on the GPU can be held at; set at the latest after
// a few seconds, so that a test whose code waits for the device while work
// is held does not hang for ever.
class Hold {
 public:
  explicit Hold(VkDevice device) : device_(device) {
    VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
    EXPECT_EQ(vkCreateEvent(device_, &info, nullptr, &event_), VK_SUCCESS);
    guard_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; })) {
        timed_out_ = true;
        vkSetEvent(device_, event_);
      }
    });
  }
  ~Hold() {
    release();
    vkDeviceWaitIdle(device_);
    vkDestroyEvent(device_, event_, nullptr);
  }
  // Records a wait for the release (outside a render pass).
  void wait_in(VkCommandBuffer cb) const {
    vkCmdWaitEvents(cb, 1, &event_, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0,
                    nullptr, 0, nullptr);
  }
  // Lets the held work go on; false when the guard had to.
  bool release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!released_) {
        released_ = true;
        if (!timed_out_) vkSetEvent(device_, event_);
      }
    }
    cv_.notify_all();
    if (guard_.joinable()) guard_.join();
    return !timed_out_;
  }

 private:
  VkDevice device_;
  VkEvent event_ = VK_NULL_HANDLE;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  bool timed_out_ = false;
  std::thread guard_;
};

class PresenterSlotsTest : public PresenterTest {
 protected:
  // An offscreen target cleared to one colour: a GPU frame as the renderer
  // leaves it.
  void fill(OffscreenTarget& target, uint32_t w, uint32_t h, uint32_t colour) {
    if (target.width != w || target.height != h) ASSERT_TRUE(target.create(ctx(), w, h, 1)) << target.error;
    ASSERT_TRUE(target.render(nullptr, [&](VkCommandBuffer cb) {
      VkClearAttachment att{};
      att.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
      att.clearValue.color = {{channel(colour, 0) / 255.0f, channel(colour, 1) / 255.0f, channel(colour, 2) / 255.0f,
                               1.0f}};
      const VkClearRect rect{{{0, 0}, {w, h}}, 0, 1};
      vkCmdClearAttachments(cb, 1, &att, 1, &rect);
    })) << target.error;
  }

  OffscreenTarget a, b;  // released after the presenter and the window
};

// Frames alternate between two slots, each submitted without waiting for the
// other: two GPU sources and CPU frames and overlays of changing sizes. Each
// frame shows what it was given, and the layers stay silent.
TEST_F(PresenterSlotsTest, AlternatingSourcesAcrossTwoSlots) {
  constexpr uint32_t W = 320, H = 240;
  open(W, H);
  fill(a, 160, 120, rgba(255, 0, 0));
  fill(b, 200, 150, rgba(0, 255, 0));

  struct Step {
    char source;  // 'a', 'b' (targets) or 'c' (a CPU frame)
    uint32_t w, h, colour;
    uint32_t overlay_w;  // 0: none this frame
  };
  const Step steps[] = {
      {'a', 0, 0, 0, 0},   {'b', 0, 0, 0, 64},  {'c', 64, 48, rgba(0, 0, 255), 0}, {'c', 100, 30, rgba(255, 255, 0), 32},
      {'a', 0, 0, 0, 0},   {'c', 64, 48, rgba(0, 255, 255), 64}, {'b', 0, 0, 0, 0},
      {'c', 100, 30, rgba(255, 0, 255), 0}, {'a', 0, 0, 0, 0},  {'b', 0, 0, 0, 0},
  };
  uint32_t a_colour = rgba(255, 0, 0), b_colour = rgba(0, 255, 0);
  uint32_t expected[kFrameSlots] = {};
  const auto check = [&](uint32_t slot) {
    const std::vector<uint32_t> got = window->pixels(slot);
    // The centre of the window lies inside every picture's quad; the
    // overlay is transparent (the blend writes its alpha).
    EXPECT_EQ(got[(H / 2) * W + W / 2] | 0xFF000000u, expected[slot]) << "slot " << slot;
  };
  const std::vector<uint32_t> overlay_pixels(64 * 32, rgba(0, 0, 0, 0));  // transparent
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    const uint32_t slot = i % kFrameSlots;
    SCOPED_TRACE(testing::Message() << "frame " << i);
    if (i >= kFrameSlots) check(slot);  // the slot's previous frame
    if (i == 6) {
      // The renderer draws into a target again while a frame that showed it
      // may still be in flight.
      a_colour = rgba(128, 64, 32);
      fill(a, 160, 120, a_colour);
    }
    std::vector<uint32_t> cpu;
    if (s.source == 'c') cpu.assign(size_t(s.w) * s.h, s.colour);
    presenter.begin_slot(slot);
    ASSERT_TRUE(window->draw_frame(presenter, slot, [&](VkCommandBuffer cb) {
      if (s.source == 'a') ASSERT_TRUE(presenter.use_gpu_frame(a.colour.view, a.width, a.height));
      if (s.source == 'b') ASSERT_TRUE(presenter.use_gpu_frame(b.colour.view, b.width, b.height));
      if (s.source == 'c') ASSERT_TRUE(presenter.upload_frame(cb, cpu.data(), s.w, s.h, nullptr)) << presenter.error;
      if (s.overlay_w) ASSERT_TRUE(presenter.upload_overlay(cb, overlay_pixels.data(), s.overlay_w, 32));
    }));
    expected[slot] = s.source == 'a' ? a_colour : s.source == 'b' ? b_colour : s.colour;
  }
  for (uint32_t slot = 0; slot < kFrameSlots; ++slot) check(slot);
  EXPECT_TRUE(validation_warnings().empty()) << test::message_lines(validation_warnings());
}

// While slot 0's frame is held on the GPU, slot 1 selects another target,
// uploads other pixels and another overlay: slot 0 still shows what it was
// given, so nothing it reads was rewritten.
TEST_F(PresenterSlotsTest, AFrameInFlightKeepsItsSources) {
  constexpr uint32_t W = 160, H = 120;
  open(W, H);
  fill(a, 160, 120, rgba(255, 0, 0));
  fill(b, 160, 120, rgba(0, 255, 0));
  const uint32_t overlay_colour[2] = {rgba(0, 0, 255, 255), rgba(255, 255, 255, 255)};
  const uint32_t cpu_colour[2] = {rgba(10, 20, 30), rgba(200, 150, 100)};

  // A window's centre row: the picture left of the middle, the overlay's
  // opaque right half from the middle on.
  const auto row_of = [&](uint32_t picture, uint32_t overlay) {
    std::vector<uint32_t> row(W);
    for (uint32_t x = 0; x < W; ++x) row[x] = x < W / 2 ? picture : overlay;
    return row;
  };
  const auto centre_row = [&](uint32_t slot) {
    const std::vector<uint32_t> got = window->pixels(slot);
    std::vector<uint32_t> row(got.begin() + (H / 2) * W, got.begin() + (H / 2 + 1) * W);
    for (uint32_t& p : row) p |= 0xFF000000u;  // the overlay's blend writes its own alpha
    return row;
  };
  const auto overlay_of = [&](uint32_t colour) {
    return make_picture(W, H, [&](uint32_t x, uint32_t) { return x < W / 2 ? rgba(0, 0, 0, 0) : colour; });
  };
  const std::vector<uint32_t> overlays[2] = {overlay_of(overlay_colour[0]), overlay_of(overlay_colour[1])};

  for (bool gpu : {true, false}) {
    SCOPED_TRACE(gpu ? "GPU frames" : "CPU frames");
    std::vector<uint32_t> cpu[2] = {std::vector<uint32_t>(W * H, cpu_colour[0]),
                                    std::vector<uint32_t>(W * H, cpu_colour[1])};
    // Sizes settled beforehand: remaking an image waits for the device.
    presenter.begin_slot(0);
    ASSERT_TRUE(window->draw_frame(presenter, 0, [&](VkCommandBuffer cb) {
      ASSERT_TRUE(presenter.upload_frame(cb, cpu[1].data(), W, H, nullptr));
      ASSERT_TRUE(presenter.upload_overlay(cb, overlays[1].data(), W, H));
    }));
    presenter.begin_slot(1);
    ASSERT_TRUE(window->draw_frame(presenter, 1, [&](VkCommandBuffer cb) {
      ASSERT_TRUE(presenter.upload_frame(cb, cpu[0].data(), W, H, nullptr));
      ASSERT_TRUE(presenter.upload_overlay(cb, overlays[0].data(), W, H));
    }));
    window->wait(0);
    window->wait(1);

    Hold hold(ctx().device);
    for (uint32_t slot = 0; slot < 2; ++slot) {
      presenter.begin_slot(slot);
      ASSERT_TRUE(window->draw_frame(presenter, slot, [&](VkCommandBuffer cb) {
        if (slot == 0) hold.wait_in(cb);
        if (gpu)
          ASSERT_TRUE(presenter.use_gpu_frame((slot == 0 ? a : b).colour.view, W, H));
        else
          ASSERT_TRUE(presenter.upload_frame(cb, cpu[slot].data(), W, H, nullptr));
        ASSERT_TRUE(presenter.upload_overlay(cb, overlays[slot].data(), W, H));
      }));
    }
    EXPECT_TRUE(hold.release()) << "the test waited for the device while a frame was held";
    const uint32_t picture[2] = {gpu ? rgba(255, 0, 0) : cpu_colour[0], gpu ? rgba(0, 255, 0) : cpu_colour[1]};
    for (uint32_t slot = 0; slot < 2; ++slot)
      EXPECT_EQ(centre_row(slot), row_of(picture[slot], overlay_colour[slot])) << "slot " << slot;
  }
}

}  // namespace
}  // namespace kavri::gpu
