// The test title's controller part through the whole program, headless: it
// reads port A at every vertical blank (a replay that moves the stick on
// every frame shows up on every one of its frames), ends on start, and ends
// by itself when nobody touches the controller.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

using kavri::test::lines_starting;
using kavri::test::quote;

kavri::test::Result run_title(const kavri::test::TempDir& dir, const std::string& options) {
  return kavri::test::run_in(
      dir.path, quote(KAVRI_RECOMP) + " --config " + quote(KAVRI_TESTBED_TOML) + " --max-seconds 60 " + options);
}

TEST(TitlePad, NobodyAtTheControllerEndsThePartAfterFiveSeconds) {
  kavri::test::TempDir dir("kavri-title-pad");
  const kavri::test::Result r = run_title(dir, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_starting(r.out, "pad: "),
            std::vector<std::string>{"pad: 0000012C frames, 00000000 changes, ended by quiet"});
}

// The stick at a position of its own on every frame from 0 to 599, then
// start held: whenever the controller part begins, each of its frames reads
// the very next position, and start ends it.
TEST(TitlePad, TheTitleReadsTheControllerOnEveryFrame) {
  kavri::test::TempDir dir("kavri-title-pad");
  std::string replay = "# frame buttons rtrigger ltrigger joy_x joy_y joy2_x joy2_y\n";
  // A position for each frame, none repeated.
  auto x_at = [](int f) { return f & 255; };
  auto y_at = [](int f) { return 40 + 80 * (f >> 8); };
  for (int f = 0; f < 600; ++f)
    replay += std::to_string(f) + " ffff 0 0 " + std::to_string(x_at(f)) + " " + std::to_string(y_at(f)) + " 128 128\n";
  replay += "600 fff7 0 0 128 128 128 128\n";
  std::FILE* f = std::fopen((dir / "moves.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(replay.c_str(), f);
  std::fclose(f);

  const kavri::test::Result r = run_title(dir, "--replay-input moves.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_starting(r.out, "pad: ");
  ASSERT_EQ(lines.size(), 17u) << r.out;  // the first 16 changes, then the end
  const std::regex change(R"(pad: frame ([0-9A-F]{8}) buttons 0000FFFF stick ([0-9A-F]{8}) ([0-9A-F]{8}))");
  int first_guest_frame = -1;
  for (size_t i = 0; i < 16; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, change)) << lines[i];
    EXPECT_EQ(std::stoul(m[1], nullptr, 16), i) << "a change on every frame of the part";
    const int x = int(std::stoul(m[2], nullptr, 16)), y = int(std::stoul(m[3], nullptr, 16));
    if (i == 0) {
      for (int g = 0; g < 600; ++g)
        if (x_at(g) == x && y_at(g) == y) first_guest_frame = g;
      ASSERT_GE(first_guest_frame, 0) << lines[i];
    }
    EXPECT_EQ(x, x_at(first_guest_frame + int(i))) << lines[i];
    EXPECT_EQ(y, y_at(first_guest_frame + int(i))) << lines[i];
  }
  // Start at guest frame 600 ends the part on the frame that reads it.
  char end[96];
  std::snprintf(end, sizeof end, "pad: %08X frames, %08X changes, ended by start", 600 - first_guest_frame + 1,
                600 - first_guest_frame + 1);
  EXPECT_EQ(lines[16], end);
}

}  // namespace
