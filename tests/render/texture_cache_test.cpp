// The texture cache on the software device: its counters as textures are
// looked up, fail, and are dropped by dirty pages, written ranges and palette
// changes; the stride and wrap choices as parts of a texture's key; the mip
// chain of --mipmaps, sampled; the recolour table; the fallback texture
// through an option change. Textures are linear ARGB4444 written into the
// fixture's video memory, so their texels are known exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/decode/texture_cache_rules.h"
#include "tests/render/render_fixture.h"

namespace kavri::test {
namespace {

void put_texture(std::vector<uint8_t>& vram, uint32_t address, uint32_t w, uint32_t h,
                 const std::function<uint16_t(uint32_t, uint32_t)>& texel) {
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint16_t t = texel(x, y);
      vram[address + 2 * (y * w + x)] = uint8_t(t);
      vram[address + 2 * (y * w + x) + 1] = uint8_t(t >> 8);
    }
}

class TextureCacheTest : public RenderTest {
 public:
  struct Counters {
    uint32_t decoded, failed, hits, overwritten;
    bool operator==(const Counters&) const = default;
  };

 protected:
  gpu::TextureCache& cache() { return renderer_->textures; }

  // One lookup, its upload recorded and run.
  VkDescriptorSet lookup(uint32_t tcw, uint32_t tsp, bool wrap) {
    VkDescriptorSet set = VK_NULL_HANDLE;
    EXPECT_TRUE(target_->render([&](VkCommandBuffer cb) { set = cache().lookup(cb, tcw, tsp, wrap); }, {}))
        << target_->error;
    return set;
  }
  const gpu::TextureEntry& entry(uint32_t tcw, uint32_t tsp, bool wrap) {
    return cache().textures.at(pvr::texture_key(tcw, tsp, wrap, cache().stride));
  }
  Counters counters() { return {cache().decoded, cache().failed, cache().hits, cache().overwritten}; }
};

std::ostream& operator<<(std::ostream& o, const TextureCacheTest::Counters& c) {
  return o << "decoded " << c.decoded << ", failed " << c.failed << ", hits " << c.hits << ", overwritten "
           << c.overwritten;
}

// 0x10000-0x1007F: an 8x8 texture inside page 0x10.
constexpr uint32_t kAddress = 0x10000;

TEST_F(TextureCacheTest, CountersUnderInvalidation) {
  put_texture(vram_, kAddress, 8, 8, [](uint32_t x, uint32_t y) { return argb4444(15, x, y, 3); });
  const uint32_t tcw = tcw_linear_4444(kAddress), tsp = tsp_size(8, 8);
  const uint32_t reserved = 7u << 27 | 1u << 26;

  const VkDescriptorSet clamped = lookup(tcw, tsp, false);
  EXPECT_NE(clamped, VK_NULL_HANDLE);
  EXPECT_EQ(lookup(tcw, tsp, false), clamped);
  EXPECT_EQ(counters(), (Counters{1, 0, 1, 0}));

  // Wrapping is another entry, with another sampler.
  const VkDescriptorSet wrapped = lookup(tcw, tsp, true);
  EXPECT_NE(wrapped, VK_NULL_HANDLE);
  EXPECT_NE(wrapped, clamped);
  EXPECT_NE(entry(tcw, tsp, true).sampler, entry(tcw, tsp, false).sampler);
  EXPECT_EQ(counters(), (Counters{2, 0, 1, 0}));

  // A texture that cannot be decoded fails once and is then a hit on nothing.
  EXPECT_EQ(lookup(reserved, tsp, false), VK_NULL_HANDLE);
  EXPECT_EQ(lookup(reserved, tsp, false), VK_NULL_HANDLE);
  EXPECT_EQ(counters(), (Counters{2, 1, 2, 0}));

  // A write to the page after the texture drops nothing; one to the page of
  // its last byte drops both entries (the failure covers no bytes and stays).
  uint64_t pages[32] = {};
  pages[0] = 1ull << 0x11;
  EXPECT_EQ(cache().invalidate_pages(pages, 32, 12), 0u);
  pages[0] = 1ull << 0x10;
  EXPECT_EQ(cache().invalidate_pages(pages, 32, 12), 2u);
  EXPECT_EQ(cache().textures.size(), 1u);
  EXPECT_EQ(counters(), (Counters{2, 1, 2, 2}));

  // A written range drops what overlaps it, its end excluded.
  EXPECT_NE(lookup(tcw, tsp, false), VK_NULL_HANDLE);
  EXPECT_EQ(cache().invalidate_range(kAddress + 0x80, 0x20000), 0u);
  EXPECT_EQ(cache().invalidate_range(kAddress + 0x7F, kAddress + 0x80), 1u);
  EXPECT_EQ(cache().invalidate_range(kAddress, kAddress), 0u);
  EXPECT_EQ(counters(), (Counters{3, 1, 2, 3}));

  // The same palette keeps the textures; one entry changed drops every one,
  // palette or not (a change, not an overwrite).
  EXPECT_NE(lookup(tcw, tsp, false), VK_NULL_HANDLE);
  EXPECT_FALSE(cache().set_palette(palette_.data(), 0));
  EXPECT_EQ(cache().textures.size(), 2u);
  palette_[5] = 0x1234;
  EXPECT_TRUE(cache().set_palette(palette_.data(), 0));
  EXPECT_TRUE(cache().textures.empty());
  EXPECT_EQ(counters(), (Counters{4, 1, 2, 3}));
}

// A stride texture (TCW bit 25) is kept per stride; others are not.
TEST_F(TextureCacheTest, StrideIsPartOfAStrideTexturesKey) {
  put_texture(vram_, kAddress, 64, 8, [](uint32_t x, uint32_t) { return argb4444(15, x & 15, 0, 0); });
  const uint32_t strided = 2u << 27 | 1u << 25 | kAddress / 8, plain = tcw_linear_4444(kAddress);
  const uint32_t tsp = tsp_size(8, 8);
  cache().stride = 32;
  EXPECT_NE(lookup(strided, tsp, false), VK_NULL_HANDLE);
  EXPECT_NE(lookup(plain, tsp, false), VK_NULL_HANDLE);
  cache().stride = 64;
  EXPECT_NE(lookup(strided, tsp, false), VK_NULL_HANDLE);
  EXPECT_NE(lookup(plain, tsp, false), VK_NULL_HANDLE);
  cache().stride = 32;
  EXPECT_NE(lookup(strided, tsp, false), VK_NULL_HANDLE);
  EXPECT_EQ(counters(), (Counters{3, 0, 2, 0}));
}

// With mipmaps a 64x64 texture has 7 levels, made by halving blits: drawn
// into 8x8 pixels, a checker of single black and white texels comes out as
// the grey of level 3. Without them it has one level, and point sampling
// picks single texels.
TEST_F(TextureCacheTest, MipmapsMakeTheWholeChain) {
  const uint32_t address = 0x20000;
  put_texture(vram_, address, 64, 64,
              [](uint32_t x, uint32_t y) { return (x + y) % 2 ? argb4444(15, 0, 0, 0) : argb4444(15, 15, 15, 15); });
  const uint32_t tcw = tcw_linear_4444(address), tsp = kTspNoFog | tsp_size(64, 64);
  FrameBuilder b;
  FrameBuilder::Strip s;
  s.pcw |= pvr::kPcwTextured;
  s.tcw = tcw;
  s.tsp = tsp;
  // The coordinates run from 1/128 on, so that pixel centres fall in the
  // middle of texels (8 px + 4.5, 8 py + 4.5) rather than on their edges.
  const float e = 1.0f / 128;
  b.strip(s, {{100, 100, 1, e, e, 0xFFFFFFFF, 0},
              {108, 100, 1, 1 + e, e, 0xFFFFFFFF, 0},
              {100, 108, 1, e, 1 + e, 0xFFFFFFFF, 0},
              {108, 108, 1, 1 + e, 1 + e, 0xFFFFFFFF, 0}});
  for (bool mipmaps : {true, false}) {
    SCOPED_TRACE(mipmaps ? "mipmaps" : "no mipmaps");
    gpu::TextureOptions options;
    options.mipmaps = mipmaps;
    cache().set_options(options);
    const std::vector<uint32_t> px = render(b.frame);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(entry(tcw, tsp, false).mip_levels, mipmaps ? 7u : 1u);
    // Point sampling picks texels (8 px + 4, 8 py + 4), all white.
    const uint32_t grey = 128;
    EXPECT_EQ(differences(
                  px, width(), height(),
                  [&](uint32_t x, uint32_t y, uint32_t& want) {
                    if (x < 100 || x >= 108 || y < 100 || y >= 108) return false;
                    want = mipmaps ? rgba(grey, grey, grey, 255) : rgba(255, 255, 255, 255);
                    return true;
                  },
                  mipmaps ? 2 : 0),
              "");
  }
}

// A texture whose content hash the recolour table holds is turned by each
// of its rectangles as it is decoded.
TEST_F(TextureCacheTest, RecolourTableTurnsTheTexture) {
  const uint32_t address = 0x30000;
  put_texture(vram_, address, 8, 8, [](uint32_t, uint32_t) { return argb4444(15, 15, 0, 0); });
  // The content hash over the 64 decoded texels, opaque red.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (int i = 0; i < 64; ++i) hash = (hash ^ rgba(255, 0, 0, 255)) * 0x100000001b3ull;
  hash ^= 64;
  gpu::RecolourTable table;
  table[hash] = {{120.0f, 0, 0, 4, -1}, {240.0f, -5, 6, -1, -1}};  // left half to green; bottom rows to blue
  cache().set_recolours(std::move(table));

  FrameBuilder b;
  FrameBuilder::Strip s;
  s.pcw |= pvr::kPcwTextured;
  s.tcw = tcw_linear_4444(address);
  s.tsp = kTspNoFog | tsp_size(8, 8);
  b.rect(s, 0, 0, 64, 64, 1.0f, 0xFFFFFFFF);  // 8 pixels a texel
  const std::vector<uint32_t> px = render(b.frame);
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(differences(px, width(), height(),
                        [&](uint32_t x, uint32_t y, uint32_t& want) {
                          if (x >= 64 || y >= 64) return false;
                          const uint32_t tx = x / 8, ty = y / 8;
                          // Red turned by 120 is green; green by 240 more is red again,
                          // red by 240 is blue.
                          if (ty >= 6)
                            want = tx < 4 ? rgba(255, 0, 0, 255) : rgba(0, 0, 255, 255);
                          else
                            want = tx < 4 ? rgba(0, 255, 0, 255) : rgba(255, 0, 0, 255);
                          return true;
                        }),
            "");
}

// An option change remakes every sampler; the fallback texture, which strips
// without a texture draw with, follows onto the new one.
TEST_F(TextureCacheTest, FallbackOutlivesAnOptionChange) {
  FrameBuilder b;
  b.rect({}, 10, 10, 20, 20, 1.0f, argb(255, 9, 99, 199));
  for (bool mipmaps : {false, true, false}) {
    gpu::TextureOptions options;
    options.mipmaps = mipmaps;
    cache().set_options(options);
    const std::vector<uint32_t> px = render(b.frame);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[15 * 640 + 15], rgba(9, 99, 199, 255));
  }
  EXPECT_TRUE(validation_errors().empty()) << message_lines(validation_errors());
}

