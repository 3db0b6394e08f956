// The test title's disc, memory card and controller: it reads a data file off
// its GD-ROM disc, keeps a save on the memory card when A is pressed, and
// reports the controller's button changes. Held against Python's zlib and
// isoinfo for the file, the card checker for the card, and against itself for
// recorded and replayed input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "testbed_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kDiscs = KAVRI_TESTBED_DISCS;

struct TitleRun {
  int status = -1;
  std::string out;
  std::string err;
  std::string hash;
  std::string serial;
};

// This process's folder under the build folder (ctest runs each test in a
// process of its own), removed at the end.
std::string process_folder() {
  return testbed::binary_dir() + "/tests/testbed_io/runs/" + std::to_string(getpid());
}

struct RemoveRuns : testing::Environment {
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(process_folder(), ec);
  }
};
const auto* const remove_runs = testing::AddGlobalTestEnvironment(new RemoveRuns);

// A folder of the test's own, empty at the start.
std::string folder(const std::string& name) {
  const std::string f = process_folder() + "/" + name;
  std::error_code ec;
  fs::remove_all(f, ec);
  fs::create_directories(f, ec);
  return f;
}

TitleRun run_title(const std::string& dir, const std::string& name, const std::string& options) {
  const std::string hash = dir + "/" + name + ".hash", err = dir + "/" + name + ".err";
  std::error_code ec;
  fs::remove(hash, ec);
  TitleRun r;
  const std::string command = testbed::quote(KAVRI_RECOMP_PATH) + " --config " +
                              testbed::quote(testbed::source_dir() + "/games/testbed/testbed.toml") + " " + options +
                              " --mask-segment --write-hash " + testbed::quote(hash) + " 2>" + testbed::quote(err);
  r.status = testbed::run(command, r.out);
  r.err = testbed::read_file(err);
  r.hash = testbed::read_file(hash);
  const std::string head = "serial output (";
  const size_t at = r.out.find(head);
  if (at != std::string::npos) {
    const size_t open = r.out.find("):\n", at);
    r.serial = r.out.substr(open + 3, std::stoul(r.out.substr(at + head.size())));
  }
  return r;
}

std::string report_line(const std::string& out, const std::string& start) {
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(start, 0) == 0) return l;
  return "(no line beginning \"" + start + "\")";
}

// Every check passed and the title ended by itself.
void expect_whole_run(const TitleRun& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(report_line(r.out, "stop: "), "stop: returned from the entry function");
  EXPECT_NE(r.serial.find("testbed: 00000049 checks, 00000000 failed\n"), std::string::npos) << r.serial;
}

std::string python(const std::string& code, const std::string& arg) {
  std::string out;
  EXPECT_EQ(testbed::run(testbed::quote(KAVRI_PYTHON) + " -c " + testbed::quote(code) + " " + testbed::quote(arg), out),
            0);
  return out;
}

