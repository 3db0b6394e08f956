// Renders written back into video memory: what lands where for each kind of
// render-output setting, worked out here from the register fields, the
// packing of each pixel format, nearest-pixel scaling and the 32-bit path's
// interleave (offset bits 2-21 to 3-22, bit 22 to 2), and what the front
// end's record and the texture cache are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graphics/vulkan/framebuffer_writeback.h"
#include "graphics/vulkan/offscreen_target.h"
#include "tests/support/vulkan_test.h"

namespace kavri::gpu {
namespace {

constexpr uint32_t kVram = 0x800000;
constexpr uint8_t kUntouched = 0xCD;

constexpr uint32_t FB_R_CTRL = 0x005F8044, FB_W_CTRL = 0x005F8048, FB_W_LINESTRIDE = 0x005F804C,
                   FB_R_SOF1 = 0x005F8050, FB_R_SIZE = 0x005F805C, FB_W_SOF1 = 0x005F8060, FB_X_CLIP = 0x005F8068,
                   FB_Y_CLIP = 0x005F806C;

struct Registers {
  std::array<uint32_t, 2048> words{};
  uint32_t& operator[](uint32_t address) { return words[(address - 0x005F8000) / 4]; }
};

// The display showing a 640 x 480 RGB565 frame at 0x200000 (27 MHz, so 480
// lines), and renders going there with pack mode 1 (RGB565).
Registers standard() {
  Registers r;
  r[FB_R_CTRL] = 1 | 1u << 2 | 1u << 23;
  r[FB_R_SOF1] = 0x200000;
  r[FB_R_SIZE] = 319 | 479u << 10 | 1u << 20;
  r[FB_W_CTRL] = 1;
  r[FB_W_SOF1] = 0x200000;
  r[FB_W_LINESTRIDE] = 640 * 2 / 8;
  return r;
}

// A picture whose every pixel differs from its neighbours in every channel,
// alpha included.
std::vector<uint32_t> picture(uint32_t w, uint32_t h) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p[size_t(y) * w + x] = ((x * 3 + y) & 255) | ((x + y * 5) & 255) << 8 | ((x * 7 ^ y) & 255) << 16 |
                             ((x * 11 + y * 13) & 255) << 24;
  return p;
}

// Where a byte the guest addresses at `offset` through the 32-bit path is
// stored: the two 4 MB halves interleave word by word.
uint32_t through_32bit_path(uint32_t offset) {
  offset &= 0x7FFFFF;
  const uint32_t word = (offset & 0x3FFFFF) >> 2, half = offset >> 22;
  return (word * 2 + half) * 4 + (offset & 3);
}

// The bytes of one pixel in each format (blue first for the 24- and 32-bit ones).
std::vector<uint8_t> pack(uint32_t format, uint32_t pixel, uint32_t threshold) {
  const uint32_t r = pixel & 255, g = pixel >> 8 & 255, b = pixel >> 16 & 255, a = pixel >> 24;
  const auto le16 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
  const uint32_t rgb555 = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
  switch (format) {
    case 0: return le16(rgb555);
    case 1: return le16((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    case 2: return {uint8_t(b), uint8_t(g), uint8_t(r)};
    case 3: return {uint8_t(b), uint8_t(g), uint8_t(r), 0xFF};
    case 4: return le16(0xF000 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
    default: return le16((a >= threshold ? 0x8000 : 0) | rgb555);
  }
}

struct Frame {
  uint32_t address, width, height, gap, format, threshold;
  bool texture;
};

// Video memory after `f` received the top-left sw x sh of the picture (rows
// of `stride`), scaled by nearest pixel; and the storage range it covers.
std::pair<uint32_t, uint32_t> expect_written(std::vector<uint8_t>& vram, const Frame& f,
                                             const std::vector<uint32_t>& pic, uint32_t sw, uint32_t sh,
                                             uint32_t stride) {
  const uint32_t bpp = f.format == 2 ? 3 : f.format == 3 ? 4 : 2;
  const auto place = [&](uint32_t offset) { return f.texture ? offset : through_32bit_path(offset); };
  uint32_t lo = UINT32_MAX, hi = 0;
  const uint32_t span = bpp * (f.width + f.gap) * f.height;
  for (uint32_t o = f.address; o < f.address + span; ++o) {
    lo = std::min(lo, place(o));
    hi = std::max(hi, place(o) + 1);
  }
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint32_t sy = uint32_t(uint64_t(y) * sh / f.height), sx = uint32_t(uint64_t(x) * sw / f.width);
      const std::vector<uint8_t> bytes = pack(f.format, pic[size_t(sy) * stride + sx], f.threshold);
      const uint32_t at = f.address + (y * (f.width + f.gap) + x) * bpp;
      for (uint32_t i = 0; i < bpp; ++i) vram[place(at + i)] = bytes[i];
    }
  return {lo, hi};
}

// Where the first differences between two images of video memory are.
std::string first_differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  std::string out;
  size_t shown = 0, total = 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      ++total;
      if (shown++ < 6) {
        char line[64];
        std::snprintf(line, sizeof line, "[0x%06zx]=%02x want %02x; ", i, got[i], want[i]);
        out += line;
      }
    }
  if (total) out += "(" + std::to_string(total) + " bytes differ)";
  return out;
}

// The front end's side of a write-back.
struct Front {
  uint32_t last_write_address = 0;
  std::vector<uint32_t> written_addresses;
  uint64_t written_back = 0;
  uint64_t rendered_to_texture = 0;
  std::vector<std::pair<uint32_t, uint32_t>> invalidated;
  WriteBackRecord record() { return {last_write_address, written_addresses, written_back, rendered_to_texture}; }
};

TEST(FramebufferWriteBack, EachKindOfRenderLandsWhereTheRegistersSay) {
  struct Case {
    const char* name;
    std::function<void(Registers&)> set;
    uint32_t tw, th;    // the rendered picture
    bool write_frames;  // --framebuffer-writeback
    bool no_invalidate_env;
    WriteBack result;
    std::optional<Frame> written;  // what receives the picture
    uint32_t sw = 0, sh = 0;       // the part of the picture it takes (0: all)
  };
  const Case cases[] = {
      {"a 1280x960 render into the 640x480 frame takes every second pixel of every second line",
       [](Registers&) {}, 1280, 960, true, false, WriteBack::frame, Frame{0x200000, 640, 480, 0, 1, 0, false}},
      {"without frame write-back only the address is recorded", [](Registers&) {}, 1280, 960, false, false,
       WriteBack::frame_recorded, std::nullopt},
      {"the line stride leaves a gap after each line untouched",
       [](Registers& r) { r[FB_W_LINESTRIDE] = 1024 * 2 / 8; }, 640, 480, true, false, WriteBack::frame,
       Frame{0x200000, 640, 480, 384, 1, 0, false}},
      {"RGB888 pixels straddle the 32-bit path's words", [](Registers& r) { r[FB_W_CTRL] = 4; }, 640, 480, true,
       false, WriteBack::frame, Frame{0x200000, 640, 480, 0, 2, 0, false}},
      {"a frame across the middle of the 32-bit path reaches both halves",
       [](Registers& r) { r[FB_W_SOF1] = 0x3F0000; }, 640, 480, true, false, WriteBack::frame,
       Frame{0x3F0000, 640, 480, 0, 1, 0, false}},
      {"the clip rectangle sets the frame's size", [](Registers& r) {
         r[FB_X_CLIP] = 319u << 16;
         r[FB_Y_CLIP] = 239u << 16;
         r[FB_W_CTRL] = 0;
       }, 1280, 960, true, false, WriteBack::frame, Frame{0x200000, 320, 240, 320, 0, 0, false}},
      {"a display width of 1025 is no size: the write side takes 640x480",
       [](Registers& r) {
         r[FB_R_CTRL] = 1 | 2u << 2 | 1u << 23;
         r[FB_R_SIZE] = 768 | 479u << 10;
         r[FB_W_CTRL] = 5;
         r[FB_W_LINESTRIDE] = 0;
       },
       640, 480, true, false, WriteBack::frame, Frame{0x200000, 640, 480, 0, 3, 0, false}},
      {"a 320x240 display gives the render's size", [](Registers& r) {
         r[FB_R_SIZE] = 159 | 239u << 10 | 1u << 20;
         r[FB_W_CTRL] = 6;
         r[FB_W_LINESTRIDE] = 0;
       }, 640, 480, true, false, WriteBack::frame, Frame{0x200000, 320, 240, 0, 3, 0, false}},
      {"a frame beyond the end of video memory is not written", [](Registers& r) { r[FB_W_SOF1] = 0x7F0000; },
       640, 480, true, false, WriteBack::frame_recorded, std::nullopt},
      {"the reserved pack mode leaves the render where it is", [](Registers& r) { r[FB_W_CTRL] = 7; }, 640, 480,
       true, false, WriteBack::nothing, std::nullopt},
      {"with the invalidation switched off the frame is still written", [](Registers&) {}, 640, 480, true, true,
       WriteBack::frame, Frame{0x200000, 640, 480, 0, 1, 0, false}},
      // A 64 x 32 texture at twice the guest's scale covers the top-left
      // 128 x 64 of the picture: every second pixel of it.
      {"a render to a texture, ARGB1555 with alpha threshold 0x80",
       [](Registers& r) {
         r[FB_W_SOF1] = 0x100000 | 1u << 24;
         r[FB_X_CLIP] = 63u << 16;
         r[FB_Y_CLIP] = 31u << 16;
         r[FB_W_CTRL] = 3 | 0x80u << 8 | 0x40u << 16;  // bits 16-23 are not the threshold
         r[FB_W_LINESTRIDE] = 64 * 2 / 8;
       },
       1280, 960, false, false, WriteBack::texture, Frame{0x100000, 64, 32, 0, 5, 0x80, true}, 128, 64},
      {"threshold 0 sets bit 15 in every texel; the invalidation switch plays no part",
       [](Registers& r) {
         r[FB_W_SOF1] = 0x100000 | 1u << 24;
         r[FB_X_CLIP] = 63u << 16;
         r[FB_Y_CLIP] = 31u << 16;
         r[FB_W_CTRL] = 3;
         r[FB_W_LINESTRIDE] = 0;
       },
       1280, 960, true, true, WriteBack::texture, Frame{0x100000, 64, 32, 0, 5, 0, true}, 128, 64},
      // A 2 x 2 texture from a 1280 x 960 picture: the top-left 4 x 4.
      {"a 2x2 texture takes every second pixel of the top-left 4x4",
       [](Registers& r) {
         r[FB_W_SOF1] = 0x080000 | 1u << 24;
         r[FB_X_CLIP] = 1u << 16;
         r[FB_Y_CLIP] = 1u << 16;
         r[FB_W_CTRL] = 5;
         r[FB_W_LINESTRIDE] = 0;
       },
       1280, 960, false, false, WriteBack::texture, Frame{0x080000, 2, 2, 0, 3, 0, true}, 4, 4},
      {"a texture larger than the picture at its scale takes the whole picture",
       [](Registers& r) {
         r[FB_W_SOF1] = 0x080000 | 1u << 24;
         r[FB_X_CLIP] = 1023u << 16;
         r[FB_Y_CLIP] = 511u << 16;
         r[FB_W_CTRL] = 1;
         r[FB_W_LINESTRIDE] = 0;
       },
       640, 480, false, false, WriteBack::texture, Frame{0x080000, 1024, 512, 0, 1, 0, true}, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registers regs = standard();
    c.set(regs);
    const std::vector<uint32_t> pic = picture(c.tw, c.th);
    int readbacks = 0;
    const RenderedPicture rendered{c.tw, c.th, [&] {
                                     ++readbacks;
                                     return pic.data();
                                   }};
    std::vector<uint8_t> vram(kVram, kUntouched), want(kVram, kUntouched);
    Front front;
    front.written_addresses = {0x123400};  // from an earlier render
    const WriteBackSetting setting{regs.words.data(), vram.data(), vram.size(), c.write_frames,
                                   [&](uint32_t b, uint32_t e) { front.invalidated.emplace_back(b, e); }};
    if (c.no_invalidate_env)
      ::setenv("KAVRI_NO_WRITEBACK_INVALIDATE", "", 1);
    else
      ::unsetenv("KAVRI_NO_WRITEBACK_INVALIDATE");

    EXPECT_EQ(write_back_framebuffer(setting, rendered, front.record()), c.result);
    ::unsetenv("KAVRI_NO_WRITEBACK_INVALIDATE");

    std::vector<std::pair<uint32_t, uint32_t>> want_invalidated;
    if (c.written) {
      const auto range = expect_written(want, *c.written, pic, c.sw ? c.sw : c.tw, c.sh ? c.sh : c.th, c.tw);
      if (c.written->texture || !c.no_invalidate_env) want_invalidated.push_back(range);
    }
    EXPECT_EQ(first_differences(vram, want), "");
    EXPECT_EQ(front.invalidated, want_invalidated);
    const bool texture = c.result == WriteBack::texture;
    const bool frame = c.result == WriteBack::frame || c.result == WriteBack::frame_recorded;
    EXPECT_EQ(front.rendered_to_texture, texture ? 1u : 0u);
    EXPECT_EQ(front.written_back, c.result == WriteBack::frame ? 1u : 0u);
    // Frames are recorded by address whether written or not; textures never.
    const uint32_t address = regs[FB_W_SOF1] & 0xFFFFFF;
    const std::vector<uint32_t> addresses =
        frame ? std::vector<uint32_t>{0x123400, address} : std::vector<uint32_t>{0x123400};
    EXPECT_EQ(front.written_addresses, addresses);
    EXPECT_EQ(front.last_write_address, frame ? address : 0u);
    // The picture is read only when something is written from it.
    EXPECT_EQ(readbacks, c.written || (frame && c.write_frames) ? 1 : 0);
  }
}

TEST(FramebufferWriteBack, KeepsTheFirstEightDistinctFrameAddresses) {
  Registers regs = standard();
  std::vector<uint8_t> vram(kVram);
  Front front;
  const WriteBackSetting setting{regs.words.data(), vram.data(), vram.size(), false, nullptr};
  const RenderedPicture rendered{640, 480, nullptr};
  const uint32_t order[] = {0x000000, 0x096000, 0x000000, 0x12C000, 0x1C2000, 0x258000, 0x2EE000,
                            0x384000, 0x096000, 0x41A000, 0x4B0000};
  for (uint32_t a : order) {
    regs[FB_W_SOF1] = a;
    EXPECT_EQ(write_back_framebuffer(setting, rendered, front.record()), WriteBack::frame_recorded);
    EXPECT_EQ(front.last_write_address, a);
  }
  EXPECT_EQ(front.written_addresses, (std::vector<uint32_t>{0x000000, 0x096000, 0x12C000, 0x1C2000, 0x258000,
                                                            0x2EE000, 0x384000, 0x41A000}));
}

TEST(FramebufferWriteBack, NoPictureWritesNothing) {
  // The GPU did not deliver the picture (or nothing was rendered yet).
  for (bool texture : {false, true}) {
    SCOPED_TRACE(texture ? "texture" : "frame");
    Registers regs = standard();
    if (texture) regs[FB_W_SOF1] |= 1u << 24;
    std::vector<uint8_t> vram(kVram, kUntouched);
    Front front;
    const WriteBackSetting setting{regs.words.data(), vram.data(), vram.size(), true,
                                   [&](uint32_t b, uint32_t e) { front.invalidated.emplace_back(b, e); }};
    const RenderedPicture none{1280, 960, [] { return static_cast<const uint32_t*>(nullptr); }};
    EXPECT_EQ(write_back_framebuffer(setting, none, front.record()),
              texture ? WriteBack::nothing : WriteBack::frame_recorded);
    EXPECT_EQ(std::count(vram.begin(), vram.end(), kUntouched), ptrdiff_t(kVram));
    EXPECT_TRUE(front.invalidated.empty());
    EXPECT_EQ(front.written_back + front.rendered_to_texture, 0u);
  }
}

class FramebufferWriteBackFromTarget : public test::VulkanTest {
 protected:
  OffscreenTarget target;
};

// The picture an offscreen target holds, read back only when it is written.
TEST_F(FramebufferWriteBackFromTarget, WritesTheTargetsPicture) {
  ASSERT_TRUE(target.create(ctx(), 1280, 960, 1)) << target.error;
  // Opaque black with a white rectangle over [100, 300) x [50, 90).
  ASSERT_TRUE(target.render(nullptr, [](VkCommandBuffer cb) {
    VkClearAttachment att{};
    att.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    att.clearValue.color = {{1.0f, 1.0f, 1.0f, 1.0f}};
    const VkClearRect rect{{{100, 50}, {200, 40}}, 0, 1};
    vkCmdClearAttachments(cb, 1, &att, 1, &rect);
  })) << target.error;
  std::vector<uint32_t> pic(1280 * 960, 0xFF000000u);
  for (uint32_t y = 50; y < 90; ++y)
    for (uint32_t x = 100; x < 300; ++x) pic[y * 1280 + x] = 0xFFFFFFFFu;

  Registers regs = standard();
  std::vector<uint8_t> vram(kVram, kUntouched), want(kVram, kUntouched);
  Front front;
  WriteBackSetting setting{regs.words.data(), vram.data(), vram.size(), false, nullptr};
  EXPECT_EQ(write_back_framebuffer(setting, target, front.record()), WriteBack::frame_recorded);
  EXPECT_TRUE(target.readback_stale) << "no read-back for a frame that is not written";

  setting.write_frames = true;
  EXPECT_EQ(write_back_framebuffer(setting, target, front.record()), WriteBack::frame);
  expect_written(want, Frame{0x200000, 640, 480, 0, 1, 0, false}, pic, 1280, 960, 1280);
  EXPECT_EQ(first_differences(vram, want), "");
  EXPECT_EQ(front.written_back, 1u);
}

}  // namespace
}  // namespace kavri::gpu
