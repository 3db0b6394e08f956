// An in-between frame drawn on the software device: a quad and the same quad
// 8 pixels on give a picture with the quad 4 pixels on, every other pixel
// the clear colour. Coverage is by pixel centres: a quad from x0 to x1 covers
// the columns whose centre x + 0.5 lies in [x0, x1).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/frame_gen.h"
#include "tests/render/render_fixture.h"

namespace kavri::test {
namespace {

class GeneratedPicture : public RenderTest {};

constexpr uint32_t kRedArgb = argb(255, 255, 0, 0);
constexpr uint32_t kBlueArgb = argb(255, 0, 0, 255);
constexpr uint32_t kRed = rgba(255, 0, 0, 255);
constexpr uint32_t kBlue = rgba(0, 0, 255, 255);

// Two quads: a red one moving right and a blue one moving down.
pvr::DisplayListFrame quads(float red_x, float blue_y) {
  FrameBuilder b;
  b.rect({}, red_x, 100, red_x + 40, 140, 1.0f, kRedArgb);
  FrameBuilder::Strip translucent;
  translucent.list = kListTranslucent;
  translucent.tsp = kTspNoFog | tsp_blend(1, 0);
  b.rect(translucent, 300, blue_y, 360, blue_y + 30, 0.5f, kBlueArgb);
  return b.frame;
}

// The picture of the two quads with the red one from x0 and the blue one
// from y0.
std::string against(const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h, int red_x0, int blue_y0) {
  return differences(pixels, w, h, [&](uint32_t x, uint32_t y, uint32_t& want) {
    const int px = int(x), py = int(y);
    if (px >= red_x0 && px < red_x0 + 40 && py >= 100 && py < 140)
      want = kRed;
    else if (px >= 300 && px < 360 && py >= blue_y0 && py < blue_y0 + 30)
      want = kBlue;
    else
      want = kBlack;
    return true;
  });
}

TEST_F(GeneratedPicture, AQuadMoved8PixelsIsDrawn4PixelsOn) {
  const pvr::DisplayListFrame previous = quads(100, 200);
  const pvr::DisplayListFrame current = quads(108, 208);
  pvr::DisplayListFrame generated;
  frontend::FrameMatcher matcher;
  ASSERT_EQ(frontend::interpolate_frame(previous, current, generated, 0.5f, matcher), 1.0f);

  const std::vector<uint32_t> now = render(current);
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(against(now, width(), height(), 108, 208), "");
  const std::vector<uint32_t> between = render(generated);
  ASSERT_FALSE(between.empty());
  EXPECT_EQ(against(between, width(), height(), 104, 204), "");
}

}  // namespace
}  // namespace kavri::test
