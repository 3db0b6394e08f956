// The suggested configuration: call targets for [functions] extra, copies of
// image code below the load address for [[relocations]], the file around
// them, and that both the translator's loader and Python's tomllib read it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/system.h"
#include "driver/game_config.h"
#include "driver/suggest_config.h"
#include "tests/report/test_files.h"

namespace kavri {
namespace {

using report_test::read_file;
using report_test::ScratchDir;

const std::string kHeader =
    "# Call targets this run reached that the translator had not found. Paste into the game's\n"
    "# TOML, rebuild, and run again: each one seeds discovery, which usually finds more than\n"
    "# the one function. Addresses are in link space, which is what [functions] expects.\n"
    "[functions]\n";

mem::AccessLog targets(std::initializer_list<std::pair<uint32_t, int>> calls) {
  mem::AccessLog log;
  for (auto [address, count] : calls)
    for (int i = 0; i < count; ++i) log.record(address, 4, false);
  return log;
}

TEST(SuggestConfig, CallTargetsInsideTheImage) {
  ASSERT_EQ(kHeader.size(), 273u);
  struct Case {
    const char* name;
    uint32_t link;
    std::vector<uint32_t> extra;
    std::string text;
  };
  const std::string two = kHeader +
                          "extra = [0x0C020000,  # called 3 times\n"
                          "         0x0C0300A0]  # called 1 time\n";
  const Case cases[] = {
      {"link space", 0x0C010000, {}, two},
      // The default link address is the 0x8C... load address; the image is
      // the same place.
      {"cached link address", 0x8C010000, {}, two},
      {"listed already", 0x0C010000, {0x8C020000},
       kHeader + "extra = [0x0C0300A0]  # called 1 time\n"},
      {"all listed", 0x0C010000, {0x0C020000, 0xAC0300A0}, ""},
  };
  // 0x8C200000 lies past the image; 0xA0000000 reads as 0x0C000000, below it;
  // 0x00001000 is the boot ROM's.
  mem::AccessLog log = targets(
      {{0x8C020000, 3}, {0x8C0300A0, 1}, {0x8C200000, 2}, {0xA0000000, 1}, {0x00001000, 1}});
  for (const Case& c : cases)
    EXPECT_EQ(suggest_call_targets(log, c.link, 0x112000, c.extra), c.text) << c.name;

  // Mirrors of one target are both kept, in order of their call counts.
  mem::AccessLog mirrors = targets({{0x8C020000, 2}, {0xAC020000, 1}});
  EXPECT_EQ(suggest_call_targets(mirrors, 0x8C010000, 0x20000, {}),
            kHeader + "extra = [0x0C020000,  # called 1 time\n"
                      "         0x0C020000]  # called 2 times\n");
  EXPECT_EQ(suggest_call_targets(mem::AccessLog{}, 0x8C010000, 0x20000, {}), "");
}

struct Scene {
  static constexpr uint32_t kLink = 0x8C010000;
  System machine;
  std::vector<uint8_t> exe;
  std::vector<uint8_t> snapshot;
  uint8_t* ram = machine.memory.main_ram.data();

