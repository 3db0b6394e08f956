// The title's configuration file: what to boot, how to check it, and the keys
// the ahead-of-time translator reads. Loaded once at start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace toml {
inline namespace v3 {
class node;
class table;
template <typename T>
class node_view;
}  // namespace v3
}  // namespace toml

namespace kavri {

// A region of the executable that the title copies elsewhere at run time.
struct Relocation {
  uint32_t source = 0;
  uint32_t size = 0;
  uint32_t dest = 0;
  std::vector<uint32_t> entries;  // `entry` first, then `entries`
  bool no_fold = false;
  bool overlay = false;
};

// Halfwords written into the BIOS work area after the boot state is set.
struct BiosRamPatch {
  uint32_t address = 0;
  std::vector<int16_t> words;
};

// Hue rotation of one button-icon texture (by content hash) in a window.
struct ButtonRecolour {
  uint64_t texture = 0;
  float hue = 0.0f;
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = -1;
  int32_t y1 = -1;
};

struct GameConfig {
  std::filesystem::path folder;
  std::string id;
  std::string title;
  std::string region;
  std::string product;
  std::string sha1_1st_read;
  std::string chd_sha1;
  std::optional<std::filesystem::path> disc_image;
  std::filesystem::path binary_path;
  uint32_t load_address = 0;
  uint32_t link_address = 0;
  uint32_t entry = 0;
  std::vector<Relocation> relocations;
  std::vector<uint32_t> extra_functions;
  std::vector<uint32_t> excluded_functions;
  std::optional<std::filesystem::path> symbols;
  bool pointers = true;
  bool sweep = true;
  std::map<uint32_t, std::string> hle;
  std::map<uint32_t, std::string> hooks;
  std::vector<BiosRamPatch> bios_ram;
  std::vector<ButtonRecolour> xbox_buttons;
};

// The largest configuration file that is read: far more than any title's
// function lists need.
inline constexpr uint64_t kConfigFileLimit = 8u << 20;

// Reads the file at `path`. On failure returns false with the message in
// `error` ("cannot open PATH", or "PATH: " and what went wrong: not a regular
// file, larger than kConfigFileLimit, or what the parse step said).
bool load_game_config(const std::filesystem::path& path, GameConfig& config, std::string& error);

// Parses a whole file's text; relative paths resolve against `folder`.
bool parse_game_config(const std::string& text, const std::filesystem::path& folder,
                       GameConfig& config, std::string& error);

// Reads the schema from a parsed root table, stopping at the first failure.
bool read_game_config(const toml::table& root, const std::filesystem::path& folder,
                      GameConfig& config, std::string& error);

// Key readers. `node` may view nothing (the key is absent); an absent optional
// key leaves the output untouched and succeeds.
bool read_string_key(toml::node_view<const toml::node> node, const std::string& name,
                     std::string& out, std::string& error, bool required);
bool read_u32_key(toml::node_view<const toml::node> node, const std::string& name, uint32_t& out,
                  std::string& error, bool required);
bool read_address_list(toml::node_view<const toml::node> node, const std::string& name,
                       std::vector<uint32_t>& out, std::string& error);
bool read_name_table(toml::node_view<const toml::node> node, const std::string& name,
                     std::map<uint32_t, std::string>& out, std::string& error);

}  // namespace kavri
