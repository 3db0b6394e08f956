/*
 * Writes screenshots and capture sets for a running Live. A request first takes a free number from
 * first_unused, then the picture is built as PPM bytes in memory and write_new_file puts them on
 * disk. The counters in Live move past the number before anything is written, so the next request
 * starts after it even if the writing fails. capture_frame adds the video memory, registers and
 * parameter words that go with the picture, and a text summary.
 */
#include "frontend/captures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/text.h"
#include "frontend/live.h"

namespace kavri::frontend {

namespace {

// Only ENOENT proves a name free; with any other error it counts as taken. lstat does not follow
// links, so a dangling symbolic link also occupies its name.
bool name_in_use(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// For 640 x 480 this is 15 bytes, and the 921600 bytes of pixels follow straight after the last
// line feed.
std::string header(uint32_t width, uint32_t height) { return strprintf("P6\n%u %u\n255\n", width, height); }

}  // namespace

std::string screenshot_name(uint32_t n) { return strprintf("screenshot-%03u.ppm", n); }
std::string capture_base(uint32_t n) { return strprintf("capture-%03u", n); }

std::vector<std::string> capture_files(const std::string& base) {
  return {base + ".ppm", base + ".ta", base + ".vram", base + ".vram.regs", base + ".txt"};
}

std::vector<std::string> screenshot_names(uint32_t n) { return {screenshot_name(n)}; }
std::vector<std::string> capture_names(uint32_t n) { return capture_files(capture_base(n)); }

uint32_t first_unused(uint32_t n, std::vector<std::string> (*names)(uint32_t)) {
  for (;; ++n) {
    bool used = false;
    for (const std::string& name : names(n)) used = used || name_in_use(name);
    // Stopping at UINT32_MAX keeps ++n from wrapping round for ever; that number may be in use,
    // and then write_new_file refuses it.
    if (!used || n == UINT32_MAX) return n;
  }
}

bool write_new_file(const std::string& path, const void* data, size_t size) {
  // O_EXCL makes the check and the creation one step, so a file that appeared after first_unused
  // looked is still not overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (fd >= 0 && !f) ::close(fd);
  bool ok = f != nullptr;
  if (f) {
    ok = std::fwrite(data, 1, size, f) == size;
    // fwrite may only fill a buffer, so a full disk can show first at fclose. The close stands
    // before `&& ok` so that it runs even after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
  }
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

std::vector<uint8_t> ppm_bytes(const uint8_t* rgb, uint32_t width, uint32_t height) {
  const std::string head = header(width, height);
  std::vector<uint8_t> out(head.begin(), head.end());
  // The width is widened first so that the product is not cut to 32 bits.
  out.insert(out.end(), rgb, rgb + size_t(width) * height * 3);
  return out;
}

std::vector<uint8_t> ppm_bytes(const uint32_t* pixels, uint32_t width, uint32_t height) {
  const std::string head = header(width, height);
  std::vector<uint8_t> out(head.begin(), head.end());
  const size_t count = size_t(width) * height;
  out.reserve(out.size() + count * 3);
  for (size_t i = 0; i < count; ++i) {
    // The lowest byte goes first and the top byte is dropped: 0xFF2D8BEE becomes EE 8B 2D.
    out.push_back(uint8_t(pixels[i]));
    out.push_back(uint8_t(pixels[i] >> 8));
    out.push_back(uint8_t(pixels[i] >> 16));
  }
  return out;
}

bool Live::write_ppm(const std::string& path) {
  if (screenshot_presented) {
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;
    if (!capture_presented(rgb, width, height)) {
      std::fputs("could not read the presented image back\n", stderr);
      return false;
    }
    std::vector<uint8_t> bytes = ppm_bytes(rgb.data(), width, height);
    return write_new_file(path, bytes.data(), bytes.size());
  }
  const uint32_t* picture = cpu_picture();
  if (!picture) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes = ppm_bytes(picture, display_view.width, display_view.height);
  return write_new_file(path, bytes.data(), bytes.size());
}

void Live::write_screenshot() {
  const uint32_t n = first_unused(screenshot_count, screenshot_names);
  screenshot_count = n + 1;
  const std::string name = screenshot_name(n);
  if (write_ppm(name))
    std::printf("wrote %s: presented frame %llu, guest frame %llu\n", name.c_str(), (unsigned long long)presented,
                (unsigned long long)guest_frame);
}

void Live::capture_frame() {
  const uint32_t n = first_unused(capture_count, capture_names);
  capture_count = n + 1;
  const std::string base = capture_base(n);
  // Each later write stands before its `&& ok`, so one failure does not stop the others, and the
  // files that did succeed stay on disk.
  bool ok = write_ppm(base + ".ppm");
  if (!last_words.empty())
    ok = write_new_file(base + ".ta", last_words.data(), last_words.size() * sizeof(uint32_t)) && ok;
  ok = write_new_file(base + ".vram", memory.vram.data(), mem::kVramSize) && ok;
  ok = write_new_file(base + ".vram.regs", core.registers.data(), core.registers.size() * sizeof(uint32_t)) && ok;
  const gpu::TextureCache& textures = renderer->textures;
  const std::string text =
      strprintf("guest frame %llu, presented frame %llu\n", (unsigned long long)guest_frame,
                (unsigned long long)presented) +
      strprintf("renders %llu, backgrounds %llu, written back %llu\n", (unsigned long long)renders,
                (unsigned long long)with_background, (unsigned long long)written_back) +
      strprintf("textures: %u decoded, %u failed, %u overwritten\n", textures.decoded, textures.failed,
                textures.overwritten) +
      "display: " + display_view.describe() + "\n" + "source: " + (from_renderer ? "the renderer" : "video memory") +
      "\n" + strprintf("parameter words: %zu\n", last_words.size());
  ok = write_new_file(base + ".txt", text.data(), text.size()) && ok;
  if (ok)
    std::printf("captured %s.{ppm,ta,vram,vram.regs,txt} at guest frame %llu\n", base.c_str(),
                (unsigned long long)guest_frame);
}

}  // namespace kavri::frontend
