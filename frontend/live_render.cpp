// The render callback's work in a windowed run: one render start's display
// list decoded, its textures and registers brought up to date, drawn into
// the main offscreen target, and handed to framebuffer write-back.
#include "frontend/live_render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fp_guard.h"
#include "frontend/live.h"
#include "frontend/wide_frame.h"
#include "graphics/decode/polys_text.h"
#include "graphics/vulkan/framebuffer_writeback.h"

namespace kavri::frontend {

namespace {

constexpr uint32_t reg_index(uint32_t address) { return (address - pvr::Core::kRegisterBase) / 4; }
constexpr uint32_t kFbWSof1 = reg_index(0x005F8060);
constexpr uint32_t kTextControl = reg_index(0x005F80E4);
constexpr uint32_t kPalRamCtrl = reg_index(0x005F8108);
constexpr uint32_t kPtAlphaRef = reg_index(0x005F811C);
constexpr uint32_t kPaletteRam = reg_index(0x005F9000);

// Read once per process.
const RamDump& ram_dump() {
  static const RamDump dump = parse_ram_dump(std::getenv("KAVRI_DUMP_RAM"));
  return dump;
}
const PokeList& poke_list() {
  static const PokeList list = parse_pokes(std::getenv("KAVRI_POKE"));
  return list;
}
const PolysDump& polys_dump() {
  static const PolysDump dump = parse_polys_dump(std::getenv("KAVRI_DUMP_POLYS"));
  return dump;
}

}  // namespace

PokeList parse_pokes(const char* text) {
  PokeList list;
  if (!text) return list;
  const char* at = std::strchr(text, '@');
  if (at) list.start_render = std::strtoull(at + 1, nullptr, 0);
  const char* end = at ? at : text + std::strlen(text);
  const char* p = text;
  while (p < end) {
    char* after = nullptr;
    const uint32_t offset = uint32_t(std::strtoul(p, &after, 16));
    if (after >= end || *after != '=') break;
    p = after + 1;
    const char* value_end = p;
    while (value_end < end && *value_end != ',') ++value_end;
    const std::string value_text(p, value_end);
    uint32_t value = 0;
    if (value_text.find('.') != std::string::npos) {
      const float f = std::strtof(value_text.c_str(), nullptr);
      std::memcpy(&value, &f, sizeof value);
    } else {
      value = uint32_t(std::strtoul(value_text.c_str(), nullptr, 16));
    }
    list.pokes.push_back({offset & 0xFFFFFCu, value});
    p = value_end;
    if (p < end && *p == ',') ++p;
  }
  return list;
}

RamDump parse_ram_dump(const char* text) {
  RamDump dump;
  if (!text) return dump;
  const char* colon = std::strchr(text, ':');
  if (!colon) return dump;
  dump.set = true;
  dump.render = std::strtoull(text, nullptr, 0);
  dump.path = colon + 1;
  return dump;
}

PolysDump parse_polys_dump(const char* text) {
  PolysDump dump;
  if (!text) return dump;
  dump.set = true;
  dump.first = std::strtoull(text, nullptr, 0);
  if (const char* colon = std::strchr(text, ':')) dump.count = std::strtoull(colon + 1, nullptr, 0);
  return dump;
}

void Live::render(std::span<const uint32_t> words) {
  // The guest's store to the render-start register lands here in the
  // guest's floating-point mode; the host's work is done in its own.
  HostFpGuard host_mode;
  // 1.
  ScopeTimer whole(render_ms, *clock);
  if (words.data() != last_words.data()) last_words.assign(words.begin(), words.end());
  uint8_t* ram = memory.main_ram.data();
  const uint32_t* registers = core.registers.data();

  // 2. Main RAM into a file at one render.
  const RamDump& dump = ram_dump();
  if (dump.set && dump.render == renders) {
    if (std::FILE* f = std::fopen(dump.path.c_str(), "wb")) {
      std::fwrite(ram, 1, mem::kMainRamSize, f);
      std::fclose(f);
    }
  }

  // 3. Pokes, on every render from the list's start on.
  const PokeList& pokes = poke_list();
  if (!pokes.pokes.empty() && renders >= pokes.start_render)
    for (const Poke& p : pokes.pokes) std::memcpy(ram + p.offset, &p.value, sizeof p.value);

  // 4. Textures whose video memory was written since the last render go.
  if (memory.vram_dirty_any) {
    renderer->textures.invalidate_pages(memory.vram_dirty, mem::kVramDirtyWords, mem::kVramPageShift);
    std::memset(memory.vram_dirty, 0, sizeof memory.vram_dirty);
    memory.vram_dirty_any = 0;
  }

  // 5-7. Decode; outside vertices are counted before the background plane
  // joins the frame.
  decoder.reset();
  decoder.feed(words.data(), words.size());
  const bool outside = count_outside_vertices(decoder) != 0;
  if (pvr::decode_background(decoder, registers, memory.vram.data(), mem::kVramSize)) ++with_background;

  // 8.
  const PolysDump& polys = polys_dump();
  if (polys.covers(renders)) {
    if (std::FILE* f = std::fopen("polys.txt", renders == polys.first ? "w" : "a")) {
      pvr::write_polys(f, decoder, renders);
      std::fclose(f);
    }
  }

  // 9.
  renderer->textures.stride = (registers[kTextControl] & 0x1F) * 32;
  params.alpha_ref = float(registers[kPtAlphaRef] & 0xFF) / 255.0f;
  pvr::read_fog_state(registers, params.fog);
  if (renderer->textures.set_palette(registers + kPaletteRam, registers[kPalRamCtrl] & 3)) ++palette_changes;

  // 10. A render into a texture keeps the screen's picture aside first; a
  // screen render gets its view of the guest screen, and a wide frame the
  // wide-frame rules.
  const bool to_texture = (registers[kFbWSof1] >> 24) & 1;
  if (to_texture) {
    if (!saved_picture_valid) {
      if (const uint32_t* picture = target.readback()) {
        saved_picture.assign(picture, picture + size_t(target.width) * target.height);
        saved_picture_valid = true;
      }
    }
    params.x = 0.0f;
    params.y = 0.0f;
    params.width = 640.0f;
    params.height = 480.0f;
    params.split_x = -1.0f;
    params.split_x_wide = -1.0f;
  } else {
    adapt_screen_view(outside);
  }

  // 11.
  bool ok;
  {
    ScopeTimer offscreen(offscreen_ms, *clock);
    ok = target.render(*renderer, decoder, params);
  }
  if (!ok) {
    if (!render_error_shown) std::fprintf(stderr, "render: %s\n", target.error.c_str());
    render_error_shown = true;
    return;
  }

  // 12.
  if (!to_texture) saved_picture_valid = false;
  write_back_framebuffer();
  ++renders;

  // 13.
  if (frame_gen) make_in_between_frame(!to_texture);
}

void Live::write_back_framebuffer() {
  gpu::WriteBackSetting setting;
  setting.registers = core.registers.data();
  setting.vram = memory.vram.data();
  setting.vram_size = mem::kVramSize;
  setting.write_frames = write_back;
  setting.invalidate = [this](uint32_t begin, uint32_t end) { renderer->textures.invalidate_range(begin, end); };
  gpu::WriteBackRecord record{last_write_address, written_addresses, written_back, rendered_to_texture};
  gpu::write_back_framebuffer(setting, target, record);
}

}  // namespace kavri::frontend
