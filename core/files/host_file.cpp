/*
 * Reads whole files under a size limit, and writes files through a temporary that is renamed over
 * the target. Both read_file overloads share one template that opens the path, checks the open
 * descriptor, reads and closes. write_file, StreamFile::create and remove_stale_temporaries rely
 * on prepare to settle the real path, the permission bits and whether the target can be replaced
 * at all. write_file closes its descriptor before the rename, while StreamFile keeps it open and
 * appends through it. Low-level steps report through errno, so its text is taken before cleanup
 * calls can change it.
 */
#include "core/files/host_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kavri::files {

namespace {

std::string errno_text(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// read(2) into `out` until the end of the file; false with errno on an error,
// or with `grew` set once more than `limit` bytes have arrived.
template <typename Buffer>
bool read_all(int fd, uint64_t limit, Buffer& out, bool& grew) {
  size_t have = 0;
  grew = false;
  for (;;) {
    // The caller sizes the buffer to the file, so a full buffer does not yet prove the end; only a
    // read that returns 0 does.
    if (have == out.size()) {
      if (out.size() > limit) {
        grew = true;
        return false;
      }
      // The size found before reading is exact for a file that stays as it
      // is; one that grows meanwhile gets room for the rest, up to the limit
      // and one byte past it.
      const uint64_t more = out.size() < 65536 ? 65536 : out.size();
      // Room for one byte past the limit tells a file that just fits from one that is too large.
      // With limit 100 and 40 bytes read, the buffer grows to 101; if that fills, the next pass
      // reports grew.
      const uint64_t next = out.size() + more > limit + 1 ? limit + 1 : out.size() + more;
      out.resize(size_t(next));
    }
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      // A signal that arrives before any data is no failure, so the read is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    have += size_t(n);
  }
  out.resize(have);
  if (have > limit) {
    grew = true;
    return false;
  }
  return true;
}

template <typename Buffer>
FileRead read_into(const std::string& path, uint64_t limit, Buffer& out) {
  out.clear();
  FileRead r;
  // Not blocking: a pipe must not keep the open waiting for a writer. It is
  // refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    r.error = errno;
    // ENOTDIR means that a part of the path before the last is not a folder, so nothing can exist
    // there either.
    r.status = errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing : ReadStatus::failed;
    return r;
  }
  struct stat st {};
  // Checking the open descriptor instead of the path ties the type and size to the very file that
  // is read, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    r.error = errno;
    r.status = ReadStatus::failed;
  } else if (!S_ISREG(st.st_mode)) {
    r.status = ReadStatus::not_regular;
  } else if (uint64_t(st.st_size) > limit) {
    r.status = ReadStatus::too_large;
    r.size = uint64_t(st.st_size);
  } else {
    out.resize(size_t(st.st_size));
    bool grew = false;
    if (read_all(fd, limit, out, grew)) {
      r.status = ReadStatus::ok;
      r.size = out.size();
    } else if (grew) {
      r.status = ReadStatus::too_large;
      // For a file that grew during the read this is limit + 1, a lower bound and not its full
      // size.
      r.size = out.size();
    } else {
      r.error = errno;
      r.status = ReadStatus::failed;
    }
  }
  ::close(fd);
  // A failed read may have left part of the file or zero fill in the buffer. The errno is already
  // stored in r, so the close above cannot disturb it.
  if (r.status != ReadStatus::ok) out.clear();
  return r;
}

// write(2) until everything is written or it fails.
bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // A write may take fewer bytes than asked; the pointer and the remaining size advance by what
    // was taken.
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the caller's message, and the
      // loop ends instead of spinning.
      errno = EIO;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

// "a/b/out.bin" gives "a/b", "/out.bin" gives "/" and a bare "out.bin" gives ".", so the result
// can always be opened as a folder.
std::string parent_folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Where a write of `path` goes and how.
struct Target {
  std::string path;  // the file to replace (a link's target)
  mode_t mode = 0;   // permission bits for the new file
  bool in_place = false;
};

