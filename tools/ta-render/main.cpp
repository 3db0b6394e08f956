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
#include <algorithm>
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
#include "graphics/vulkan/geometry_renderer.h"
#include "graphics/vulkan/offscreen_target.h"
#include "graphics/vulkan/vulkan_context.h"

namespace {

constexpr uint32_t kRegisterWords = 2048;  // 0x005F8000-0x005F9FFF
constexpr uint32_t reg_index(uint32_t address) { return (address - 0x005F8000u) / 4; }
constexpr uint32_t kTextControl = reg_index(0x005F80E4);
constexpr uint32_t kPalRamCtrl = reg_index(0x005F8108);
constexpr uint32_t kPtAlphaRef = reg_index(0x005F811C);
constexpr uint32_t kFbWSof1 = reg_index(0x005F8060);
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

enum class Read { ok, missing, failed };

Read read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    const int e = errno;
    error = std::strerror(e);
    return e == ENOENT ? Read::missing : Read::failed;
  }
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  const bool failed = std::ferror(f) != 0;
  const int e = errno;
  std::fclose(f);
  if (failed) {
    error = std::strerror(e);
    return Read::failed;
  }
  return Read::ok;
}

uint32_t little_endian_word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads a companion of exactly `size` bytes: true when read, false when
// missing; a companion that is there but unreadable or of another size is
// an error (`error` set).
bool read_companion(const std::string& path, size_t size, std::vector<uint8_t>& bytes, std::string& error) {
  std::string why;
  switch (read_file(path, bytes, why)) {
    case Read::missing: return false;
    case Read::failed: error = "cannot read " + path + ": " + why; return false;
    case Read::ok: break;
  }
  if (bytes.size() != size) {
    error = path + " is " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(size);
    return false;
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
struct WriteBack {
  kavri::pvr::FramebufferView view;
  std::vector<uint32_t> pixels;  // the whole picture, rows of `row` pixels
  uint32_t width = 0, height = 0, row = 0;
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
  std::vector<WriteBack> write_backs;
  pvr::TaDecoder decoder;
  const uint32_t* picture = nullptr;

  for (const std::string& path : dumps) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (read_file(path, bytes, error) != Read::ok) {
      std::fprintf(stderr, "ta-render: cannot read %s: %s\n", path.c_str(), error.c_str());
      return 2;
    }
    if (bytes.size() % 32 != 0)
      std::fprintf(stderr, "ta-render: %s: the last %zu bytes are not a whole parameter and are left out\n",
                   path.c_str(), bytes.size() % 32);
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) words[i] = little_endian_word(bytes.data() + 4 * i);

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
      for (uint32_t i = 0; i < kRegisterWords; ++i) registers[i] = little_endian_word(new_regs.data() + 4 * i);
      for (const WriteBack& w : write_backs)
        w.view.write_back(w.pixels.data(), w.width, w.height, vram.data(), vram.size(), w.row);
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
    const bool to_texture = registers[kFbWSof1] & (1u << 24);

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

    if (to_texture) {
      // Where the display's frame size says, from the top left of the picture.
      pvr::FramebufferView display, view;
      const bool shown = pvr::FramebufferView::from_display_registers(registers.data(), display);
      if (pvr::FramebufferView::from_write_registers(registers.data(), shown ? display.width : 640,
                                                     shown ? display.height : 480, view)) {
        const uint32_t k = std::max(1u, width / 640), l = std::max(1u, height / 480);
        WriteBack w{view, std::vector<uint32_t>(picture, picture + size_t(width) * height),
                    std::min(width, view.width * k), std::min(height, view.height * l), width};
        if (view.write_back(w.pixels.data(), w.width, w.height, vram.data(), vram.size(), w.row)) {
          const uint32_t end = view.address + view.bytes_per_pixel() * (view.line_gap + view.width) * view.height;
          renderer.textures.invalidate_range(view.address, end);
          std::fprintf(stderr, ", written back as a texture: %s", view.describe().c_str());
          write_backs.push_back(std::move(w));
        }
      }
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
