// The geometry renderer and its shaders on the software device, pixel by
// pixel: hand-made frames at 640x480 (one guest pixel per target pixel),
// read back and held against pixels the test works out itself from the
// PowerVR rules (coverage at pixel centres, barycentric and perspective
// interpolation, the depth modes, the blend instructions, the shading
// instructions, fog, punch-through, user clip, translucent order) and from
// Vulkan's standard sample positions for multisampling. NEAREST sampling
// everywhere, so texels are exact; interpolated colours within 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/render/render_fixture.h"

namespace kavri::test {
namespace {

using gpu::FrameParams;
using pvr::TaVertex;

constexpr uint32_t kRed = argb(255, 255, 0, 0);
constexpr uint32_t kGreen = argb(255, 0, 255, 0);

uint32_t to_byte(double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
uint32_t pixel_of(const double c[4]) { return rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), to_byte(c[3])); }
// A vertex colour word's channels as r, g, b, a in 0-1.
std::array<double, 4> channels_of(uint32_t argb_word) {
  return {((argb_word >> 16) & 0xFF) / 255.0, ((argb_word >> 8) & 0xFF) / 255.0, (argb_word & 0xFF) / 255.0,
          (argb_word >> 24) / 255.0};
}
uint32_t pixel_of_argb(uint32_t argb_word) {
  return rgba((argb_word >> 16) & 0xFF, (argb_word >> 8) & 0xFF, argb_word & 0xFF, argb_word >> 24);
}
// The first pixel whose centre is at or right of (below) an edge at e, and
// the first past an edge at e: centres x + 0.5 with x0 <= centre < x1.
int first_covered(double e) { return int(std::ceil(e - 0.5)); }

// Writes a linear ARGB4444 texture of w x h texels into video memory.
void put_texture(std::vector<uint8_t>& vram, uint32_t address, uint32_t w, uint32_t h,
                 const std::function<uint16_t(uint32_t, uint32_t)>& texel) {
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint16_t t = texel(x, y);
      vram[address + 2 * (y * w + x)] = uint8_t(t);
      vram[address + 2 * (y * w + x) + 1] = uint8_t(t >> 8);
    }
}

