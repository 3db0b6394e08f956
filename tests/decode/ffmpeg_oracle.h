// ffmpeg as an independent decoder of raw pixel layouts: bytes in one of its
// pixel formats become RGBA pixels (red in bits 0-7, alpha in 24-31).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace kavri::test {

inline bool have_ffmpeg() { return std::string(KAVRI_FFMPEG).find("NOTFOUND") == std::string::npos; }

// Decodes `bytes`, a w x h image in ffmpeg's pixel format `format`, into
// w x h RGBA pixels; `extra` goes before the input (e.g. "-color_range pc").
// Empty, with a test failure, when ffmpeg does not succeed.
inline std::vector<uint32_t> ffmpeg_decode(const std::vector<uint8_t>& bytes, const char* format, uint32_t w,
                                           uint32_t h, const std::string& extra = "") {
  TempDir dir("kavri-ffmpeg");
  {
    std::ofstream raw(dir / "in.raw", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const std::string command = quote(KAVRI_FFMPEG) + " -v error -y -f rawvideo -pix_fmt " + format + " " + extra +
                              " -s " + std::to_string(w) + "x" + std::to_string(h) +
                              " -i in.raw -f rawvideo -pix_fmt rgba out.raw";
  const Result r = run_in(dir.path, command);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
  const std::string out = slurp(dir.path / "out.raw");
  std::vector<uint32_t> pixels;
  if (r.status != 0 || out.size() != size_t(w) * h * 4) {
    ADD_FAILURE() << "ffmpeg gave " << out.size() << " bytes for " << w << "x" << h;
    return pixels;
  }
  pixels.resize(size_t(w) * h);
  std::memcpy(pixels.data(), out.data(), out.size());
  return pixels;
}

// The top `n` bits of channel c (0 red, 1 green, 2 blue, 3 alpha).
inline uint32_t top_bits(uint32_t pixel, int c, int n) { return ((pixel >> (8 * c)) & 0xFF) >> (8 - n); }

}  // namespace kavri::test
