// Sound on and off in the whole program, run as a subprocess over a guest
// that spins until a stop condition ends it: the audio lines, a driver that
// fails, and a headless run with sound that still ends in order on SIGINT
// and SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using kavri::test::quote;
using kavri::test::Result;
using kavri::test::slurp;

class SoundProgram : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = kavri::test::test_directory("kavri_sound_program_test");
    std::ofstream(dir_ / "prog.bin", std::ios::binary) << std::string(64, '\x09');
    std::ofstream(dir_ / "g.toml") << "[game]\nid = \"t\"\ntitle = \"T\"\n"
                                   << "[binary]\npath = \"prog.bin\"\nload_address = 0x8C010000\n"
                                   << "entry = 0x8C100000\n";  // spins
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  std::string command(const std::string& env, const std::string& args) {
    return env + " " + quote(KAVRI_DRIVER_TEST_PROGRAM) + " --config g.toml " + args;
  }
  Result run(const std::string& env, const std::string& args) {
    return kavri::test::run_in(dir_, command(env, args));
  }

  // The figures of the audio summary, or -1s when it is not there.
  struct Summary {
    long long played = -1, blocks = -1, dropped = -1, queued = -1;
  };
  static Summary summary(const std::string& out) {
    Summary s;
    std::smatch m;
    static const std::regex line(
        "audio: (\\d+) samples played in (\\d+) blocks, (\\d+) dropped, (\\d+) still queued\n");
    if (std::regex_search(out, m, line)) {
      s.played = std::stoll(m[1]);
      s.blocks = std::stoll(m[2]);
      s.dropped = std::stoll(m[3]);
      s.queued = std::stoll(m[4]);
    }
    return s;
  }
  // The sound chip's sample count from the report.
  static long long chip_samples(const std::string& out) {
    std::smatch m;
    static const std::regex line("AICA: arm7 \\w+ at pc 0x[0-9a-f]+, (\\d+) samples");
    return std::regex_search(out, m, line) ? std::stoll(m[1]) : -1;
  }

  fs::path dir_;
};