  explicit Scene(size_t size = 0x4000) : exe(size) {
    std::mt19937 rng(11);
    for (uint8_t& b : exe) b = uint8_t(1 + rng() % 255);
    std::memcpy(ram + 0x10000, exe.data(), exe.size());
    snapshot.assign(ram + kRamSnapshotStart, ram + kRamSnapshotEnd);
  }
  void copy(uint32_t ram_offset, uint32_t exe_offset, size_t n) {
    std::memcpy(ram + ram_offset, exe.data() + exe_offset, n);
  }
  std::string find(uint32_t load = kLink, const std::vector<Relocation>& configured = {}) {
    return find_relocations(ram, exe, kLink, load, snapshot, configured);
  }
};

std::string relocation(uint32_t dest, uint32_t source, size_t length) {
  char text[256];
  std::snprintf(text, sizeof text,
                "  [[relocations]]  # RAM 0x%08x reproduces image 0x%08x for %zu bytes\n"
                "  source = 0x%08X\n  size = 0x%zX\n  dest = 0x%08X\n",
                dest, source, length, source, (length + 3) & ~size_t(3), dest);
  return text;
}

TEST(SuggestConfig, RelocationsByLength) {
  struct Case {
    size_t length;
    bool reported;
  };
  for (Case c : {Case{47, false}, Case{48, true}, Case{50, true}}) {
    Scene s;
    s.copy(0x1000, 0x800, c.length);
    EXPECT_EQ(s.find(), c.reported ? relocation(0x8C001000, 0x8C010800, c.length) : "") << c.length;
  }
  // After a 50-byte run the scan goes on 48 bytes further and finds the next.
  Scene s;
  s.copy(0x1000, 0x800, 50);
  s.copy(0x1034, 0x2000, 64);
  EXPECT_EQ(s.find(), relocation(0x8C001000, 0x8C010800, 50) + relocation(0x8C001034, 0x8C012000, 64));
}

TEST(SuggestConfig, RelocationsLeftOut) {
  // Bytes the BIOS boot state placed at 0x8000 or above before the load.
  Scene before;
  before.copy(0x9000, 0x100, 64);
  before.snapshot.assign(before.ram + kRamSnapshotStart, before.ram + kRamSnapshotEnd);
  EXPECT_EQ(before.find(), "");
  // The same bytes copied there after the load are reported.
  Scene after;
  after.copy(0x9000, 0x100, 64);
  EXPECT_EQ(after.find(), relocation(0x8C009000, 0x8C010100, 64));

  // A region configured already, in either form of its destination.
  for (uint32_t dest : {0x8C004000u, 0x0C004000u, 0xAC004000u}) {
    Scene s;
    s.copy(0x4000, 0x100, 64);
    s.copy(0x4F00, 0x400, 64);
    s.copy(0x5000, 0x800, 64);
    EXPECT_EQ(s.find(Scene::kLink, {Relocation{0x8C010100, 0x1000, dest}}),
              relocation(0x8C005000, 0x8C010800, 64))
        << std::hex << dest;
  }

  // The scan stops below the load address: 0x8C008000 scans 0-0x7FFF, and a
  // run is cut where the region ends.
  Scene low;
  low.copy(0x7FC0, 0x100, 128);
  EXPECT_EQ(low.find(0x8C008000), relocation(0x8C007FC0, 0x8C010100, 64));
  EXPECT_EQ(low.find(0x8C000008), "");  // fewer than 16 bytes below the image

  // Blocks of four equal words are not indexed, so runs of one value are not
  // mistaken for copies.
  Scene flat(0x2000);
  std::memset(flat.exe.data() + 0x100, 0x09, 0x200);
  std::memset(flat.ram + 0x3000, 0x09, 0x200);
  EXPECT_EQ(flat.find(), "");
}

GameConfig config_for(const Scene& s) {
  GameConfig c;
  c.link_address = Scene::kLink;
  c.load_address = Scene::kLink;
  return c;
}

TEST(SuggestConfig, FileSaysWhatWasFoundOrWhyNot) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<uint32_t> targets;
    bool empty_image;
    std::string body;  // after the first line
    const char* stdout_end;
  };
  const Case cases[] = {
      {"nothing", {}, false,
       "# Nothing to add: every call target this run reached was already translated.\n",
       "nothing to add"},
      {"target in the image", {0x8C010100}, false,
       kHeader + "extra = [0x0C010100]  # called 1 time\n",
       "config to paste into the game's TOML, then rebuild"},
      {"target outside", {0x8C400000}, false,
       "# 1 untranslated call target lies outside the image, which [functions] extra cannot take "
       "(see the report's hints).\n",
       "nothing to paste (see the notes in the file)"},
      {"no executable", {0x8C010100}, true,
       "# Could not compare: the executable is empty, so no call target or copied region could "
       "be matched to the image.\n",
       "nothing to paste (see the notes in the file)"},
  };
  for (const Case& c : cases) {
    Scene s;
    if (c.empty_image) s.exe.clear();
    for (uint32_t t : c.targets) s.machine.untranslated_targets.record(t, 4, false);
    SuggestedConfig suggested = suggest_config(s.machine, s.exe, config_for(s), s.snapshot);
    std::string path = dir.file("s.toml");
    std::string out, error;
    ASSERT_TRUE(write_suggest_config(path, "kavri-recomp", "frame limit", suggested, out, error));
    EXPECT_EQ(read_file(path),
              "# Suggested by kavri-recomp from a run that stopped: frame limit.\n" + c.body)
        << c.name;
    EXPECT_EQ(out, "wrote " + path + ": " + c.stdout_end + "\n") << c.name;
  }

  // A full log: the calls it had no room for are named.
  Scene full;
  for (uint32_t i = 0; i <= mem::AccessLog::kMaxEntries; ++i)
    full.machine.untranslated_targets.record(0x8C400000 + 2 * i, 4, false);
  std::string text = suggest_config_file_text(
      "kavri-recomp", "fault", suggest_config(full.machine, full.exe, config_for(full), full.snapshot));
  EXPECT_NE(text.find("# Could not compare every call target: 1 untranslated calls went to targets "
                      "the log had no room for"),
            std::string::npos);
  EXPECT_EQ(text.find("Nothing to add"), std::string::npos);