// Edge function of (ax, ay)-(bx, by) at (px, py).
double edge(double ax, double ay, double bx, double by, double px, double py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

class GeometryPixels : public RenderTest {};

// A flat rectangle covers exactly the pixels whose centres lie inside it,
// its left and top edges included and its right and bottom edges not.
TEST_F(GeometryPixels, FlatRectangleCoversThePixelCentresInsideIt) {
  struct Case {
    float x0, y0, x1, y1;
  };
  const Case cases[] = {
      {100, 100, 200, 150},              // edges between pixel centres
      {100.5f, 100.5f, 200.5f, 150.5f},  // every edge through a row or column of centres
      {10.25f, 20.75f, 30.75f, 40.25f},
  };
  const uint32_t colour = argb(255, 10, 200, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
    FrameBuilder b;
    b.rect({}, c.x0, c.y0, c.x1, c.y1, 1.0f, colour);
    const std::vector<uint32_t> px = render(b.frame);
    ASSERT_FALSE(px.empty());
    const int xa = first_covered(c.x0), xb = first_covered(c.x1), ya = first_covered(c.y0), yb = first_covered(c.y1);
    EXPECT_EQ(differences(px, width(), height(),
                          [&](uint32_t x, uint32_t y, uint32_t& want) {
                            const bool in = int(x) >= xa && int(x) < xb && int(y) >= ya && int(y) < yb;
                            want = in ? pixel_of_argb(colour) : kBlack;
                            return true;
                          }),
              "");
  }
}

// Colours between the vertices follow the barycentric weights at the pixel
// centre, corrected for perspective by each vertex's 1/w.
TEST_F(GeometryPixels, GouraudColourFollowsTheWeightsAtPixelCentres) {
  const double vx[3] = {50.25, 610.5, 200.75}, vy[3] = {40.5, 100.25, 450.5};
  const uint32_t colour[3] = {argb(255, 250, 10, 40), argb(255, 20, 240, 90), argb(255, 60, 30, 230)};
  const float depths[][3] = {{1.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.2f}};
  for (const auto& z : depths) {
    SCOPED_TRACE(testing::Message() << "z " << z[0] << " " << z[1] << " " << z[2]);
    FrameBuilder b;
    b.strip({}, {{float(vx[0]), float(vy[0]), z[0], 0, 0, colour[0], 0},
                 {float(vx[1]), float(vy[1]), z[1], 0, 0, colour[1], 0},
                 {float(vx[2]), float(vy[2]), z[2], 0, 0, colour[2], 0}});
    const std::vector<uint32_t> px = render(b.frame);
    ASSERT_FALSE(px.empty());
    const double area = edge(vx[0], vy[0], vx[1], vy[1], vx[2], vy[2]);
    int looked = 0;
    EXPECT_EQ(differences(
                  px, width(), height(),
                  [&](uint32_t x, uint32_t y, uint32_t& want) {
                    const double cx = x + 0.5, cy = y + 0.5;
                    const double l0 = edge(vx[1], vy[1], vx[2], vy[2], cx, cy) / area;
                    const double l1 = edge(vx[2], vy[2], vx[0], vy[0], cx, cy) / area;
                    const double l2 = 1.0 - l0 - l1;
                    if (l0 < 0.01 || l1 < 0.01 || l2 < 0.01) return false;  // near or past an edge
                    const double l[3] = {l0, l1, l2};
                    double sum_z = 0, c[4] = {0, 0, 0, 1};
                    for (int i = 0; i < 3; ++i) sum_z += l[i] * z[i];
                    for (int i = 0; i < 3; ++i) {
                      const auto ch = channels_of(colour[i]);
                      for (int k = 0; k < 3; ++k) c[k] += l[i] * z[i] * ch[k] / sum_z;
                    }
                    want = pixel_of(c);
                    ++looked;
                    return true;
                  },
                  1),
              "");
    EXPECT_GT(looked, 50000);
  }
}

// Texture coordinates are interpolated with perspective: across a quad whose
// right side is eight times as far as its left, the texel at each pixel
// centre is u = (l u1 z1) / ((1 - l) z0 + l z1) of eight distinct columns.
TEST_F(GeometryPixels, TexturesArePerspectiveCorrect) {
  const uint16_t columns[8] = {argb4444(15, 15, 0, 0),  argb4444(15, 0, 15, 0),  argb4444(15, 0, 0, 15),
                               argb4444(15, 15, 15, 0), argb4444(15, 0, 15, 15), argb4444(15, 15, 0, 15),
                               argb4444(15, 8, 4, 2),   argb4444(15, 2, 9, 13)};
  put_texture(vram_, 0x1000, 8, 8, [&](uint32_t x, uint32_t) { return columns[x]; });
  FrameBuilder b;
  FrameBuilder::Strip s;
  s.pcw |= pvr::kPcwTextured;
  s.tcw = tcw_linear_4444(0x1000);
  s.tsp = kTspNoFog | tsp_size(8, 8);  // decal, point sampling
  const float z0 = 1.0f, z1 = 0.125f;
  b.strip(s, {{0, 100, z0, 0, 0, 0xFFFFFFFF, 0},
              {640, 100, z1, 1, 0, 0xFFFFFFFF, 0},
              {0, 200, z0, 0, 1, 0xFFFFFFFF, 0},
              {640, 200, z1, 1, 1, 0xFFFFFFFF, 0}});
  const std::vector<uint32_t> px = render(b.frame);
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(renderer_->textured_strips, 1u);
  int looked = 0;
  EXPECT_EQ(differences(px, width(), height(),
                        [&](uint32_t x, uint32_t y, uint32_t& want) {
                          if (y < 101 || y > 198) return false;
                          const double l = (x + 0.5) / 640.0;
                          const double u = l * z1 / ((1 - l) * z0 + l * z1);
                          const double t = u * 8;
                          if (std::abs(t - std::round(t)) < 0.02) return false;  // on a texel boundary
                          want = texel_of_4444(columns[std::min(int(t), 7)]);
                          ++looked;
                          return true;
                        }),
            "");
  EXPECT_GT(looked, 50000);
}

// Each depth compare mode, a quad drawn over one at z = 1 and over the
// cleared depth (that of z = 0): nearer (larger 1/w) has the larger depth.
TEST_F(GeometryPixels, DepthCompareModes) {
  const auto passes = [](uint32_t mode, float incoming, float stored) {
    switch (mode) {
      case 0: return false;
      case 1: return incoming < stored;
      case 2: return incoming == stored;
      case 3: return incoming <= stored;
      case 4: return incoming > stored;
      case 5: return incoming != stored;
      case 6: return incoming >= stored;
      default: return true;
    }
  };
  for (uint32_t mode = 0; mode < 8; ++mode) {
    for (float z : {0.5f, 1.0f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " z " << z);
      FrameBuilder b;
      b.rect({}, 100, 100, 300, 300, 1.0f, kRed);
      FrameBuilder::Strip second;
      second.isp = mode << 29;
      b.rect(second, 200, 200, 400, 400, z, kGreen);
      const std::vector<uint32_t> px = render(b.frame);
      ASSERT_FALSE(px.empty());
      EXPECT_EQ(differences(px, width(), height(),
                            [&](uint32_t x, uint32_t y, uint32_t& want) {
                              const bool in_a = x >= 100 && x < 300 && y >= 100 && y < 300;
                              const bool in_b = x >= 200 && x < 400 && y >= 200 && y < 400;
                              want = in_a ? pixel_of_argb(kRed) : kBlack;
                              if (in_b && passes(mode, z, in_a ? 1.0f : 0.0f)) want = pixel_of_argb(kGreen);
                              return true;
                            }),
                "");
    }
  }
}

// Every pair of source and destination instructions over a known opaque
// background: clamp(Cs Fs + Cd Fd), the factors as the instructions name
// them, for the colour and the alpha channel.
TEST_F(GeometryPixels, BlendInstructions) {
  const uint32_t background = argb(153, 204, 102, 51), source = argb(64, 51, 153, 255);
  const auto cd = channels_of(background), cs = channels_of(source);
  const auto factor = [&](uint32_t instruction, bool as_source, int k) -> double {
    switch (instruction) {
      case 0: return 0;
      case 1: return 1;
      case 2: return as_source ? cd[k] : cs[k];
      case 3: return 1 - (as_source ? cd[k] : cs[k]);
      case 4: return cs[3];
      case 5: return 1 - cs[3];
      case 6: return cd[3];
      default: return 1 - cd[3];
    }
  };
  // One render per source instruction, each with the eight destination
  // instructions side by side, so that no single render has to compile all
  // 64 pipelines' code on the software device.
  for (uint32_t src = 0; src < 8; ++src) {
    SCOPED_TRACE(testing::Message() << "source instruction " << src);
    FrameBuilder b;
    FrameBuilder::Strip bg;
    bg.tsp |= kTspUseAlpha;
    b.rect(bg, 0, 0, 640, 480, 1.0f, background);
    for (uint32_t dst = 0; dst < 8; ++dst) {
      FrameBuilder::Strip s;
      s.list = kListTranslucent;
      s.tsp = kTspNoFog | kTspUseAlpha | tsp_blend(src, dst);
      const float cx = 80.0f * dst;
      b.rect(s, cx + 10, 10, cx + 70, 50, 1.0f, source);
    }
    const std::vector<uint32_t> px = render(b.frame);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(renderer_->translucent_strips, 8u);
    EXPECT_EQ(differences(
                  px, width(), height(),
                  [&](uint32_t x, uint32_t y, uint32_t& want) {
                    const uint32_t dst = x / 80, ix = x % 80;
                    if (ix >= 10 && ix < 70 && y >= 10 && y < 50) {
                      double c[4];
                      for (int k = 0; k < 4; ++k) c[k] = cs[k] * factor(src, true, k) + cd[k] * factor(dst, false, k);
                      want = pixel_of(c);
                    } else {
                      want = pixel_of_argb(background);
                    }
                    return true;
                  },
                  1),
              "");
  }
}

// The four shading instructions with a texture of four quadrants, with and
// without ignoring the texture's alpha, the offset colour and the base
// alpha: decal t; modulate (t.rgb b.rgb, t.a); decal alpha (b.rgb over by
// t.rgb at t.a, b.a); modulate alpha (t.rgb b.rgb, t.a b.a); then + offset.
TEST_F(GeometryPixels, ShadingInstructions) {
  const uint16_t quadrant[4] = {argb4444(8, 15, 3, 6), argb4444(15, 2, 12, 9), argb4444(4, 9, 9, 1),
                                argb4444(0, 12, 5, 14)};
  put_texture(vram_, 0x2000, 8, 8, [&](uint32_t x, uint32_t y) { return quadrant[(y / 4) * 2 + x / 4]; });
  const uint32_t base = argb(160, 200, 100, 50), offset = argb(0x40, 30, 60, 90);
  FrameBuilder b;
  // 32 cells of 80 x 120: instruction, ignore alpha, offset, use alpha.
  for (uint32_t cell = 0; cell < 32; ++cell) {
    const uint32_t instruction = cell & 3;
    const bool ignore = cell & 4, with_offset = cell & 8, use_alpha = cell & 16;
    FrameBuilder::Strip s;
    s.pcw |= pvr::kPcwTextured | (with_offset ? pvr::kPcwOffset : 0);
    s.tcw = tcw_linear_4444(0x2000);
    s.tsp = kTspNoFog | tsp_size(8, 8) | instruction << 6 | (ignore ? 1u << 19 : 0) | (use_alpha ? kTspUseAlpha : 0);
    const float cx = 80.0f * (cell % 8), cy = 120.0f * (cell / 8);
    b.rect(s, cx + 8, cy + 12, cx + 72, cy + 108, 1.0f, base, offset);
  }
  const std::vector<uint32_t> px = render(b.frame);
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(renderer_->textured_strips, 32u);
  const auto bc = channels_of(base), oc = channels_of(offset);
  int looked = 0;
  EXPECT_EQ(differences(
                px, width(), height(),
                [&](uint32_t x, uint32_t y, uint32_t& want) {
                  const uint32_t cell = (y / 120) * 8 + x / 80;
                  const int ix = int(x % 80) - 8, iy = int(y % 120) - 12;  // 64 x 96 quad, 8 x 12 per texel
                  if (ix < 0 || ix >= 64 || iy < 0 || iy >= 96) return false;
                  if (ix % 32 < 4 || ix % 32 > 27 || iy % 48 < 6 || iy % 48 > 41) return false;  // quadrant edges
                  const uint32_t instruction = cell & 3;
                  const bool ignore = cell & 4, with_offset = cell & 8, use_alpha = cell & 16;
                  const uint32_t texel = texel_of_4444(quadrant[(iy / 48) * 2 + ix / 32]);
                  double t[4];
                  for (int k = 0; k < 4; ++k) t[k] = channel(texel, k) / 255.0;
                  if (ignore) t[3] = 1;
                  const double ba = use_alpha ? bc[3] : 1.0;
                  double c[4];
                  for (int k = 0; k < 3; ++k) {
                    switch (instruction) {
                      case 0: c[k] = t[k]; break;
                      case 2: c[k] = bc[k] * (1 - t[3]) + t[k] * t[3]; break;
                      default: c[k] = t[k] * bc[k]; break;
                    }
                    if (with_offset) c[k] += oc[k];
                  }
                  c[3] = instruction == 0 ? t[3] : instruction == 1 ? t[3] : instruction == 2 ? ba : t[3] * ba;
                  want = pixel_of(c);
                  ++looked;
                  return true;
                },
                1),
            "");
  EXPECT_GT(looked, 32 * 4 * 24 * 36 - 1);
}

// Fog: the table entry and fraction that z x density lands on, blended with
// the table colour (mode 0) or standing as the colour with the factor as its
// alpha (mode 3); vertex fog by the offset colour's alpha (mode 1, only with
// an offset colour); none (mode 2).
TEST_F(GeometryPixels, FogModes) {
  FrameParams params;
  params.fog.density = 2.0f;
  params.fog.table_colour = 0x20 | 0x80 << 8 | 0xE0 << 16 | 0xFFu << 24;
  params.fog.vertex_colour = 0xF0 | 0x10 << 8 | 0x70 << 16 | 0xFFu << 24;
  for (int i = 0; i < 128; ++i) {
    params.fog.table_high[i] = uint8_t(2 * i);
    params.fog.table_low[i] = uint8_t(255 - 2 * i);
  }
  const double fog_table[3] = {0x20 / 255.0, 0x80 / 255.0, 0xE0 / 255.0};
  const double fog_vertex[3] = {0xF0 / 255.0, 0x10 / 255.0, 0x70 / 255.0};
  // The factor of entry i at fraction p: the entry's two values blended.
  const auto factor = [](int i, double p) { return (2.0 * i + p * (255 - 4.0 * i)) / 255.0; };
  struct Case {
    uint32_t mode;
    bool offset;
    float d;   // z x density
    double f;  // the table factor it lands on
  };
  const Case cases[] = {
      {0, false, 0.5f, factor(0, 0)},  // below 1: entry 0 at fraction 0
      {0, false, 1.0f, factor(0, 0)},
      {0, false, 10.625f, factor(3 * 16 + 5, 0.25)},  // 2^3 (1 + 5.25 / 16)
      {0, false, 96.0f, factor(6 * 16 + 8, 0.0)},     // 2^6 (1 + 8 / 16)
      {0, false, 300.0f, factor(127, 1.0)},           // past the end: entry 127 near its end
      {1, true, 10.625f, 0},
      {1, false, 10.625f, 0},
      {2, true, 10.625f, 0},
      {3, false, 10.625f, factor(3 * 16 + 5, 0.25)},
      {3, false, 40.0f, factor(5 * 16 + 4, 0.0)},  // 2^5 (1 + 4 / 16)
  };
  const uint32_t colour = argb(255, 200, 60, 30), offset = argb(0x60, 10, 20, 30);
  FrameBuilder b;
  for (size_t n = 0; n < std::size(cases); ++n) {
    FrameBuilder::Strip s;
    s.tsp = cases[n].mode << 22;
    if (cases[n].offset) s.pcw |= pvr::kPcwOffset;
    const float cx = 64.0f * float(n);
    b.rect(s, cx + 4, 100, cx + 60, 200, cases[n].d / params.fog.density, colour, cases[n].offset ? offset : 0);
  }
  const std::vector<uint32_t> px = render(b.frame, params);
  ASSERT_FALSE(px.empty());
  const auto cc = channels_of(colour), oc = channels_of(offset);
  EXPECT_EQ(differences(
                px, width(), height(),
                [&](uint32_t x, uint32_t y, uint32_t& want) {
                  if (y < 100 || y >= 200 || x % 64 < 4 || x % 64 >= 60 || x / 64 >= std::size(cases)) return false;
                  const Case& c = cases[x / 64];
                  double out[4] = {cc[0], cc[1], cc[2], 1.0};
                  if (c.offset)
                    for (int k = 0; k < 3; ++k) out[k] += oc[k];
                  switch (c.mode) {
                    case 0:
                      for (int k = 0; k < 3; ++k) out[k] = out[k] * (1 - c.f) + fog_table[k] * c.f;
                      break;
                    case 1:
                      if (c.offset)
                        for (int k = 0; k < 3; ++k) out[k] = out[k] * (1 - oc[3]) + fog_vertex[k] * oc[3];
                      break;
                    case 3:
                      for (int k = 0; k < 3; ++k) out[k] = fog_table[k];
                      out[3] = c.f;
                      break;
                  }
                  want = pixel_of(out);
                  return true;
                },
                1),
            "");
}

// Punch-through: alpha below the reference is dropped, equal and above stay;
// the test belongs to the punch-through list only.
TEST_F(GeometryPixels, PunchThroughAlphaReference) {
  FrameParams params;
  params.alpha_ref = 128 / 255.0f;
  struct Case {
    uint32_t list, alpha;
    bool drawn;
  };
  const Case cases[] = {{kListPunchThrough, 127, false},
                        {kListPunchThrough, 128, true},
                        {kListPunchThrough, 129, true},
                        {kListOpaque, 10, true}};
  FrameBuilder b;
  for (size_t n = 0; n < std::size(cases); ++n) {
    FrameBuilder::Strip s;
    s.list = cases[n].list;
    s.tsp |= kTspUseAlpha;
    b.rect(s, 100.0f * n + 10, 10, 100.0f * n + 90, 90, 1.0f, argb(cases[n].alpha, 40, 80, 120));
  }
  const std::vector<uint32_t> px = render(b.frame, params);
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(renderer_->punch_through_strips, 3u);
  EXPECT_EQ(
      differences(px, width(), height(),
                  [&](uint32_t x, uint32_t y, uint32_t& want) {
                    want = kBlack;
                    const size_t n = x / 100;
                    if (n < std::size(cases) && x % 100 >= 10 && x % 100 < 90 && y >= 10 && y < 90 && cases[n].drawn)
                      want = rgba(40, 80, 120, cases[n].alpha);
                    return true;
                  }),
      "");
}

// User clip at half scale, so that pixel centres fall on the rectangle's
// edges (guest x = 2 px + 1): the left and top edges are inside, the right
// and bottom ones outside; mode 2 keeps the inside, mode 3 the outside, and
// modes 0 and 1 do not clip.
TEST_F(GeometryPixels, UserClipModes) {
  make(320, 240);
  const uint16_t clip[4] = {65, 97, 193, 225};
  for (uint32_t mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(testing::Message() << "clip mode " << mode);
    FrameBuilder b;
    FrameBuilder::Strip s;
    s.clip_mode = mode;
    std::copy(clip, clip + 4, s.clip);
    b.rect(s, 0, 0, 640, 480, 1.0f, kGreen);
    const std::vector<uint32_t> px = render(b.frame);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(differences(px, width(), height(),
                          [&](uint32_t x, uint32_t y, uint32_t& want) {
                            const uint32_t gx = 2 * x + 1, gy = 2 * y + 1;
                            const bool inside = gx >= clip[0] && gx < clip[2] && gy >= clip[1] && gy < clip[3];
                            const bool drawn = mode < 2 || (mode == 2) == inside;
                            want = drawn ? pixel_of_argb(kGreen) : kBlack;
                            return true;
                          }),
              "");
  }
}

// In a wide frame (700 guest pixels from x = -30) a full-width clip follows
// the frame's edges, and a clip that ends at the moved column edge follows
// that edge.
TEST_F(GeometryPixels, WideFrameMovesClipEdges) {
  make(700, 480);
  FrameParams params;
  params.x = -30;
  params.width = 700;
  struct Case {
    uint16_t x1;
    float split, split_wide;
    int covered_to;  // the first target column left uncovered
  };
  const Case cases[] = {{640, -1, -1, 700}, {480, 480, 510, 540}, {480, -1, -1, 510}, {400, 480, 510, 430}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clip x1 " << c.x1 << " split " << c.split);
    params.split_x = c.split;
    params.split_x_wide = c.split_wide;
    FrameBuilder b;
    FrameBuilder::Strip s;
    s.clip_mode = 2;
    s.clip[2] = c.x1;
    s.clip[3] = 480;
    b.rect(s, -30, 0, 670, 480, 1.0f, kGreen);
    const std::vector<uint32_t> px = render(b.frame, params);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(differences(px, width(), height(),
                          [&](uint32_t x, uint32_t, uint32_t& want) {
                            want = int(x) < c.covered_to ? pixel_of_argb(kGreen) : kBlack;
                            return true;
                          }),
              "");
  }
}

// Translucent strips are drawn back to front by their nearest vertex,
// equal depths (and every depth below 0, taken as 0) in list order, and
// never write depth.
TEST_F(GeometryPixels, TranslucentStripsAreSortedBackToFront) {
  struct Layer {
    float z;
    uint32_t colour;
  };
  struct Case {
    std::vector<Layer> layers;  // in list order, all over one square
    std::vector<int> order;     // the drawing order expected
  };
  const uint32_t a = argb(128, 255, 0, 0), b_ = argb(128, 0, 255, 0), c = argb(128, 0, 0, 255);
  const Case cases[] = {
      {{{0.3f, a}, {0.1f, b_}, {0.2f, c}}, {1, 2, 0}},
      {{{0.2f, a}, {0.2f, b_}, {0.1f, c}}, {2, 0, 1}},
      {{{-0.2f, a}, {-0.5f, b_}}, {0, 1}},
  };
  for (const Case& k : cases) {
    FrameBuilder f;
    for (const Layer& l : k.layers) {
      FrameBuilder::Strip s;
      s.list = kListTranslucent;
      s.tsp = kTspNoFog | kTspUseAlpha | tsp_blend(4, 5);  // source alpha, one minus source alpha
      f.rect(s, 100, 100, 200, 200, l.z, l.colour);
    }
    const std::vector<uint32_t> px = render(f.frame);
    ASSERT_FALSE(px.empty());
    double dst[4] = {0, 0, 0, 1};
    for (int i : k.order) {
      const auto s = channels_of(k.layers[size_t(i)].colour);
      for (int ch = 0; ch < 4; ++ch) dst[ch] = s[ch] * s[3] + dst[ch] * (1 - s[3]);
    }
    EXPECT_EQ(differences(
                  px, width(), height(),
                  [&](uint32_t x, uint32_t y, uint32_t& want) {
                    if (x < 100 || x >= 200 || y < 100 || y >= 200) return false;
                    want = pixel_of(dst);
                    return true;
                  },
                  1),
              "");
  }

  // A translucent strip with Z write enabled leaves the cleared depth: a
  // second one of equal depth, drawn after it with "greater", still passes.
  FrameBuilder f;
  FrameBuilder::Strip first, second;
  first.list = second.list = kListTranslucent;
  first.isp = 7u << 29;   // always, Z write not disabled
  second.isp = 4u << 29;  // greater
  first.tsp = second.tsp = kTspNoFog | tsp_blend(1, 0);
  f.rect(first, 100, 100, 200, 200, 0.5f, kRed);
  f.rect(second, 100, 100, 200, 200, 0.5f, kGreen);
  const std::vector<uint32_t> px = render(f.frame);
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(px[150 * 640 + 150], pixel_of_argb(kGreen));
}

// With 4 samples each pixel is the average of the standard sample positions
// (1/8 units: (3,1), (7,3), (1,5), (5,7)) that the triangle covers: interiors
// keep their colour and pixels on the edges take intermediate values.
TEST_F(GeometryPixels, MultisampledEdgesAreIntermediate) {
  make(640, 480, 4);
  ASSERT_EQ(target_->samples, 4u);
  // Corners on the rasteriser's subpixel grid, so that the coverage of
  // each sample is that of the triangle as given.
  const double vx[3] = {100.3125, 500.6875, 180.125}, vy[3] = {50.1875, 120.875, 400.625};
  FrameBuilder b;
  b.strip({}, {{float(vx[0]), float(vy[0]), 1, 0, 0, 0xFFFFFFFF, 0},
               {float(vx[1]), float(vy[1]), 1, 0, 0, 0xFFFFFFFF, 0},
               {float(vx[2]), float(vy[2]), 1, 0, 0, 0xFFFFFFFF, 0}});
  const std::vector<uint32_t> px = render(b.frame);
  ASSERT_FALSE(px.empty());
  const double sx[4] = {0.375, 0.875, 0.125, 0.625}, sy[4] = {0.125, 0.375, 0.625, 0.875};
  const double area = edge(vx[0], vy[0], vx[1], vy[1], vx[2], vy[2]);
  int partial = 0, full = 0;
  EXPECT_EQ(
      differences(
          px, width(), height(),
          [&](uint32_t x, uint32_t y, uint32_t& want) {
            int covered = 0;
            for (int s = 0; s < 4; ++s) {
              const double px_ = x + sx[s], py = y + sy[s];
              double e[3];
              for (int k = 0; k < 3; ++k) {
                const int i = (k + 1) % 3, j = (k + 2) % 3;
                e[k] = edge(vx[i], vy[i], vx[j], vy[j], px_, py) / area;
                // A sample within 1/512 pixel of an edge is left out.
                if (std::abs(edge(vx[i], vy[i], vx[j], vy[j], px_, py)) / std::hypot(vx[j] - vx[i], vy[j] - vy[i]) <
                    1.0 / 512)
                  return false;
              }
              covered += e[0] > 0 && e[1] > 0 && e[2] > 0;
            }
            const uint32_t v = uint32_t(std::lround(255.0 * covered / 4));
            want = rgba(v, v, v, 255);
            partial += covered > 0 && covered < 4;
            full += covered == 4;
            return true;
          },
          1),
      "");
  EXPECT_GT(partial, 500);
  EXPECT_GT(full, 50000);
}

// Culling modes 2 (front faces, counter-clockwise on the screen as Vulkan
// counts it) and 3 (back faces); 0 and 1 draw both. A strip's second
// triangle keeps the first one's winding, so a quad goes whole or not at all.
TEST_F(GeometryPixels, CullingModes) {
  for (uint32_t mode = 0; mode < 4; ++mode) {
    for (bool flipped : {false, true}) {
      SCOPED_TRACE(testing::Message() << "cull mode " << mode << (flipped ? " flipped" : ""));
      FrameBuilder b;
      FrameBuilder::Strip s;
      s.isp = kIspAlways | mode << 27;
      // Top left, top right, bottom left, bottom right: the first triangle
      // runs clockwise on a screen whose y grows downwards; flipped (bottom
      // row first), counter-clockwise.
      std::vector<TaVertex> v = {{100, 100, 1, 0, 0, kGreen, 0},
                                 {300, 100, 1, 0, 0, kGreen, 0},
                                 {100, 300, 1, 0, 0, kGreen, 0},
                                 {300, 300, 1, 0, 0, kGreen, 0}};
      if (flipped) {
        std::swap(v[0], v[2]);
        std::swap(v[1], v[3]);
      }
      b.strip(s, v);
      // Vulkan's signed area in framebuffer coordinates (positive:
      // counter-clockwise, the front face).
      const double a = -0.5 * ((v[0].x * v[1].y - v[1].x * v[0].y) + (v[1].x * v[2].y - v[2].x * v[1].y) +
                               (v[2].x * v[0].y - v[0].x * v[2].y));
      const bool front = a > 0;
      const bool drawn = mode < 2 || (mode == 2 ? !front : front);
      const std::vector<uint32_t> px = render(b.frame);
      ASSERT_FALSE(px.empty());
      EXPECT_EQ(differences(px, width(), height(),
                            [&](uint32_t x, uint32_t y, uint32_t& want) {
                              const bool in = x >= 100 && x < 300 && y >= 100 && y < 300;
                              want = in && drawn ? pixel_of_argb(kGreen) : kBlack;
                              return true;
                            }),
                "");
    }
  }
}

// What is drawn and counted: modifier volumes and strips of two vertices
// make no draw, neighbouring strips of one state make one draw, a textured
// strip whose texture cannot be had is drawn with its base colour alone.
TEST_F(GeometryPixels, DrawsAndCounters) {
  {
    FrameBuilder b;
    b.frame.triangles.push_back({{10, 200, 10}, {10, 10, 200}, {1, 1, 1}, 0});
    const std::vector<uint32_t> px = render(b.frame);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(renderer_->frames, 0u);
    EXPECT_EQ(renderer_->draw_calls, 0u);
    EXPECT_EQ(std::count(px.begin(), px.end(), kBlack), std::ptrdiff_t(px.size()));
  }
  {
    FrameBuilder b;
    b.strip({}, {{10, 10, 1, 0, 0, kRed, 0}, {100, 10, 1, 0, 0, kRed, 0}});
    render(b.frame);
    EXPECT_EQ(renderer_->strips_drawn, 1u);
    EXPECT_EQ(renderer_->vertices_drawn, 2u);
    EXPECT_EQ(renderer_->frames, 0u);
  }
  {
    FrameBuilder b;
    b.rect({}, 10, 10, 50, 50, 1.0f, kRed);
    b.rect({}, 60, 10, 100, 50, 1.0f, kGreen);  // another colour, the same state
    FrameBuilder::Strip fogged;
    fogged.tsp = 1u << 22;
    b.rect(fogged, 110, 10, 150, 50, 1.0f, kGreen);
    const std::vector<uint32_t> px = render(b.frame);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(renderer_->frames, 1u);
    EXPECT_EQ(renderer_->draw_calls, 2u);
    EXPECT_EQ(renderer_->strips_total, 3u);
    EXPECT_EQ(renderer_->pipelines_cached, 1u);
    EXPECT_EQ(px[30 * 640 + 30], pixel_of_argb(kRed));
    EXPECT_EQ(px[30 * 640 + 80], pixel_of_argb(kGreen));
    EXPECT_EQ(px[30 * 640 + 130], pixel_of_argb(kGreen));
  }
  {
    // Format 7 cannot be decoded: the strip draws as untextured, with the
    // fallback bound, so decal gives the base colour and not white.
    FrameBuilder b;
    FrameBuilder::Strip s;
    s.pcw |= pvr::kPcwTextured;
    s.tcw = 7u << 27 | 1u << 26;
    b.rect(s, 10, 10, 50, 50, 1.0f, kRed);
    const std::vector<uint32_t> px = render(b.frame);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(renderer_->textured_strips, 0u);
    EXPECT_EQ(renderer_->textures.failed, 1u);
    EXPECT_EQ(px[30 * 640 + 30], pixel_of_argb(kRed));
  }
}

}  // namespace
}  // namespace kavri::test
