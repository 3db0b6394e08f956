// ta-render: draws display-list dumps of --dump-ta offscreen with the
// geometry renderer and writes the picture of the last one as a binary PPM.
//
// Each dump is drawn as a windowed run draws a render: decoded, with the
// background plane, textures, texture stride, palette, fog and punch-through
// reference from the video memory and registers of DUMP.vram and
// DUMP.vram.regs beside it (a dump without them takes those of the dump
// before it). A render to a texture (FB_W_SOF1 bit 24) is written back into
// video memory where its registers say, as the windowed run does, so that a
// later dump's textures find it; a later dump that brings its own video
// memory gets those write-backs again on top of it, since a headless run
// that wrote the dumps rendered nothing into it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/lv_memory.h"
#include "graphics/decode/framebuffer.h"
#include "graphics/decode/ta_decoder.h"
#include "graphics/decode/texture.h"
#include "graphics/vulkan/framebuffer_writeback.h"
#include "graphics/vulkan/geometry_renderer.h"
#include "graphics/vulkan/offscreen_target.h"
#include "graphics/vulkan/vulkan_context.h"
#include "tools/dump_files.h"

namespace {

using kavri::tools::kRegisterWords;
constexpr uint32_t reg_index(uint32_t address) { return (address - 0x005F8000u) / 4; }
constexpr uint32_t kTextControl = reg_index(0x005F80E4);
constexpr uint32_t kPalRamCtrl = reg_index(0x005F8108);
constexpr uint32_t kPtAlphaRef = reg_index(0x005F811C);
constexpr uint32_t kPaletteRam = reg_index(0x005F9000);

const char kUsage[] =
    "usage: ta-render [options] DUMP...\n"
    "  Draws display-list dumps of --dump-ta offscreen, in order, and writes the\n"
    "  picture of the last one as a binary PPM. Video memory and registers come\n"
    "  from DUMP.vram and DUMP.vram.regs (--dump-vram) beside each dump, or from\n"
    "  the dump before it; a render to a texture is written back into video\n"
    "  memory for the dumps after it.\n"
    "  -o FILE        the picture (default: the last DUMP followed by .ppm)\n"
    "  --size WxH     the picture's size (default 640x480)\n"
    "  --msaa N       samples per pixel (default 1)\n"
    "  --mipmaps      mip chains for every texture\n"
    "  --validation   the Vulkan validation layer, when installed\n";

// Reads a companion of exactly `size` bytes: true when read, false when
// missing; a companion that is there but unreadable or of another size is
// an error (`error` set).
bool read_companion(const std::string& path, size_t size, std::vector<uint8_t>& bytes, std::string& error) {
  std::string why;
  switch (kavri::tools::read_companion(path, size, bytes, why)) {
    case kavri::tools::Read::missing: return false;
    case kavri::tools::Read::failed: error = "cannot read " + path + ": " + why; return false;
    case kavri::tools::Read::wrong_size:
      error = path + " is " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(size);
      return false;
    case kavri::tools::Read::ok: break;
  }
  return true;
}

bool parse_size(const char* text, uint32_t& w, uint32_t& h) {
  char* end = nullptr;
  const unsigned long a = std::strtoul(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  const unsigned long b = std::strtoul(second, &end, 10);
  if (end == second || *end != '\0' || a == 0 || b == 0 || a > 8192 || b > 8192) return false;
  w = uint32_t(a);
  h = uint32_t(b);
  return true;
}

// A render to a texture written back: to be written again into video memory
// that a later dump brings.
struct TextureRender {
  std::vector<uint32_t> registers;  // the dump's, which say where it went
  std::vector<uint32_t> pixels;     // the whole picture
};

bool write_ppm(const std::string& path, const uint32_t* pixels, uint32_t w, uint32_t h) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%u %u\n255\n", w, h);
  std::vector<uint8_t> line(size_t(w) * 3);
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t p = pixels[size_t(y) * w + x];
      line[3 * x] = uint8_t(p);
      line[3 * x + 1] = uint8_t(p >> 8);
      line[3 * x + 2] = uint8_t(p >> 16);
    }
    ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  }
  return std::fclose(f) == 0 && ok;
}

