// kavri-recomp on the stand-in title, as a subprocess: what a run writes for
// finding where two runs part, and its suggested configuration.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <sstream>

#include "tests/report/test_files.h"

namespace {

using kavri::report_test::read_file;
using kavri::report_test::run_command;
using kavri::report_test::ScratchDir;

// The shell enters the scratch directory first, so relative names in args, such as h1.txt, land
// there, and the title's configuration path must resolve from there too. Standard error goes to a
// file, which leaves out with standard output alone.
int run_program(const ScratchDir& dir, const std::string& args, std::string& out) {
  int status = 0;
  out = run_command("cd " + dir.path().string() + " && " + KAVRI_RECOMP + " --config " +
                        KAVRI_TITLE_TOML + " " + args + " 2>stderr.txt",
                    status);
  // The raw wait status holds an exit code only after a normal exit; anything else becomes -1, so
  // it can't pass for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string last_line(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  // A closing newline adds no empty last line, since getline stops at it; empty text gives "".
  return last;
}

TEST(ProgramOutputs, RepeatedRunsHashAlikeAndTheLogFoldsIntoTheHash) {
  ScratchDir dir;
  std::string out;
  ASSERT_EQ(run_program(dir, "--write-hash h1.txt --write-log l1.txt", out), 0) << out;
  ASSERT_EQ(run_program(dir, "--write-hash h2.txt --write-log l2.txt", out), 0) << out;
  std::string hash = read_file(dir.file("h1.txt"));
  EXPECT_EQ(hash.rfind("# frame cycles hash writes\n", 0), 0u);
  int status = 0;
  run_command("cmp -s " + dir.file("h1.txt") + " " + dir.file("h2.txt"), status);
  EXPECT_EQ(status, 0);
  run_command("cmp -s " + dir.file("l1.txt") + " " + dir.file("l2.txt"), status);
  EXPECT_EQ(status, 0);

  // The script recomputes hash and count from the logged stores alone, so a store that reached
  // only one of the two outputs shows up as a difference.
  std::string folded = run_command(
      "python3 " + kavri::report_test::source_dir() + "/tests/report/fold_write_log.py " +
          dir.file("l1.txt"),
      status);
  ASSERT_EQ(status, 0) << folded;
  std::istringstream last(last_line(hash));
  std::string frame, cycles, value, count;
  last >> frame >> cycles >> value >> count;
  EXPECT_EQ(folded, value + " " + count + "\n");
  EXPECT_NE(out.find("wrote h2.txt: " + count + " writes hashed\n"), std::string::npos) << out;

  // A run with the log alone numbers its stores alike; a window picks them.
  ASSERT_EQ(run_program(dir, "--write-log l3.txt --write-log-range 1000:5", out), 0) << out;
  std::string window = read_file(dir.file("l3.txt"));
  std::string whole = read_file(dir.file("l1.txt"));
  // The leading newline ties the number to the start of a line, and + 1 steps over it. 1000:5
  // covers stores 1000 to 1004, so the cut ends where 1005 begins. Had 1000 been missing, npos + 1
  // would wrap to 0, which the assertion below catches.
  size_t from = whole.find("\n1000 ") + 1;
  size_t to = whole.find("\n1005 ") + 1;
  ASSERT_NE(from, 0u);
  EXPECT_EQ(window, whole.substr(from, to - from));
}

TEST(ProgramOutputs, SuggestedConfigurationReadsAsToml) {
  ScratchDir dir;
  std::string out;
  ASSERT_EQ(run_program(dir, "--suggest-config s.toml", out), 0) << out;
  std::string text = read_file(dir.file("s.toml"));
  EXPECT_EQ(text.rfind("# Suggested by ", 0), 0u) << text;
  int status = 0;
  // tomllib raises on malformed input, so Python then exits non-zero and never prints ok.
  std::string parsed = run_command(
      "python3 -c \"import sys, tomllib; tomllib.load(open(sys.argv[1], 'rb')); print('ok')\" " +
          dir.file("s.toml"),
      status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(parsed, "ok\n");
  EXPECT_NE(out.find("wrote s.toml: "), std::string::npos) << out;
}

}  // namespace
