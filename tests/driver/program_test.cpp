// The whole program, run as a subprocess: exit statuses, messages on the
// right stream, stop conditions at the right guest time, faults that still
// write the outputs, and a guest program whose result agrees with qemu-sh4.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using kavri::test::quote;
using kavri::test::Result;
using kavri::test::slurp;

// Fixture that gives a test its own directory, which is also the working directory of the programs
// it starts. That is why the tests can pass bare names such as g.toml and expect the same bare
// names back in the messages.
class ProgramTest : public testing::Test {
 protected:
  // The executable is 64 bytes of 0x09. Its size is part of several expected messages, and its
  // bytes are what the SHA-1 test hashes, so changing either one breaks those tests.
  void SetUp() override {
    dir_ = kavri::test::test_directory("kavri_program_test");
    std::ofstream(dir_ / "prog.bin", std::ios::binary) << std::string(64, '\x09');
  }
  // A failed test keeps its directory, so the configuration, dumps and reports that led to the
  // failure can still be looked at.
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // A configuration whose executable is prog.bin, entry at `entry`.
  fs::path config(uint32_t entry, const std::string& extra = "", const std::string& name = "g") {
    char line[128];
    std::snprintf(line, sizeof line, "entry = 0x%08X\n", entry);
    fs::path path = dir_ / (name + ".toml");
    // `extra` lands between the [game] keys and the [binary] table, so it can add a key to [game]
    // or open a table of its own, as the "[disc]\n..." callers do. Opening the stream truncates
    // the file, so a second call with the same name replaces the earlier configuration.
    std::ofstream(path) << "[game]\nid = \"t\"\ntitle = \"T\"\n" << extra
                        << "[binary]\npath = \"prog.bin\"\nload_address = 0x8C010000\n"
                        << line;
    return path;
  }

  Result run(const std::string& binary, const std::vector<std::string>& args,
             const std::string& env = "") {
    // `env` goes in front of the command unquoted, because the shell has to see it as an
    // assignment (NAME=value) or as a command prefix such as `env -u DISPLAY`. The program and its
    // arguments are quoted one by one and reach the program unchanged.
    std::string cmd = env + " " + quote(binary);
    for (const std::string& a : args) cmd += " " + quote(a);
    return kavri::test::run_in(dir_, cmd);
  }
  Result run_test(const std::vector<std::string>& args, const std::string& env = "") {
    return run(KAVRI_DRIVER_TEST_PROGRAM, args, env);
  }

  // A "name: value" figure of the report's guest line.
  static uint64_t guest_cycles(const std::string& out) {
    // Parses a line such as "guest: 0.001 s (199999 cycles), 0 frames": the number after the first
    // parenthesis is read and strtoull stops at the space, giving 199999. The output must hold a
    // guest line that is not its very first line, since the search includes the newline before it.
    size_t at = out.find("\nguest: ");
    size_t open = out.find('(', at);
    return std::strtoull(out.c_str() + open + 1, nullptr, 10);
  }
  static uint64_t guest_frames(const std::string& out) {
    // The searched text " cycles), " is 10 characters long, hence the offset of 10 that lands on
    // the first digit of the frame count.
    size_t at = out.find(" cycles), ", out.find("\nguest: "));
    return std::strtoull(out.c_str() + at + 10, nullptr, 10);
  }

  fs::path dir_;
};

// Entry addresses that select a guest routine in the test program. A run from kSpin goes on until
// a limit ends it, kFault stores a word and then faults, kUnmapped reads 0x14000000, and kStores
// writes memory and TA data and then returns. An address without a registered function is refused
// at start.
constexpr uint32_t kSpin = 0x8C100000;
constexpr uint32_t kFault = 0x8C200000;
constexpr uint32_t kUnmapped = 0x8C400000;
constexpr uint32_t kStores = 0x8C500000;

