// Files on the host that the program reads whole or writes.
//
// Reading: every file that is read whole (the configuration, disc sheets,
// controller recordings, the executable, boot ROM and flash images) goes
// through read_file, which takes only a regular file and checks its size
// against a limit that fits the file's kind before reading any of it. So a
// path that names a pipe, a device such as /dev/zero or a file far too large
// is refused at once with a reason, instead of the program reading without
// bound or blocking on a pipe nobody writes to.
//
// Writing: every output file (the report, dumps, the suggested configuration,
// the memory card, recordings, the write hash and log, samples) is replaced
// rather than rewritten in place. The new contents go to a temporary file
// beside the old one (PATH.saving-XXXXXX), every write is checked, the file is
// synced to disk and only then renamed over PATH. Whatever happens part way (a
// full disk, a file-size limit, a kill), PATH holds either its earlier
// contents or the whole new file, never a cut copy. A kill can leave the
// temporary file behind; remove_stale_temporaries clears those of one path.
//   - A symbolic link is followed: the file it points to is replaced, the link
//     stays.
//   - An existing file keeps its permission bits; one that is not writable is
//     not replaced (the write fails).
//   - A path that names a device or a pipe (/dev/null, /dev/stdout) cannot be
//     replaced and is written in place.
// StreamFile is the same for files written as the run goes: it replaces PATH
// at once with a file holding the first line, then appends to it, so a killed
// run leaves everything written up to its last flush.
//
// Failures come back as false with a short reason (an errno text, "not a
// regular file", ...); callers print their own message around it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::files {

enum class ReadStatus {
  ok,
  missing,      // nothing at the path
  not_regular,  // a directory, pipe, device or socket; never read
  too_large,    // larger than the limit; never read
  failed,       // no permission, an I/O error
};

struct FileRead {
  ReadStatus status = ReadStatus::failed;
  uint64_t size = 0;  // bytes read; for too_large, the size found
  int error = 0;      // errno of a failed open or read
  explicit operator bool() const { return status == ReadStatus::ok; }
};

// Reads the whole regular file at `path` into `out` when it holds at most
// `limit` bytes; `out` is left empty otherwise.
FileRead read_file(const std::string& path, uint64_t limit, std::string& out);
FileRead read_file(const std::string& path, uint64_t limit, std::vector<uint8_t>& out);

// Why a read failed, for a message: "not a regular file", "N bytes, more
// than a KIND may hold (LIMIT)", or the system's text for the error.
std::string describe(const FileRead& read, uint64_t limit, const char* kind);

// The temporary file of a write to PATH is PATH + kTemporaryInfix + six
// letters or digits.
inline constexpr std::string_view kTemporaryInfix = ".saving-";

// Replaces the file at `path` with `size` bytes from `data` (see above).
// `created`, when given, tells whether a file could be made at all: false
// when the write failed before any of it was written (no such folder, no
// permission, a read-only file), true when it failed part way.
bool write_file(const std::string& path, const void* data, size_t size, std::string& why, bool* created = nullptr);
inline bool write_file(const std::string& path, std::string_view text, std::string& why) {
  return write_file(path, text.data(), text.size(), why);
}

// Removes the temporary files that writes of `path` left behind when they
// were killed between making one and renaming it. Returns how many went.
size_t remove_stale_temporaries(const std::string& path);

// A text file written as the run goes.
class StreamFile {
 public:
  StreamFile() = default;
  ~StreamFile();  // closes an open file without the checks of close()
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  // Replaces `path` with a file that holds `first` and is already on disk,
  // and keeps it open for appending.
  bool create(const std::string& path, std::string_view first, std::string& why);
  bool is_open() const { return stream_ != nullptr; }
  // The open stream, for writers that format into it; null when closed.
  std::FILE* stream() const { return stream_; }

  // Appends `text` (buffered); false once any write has failed.
  bool write(std::string_view text);
  // Hands what is buffered to the system, so a kill after it loses none of it.
  bool flush();
  // Flushes, syncs and closes; false, with the reason, when anything written
  // since create() may not have arrived.
  bool close(std::string& why);

 private:
  std::FILE* stream_ = nullptr;
  bool regular_ = true;  // false for a device or pipe, which cannot be synced
  int error_ = 0;        // errno of the first failed write
};

}  // namespace kavri::files
