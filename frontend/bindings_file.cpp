/*
 * Connects the bindings text format to the disk: loading falls back to the built-in set when
 * nothing can be read, and saving tells whether the file was written.
 */
#include "frontend/bindings_file.h"

#include "core/files/host_file.h"

namespace kavri::frontend {

Bindings load_bindings_file(const std::string& path, std::FILE* out, std::FILE* err) {
  if (path.empty()) return default_bindings();
  std::string text;
  const files::FileRead read = files::read_file(path, kBindingsFileLimit, text);
  // Other failures, such as a missing file, fall back without a message.
  if (read.status == files::ReadStatus::not_regular || read.status == files::ReadStatus::too_large)
    std::fprintf(err, "%s: %s; the built-in bindings are used\n", path.c_str(),
                 files::describe(read, kBindingsFileLimit, "a bindings file").c_str());
  if (!read) return default_bindings();
  std::string messages;
  Bindings set = parse_bindings(text, &messages);
  // Each message already ends in a line feed, so the format adds none after them.
  if (!messages.empty()) std::fprintf(err, "%s:\n%s", path.c_str(), messages.c_str());
  std::fprintf(out, "bindings: %s\n", path.c_str());
  return set;
}

bool save_bindings_file(const std::string& path, const Bindings& set, std::FILE* out, std::FILE* err) {
  if (path.empty()) {
    std::fprintf(out, "bindings changed for this run only: no file to save them in\n");
    // False here means not saved rather than failed; the caller's set is untouched.
    return false;
  }
  std::string why;
  if (!files::write_file(path, format_bindings(set), why)) {
    std::fprintf(err, "cannot write the bindings to %s\n", path.c_str());
    return false;
  }
  std::fprintf(out, "bindings saved to %s\n", path.c_str());
  return true;
}

}  // namespace kavri::frontend
