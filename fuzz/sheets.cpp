#include "fuzz/sheets.h"

#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "media/gdi_disc.h"

namespace kavri::fuzz {

namespace {

// The track files: the names the fixture kit's sheets and the tests use,
// each a few sectors long, of sizes that are whole sectors of one size only
// for some of them.
const std::string& track_folder() {
  static const std::string folder = [] {
    const struct {
      const char* name;
      size_t bytes;
    } tracks[] = {{"track01.bin", 2352 * 6}, {"track02.raw", 2352 * 5}, {"track03.bin", 2048 * 9},
                  {"track04.bin", 2336 * 4}, {"track01.raw", 2352 * 3}, {"track02.bin", 2336 * 7},
                  {"disc.bin", 2352 * 12},   {"t.bin", 2352 * 2 + 100}, {"empty.bin", 0}};
    for (const auto& t : tracks) {
      std::vector<uint8_t> bytes(t.bytes);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + t.bytes);
      scratch_file(t.name, bytes.data(), bytes.size());
    }
    return scratch_folder();
  }();
  return folder;
}

}  // namespace

void sheet_input(bool gdi, const uint8_t* data, size_t size) {
  gdrom::GdiDisc disc;
  disc.path = track_folder() + (gdi ? "/disc.gdi" : "/disc.cue");
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (gdi ? disc.parse_gdi(text, error) : disc.parse_cue(text, error)) exercise_disc(disc);
}

}  // namespace kavri::fuzz
