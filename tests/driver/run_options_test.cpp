// The option pass: values, number forms, last-value-wins, the pre-pass, and
// the usage text's layout.
#include "driver/run_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kavri::RunOptions;

// Builds the argc and argv that main would get. `pointers` leads into the strings of `storage`, so
// `storage` must not change once the constructor is done, and a copy would still point at the
// original's strings.
struct Args {
  explicit Args(std::vector<std::string> list) : storage(std::move(list)) {
    // The program name goes in before the pointers are taken, since an insertion moves the
    // strings.
    storage.insert(storage.begin(), "kavri-recomp");
    for (auto& s : storage) pointers.push_back(s.data());
    // argv ends with a null pointer that argc, taken from `storage`, does not count.
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(storage.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

// Parses `list` after "--config g.toml"; fails the test on a usage error.
// What it printed on standard error goes to `printed` when given.
RunOptions parsed(std::vector<std::string> list, std::string* printed = nullptr) {
  // --config is required, so it is supplied here and the tests list only the options they are
  // about.
  list.insert(list.begin(), {"--config", "g.toml"});
  Args args(list);
  RunOptions options;
  testing::internal::CaptureStderr();
  auto status = kavri::parse_options(args.argc(), args.argv(), options);
  std::string err = testing::internal::GetCapturedStderr();
  // An empty status means the run goes on; a value is the exit status to end with. EXPECT is used
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_FALSE(status.has_value()) << err;
  if (printed) *printed = err;
  return options;
}

TEST(RunOptions, NumberFormsAndClamps) {
  RunOptions o = parsed({"--max-frames", "0x10", "--max-seconds", "010", "--rtc-seed", "junk",
                         "--volume", "250", "--msaa", "0", "--sample", "12"});
  EXPECT_EQ(o.max_frames, 16u);
  EXPECT_EQ(o.max_seconds, 8u);  // leading 0 is octal
  EXPECT_EQ(o.rtc_seed, 0u);     // not a number reads as 0
  // Out-of-range numbers are pulled to the nearest bound, not refused: volume 250 becomes 200 and
  // msaa 0 becomes 1, as msaa 64 becomes 16 below.
  EXPECT_EQ(o.volume, 200);
  EXPECT_EQ(o.msaa, 1);
  EXPECT_EQ(o.sample, 12u);
  o = parsed({"--volume", "-5", "--msaa", "64", "--volume", "0x20"});
  EXPECT_EQ(o.volume, 0);  // decimal only: "0x20" reads as 0, and the last value wins
  EXPECT_EQ(o.msaa, 16);
}

TEST(RunOptions, ScaleAspectAndShapes) {
  // The height is divided by 480 lines: 2160 / 480 = 4.5.
  EXPECT_FLOAT_EQ(parsed({"--render-height", "2160"}).scale, 4.5f);
  EXPECT_FLOAT_EQ(parsed({"--scale", "2.5"}).scale, 2.5f);
  struct {
    const char* text;
    float expected;
  } aspects[] = {{"16:9", 16.0f / 9.0f}, {"2", 2.0f},           {"0:9", 4.0f / 3.0f},
                 {"wide", 4.0f / 3.0f},  {"auto", 0.0f},         {"1000:1", kavri::kMaxAspect},
                 {"1:1000", kavri::kMinAspect}, {"inf", kavri::kMaxAspect}, {"nan", 4.0f / 3.0f}};
  // Text that gives no usable ratio ("wide", a zero width, NaN) falls back to 4:3, while extreme
  // ratios and infinity go to the nearer bound. NaN needs handling of its own, since it compares
  // false with both bounds. "auto" is stored as 0.
  for (const auto& a : aspects) EXPECT_FLOAT_EQ(parsed({"--aspect", a.text}).aspect, a.expected) << a.text;
  RunOptions o = parsed({"--window-size", "1280x720", "--touch", "auto", "--fill-4x3", "bars"});
  EXPECT_EQ(o.window_width, 1280);
  EXPECT_EQ(o.window_height, 720);
  EXPECT_EQ(o.touch, 1);
  EXPECT_EQ(o.fill_4x3, "bars");
  o = parsed({"--window-size", "800", "--touch", "always", "--present-mode", "mailbox"});
  // Without an "x" the number is the width, and the height stays 0.
  EXPECT_EQ(o.window_height, 0);
  EXPECT_EQ(o.touch, 2);
  EXPECT_EQ(o.present_mode, 1);
  // "fifo" is accepted for mode 0, although the error message for unknown modes lists only vsync,
  // mailbox and immediate.
  EXPECT_EQ(parsed({"--present-mode", "fifo"}).present_mode, 0);
  EXPECT_EQ(parsed({"--present-mode", "immediate"}).present_mode, 2);
}

TEST(RunOptions, LanguagePressesAndRanges) {
  EXPECT_EQ(parsed({"--language", "fr"}).language, 3u);
  // An unknown code leaves the value as it was: 0 from the earlier "ja" here, the default 1 when
  // it stands alone below.
  EXPECT_EQ(parsed({"--language", "ja", "--language", "xx"}).language, 0u);
  EXPECT_EQ(parsed({"--language", "xx"}).language, 1u);

  // Entries are button@frame, and the frame may be hexadecimal (0x20 is 32). The unknown button
  // "nosuch" and the "a" without a frame are left out, while the good entries before them stay.
  RunOptions o = parsed({"--press", "b@1", "--press", "start@100,x@0x20,nosuch@5,a"});
  ASSERT_EQ(o.presses.size(), 2u);  // the later list replaces the earlier one
  EXPECT_EQ(o.presses[0].frame, 100u);
  EXPECT_EQ(o.presses[0].mask, 0x0008);
  EXPECT_EQ(o.presses[1].frame, 32u);
  EXPECT_EQ(o.presses[1].mask, 0x0400);

  // A lone number is the first frame or entry to start from, and the count stays 0.
  o = parsed({"--write-log-range", "5000"});
  EXPECT_EQ(o.write_log_first, 5000u);
  EXPECT_EQ(o.write_log_count, 0u);
  o = parsed({"--write-log-range", "0x10:200"});
  EXPECT_EQ(o.write_log_first, 16u);
  EXPECT_EQ(o.write_log_count, 200u);

  // Options with a value are followed by two without. Had one of the former not taken its value, a
  // word such as "x" would be read as an option and the parse would fail.
  o = parsed({"--bindings", "b.txt", "--sample-profile", "x", "--log", "ignored", "--env", "A=B",
              "--dump", "0x8c000000:20", "--window", "--interpret"});
  EXPECT_TRUE(o.bindings_chosen);
  EXPECT_EQ(o.dump, "0x8c000000:20");
  // Ranges that end at the top of the address space, or before, are taken.
  const struct {
    const char* text;
    uint32_t address, length;
    bool fits;
  } ranges[] = {{"0x8c000000:20", 0x8C000000, 20, true},
                {"0xfffffff0:16", 0xFFFFFFF0, 16, true},
                {"0xfffffff0:17", 0xFFFFFFF0, 17, false},
                {"0:0xffffffff", 0, 0xFFFFFFFF, true},
                {"16", 16, 16, true},
                {"x:y", 0, 0, true}};
  // The end may be exactly one past the last address: 0xfffffff0 + 16 = 0x100000000 fits, 17 does
  // not. A lone number serves as both address and length, so "16" gives 16 and 16. Text that is
  // not a number reads as 0.
  for (const auto& r : ranges) {
    const kavri::DumpRange d = kavri::parse_dump_range(r.text);
    EXPECT_EQ(d.address, r.address) << r.text;
    EXPECT_EQ(d.length, r.length) << r.text;
    EXPECT_EQ(d.fits(), r.fits) << r.text;
  }
  EXPECT_TRUE(o.window);
  EXPECT_TRUE(o.interpret);
}

// One command line that ends in the option pass. `args` is everything after the program name;
// unlike in parsed(), no --config is added.
struct UsageError {
  std::vector<std::string> args;
  int status;
  std::string message;  // start of standard error
};

// Arguments are handled left to right and the first one that ends the pass decides: "--frob
// --help" is an error, "--help --frob" is help. Help also comes before the check for --config, so
// a bare -h succeeds. An option that lacks its value is reported as unknown.
TEST(RunOptions, UsageErrorsAndHelp) {
  const UsageError cases[] = {
      {{}, 2, "--config is required\n"},
      {{"--window"}, 2, "--config is required\n"},
      {{"--config"}, 2, "unknown option: --config\n\nusage: kavri-recomp --config GAME.toml"},
      {{"--config", "g", "--frob"}, 2, "unknown option: --frob\n\nusage: "},
      {{"--config=g"}, 2, "unknown option: --config=g\n\n"},
      {{"--frob", "--help"}, 2, "unknown option: --frob\n\n"},
      {{"--config", "g", "--scale", "0.5"}, 2,
       "--scale must be 1 to 8 (--render-height 480 to 3840)\n"},
      {{"--config", "g", "--render-height", "4000"}, 2,
       "--scale must be 1 to 8 (--render-height 480 to 3840)\n"},
      {{"--config", "g", "--scale", "x"}, 2, "--scale must be 1 to 8"},
      {{"--config", "g", "--present-mode", "tearing", "--frob"}, 2,
       "unknown present mode tearing: vsync, mailbox or immediate\n"},
      // A --dump range that would wrap round to address 0.
      {{"--config", "g", "--dump", "0xfffffff0:0x20"}, 2,
       "--dump 0xfffffff0:0x20: 0xfffffff0 plus 0x20 bytes runs past the top of the address space (0xffffffff)\n"},
      {{"--config", "g", "--dump", "0xffffffff"}, 2,
       "--dump 0xffffffff: 0xffffffff plus 0xffffffff bytes runs past the top"},
      {{"--config", "g", "--dump", "2:0xffffffff"}, 2, "--dump 2:0xffffffff: 0x00000002 plus 0xffffffff bytes"},
      {{"--config", "g", "--help", "--frob"}, 0, ""},
      {{"-h"}, 0, ""},
  };
  for (const UsageError& c : cases) {
    Args args(c.args);
    RunOptions options;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto status = kavri::parse_options(args.argc(), args.argv(), options);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(status.has_value()) << c.message;
    EXPECT_EQ(*status, c.status) << c.message;
    // Only the start is compared, so a row may leave out the usage text that follows its message.
    EXPECT_EQ(err.substr(0, c.message.size()), c.message);
    // Help that was asked for goes to standard output with nothing on standard error; errors do
    // the reverse.
    if (c.status == 0) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(out, kavri::usage_text("kavri-recomp"));
    } else {
      EXPECT_EQ(out, "");
    }
    // After an unknown option comes a blank line and then the whole usage text; + 2 steps over the
    // two line ends.
    if (c.message.rfind("unknown option", 0) == 0)
      EXPECT_EQ(err.substr(err.find("\n\n") + 2), kavri::usage_text("kavri-recomp"));
  }
}

// Every document the usage text sends the reader to is in the tree.
TEST(RunOptions, UsageNamesDocumentsThatExist) {
  const std::string text = kavri::usage_text("kavri-recomp");
  const char* source = std::getenv("KAVRI_SOURCE_DIR");
  // The test needs this variable to point at the root of the source tree, against which the
  // document names are resolved.
  ASSERT_NE(source, nullptr);
  size_t named = 0;
  // Resuming at + 1 finds the next mention, and a document named twice is checked twice.
  for (size_t at = text.find("docs/"); at != std::string::npos; at = text.find("docs/", at + 1)) {
    const size_t end = text.find(".md", at);
    ASSERT_NE(end, std::string::npos);
    // + 3 keeps the ".md" itself in the name.
    const std::string doc = text.substr(at, end + 3 - at);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(source) / doc)) << doc;
    ++named;
  }
  // Without this, a usage text that names no document would pass with the loop never entered.
  EXPECT_GE(named, 1u);
}

