// The geometry renderer on the Vulkan device the environment picks
// (scripts/bench pins lavapipe), drawing display-list dumps of --dump-ta as a
// windowed run draws its renders: every frame, each dump in order is decoded
// with its background plane, its textures are looked up in the texture
// cache, it is drawn into a 640 x 480 (--size) offscreen target and waited
// for, and written back into video memory as a windowed render is; a render
// to a texture thus drops the cached texture over it, and the next dump's
// lookup decodes and uploads it again, as every frame of the test title's
// scene does.
//
// Video memory is the last dump's (as the title left it by then); each dump
// keeps its own registers and parameter words. The first frame (pipelines
// made, every texture decoded and uploaded) is timed on its own; the repeats
// then time --frames frames each. `cpu` here is the whole process's
// processor time, the device's worker threads included.
#include "bench/av/av_bench.h"
#include "core/mem/lv_memory.h"
#include "graphics/decode/framebuffer.h"
#include "graphics/decode/ta_decoder.h"
#include "graphics/vulkan/framebuffer_writeback.h"
#include "graphics/vulkan/geometry_renderer.h"
#include "graphics/vulkan/offscreen_target.h"
#include "graphics/vulkan/vulkan_context.h"
#include "tools/dump_files.h"

namespace kavri::avbench {
namespace {

using tools::kRegisterWords;
constexpr uint32_t reg_index(uint32_t address) { return (address - 0x005F8000u) / 4; }
constexpr uint32_t kTextControl = reg_index(0x005F80E4);
constexpr uint32_t kPalRamCtrl = reg_index(0x005F8108);
constexpr uint32_t kPtAlphaRef = reg_index(0x005F811C);
constexpr uint32_t kPaletteRam = reg_index(0x005F9000);

double process_cpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Dump {
  std::string path;
  std::vector<uint32_t> words;
  std::vector<uint8_t> vram;  // as the dump left it, for its background plane
  std::vector<uint32_t> registers;
};

bool load(const std::string& path, Dump& d) {
  std::vector<uint8_t> bytes, regs;
  std::string why;
  d.path = path;
  if (tools::read_file(path, bytes, why) != tools::Read::ok) {
    std::fprintf(stderr, "kavri-avbench: cannot read %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  if (tools::read_companion(path + ".vram", mem::kVramSize, d.vram, why) != tools::Read::ok ||
      tools::read_companion(path + ".vram.regs", 4 * kRegisterWords, regs, why) != tools::Read::ok) {
    std::fprintf(stderr, "kavri-avbench: %s needs %s.vram (%u bytes) and %s.vram.regs (%u bytes) beside it\n",
                 path.c_str(), path.c_str(), mem::kVramSize, path.c_str(), 4 * kRegisterWords);
    return false;
  }
  d.words = tools::little_endian_words(bytes);
  d.words.resize(d.words.size() / 8 * 8);
  d.registers = tools::little_endian_words(regs);
  return true;
}

}  // namespace

int run_render(const Options& o) {
  std::vector<Dump> dumps(o.dumps.size());
  for (size_t i = 0; i < dumps.size(); ++i)
    if (!load(o.dumps[i], dumps[i])) return 1;

  gpu::VulkanContext context;
  if (!context.create({}, false)) {
    std::fprintf(stderr, "kavri-avbench: %s\n", context.error.c_str());
    return 1;
  }
  gpu::OffscreenTarget target;
  if (!target.create(context, o.width, o.height, 1)) {
    std::fprintf(stderr, "kavri-avbench: %s\n", target.error.c_str());
    return 1;
  }
  // The first frame compiles every pipeline on a software device.
  target.fence_timeout_ns = 60'000'000'000ull;
  gpu::GeometryRenderer renderer;
  if (!renderer.init(context, target.render_pass, target.samples)) {
    std::fprintf(stderr, "kavri-avbench: %s\n", renderer.error.c_str());
    return 1;
  }
  std::vector<uint8_t> vram = dumps.back().vram;
  renderer.set_vram(vram.data(), vram.size(), dumps.back().registers.data() + kPaletteRam,
                    dumps.back().registers[kPalRamCtrl] & 3);

  uint32_t last_write = 0;
  std::vector<uint32_t> written;
  uint64_t written_back = 0, to_texture = 0;
  const gpu::WriteBackRecord record{last_write, written, written_back, to_texture};
  pvr::TaDecoder decoder;
  uint32_t strips = 0;

  auto frame = [&]() -> bool {
    strips = 0;
    for (Dump& d : dumps) {
      decoder.reset();
      decoder.feed(d.words.data(), d.words.size());
      pvr::decode_background(decoder, d.registers.data(), d.vram.data(), d.vram.size());
      renderer.textures.stride = (d.registers[kTextControl] & 0x1F) * 32;
      renderer.textures.set_palette(d.registers.data() + kPaletteRam, d.registers[kPalRamCtrl] & 3);
      gpu::FrameParams params;
      params.alpha_ref = float(d.registers[kPtAlphaRef] & 0xFF) / 255.0f;
      pvr::read_fog_state(d.registers.data(), params.fog);
      if (!target.render(renderer, decoder, params)) {
        std::fprintf(stderr, "kavri-avbench: %s: %s\n", d.path.c_str(), target.error.c_str());
        return false;
      }
      strips += renderer.strips_drawn;
      gpu::WriteBackSetting setting;
      setting.registers = d.registers.data();
      setting.vram = vram.data();
      setting.vram_size = vram.size();
      setting.invalidate = [&](uint32_t begin, uint32_t end) { renderer.textures.invalidate_range(begin, end); };
      gpu::write_back_framebuffer(setting, target, record);
    }
    return true;
  };

  Stopwatch first_clock;
  if (!frame()) return 1;
  const double first = first_clock.wall();
  if (strips == 0) {
    std::fprintf(stderr, "kavri-avbench: the dumps draw nothing\n");
    return 1;
  }
  for (int r = 0; r < o.repeats; ++r) {
    const double cpu0 = process_cpu();
    Stopwatch clock;
    for (uint32_t f = 0; f < o.frames; ++f)
      if (!frame()) return 1;
    const double wall = clock.wall(), cpu = process_cpu() - cpu0;
    const uint32_t* picture = target.readback();
    if (!picture) {
      std::fprintf(stderr, "kavri-avbench: no picture: %s\n", target.error.c_str());
      return 1;
    }
    Hash h;
    h.add(picture, size_t(target.width) * target.height * 4);
    std::printf("render scene frames=%u strips=%u wall=%.6f cpu=%.6f first=%.6f hash=%016llx\n", o.frames, strips,
                wall, cpu, first, (unsigned long long)h.value());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace kavri::avbench
