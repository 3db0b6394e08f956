// The suggested configuration: what a run learnt that the ahead-of-time
// translation missed, as text for the title's configuration file. Call
// targets that had no translated function and lie inside the image become a
// [functions] extra list; image code that the title copied into the RAM
// below its load address becomes [[relocations]] tables. Translating again
// with them lets discovery reach the missing code.
//
// Addresses are compared in one form everywhere: a RAM address and its
// 0x8C.../0xAC... mirrors are the same place, whichever form the link address,
// the call targets and the configured relocations were given in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/mem/access_log.h"
#include "driver/game_config.h"

namespace kavri {

class System;

// The link-space form of a guest address: segment bits dropped, area 3.
constexpr uint32_t link_space(uint32_t address) {
  return (address & 0x13FFFFFFu) | 0x0C000000u;
}

// The RAM copy that start-up takes before the executable is loaded.
inline constexpr uint32_t kRamSnapshotStart = 0x8000;
inline constexpr uint32_t kRamSnapshotEnd = 0x10000;

// The [functions] extra text for the untranslated call targets inside the
// image [link, link + length) that are not listed in `extra_functions`
// already; empty when there is none.
std::string suggest_call_targets(const mem::AccessLog& untranslated_targets,
                                 uint32_t link_address, size_t executable_length,
                                 const std::vector<uint32_t>& extra_functions);

// The [[relocations]] text for runs of at least 48 bytes of the RAM below the
// load address (at most its first 64 KB) that reproduce image bytes; empty
// when none was found. `ram` is the 16 MB of main RAM; `snapshot` holds RAM
// offsets 0x8000-0xFFFF as they were before the executable was loaded (an
// empty snapshot is not consulted).
std::string find_relocations(const uint8_t* ram, const std::vector<uint8_t>& executable,
                             uint32_t link_address, uint32_t load_address,
                             const std::vector<uint8_t>& snapshot,
                             const std::vector<Relocation>& relocations);

// Both texts for one run, with what is needed to tell "nothing found" from
// "could not compare".
struct SuggestedConfig {
  std::string call_targets;
  std::string relocations;
  uint64_t untranslated_total = 0;  // untranslated calls of the run, repeats included
  uint64_t untranslated_dropped = 0;  // calls to targets the log had no room for
  size_t targets_outside = 0;  // distinct targets outside the image
  size_t targets_listed = 0;   // distinct targets in the image already in functions.extra
  bool executable_empty = false;
};

SuggestedConfig suggest_config(const System& machine, const std::vector<uint8_t>& executable,
                               const GameConfig& config, const std::vector<uint8_t>& snapshot);

// Standard output after the report: the relocation candidates, when any.
std::string relocation_candidates_text(const SuggestedConfig& suggested);

// Standard output without --suggest-config: the call targets, when any.
std::string call_targets_text(const SuggestedConfig& suggested);

// The --suggest-config file's whole text.
std::string suggest_config_file_text(const std::string& program, const char* stop_reason,
                                     const SuggestedConfig& suggested);

// Writes the --suggest-config file. Returns the line for standard output
// ("wrote PATH: ...\n"), or false with "cannot write PATH\n" in `error`.
bool write_suggest_config(const std::string& path, const std::string& program,
                          const char* stop_reason, const SuggestedConfig& suggested,
                          std::string& stdout_line, std::string& error);

// The two end-of-run outputs that follow the report, in their order: the
// relocation candidates on `out` when there are any; then, with a
// --suggest-config path, the file and its "wrote" line (or "cannot write
// PATH" on `err`, returning false), or without one the call targets on `out`.
bool write_suggestion_outputs(const SuggestedConfig& suggested, const std::string& suggest_path,
                              const std::string& program, const char* stop_reason,
                              std::FILE* out, std::FILE* err);

}  // namespace kavri