TEST_F(ProgramTest, UsageErrorsAndHelp) {
  // Writes a valid g.toml, so the cases that name it can fail only because of their options.
  config(kSpin);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole standard error, or its start before the usage text
  } cases[] = {
      {{}, 2, "--config is required\n"},
      {{"--bogus"}, 2, "unknown option: --bogus\n\nusage: "},
      {{"--config", "g.toml", "--max-frames"}, 2, "unknown option: --max-frames\n\nusage: "},
      {{"--config", "g.toml", "--scale", "9"}, 2,
       "--scale must be 1 to 8 (--render-height 480 to 3840)\n"},
      {{"--config", "g.toml", "--present-mode", "adaptive"}, 2,
       "unknown present mode adaptive: vsync, mailbox or immediate\n"},
      {{"--config", "missing.toml"}, 2, "cannot open missing.toml\n"},
  };
  // No case may print anything on standard output, whatever its message.
  for (const Case& c : cases) {
    Result r = run_test(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    // Cases that end in "usage: " are compared only up to that point, because the usage text
    // follows. The others must match the whole of standard error, which also proves that no usage
    // text is printed for them.
    if (c.err.find("usage: ") != std::string::npos)
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    else
      EXPECT_EQ(r.err, c.err);
  }
  // --help comes before the bogus option and wins: status 0, and no complaint about the option
  // after it.
  Result help = run_test({"--config", "g.toml", "--help", "--bogus"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: ", 0), 0u);
  std::istringstream lines(help.out);
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line)) {
    // The first line holds the program's name as it was started.
    if (count++ > 0) EXPECT_LE(line.size(), 89u) << line;
  }
  EXPECT_GT(count, 80u);
}

