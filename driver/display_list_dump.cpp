/*
 * Writes a render's parameter words to disk when the dumper's settings pick that render. Control
 * enters at dump_display_list, which turns exceptions into a message; dump then counts the render,
 * chooses whether and under what name to write, and passes the data down through write_words to
 * write_bytes. The dumper carries the state between calls: the render count, the flags that end
 * the work, and a pointer to the process-wide file number.
 */
#include "driver/display_list_dump.h"

#include <bit>
#include <cstdio>
#include <exception>
#include <vector>

#include "core/files/host_file.h"
#include "core/system.h"
#include "driver/text.h"
#include "graphics/devices/pvr_core.h"

namespace kavri {

namespace {

enum class Written { kNotCreated, kFailed, kWritten };

// Replaces a file whole (files::write_file); one that cannot be created at all
// is skipped without a message.
Written write_bytes(const std::string& name, const void* bytes, size_t size) {
  std::string why;
  bool created = false;
  if (files::write_file(name, bytes, size, why, &created)) return Written::kWritten;
  if (!created) return Written::kNotCreated;
  std::fprintf(stderr, "cannot write %s\n", name.c_str());
  return Written::kFailed;
}

// 32-bit words little-endian.
Written write_words(const std::string& name, const uint32_t* words, size_t count) {
  // Memory already has the file's byte order here, so no copy is made. On other hosts 0x11223344
  // is laid out below as 44 33 22 11.
  if constexpr (std::endian::native == std::endian::little) return write_bytes(name, words, count * 4);
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(words[i] >> (8 * b));
  return write_bytes(name, bytes.data(), bytes.size());
}

void dump(DisplayListDumper& d, std::span<const uint32_t> words) {
  if (d.done) return;
  // Counted ahead of the filters, so a render too small for the default mode still takes a number.
  const uint64_t render = ++d.renders;
  const bool by_number = d.render_n != 0, by_frame = d.at_frame_m != 0;
  if (!by_number && !by_frame && words.size() <= DisplayListDumper::kSmallRenderWords) return;
  const uint64_t frame = d.machine.spg.field_count;

  std::string name;
  if (by_frame) {
    if (frame < d.at_frame_m) return;
    name = d.path;
  } else if (by_number) {
    if (render != d.render_n) return;
    name = d.path;
  } else {
    if (*d.numbered >= DisplayListDumper::kMaxNumbered) return;
    name = strprintf("%s.%03u", d.path.c_str(), *d.numbered);
    // The count lives behind a pointer, so several dumpers continue one sequence.
    ++*d.numbered;
  }

  if (write_words(name, words.data(), words.size()) == Written::kWritten)
    std::printf("wrote %s: render %llu at frame %llu, %zu parameter words (%zu chunks)\n", name.c_str(),
                (unsigned long long)render, (unsigned long long)frame, words.size(), words.size() / 8);

  if (!d.vram_path.empty() && !d.vram_dumped) {
    // Set before writing: a failed image is not tried again at a later render.
    d.vram_dumped = true;
    const std::string vram = name + ".vram";
    const mem::LvMemory& memory = d.machine.memory;
    const Written image = write_bytes(vram, memory.vram.data(), mem::kVramSize);
    const Written regs = write_words(vram + ".regs", d.core.registers.data(), d.core.registers.size());
    if (image == Written::kWritten && regs == Written::kWritten)
      std::printf("wrote %s: video memory as it was for that render\n", vram.c_str());
  }
  if (by_number || by_frame) d.done = true;
}

}  // namespace

uint32_t& numbered_dump_count() {
  static uint32_t count = 0;
  return count;
}

void dump_display_list(DisplayListDumper& dumper, std::span<const uint32_t> words) {
  try {
    dump(dumper, words);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "--dump-ta: %s\n", e.what());
  }
}

}  // namespace kavri
