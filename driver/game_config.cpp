// Configuration loader. toml++ is used header-only and without exceptions, so
// a bad file comes back as a parse result, never as a throw; its internal
// checks are made into parse errors too (driver/toml_checked.h).
#include "driver/game_config.h"

#include "driver/toml_checked.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/files/host_file.h"

namespace kavri {

namespace toml_checks {

// Aborts rather than returns, because the library's code after such a point assumes it is never
// reached. The message goes out first, as abort gives no position of its own.
void stop_at_unreachable(const char* file, int line) noexcept {
  std::fprintf(stderr, "the TOML library reached a point it takes as unreachable (%s:%d)\n", file, line);
  std::abort();
}

}  // namespace toml_checks

namespace {

using View = toml::node_view<const toml::node>;

// Lossless conversion to a signed 64-bit integer: integers as they are,
// finite floats that are exactly integral, booleans as 0 or 1.
std::optional<int64_t> as_int64(const toml::node* node) {
  // A view of a missing key holds a null node, so absence and a wrong type both come back as
  // nothing; callers that must tell them apart test the node first.
  if (!node) return std::nullopt;
  if (const auto* i = node->as_integer()) return i->get();
  if (const auto* f = node->as_floating_point()) {
    double d = f->get();
    // 2^63 itself does not fit; everything below it that is integral does.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0)
      return std::nullopt;
    // The cast is defined only because the test above has removed NaN, infinities, fractions and
    // values outside the signed range. 3.0 gives 3, while 3.5 has already been refused.
    return static_cast<int64_t>(d);
  }
  if (const auto* b = node->as_boolean()) return b->get() ? 1 : 0;
  return std::nullopt;
}

// Takes whatever as_int64 converts, then narrows the range: 4096.0 reads as 4096 and true as 1,
// while -1 and 0x100000000 give nothing.
std::optional<uint32_t> as_u32(const toml::node* node) {
  auto v = as_int64(node);
  if (!v || *v < 0 || *v > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

// Booleans as they are, integers as true when non-zero, anything else keeps
// the default.
void read_bool_key(View node, bool& out) {
  const toml::node* n = node.node();
  if (!n) return;
  if (const auto* b = n->as_boolean()) {
    out = b->get();
  } else if (const auto* i = n->as_integer()) {
    out = i->get() != 0;
  }
}

// Keeps the low 32 bits instead of checking the range, so -1 stays -1 and 0x100000005 becomes 5. A
// fraction, a string or another type gives 0, and no error is raised.
int32_t as_rect_coordinate(const toml::node& node) {
  if (const auto* i = node.as_integer()) return static_cast<int32_t>(static_cast<uint64_t>(i->get()));
  if (node.is_floating_point() || node.is_boolean()) {
    if (auto v = as_int64(&node)) return static_cast<int32_t>(static_cast<uint64_t>(*v));
  }
  return 0;
}

// An address written as a table key: decimal, 0x hexadecimal or leading-zero
// octal, wholly consumed and within 32 bits.
std::optional<uint32_t> parse_key_address(const std::string& key) {
  if (key.empty()) return std::nullopt;
  // strtoul would accept leading blanks and a sign (wrapping "-1" to a huge
  // value); an address key has neither.
  unsigned char c0 = static_cast<unsigned char>(key[0]);
  if (c0 < '0' || c0 > '9') return std::nullopt;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would make a
  // good key look bad.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(key.c_str(), &end, 0);
  // The end pointer must reach the end of the key, which refuses trailing text: "0x8Czz" stops at
  // the first z, and "089" stops after the 0 because 8 is not an octal digit.
  if (errno != 0 || end != key.c_str() + key.size() || v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// An absolute second path replaces the folder, by the rule of the path operator, so a
// configuration may name files outside its own folder.
std::filesystem::path join(const std::filesystem::path& folder, const std::string& rel) {
  return folder / std::filesystem::path(rel);
}

}  // namespace

// Absence succeeds unless the key is required, and then leaves out untouched, so the caller's
// default survives. A value of the wrong type fails even for an optional key. The name serves only
// the error text; the lookup was done by the caller.
bool read_string_key(View node, const std::string& name, std::string& out, std::string& error,
                     bool required) {
  const toml::node* n = node.node();
  if (!n) {
    if (!required) return true;
    error = name + " is required";
    return false;
  }
  if (const auto* s = n->as_string()) {
    out = s->get();
    return true;
  }
  error = name + " must be a string";
  return false;
}

// Follows the same contract as read_string_key: out is written only on success, and an absent
// optional key keeps its earlier value.
bool read_u32_key(View node, const std::string& name, uint32_t& out, std::string& error,
                  bool required) {
  const toml::node* n = node.node();
  if (!n) {
    if (!required) return true;
    error = name + " is required";
    return false;
  }
  if (auto v = as_u32(n)) {
    out = *v;
    return true;
  }
  error = name + " must be an unsigned 32-bit integer";
  return false;
}

// Appends to out without clearing it, which lets the relocation reader put a single entry in front
// of the list. A bad element stops the loop with the earlier ones already added, so a caller must
// discard the result on failure.
bool read_address_list(View node, const std::string& name, std::vector<uint32_t>& out,
                       std::string& error) {
  const toml::node* n = node.node();
  if (!n) return true;
  const toml::array* arr = n->as_array();
  if (!arr) {
    error = name + " must be an array of addresses";
    return false;
  }
  for (const toml::node& element : *arr) {
    auto v = as_u32(&element);
    if (!v) {
      error = name + " entries must be unsigned 32-bit integers";
      return false;
    }
    out.push_back(*v);
  }
  return true;
}

bool read_name_table(View node, const std::string& name, std::map<uint32_t, std::string>& out,
                     std::string& error) {
  const toml::node* n = node.node();
  if (!n) return true;
  const toml::table* table = n->as_table();
  if (!table) {
    error = name + " must be a table of \"0xADDRESS\" = \"name\"";
    return false;
  }
  for (const auto& [key, value] : *table) {
    std::string text(key.str());
    auto address = parse_key_address(text);
    const auto* s = value.as_string();
    if (!address || !s) {
      error = name + ": key " + text + " must be an address and the value a name";
      return false;
    }
    // Keys are compared as numbers here, so "0x10" and "16" share one slot and the one visited
    // last gives the name.
    out[*address] = s->get();
  }
  return true;
}

// Checks the sections in order and stops at the first problem, leaving config partly filled with
// error set. Lists are appended to, so config must be freshly constructed on entry;
// parse_game_config sees to that.
bool read_game_config(const toml::table& root, const std::filesystem::path& folder,
                      GameConfig& config, std::string& error) {
  // Lookups through a view can be chained: if the whole [game] table is missing, top["game"]["id"]
  // is an empty view, and the reader reports the key as required.
  View top{root};
  config.folder = folder;

  if (!read_string_key(top["game"]["id"], "game.id", config.id, error, true)) return false;
  if (!read_string_key(top["game"]["title"], "game.title", config.title, error, true)) return false;
  if (!read_string_key(top["game"]["region"], "game.region", config.region, error, false))
    return false;
  if (!read_string_key(top["game"]["product"], "game.product", config.product, error, false))
    return false;
  if (!read_string_key(top["disc"]["sha1_1st_read"], "disc.sha1_1st_read", config.sha1_1st_read,
                       error, false))
    return false;
  if (!read_string_key(top["disc"]["chd_sha1"], "disc.chd_sha1", config.chd_sha1, error, false))
    return false;

  std::string image;
  if (!read_string_key(top["disc"]["image"], "disc.image", image, error, false)) return false;
  // Joined only when given, since joining an empty string would yield the folder itself and make
  // the image look configured.
  if (!image.empty()) config.disc_image = join(folder, image);

  for (char c : config.id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) {
      error = "game.id must be [A-Za-z0-9_-]+";
      return false;
    }
  }

  std::string binary;
  if (!read_string_key(top["binary"]["path"], "binary.path", binary, error, true)) return false;
  if (!read_u32_key(top["binary"]["load_address"], "binary.load_address", config.load_address,
                    error, true))
    return false;
  // Presence is noted apart from the value, so that an explicit link address of 0 is not mistaken
  // for an absent one.
  bool have_link = static_cast<bool>(top["binary"]["link_address"]);
  if (!read_u32_key(top["binary"]["link_address"], "binary.link_address", config.link_address,
                    error, false))
    return false;
  if (!read_u32_key(top["binary"]["entry"], "binary.entry", config.entry, error, true)) return false;
  config.binary_path = join(folder, binary);
  if (!have_link) config.link_address = config.load_address;
  // The mask drops the top three bits, which on the SH-4 select the segment and not the memory:
  // 0x8C010000 and 0xAC010000 both reduce to 0x0C010000 and are accepted together.
  if ((config.load_address & 0x1FFFFFFF) != (config.link_address & 0x1FFFFFFF)) {
    error = "binary.load_address and binary.link_address must alias the same RAM";
    return false;
  }
  // SH-4 instructions are 16 bits wide and aligned to 2 bytes. The link address needs no test of
  // its own, because the alias check has just shown that its low bits equal those of the load
  // address.
  if ((config.load_address & 1) || (config.entry & 1)) {
    error = "binary addresses must be even";
    return false;
  }

  // as_array gives null for a missing key, so a configuration without relocations passes straight
  // over this block.
  if (const toml::array* relocations = root["relocations"].as_array()) {
    for (const toml::node& element : *relocations) {
      const toml::table* t = element.as_table();
      if (!t) {
        error = "relocations entries must be tables";
        return false;
      }
      View r{*t};
      Relocation reloc;
      if (!read_u32_key(r["source"], "relocations.source", reloc.source, error, true)) return false;
      if (!read_u32_key(r["size"], "relocations.size", reloc.size, error, true)) return false;
      if (!read_u32_key(r["dest"], "relocations.dest", reloc.dest, error, true)) return false;
      // The single entry is optional, hence the test before a read that demands it. It is stored
      // before the list below, so it comes first in entries when both are given.
      if (r["entry"]) {
        uint32_t entry = 0;
        if (!read_u32_key(r["entry"], "relocations.entry", entry, error, true)) return false;
        reloc.entries.push_back(entry);
      }
      if (!read_address_list(r["entries"], "relocations.entries", reloc.entries, error))
        return false;
      read_bool_key(r["no_fold"], reloc.no_fold);
      read_bool_key(r["overlay"], reloc.overlay);
      config.relocations.push_back(std::move(reloc));
    }
  }

  if (!read_address_list(top["functions"]["extra"], "functions.extra", config.extra_functions,
                         error))
    return false;
  if (!read_address_list(top["functions"]["exclude"], "functions.exclude",
                         config.excluded_functions, error))
    return false;
  std::string symbols;
  if (!read_string_key(top["functions"]["symbols"], "functions.symbols", symbols, error, false))
    return false;
  if (!symbols.empty()) config.symbols = join(folder, symbols);
  read_bool_key(top["functions"]["pointers"], config.pointers);
  read_bool_key(top["functions"]["sweep"], config.sweep);

  if (!read_name_table(top["hle"], "hle", config.hle, error)) return false;
  if (!read_name_table(top["hooks"], "hooks", config.hooks, error)) return false;

  if (const toml::array* patches = root["bios_ram"].as_array()) {
    for (const toml::node& element : *patches) {
      const toml::table* t = element.as_table();
      if (!t) {
        error = "bios_ram entries must be tables";
        return false;
      }
      View p{*t};
      BiosRamPatch patch;
      if (!read_u32_key(p["address"], "bios_ram.address", patch.address, error, true)) return false;
      // The mask ignores the three segment bits and the low 16 bits, leaving the 64 KB block to
      // compare. 0x8C001000 and 0xAC001000 pass; 0x8C010000 is one block too far.
      if ((patch.address & 0x1FFF0000) != 0x0C000000 || (patch.address & 1)) {
        error = "bios_ram.address must be even and inside 0x8C000000..0x8C00FFFF";
        return false;
      }
      const toml::array* words = p["words"].as_array();
      if (!words) {
        error = "bios_ram.words must be an array of 16-bit values";
        return false;
      }
      for (const toml::node& w : *words) {
        auto v = as_int64(&w);
        // Both signed and unsigned spellings of a 16-bit word are allowed; -1 and 65535 end up as
        // the same stored bits.
        if (!v || *v < -32768 || *v > 65535) {
          error = "bios_ram.words values must be integers in -32768..65535";
          return false;
        }
        patch.words.push_back(static_cast<int16_t>(static_cast<uint16_t>(*v & 0xFFFF)));
      }
      // Each word takes two bytes. One word at 0x8C00FFFE sums to exactly 0x10000 and fits; a
      // second makes 0x10002 and is refused. The sum is 64-bit so that a long list cannot wrap
      // past the test.
      if (2 * static_cast<uint64_t>(patch.words.size()) + (patch.address & 0xFFFF) > 0x10000) {
        error = "bios_ram.words run past 0x8C00FFFF";
        return false;
      }
      config.bios_ram.push_back(std::move(patch));
    }
  }

  if (const toml::array* buttons = root["xbox_buttons"].as_array()) {
    for (const toml::node& element : *buttons) {
      const toml::table* t = element.as_table();
      if (!t) {
        error = "xbox_buttons entries must be tables";
        return false;
      }
      View b{*t};
      const toml::node* texture = b["texture"].node();
      const toml::node* hue = b["hue"].node();
      std::optional<double> hue_value;
      if (hue) {
        if (const auto* f = hue->as_floating_point()) {
          hue_value = f->get();
        } else if (const auto* i = hue->as_integer()) {
          int64_t v = i->get();
          // A double holds every integer up to 2^53 exactly. A larger one leaves hue_value empty
          // and so fails the entry below.
          constexpr int64_t kLimit = int64_t{1} << 53;
          if (v >= -kLimit && v <= kLimit) hue_value = static_cast<double>(v);
        }
      }
      // Establishes what the conversions below rely on: as_string would give null for another
      // type, and hue_value would hold nothing to read.
      if (!texture || !texture->is_string() || !hue_value) {
        error = "xbox_buttons entries need texture (hex hash) and hue (degrees)";
        return false;
      }
      ButtonRecolour recolour;
      recolour.texture = std::strtoull(texture->as_string()->get().c_str(), nullptr, 16);
      recolour.hue = static_cast<float>(*hue_value);
      // The rectangle is optional; without it the coordinates keep the values ButtonRecolour
      // starts with.
      if (const toml::array* rect = b["rect"].as_array()) {
        if (rect->size() != 4) {
          error = "xbox_buttons.rect must be [x0, y0, x1, y1]";
          return false;
        }
        recolour.x0 = as_rect_coordinate((*rect)[0]);
        recolour.y0 = as_rect_coordinate((*rect)[1]);
        recolour.x1 = as_rect_coordinate((*rect)[2]);
        recolour.y1 = as_rect_coordinate((*rect)[3]);
      }
      config.xbox_buttons.push_back(recolour);
    }
  }
  return true;
}

bool parse_game_config(const std::string& text, const std::filesystem::path& folder,
                       GameConfig& config, std::string& error) {
  // The flag outlives a single parse, so it is cleared first; otherwise one bad text would cause
  // later good ones to be refused.
  toml_checks::tripped = false;
  toml::parse_result result = toml::parse(std::string_view(text));
  if (!result) {
    const toml::parse_error& err = result.error();
    error = "TOML parse error: " + std::string(err.description()) + " at line " +
            std::to_string(err.source().begin.line);
    return false;
  }
  if (toml_checks::tripped) {
    // The parser failed one of its own checks on the way, so what it built
    // cannot be trusted even though it reported no error.
    error = "TOML parse error: the text trips a fault of the TOML library, so it is not read";
    return false;
  }
  // Reset only once the text has parsed, so a syntax error leaves the caller's configuration as it
  // was. From here on a failure can leave it partly filled.
  config = GameConfig{};
  return read_game_config(result.table(), folder, config, error);
}

bool load_game_config(const std::filesystem::path& path, GameConfig& config, std::string& error) {
  std::string text;
  const files::FileRead read = files::read_file(path.string(), kConfigFileLimit, text);
  // These two outcomes share one short message. Any other unsuccessful read is described below
  // together with the size limit.
  if (read.status == files::ReadStatus::missing || read.status == files::ReadStatus::failed) {
    error = "cannot open " + path.string();
    return false;
  }
  if (!read) {
    error = path.string() + ": " + files::describe(read, kConfigFileLimit, "a configuration file");
    return false;
  }
  // Relative paths in the file are resolved against the file's own folder, not the working
  // directory.
  std::filesystem::path folder = path.parent_path();
  if (!parse_game_config(text, folder, config, error)) {
    // The inner message knows only the key or the TOML line, so the file's path is put in front of
    // it here.
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

}  // namespace kavri
