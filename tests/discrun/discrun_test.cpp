// kavri-recomp run as a program with disc images: the executable read off
// every kind of image and identified by --check-disc against isoinfo's copy of
// the boot file, the disc errors with their exit status, and the translated
// title run from its executable on a GDI, a CHD and a CDI.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using kavri::test::quote;
using kavri::test::Result;
using kavri::test::slurp;

void spill(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Standard output of a shell command.
std::string capture(const std::string& cmd) { return kavri::test::capture(cmd).out; }

std::string sha1_of_command(const std::string& cmd) {
  return capture(cmd + " | sha1sum").substr(0, 40);
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What the fixture kit wrote about one of its discs (manifest.txt).
struct Manifest {
  std::string boot_name;  // as written in the boot header
  std::string sha1;       // of the executable the kit was given
  size_t length = 0;
  std::string iso;        // the data track's 2048-byte image
  unsigned iso_start = 0;
  bool iso_absolute = false;
};

Manifest read_manifest(const fs::path& dir) {
  Manifest m;
  std::ifstream in(dir / "manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "boot") words >> m.boot_name >> m.sha1 >> m.length;
    if (key == "iso") {
      int absolute = 0;
      words >> m.iso >> m.iso_start >> absolute;
      m.iso = (dir / m.iso).string();
      m.iso_absolute = absolute != 0;
    }
  }
  return m;
}

// The boot file as isoinfo extracts it from the kit's image of the data
// track; -N places an image whose sector numbers are disc LBAs.
std::string isoinfo_command(const Manifest& m) {
  std::string cmd = std::string(KAVRI_ISOINFO) + " -i " + quote(m.iso);
  if (m.iso_absolute) cmd += " -N " + std::to_string(m.iso_start);
  return cmd;
}
std::string isoinfo_boot_sha1(const Manifest& m) {
  return sha1_of_command(isoinfo_command(m) + " -x " + quote("/" + upper(m.boot_name) + ";1"));
}

const char* kNotChecked =
    "disc not checked: the configuration gives no expected SHA-1 (disc.sha1_1st_read)\n";

std::string wrong_disc(const std::string& actual, const std::string& expected) {
  return "wrong disc: this is not the version of the game that was translated (executable SHA-1 " +
         actual + ", expected " + expected + ")\n";
}

std::string read_from_disc(const std::string& name, size_t bytes) {
  return "binary: " + name + ", read from the disc (" + std::to_string(bytes) + " bytes)\n";
}

class DiscRun : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / ("kavri_discrun_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // A configuration in the test's folder; the executable path is relative to
  // it and missing unless the test writes it.
  fs::path config(const std::string& disc_table = "", const std::string& name = "g",
                  const std::string& binary = "missing.bin") {
    fs::path path = dir_ / (name + ".toml");
    std::ofstream(path) << "[game]\nid = \"t\"\ntitle = \"T\"\n"
                        << disc_table << "[binary]\npath = \"" << binary
                        << "\"\nload_address = 0x8C010000\nentry = 0x8C010000\n";
    return path;
  }

  // kavri-recomp with these arguments, from `cwd` (the test's folder when
  // empty); its streams are caught in the test's folder.
  Result run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    std::string cmd = "(cd " + quote((cwd.empty() ? dir_ : cwd).string()) + " && " + quote(KAVRI_RECOMP);
    for (const std::string& a : args) cmd += " " + quote(a);
    return kavri::test::run_in(dir_, cmd + ")");
  }

  fs::path dir_;
};

const fs::path kMedia = KAVRI_MEDIA_DISCS;
const fs::path kChd = KAVRI_CHD_FIXTURES;
const fs::path kCdi = KAVRI_DISCRUN_CDI;

// ---------------------------------------------------------------- --check-disc

struct ImageCase {
  const char* name;
  fs::path image;   // the image given to --disc
  fs::path source;  // the kit's folder of the disc it was made from
};

const std::vector<ImageCase> kImages = {
    {"GdiRawMode1", kMedia / "gd_raw_gdi/disc.gdi", kMedia / "gd_raw_gdi"},
    {"GdiUserDataOnlyLowerCaseBootName", kMedia / "gd_2048_rel/disc.gdi", kMedia / "gd_2048_rel"},
    {"GdiCdLayoutMode2", kMedia / "cd_2336_gdi/disc.gdi", kMedia / "cd_2336_gdi"},
    {"CueRawMode1", kMedia / "gd_raw_cue/disc.cue", kMedia / "gd_raw_cue"},
    {"CueCdLayoutRawMode2", kMedia / "cd_m2raw_rel/disc.cue", kMedia / "cd_m2raw_rel"},
    {"CueOneFileMode2", kMedia / "gd_2336_single/disc.cue", kMedia / "gd_2336_single"},
    // chdman createcd from the kit's GDI and CUE sheets.
    {"ChdUncompressed", kChd / "gd_gdi_none.chd", kChd / "gd_gdi"},
    {"ChdDeflate", kChd / "gd_gdi_cdzl.chd", kChd / "gd_gdi"},
    {"ChdLzma", kChd / "gd_gdi_cdlz.chd", kChd / "gd_gdi"},
    {"ChdFlac", kChd / "gd_gdi_cdfl.chd", kChd / "gd_gdi"},
    {"ChdLargeHunksAllCodecs", kChd / "gd_gdi_big.chd", kChd / "gd_gdi"},
    {"ChdUserDataOnlySource", kChd / "gd_2048.chd", kChd / "gd_2048"},
    {"ChdCdLayoutRawMode2", kChd / "cd_cue.chd", kChd / "cd_cue"},
    // kavri_make_cdi from the kit's track files, in each descriptor version.
    {"CdiVersion4RawMode1", kCdi / "gd_raw_v4.cdi", kMedia / "gd_raw_gdi"},
    {"CdiVersion5UserDataOnly", kCdi / "gd_2048_v5.cdi", kMedia / "gd_2048_rel"},
    {"CdiVersion6RawMode2", kCdi / "cd_m2raw_v6.cdi", kChd / "cd_cue"},
    {"CdiVersion6Mode2", kCdi / "cd_2336_v6.cdi", kMedia / "cd_2336_gdi"},
};

void PrintTo(const ImageCase& c, std::ostream* os) {
  *os << (c.image.parent_path().filename() / c.image.filename()).string();
}

class CheckDisc : public DiscRun, public testing::WithParamInterface<ImageCase> {};

// The executable read off the image has the SHA-1 of isoinfo's copy of the
// boot file, which is also the kit's digest of the executable it was given.
TEST_P(CheckDisc, ExecutableOffTheImageIsTheBootFile) {
  const ImageCase& c = GetParam();
  Manifest m = read_manifest(c.source);
  ASSERT_FALSE(m.boot_name.empty()) << c.source;
  std::string digest = isoinfo_boot_sha1(m);
  ASSERT_EQ(digest, m.sha1) << "isoinfo and the kit disagree about " << m.iso;

  config("[disc]\nsha1_1st_read = \"" + digest + "\"\n");
  Result r = run({"--config", "g.toml", "--disc", c.image.string(), "--check-disc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, read_from_disc(m.boot_name, m.length) + "disc OK\n");
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(DiscRunImages, CheckDisc, testing::ValuesIn(kImages),
                         [](const testing::TestParamInfo<ImageCase>& i) { return i.param.name; });

// The configuration's image, relative to the configuration's folder whatever
// the working folder; the expected digest in capitals, another one, none.
TEST_F(DiscRun, IdentityOfTheConfiguredDisc) {
  fs::create_directory_symlink(kMedia, dir_ / "discs");
  Manifest m = read_manifest(kMedia / "gd_raw_gdi");
  const std::string image = "image = \"discs/gd_raw_gdi/disc.gdi\"\n";
  const std::string other = "0123456789ABCDEF0123456789abcdef01234567";
  config("[disc]\n" + image + "sha1_1st_read = \"" + upper(m.sha1) + "\"\n", "good");
  config("[disc]\n" + image + "sha1_1st_read = \"" + other + "\"\n", "wrong");
  config("[disc]\n" + image, "unchecked");
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  const std::string binary = read_from_disc(m.boot_name, m.length);

  Result r = run({"--config", (dir_ / "good.toml").string(), "--check-disc"}, elsewhere);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, binary + "disc OK\n");
  EXPECT_EQ(r.err, "");

  r = run({"--config", (dir_ / "wrong.toml").string(), "--check-disc"}, elsewhere);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, binary);
  EXPECT_EQ(r.err, wrong_disc(m.sha1, "0123456789abcdef0123456789abcdef01234567"));

  r = run({"--config", (dir_ / "unchecked.toml").string(), "--check-disc"}, elsewhere);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, binary + kNotChecked);
  EXPECT_EQ(r.err, "");
}

// The configured executable file, when it exists, is the executable even with
// a disc mounted; the disc's boot file is not read.
TEST_F(DiscRun, ExecutableFileComesBeforeTheDisc) {
  spill(dir_ / "prog.bin", std::string(64, '\x09'));
  const std::string file_sha1 = sha1_of_command("cat " + quote((dir_ / "prog.bin").string()));
  Manifest m = read_manifest(kMedia / "gd_raw_gdi");
  const std::string image = (kMedia / "gd_raw_gdi/disc.gdi").string();
  config("[disc]\nsha1_1st_read = \"" + m.sha1 + "\"\n", "disc_digest", "prog.bin");
  config("[disc]\nsha1_1st_read = \"" + file_sha1 + "\"\n", "file_digest", "prog.bin");

  Result r = run({"--config", "disc_digest.toml", "--disc", image, "--check-disc"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, wrong_disc(file_sha1, m.sha1));

  r = run({"--config", "file_digest.toml", "--disc", image, "--check-disc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "disc OK\n");
}

// --disc stands in for the configuration's image, which is then not opened.
TEST_F(DiscRun, DiscOptionReplacesTheConfiguredImage) {
  Manifest m = read_manifest(kMedia / "gd_raw_gdi");
  config("[disc]\nimage = \"gone.gdi\"\nsha1_1st_read = \"" + m.sha1 + "\"\n");
  Result r = run({"--config", "g.toml", "--disc", (kCdi / "gd_raw_v4.cdi").string(), "--check-disc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, read_from_disc(m.boot_name, m.length) + "disc OK\n");

  r = run({"--config", "g.toml", "--check-disc"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The configuration's folder is the folder part of its path as given.
  EXPECT_EQ(r.err, "disc: cannot open gone.gdi\n");
  r = run({"--config", (dir_ / "g.toml").string(), "--check-disc"}, "/");
  EXPECT_EQ(r.err, "disc: cannot open " + (dir_ / "gone.gdi").string() + "\n");
}

// ---------------------------------------------------------------- disc errors

// One refused disc: what the case writes into the test's folder, the image
// given to --disc (relative to the folder), and the whole of standard error.
struct ErrorCase {
  const char* name;
  std::function<void(const fs::path& dir)> make;
  std::string image;
  std::function<std::string(const fs::path& dir)> message;
  bool executable_present = false;
};

std::function<std::string(const fs::path&)> says(const std::string& text) {
  return [text](const fs::path&) { return "disc: " + text + "\n"; };
}
std::function<void(const fs::path&)> writes(const std::string& file, const std::string& bytes) {
  return [file, bytes](const fs::path& dir) { spill(dir / file, bytes); };
}
void nothing(const fs::path&) {}

// A copy of the kit's 2048-byte high-density track (file system numbered from
// the track's start, boot header naming game.bin), changed by `edit`, alone
// on a GDI sheet.
std::function<void(const fs::path&)> kit_track(std::function<void(std::string&)> edit) {
  return [edit](const fs::path& dir) {
    std::string track = slurp(kMedia / "gd_2048_rel/track03.bin");
    edit(track);
    spill(dir / "track03.bin", track);
    spill(dir / "disc.gdi", "1\n3 45000 4 2048 track03.bin 0\n");
  };
}

std::function<void(const fs::path&)> pipe_at(const std::string& name) {
  return [name](const fs::path& dir) { ::mkfifo((dir / name).c_str(), 0600); };
}

// Where the kit's file system keeps game.bin, by isoinfo's listing.
size_t game_bin_extent() {
  std::string listing = capture(isoinfo_command(read_manifest(kMedia / "gd_2048_rel")) + " -l");
  size_t at = listing.find("GAME.BIN;1");
  size_t open = listing.rfind('[', at);
  return at == std::string::npos || open == std::string::npos
             ? 0
             : std::strtoul(listing.c_str() + open + 1, nullptr, 10);
}

const std::vector<ErrorCase> kErrors = {
    {"IsoImage", writes("x.iso", "not looked at"), "x.iso", says("unsupported disc image type: .iso")},
    {"NoExtension", writes("disc", ""), "disc", says("unsupported disc image type: ")},
    {"HiddenNameHasNoExtension", writes(".gdi", "1\n"), ".gdi", says("unsupported disc image type: ")},
    // Track files are found beside their sheet.
    {"UpperCaseExtensionIsAGdiSheet", writes("sheets/DISC.GDI", "1\n1 0 4 2048 nope.bin 0\n"),
     "sheets/DISC.GDI", says("GDI track file missing: sheets/nope.bin")},
    {"MissingGdi", nothing, "gone.gdi", says("cannot open gone.gdi")},
    {"MissingCue", nothing, "gone.cue", says("cannot open gone.cue")},
    {"MissingChd", nothing, "gone.chd", says("chd_open: cannot open the file")},
    {"MissingCdi", nothing, "gone.cdi", says("cannot open gone.cdi")},
    {"EmptyGdi", writes("e.gdi", ""), "e.gdi", says("empty GDI")},
    {"GdiWithoutTrackLines", writes("n.gdi", "1\n\n"), "n.gdi", says("GDI lists no tracks")},
    {"GdiLineThatIsNotATrack", writes("l.gdi", "1\nfirst track.bin\n"), "l.gdi",
     says("GDI line 2: the track number \"first\" is not a number from 1 to 99")},
    {"GdiNegativeStart", writes("m.gdi", "1\n1 -45000 4 2352 t.bin 0\n"), "m.gdi",
     says("GDI line 2: the start sector \"-45000\" is not a number from 0 to 2147483647")},
    // A pipe would block the program for ever; none is opened for reading.
    {"PipeAsGdi", pipe_at("p.gdi"), "p.gdi", says("p.gdi: not a regular file")},
    {"PipeAsCdi", pipe_at("p.cdi"), "p.cdi", says("p.cdi: not a regular file")},
    {"PipeAsChd", pipe_at("p.chd"), "p.chd", says("p.chd: not a regular file")},
    {"CueWithoutTracks", writes("n.cue", "REM nothing here\n"), "n.cue", says("the CUE lists no tracks")},
    {"CueTrackFileMissing",
     writes("sheets/c.cue", "FILE \"no pe.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"),
     "sheets/c.cue", says("CUE track file missing: sheets/no pe.bin")},
    {"NotAChd", writes("x.chd", "plain text, no CHD header\n"), "x.chd", says("chd_open: not a CHD file")},
    {"CdiTooSmall", writes("s.cdi", "abc"), "s.cdi", says("file too small for a CDI")},
    {"CdiUnknownVersion", writes("v.cdi", std::string(16, '\0')), "v.cdi", says("unknown CDI version")},
    {"AudioTracksOnly",
     [](const fs::path& dir) {
       spill(dir / "a.raw", std::string(2352 * 20, '\0'));
       spill(dir / "a.gdi", "1\n1 0 0 2352 a.raw 0\n");
     },
     "a.gdi", says("no game data track on the disc")},
    {"DataTrackWithoutFileSystem",
     [](const fs::path& dir) {
       spill(dir / "d.bin", std::string(2048 * 40, '\0'));
       spill(dir / "d.gdi", "1\n1 0 4 2048 d.bin 0\n");
     },
     "d.gdi", says("no ISO9660 filesystem on the disc")},
    {"BootFileNotInTheRootDirectory",
     kit_track([](std::string& t) { t.replace(0x60, 16, "MISSING.BIN\0\0\0\0\0", 16); }), "disc.gdi",
     says("MISSING.BIN is not on the disc")},
    // The file's sectors past the end of the disc, or past the end of its
    // track into sectors that no track holds.
    {"BootFileRunsPastTheEndOfTheDisc",
     kit_track([](std::string& t) { t.resize(2048 * (game_bin_extent() + 1)); }), "disc.gdi",
     [](const fs::path&) {
       return "disc: game.bin (70001 bytes from LBA " + std::to_string(45000 + game_bin_extent()) +
              ") runs past the end of the disc\n";
     }},
    {"BootFileOverSectorsNoTrackHolds",
     [](const fs::path& dir) {
       kit_track([](std::string& t) { t.resize(2048 * (game_bin_extent() + 1)); })(dir);
       spill(dir / "a.raw", std::string(2352 * 4, '\0'));
       spill(dir / "disc.gdi", "2\n3 45000 4 2048 track03.bin 0\n4 46000 0 2352 a.raw 0\n");
     },
     "disc.gdi", says("cannot read game.bin from the disc")},
    // The disc is opened before the executable is looked for.
    {"BrokenDiscWithTheExecutableFilePresent", writes("e.gdi", ""), "e.gdi", says("empty GDI"), true},
    // Known difference of chdman: from a CUE sheet it lays the high-density
    // area out straight after the low-density tracks instead of at LBA 45000,
    // so the kit's file system, numbered in disc LBAs from 45000, points past
    // the end of that CHD.
    {"ChdmanCueLosesTheHighDensityStart", nothing, (kChd / "gd_cue.chd").string(),
     says("1ST_READ.BIN is not on the disc")},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.image; }

class DiscError : public DiscRun, public testing::WithParamInterface<ErrorCase> {};

TEST_P(DiscError, ExitStatus2WithTheReadersMessage) {
  const ErrorCase& c = GetParam();
  c.make(dir_);
  if (c.executable_present) spill(dir_ / "prog.bin", std::string(64, '\x09'));
  config("", "g", c.executable_present ? "prog.bin" : "missing.bin");
  for (bool check : {true, false}) {
    std::vector<std::string> args = {"--config", "g.toml", "--disc", c.image};
    if (check) args.push_back("--check-disc");
    Result r = run(args);
    EXPECT_EQ(r.status, 2) << (check ? "--check-disc" : "run");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message(dir_));
  }
}

INSTANTIATE_TEST_SUITE_P(DiscRunErrors, DiscError, testing::ValuesIn(kErrors),
                         [](const testing::TestParamInfo<ErrorCase>& i) { return i.param.name; });

// ---------------------------------------------------------------- the title

#ifdef KAVRI_TITLE_TOML
const fs::path kTitleDiscs = KAVRI_TITLE_DISCS;

// The title's configuration with its executable path pointing at a file that
// does not exist; every other line as it was.
std::string without_executable(const std::string& toml) {
  std::istringstream in(toml);
  std::ostringstream out;
  std::string line, table;
  bool replaced = false;
  while (std::getline(in, line)) {
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '[') table = line.substr(first);
    std::string key = first == std::string::npos ? "" : line.substr(first, line.find_first_of(" \t=", first) - first);
    if (table.rfind("[binary]", 0) == 0 && key == "path" && !replaced) {
      out << "path = \"no-such-executable.bin\"\n";
      replaced = true;
      continue;
    }
    out << line << "\n";
  }
  return replaced ? out.str() : std::string();
}

// Drops the line that tells how long the host took, which differs run to run.
std::string without_host_line(const std::string& report) {
  std::istringstream in(report);
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("host: ", 0) != 0) out << line << "\n";
  return out.str();
}

std::string serial_text(const std::string& report) {
  size_t at = report.find("serial output (");
  if (at == std::string::npos) return "";
  size_t colon = report.find("):\n", at);
  size_t length = std::strtoul(report.c_str() + at + 15, nullptr, 10);
  return colon == std::string::npos ? "" : report.substr(colon + 3, length);
}

class TitleFromDisc : public DiscRun, public testing::WithParamInterface<const char*> {};

// The title run with its executable read off the disc does what the run from
// the executable file does: the same report (serial output included) and the
// same hash of every guest write.
TEST_P(TitleFromDisc, RunsAsFromTheExecutableFile) {
  const fs::path exe = [] {
    std::string line = slurp(kTitleDiscs / "done");
    return fs::path(line.substr(0, line.find('\n')));
  }();
  ASSERT_TRUE(fs::exists(exe)) << exe;
  std::string toml = without_executable(slurp(KAVRI_TITLE_TOML));
  ASSERT_FALSE(toml.empty()) << "no [binary] path in " << KAVRI_TITLE_TOML;
  // The executable off the disc is identified as well, when the title's
  // configuration does not say what to expect.
  if (toml.find("\n[disc]") == std::string::npos && toml.rfind("[disc]", 0) != 0)
    toml += "\n[disc]\nsha1_1st_read = \"" + sha1_of_command("cat " + quote(exe.string())) + "\"\n";
  spill(dir_ / "title.toml", toml);
  fs::create_directory(dir_ / "file");
  fs::create_directory(dir_ / "disc");

  // A fixed clock, and a bound in guest time in case the title never ends
  // (both runs stop at the same guest cycle then).
  const std::vector<std::string> common = {"--rtc-seed", "1", "--max-seconds", "1", "--write-hash", "hash.txt"};
  // Both runs have the disc in the drive, which the title reads from.
  std::vector<std::string> args = {"--config", KAVRI_TITLE_TOML, "--disc", (kTitleDiscs / GetParam()).string()};
  args.insert(args.end(), common.begin(), common.end());
  Result from_file = run(args, dir_ / "file");
  ASSERT_EQ(from_file.status, 0) << from_file.err;

  args = {"--config", (dir_ / "title.toml").string(), "--disc", (kTitleDiscs / GetParam()).string()};
  args.insert(args.end(), common.begin(), common.end());
  Result from_disc = run(args, dir_ / "disc");
  EXPECT_EQ(from_disc.status, 0) << from_disc.err;
  EXPECT_EQ(from_disc.err, from_file.err);
  const std::string first = read_from_disc("1ST_READ.BIN", fs::file_size(exe));
  ASSERT_EQ(from_disc.out.rfind(first, 0), 0u) << from_disc.out;
  EXPECT_EQ(serial_text(from_disc.out), serial_text(from_file.out));
#ifdef KAVRI_TITLE_WRITES_SERIAL
  EXPECT_NE(serial_text(from_file.out), "") << from_file.out;
#endif
  EXPECT_EQ(without_host_line(from_disc.out.substr(first.size())), without_host_line(from_file.out));
  std::string hashes = slurp(dir_ / "file/hash.txt");
  EXPECT_NE(hashes.find('\n'), hashes.rfind('\n')) << "no frame hashed";
  EXPECT_EQ(slurp(dir_ / "disc/hash.txt"), hashes);
}

INSTANTIATE_TEST_SUITE_P(DiscRunTitle, TitleFromDisc, testing::Values("gdi/disc.gdi", "title.chd", "title.cdi"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           std::string s = i.param;
                           return s.substr(s.rfind('.') + 1);
                         });
#endif

}  // namespace
