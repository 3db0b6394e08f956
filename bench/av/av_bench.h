// kavri-avbench: the sound and picture hot paths timed in one process, each
// case repeated from the same starting state so that every repeat does the
// same work and gives the same output (its hash shows that it does).
//
// Every repeat prints one line: the kind of case, its name and key=value
// figures, which scripts/bench (bench/bench.py) gathers into its table:
//   mixer NAME audio=SECONDS wall=SECONDS cpu=SECONDS hash=HEX
//   dsp NAME audio=SECONDS wall=SECONDS cpu=SECONDS hash=HEX
//   texture NAME texels=N source=BYTES rounds=N wall=SECONDS cpu=SECONDS hash=HEX
//   render NAME frames=N wall=SECONDS cpu=SECONDS first=SECONDS hash=HEX
// `wall` is the steady clock, `cpu` this thread's processor time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace kavri::avbench {

// Wall and thread processor time since construction.
class Stopwatch {
 public:
  Stopwatch() : wall_(now(CLOCK_MONOTONIC)), cpu_(now(CLOCK_THREAD_CPUTIME_ID)) {}
  double wall() const { return now(CLOCK_MONOTONIC) - wall_; }
  double cpu() const { return now(CLOCK_THREAD_CPUTIME_ID) - cpu_; }

 private:
  static double now(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
  double wall_, cpu_;
};

// FNV-1a over what a case produced, so that a faster build can be seen to
// produce the same bytes.
class Hash {
 public:
  void add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3ull;
  }
  template <typename T>
  void add(const T& v) { add(&v, sizeof v); }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xCBF29CE484222325ull;
};

struct Options {
  int repeats = 3;
  double seconds = 10.0;  // audio per mixer or DSP repeat
  double min_time = 0.25; // host seconds per texture repeat, at least
  uint32_t frames = 200;  // renders per render repeat
  uint32_t width = 640, height = 480;
  std::string only;       // case names to run, comma-separated; empty for all
  std::vector<std::string> dumps;

  bool wanted(const std::string& name) const;
};

// Each returns 0, or 1 after printing why it could not run on stderr.
int run_mixer(const Options& o);
int run_dsp(const Options& o);
int run_textures(const Options& o);
int run_render(const Options& o);

}  // namespace kavri::avbench
