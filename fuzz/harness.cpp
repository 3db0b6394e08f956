#include "fuzz/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "media/boot_file.h"
#include "media/disc.h"

namespace kavri::fuzz {

namespace fs = std::filesystem;

const std::string& scratch_folder() {
  // Never destroyed, so the exit handler that removes the folder still has
  // its name.
  static const std::string* folder = [] {
    std::string name = (fs::temp_directory_path() / "kavri-fuzz-XXXXXX").string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder " + name);
    auto* kept = new std::string(name);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(*folder, ec);
    });
    return kept;
  }();
  return *folder;
}

std::string scratch_file(const std::string& name, const void* data, size_t size) {
  // Written in place and not synced: the file lives only as long as one
  // input, and the program's own reads see it either way.
  const std::string path = scratch_folder() + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    p += n;
    size -= size_t(n);
  }
  ::close(fd);
  return path;
}

void exercise_disc(gdrom::Disc& disc) {
  gdrom::Toc toc;
  disc.build_toc(0, toc);
  disc.build_toc(1, toc);
  (void)disc.end_lba();
  (void)disc.boot_track();
  std::vector<uint8_t> boot;
  std::string text;
  (void)gdrom::read_boot_file(disc, boot, text);
  uint8_t sector[gdrom::kRawSectorBytes];
  uint8_t user[gdrom::kUserDataBytes];
  // The tracks may be many; the first few and the last show every form.
  const size_t n = disc.tracks.size();
  for (size_t i = 0; i < n; ++i) {
    if (i >= 8 && i + 2 < n) continue;
    const gdrom::Track t = disc.tracks[i];
    const uint32_t start = static_cast<uint32_t>(t.start);
    const uint32_t count = static_cast<uint32_t>(t.count);
    for (uint32_t lba : {start - 1, start, start + 1, start + count - 1, start + count}) {
      (void)disc.read_sector(lba, sector);
      (void)disc.read_user_data(lba, user);
    }
  }
}

}  // namespace kavri::fuzz