// Adler-32 of a file's first `bytes` bytes (all of it when 0), by zlib.
std::string adler32(const std::string& path, size_t bytes = 0) {
  return python("import sys, zlib; d = open(sys.argv[1], 'rb').read(); n = " + std::to_string(bytes) +
                    "; print('%08X' % zlib.adler32(d[:n] if n else d), end='')",
                path);
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

TEST(TestbedDisc, ReadsItsDataFileThroughTheDrive) {
  const std::string dir = folder("disc");
  const std::string disc = " --disc " + testbed::quote(kDiscs + "/with_file/disc.gdi");
  const TitleRun translated = run_title(dir, "translated", disc);
  const TitleRun interpreted = run_title(dir, "interpreted", disc + " --interpret");

  // Where the file is, by isoinfo's listing of the kit's file system.
  std::string lba = "[0-9A-F]{8}";
  if (std::string(KAVRI_ISOINFO).empty()) {
    std::printf("no isoinfo: the file's sector is not compared\n");
  } else {
    std::string listing;
    ASSERT_EQ(testbed::run(std::string(KAVRI_ISOINFO) + " -N 45000 -l -i " +
                               testbed::quote(kDiscs + "/with_file/data.iso") + " 2>/dev/null",
                           listing),
              0);
    const size_t at = listing.find("TESTDATA.BIN;1");
    ASSERT_NE(at, std::string::npos) << listing;
    const size_t open = listing.rfind('[', at);
    lba = hex8(uint32_t(std::stoul(listing.substr(open + 1))));
  }
  // 30,000 bytes are 15 sectors, moved five at a time.
  const std::regex line("disc: TESTDATA\\.BIN lba " + lba + " bytes 00007530 moved 00007800 steps 00000003 adler32 " +
                        adler32(kDiscs + "/testdata.bin") + "\n");
  for (const TitleRun* r : {&translated, &interpreted}) {
    expect_whole_run(*r);
    EXPECT_TRUE(std::regex_search(r->serial, line)) << r->serial;
    // The volume descriptor, the root directory and the file.
    EXPECT_EQ(report_line(r->out, "GD-ROM sectors read: "), "GD-ROM sectors read: 17");
    // Six timer interrupts, 26 Maple-DMA ends, the drive's end of each of the
    // three reads, the graphics part's seven, the scene's four and the
    // controller part's 1500 (five in each of its 300 frames).
    EXPECT_EQ(report_line(r->out, "interrupts delivered: "), "interrupts delivered: 1546 (max nesting 1), traps: 2");
  }
  EXPECT_EQ(translated.serial, interpreted.serial);
  EXPECT_FALSE(translated.hash.empty());
  EXPECT_EQ(translated.hash, interpreted.hash);
}

TEST(TestbedDisc, SaysWhatIsMissingAndGoesOn) {
  const std::string dir = folder("missing");
  const struct {
    std::string disc;  // under the discs folder; none when empty
    std::string line;
  } cases[] = {
      {"", "disc: no disc in the drive\n"},
      {"without_file/disc.gdi", "disc: no TESTDATA.BIN on the disc\n"},
  };
  for (const auto& c : cases) {
    const TitleRun r = run_title(dir, "run", c.disc.empty() ? "" : "--disc " + testbed::quote(kDiscs + "/" + c.disc));
    expect_whole_run(r);
    EXPECT_NE(r.serial.find("testbed: start\n" + c.line), std::string::npos) << c.disc << "\n" << r.serial;
  }
}

constexpr size_t kBlock = 512;
constexpr size_t kCard = 256 * kBlock;

std::string card_problems(const std::string& card, const std::string& save = "") {
  std::string out;
  const std::string command = testbed::quote(KAVRI_PYTHON) + " " +
                              testbed::quote(testbed::source_dir() + "/tests/maple/check_card.py") + " " +
                              testbed::quote(card) + (save.empty() ? "" : " --save " + testbed::quote(save));
  const int status = testbed::run(command, out);
  return std::to_string(status) + ":" + out;
}

void copy(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << from << " -> " << to;
}

// The save as the title writes it, over a freshly formatted card: block 0
// holds the data, its FAT entry ends the chain, and the directory's first
// entry names it.
void expect_save_on(const std::string& saved, const std::string& fresh) {
  ASSERT_EQ(saved.size(), kCard);
  ASSERT_EQ(fresh.size(), kCard);
  const size_t fat = 254 * kBlock, directory = 253 * kBlock;
  std::string want = fresh;
  want[fat] = char(0xFA);
  want[fat + 1] = char(0xFF);
  const unsigned char entry[32] = {0x33, 0, 0, 0, 'T', 'E', 'S', 'T', 'B', 'E', 'D', '_', 'S', 'A', 'V', 'E',
                                   0x20, 0x00, 0x01, 0x01, 0, 0, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0};
  want.replace(directory, 32, reinterpret_cast<const char*>(entry), 32);
  want.replace(0, kBlock, saved.substr(0, kBlock));
  for (size_t i = 0; i < kCard; ++i)
    if (saved[i] != want[i]) {
      ADD_FAILURE() << "card byte 0x" << std::hex << i << " is 0x" << (saved[i] & 0xFF) << ", expected 0x"
                    << (want[i] & 0xFF);
      break;
    }
  EXPECT_EQ(saved.substr(0, 18), "KAVRI TESTBED SAVE");
}

TEST(TestbedCard, SaveOnAPressOfAKeptAcrossRuns) {
  const std::string dir = folder("card");
  const std::string card = dir + "/card.bin", fresh = dir + "/fresh.bin";

  // A run without presses: the card is made, formatted and left empty.
  TitleRun r = run_title(dir, "create", "--memcard " + testbed::quote(card) + " --max-frames 600");
  expect_whole_run(r);
  EXPECT_NE(r.out.find("memory card " + card + ": created, formatted and empty\n"), std::string::npos) << r.out;
  EXPECT_NE(r.serial.find("card: present\nvibration: reply 00000007\n"), std::string::npos) << r.serial;
  EXPECT_EQ(r.serial.find("card: save"), std::string::npos) << r.serial;
  ASSERT_EQ(fs::file_size(card), kCard);
  EXPECT_EQ(card_problems(card), "0:");
  copy(card, fresh);

  // A press of A: the save is written and read back.
  const std::string press = " --press a@6";
  r = run_title(dir, "save", "--memcard " + testbed::quote(card) + press);
  expect_whole_run(r);
  const std::string saved = testbed::read_file(card);
  expect_save_on(saved, testbed::read_file(fresh));
  const std::string read_back = "card: save block 00000000 adler32 " + adler32(card, kBlock) + "\n";
  EXPECT_NE(r.serial.find("card: save written to block 00000000\n" + read_back), std::string::npos) << r.serial;

  // The same run interpreted writes the same card.
  const std::string second = dir + "/interpreted.bin";
  copy(fresh, second);
  const TitleRun i = run_title(dir, "interpreted", "--memcard " + testbed::quote(second) + press + " --interpret");
  EXPECT_EQ(i.serial, r.serial);
  EXPECT_EQ(i.hash, r.hash);
  EXPECT_TRUE(testbed::read_file(second) == saved);

  // The next run finds the save and leaves the card as it was.
  r = run_title(dir, "again", "--memcard " + testbed::quote(card) + press);
  expect_whole_run(r);
  EXPECT_NE(r.out.find("memory card " + card + ": formatted\n"), std::string::npos) << r.out;
  EXPECT_NE(r.serial.find("card: save found in block 00000000\n" + read_back), std::string::npos) << r.serial;
  EXPECT_TRUE(testbed::read_file(card) == saved);

  // A blank card is formatted by the title as a fresh card is made.
  const std::string blank = dir + "/blank.bin";
  std::ofstream(blank, std::ios::binary) << std::string(kCard, '\0');
  r = run_title(dir, "blank", "--memcard " + testbed::quote(blank) + press);
  expect_whole_run(r);
  EXPECT_NE(r.out.find("memory card " + blank + ": present but not formatted\n"), std::string::npos) << r.out;
  EXPECT_NE(r.serial.find("card: formatted a blank card\ncard: save written to block 00000000\n"), std::string::npos)
      << r.serial;
  EXPECT_TRUE(testbed::read_file(blank) == saved);

  // Without a card the press is reported and nothing else happens.
  r = run_title(dir, "no-card", press);
  expect_whole_run(r);
  EXPECT_NE(r.serial.find("card: none\n"), std::string::npos) << r.serial;
  EXPECT_NE(r.serial.find("card: none to save to\n"), std::string::npos) << r.serial;
}

TEST(TestbedInput, ReplayOfARecordedRunWritesTheSameHashes) {
  const std::string dir = folder("input");
  const std::string recording = dir + "/input.txt";
  const TitleRun recorded = run_title(dir, "recorded",
                                      "--press a@6 --record-input " + testbed::quote(recording) + " --memcard " +
                                          testbed::quote(dir + "/one.bin"));
  expect_whole_run(recorded);
  EXPECT_EQ(testbed::read_file(recording),
            "# frame buttons rtrigger ltrigger joy_x joy_y joy2_x joy2_y\n"
            "0 ffff 0 0 128 128 128 128\n"
            "6 fffb 0 0 128 128 128 128\n"
            "14 ffff 0 0 128 128 128 128\n");
  // The press and its release, each seen once by the per-frame polls.
  const std::regex changes("maple: poll [0-9A-F]{8} buttons 0000FFFB\n(card: .*\n)+maple: poll [0-9A-F]{8} buttons 0000FFFF\n"
                           "maple: polls 00000018\n");
  EXPECT_TRUE(std::regex_search(recorded.serial, changes)) << recorded.serial;

  const TitleRun replayed = run_title(dir, "replayed",
                                      "--replay-input " + testbed::quote(recording) + " --memcard " +
                                          testbed::quote(dir + "/two.bin"));
  expect_whole_run(replayed);
  EXPECT_NE(recorded.hash.find('\n'), recorded.hash.rfind('\n')) << "no frame hashed";
  EXPECT_EQ(replayed.hash, recorded.hash);
  EXPECT_EQ(replayed.serial, recorded.serial);
  EXPECT_TRUE(testbed::read_file(dir + "/two.bin") == testbed::read_file(dir + "/one.bin"));
}

}  // namespace
