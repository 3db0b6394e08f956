/*
 * Computes where a frame lies in video memory and converts its pixels to and from 32-bit values.
 * The two from_* functions fill a view from register words; decode() and write_back() then walk
 * that view line by line. Both first ask fits() whether the span and the storage behind it lie
 * inside the buffer, because the per-pixel access makes no range check of its own. Every pixel
 * passes through Bytes, which turns span offsets into storage offsets, so the packing code need
 * not know whether the view is a screen or a texture.
 */
#include "graphics/decode/framebuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mem/lv_memory.h"

namespace kavri::pvr {

namespace {

// Turns a register's byte address into its word index in the register file: 0x005F8044 gives 0x44
// / 4 = 17.
constexpr uint32_t reg(uint32_t address) { return (address - 0x005F8000u) / 4; }
constexpr uint32_t kFbRCtrl = reg(0x005F8044);
constexpr uint32_t kFbWCtrl = reg(0x005F8048);
constexpr uint32_t kFbWLinestride = reg(0x005F804C);
constexpr uint32_t kFbRSof1 = reg(0x005F8050);
constexpr uint32_t kFbRSize = reg(0x005F805C);
constexpr uint32_t kFbWSof1 = reg(0x005F8060);
constexpr uint32_t kFbXClip = reg(0x005F8068);
constexpr uint32_t kFbYClip = reg(0x005F806C);

// The 32-bit path covers the 8 MB once; its two halves are the two banks of
// the storage, interleaved word by word.
constexpr uint32_t kPathSize = mem::kVramSize;
constexpr uint32_t kHalf = kPathSize / 2;

// Indexed by the kFb* format values, so the order must follow those constants.
const char* const kFormatNames[] = {"RGB555", "RGB565", "RGB888", "ARGB8888", "ARGB4444", "ARGB1555"};

}  // namespace

// The default covers the four 16-bit formats, and also a format value outside the known six.
uint32_t FramebufferView::bytes_per_pixel() const {
  switch (format) {
    case kFbRgb888: return 3;
    case kFbArgb8888: return 4;
    default: return 2;
  }
}

// Works in 64 bits so that a large width, gap or height cannot wrap and slip past the range
// checks. A 640x480 RGB565 view without a gap gives 2 * 640 * 480 = 614400 bytes.
uint64_t FramebufferView::span_bytes() const {
  return uint64_t(bytes_per_pixel()) * (uint64_t(width) + line_gap) * height;
}

// A screen offset wraps at 8 MB, while a texture offset is returned unchanged, so the range has to
// be checked before the result is used as an index.
uint32_t FramebufferView::storage_offset(uint32_t offset) const {
  return to_texture ? offset : mem::vram_interleave(offset & (kPathSize - 1));
}

void FramebufferView::storage_range(uint32_t& begin, uint32_t& end) const {
  begin = end = 0;
  const uint64_t span = span_bytes();
  const uint64_t stop = uint64_t(address) + span;
  // An empty span or one past the limit leaves 0, 0, which fits() reads as a refusal. The texture
  // limit of UINT32_MAX also keeps last + 1 from wrapping to 0.
  if (span == 0 || stop > (to_texture ? uint64_t(UINT32_MAX) : uint64_t(kPathSize))) return;
  const uint32_t last = uint32_t(stop - 1);
  if (to_texture) {
    begin = address;
    end = last + 1;
    return;
  }
  // Each half maps in increasing order; a span across the middle reaches
  // the start of the upper half and the end of the lower one as well.
  uint32_t low = mem::vram_interleave(address), high = mem::vram_interleave(last);
  // A span from kHalf - 4 to kHalf + 3 starts near the end of storage and finishes near its start,
  // so the mapped end points alone would give a reversed range. Taking in both sides of the middle
  // puts the bounds right.
  if (address < kHalf && last >= kHalf) {
    low = std::min(low, mem::vram_interleave(kHalf));
    high = std::max(high, mem::vram_interleave(kHalf - 1));
  }
  begin = low;
  end = high + 1;
}

bool FramebufferView::from_display_registers(const uint32_t* registers, FramebufferView& out) {
  FramebufferView v;
  const uint32_t ctrl = registers[kFbRCtrl];
  v.display_enabled = ctrl & 1;
  v.format = (ctrl >> 2) & 3;
  v.concat = (ctrl >> 4) & 7;
  v.address = registers[kFbRSof1] & 0x00FFFFFFu;
  const uint32_t size = registers[kFbRSize];
  const uint32_t x = size & 0x3FF, y = (size >> 10) & 0x3FF, m = (size >> 20) & 0x3FF;
  // The x and m fields count 32-bit words, so each format converts them to pixels. With x = 319 a
  // 16-bit format gives 320 * 2 = 640 pixels; RGB888 needs x = 479 for the same width, 480 * 4 /
  // 3. The stored m is one more than the gap, so 1 means lines that touch, and 0 is taken the same
  // way.
  switch (v.format) {
    case kFbRgb888:
      v.width = (x + 1) * 4 / 3;
      v.line_gap = m ? (m - 1) * 4 / 3 : 0;
      break;
    case kFbArgb8888:
      v.width = x + 1;
      v.line_gap = m ? m - 1 : 0;
      break;
    default:
      v.width = (x + 1) * 2;
      v.line_gap = m ? (m - 1) * 2 : 0;
      break;
  }
  v.height = y + 1;
  // With control bit 23 clear, a y field of 479 still yields 240 lines.
  if (!(ctrl & (1u << 23)) && v.height > 240) v.height = 240;
  out = v;
  return v.width >= 1 && v.width <= 1024;
}

bool FramebufferView::from_write_registers(const uint32_t* registers, uint32_t width, uint32_t height,
                                           FramebufferView& out) {
  const uint32_t x_max = (registers[kFbXClip] >> 16) & 0x7FF;
  const uint32_t y_max = (registers[kFbYClip] >> 16) & 0x3FF;
  // The clip maxima are inclusive: 639 and 479 give 640x480. If either is 0, the caller's width
  // and height both stand.
  if (x_max != 0 && y_max != 0) {
    width = x_max + 1;
    height = y_max + 1;
  }
  if (width == 0 || height == 0) return false;
  const uint32_t ctrl = registers[kFbWCtrl];
  // Indexed by the pack mode; modes 5 and 6 share the 32-bit format. Mode 7 has no entry and must
  // be turned away before the lookup.
  static constexpr uint32_t kByMode[7] = {kFbRgb555, kFbRgb565, kFbArgb4444, kFbArgb1555,
                                          kFbRgb888, kFbArgb8888, kFbArgb8888};
  const uint32_t mode = ctrl & 7;
  if (mode == 7) return false;
  FramebufferView v;
  v.format = kByMode[mode];
  v.alpha_threshold = (ctrl >> 8) & 0xFF;
  const uint32_t sof = registers[kFbWSof1];
  v.to_texture = (sof >> 24) & 1;
  v.address = sof & 0x00FFFFFFu;
  v.width = width;
  v.height = height;
  v.display_enabled = true;
  // The stride register counts units of 8 bytes, and the format must already be set for the
  // division. At 16 bits, 192 * 8 / 2 = 768 pixels per line, a gap of 128 for a width of 640. A
  // stride shorter than the width gives no gap.
  const uint32_t per_line = (registers[kFbWLinestride] & 0x1FF) * 8 / v.bytes_per_pixel();
  v.line_gap = per_line > width ? per_line - width : 0;
  out = v;
  return true;
}

namespace {

// Whether every byte of the view lies inside `size` bytes of video memory:
// its span from the address, and the storage that span reaches.
bool fits(const FramebufferView& view, size_t size) {
  const uint64_t span = view.span_bytes();
  if (uint64_t(view.address) + span > size) return false;
  // An empty view fits anywhere, so decode() succeeds on it with no pixels.
  if (span == 0) return true;
  uint32_t begin, end;
  view.storage_range(begin, end);
  return end != 0 && end <= size;
}

// Byte access to a view's span, word by word through the storage mapping.
struct Bytes {
  // Held by reference, so the view must outlive this object.
  const FramebufferView& view;
  template <typename Byte>
  Byte* at(Byte* vram, uint32_t offset) const {
    return vram + view.storage_offset(offset);
  }
  // n bytes (1 to 4) little-endian from the span offset.
  uint32_t load(const uint8_t* vram, uint32_t offset, uint32_t n) const {
    uint32_t v = 0;
    // The interleave moves whole 32-bit words, so bytes inside one word stay adjacent and can be
    // copied together. A 3-byte pixel at offset 2 of a word crosses into the next, which lies
    // elsewhere in storage, and needs each byte mapped separately. The copy into the zeroed value
    // relies on a little-endian host.
    if (view.to_texture || (offset & 3) + n <= 4) {
      std::memcpy(&v, at(vram, offset), n);
    } else {
      for (uint32_t i = 0; i < n; ++i) v |= uint32_t(*at(vram, offset + i)) << (8 * i);
    }
    return v;
  }
  void store(uint8_t* vram, uint32_t offset, uint32_t value, uint32_t n) const {
    // Makes the same split as load(), so a value written across a word boundary reads back
    // unchanged.
    if (view.to_texture || (offset & 3) + n <= 4) {
      std::memcpy(at(vram, offset), &value, n);
    } else {
      for (uint32_t i = 0; i < n; ++i) *at(vram, offset + i) = uint8_t(value >> (8 * i));
    }
  }
};

}  // namespace

bool FramebufferView::decode(const uint8_t* vram, size_t size, std::vector<uint32_t>& out) const {
  // Checked before the resize, so a refused view leaves the caller's pixels as they were.
  if (!vram || !fits(*this, size)) return false;
  out.resize(size_t(width) * height);
  const Bytes bytes{*this};
  const uint32_t bpp = bytes_per_pixel();
  const uint32_t c = concat & 7;
  uint32_t* o = out.data();
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t offset = address + y * bpp * (width + line_gap);
    for (uint32_t x = 0; x < width; ++x, offset += bpp) {
      const uint32_t p = bytes.load(vram, offset, bpp);
      uint32_t r, g, b;
      switch (format) {
        case kFbRgb565:
          // The concat bits fill the low bits lost by the shift: a full 31 becomes 248 with c = 0
          // and 255 with c = 7. Green has only two free bits and takes the upper two of c.
          r = ((p >> 11) & 31) << 3 | c;
          g = ((p >> 5) & 63) << 2 | c >> 1;
          b = (p & 31) << 3 | c;
          break;
        case kFbRgb888:
        case kFbArgb8888:
          b = p & 0xFF;
          g = (p >> 8) & 0xFF;
          r = (p >> 16) & 0xFF;
          break;
        case kFbArgb4444:
          // Multiplying by 0x11 repeats the four bits, so 15 becomes 255 and 0 stays 0.
          r = ((p >> 8) & 15) * 0x11;
          g = ((p >> 4) & 15) * 0x11;
          b = (p & 15) * 0x11;
          break;
        default:  // RGB555, ARGB1555
          r = ((p >> 10) & 31) << 3 | c;
          g = ((p >> 5) & 31) << 3 | c;
          b = (p & 31) << 3 | c;
          break;
      }
      *o++ = r | g << 8 | b << 16 | 0xFF000000u;
    }
  }
  return true;
}