TEST(RunOptions, UsageLayout) {
  std::string text = kavri::usage_text("kavri-recomp");
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  for (const std::string& l : lines) EXPECT_LE(l.size(), 89u) << l;
  EXPECT_EQ(lines.front(), "usage: kavri-recomp --config GAME.toml [options]");
  EXPECT_EQ(text.back(), '\n');
  // This option's name fills the description column, so its text starts two spaces after the name,
  // in column 28.
  EXPECT_EQ(lines.back(),
            "  --framebuffer-writeback  write rendered frames back into video memory");
  // Descriptions begin in column 26, continuation lines too.
  EXPECT_NE(text.find("\n  --config FILE          the game's TOML (games/<id>/<id>.toml)\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n  --disc FILE            mount this image (.gdi, .chd, .cdi) instead of "
                      "the TOML's; the\n                         executable is read off it"),
            std::string::npos);
  EXPECT_NE(text.find("\n  --no-audio / --audio   force sound off"), std::string::npos);
  const char* headings[] = {"Required:", "Disc:", "Playing:", "In the window:", "How long to run:",
                            "Reproducing a run:", "Reporting what happened:",
                            "Finding where two runs diverged (docs/differential-harness.md):",
                            "Development build only:"};
  // Each search starts just after the previous heading's position, so the headings must appear in
  // this order, each after a blank line.
  size_t at = 0;
  for (const char* h : headings) {
    size_t found = text.find(std::string("\n\n") + h, at);
    ASSERT_NE(found, std::string::npos) << h;
    at = found + 1;
  }
  EXPECT_NE(text.find("escape quits.\n\nHow long to run:\n"), std::string::npos);
}