// The pool's 2048 sets bound the textures held at once, the fallback's
// among them: the 2048th texture fails with a message, and a dropped
// texture gives its set back.
TEST_F(TextureCacheTest, DescriptorPoolBoundsTheTexturesHeld) {
  const uint32_t tsp = tsp_size(8, 8);
  uint32_t had = 0;
  ASSERT_TRUE(target_->render(
      [&](VkCommandBuffer cb) {
        for (uint32_t k = 0; k < 2048; ++k)
          had += cache().lookup(cb, tcw_linear_4444(k * 128), tsp, false) != VK_NULL_HANDLE;
      },
      {}));
  EXPECT_EQ(had, 2047u);
  EXPECT_EQ(cache().error, "the descriptor pool is exhausted");
  EXPECT_EQ(counters(), (Counters{2047, 1, 0, 0}));
  EXPECT_EQ(lookup(tcw_linear_4444(2047 * 128), tsp, false), VK_NULL_HANDLE) << "the failure is remembered";

  EXPECT_EQ(cache().invalidate_range(0, 128), 1u);
  EXPECT_NE(lookup(tcw_linear_4444(2048 * 128), tsp, false), VK_NULL_HANDLE);
  EXPECT_EQ(counters(), (Counters{2048, 1, 1, 1}));
}

}  // namespace
}  // namespace kavri::test
