// What the window part chooses for surfaces this machine's X server never
// offers (a minimised window, a fixed image count, no BGRA format, FIFO
// only), the read-back of a presented image by format, and the drawing
// size of Live::open for shapes and scales.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frontend/live.h"
#include "frontend/window.h"

namespace kavri::frontend {
namespace {

constexpr uint32_t kAny = std::numeric_limits<uint32_t>::max();

VkSurfaceCapabilitiesKHR caps(uint32_t current_w, uint32_t current_h, uint32_t min_images, uint32_t max_images) {
  VkSurfaceCapabilitiesKHR c{};
  c.currentExtent = {current_w, current_h};
  c.minImageExtent = {16, 16};
  c.maxImageExtent = {4096, 2048};
  c.minImageCount = min_images;
  c.maxImageCount = max_images;
  return c;
}

TEST(SwapchainChoice, FormatPrefersBgraUnormSrgbNonlinear) {
  const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  const VkColorSpaceKHR other = VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT;
  struct Case {
    std::vector<VkSurfaceFormatKHR> offered;
    VkSurfaceFormatKHR expected;
  } cases[] = {
      // Xvfb's offer: BGRA unorm and srgb.
      {{{VK_FORMAT_B8G8R8A8_SRGB, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}},
      // No BGRA unorm: the first offered, whatever it is.
      {{{VK_FORMAT_R8G8B8A8_UNORM, srgb}, {VK_FORMAT_B8G8R8A8_SRGB, srgb}}, {VK_FORMAT_R8G8B8A8_UNORM, srgb}},
      // BGRA unorm in another colour space does not count.
      {{{VK_FORMAT_A2B10G10R10_UNORM_PACK32, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, other}},
       {VK_FORMAT_A2B10G10R10_UNORM_PACK32, srgb}},
      {{}, {VK_FORMAT_UNDEFINED, srgb}},
  };
  for (const Case& c : cases) {
    VkSurfaceFormatKHR got = choose_surface_format(c.offered);
    EXPECT_EQ(got.format, c.expected.format);
    EXPECT_EQ(got.colorSpace, c.expected.colorSpace);
  }
}

TEST(SwapchainChoice, ExtentFollowsTheSurfaceOrTheWindowWithinLimits) {
  struct Case {
    VkSurfaceCapabilitiesKHR caps;
    int32_t pixel_w, pixel_h;
    uint32_t w, h;
  } cases[] = {
      {caps(960, 720, 3, 0), 100, 100, 960, 720},    // the surface says: the window is ignored
      {caps(0, 0, 3, 0), 960, 720, 0, 0},             // minimised: nothing to draw into
      {caps(kAny, kAny, 3, 0), 960, 720, 960, 720},   // the swapchain decides: the window's pixels
      {caps(kAny, kAny, 3, 0), 8, 9000, 16, 2048},    // clamped to the limits
      {caps(kAny, kAny, 3, 0), -5, 0, 16, 16},        // no sensible size: the minimum
  };
  for (const Case& c : cases) {
    VkExtent2D e = choose_extent(c.caps, c.pixel_w, c.pixel_h);
    EXPECT_EQ(e.width, c.w) << c.pixel_w;
    EXPECT_EQ(e.height, c.h) << c.pixel_h;
  }
}

TEST(SwapchainChoice, ImageCountIsOneAboveTheMinimumWithinTheMaximum) {
  EXPECT_EQ(choose_image_count(caps(1, 1, 3, 0)), 4u);  // lavapipe: no maximum
  EXPECT_EQ(choose_image_count(caps(1, 1, 2, 8)), 3u);
  EXPECT_EQ(choose_image_count(caps(1, 1, 2, 2)), 2u);  // maximum equal to the minimum
}

TEST(SwapchainChoice, CompositeAlphaOpaqueFirstThenInOrder) {
  EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
            VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
  EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
            VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
  EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR |
                                   VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR),
            VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR);
  EXPECT_EQ(choose_composite_alpha(0), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
}

TEST(SwapchainChoice, PresentModeFallsBackToFifoWhenNotOffered) {
  const std::vector<VkPresentModeKHR> all = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                             VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
  const std::vector<VkPresentModeKHR> fifo_only = {VK_PRESENT_MODE_FIFO_KHR};
  struct Case {
    uint32_t setting;
    const std::vector<VkPresentModeKHR>* offered;
    VkPresentModeKHR mode;
    bool fell_back;
  } cases[] = {
      {0, &all, VK_PRESENT_MODE_FIFO_KHR, false},
      {0, &fifo_only, VK_PRESENT_MODE_FIFO_KHR, false},
      {1, &all, VK_PRESENT_MODE_MAILBOX_KHR, false},
      {2, &all, VK_PRESENT_MODE_IMMEDIATE_KHR, false},
      {1, &fifo_only, VK_PRESENT_MODE_FIFO_KHR, true},
      {2, &fifo_only, VK_PRESENT_MODE_FIFO_KHR, true},
  };
  for (const Case& c : cases) {
    PresentModeChoice got = choose_present_mode(c.setting, *c.offered);
    EXPECT_EQ(got.mode, c.mode) << c.setting;
    EXPECT_EQ(got.fell_back, c.fell_back) << c.setting;
  }
}

TEST(PresentedReadBack, SwizzlesByFormatAndRefusesOthers) {
  // Two pixels as stored: bytes 0-3 and 4-7.
  const uint8_t stored[8] = {10, 20, 30, 255, 40, 50, 60, 255};
  struct Case {
    VkFormat format;
    bool ok;
    std::vector<uint8_t> rgb;
  } cases[] = {
      {VK_FORMAT_B8G8R8A8_UNORM, true, {30, 20, 10, 60, 50, 40}},
      {VK_FORMAT_B8G8R8A8_SRGB, true, {30, 20, 10, 60, 50, 40}},
      {VK_FORMAT_R8G8B8A8_UNORM, true, {10, 20, 30, 40, 50, 60}},
      {VK_FORMAT_R8G8B8A8_SRGB, true, {10, 20, 30, 40, 50, 60}},
      {VK_FORMAT_A2B10G10R10_UNORM_PACK32, false, {}},
      {VK_FORMAT_R16G16B16A16_SFLOAT, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgb = {1, 2, 3};
    EXPECT_EQ(presented_to_rgb(c.format, stored, 2, 1, rgb), c.ok) << c.format;
    EXPECT_EQ(rgb, c.rgb) << c.format;
  }
}

TEST(HiddenWindow, SetNotEmptyAndNotStartingWithZero) {
  EXPECT_FALSE(hidden_window_requested(nullptr));
  EXPECT_FALSE(hidden_window_requested(""));
  EXPECT_FALSE(hidden_window_requested("0"));
  EXPECT_FALSE(hidden_window_requested("0yes"));
  EXPECT_TRUE(hidden_window_requested("1"));
  EXPECT_TRUE(hidden_window_requested("yes"));
}

TEST(DrawingSize, ShapesScalesAndWindowSizes) {
  struct Case {
    float aspect, scale;
    int32_t size_w, size_h;
    uint32_t w, h;
    int32_t window_w, window_h;
  } cases[] = {
      {4.0f / 3.0f, 1.0f, 0, 0, 640, 480, 960, 720},
      {16.0f / 9.0f, 1.0f, 0, 0, 854, 480, 1280, 720},       // lroundf(480 x 16/9) = 853, made even
      {16.0f / 9.0f, 1080.0f / 480.0f, 0, 0, 1920, 1080, 1280, 720},
      {4.0f / 3.0f, 1.5f, 0, 0, 960, 720, 960, 720},
      {4.0f / 3.0f, 1081.0f / 480.0f, 0, 0, 1444, 1082, 960, 720},  // 1081 lines round up to 1082
      {1.25f, 1.0f, 0, 0, 640, 480, 960, 720},              // narrower than 4:3 draws at 4:3
      {4.0f / 3.0f, 1.0f, 800, 450, 640, 480, 800, 450},
      {4.0f / 3.0f, 1.0f, 800, 0, 640, 480, 960, 720},      // a width alone keeps the computed size
  };
  for (const Case& c : cases) {
    DrawingSize d = drawing_size(c.aspect, c.scale, c.size_w, c.size_h);
    EXPECT_EQ(d.width, c.w) << c.aspect << " " << c.scale;
    EXPECT_EQ(d.height, c.h) << c.aspect << " " << c.scale;
    EXPECT_EQ(d.window_width, c.window_w) << c.aspect << " " << c.scale;
    EXPECT_EQ(d.window_height, c.window_h) << c.aspect << " " << c.scale;
  }
  // The guest view: exactly the 640 pixels at 4:3, wider on both sides at 16:9.
  DrawingSize square = drawing_size(4.0f / 3.0f, 1.0f, 0, 0);
  EXPECT_FLOAT_EQ(square.view_x, 0.0f);
  EXPECT_FLOAT_EQ(square.view_width, 640.0f);
  DrawingSize wide = drawing_size(16.0f / 9.0f, 1.0f, 0, 0);
  EXPECT_NEAR(wide.view_x, -106.6667f, 1e-3);
  EXPECT_NEAR(wide.view_x + wide.view_width, 746.6667f, 1e-3);
}

TEST(WindowTitle, TheTitleAndTheProgramsName) {
  EXPECT_EQ(window_title("Lumen"), "Lumen - Kavri Recomp");
  EXPECT_EQ(window_title(""), "Kavri Recomp");
}

}  // namespace
}  // namespace kavri::frontend
