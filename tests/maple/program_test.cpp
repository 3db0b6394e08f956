// The Maple devices through the whole program: kavri-recomp linked with a
// small title that polls the controller, saves to the memory card when A is
// pressed and sends a vibration command (card_title.cpp), run as a
// subprocess with --memcard, --press, --record-input and --replay-input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

constexpr const char* kSaveText = "KAVRI TESTBED SAVE #1";

class CardProgram : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = kavri::test::test_directory("maple_program");
    std::ofstream(dir_ / "prog.bin", std::ios::binary) << std::string(64, '\x09');
    std::ofstream(dir_ / "t.toml") << "[game]\nid = \"t\"\ntitle = \"T\"\n"
                                   << "[binary]\npath = \"prog.bin\"\nload_address = 0x8C010000\n"
                                   << "entry = 0x8C010000\n";
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // `shell` goes before the program in the same shell (ulimit, trap).
  Result run(const std::vector<std::string>& args, const std::string& shell = "") {
    std::string cmd = shell + " " + quote(MAPLE_CARD_PROGRAM) + " --config t.toml --rtc-seed 1";
    for (const std::string& a : args) cmd += " " + quote(a);
    return kavri::test::run_in(dir_, cmd, kavri::test::Shell::kBash);
  }

  int check_card(const std::string& name, const char* save = nullptr) {
    std::string cmd = "python3 " + quote(std::string(MAPLE_TEST_DIR) + "/check_card.py") + " " +
                      quote((dir_ / name).string());
    if (save) cmd += " --save " + quote(save);
    return std::system(cmd.c_str());
  }

  std::vector<std::string> names() const { return kavri::test::file_names(dir_); }

  fs::path dir_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CardProgram, CreatesAFreshCardThenSavesAndFindsTheSaveAgain) {
  Result r = run({"--memcard", "x.bin", "--max-frames", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "memory card x.bin: created, formatted and empty\n")) << r.out;
  EXPECT_EQ(fs::file_size(dir_ / "x.bin"), 131072u);
  EXPECT_EQ(check_card("x.bin"), 0);
  EXPECT_FALSE(has(r.out, "save found")) << r.out;

  r = run({"--memcard", "x.bin", "--press", "a@8", "--max-frames", "30"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "memory card x.bin: formatted\n")) << r.out;
  EXPECT_TRUE(has(r.out, "buttons fffb\n")) << r.out;
  EXPECT_TRUE(has(r.out, "save written and read back\n")) << r.out;
  EXPECT_TRUE(has(r.out, "vibration: reply 0x07\n")) << r.out;
  EXPECT_FALSE(has(r.out, "card formatted")) << "the card was formatted when it was made";
  EXPECT_EQ(check_card("x.bin", kSaveText), 0);

  r = run({"--memcard", "x.bin", "--max-frames", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, std::string("save found: ") + kSaveText + "\n")) << r.out;
  EXPECT_EQ(check_card("x.bin", kSaveText), 0);
  for (const std::string& name : names()) EXPECT_FALSE(has(name, ".saving-")) << name << " left behind";
}

TEST_F(CardProgram, TitleFormatsABlankCardBeforeSaving) {
  std::ofstream(dir_ / "blank.bin", std::ios::binary) << std::string(131072, '\0');
  Result r = run({"--memcard", "blank.bin", "--press", "a@5", "--max-frames", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "memory card blank.bin: present but not formatted\n")) << r.out;
  EXPECT_TRUE(has(r.out, "card formatted\nsave written and read back\n")) << r.out;
  EXPECT_EQ(check_card("blank.bin", kSaveText), 0);
}

TEST_F(CardProgram, InterruptedSavesLeaveTheCardWhole) {
  ASSERT_EQ(run({"--memcard", "x.bin", "--max-frames", "2"}).status, 0);
  const std::string before = slurp(dir_ / "x.bin");
  // Files may not grow past 64 KB: the first save fails part way. Ignoring
  // the signal makes the write fail and the title hear of it; otherwise the
  // program dies in the middle of the write.
  Result r = run({"--memcard", "x.bin", "--press", "a@5", "--max-frames", "20"}, "ulimit -f 64; trap '' XFSZ;");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "save failed: reply 0xfb\n")) << r.out;
  EXPECT_TRUE(has(r.err, "memory card: cannot save x.bin")) << r.err;
  EXPECT_EQ(slurp(dir_ / "x.bin"), before);

  // The program ignores the file-size signal itself, so without the trap the
  // save fails the same way instead of the program dying part way through it;
  // the report counts the failed saves.
  r = run({"--memcard", "x.bin", "--press", "a@5", "--max-frames", "20"}, "ulimit -f 64;");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "memory card: cannot save x.bin")) << r.err;
  EXPECT_TRUE(has(r.out, " saves failed (the file holds an older card)\n")) << r.out;
  EXPECT_EQ(slurp(dir_ / "x.bin"), before);
  EXPECT_EQ(check_card("x.bin"), 0);

  // A save killed between its temporary file and the rename leaves the
  // temporary file; the next run that opens the card removes it.
  std::ofstream(dir_ / "x.bin.saving-Ab12Cd") << std::string(65536, 'x');
  ASSERT_EQ(run({"--memcard", "x.bin", "--max-frames", "1"}).status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "x.bin.saving-Ab12Cd"));
  EXPECT_EQ(slurp(dir_ / "x.bin"), before);
}

TEST_F(CardProgram, NoCardAndRefusedCards) {
  Result r = run({"--max-frames", "3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "no memory card\n")) << r.out;
  r = run({"--memcard", "none.bin", "--no-create-memcard", "--max-frames", "3"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "no memory card at none.bin (drop --no-create-memcard to make one)\n");
  EXPECT_FALSE(fs::exists(dir_ / "none.bin"));
  std::ofstream(dir_ / "short.bin") << "not a card";
  r = run({"--memcard", "short.bin", "--max-frames", "3"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "short.bin is not a memory card image: a card is exactly 131072 bytes.\n")) << r.err;
  EXPECT_EQ(slurp(dir_ / "short.bin"), "not a card");
}

TEST_F(CardProgram, RecordedRunReplaysToTheSameWriteHash) {
  Result a = run({"--memcard", "a.bin", "--press", "a@6,b@9,start@20", "--record-input", "rec.txt",
                  "--write-hash", "a.hash", "--max-frames", "30"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_TRUE(has(a.out, "input: recorded ")) << a.out;
  const std::string recording = slurp(dir_ / "rec.txt");
  EXPECT_TRUE(has(recording, "\n6 fffb 0 0 128 128 128 128\n")) << recording;
  Result b = run({"--memcard", "b.bin", "--replay-input", "rec.txt", "--write-hash", "b.hash",
                  "--max-frames", "30"});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(has(b.out, "input: replaying ")) << b.out;
  const std::string hash_a = slurp(dir_ / "a.hash");
  EXPECT_GT(std::count(hash_a.begin(), hash_a.end(), '\n'), 20);
  EXPECT_EQ(slurp(dir_ / "b.hash"), hash_a);
  EXPECT_EQ(slurp(dir_ / "b.bin"), slurp(dir_ / "a.bin"));
  // Without the input the run differs.
  Result c = run({"--memcard", "c.bin", "--write-hash", "c.hash", "--max-frames", "30"});
  ASSERT_EQ(c.status, 0);
  EXPECT_NE(slurp(dir_ / "c.hash"), hash_a);
}

}  // namespace