bool prepare(const std::string& path, Target& t, std::string& why) {
  if (path.empty()) {
    why = "no file name";
    return false;
  }
  t.path = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Resolving the link first puts the temporary in the real file's folder and makes the rename
    // replace that file, not the link.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      t.path = real;
      std::free(real);
    }
  }
  if (::stat(t.path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = "is a folder";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      t.in_place = true;
      return true;
    }
    // A file made read-only stays as it is.
    if (::access(t.path.c_str(), W_OK) != 0) {
      why = errno_text("not writable");
      return false;
    }
    t.mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is cleared and put straight back. It is
    // applied by hand because fchmod, unlike open, ignores it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    t.mode = 0666 & ~mask;
  }
  return true;
}

// A device or a pipe, opened for writing without waiting for a reader.
int open_in_place(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = errno_text("open");
    return -1;
  }
  // Only the open must not wait. Later writes should block while a pipe is full, not fail with
  // EAGAIN.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Makes the temporary file beside the target and writes `data` into it, on
// disk. Returns its descriptor (still open) and name, or -1.
int write_temporary(const Target& t, const void* data, size_t size, std::string& temp, std::string& why,
                    bool* created = nullptr) {
  // The temporary shares the target's folder and so its file system, which rename requires.
  // mkstemp overwrites the six X characters in temp with the name it chose.
  temp = t.path + std::string(kTemporaryInfix) + "XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    why = errno_text("cannot create a temporary file beside it");
    return -1;
  }
  if (created) *created = true;
  // The first step that fails names itself here and skips the rest, so one cleanup path serves all
  // three. The sync comes last because it has to cover the written data.
  const char* step = nullptr;
  if (::fchmod(fd, t.mode) != 0)
    step = "fchmod";
  else if (!write_all(fd, data, size))
    step = "write";
  else if (::fsync(fd) != 0)
    step = "fsync";
  if (step) {
    why = errno_text(step);
    ::close(fd);
    ::unlink(temp.c_str());
    return -1;
  }
  return fd;
}