  // The standard-output texts, and a file that cannot be created.
  Scene both;
  both.machine.untranslated_targets.record(0x8C010100, 4, false);
  both.copy(0x2000, 0x300, 64);
  SuggestedConfig suggested = suggest_config(both.machine, both.exe, config_for(both), both.snapshot);
  EXPECT_EQ(call_targets_text(suggested),
            "call targets discovery never reached (--suggest-config FILE writes this as TOML):\n" +
                suggested.call_targets);
  EXPECT_EQ(relocation_candidates_text(suggested),
            "run-time copies of image code below the load address (candidate relocations):\n" +
                relocation(0x8C002000, 0x8C010300, 64));
  EXPECT_EQ(suggest_config_file_text("kavri-recomp", "fault", suggested),
            "# Suggested by kavri-recomp from a run that stopped: fault.\n" + suggested.call_targets +
                "\n# Regions the program copied out of the image and ran from somewhere else.\n" +
                suggested.relocations);
  std::string out, error;
  EXPECT_FALSE(write_suggest_config(dir.file("no/such/dir.toml"), "k", "fault", suggested, out, error));
  EXPECT_EQ(error, "cannot write " + dir.file("no/such/dir.toml") + "\n");
  EXPECT_EQ(call_targets_text(SuggestedConfig{}), "");
  EXPECT_EQ(relocation_candidates_text(SuggestedConfig{}), "");
}

// The outputs after the report, as the program prints them.
TEST(SuggestConfig, OutputsAfterTheReport) {
  ScratchDir dir;
  Scene s;
  s.machine.untranslated_targets.record(0x8C010100, 4, false);
  s.copy(0x2000, 0x300, 64);
  SuggestedConfig suggested = suggest_config(s.machine, s.exe, config_for(s), s.snapshot);
  auto capture = [&](const std::string& path, bool& ok) {
    std::string out_path = dir.file("out.txt"), err_path = dir.file("err.txt");
    std::FILE* out = std::fopen(out_path.c_str(), "w");
    std::FILE* err = std::fopen(err_path.c_str(), "w");
    ok = write_suggestion_outputs(suggested, path, "kavri-recomp", "frame limit", out, err);
    std::fclose(out);
    std::fclose(err);
    return std::make_pair(read_file(out_path), read_file(err_path));
  };
  bool ok = false;
  auto [out, err] = capture("", ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, relocation_candidates_text(suggested) + call_targets_text(suggested));
  EXPECT_EQ(err, "");
  std::string path = dir.file("s.toml");
  std::tie(out, err) = capture(path, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, relocation_candidates_text(suggested) + "wrote " + path +
                     ": config to paste into the game's TOML, then rebuild\n");
  EXPECT_EQ(read_file(path), suggest_config_file_text("kavri-recomp", "frame limit", suggested));
  std::string bad = dir.file("none/s.toml");
  std::tie(out, err) = capture(bad, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, relocation_candidates_text(suggested));
  EXPECT_EQ(err, "cannot write " + bad + "\n");
}

// The file appended to a configuration is read back by the configuration
// loader the translator uses, and Python's tomllib agrees on the values.
TEST(SuggestConfig, SuggestionsReadBackAsConfiguration) {
  ScratchDir dir;
  Scene s;
  s.machine.untranslated_targets.record(0x8C010100, 4, false);
  s.machine.untranslated_targets.record(0xAC010200, 4, false);
  s.copy(0x2000, 0x300, 64);
  GameConfig base = config_for(s);
  SuggestedConfig suggested = suggest_config(s.machine, s.exe, base, s.snapshot);
  const std::string head =
      "[game]\nid = \"t\"\ntitle = \"T\"\n[binary]\npath = \"t.bin\"\nload_address = 0x8C010000\n"
      "entry = 0x8C010000\n";
  std::string path = dir.file("t.toml");
  report_test::write_file(path, head + suggest_config_file_text("kavri-recomp", "frame limit", suggested));

  GameConfig loaded;
  std::string error;
  ASSERT_TRUE(load_game_config(path, loaded, error)) << error;
  EXPECT_EQ(loaded.extra_functions, (std::vector<uint32_t>{0x0C010100, 0x0C010200}));
  ASSERT_EQ(loaded.relocations.size(), 1u);
  EXPECT_EQ(loaded.relocations[0].source, 0x8C010300u);
  EXPECT_EQ(loaded.relocations[0].size, 0x40u);
  EXPECT_EQ(loaded.relocations[0].dest, 0x8C002000u);

  int status = 0;
  std::string py = report_test::run_command(
      "python3 -c \"import sys, tomllib; d = tomllib.load(open(sys.argv[1], 'rb')); "
      "print([hex(x) for x in d['functions']['extra']], "
      "[(hex(r['source']), hex(r['size']), hex(r['dest'])) for r in d['relocations']])\" " + path,
      status);
  ASSERT_EQ(status, 0) << py;
  EXPECT_EQ(py, "['0xc010100', '0xc010200'] [('0x8c010300', '0x40', '0x8c002000')]\n");

  // A suggestion run with nothing found is still valid TOML.
  Scene quiet;
  std::string quiet_path = dir.file("q.toml");
  report_test::write_file(quiet_path, head + suggest_config_file_text("kavri-recomp", "frame limit",
                                                                      suggest_config(quiet.machine, quiet.exe, base, quiet.snapshot)));
  ASSERT_TRUE(load_game_config(quiet_path, loaded = GameConfig{}, error)) << error;
  EXPECT_TRUE(loaded.extra_functions.empty());
}

}  // namespace
}  // namespace kavri
