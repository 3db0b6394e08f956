// A frame in video memory: where the display reads one (the display
// registers) or where a render goes (the render-output registers), read out
// into 32-bit pixels or written with a rendered image.
//
// The display addresses video memory through the 32-bit access path, as the
// title does when it draws a screen itself (0xA5000000 + FB_R_SOF1), so a
// screen view maps every word through the path's interleave on its way in
// and out. A render to a texture (FB_W_SOF1 bit 24) stays in the stored
// layout like every texture. Pixels are red in bits 0-7, green 8-15, blue
// 16-23, alpha 24-31. A view that does not fit in the video memory given is
// neither read nor written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavri::pvr {

// Pixel formats of a view.
inline constexpr uint32_t kFbRgb555 = 0;
inline constexpr uint32_t kFbRgb565 = 1;
inline constexpr uint32_t kFbRgb888 = 2;
inline constexpr uint32_t kFbArgb8888 = 3;
inline constexpr uint32_t kFbArgb4444 = 4;
inline constexpr uint32_t kFbArgb1555 = 5;

struct FramebufferView {
  uint32_t address = 0;   // byte offset in video memory (24 bits)
  uint32_t width = 640;   // pixels
  uint32_t height = 480;  // lines
  uint32_t line_gap = 0;  // pixels skipped after each line
  uint32_t format = kFbRgb565;
  uint32_t concat = 0;           // filled into the low bits of 5- and 6-bit channels
  uint32_t alpha_threshold = 0;  // ARGB1555 packing
  bool to_texture = false;       // a render into a texture, not a frame
  bool display_enabled = false;

  // The view the display shows, from FB_R_CTRL, FB_R_SOF1 and FB_R_SIZE of
  // the register file (2048 words from 0x005F8000). The view is filled in
  // any case; true when its width is 1 to 1024.
  static bool from_display_registers(const uint32_t* registers, FramebufferView& out);
  // Where a render goes, from FB_X_CLIP, FB_Y_CLIP, FB_W_CTRL, FB_W_SOF1 and
  // FB_W_LINESTRIDE; `width` and `height` are used when the clip registers do
  // not give a size. False for an empty size or the reserved pack mode.
  static bool from_write_registers(const uint32_t* registers, uint32_t width, uint32_t height, FramebufferView& out);

  uint32_t bytes_per_pixel() const;
  // The bytes from the address to the end of the last line's gap.
  uint64_t span_bytes() const;
  // The storage offset a byte of the view's span reaches: through the 32-bit
  // path's interleave for a screen, directly for a texture.
  uint32_t storage_offset(uint32_t offset) const;
  // The smallest range of storage, [begin, end), that holds every byte the
  // view covers; empty (0, 0) when the view lies outside video memory.
  void storage_range(uint32_t& begin, uint32_t& end) const;

  // Reads the frame into width x height pixels. False, with `out` left
  // alone, when it does not fit in the `size` bytes of video memory.
  bool decode(const uint8_t* vram, size_t size, std::vector<uint32_t>& out) const;
  // Writes a source image of sw x sh pixels (rows of `source_stride`
  // pixels, or sw when 0), scaled to the view by nearest pixel, packed into
  // the view's format. The bytes go straight into the storage: no dirty page
  // and no write hash. False when it does not fit or the source is empty.
  bool write_back(const uint32_t* source, uint32_t sw, uint32_t sh, uint8_t* vram, size_t size,
                  uint32_t source_stride) const;
  // One line: "640x480 RGB565 at 0x200000, stride +0", with " (display off)".
  std::string describe() const;
};

}  // namespace kavri::pvr
