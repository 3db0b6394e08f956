// After every windowed render: the rendered picture written back into video
// memory where the render-output registers send it, so that a title that
// renders into a texture, or reads its own frame, finds the picture there.
//
// - A render to a texture always goes back: the top-left part of the picture
//   that covers the texture at the drawing scale (k = max(1, tw / 640)
//   picture pixels per texel across, l = max(1, th / 480) down), scaled to
//   the texture by nearest pixel; the textures cached over those bytes are
//   dropped.
// - A render to a frame records the frame's address (the first 8 distinct
//   addresses are kept: the presenter shows a display address among them as
//   the rendered picture). Only with frame write-back on is the whole picture
//   scaled into the frame; the cached textures over it are then dropped too,
//   unless KAVRI_NO_WRITEBACK_INVALIDATE is set (read at each write).
//
// A frame is a screen the display reads through the 32-bit path, so its
// bytes land through that path's interleave, as the read-out takes them
// (FramebufferView); a texture stays in the stored layout. The bytes go
// straight into the storage: no dirty page, no write hash. Nothing is
// printed; a reserved pack mode, an empty clip or a view outside video
// memory leaves the render where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/decode/framebuffer.h"
#include "graphics/vulkan/offscreen_target.h"

namespace kavri::gpu {

// What a write-back reads and writes.
struct WriteBackSetting {
  const uint32_t* registers = nullptr;  // the PowerVR register words from 0x005F8000
  uint8_t* vram = nullptr;              // video memory's storage
  size_t vram_size = 0;
  bool write_frames = false;  // frame write-back on (--framebuffer-writeback)
  // Drops the cached textures over storage [begin, end).
  std::function<void(uint32_t begin, uint32_t end)> invalidate;
};

// The front end's record of the write side, kept across renders.
struct WriteBackRecord {
  uint32_t& last_write_address;               // the last frame rendered to
  std::vector<uint32_t>& written_addresses;   // at most 8, distinct, in order seen
  uint64_t& written_back;                     // frames written back
  uint64_t& rendered_to_texture;              // renders written into a texture
};

inline constexpr size_t kMaxWrittenAddresses = 8;

// The rendered picture: its size, and its pixels (rows of `width`) when
// asked for; `pixels` may return null (no picture yet, or the GPU did not
// deliver it).
struct RenderedPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::function<const uint32_t*()> pixels;
};

enum class WriteBack {
  nothing,         // no usable render-output view, or the texture could not be written
  texture,         // written into a texture
  frame_recorded,  // a frame's address recorded, nothing written into it
  frame,           // written into a frame
};

// `view`, when given, receives the render-output view the registers name
// (for a message); it is left as it was when the result is `nothing` for
// want of one.
WriteBack write_back_framebuffer(const WriteBackSetting& setting, const RenderedPicture& picture,
                                 const WriteBackRecord& record, pvr::FramebufferView* view = nullptr);
// The same with the picture of an offscreen target (read back only when it
// is written).
WriteBack write_back_framebuffer(const WriteBackSetting& setting, OffscreenTarget& target,
                                 const WriteBackRecord& record);

}  // namespace kavri::gpu