int usage_error(const char* text) {
  if (text) std::fprintf(stderr, "ta-render: %s\n\n", text);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavri;
  std::string out_path;
  uint32_t width = 640, height = 480, samples = 1;
  bool mipmaps = false, validation = false;
  std::vector<std::string> dumps;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-o" && has_value) {
      out_path = argv[++i];
    } else if (a == "--size" && has_value) {
      if (!parse_size(argv[++i], width, height)) return usage_error("--size takes WxH, each 1 to 8192");
    } else if (a == "--msaa" && has_value) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || n < 1 || n > 16) return usage_error("--msaa takes 1 to 16");
      samples = uint32_t(n);
    } else if (a == "--mipmaps") {
      mipmaps = true;
    } else if (a == "--validation") {
      validation = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage_error(("unknown option or missing value: " + a).c_str());
    } else {
      dumps.push_back(a);
    }
  }
  if (dumps.empty()) return usage_error(nullptr);
  if (out_path.empty()) out_path = dumps.back() + ".ppm";

  gpu::VulkanContext context;
  if (!context.create({}, validation)) {
    std::fprintf(stderr, "ta-render: %s\n", context.error.c_str());
    return 1;
  }
  gpu::OffscreenTarget target;
  if (!target.create(context, width, height, samples)) {
    std::fprintf(stderr, "ta-render: %s\n", target.error.c_str());
    return 1;
  }
  // Not a real-time run: a software device that compiles each pipeline's
  // code at its first draw may take longer than a window's one second.
  target.fence_timeout_ns = 30'000'000'000ull;
  gpu::GeometryRenderer renderer;
  if (!renderer.init(context, target.render_pass, target.samples)) {
    std::fprintf(stderr, "ta-render: %s\n", renderer.error.c_str());
    return 1;
  }
  gpu::TextureOptions options;
  options.mipmaps = mipmaps;
  renderer.textures.set_options(options);

  std::vector<uint8_t> vram(mem::kVramSize, 0);
  std::vector<uint32_t> registers(kRegisterWords, 0);
  renderer.set_vram(vram.data(), vram.size(), registers.data() + kPaletteRam, 0);
  std::vector<TextureRender> texture_renders;
  // Only renders to a texture are written back; frames are not.
  uint32_t last_write = 0;
  std::vector<uint32_t> written;
  uint64_t frames_written = 0, to_texture = 0;
  const gpu::WriteBackRecord record{last_write, written, frames_written, to_texture};
  const auto write_back = [&](const uint32_t* render_registers, const uint32_t* pixels, bool invalidate,
                              pvr::FramebufferView* view) {
    gpu::WriteBackSetting setting;
    setting.registers = render_registers;
    setting.vram = vram.data();
    setting.vram_size = vram.size();
    if (invalidate)
      setting.invalidate = [&](uint32_t begin, uint32_t end) { renderer.textures.invalidate_range(begin, end); };
    const gpu::RenderedPicture rendered{width, height, [pixels] { return pixels; }};
    return gpu::write_back_framebuffer(setting, rendered, record, view) == gpu::WriteBack::texture;
  };
  pvr::TaDecoder decoder;
  const uint32_t* picture = nullptr;

  for (const std::string& path : dumps) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (tools::read_file(path, bytes, error) != tools::Read::ok) {
      std::fprintf(stderr, "ta-render: cannot read %s: %s\n", path.c_str(), error.c_str());
      return 2;
    }
    if (bytes.size() % 32 != 0)
      std::fprintf(stderr, "ta-render: %s: the last %zu bytes are not a whole parameter and are left out\n",
                   path.c_str(), bytes.size() % 32);
    const std::vector<uint32_t> words = tools::little_endian_words(bytes);

    // Video memory and registers: this dump's own, or the ones in use.
    std::vector<uint8_t> new_vram, new_regs;
    const bool has_vram = read_companion(path + ".vram", mem::kVramSize, new_vram, error);
    const bool has_regs = error.empty() && read_companion(path + ".vram.regs", 4 * kRegisterWords, new_regs, error);
    if (!error.empty()) {
      std::fprintf(stderr, "ta-render: %s\n", error.c_str());
      return 2;
    }
    if (has_vram != has_regs) {
      std::fprintf(stderr, "ta-render: %s has only one of its .vram and .vram.regs companions\n", path.c_str());
      return 2;
    }
    if (has_vram) {
      vram = std::move(new_vram);
      registers = tools::little_endian_words(new_regs);
      for (const TextureRender& r : texture_renders) write_back(r.registers.data(), r.pixels.data(), false, nullptr);
      renderer.set_vram(vram.data(), vram.size(), registers.data() + kPaletteRam, registers[kPalRamCtrl] & 3);
    } else if (&path == &dumps.front()) {
      std::fprintf(stderr, "ta-render: no %s.vram and .vram.regs beside it: empty video memory and registers\n",
                   path.c_str());
    }

    decoder.reset();
    decoder.feed(words.data(), words.size());
    const bool background = pvr::decode_background(decoder, registers.data(), vram.data(), vram.size());
    renderer.textures.stride = (registers[kTextControl] & 0x1F) * 32;
    gpu::FrameParams params;
    params.alpha_ref = float(registers[kPtAlphaRef] & 0xFF) / 255.0f;
    pvr::read_fog_state(registers.data(), params.fog);
    renderer.textures.set_palette(registers.data() + kPaletteRam, registers[kPalRamCtrl] & 3);

    if (!target.render(renderer, decoder, params) || !(picture = target.readback())) {
      std::fprintf(stderr, "ta-render: %s: %s\n", path.c_str(), target.error.c_str());
      return 1;
    }
    std::fprintf(stderr,
                 "ta-render: %s: %zu words, %u strips drawn (%u textured, %u punch-through, %u translucent) in "
                 "%llu draws%s",
                 path.c_str(), words.size(), renderer.strips_drawn, renderer.textured_strips,
                 renderer.punch_through_strips, renderer.translucent_strips,
                 (unsigned long long)(renderer.frames ? renderer.draw_calls : 0),
                 background ? ", with the background plane" : "");
    renderer.draw_calls = 0;
    renderer.frames = 0;

    pvr::FramebufferView view;
    if (write_back(registers.data(), picture, true, &view)) {
      std::fprintf(stderr, ", written back as a texture: %s", view.describe().c_str());
      texture_renders.push_back({registers, std::vector<uint32_t>(picture, picture + size_t(width) * height)});
    }
    std::fputc('\n', stderr);
  }

  if (!write_ppm(out_path, picture, width, height)) {
    std::fprintf(stderr, "ta-render: cannot write %s: %s\n", out_path.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("wrote %s: %ux%u\n", out_path.c_str(), width, height);
  return 0;
}
