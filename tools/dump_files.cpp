/*
 * Loads a dump's files whole into byte vectors and assembles words from them; the companion read
 * adds a size check to the plain one.
 */
#include "tools/dump_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kavri::tools {

Read read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
  bytes.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    const int e = errno;
    why = std::strerror(e);
    return e == ENOENT ? Read::missing : Read::failed;
  }
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  const bool failed = std::ferror(f) != 0;
  // Taken before fclose, which may change errno.
  const int e = errno;
  std::fclose(f);
  if (failed) {
    why = std::strerror(e);
    return Read::failed;
  }
  return Read::ok;
}

Read read_companion(const std::string& path, size_t size, std::vector<uint8_t>& bytes, std::string& why) {
  const Read read = read_file(path, bytes, why);
  // A failed read keeps its own result, and `why` stays untouched on a size mismatch.
  if (read == Read::ok && bytes.size() != size) return Read::wrong_size;
  return read;
}

std::vector<uint32_t> little_endian_words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); ++i) {
    const uint8_t* p = bytes.data() + 4 * i;
    // Shifts make the result independent of host byte order and alignment: bytes 01 02 00 00 give
    // 0x201.
    words[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  return words;
}

}  // namespace kavri::tools
