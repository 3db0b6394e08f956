/*
 * Works out from a finished run what could be added to the game's configuration, and prints it or
 * writes it as TOML. suggest_config gathers the results in a SuggestedConfig: call targets inside
 * the image that are not configured yet, and stretches of low RAM that repeat image bytes. It also
 * counts the targets that could not be used, for the notes. The text functions read only that
 * struct, and write_suggestion_outputs decides which text goes to the output stream and which to
 * the file.
 */
#include "driver/suggest_config.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/files/host_file.h"
#include "core/mem/lv_memory.h"
#include "core/system.h"

namespace kavri {

namespace {

// Formats into a buffer of `Size` characters, as the file formats ask.
template <size_t Size>
std::string bounded(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Cuts the text to Size - 1 characters: with a Size of 160, a line that wanted 200 keeps 159. A
// formatting error gives an empty string.
template <size_t Size>
std::string bounded(const char* format, ...) {
  char line[Size];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return std::string();
  // vsnprintf returns the length it wanted, not the length it stored, so the count is held to what
  // is in the buffer.
  return std::string(line, std::min(size_t(n), sizeof line - 1));
}

// Ends with the table name so that the extra array written next belongs to [functions].
constexpr const char* kCallTargetHeader =
    "# Call targets this run reached that the translator had not found. Paste into the game's\n"
    "# TOML, rebuild, and run again: each one seeds discovery, which usually finds more than\n"
    "# the one function. Addresses are in link space, which is what [functions] expects.\n"
    "[functions]\n";

// The target must already be in link space. The configured addresses are converted here, so an
// entry written in another mirror still counts as listed.
bool listed_already(uint32_t target, const std::vector<uint32_t>& extra_functions) {
  for (uint32_t e : extra_functions)
    if (link_space(e) == target) return true;
  return false;
}

// The end is exclusive, and the sum is made in 64 bits so that it cannot wrap. A length of 0
// contains no target.
bool in_image(uint32_t target, uint32_t link_address, size_t length) {
  uint64_t lo = link_space(link_address);
  return target >= lo && uint64_t(target) < lo + length;
}

// One 16-byte block of the executable as an index key.
struct Block {
  uint64_t lo;
  uint64_t hi;
  // The index needs this besides the hash, to tell apart blocks that fall into the same bucket.
  bool operator==(const Block&) const = default;
};

struct BlockHash {
  size_t operator()(const Block& b) const {
    uint64_t h = b.lo * 0x9E3779B97F4A7C15ull ^ (b.hi + 0x632BE59BD9B4E019ull + (b.lo >> 17));
    return size_t(h ^ (h >> 29));
  }
};

// Reads 16 bytes from p, which need not be aligned; callers check that many are left.
Block block_at(const uint8_t* p) {
  Block b;
  std::memcpy(&b.lo, p, 8);
  std::memcpy(&b.hi, p + 8, 8);
  return b;
}

// True for fills such as a run of zeros. These would pile up under one key and make each lookup
// walk a long list of candidates.
bool four_equal_words(const uint8_t* p) {
  return std::memcmp(p, p + 4, 4) == 0 && std::memcmp(p, p + 8, 4) == 0 &&
         std::memcmp(p, p + 12, 4) == 0;
}

}  // namespace

std::string suggest_call_targets(const mem::AccessLog& untranslated_targets,
                                 uint32_t link_address, size_t executable_length,
                                 const std::vector<uint32_t>& extra_functions) {
  struct Item {
    uint32_t target;
    uint64_t count;
  };
  std::vector<Item> kept;
  for (const mem::AccessLog::Entry& e : untranslated_targets.sorted()) {
    uint32_t t = link_space(e.address);
    if (!in_image(t, link_address, executable_length)) continue;
    if (listed_already(t, extra_functions)) continue;
    kept.push_back({t, e.count});
  }
  if (kept.empty()) return std::string();
  // Orders by address. The count decides between entries that link_space maps to the same address,
  // so the output does not depend on the order in the log.
  std::sort(kept.begin(), kept.end(), [](const Item& a, const Item& b) {
    return a.target != b.target ? a.target < b.target : a.count < b.count;
  });
  std::string text = kCallTargetHeader;
  for (size_t i = 0; i < kept.size(); ++i) {
    bool last = i + 1 == kept.size();
    // The first line opens the array, and the others are indented to line up under it. The comma
    // or bracket has to come before the "#", since a TOML comment runs to the end of the line.
    text += bounded<160>("%s0x%08X%s  # called %llu time%s\n", i == 0 ? "extra = [" : "         ",
                         kept[i].target, last ? "]" : ",", (unsigned long long)kept[i].count,
                         kept[i].count == 1 ? "" : "s");
  }
  return text;
}

std::string find_relocations(const uint8_t* ram, const std::vector<uint8_t>& executable,
                             uint32_t link_address, uint32_t load_address,
                             const std::vector<uint8_t>& snapshot,
                             const std::vector<Relocation>& relocations) {
  const size_t length = executable.size();
  const uint8_t* exe = executable.data();
  std::unordered_map<Block, std::vector<uint32_t>, BlockHash> index;
  // Copies are looked for at word steps in the image as well as in RAM. An image shorter than 16
  // bytes leaves the index empty.
  for (size_t o = 0; o + 16 <= length; o += 4) {
    if (four_equal_words(exe + o)) continue;
    index[block_at(exe + o)].push_back(uint32_t(o));
  }

  // Searches only below the load address and at most the first 64 KB: a load address of 0x8C010000
  // gives 0x10000, and 0x8C008000 gives 0x8000.
  const uint32_t r = std::min<uint32_t>(load_address & 0xFFFFFF, 0x10000);
  std::string text;
  if (r < 16 || index.empty()) return text;

  // One unsigned comparison checks both ends. For a destination of 0x8C000100 and a size of 0x40,
  // 0x8C00013C gives 0x3C and is inside, while 0x8C0000FC wraps to a huge value and is outside.
  auto configured = [&](uint32_t d) {
    for (const Relocation& rel : relocations)
      if (uint32_t((d & kPhysMask) - (rel.dest & kPhysMask)) < rel.size) return true;
    return false;
  };
  // A run that still equals the snapshot was there already and is no copy made by the program.
  // Without a full snapshot, or for a run partly outside its range, the answer is false and the
  // run stays a candidate.
  auto as_before_load = [&](uint32_t e, size_t run) {
    if (snapshot.size() < kRamSnapshotEnd - kRamSnapshotStart) return false;
    if (e < kRamSnapshotStart || e + run > kRamSnapshotEnd) return false;
    return std::memcmp(ram + e, snapshot.data() + (e - kRamSnapshotStart), run) == 0;
  };

  uint32_t e = 0;
  while (e + 16 <= r) {
    size_t best = 0;
    uint32_t best_m = 0;
    // A run cannot start on a block of four equal words, as those are not indexed, but it can
    // continue through one because the extension compares single bytes.
    auto it = index.find(block_at(ram + e));
    if (it != index.end()) {
      for (uint32_t m : it->second) {
        size_t count = 0;
        while (m + count < length && e + count < r && exe[m + count] == ram[e + count]) ++count;
        // Offsets were added in ascending order, so the strict comparison keeps the lowest one
        // among equally long runs.
        if (count > best) {
          best = count;
          best_m = m;
        }
      }
    }
    uint32_t d = 0x8C000000u + e;
    // Shorter matches are passed over. The configured test looks only at the first address of the
    // run.
    if (best >= 48 && !as_before_load(e, best) && !configured(d)) {
      uint32_t s = link_address + best_m;
      // The size is rounded up to whole words: a run of 50 bytes is written as 0x34, which is 52.
      text += bounded<512>(
          "  [[relocations]]  # RAM 0x%08x reproduces image 0x%08x for %zu bytes\n"
          "  source = 0x%08X\n  size = 0x%zX\n  dest = 0x%08X\n",
          d, s, best, s, (best + 3) & ~size_t(3), d);
      // Rounded down, so that e stays on a word boundary. After a run of 50 bytes it moves on by
      // 48, and the last two are looked at again.
      e += uint32_t(best & ~size_t(3));
    } else {
      // A rejected run is not skipped whole. Its later words are tried in turn, so a part reaching
      // beyond a configured region can still be suggested.
      e += 4;
    }
  }
  return text;
}

SuggestedConfig suggest_config(const System& machine, const std::vector<uint8_t>& executable,
                               const GameConfig& config, const std::vector<uint8_t>& snapshot) {
  SuggestedConfig s;
  const mem::AccessLog& log = machine.untranslated_targets;
  s.call_targets =
      suggest_call_targets(log, config.link_address, executable.size(), config.extra_functions);
  s.relocations = find_relocations(machine.memory.main_ram.data(), executable, config.link_address,
                                   config.load_address, snapshot, config.relocations);
  s.untranslated_total = log.total;
  s.untranslated_dropped = log.dropped;
  s.executable_empty = executable.empty();
  std::vector<uint32_t> outside, listed;
  // Goes through the log once more to count what suggest_call_targets left out, using the same two
  // tests in the same order.
  for (const mem::AccessLog::Entry& e : log.sorted()) {
    uint32_t t = link_space(e.address);
    if (!in_image(t, config.link_address, executable.size()))
      outside.push_back(e.address & kPhysMask);
    else if (listed_already(t, config.extra_functions))
      listed.push_back(t);
  }
  // Removes duplicates, so that the totals count distinct addresses and not log entries. unique
  // drops only neighbours, hence the sort.
  for (auto* v : {&outside, &listed}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  s.targets_outside = outside.size();
  s.targets_listed = listed.size();
  return s;
}

// Returns an empty string when there are no candidates, so the caller can print the result without
// asking first.
std::string relocation_candidates_text(const SuggestedConfig& s) {
  if (s.relocations.empty()) return std::string();
  return "run-time copies of image code below the load address (candidate relocations):\n" +
         s.relocations;
}

std::string call_targets_text(const SuggestedConfig& s) {
  if (s.call_targets.empty()) return std::string();
  return "call targets discovery never reached (--suggest-config FILE writes this as TOML):\n" +
         s.call_targets;
}

namespace {

// What could not be compared or added, as comment lines; empty when the run
// was compared in full.
std::string suggestion_notes(const SuggestedConfig& s) {
  std::string notes;
  if (s.executable_empty)
    notes += "# Could not compare: the executable is empty, so no call target or copied region "
             "could be matched to the image.\n";
  if (s.untranslated_dropped != 0)
    notes += bounded<256>(
        "# Could not compare every call target: %llu untranslated calls went to targets the "
        "log had no room for; translate these and run again.\n",
        (unsigned long long)s.untranslated_dropped);
  // With an empty executable each target lies outside the image; the first note already covers
  // that case, so this one is held back.
  if (s.call_targets.empty() && !s.executable_empty && s.targets_outside != 0)
    notes += bounded<256>(
        "# %zu untranslated call target%s outside the image, which [functions] extra cannot "
        "take (see the report's hints).\n",
        s.targets_outside, s.targets_outside == 1 ? " lies" : "s lie");
  if (s.targets_listed != 0)
    notes += bounded<256>(
        "# %zu untranslated call target%s listed in [functions] extra already: translate "
        "again with this configuration.\n",
        s.targets_listed, s.targets_listed == 1 ? " is" : "s are");
  return notes;
}

// Empty suggestions alone are not enough. Targets outside the image, or an empty executable, also
// leave both texts empty, and then the claim that everything was translated would be wrong.
bool nothing_found(const SuggestedConfig& s) {
  return s.call_targets.empty() && s.relocations.empty() && !s.executable_empty &&
         s.untranslated_total == 0;
}

}  // namespace

// The notes are comment lines and can stand between the two tables without changing the TOML. A
// null stop reason is written as nothing.
std::string suggest_config_file_text(const std::string& program, const char* stop_reason,
                                     const SuggestedConfig& s) {
  std::string text = "# Suggested by " + program + " from a run that stopped: " +
                     (stop_reason ? stop_reason : "") + ".\n";
  text += s.call_targets;
  if (nothing_found(s))
    text += "# Nothing to add: every call target this run reached was already translated.\n";
  text += suggestion_notes(s);
  if (!s.relocations.empty())
    text += "\n# Regions the program copied out of the image and ran from somewhere else.\n" +
            s.relocations;
  return text;
}

// On success only stdout_line is set, on failure only error. Neither is printed here; that is left
// to the caller.
bool write_suggest_config(const std::string& path, const std::string& program,
                          const char* stop_reason, const SuggestedConfig& s,
                          std::string& stdout_line, std::string& error) {
  // Replaced whole, so a failure part way leaves the earlier file.
  std::string why;
  if (!files::write_file(path, suggest_config_file_text(program, stop_reason, s), why)) {
    error = "cannot write " + path + "\n";
    return false;
  }
  const char* what;
  if (!s.call_targets.empty() || !s.relocations.empty())
    what = "config to paste into the game's TOML, then rebuild";
  else if (nothing_found(s))
    what = "nothing to add";
  else
    what = "nothing to paste (see the notes in the file)";
  stdout_line = "wrote " + path + ": " + what + "\n";
  return true;
}

bool write_suggestion_outputs(const SuggestedConfig& suggested, const std::string& suggest_path,
                              const std::string& program, const char* stop_reason,
                              std::FILE* out, std::FILE* err) {
  // Relocation candidates go to the output stream even when a file is named, and before the file
  // is tried, so a failed write does not lose them.
  std::fputs(relocation_candidates_text(suggested).c_str(), out);
  // Without a file the call targets are printed instead; with one, the stream gets just the line
  // saying what was written.
  if (suggest_path.empty()) {
    std::fputs(call_targets_text(suggested).c_str(), out);
    return true;
  }
  std::string line, error;
  if (!write_suggest_config(suggest_path, program, stop_reason, suggested, line, error)) {
    std::fputs(error.c_str(), err);
    return false;
  }
  std::fputs(line.c_str(), out);
  return true;
}

}  // namespace kavri
