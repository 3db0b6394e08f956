#include "frontend/bindings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kavri::frontend {

namespace {

std::string errno_text(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// write(2) until everything is written or it fails; a write that takes
// nothing counts as a failure.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

std::string parent_folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> read_bindings_text(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return text;
}

bool replace_file(const std::string& path, std::string_view text, std::string& why) {
  std::string target = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::string temp = target + ".saving-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    why = errno_text("cannot create a temporary file beside it");
    return false;
  }
  auto abandon = [&](const char* step) {
    why = errno_text(step);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  if (::fchmod(fd, mode) != 0) return abandon("fchmod");
  if (!write_all(fd, text.data(), text.size())) return abandon("write");
  if (::fsync(fd) != 0) return abandon("fsync");
  if (::close(fd) != 0) {
    why = errno_text("close");
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    why = errno_text("rename");
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; the new file is complete either way.
  const int dir = ::open(parent_folder(target).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

Bindings load_bindings_file(const std::string& path, std::FILE* out, std::FILE* err) {
  if (path.empty()) return default_bindings();
  const std::optional<std::string> text = read_bindings_text(path);
  if (!text) return default_bindings();
  std::string messages;
  Bindings set = parse_bindings(*text, &messages);
  if (!messages.empty()) std::fprintf(err, "%s:\n%s", path.c_str(), messages.c_str());
  std::fprintf(out, "bindings: %s\n", path.c_str());
  return set;
}

bool save_bindings_file(const std::string& path, const Bindings& set, std::FILE* out, std::FILE* err) {
  if (path.empty()) {
    std::fprintf(out, "bindings changed for this run only: no file to save them in\n");
    return false;
  }
  std::string why;
  if (!replace_file(path, format_bindings(set), why)) {
    std::fprintf(err, "cannot write the bindings to %s\n", path.c_str());
    return false;
  }
  std::fprintf(out, "bindings saved to %s\n", path.c_str());
  return true;
}

}  // namespace kavri::frontend