// Puts the temporary file in the target's place, durably.
bool put_in_place(const Target& t, const std::string& temp, std::string& why) {
  if (::rename(temp.c_str(), t.path.c_str()) != 0) {
    why = errno_text("rename");
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; the file is complete either way.
  const int dir = ::open(parent_folder(t.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Matches the characters mkstemp fills in, so a file that merely shares the prefix is left alone.
bool temporary_suffix(std::string_view rest) {
  if (rest.size() != 6) return false;
  for (char c : rest)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

FileRead read_file(const std::string& path, uint64_t limit, std::string& out) { return read_into(path, limit, out); }

FileRead read_file(const std::string& path, uint64_t limit, std::vector<uint8_t>& out) {
  return read_into(path, limit, out);
}

std::string describe(const FileRead& read, uint64_t limit, const char* kind) {
  switch (read.status) {
    case ReadStatus::ok: return "read";
    case ReadStatus::missing: return std::strerror(read.error ? read.error : ENOENT);
    case ReadStatus::not_regular: return "not a regular file";
    case ReadStatus::too_large:
      return std::to_string(read.size) + " bytes, more than " + kind + " may hold (" + std::to_string(limit) + ")";
    case ReadStatus::failed: break;
  }
  return std::strerror(read.error ? read.error : EIO);
}

bool write_file(const std::string& path, const void* data, size_t size, std::string& why, bool* created) {
  bool made = false;
  // Pointing at a local when the caller passes null lets the code below set the flag without
  // testing for it.
  if (!created) created = &made;
  *created = false;
  Target t;
  if (!prepare(path, t, why)) return false;
  if (t.in_place) {
    const int fd = open_in_place(t.path, why);
    if (fd < 0) return false;
    *created = true;
    const bool ok = write_all(fd, data, size);
    if (!ok) why = errno_text("write");
    // The descriptor is closed in either case, but a close error is reported only if the write
    // succeeded, which keeps the first reason.
    if (::close(fd) != 0 && ok) {
      why = errno_text("close");
      return false;
    }
    return ok;
  }
  std::string temp;
  const int fd = write_temporary(t, data, size, temp, why, created);
  if (fd < 0) return false;
  if (::close(fd) != 0) {
    why = errno_text("close");
    ::unlink(temp.c_str());
    return false;
  }
  return put_in_place(t, temp, why);
}

size_t remove_stale_temporaries(const std::string& path) {
  Target t;
  std::string why;
  if (!prepare(path, t, why) || t.in_place) return 0;
  const std::string folder = parent_folder(t.path);
  const size_t slash = t.path.find_last_of('/');
  // For "/a/save.bin" the prefix is "save.bin.saving-": "save.bin.saving-a1B2c3" in "/a" matches,
  // "save.bin.saving-a1" does not.
  const std::string prefix =
      (slash == std::string::npos ? t.path : t.path.substr(slash + 1)) + std::string(kTemporaryInfix);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  // Names are collected first and removed after the folder is closed, so the listing does not
  // change while it is read.
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
        temporary_suffix(name.substr(prefix.size())))
      stale.emplace_back(folder + "/" + std::string(name));
  }
  ::closedir(dir);
  size_t removed = 0;
  for (const std::string& file : stale) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(file.c_str()) == 0) ++removed;
  }
  return removed;
}

StreamFile::~StreamFile() {
  if (stream_) std::fclose(stream_);
}

// Any earlier stream is closed first, without reporting its errors. stream_ is set only once every
// step has succeeded, so a failed create leaves the object closed.
bool StreamFile::create(const std::string& path, std::string_view first, std::string& why) {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  Target t;
  if (!prepare(path, t, why)) return false;
  int fd = -1;
  if (t.in_place) {
    fd = open_in_place(t.path, why);
    if (fd < 0) return false;
    if (!write_all(fd, first.data(), first.size())) {
      why = errno_text("write");
      ::close(fd);
      return false;
    }
  } else {
    std::string temp;
    fd = write_temporary(t, first.data(), first.size(), temp, why);
    if (fd < 0) return false;
    if (!put_in_place(t, temp, why)) {
      ::close(fd);
      return false;
    }
  }
  // The descriptor stays on the file now at the path, positioned after the
  // first line.
  std::FILE* f = ::fdopen(fd, "w");
  // Until fdopen succeeds the descriptor still has to be closed here; afterwards fclose does it.
  // The new file is already at the path by this point.
  if (!f) {
    why = errno_text("fdopen");
    ::close(fd);
    return false;
  }
  stream_ = f;
  regular_ = !t.in_place;
  error_ = 0;
  return true;
}

// The stream's error flag stays set, so a write after a failed one returns false even if its own
// text was accepted. An empty text just reports that state.
bool StreamFile::write(std::string_view text) {
  if (!stream_) return false;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
    if (!error_) error_ = errno;
    return false;
  }
  return std::ferror(stream_) == 0;
}

bool StreamFile::flush() {
  if (!stream_) return false;
  if (std::fflush(stream_) != 0) {
    if (!error_) error_ = errno;
    return false;
  }
  return std::ferror(stream_) == 0;
}

bool StreamFile::close(std::string& why) {
  if (!stream_) {
    why = "not open";
    return false;
  }
  std::FILE* f = stream_;
  // Cleared up front, so the object counts as closed whatever happens below and a second call gets
  // "not open".
  stream_ = nullptr;
  bool ok = true;
  if (std::fflush(f) != 0 && !error_) error_ = errno;
  if (error_ || std::ferror(f) != 0) {
    // Later calls may have changed errno, so the first recorded error is put back for the message.
    // EIO stands in when the stream's flag is set but no errno was kept, as after a failed write
    // made directly through stream().
    errno = error_ ? error_ : EIO;
    why = errno_text("write");
    ok = false;
  }
  // Syncing comes after the flush, since fsync covers only what the system has already been given.
  if (ok && regular_ && ::fsync(::fileno(f)) != 0) {
    why = errno_text("fsync");
    ok = false;
  }
  // Runs even after a failure, to release the stream; its own error counts only if nothing went
  // wrong earlier.
  if (std::fclose(f) != 0 && ok) {
    why = errno_text("close");
    ok = false;
  }
  return ok;
}

}  // namespace kavri::files