TEST_F(ProgramTest, ConfigurationAndExecutableErrors) {
  // The dot in "x.y" is outside the permitted character set, which is what triggers the message.
  std::ofstream(dir_ / "bad.toml") << "[game]\nid = \"x.y\"\ntitle = \"T\"\n";
  Result r = run_test({"--config", "bad.toml"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "bad.toml: game.id must be [A-Za-z0-9_-]+\n");

  std::ofstream(dir_ / "nobin.toml")
      << "[game]\nid = \"x\"\ntitle = \"T\"\n[binary]\npath = \"none.bin\"\n"
         "load_address = 0x8C010000\nentry = 0x8C010000\n";
  r = run_test({"--config", "nobin.toml"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "cannot read none.bin\n");
  // A directory now stands where the executable should be. It has to give the same message as the
  // absent file did, not an empty executable.
  fs::create_directories(dir_ / "none.bin");
  r = run_test({"--config", "nobin.toml"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "cannot read none.bin\n");

  // An executable that would run past the end of main RAM is refused.
  std::ofstream(dir_ / "big.toml")
      << "[game]\nid = \"x\"\ntitle = \"T\"\n[binary]\npath = \"prog.bin\"\n"
         "load_address = 0x8CFFFFE0\nentry = 0x8CFFFFE0\n";
  // Offset 0xFFFFE0 plus 64 bytes is 0x1000020, which is 32 bytes beyond the 16 MB of main RAM.
  r = run_test({"--config", "big.toml"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "the executable (64 bytes) does not fit in main RAM from offset 0xffffe0\n");

  // The address is well formed but has no function registered. This call also leaves g.toml with
  // that entry for the rest of the test.
  r = run_test({"--config", config(0x8C0F0000).string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "no translated function at entry 0x8c0f0000\n");

  std::ofstream(dir_ / "short.bios", std::ios::binary) << "abc";
  // g.toml still names the entry without a function, yet only the BIOS message is expected. The
  // sizes of the BIOS and flash images are therefore checked before the entry is looked up.
  r = run_test({"--config", "g.toml", "--bios", "short.bios"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "--bios short.bios: expected 2097152 bytes, got 3\n");
  // A file that does not exist is reported like one of the wrong size, with 0 bytes.
  r = run_test({"--config", "g.toml", "--flash", "nothing-here.bin"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "--flash nothing-here.bin: expected 131072 bytes, got 0\n");
}

TEST_F(ProgramTest, ExecutableFromTheDisc) {
  // A CD-layout disc whose data track holds prog.bin as 1ST_READ.BIN.
  std::string kit = std::string(std::getenv("KAVRI_SOURCE_DIR")) + "/tests/media/disckit.py";
  // The runs below need the image, so a failure of the Python script ends the test here.
  ASSERT_EQ(std::system(("python3 " + quote(kit) + " cue " + quote((dir_ / "disc").string()) +
                         " --exe " + quote((dir_ / "prog.bin").string()) + " --layout cd > /dev/null")
                            .c_str()),
            0);
  // missing.bin is never created, so a run that succeeds can only have taken the executable from
  // the disc.
  std::ofstream(dir_ / "d.toml") << "[game]\nid = \"t\"\ntitle = \"T\"\n[disc]\nimage = \"disc/disc.cue\"\n"
                                    "[binary]\npath = \"missing.bin\"\nload_address = 0x8C010000\n"
                                    "entry = 0x8C100000\n";
  Result r = run_test({"--config", "d.toml", "--max-frames", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("binary: 1ST_READ.BIN, read from the disc (64 bytes)\n", 0), 0u) << r.out;

  // --disc replaces the configuration's image and is taken as it stands.
  std::ofstream(dir_ / "nodisc.toml") << "[game]\nid = \"t\"\ntitle = \"T\"\n"
                                         "[binary]\npath = \"missing.bin\"\nload_address = 0x8C010000\n"
                                         "entry = 0x8C100000\n";
  // The configuration has no [disc] table at all, so the image can come only from the option.
  r = run_test({"--config", "nodisc.toml", "--disc", "disc/disc.cue", "--check-disc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "binary: 1ST_READ.BIN, read from the disc (64 bytes)\n"
                   "disc not checked: the configuration gives no expected SHA-1 (disc.sha1_1st_read)\n");
  // A disc that cannot be opened is an error even though the option, not the configuration, named
  // it; the run does not fall back to the configured path.
  r = run_test({"--config", "nodisc.toml", "--disc", "disc/nothing.gdi"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("disc: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(ProgramTest, ExecutableIdentity) {
  // SHA-1 of 64 bytes of 0x09, as Python's hashlib gives it.
  const auto sha1 = kavri::test::capture("python3 -c \"import hashlib;print(hashlib.sha1(open('" +
                                         (dir_ / "prog.bin").string() + "','rb').read()).hexdigest())\"");
  ASSERT_GE(sha1.out.size(), 40u) << "python3 printed no SHA-1";
  // hexdigest prints 40 digits followed by a newline, which is cut off here.
  const std::string digest = sha1.out.substr(0, 40);
  std::string upper = digest;
  // toupper is defined only for values that fit an unsigned char (and EOF), hence the cast before
  // the call.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // The digest is given in upper case to show that the comparison ignores case. The wrong digest
  // mixes cases for a related reason: the message below must print it in lower case.
  config(kSpin, "[disc]\nsha1_1st_read = \"" + upper + "\"\n", "good");
  config(kSpin, "[disc]\nsha1_1st_read = \"0123456789ABCDEF0123456789abcdef01234567\"\n", "wrong");
  config(kSpin, "", "unchecked");

  Result r = run_test({"--config", "good.toml", "--check-disc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "disc OK\n");
  r = run_test({"--config", "unchecked.toml", "--check-disc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "disc not checked: the configuration gives no expected SHA-1 (disc.sha1_1st_read)\n");
  // The wrong executable must be refused both by the check alone and by an ordinary run, with
  // status 3 and nothing on standard output. --max-frames takes a value, so the loop adds one for
  // it.
  for (const char* extra : {"--check-disc", "--max-frames"}) {
    std::vector<std::string> args = {"--config", "wrong.toml", extra};
    if (std::string(extra) == "--max-frames") args.push_back("1");
    r = run_test(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "wrong disc: this is not the version of the game that was translated "
                     "(executable SHA-1 " + digest +
                         ", expected 0123456789abcdef0123456789abcdef01234567)\n");
  }
}

TEST_F(ProgramTest, InputFilesMemoryCardAndWindow) {
  config(kSpin);
  // Comments and blank lines are not controller changes, so the replay must count 0.
  std::ofstream(dir_ / "replay.txt") << "# only a comment\n\n";
  Result r = run_test({"--config", "g.toml", "--max-frames", "2", "--replay-input", "replay.txt",
                       "--record-input", "rec.txt", "--press", "start@1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("input: replaying 0 controller changes from replay.txt\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("input: recorded 2 controller changes over 2 frames to rec.txt\n"),
            std::string::npos)
      << r.out;
  // Buttons are active low: ffff means nothing pressed, and start clears bit 3, giving ffff - 8 =
  // fff7 on frame 1. The state at frame 0 is recorded as a change too, which makes the count 2
  // although there was one press.
  EXPECT_EQ(slurp(dir_ / "rec.txt"),
            "# frame buttons rtrigger ltrigger joy_x joy_y joy2_x joy2_y\n"
            "0 ffff 0 0 128 128 128 128\n"
            "1 fff7 0 0 128 128 128 128\n");

  r = run_test({"--config", "g.toml", "--replay-input", "none.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "--replay-input none.txt: cannot read it\n");
  r = run_test({"--config", "g.toml", "--record-input", "no/dir/rec.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "--record-input no/dir/rec.txt: cannot write it\n");

  // This has to come before the run that creates the card. It checks the refusal and also that the
  // refusal leaves no file behind.
  r = run_test({"--config", "g.toml", "--memcard", "card.bin", "--no-create-memcard"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "no memory card at card.bin (drop --no-create-memcard to make one)\n");
  EXPECT_FALSE(fs::exists(dir_ / "card.bin"));
  r = run_test({"--config", "g.toml", "--memcard", "card.bin", "--max-frames", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("memory card card.bin: created, formatted and empty\n", 0), 0u) << r.out;
  EXPECT_EQ(fs::file_size(dir_ / "card.bin"), 131072u);

  // Without a display the window cannot open: SDL's reason, status 2, and
  // nothing of the run starts.
  r = run_test({"--config", "g.toml", "--window"}, "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("window: SDL_Init: ", 0), 0u) << r.err;
  // The first newline is also the last character, so the message is exactly one line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.out.find("stop:"), std::string::npos) << r.out;
}

TEST_F(ProgramTest, FrameAndTimeLimits) {
  config(kSpin);
  Result r = run_test({"--config", "g.toml", "--max-frames", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("stop: frame limit\n"), std::string::npos) << r.out;
  EXPECT_EQ(guest_frames(r.out), 3u);
  // The watchdog ticks once per scan line (12,711 cycles with the reset
  // timing), so the run ends within one line of the third frame's end.
  uint64_t frame3 = 0;
  {
    // The cost of three frames is estimated as three times a one-frame run. Both runs stop on a
    // watchdog tick and not exactly at the frame's end, so the comparison allows two scan lines,
    // 25,422 cycles, to either side.
    Result one = run_test({"--config", "g.toml", "--max-frames", "1"});
    ASSERT_EQ(one.status, 0);
    frame3 = 3 * guest_cycles(one.out);
  }
  EXPECT_GE(guest_cycles(r.out) + 2 * 12711, frame3);
  EXPECT_LE(guest_cycles(r.out), frame3 + 2 * 12711);

  // --max-frames 0 switches the frame limit off, leaving the time limit to end the run. One guest
  // second is 200,000,000 cycles; the upper bound adds one watchdog line and 64 cycles, so the run
  // must end below 200,012,775.
  r = run_test({"--config", "g.toml", "--max-seconds", "1", "--max-frames", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("stop: time limit\n"), std::string::npos) << r.out;
  EXPECT_GE(guest_cycles(r.out), 200000000u);
  EXPECT_LT(guest_cycles(r.out), 200000000u + 12711 + 64);

  // Both limits: the frame limit is tested first at each tick.
  r = run_test({"--config", "g.toml", "--max-seconds", "1", "--max-frames", "2"});
  // One second holds far more than two frames, so the frame limit is reached first in any case.
  EXPECT_NE(r.out.find("stop: frame limit\n"), std::string::npos);

  // A limit too large to count in guest cycles never ends the run early.
  r = run_test({"--config", "g.toml", "--max-seconds", "0xFFFFFFFFFFFFFFFF", "--max-frames", "1"});
  EXPECT_NE(r.out.find("stop: frame limit\n"), std::string::npos) << r.out;
}

TEST_F(ProgramTest, FaultStillWritesOutputs) {
  config(kFault);
  // The dump length is decimal: 20 bytes are five words, printed as four on the first line and one
  // on the line for 0x8c030010. The word 12345678 shows that the guest's store before the fault is
  // kept.
  Result r = run_test({"--config", "g.toml", "--dump", "0x8c030000:20", "--dump-vram", "vram.bin",
                       "--report", "report.txt", "--dump-flash", "flash.bin", "--wav", "out.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("fault: test fault (hooks at fault: 0x", 0), 0u) << r.err;
  EXPECT_NE(r.out.find("stop: fault\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n8c030000: 12345678 00000000 00000000 00000000\n8c030010: 00000000\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(fs::file_size(dir_ / "vram.bin"), 8388608u);
  // The video-memory dump has a companion file with .regs added to its name.
  EXPECT_EQ(fs::file_size(dir_ / "vram.bin.regs"), 8192u);
  EXPECT_EQ(fs::file_size(dir_ / "flash.bin"), 131072u);
  // With no sound produced the file is the 44-byte WAV header alone. Its RIFF size field is then
  // 44 - 8 = 36, which is the '$' in the expected bytes below.
  EXPECT_EQ(fs::file_size(dir_ / "out.wav"), 44u);
  // The length 16 is passed explicitly because the literal contains zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(slurp(dir_ / "out.wav").substr(0, 16), std::string("RIFF$\0\0\0WAVEfmt ", 16));
  std::string report = slurp(dir_ / "report.txt");
  EXPECT_EQ(report.rfind("stop: fault\n", 0), 0u);
  // The report file must appear word for word within standard output, so the two cannot drift
  // apart.
  EXPECT_NE(r.out.find(report), std::string::npos);
  EXPECT_NE(r.out.find("wrote vram.bin: 8388608 bytes of video memory\n"), std::string::npos);
  EXPECT_NE(r.out.find("wrote out.wav: 0 frames (0.0 s)\n"), std::string::npos);
}

TEST_F(ProgramTest, OutputThatCannotBeWritten) {
  config(kStores);
  // The guest returns normally here, so status 2 comes from the outputs alone. Both messages are
  // expected: the first failed output must not keep the others from being tried.
  Result r = run_test({"--config", "g.toml", "--report", "no/such/dir/report.txt", "--dump-aram",
                       "no/such/aram.bin"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot write no/such/aram.bin\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot write no/such/dir/report.txt\n"), std::string::npos) << r.err;
  // The report still reached standard output.
  EXPECT_NE(r.out.find("stop: returned from the entry function\n"), std::string::npos);

  // Hash and log files on a full device are never reported as written.
  if (fs::exists("/dev/full")) {
    // /dev/full opens normally and fails with "no space" when data is written out. With buffered
    // output that may show only at the flush or close, so success may be reported only after that.
    r = run_test({"--config", "g.toml", "--write-hash", "/dev/full", "--write-log", "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.find("wrote /dev/full"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("cannot write /dev/full\n"), std::string::npos) << r.err;
  }
}

// Every output replaces its file whole: a write that fails part way (here at
// a file-size limit of 64 KB) leaves the file that was there, even the flash
// image the run was started with, and reports the output it could not write.
TEST_F(ProgramTest, OutputsThatFailPartWayLeaveTheEarlierFiles) {
  config(kStores);
  std::string flash(131072, '\0');
  // The pattern steps by 13 and so runs through all 256 byte values. A file that was cleared, cut
  // short or partly overwritten would not compare equal.
  for (size_t i = 0; i < flash.size(); ++i) flash[i] = char(i * 13 + 7);
  std::ofstream(dir_ / "flash.bin", std::ios::binary) << flash;
  const std::string vram = "an earlier video-memory dump\n";
  std::ofstream(dir_ / "vram.bin", std::ios::binary) << vram;
  // bash counts `ulimit -f` in units of 1024 bytes, so 64 means 65,536. The 131,072-byte flash and
  // the 8 MB video memory exceed it, while the report does not. Other shells may count in 512-byte
  // units, hence the explicit choice of bash below. `exec` puts the program in the shell's place,
  // so the status is the program's own.
  std::string command = "ulimit -f 64; exec " + quote(KAVRI_DRIVER_TEST_PROGRAM) +
                        " --config g.toml --flash flash.bin --dump-flash flash.bin --dump-vram vram.bin"
                        " --report report.txt";
  Result r = kavri::test::run_in(dir_, command, kavri::test::Shell::kBash);
  // Exceeding the limit raises SIGXFSZ, which kills a process by default. Status 2 shows that the
  // program outlives it and reports the failed writes itself.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("cannot write flash.bin\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot write vram.bin\n"), std::string::npos) << r.err;
  // flash.bin is both the input and the output of this run, so a partial write in place would have
  // destroyed the only copy.
  EXPECT_EQ(slurp(dir_ / "flash.bin"), flash);
  EXPECT_EQ(slurp(dir_ / "vram.bin"), vram);
  // The report is small enough to be written, and no temporary file is left.
  EXPECT_EQ(slurp(dir_ / "report.txt").rfind("stop: returned from the entry function\n", 0), 0u);
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
}

// Input files are read only when they are regular files within a size that
// fits their kind, checked before anything is read.
TEST_F(ProgramTest, InputsAreBoundedRegularFiles) {
  config(kSpin);
  {
    std::ofstream(dir_ / "huge.bin", std::ios::binary) << "x";
    // Extending the file sets its size to 1,073,741,824 bytes without writing them, so on file
    // systems with sparse files it takes almost no space.
    fs::resize_file(dir_ / "huge.bin", 1ull << 30);
  }
  std::ofstream(dir_ / "huge.toml") << "[game]\nid = \"t\"\ntitle = \"T\"\n[binary]\npath = \"huge.bin\"\n"
                                       "load_address = 0x8C010000\nentry = 0x8C010000\n";
  // /dev/zero never ends, so a program that read first and checked afterwards would not finish.
  // The flash case counts the device as 0 bytes, as it does a file that is absent.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--config", "huge.toml"}, "the executable (1073741824 bytes) does not fit in main RAM from offset 0x010000\n"},
      {{"--config", "/dev/zero"}, "/dev/zero: not a regular file\n"},
      {{"--config", "g.toml", "--replay-input", "/dev/zero"}, "--replay-input /dev/zero: not a regular file\n"},
      {{"--config", "g.toml", "--flash", "/dev/zero"}, "--flash /dev/zero: expected 131072 bytes, got 0\n"},
      {{"--config", "g.toml", "--bios", "huge.bin"}, "--bios huge.bin: expected 2097152 bytes, got 1073741824\n"},
  };
  for (const auto& c : cases) {
    Result r = run_test(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(ProgramTest, LogCarriesBothStreams) {
  config(kFault);
  Result r = run_test({"--log", "run.log", "--config", "g.toml"});
  EXPECT_EQ(r.status, 1);
  // With --log both streams go to the file, including the fault message, which otherwise goes to
  // standard error.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::string log = slurp(dir_ / "run.log");
  EXPECT_NE(log.find("fault: test fault"), std::string::npos) << log;
  EXPECT_NE(log.find("stop: fault\n"), std::string::npos) << log;
  EXPECT_NE(log.find("unmapped memory accesses: 0\n"), std::string::npos) << log;

  // When the log itself cannot be opened, the message has to go to the real standard error.
  r = run_test({"--log", "no/dir/run.log", "--config", "g.toml"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "--log no/dir/run.log: cannot write it\n");
}

TEST_F(ProgramTest, UnmappedAccesses) {
  config(kUnmapped);
  Result r = run_test({"--config", "g.toml", "--max-frames", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("stop: frame limit\n"), std::string::npos);
  // By default an unmapped read does not stop the guest: the run goes on to its frame limit, and
  // the accesses are listed on standard error with a count for each address.
  EXPECT_EQ(r.err.rfind("first unmapped access by frame 0 (0.000 guest s): pc 0x8c400000", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find("\n  read4 0x14000000 x1\n"), std::string::npos) << r.err;

  // With the variable set, the same read ends the run at once. That is a requested stop, so the
  // status remains 0.
  r = run_test({"--config", "g.toml", "--max-frames", "1"}, "KAVRI_STOP_ON_UNMAPPED=1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("stop: first unmapped memory access\n"), std::string::npos);
  EXPECT_EQ(r.err.rfind("unmapped read32 of 0x14000000 at frame 0: pc 0x8c400000", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("  guest call chain: not available on this platform\n"), std::string::npos);
}

TEST_F(ProgramTest, OutputsRunNoHooks) {
  // Reading memory for --dump after the run must not reach the stop-on-
  // unmapped hook, the read watch or the scheduler.
  config(kSpin);
  // 0x14000000 is the address that counts as unmapped in the test above. If the dump went through
  // the guest's access path, the armed hook would write to standard error and the count of
  // unmapped accesses would not be 0.
  Result r = run_test({"--config", "g.toml", "--max-frames", "1", "--dump", "0x14000000:8"},
                      "KAVRI_STOP_ON_UNMAPPED=1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("stop: frame limit\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n14000000: 00000000 00000000\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("unmapped memory accesses: 0\n"), std::string::npos);

  // The same check for the read watch: it covers the very address being dumped, yet standard error
  // must stay empty.
  r = run_test({"--config", "g.toml", "--max-frames", "1", "--dump", "0x8c000000:8"},
               "KAVRI_WATCH_READ=0x8c000000");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n8c000000: ffffffff ffffffff\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(ProgramTest, WatchesAndDisplayListStop) {
  config(kStores);
  // The watch names 0xAC060000 and the guest stores to 0x8C060000. Both are views of physical
  // address 0x0C060000, as they differ only in the top three bits, so the watch must match in
  // spite of the different segment.
  Result r = run_test({"--config", "g.toml"}, "KAVRI_WATCH_WRITE=0xAC060000");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("watch: write32 0x8c060000 = 0xcafef00d at pc 0x8c500000", 0), 0u) << r.err;

  // A watch length that would run past the end of the address space covers
  // the rest of it instead of wrapping round to nothing.
  r = run_test({"--config", "g.toml"}, "KAVRI_WATCH_WRITE=0x0C060000:0xFFFFFFFF");
  EXPECT_NE(r.err.find("watch: write32 0x8c060000"), std::string::npos) << r.err;

  r = run_test({"--config", "g.toml"}, "KAVRI_INTERP_FUNCS=0x8c900000:0x8c900010,0x8c910000");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("interpreting 1 named functions\n", 0), 0u) << r.out;

  r = run_test({"--config", "g.toml", "--stop-on-ta"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("stop: first TA FIFO data\n"), std::string::npos);

  // Replaces g.toml with a guest that sends no TA data. Under --stop-on-ta, reaching the frame
  // limit means that the awaited event never came, so the status is 1, whereas the same stop gives
  // 0 elsewhere.
  config(kSpin);
  r = run_test({"--config", "g.toml", "--stop-on-ta", "--max-frames", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("stop: frame limit\n"), std::string::npos);
}

TEST_F(ProgramTest, CpuSamples) {
  config(kSpin);
  // A frame is over three million cycles: 30 samples at 100,000 each.
  Result r = run_test({"--config", "g.toml", "--max-seconds", "0", "--sample", "100000",
                       "--max-frames", "1", "--sample-file", "samples.txt"});
  ASSERT_EQ(r.status, 0);
  std::string file = slurp(dir_ / "samples.txt");
  // The file holds one sample per line, so counting newlines counts samples.
  size_t n = size_t(std::count(file.begin(), file.end(), '\n'));
  EXPECT_GT(n, 30u);
  // The first sample falls at exactly 100,000 cycles, with the program counter at the spin
  // routine's entry.
  EXPECT_EQ(file.rfind("100000 8c100000 ", 0), 0u) << file.substr(0, 80);
  // Samples sent to a file are not printed in the report as well; the run below, without
  // --sample-file, prints them there.
  EXPECT_EQ(r.out.find("samples ("), std::string::npos);

  r = run_test({"--config", "g.toml", "--sample", "100000", "--max-frames", "1"});
  EXPECT_NE(r.out.find("samples (first 40):\n"), std::string::npos);
  EXPECT_NE(r.out.find("samples (last 24):\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n        100000 pc 8c100000 r15 "), std::string::npos) << r.out;
}

TEST_F(ProgramTest, ConsoleClockTicksEveryGuestSecond) {
  config(0x8C600000);
  // 1000 seconds after 1970 is 631,153,000 after 1950; two ticks later 631,153,002.
  Result r = run_test({"--config", "g.toml", "--rtc-seed", "1000", "--dump", "0x8c030000:4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n8c030000: 259ea16a\n"), std::string::npos) << r.out;
}

TEST_F(ProgramTest, ReportFiguresUseTheHostRoundingMode) {
  config(0x8C800000);
  Result r = run_test({"--config", "g.toml"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 199,999 cycles at 200 MHz are 0.000999995 s. Rounded to nearest that prints as 0.001, while
  // rounding toward zero would give 0.000, so the figure reveals the rounding mode in force when
  // the report is formatted.
  EXPECT_NE(r.out.find("\nguest: 0.001 s (199999 cycles), 0 frames"), std::string::npos) << r.out;
}

// The result buffer of a freestanding SH-4 program, as qemu-sh4 writes it and
// as --dump prints it after the program ran in kavri-recomp.
std::vector<uint32_t> qemu_words(const std::string& elf) {
  std::vector<uint32_t> words;
  const std::string out = kavri::test::capture("qemu-sh4 " + elf).out;
  // Only whole words are taken; up to three trailing bytes are dropped.
  for (size_t at = 0; at + 4 <= out.size(); at += 4) {
    // The cast to unsigned char prevents sign extension: where char is signed, a byte such as 0xF0
    // would otherwise fill the upper 24 bits with ones.
    const auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(out[at + i])); };
    // The guest is little-endian, so bytes 78 56 34 12 become 0x12345678, independent of the
    // host's byte order.
    words.push_back(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
  }
  return words;
}

std::vector<uint32_t> dumped_words(const std::string& out) {
  std::vector<uint32_t> words;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Keeps only dump lines: eight lower-case hex digits and then a colon, as in "8c030000:
    // 12345678". The length test comes first so that line[8] exists. Report lines fail the test
    // and are skipped, and the words of all dump lines are joined in order.
    if (line.size() < 9 || line[8] != ':' || line.find_first_not_of("0123456789abcdef") != 8) continue;
    std::istringstream fields(line.substr(9));
    std::string w;
    while (fields >> w) words.push_back(uint32_t(std::stoul(w, nullptr, 16)));
  }
  return words;
}

uint32_t symbol(const std::string& elf, const std::string& name) {
  std::istringstream listing(kavri::test::capture(std::string(KAVRI_SH4_NM) + " " + elf).out);
  uint32_t value = 0;
  for (std::string line; std::getline(listing, line);) {
    char kind;
    char sym[200];
    unsigned v;
    // An nm line reads "address kind name". Undefined symbols have no address, so they yield fewer
    // than three fields and are ignored. The width 199 leaves room for the terminator in sym[200].
    // A name that is not found gives 0.
    if (sscanf(line.c_str(), "%x %c %199s", &v, &kind, sym) == 3 && name == sym) value = v;
  }
  return value;
}

void compare_with_qemu(const std::string& binary, const std::string& toml,
                       const std::string& elf, bool interpret, const std::function<Result(const std::string&, std::vector<std::string>)>& run) {
  std::vector<uint32_t> expected = qemu_words(elf);
  // An empty result means that qemu-sh4 did not run or wrote less than one word; without this
  // check, an empty dump could compare equal to it. ASSERT macros return from the enclosing
  // function, which therefore has to return void.
  ASSERT_FALSE(expected.empty()) << "qemu-sh4 " << elf;
  char dump[64];
  // The size of the qemu output fixes how much is dumped, from the ELF's `result` symbol on: 10
  // words give ":40", in decimal bytes.
  std::snprintf(dump, sizeof dump, "0x%08x:%zu", symbol(elf, "result"), expected.size() * 4);
  std::vector<std::string> args = {"--config", toml, "--dump", dump};
  if (interpret) args.push_back("--interpret");
  Result r = run(binary, args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The buffer is complete only if the guest ran to its end, so a run cut short by a limit must
  // not pass.
  EXPECT_NE(r.out.find("stop: returned from the entry function\n"), std::string::npos);
  EXPECT_EQ(dumped_words(r.out), expected);
}

TEST_F(ProgramTest, GuestProgramAgreesWithQemu) {
#ifndef KAVRI_DRIVER_GUEST_DIR
  GTEST_SKIP() << "no SH-4 cross compiler: the guest program was not built";
#else
  // run() is a protected member of the fixture and compare_with_qemu is a free function, so it is
  // handed over as a callable.
  auto runner = [this](const std::string& binary, std::vector<std::string> args) { return run(binary, args); };
  std::string guest = KAVRI_DRIVER_GUEST_DIR;
  // Interpreted: the test program registers the entry only so that it is found.
  compare_with_qemu(KAVRI_DRIVER_TEST_PROGRAM, guest + "/driver_mem_ops.toml",
                    guest + "/driver_mem_ops.elf", true, runner);
#ifdef KAVRI_TITLE_TOML
  // The translated title, natively and interpreted.
  compare_with_qemu(KAVRI_RECOMP, KAVRI_TITLE_TOML, KAVRI_TITLE_ELF, false, runner);
  // The same title and the same expected words as in the native run, so a difference in only one
  // of the two points to that way of executing.
  compare_with_qemu(KAVRI_RECOMP, KAVRI_TITLE_TOML, KAVRI_TITLE_ELF, true, runner);
#endif
#endif
}

}  // namespace
