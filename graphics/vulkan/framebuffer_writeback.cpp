/*
 * Turns the render-output registers into a view of video memory and then takes one of two routes:
 * a texture is written at once, while a frame is first recorded and written only if the setting
 * asks for it. The picture's pixels are fetched as late as possible, so a render that is just
 * recorded costs no readback.
 */
#include "graphics/vulkan/framebuffer_writeback.h"

#include <algorithm>
#include <cstdlib>

namespace kavri::gpu {

namespace {

// The storage the view's bytes land in; textures cached there are stale.
void drop_textures(const WriteBackSetting& setting, const pvr::FramebufferView& view) {
  if (!setting.invalidate) return;
  uint32_t begin = 0, end = 0;
  view.storage_range(begin, end);
  if (end > begin) setting.invalidate(begin, end);
}

}  // namespace

WriteBack write_back_framebuffer(const WriteBackSetting& setting, const RenderedPicture& picture,
                                 const WriteBackRecord& record, pvr::FramebufferView* written) {
  if (!setting.registers) return WriteBack::nothing;
  // The display's size stands in when the clip registers give none.
  pvr::FramebufferView display;
  uint32_t width = 640, height = 480;
  if (pvr::FramebufferView::from_display_registers(setting.registers, display)) {
    width = display.width;
    height = display.height;
  }
  pvr::FramebufferView view;
  if (!pvr::FramebufferView::from_write_registers(setting.registers, width, height, view)) return WriteBack::nothing;
  // Set before any write is tried, so the caller gets the view even if the write then fails.
  if (written) *written = view;

  const uint32_t tw = picture.width, th = picture.height;
  if (view.to_texture) {
    // The picture is drawn at k x l of the guest's 640 x 480; the texture
    // took its top-left part.
    const uint64_t k = std::max(1u, tw / 640), l = std::max(1u, th / 480);
    const uint32_t sw = uint32_t(std::min<uint64_t>(tw, view.width * k));
    const uint32_t sh = uint32_t(std::min<uint64_t>(th, view.height * l));
    const uint32_t* pixels = picture.pixels ? picture.pixels() : nullptr;
    // tw goes along because the part taken can be narrower than the picture's rows.
    if (!view.write_back(pixels, sw, sh, setting.vram, setting.vram_size, tw)) return WriteBack::nothing;
    ++record.rendered_to_texture;
    drop_textures(setting, view);
    return WriteBack::texture;
  }

  // Updated even when the list below is full or already holds the address.
  record.last_write_address = view.address;
  std::vector<uint32_t>& list = record.written_addresses;
  if (list.size() < kMaxWrittenAddresses && std::find(list.begin(), list.end(), view.address) == list.end())
    list.push_back(view.address);
  if (!setting.write_frames) return WriteBack::frame_recorded;
  const uint32_t* pixels = picture.pixels ? picture.pixels() : nullptr;
  if (!view.write_back(pixels, tw, th, setting.vram, setting.vram_size, 0)) return WriteBack::frame_recorded;
  ++record.written_back;
  if (!std::getenv("KAVRI_NO_WRITEBACK_INVALIDATE")) drop_textures(setting, view);
  return WriteBack::frame;
}

WriteBack write_back_framebuffer(const WriteBackSetting& setting, OffscreenTarget& target,
                                 const WriteBackRecord& record) {
  // The lambda refers to target, so this picture must not outlive the call.
  const RenderedPicture picture{target.width, target.height, [&target] { return target.readback(); }};
  return write_back_framebuffer(setting, picture, record);
}

}  // namespace kavri::gpu