TEST(RunOptions, PrepassSetsAndRemovesEnvironment) {
  ::setenv("KAVRI_TEST_GONE", "x", 1);
  // The "--env" after "--config" is that option's value and must be skipped as such. Taken as an
  // option, it would swallow the next "--env", and KAVRI_TEST_GONE would stay set.
  Args args({"--env", "KAVRI_TEST_A=V1=V2", "--env", "KAVRI_TEST_NOEQ", "--config", "--env",
             "--env", "KAVRI_TEST_GONE=", "--env"});
  ::unsetenv("KAVRI_TEST_A");
  ::unsetenv("KAVRI_TEST_NOEQ");
  ASSERT_FALSE(kavri::apply_prepass(args.argc(), args.argv()).has_value());
  ASSERT_NE(std::getenv("KAVRI_TEST_A"), nullptr);
  // The name ends at the first "="; later ones belong to the value.
  EXPECT_STREQ(std::getenv("KAVRI_TEST_A"), "V1=V2");
  // An item without "=" sets nothing, whereas "NAME=" with nothing after it removes the variable.
  EXPECT_EQ(std::getenv("KAVRI_TEST_NOEQ"), nullptr);
  EXPECT_EQ(std::getenv("KAVRI_TEST_GONE"), nullptr);
  // The last "--env" has no value: the option pass calls it unknown.
  RunOptions options;
  testing::internal::CaptureStderr();
  auto status = kavri::parse_options(args.argc(), args.argv(), options);
  std::string err = testing::internal::GetCapturedStderr();
  // An empty optional never equals 2, so this also checks that a status was returned.
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err.rfind("unknown option: --env\n\n", 0), 0u) << err;
}

// Screenshots and captures are taken at a window's presents: a headless run
// that asks for them is told they will not come, and still runs.
TEST(RunOptions, WindowOnlyOutputsAskedForHeadless) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Frame 0 counts as not asking, so the second row warns about the capture only and the last row
  // prints nothing.
  const Case cases[] = {
      {{"--screenshot-at", "3"}, "--screenshot-at: screenshots are taken in a window only (--window): none is written\n"},
      {{"--capture-at", "1", "--screenshot-at", "0"},
       "--capture-at: captures are taken in a window only (--window): none is written\n"},
      {{"--window", "--screenshot-at", "3", "--capture-at", "2"}, ""},
      {{"--screenshot-at", "0"}, ""},
  };
  for (const Case& c : cases) {
    std::string err;
    parsed(c.args, &err);
    // The whole of standard error is compared, so an extra warning fails too.
    EXPECT_EQ(err, c.err) << c.args[0];
  }
}

}  // namespace
