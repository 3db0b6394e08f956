// The bindings file on disk: reading it at start-up and rewriting it after
// the bindings editor changed the set.
//
// It is read like every file read whole (files::read_file): only a regular
// file of at most kBindingsFileLimit bytes. A save never leaves a damaged
// file behind: it replaces the file whole like every output
// (files::write_file), so a full disk or any other failure leaves the
// player's previous bindings as they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "frontend/bindings.h"

namespace kavri::frontend {

// The largest bindings file that is read: the editor writes about a
// kilobyte.
inline constexpr uint64_t kBindingsFileLimit = 1u << 20;

// The set in the file at `path`: the built-in set when the path is empty or
// the file cannot be read (a missing file is not an error and is not
// created; a path that is not a regular file, or a file larger than
// kBindingsFileLimit, is named on `err` with the reason). When a file was
// read its faulty lines go to `err` after the path ("PATH:\n" and the
// messages), and "bindings: PATH" to `out`.
Bindings load_bindings_file(const std::string& path, std::FILE* out, std::FILE* err);

// Writes `set` to `path`: "bindings saved to PATH" on `out`, or "cannot
// write the bindings to PATH" on `err`; with an empty path "bindings changed
// for this run only: no file to save them in" on `out`. True when saved.
bool save_bindings_file(const std::string& path, const Bindings& set, std::FILE* out, std::FILE* err);

}  // namespace kavri::frontend
