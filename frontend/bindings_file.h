// The bindings file on disk: reading it at start-up and rewriting it after
// the bindings editor changed the set.
//
// A save never leaves a damaged file behind: the new text goes to a
// temporary file in the same folder, every write and the close are checked,
// and only a complete file replaces the old one, by a rename. A full disk or
// any other failure leaves the player's previous bindings as they were.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/bindings.h"

namespace kavri::frontend {

// The whole file as text, or nothing when it cannot be opened or read.
std::optional<std::string> read_bindings_text(const std::string& path);

// Replaces the file at `path` with `text` (through a temporary file beside
// it and a rename). A symbolic link at `path` keeps pointing where it did:
// the file it points to is replaced. An existing file keeps its permission
// bits. False, with the step that failed in `why`, when anything failed; the
// file then holds what it held before and no temporary file is left.
bool replace_file(const std::string& path, std::string_view text, std::string& why);

// The set in the file at `path`: the built-in set when the path is empty or
// the file cannot be read (a missing file is not an error and is not
// created). When a file was read its faulty lines go to `err` after the
// path ("PATH:\n" and the messages), and "bindings: PATH" to `out`.
Bindings load_bindings_file(const std::string& path, std::FILE* out, std::FILE* err);

// Writes `set` to `path`: "bindings saved to PATH" on `out`, or "cannot
// write the bindings to PATH" on `err`; with an empty path "bindings changed
// for this run only: no file to save them in" on `out`. True when saved.
bool save_bindings_file(const std::string& path, const Bindings& set, std::FILE* out, std::FILE* err);

}  // namespace kavri::frontend
