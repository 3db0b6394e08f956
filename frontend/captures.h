// Screenshots (screenshot-NNN.ppm) and frame captures (capture-NNN.ppm,
// .ta, .vram, .vram.regs and .txt) of a windowed run, written into the
// working directory. Numbers count up from where the run is and skip every
// name an earlier run left: files are only ever created, never
// overwritten, and a file whose write failed is removed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavri::frontend {

// "screenshot-%03u.ppm" and "capture-%03u" (at least three digits).
std::string screenshot_name(uint32_t n);
std::string capture_base(uint32_t n);
// The five files of a capture set.
std::vector<std::string> capture_files(const std::string& base);

// The first number from `n` on whose names (given by `names`) are all
// unused in the working directory.
uint32_t first_unused(uint32_t n, std::vector<std::string> (*names)(uint32_t));
std::vector<std::string> screenshot_names(uint32_t n);
std::vector<std::string> capture_names(uint32_t n);

// Creates `path` (it must not exist) with `size` bytes; false, after
// "cannot write PATH" on standard error and with no file left, when it
// could not be created or written completely.
bool write_new_file(const std::string& path, const void* data, size_t size);

// The PPM image of width x height pixels: rgb bytes as given, or 32-bit
// pixels (red in bits 0-7, green 8-15, blue 16-23).
std::vector<uint8_t> ppm_bytes(const uint8_t* rgb, uint32_t width, uint32_t height);
std::vector<uint8_t> ppm_bytes(const uint32_t* pixels, uint32_t width, uint32_t height);

}  // namespace kavri::frontend
