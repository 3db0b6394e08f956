// Texture decoding, format by format, over video memory filled with fixed
// random bytes: 256 x 256 textures (the common large size) decoded again and
// again for at least --min-time host seconds a repeat. The figures are
// texels decoded and video-memory bytes read per second; MB/s counts the
// decoded RGBA bytes (4 a texel).
#include <vector>

#include "bench/av/av_bench.h"
#include "graphics/decode/texture.h"

namespace kavri::avbench {
namespace {

constexpr uint32_t kVramBytes = 0x800000;
constexpr uint32_t kAddress = 0x100000;  // where every texture lies

struct TextureCase {
  const char* name;
  uint32_t format;
  bool linear;
  bool vq;
};

constexpr uint32_t kSize256 = 5u << 3 | 5u;  // TSP: 256 x 256

}  // namespace

int run_textures(const Options& o) {
  const TextureCase cases[] = {
      {"twiddled-argb1555", pvr::kTexArgb1555, false, false},
      {"twiddled-rgb565", pvr::kTexRgb565, false, false},
      {"twiddled-argb4444", pvr::kTexArgb4444, false, false},
      {"linear-rgb565", pvr::kTexRgb565, true, false},
      {"vq-rgb565", pvr::kTexRgb565, false, true},
      {"palette4", pvr::kTexPalette4, false, false},
      {"palette8", pvr::kTexPalette8, false, false},
      {"yuv422-linear", pvr::kTexYuv422, true, false},
      {"yuv422-twiddled", pvr::kTexYuv422, false, false},
  };
  std::vector<uint8_t> vram(kVramBytes);
  uint32_t s = 2024;
  for (uint8_t& b : vram) {
    s = s * 1664525u + 1013904223u;
    b = uint8_t(s >> 24);
  }
  std::vector<uint32_t> words(pvr::kPaletteEntries), palette(pvr::kPaletteEntries);
  for (uint32_t& w : words) {
    s = s * 1664525u + 1013904223u;
    w = s;
  }
  pvr::convert_palette(words.data(), 1, palette.data());

  for (const TextureCase& c : cases) {
    if (!o.wanted(c.name)) continue;
    const uint32_t tcw = (c.vq ? 1u << 30 : 0) | c.format << 27 | (c.linear ? 1u << 26 : 0) | kAddress / 8;
    pvr::TextureParams p;
    if (!pvr::parse_texture_words(tcw, kSize256, 0, p) || p.twiddled == c.linear) {
      std::fprintf(stderr, "kavri-avbench: textures %s: the words do not give the texture meant\n", c.name);
      return 1;
    }
    std::vector<uint32_t> out;
    for (int r = 0; r < o.repeats; ++r) {
      uint64_t rounds = 0;
      Stopwatch clock;
      do {
        for (int k = 0; k < 16; ++k)
          if (!pvr::decode_texture(p, vram.data(), vram.size(), palette.data(), out)) {
            std::fprintf(stderr, "kavri-avbench: textures %s: refused\n", c.name);
            return 1;
          }
        rounds += 16;
      } while (clock.wall() < o.min_time);
      const double wall = clock.wall(), cpu = clock.cpu();
      Hash h;
      h.add(out.data(), out.size() * sizeof(uint32_t));
      std::printf("texture %s texels=%u source=%u rounds=%llu wall=%.6f cpu=%.6f hash=%016llx\n", c.name,
                  p.width * p.height, pvr::texture_bytes(p), (unsigned long long)rounds, wall, cpu,
                  (unsigned long long)h.value());
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace kavri::avbench
