// Screenshot and capture files: their names, numbers that skip whatever an
// earlier run left, files that are created and never overwritten, and the
// PPM image's bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/captures.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace kavri::frontend {
namespace {

namespace fs = std::filesystem;

// Runs the test body inside a folder of its own, as the program writes into
// its working directory.
class CapturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path);
  }
  void TearDown() override { fs::current_path(old_); }
  void touch(const std::string& name, const std::string& text = "earlier run") { std::ofstream(name) << text; }

  test::TempDir dir_{"kavri-captures"};
  fs::path old_;
};

TEST_F(CapturesTest, NamesHaveAtLeastThreeDigits) {
  EXPECT_EQ(screenshot_name(0), "screenshot-000.ppm");
  EXPECT_EQ(screenshot_name(999), "screenshot-999.ppm");
  EXPECT_EQ(screenshot_name(1000), "screenshot-1000.ppm");
  EXPECT_EQ(capture_base(2), "capture-002");
  EXPECT_EQ(capture_files("capture-002"),
            (std::vector<std::string>{"capture-002.ppm", "capture-002.ta", "capture-002.vram",
                                      "capture-002.vram.regs", "capture-002.txt"}));
}

TEST_F(CapturesTest, NumbersSkipNamesAlreadyThere) {
  EXPECT_EQ(first_unused(0, screenshot_names), 0u);
  touch("screenshot-000.ppm");
  touch("screenshot-001.ppm");
  touch("screenshot-003.ppm");
  EXPECT_EQ(first_unused(0, screenshot_names), 2u);
  EXPECT_EQ(first_unused(3, screenshot_names), 4u);
  // A capture number is taken when any file of its set is there, even one
  // the set writes only sometimes.
  touch("capture-000.txt");
  touch("capture-001.ta");
  fs::create_directory("capture-002.vram");
  EXPECT_EQ(first_unused(0, capture_names), 3u);
  // A dangling link is a name in use too.
  fs::create_symlink("nowhere", "capture-003.ppm");
  EXPECT_EQ(first_unused(0, capture_names), 4u);
}

TEST_F(CapturesTest, NewFilesAreWrittenWholeAndNothingIsOverwritten) {
  const std::string bytes = "P6\n1 1\n255\nabc";
  EXPECT_TRUE(write_new_file("a.ppm", bytes.data(), bytes.size()));
  EXPECT_EQ(test::slurp("a.ppm"), bytes);

  touch("b.ppm", "keep me");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_new_file("b.ppm", bytes.data(), bytes.size()));
  EXPECT_FALSE(write_new_file("no/such/dir/c.ppm", bytes.data(), bytes.size()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write b.ppm\ncannot write no/such/dir/c.ppm\n");
  EXPECT_EQ(test::slurp("b.ppm"), "keep me");
}

TEST_F(CapturesTest, AWriteThatFailsLeavesNoFile) {
  // A file size limit below the data makes the write come up short (with
  // SIGXFSZ ignored, write() reports the error instead of ending the test).
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<uint8_t> big(1 << 16, 7);
  testing::internal::CaptureStderr();
  const bool written = write_new_file("big.vram", big.data(), big.size());
  const std::string err = testing::internal::GetCapturedStderr();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(err, "cannot write big.vram\n");
  EXPECT_FALSE(fs::exists("big.vram"));
}

TEST_F(CapturesTest, PpmBytes) {
  // Pixels are red in bits 0-7, green 8-15, blue 16-23; alpha is dropped.
  const uint32_t pixels[3] = {0xFF030201, 0x00060504, 0x80FFFEFD};
  std::vector<uint8_t> got = ppm_bytes(pixels, 3, 1);
  const std::string head = "P6\n3 1\n255\n";
  std::vector<uint8_t> expected(head.begin(), head.end());
  for (uint8_t b : {1, 2, 3, 4, 5, 6, 0xFD, 0xFE, 0xFF}) expected.push_back(b);
  EXPECT_EQ(got, expected);

  const uint8_t rgb[6] = {9, 8, 7, 6, 5, 4};
  got = ppm_bytes(rgb, 1, 2);
  const std::string head2 = "P6\n1 2\n255\n";
  expected.assign(head2.begin(), head2.end());
  expected.insert(expected.end(), rgb, rgb + 6);
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace kavri::frontend
