// The files of a display-list dump of --dump-ta, read back by the tools that
// decode or draw it: DUMP holds the parameter words, little endian; beside it
// (--dump-vram) DUMP.vram holds video memory as stored and DUMP.vram.regs the
// PowerVR register file, 2048 little-endian words from 0x005F8000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavri::tools {

inline constexpr uint32_t kRegisterWords = 2048;  // 0x005F8000-0x005F9FFF

enum class Read {
  ok,
  missing,     // nothing at the path
  failed,      // there, but not readable; `why` holds the system's text
  wrong_size,  // a companion of another size than its kind has
};

// Reads the whole file at `path` into `bytes` (never wrong_size).
Read read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why);

// Reads a companion that holds exactly `size` bytes; on wrong_size `bytes`
// holds what was read.
Read read_companion(const std::string& path, size_t size, std::vector<uint8_t>& bytes, std::string& why);

// The little-endian words of `bytes`; a last part of fewer than 4 bytes is
// left out.
std::vector<uint32_t> little_endian_words(const std::vector<uint8_t>& bytes);

}  // namespace kavri::tools