TEST_F(SoundProgram, AudioLinesByDriver) {
  struct Case {
    const char* what;
    const char* env;
    const char* args;
    bool playing;
    const char* error;  // the start of the stderr line, or none
  } cases[] = {
      {"sound off by default", "SDL_AUDIODRIVER=dummy", "", false, nullptr},
      {"--no-audio wins", "SDL_AUDIODRIVER=dummy", "--audio --no-audio", false, nullptr},
      {"dummy driver", "SDL_AUDIODRIVER=dummy", "--audio", true, nullptr},
      {"unknown driver", "SDL_AUDIODRIVER=bogus", "--audio", false,
       "audio: SDL_InitSubSystem(audio): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = run(c.env, std::string("--max-frames 30 ") + c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("stop: frame limit\n"), std::string::npos) << "the run completes";
    EXPECT_NE(r.out.find("\naudio mix: peak "), std::string::npos);
    bool playing = r.out.find("audio: playing through the default device\n") != std::string::npos;
    EXPECT_EQ(playing, c.playing) << r.out;
    Summary s = summary(r.out);
    if (c.playing) {
      ASSERT_GE(s.played, 0) << r.out;
      // Every sample of the chip was pushed; played ones went out in blocks
      // of 512 but the last.
      EXPECT_EQ(s.played + s.dropped, chip_samples(r.out));
      EXPECT_LE(s.played, s.blocks * 512);
      EXPECT_GT(s.played, (s.blocks - 1) * 512);
    } else {
      EXPECT_EQ(s.played, -1) << "no summary without a stream";
    }
    if (c.error) {
      EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    } else {
      EXPECT_EQ(r.err.find("audio:"), std::string::npos) << r.err;
    }
  }
}

// Starts the program in `dir` with SDL's dummy driver, its streams in
// stdout.txt and stderr.txt; `ignore_int` starts it with SIGINT ignored, as
// a shell starts a background job.
pid_t start_program(const fs::path& dir, const std::vector<std::string>& args, bool ignore_int) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(126);
  int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  signal(SIGINT, ignore_int ? SIG_IGN : SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(KAVRI_DRIVER_TEST_PROGRAM));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// The child's wait status once it ends within `seconds`, or -1.
int wait_for(pid_t pid, double seconds) {
  int status = 0;
  for (int i = 0; i < int(seconds * 100); ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  return -1;
}

// Kills the child when a test leaves it running.
struct Reaper {
  pid_t pid;
  ~Reaper() {
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST_F(SoundProgram, HeadlessRunWithSoundEndsInOrderOnASignal) {
  struct Case {
    const char* what;
    bool ignore_int;
    std::vector<int> signals;  // sent in turn, 0.3 s apart
    const char* reason;
  } cases[] = {
      {"SIGINT", false, {SIGINT}, "interrupted by SIGINT"},
      {"SIGTERM", false, {SIGTERM}, "interrupted by SIGTERM"},
      {"SIGINT ignored from the start stays ignored", true, {SIGINT, SIGTERM}, "interrupted by SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "hash.txt");
    pid_t pid = start_program(dir_, {"--config", "g.toml", "--audio", "--write-hash", "hash.txt"}, c.ignore_int);
    ASSERT_GT(pid, 0);
    Reaper reaper{pid};
    // The write-hash file fills once the guest runs; the signals come then.
    for (int i = 0; i < 3000 && !(fs::exists(dir_ / "hash.txt") && fs::file_size(dir_ / "hash.txt") > 0); ++i)
      usleep(10000);
    int status = -1;
    for (int sig : c.signals) {
      kill(pid, sig);
      status = wait_for(pid, sig == c.signals.back() ? 30 : 0.3);
      if (sig != c.signals.back()) ASSERT_EQ(status, -1) << "ended on a signal it ignores";
    }
    ASSERT_NE(status, -1) << "still running after the signal";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(dir_ / "stderr.txt");
    std::string out = slurp(dir_ / "stdout.txt");
    EXPECT_NE(out.find(std::string("stop: ") + c.reason + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\naudio mix: peak "), std::string::npos) << "the report is written";
    EXPECT_GE(summary(out).played, 0) << "and the audio summary";
    EXPECT_NE(out.find("wrote hash.txt: "), std::string::npos);
  }
}

// --- A run that plays -------------------------------------------------------

// The interleaved samples of a WAV file the run wrote (after its 44-byte
// header), or nothing.
std::vector<int16_t> wav_samples(const fs::path& path) {
  std::string bytes = slurp(path);
  std::vector<int16_t> out;
  if (bytes.size() < 44) return out;
  out.resize((bytes.size() - 44) / 2);
  std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
  return out;
}

// v x num / den rounded half away from zero, in integers.
int rounded(int v, int num, int den) {
  long t = long(v) * num;
  return int(t >= 0 ? (2 * t + den) / (2 * den) : -((-2 * t + den) / (2 * den)));
}

class PlayingProgram : public SoundProgram {
 protected:
  void SetUp() override {
    SoundProgram::SetUp();
    for (auto [name, entry] : {std::pair{"one", "0x8C110000"}, std::pair{"three", "0x8C130000"}})
      std::ofstream(dir_ / (std::string(name) + ".toml"))
          << "[game]\nid = \"t\"\ntitle = \"T\"\n"
          << "[binary]\npath = \"prog.bin\"\nload_address = 0x8C010000\nentry = " << entry << "\n";
  }
  Result play(const std::string& tones, const std::string& args, const std::string& env = "") {
    return kavri::test::run_in(
        dir_, env + " " + quote(KAVRI_SOUND_PROGRAM) + " --config " + tones + ".toml --max-frames 20 " + args);
  }
};

TEST_F(PlayingProgram, VolumeAndLimiterShapeWhatTheRunRecords) {
  Result r = play("one", "--wav base.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<int16_t> base = wav_samples(dir_ / "base.wav");
  ASSERT_GT(base.size(), 2u * 10000);
  // The looped cosine at unity: x0 / 1024 first (the envelope's first
  // sample), then 16384 cos(2 pi n / 100).
  EXPECT_EQ(base[0], 16);
  EXPECT_EQ(base[2 * 50], -16384);
  EXPECT_EQ(base[2 * 100], 16384);
  EXPECT_NE(r.out.find("audio mix: peak 16384 (0.50x full scale), 0 samples over\n"), std::string::npos) << r.out;

  struct Case {
    const char* args;
    int num, den;  // the gain
    size_t delay;  // samples
  } cases[] = {
      {"--volume 50", 1, 2, 0},
      {"--volume 150", 3, 2, 0},
      {"--volume 33", 33, 100, 0},
      {"--volume 0", 0, 1, 0},
      {"--audio-limiter", 1, 1, 63},
      {"--audio-limiter --volume 50", 1, 2, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result v = play("one", std::string("--wav v.wav ") + c.args);
    ASSERT_EQ(v.status, 0) << v.err;
    std::vector<int16_t> got = wav_samples(dir_ / "v.wav");
    ASSERT_EQ(got.size(), base.size());
    // The report's peak is taken before the gain.
    EXPECT_NE(v.out.find("audio mix: peak 16384 (0.50x full scale)"), std::string::npos);
    for (size_t k = 0; k < got.size(); ++k) {
      int expect = k < 2 * c.delay ? 0 : rounded(base[k - 2 * c.delay], c.num, c.den);
      if (c.num == 33) {
        // 0.33 is not exact in binary: allow the float's rounding at the halves.
        ASSERT_NEAR(got[k], expect, 1) << k;
      } else {
        ASSERT_EQ(got[k], expect) << k;
      }
    }
  }
}

TEST_F(PlayingProgram, LimiterHoldsThreeTonesAtTheCeiling) {
  Result plain = play("three", "--wav plain.wav");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("audio mix: peak 49152 (1.50x full scale), "), std::string::npos) << plain.out;
  std::vector<int16_t> clipped = wav_samples(dir_ / "plain.wav");
  EXPECT_EQ(*std::max_element(clipped.begin(), clipped.end()), 32767);
  EXPECT_EQ(*std::min_element(clipped.begin(), clipped.end()), -32768);

  Result limited = play("three", "--wav limited.wav --audio-limiter");
  ASSERT_EQ(limited.status, 0) << limited.err;
  EXPECT_NE(limited.out.find("audio mix: peak 49152 (1.50x full scale), "), std::string::npos);
  std::vector<int16_t> held = wav_samples(dir_ / "limited.wav");
  EXPECT_EQ(*std::max_element(held.begin(), held.end()), 30000);
  EXPECT_EQ(*std::min_element(held.begin(), held.end()), -30000);
}

TEST_F(PlayingProgram, DiskDriverPlaysTheRecordingsFirstBlocks) {
  Result r = play("one", "--audio --wav w.wav --max-frames 900",
                  "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("audio: playing through the default device\n"), std::string::npos);
  Summary s = summary(r.out);
  ASSERT_GE(s.played, 0) << r.out;
  EXPECT_EQ(s.played + s.dropped, chip_samples(r.out));
  std::vector<int16_t> wav = wav_samples(dir_ / "w.wav");
  EXPECT_EQ(long(wav.size()) / 2, chip_samples(r.out));

  // The device plays silence until the first block arrives. The first 17
  // blocks always go out (the queue starts empty); after them the run, being
  // faster than real time, drops blocks while the device catches up.
  std::string bytes = slurp(dir_ / "out.raw");
  std::vector<int16_t> raw(bytes.size() / 2);
  std::memcpy(raw.data(), bytes.data(), raw.size() * 2);
  size_t first = 0;
  while (first < raw.size() && raw[first] == 0) ++first;
  ASSERT_EQ(first % 2, 0u);
  size_t n = std::min<size_t>(raw.size() - first, 2 * 17 * 512);
  ASSERT_GE(n, 2u * 512) << "at least one block was played";
  std::vector<int16_t> played(raw.begin() + first, raw.begin() + first + n);
  std::vector<int16_t> recorded(wav.begin(), wav.begin() + n);
  EXPECT_EQ(played, recorded);
}

}  // namespace
