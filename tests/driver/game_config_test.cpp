// The configuration loader against a table of small files: every message,
// the conversions and the path handling. Python's tomllib independently says
// which fixtures are valid TOML at all.
#include "driver/game_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using kavri::GameConfig;

// The smallest [binary] table that loads. It gives no link_address, and it ends in a newline so
// that a case can append another table straight after it.
const char* kBinary =
    "[binary]\npath = \"1ST_READ.BIN\"\nload_address = 0x8C010000\nentry = 0x8C010000\n";

// The text ends inside [binary], so a bare key appended to it would become a key of that table.
// Cases therefore append whole tables with their own header, and put top-level keys such as hle =
// 3 in front.
std::string base(const std::string& game = "[game]\nid = \"t1\"\ntitle = \"T\"\n") {
  return game + kBinary;
}

// The process id keeps parallel test processes apart, but tests within one process share the
// folder. Each test that uses it removes it at its end, and an existing folder is accepted.
fs::path scratch_dir() {
  fs::path dir = fs::temp_directory_path() / ("kavri_config_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// Parses text with a fixed folder, against which relative paths are expected to resolve. Errors
// from this route begin with the message itself; the file path in front is seen only when
// load_game_config is used.
bool parse(const std::string& text, GameConfig& config, std::string& error) {
  return kavri::parse_game_config(text, "/games/t1", config, error);
}

// Opens [binary] with just a path, so the caller's lines decide which addresses are present.
// Passing only "entry = 0\n", for example, gives the missing load_address case.
std::string game_with_binary(const std::string& binary_lines) {
  return "[game]\nid = \"t1\"\ntitle = \"T\"\n[binary]\npath = \"x.bin\"\n" + binary_lines;
}

// One fixture and what two independent parsers make of it: message is for the loader, valid_toml
// for Python. A file can be valid TOML and still be refused, as game = 5 is.
struct Case {
  const char* name;
  std::string text;
  bool valid_toml;
  std::string message;  // empty: the file loads
};

// Names become file names, so they must be unique and free of white space: a repeated name would
// overwrite the earlier fixture, and the Python script splits its list at white space.
std::vector<Case> cases() {
  const std::string ok = base();
  // Several rows sit on a boundary. load_address = 3.5 is no integer, but 3.0 and true pass as 3
  // and 1 and are then refused as odd. The last BIOS word may start at 0x8C00FFFE and fills it up
  // to 0x8C00FFFF, so a second word runs past. 0x0C010000 aliases 0x8C010000 since they differ
  // only in the top bit, while 0x8C020000 is other RAM. bad_id_and_image has two errors and fixes
  // which is reported first.
  return {
      {"good", ok, true, ""},
      {"no_game", std::string(kBinary), true, "game.id is required"},
      {"game_number", std::string("game = 5\n") + kBinary, true, "game.id is required"},
      {"id_number", base("[game]\nid = 3\ntitle = \"T\"\n"), true, "game.id must be a string"},
      {"no_title", base("[game]\nid = \"a\"\n"), true, "game.title is required"},
      {"region_number", base("[game]\nid = \"a\"\ntitle = \"T\"\nregion = 1\n"), true,
       "game.region must be a string"},
      {"sha_bool", ok + "[disc]\nsha1_1st_read = true\n", true,
       "disc.sha1_1st_read must be a string"},
      {"chd_sha_array", ok + "[disc]\nchd_sha1 = []\n", true, "disc.chd_sha1 must be a string"},
      {"empty_id", base("[game]\nid = \"\"\ntitle = \"T\"\n"), true, ""},
      {"bad_id", base("[game]\nid = \"a.b\"\ntitle = \"T\"\n"), true,
       "game.id must be [A-Za-z0-9_-]+"},
      {"bad_id_and_image", base("[game]\nid = \"a.b\"\ntitle = \"T\"\n") + "[disc]\nimage = 4\n",
       true, "disc.image must be a string"},
      {"no_binary", "[game]\nid = \"a\"\ntitle = \"T\"\n", true, "binary.path is required"},
      {"path_number", "[game]\nid = \"a\"\ntitle = \"T\"\n[binary]\npath = 1\n", true,
       "binary.path must be a string"},
      {"no_load", game_with_binary("entry = 0\n"), true, "binary.load_address is required"},
      {"no_entry", game_with_binary("load_address = 0\n"), true, "binary.entry is required"},
      {"load_float_half", game_with_binary("load_address = 3.5\nentry = 0\n"), true,
       "binary.load_address must be an unsigned 32-bit integer"},
      {"load_negative", game_with_binary("load_address = -1\nentry = 0\n"), true,
       "binary.load_address must be an unsigned 32-bit integer"},
      {"load_text", game_with_binary("load_address = \"0\"\nentry = 0\n"), true,
       "binary.load_address must be an unsigned 32-bit integer"},
      {"load_too_big", game_with_binary("load_address = 0x100000000\nentry = 0\n"), true,
       "binary.load_address must be an unsigned 32-bit integer"},
      {"link_text", game_with_binary("load_address = 0\nlink_address = \"a\"\nentry = 0\n"), true,
       "binary.link_address must be an unsigned 32-bit integer"},
      {"alias_mirror",
       game_with_binary("load_address = 0x8C010000\nlink_address = 0x0C010000\nentry = 0\n"),
       true, ""},
      {"alias_other",
       game_with_binary("load_address = 0x8C010000\nlink_address = 0x8C020000\nentry = 0\n"),
       true, "binary.load_address and binary.link_address must alias the same RAM"},
      {"odd_load", game_with_binary("load_address = 3.0\nentry = 0\n"), true,
       "binary addresses must be even"},
      {"odd_entry", game_with_binary("load_address = 0\nentry = 0x8C010001\n"), true,
       "binary addresses must be even"},
      {"load_bool", game_with_binary("load_address = true\nentry = 0\n"), true,
       "binary addresses must be even"},
      {"relocations_text", "relocations = \"x\"\nbios_ram = 3\n" + ok, true, ""},
      {"relocations_numbers", "relocations = [1, 2]\n" + ok, true,
       "relocations entries must be tables"},
      {"relocation_no_dest", ok + "[[relocations]]\nsource = 1\nsize = 2\n", true,
       "relocations.dest is required"},
      {"relocation_bad_entry", ok + "[[relocations]]\nsource=1\nsize=2\ndest=3\nentry=-4\n", true,
       "relocations.entry must be an unsigned 32-bit integer"},
      {"relocation_bad_entries", ok + "[[relocations]]\nsource=1\nsize=2\ndest=3\nentries=5\n",
       true, "relocations.entries must be an array of addresses"},
      {"extra_not_list", ok + "[functions]\nextra = 1\n", true,
       "functions.extra must be an array of addresses"},
      {"exclude_bad_entry", ok + "[functions]\nexclude = [1, \"x\"]\n", true,
       "functions.exclude entries must be unsigned 32-bit integers"},
      {"symbols_number", ok + "[functions]\nsymbols = 1\n", true,
       "functions.symbols must be a string"},
      {"hle_not_table", "hle = 3\n" + ok, true, "hle must be a table of \"0xADDRESS\" = \"name\""},
      {"hle_bad_key", ok + "[hle]\n\"0x10z\" = \"f\"\n", true,
       "hle: key 0x10z must be an address and the value a name"},
      {"hle_empty_key", ok + "[hle]\n\"\" = \"f\"\n", true,
       "hle: key  must be an address and the value a name"},
      {"hooks_number_value", ok + "[hooks]\n16 = 1\n", true,
       "hooks: key 16 must be an address and the value a name"},
      {"hooks_negative_key", ok + "[hooks]\n\"-1\" = \"f\"\n", true,
       "hooks: key -1 must be an address and the value a name"},
      {"hooks_key_too_big", ok + "[hooks]\n\"0x100000000\" = \"f\"\n", true,
       "hooks: key 0x100000000 must be an address and the value a name"},
      {"bios_not_tables", "bios_ram = [1]\n" + ok, true, "bios_ram entries must be tables"},
      {"bios_no_address", ok + "[[bios_ram]]\nwords = [1]\n", true, "bios_ram.address is required"},
      {"bios_outside", ok + "[[bios_ram]]\naddress = 0x8C010000\nwords = [1]\n", true,
       "bios_ram.address must be even and inside 0x8C000000..0x8C00FFFF"},
      {"bios_odd", ok + "[[bios_ram]]\naddress = 0x8C000001\nwords = [1]\n", true,
       "bios_ram.address must be even and inside 0x8C000000..0x8C00FFFF"},
      {"bios_no_words", ok + "[[bios_ram]]\naddress = 0x8C000000\n", true,
       "bios_ram.words must be an array of 16-bit values"},
      {"bios_word_too_big", ok + "[[bios_ram]]\naddress = 0x8C000000\nwords = [65536]\n", true,
       "bios_ram.words values must be integers in -32768..65535"},
      {"bios_word_text", ok + "[[bios_ram]]\naddress = 0x8C000000\nwords = [\"1\"]\n", true,
       "bios_ram.words values must be integers in -32768..65535"},
      {"bios_last_word", ok + "[[bios_ram]]\naddress = 0x8C00FFFE\nwords = [1]\n", true, ""},
      {"bios_past_end", ok + "[[bios_ram]]\naddress = 0x8C00FFFE\nwords = [1, 2]\n", true,
       "bios_ram.words run past 0x8C00FFFF"},
      {"buttons_not_tables", "xbox_buttons = [\"a\"]\n" + ok, true,
       "xbox_buttons entries must be tables"},
      {"buttons_no_hue", ok + "[[xbox_buttons]]\ntexture = \"1a\"\n", true,
       "xbox_buttons entries need texture (hex hash) and hue (degrees)"},
      {"buttons_texture_number", ok + "[[xbox_buttons]]\ntexture = 26\nhue = 1\n", true,
       "xbox_buttons entries need texture (hex hash) and hue (degrees)"},
      {"buttons_rect_three", ok + "[[xbox_buttons]]\ntexture = \"1\"\nhue = 1\nrect = [1,2,3]\n",
       true, "xbox_buttons.rect must be [x0, y0, x1, y1]"},
      {"not_toml_key", ok + "[disc\nimage = \"a\"\n", false, "TOML parse error: "},
      {"not_toml_value", "[game]\nid = \"a\"\ntitle = \n", false, "TOML parse error: "},
      {"duplicate_key", "[game]\nid = \"a\"\nid = \"b\"\n", false, "TOML parse error: "},
  };
}

// Works in two passes: the loader takes the fixtures one by one while their paths are collected,
// then a single Python process judges them all in the same order.
TEST(GameConfig, MessagesForEachFile) {
  fs::path dir = scratch_dir();
  std::vector<Case> all = cases();
  std::string listing;
  for (const Case& c : all) {
    fs::path file = dir / (std::string(c.name) + ".toml");
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // the loader opens the file.
    std::ofstream(file, std::ios::binary) << c.text;
    listing += file.string() + "\n";

    // Declared inside the loop so that no field or message of one case can be mistaken for the
    // result of the next.
    GameConfig config;
    std::string error;
    bool ok = kavri::load_game_config(file, config, error);
    SCOPED_TRACE(c.name);
    // An empty message means the file must load. Nothing is left to compare then, but its path is
    // already in the listing for the Python pass.
    if (c.message.empty()) {
      EXPECT_TRUE(ok) << error;
      continue;
    }
    // An ASSERT here ends the whole test, not just this case: later fixtures and the Python pass
    // are skipped, and the scratch folder stays behind with the fixtures in it.
    ASSERT_FALSE(ok);
    std::string prefix = file.string() + ": ";
    // Must hold before the substr below, which throws if the error is shorter than the prefix.
    ASSERT_EQ(error.substr(0, prefix.size()), prefix);
    std::string rest = error.substr(prefix.size());
    // This message is only a marker for syntax errors and is matched as a beginning; the other
    // messages must match to the last character.
    if (c.message == "TOML parse error: ") {
      // The description is the library's; the line is where the error starts.
      EXPECT_EQ(rest.rfind(c.message, 0), 0u) << rest;
      // Only the presence of a position is checked here; ParseErrorNamesTheLine checks the number.
      EXPECT_NE(rest.find(" at line "), std::string::npos) << rest;
    } else {
      EXPECT_EQ(rest, c.message);
    }
  }

  // Which fixtures are TOML at all, by Python's own parser.
  fs::path list = dir / "list.txt";
  std::ofstream(list) << listing;
  // Prints one digit and a newline per path. Only TOMLDecodeError becomes 0; a missing tomllib or
  // an unreadable file raises something else, which ends Python with a non-zero status.
  std::string script =
      "import sys, tomllib\n"
      "for p in open(sys.argv[1]).read().split():\n"
      "    try:\n"
      "        tomllib.load(open(p, 'rb')); print(1)\n"
      "    except tomllib.TOMLDecodeError:\n"
      "        print(0)\n";
  fs::path py = dir / "check.py";
  std::ofstream(py) << script;
  // The paths go into the command unquoted, so the temporary folder's name must hold no white
  // space or shell characters.
  std::string cmd = "python3 " + py.string() + " " + list.string();
  const auto [status, out] = kavri::test::capture(cmd);
  ASSERT_EQ(status, 0) << "python3 with tomllib is needed";
  // Two bytes per fixture, the digit and its newline. An ASSERT because the loop below indexes the
  // output without a further check.
  ASSERT_EQ(out.size(), all.size() * 2);
  // The verdict on fixture i is at byte 2 * i: the third one, i = 2, is read from byte 4, past
  // "1\n1\n".
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(out[2 * i] == '1', all[i].valid_toml) << all[i].name;
  fs::remove_all(dir);
}

TEST(GameConfig, ParseErrorNamesTheLine) {
  GameConfig config;
  std::string error;
  ASSERT_FALSE(parse("[game]\nid = \"a\"\n\ntitle = = 3\n", config, error));
  EXPECT_EQ(error.rfind("TOML parse error: ", 0), 0u);
  EXPECT_NE(error.find(" at line 4"), std::string::npos) << error;
}

// Texts on which toml++ 3.3.0 fails its own assertion ("[\0]") or reaches a
// switch default it takes as unreachable (a character after a number that its
// white-space table does not expect): both are parse errors, and the
// sanitizer build of the fuzz targets runs the same texts.
TEST(GameConfig, LibraryFaultsAreParseErrors) {
  // The texts with a zero byte need an explicit length, since building a string from a plain
  // literal stops at the first zero and would leave just "[". The lengths 4 and 8 count that byte
  // and the newlines.
  const std::string texts[] = {std::string("[\0]\n", 4), "a = 1\xC8\xBB\n", "[game]\nid = \"a\"\nx = 2\xC8\xBB\n",
                               std::string("[a]\n[\0]\n", 8)};
  for (const std::string& text : texts) {
    GameConfig config;
    std::string error;
    EXPECT_FALSE(parse(text, config, error));
    EXPECT_EQ(error.rfind("TOML parse error: ", 0), 0u) << error;
  }
}

// When the file cannot be opened the message already names it, so the usual "path: " in front
// would give the path twice.
TEST(GameConfig, MissingFileHasNoPathPrefix) {
  GameConfig config;
  std::string error;
  EXPECT_FALSE(kavri::load_game_config("/nonexistent/dir/x.toml", config, error));
  EXPECT_EQ(error, "cannot open /nonexistent/dir/x.toml");
}

// Only a regular file of a bounded size is read: a pipe, a device or a huge
// file is refused before any of it is read.
TEST(GameConfig, ReadsOnlyBoundedRegularFiles) {
  fs::path dir = scratch_dir();
  const fs::path fifo = dir / "fifo.toml", big = dir / "big.toml", exact = dir / "exact.toml";
  // mkfifo fails if the name exists, and a pipe may be left in the folder by a run that stopped
  // early.
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(big) << base();
  // Growing the file fills it with zero bytes and needs no 8 MiB buffer. One byte over the limit
  // is the smallest size that must be refused.
  fs::resize_file(big, kavri::kConfigFileLimit + 1);
  // Exactly at the limit it is read (and parsed: zero bytes after the keys
  // are not TOML, so a parse error, not a size error).
  std::ofstream(exact) << base();
  fs::resize_file(exact, kavri::kConfigFileLimit);
  // Hides the outer Case within this test. Here error is the complete text, path included, and the
  // sizes are spelled out in it: a change of kConfigFileLimit has to be made here as well.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {fifo.string(), fifo.string() + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {dir.string(), dir.string() + ": not a regular file"},
      {big.string(), big.string() + ": 8388609 bytes, more than a configuration file may hold (8388608)"},
  };
  // A loader that opened the pipe for reading would wait for a writer that never comes, and
  // /dev/zero has no end, so a regression here may show as a hang instead of a failed check.
  for (const Case& c : cases) {
    GameConfig config;
    std::string error;
    EXPECT_FALSE(kavri::load_game_config(c.path, config, error));
    EXPECT_EQ(error, c.error);
  }
  GameConfig config;
  std::string error;
  EXPECT_FALSE(kavri::load_game_config(exact, config, error));
  EXPECT_EQ(error.rfind(exact.string() + ": TOML parse error: ", 0), 0u) << error;
  fs::remove_all(dir);
}

// One text that sets nearly every field, mixing ordinary values with ones that are converted or
// fall back to a default, so the expectations below also fix the conversion rules.
TEST(GameConfig, FieldsAndPaths) {
  std::string text =
      "[game]\nid = \"t-1_A\"\ntitle = \"Title\"\nregion = \"Europe\"\nproduct = \"P1\"\n"
      "[disc]\nimage = \"disc/t.gdi\"\nsha1_1st_read = \"AB\"\nchd_sha1 = \"cd\"\n"
      "[binary]\npath = \"/abs/1ST_READ.BIN\"\nload_address = 0x8C010000\nentry = 0x8C010100\n"
      "[[relocations]]\nsource = 0x8C100000\nsize = 0x100\ndest = 0x8C200000\n"
      "entry = 0x8C020000\nentries = [0x8C020100]\nno_fold = 1\noverlay = \"yes\"\n"
      "[functions]\nextra = [1, 2.0, true]\nexclude = [0xFFFFFFFF]\nsymbols = \"syms.txt\"\n"
      "pointers = false\nsweep = 0\n"
      "[hle]\n0x8C001000 = \"a\"\n16 = \"b\"\n0x10 = \"c\"\n"
      "[hooks]\n010 = \"oct\"\n"
      "[[bios_ram]]\naddress = 0xAC000010\nwords = [-32768, 65535, 1]\n"
      "[[bios_ram]]\naddress = 0x8C000000\nwords = []\n"
      "[[xbox_buttons]]\ntexture = \"1a2b\"\nhue = 120\n"
      "[[xbox_buttons]]\ntexture = \"0xFFzz\"\nhue = -1.5\nrect = [0, \"t\", 8.5, 16]\n"
      "[[xbox_buttons]]\ntexture = \"2\"\nhue = 0\nrect = \"whole\"\n";
  GameConfig c;
  std::string error;
  ASSERT_TRUE(parse(text, c, error)) << error;
  EXPECT_EQ(c.folder, fs::path("/games/t1"));
  EXPECT_EQ(c.id, "t-1_A");
  EXPECT_EQ(c.title, "Title");
  EXPECT_EQ(c.region, "Europe");
  EXPECT_EQ(c.product, "P1");
  EXPECT_EQ(c.sha1_1st_read, "AB");
  EXPECT_EQ(c.chd_sha1, "cd");
  ASSERT_TRUE(c.disc_image);
  // A relative path is joined to the configuration's folder, whereas the absolute binary path
  // below is kept as given.
  EXPECT_EQ(*c.disc_image, fs::path("/games/t1/disc/t.gdi"));
  EXPECT_EQ(c.binary_path, fs::path("/abs/1ST_READ.BIN"));
  EXPECT_EQ(c.load_address, 0x8C010000u);
  // The text has no link_address; it then equals load_address.
  EXPECT_EQ(c.link_address, 0x8C010000u);
  EXPECT_EQ(c.entry, 0x8C010100u);
  ASSERT_EQ(c.relocations.size(), 1u);
  EXPECT_EQ(c.relocations[0].source, 0x8C100000u);
  EXPECT_EQ(c.relocations[0].size, 0x100u);
  EXPECT_EQ(c.relocations[0].dest, 0x8C200000u);
  // The single entry comes first, followed by the entries list, in one vector.
  EXPECT_EQ(c.relocations[0].entries, (std::vector<uint32_t>{0x8C020000, 0x8C020100}));
  // The number 1 counts as true for a flag, just as sweep = 0 below counts as false.
  EXPECT_TRUE(c.relocations[0].no_fold);
  EXPECT_FALSE(c.relocations[0].overlay);  // a text keeps the default
  // 2.0 is taken as 2 and true as 1, the same conversions that apply to the binary addresses.
  EXPECT_EQ(c.extra_functions, (std::vector<uint32_t>{1, 2, 1}));
  EXPECT_EQ(c.excluded_functions, (std::vector<uint32_t>{0xFFFFFFFF}));
  ASSERT_TRUE(c.symbols);
  EXPECT_EQ(*c.symbols, fs::path("/games/t1/syms.txt"));
  EXPECT_FALSE(c.pointers);
  EXPECT_FALSE(c.sweep);
  // "0x10" and "16" are one address; the later key in key order wins.
  EXPECT_EQ(c.hle, (std::map<uint32_t, std::string>{{0x8C001000, "a"}, {16, "b"}}));
  // A key with a leading zero is read as octal: 010 is address 8, not 10 or 16.
  EXPECT_EQ(c.hooks, (std::map<uint32_t, std::string>{{8, "oct"}}));
  ASSERT_EQ(c.bios_ram.size(), 2u);
  // The address is kept as written: 0xAC000010 passes the range check as a mirror of 0x8C000010
  // but is not rewritten to it.
  EXPECT_EQ(c.bios_ram[0].address, 0xAC000010u);
  ASSERT_EQ(c.bios_ram[0].words.size(), 3u);
  // The casts compare bit patterns whatever the element's signedness: -32768 is stored as 0x8000
  // and 65535 as 0xFFFF.
  EXPECT_EQ(static_cast<uint16_t>(c.bios_ram[0].words[0]), 0x8000);
  EXPECT_EQ(static_cast<uint16_t>(c.bios_ram[0].words[1]), 0xFFFF);
  // An empty list is a valid words array; only a missing one is refused, as bios_no_words shows.
  EXPECT_TRUE(c.bios_ram[1].words.empty());
  ASSERT_EQ(c.xbox_buttons.size(), 3u);
  // The hash is read as hexadecimal with or without the 0x prefix.
  EXPECT_EQ(c.xbox_buttons[0].texture, 0x1A2Bu);
  EXPECT_EQ(c.xbox_buttons[0].hue, 120.0f);
  EXPECT_EQ(c.xbox_buttons[0].x0, 0);
  EXPECT_EQ(c.xbox_buttons[0].y0, 0);
  // Without a rect the far corner is -1, -1, which no coordinate in this text uses, so the default
  // can be told from a given rectangle.
  EXPECT_EQ(c.xbox_buttons[0].x1, -1);
  EXPECT_EQ(c.xbox_buttons[0].y1, -1);
  // Reading stops at the first character that is not a hex digit, so "0xFFzz" gives 0xFF.
  EXPECT_EQ(c.xbox_buttons[1].texture, 0xFFu);
  EXPECT_EQ(c.xbox_buttons[1].hue, -1.5f);
  EXPECT_EQ(c.xbox_buttons[1].x0, 0);
  // Of [0, "t", 8.5, 16] only the whole numbers survive. The text and the fraction each become 0,
  // so 8.5 is not rounded to 8, and the entry is still accepted.
  EXPECT_EQ(c.xbox_buttons[1].y0, 0);
  EXPECT_EQ(c.xbox_buttons[1].x1, 0);
  EXPECT_EQ(c.xbox_buttons[1].y1, 16);
  // A rect that is not an array leaves the defaults in place, unlike an array of the wrong length,
  // which is an error (buttons_rect_three).
  EXPECT_EQ(c.xbox_buttons[2].x1, -1);
}

TEST(GameConfig, RelativeFileFolderAndFreshRecord) {
  // A file named without a folder resolves its paths against the current one.
  GameConfig c;
  // A leftover value put in beforehand, to show that parsing does not add to what the record held.
  c.extra_functions = {99};
  std::string error;
  ASSERT_TRUE(kavri::parse_game_config(base(), "", c, error)) << error;
  EXPECT_EQ(c.binary_path, fs::path("1ST_READ.BIN"));
  EXPECT_TRUE(c.extra_functions.empty());  // replaced whole
  // An optional path that is not given stays unset; it does not turn into the folder itself.
  EXPECT_FALSE(c.disc_image);
}

}  // namespace