bool FramebufferView::write_back(const uint32_t* source, uint32_t sw, uint32_t sh, uint8_t* vram, size_t size,
                                 uint32_t source_stride) const {
  if (!source || !vram || sw == 0 || sh == 0 || !fits(*this, size)) return false;
  const Bytes bytes{*this};
  const uint32_t bpp = bytes_per_pixel();
  const uint32_t stride = source_stride != 0 ? source_stride : sw;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t line = sh == height ? y : uint32_t(uint64_t(y) * sh / height);
    const uint32_t* row = source + size_t(line) * stride;
    uint32_t offset = address + y * bpp * (width + line_gap);
    for (uint32_t x = 0; x < width; ++x, offset += bpp) {
      const uint32_t column = sw == width ? x : uint32_t(uint64_t(x) * sw / width);
      const uint32_t s = row[column];
      const uint32_t r = s & 0xFF, g = (s >> 8) & 0xFF, b = (s >> 16) & 0xFF, a = s >> 24;
      const uint32_t rgb555 = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
      uint32_t packed;
      switch (format) {
        case kFbRgb565: packed = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; break;
        case kFbRgb888: packed = b | g << 8 | r << 16; break;
        case kFbArgb8888: packed = b | g << 8 | r << 16 | 0xFF000000u; break;
        case kFbArgb4444: packed = 0xF000u | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4; break;
        // Source alpha matters only in this format; a threshold of 0 sets the bit on every pixel.
        case kFbArgb1555: packed = (a >= alpha_threshold ? 0x8000u : 0u) | rgb555; break;
        default: packed = rgb555; break;
      }
      bytes.store(vram, offset, packed, bpp);
    }
  }
  return true;
}

std::string FramebufferView::describe() const {
  char text[160];
  // An unknown format prints as RGB555, which keeps the name lookup inside its table.
  std::snprintf(text, sizeof text, "%ux%u %s at 0x%06x, stride +%u%s", width, height,
                kFormatNames[format <= kFbArgb1555 ? format : kFbRgb555], address, line_gap,
                display_enabled ? "" : " (display off)");
  return text;
}

}  // namespace kavri::pvr
