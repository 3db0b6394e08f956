// The suggest-translate-run loop over a real translation. report_loop calls
// three functions through a table of pointers; translated without its
// symbols, discovery misses them. The first run calls them untranslated, its
// suggested configuration lists them, and the translation made with that
// configuration (by the build) no longer calls them untranslated. Along the
// way: the write hash of two identical runs, the write log folded back into
// the hash, and the program's result against qemu-sh4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "tests/report/test_files.h"

namespace {

using kavri::report_test::read_file;
using kavri::report_test::run_command;
using kavri::report_test::ScratchDir;

struct LoopRun {
  int status = -1;
  std::string out;
  std::string report, suggest, hash, log_path;
};

LoopRun run_loop(const char* runner, const char* config, const ScratchDir& dir, const std::string& name) {
  LoopRun r;
  std::string out_dir = dir.file(name);
  r.out = run_command(std::string(runner) + " " + config + " " + KAVRI_LOOP_ELF + " " + out_dir, r.status);
  r.report = read_file(out_dir + "/report.txt");
  r.suggest = read_file(out_dir + "/suggest.toml");
  r.hash = read_file(out_dir + "/hash.txt");
  r.log_path = out_dir + "/log.txt";
  return r;
}

// The addresses of the functions in the table, as the toolchain's nm gives them.
std::vector<uint32_t> table_functions() {
  int status = 0;
  std::string nm = run_command(std::string(KAVRI_SH4_NM) + " " + KAVRI_LOOP_ELF, status);
  EXPECT_EQ(status, 0);
  std::vector<uint32_t> out;
  std::istringstream lines(nm);
  std::string address, kind, name;
  while (lines >> address >> kind >> name)
    if (name == "step_mix" || name == "step_add" || name == "step_rot")
      out.push_back(uint32_t(std::stoul(address, nullptr, 16)));
  std::sort(out.begin(), out.end());
  return out;
}

std::string last_line(const std::string& text) {
  size_t end = text.size() - (text.empty() || text.back() != '\n' ? 0 : 1);
  size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

TEST(ReportLoop, SuggestTranslateRun) {
  ScratchDir dir;
  std::vector<uint32_t> hidden = table_functions();
  ASSERT_EQ(hidden.size(), 3u);

  LoopRun first = run_loop(KAVRI_LOOP_RUNNER_A, KAVRI_LOOP_CONFIG_A, dir, "a");
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.report.find("untranslated call targets: 30\n"), std::string::npos) << first.report;
  for (uint32_t a : hidden) {
    char hint[128];
    std::snprintf(hint, sizeof hint, "  0x%08x: in the image, ", a);
    EXPECT_NE(first.report.find(hint), std::string::npos) << hint;
  }

  // Python's tomllib reads the suggestions: exactly the table's functions.
  int status = 0;
  std::string listed = run_command(
      "python3 -c \"import sys, tomllib; "
      "print(' '.join(hex(a) for a in tomllib.load(open(sys.argv[1], 'rb'))['functions']['extra']))\" " +
          dir.file("a/suggest.toml"),
      status);
  ASSERT_EQ(status, 0) << listed;
  char expected[128];
  std::snprintf(expected, sizeof expected, "0x%x 0x%x 0x%x\n", hidden[0], hidden[1], hidden[2]);
  EXPECT_EQ(listed, expected);

  // The build translated the second time from the same suggestions.
  EXPECT_EQ(read_file(KAVRI_LOOP_CONFIG_B), read_file(KAVRI_LOOP_CONFIG_A) + "\n" + first.suggest);

  LoopRun second = run_loop(KAVRI_LOOP_RUNNER_B, KAVRI_LOOP_CONFIG_B, dir, "b");
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out, first.out);
  // None of the suggested targets is called untranslated any more. (What
  // the newly translated functions call in turn may be: each round seeds
  // discovery anew.)
  auto untranslated = [](const std::string& report) {
    size_t at = report.find("untranslated call targets: ");
    return std::stoull(report.substr(at + 27));
  };
  EXPECT_LT(untranslated(second.report), untranslated(first.report));
  for (uint32_t a : hidden) {
    char listed_line[64];
    std::snprintf(listed_line, sizeof listed_line, "\n0x%08x r4 x", a);
    EXPECT_EQ(second.report.find(listed_line), std::string::npos) << second.report;
    char extra[32];
    std::snprintf(extra, sizeof extra, "0x%08X", a);
    EXPECT_EQ(second.suggest.find(extra), std::string::npos) << second.suggest;
  }

  // Interpreted or translated, the table's functions store the same values:
  // the last hash lines agree in hash and count.
  auto hash_and_count = [](const std::string& line) {
    std::istringstream in(line);
    std::string frame, cycles, hash, count;
    in >> frame >> cycles >> hash >> count;
    return hash + " " + count;
  };
  EXPECT_EQ(hash_and_count(last_line(first.hash)), hash_and_count(last_line(second.hash)));

  // The result agrees with qemu-sh4 running the same program (result[30] is
  // bytes 120-123 of the buffer it writes out).
  if (std::string(KAVRI_QEMU_SH4).empty()) GTEST_SKIP() << "no qemu-sh4";
  std::string hex = run_command(std::string(KAVRI_QEMU_SH4) + " " + KAVRI_LOOP_ELF +
                                    " | python3 -c \"import sys; d = sys.stdin.buffer.read(); "
                                    "print('result 0x%08x' % int.from_bytes(d[120:124], 'little'))\"",
                                status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(hex, first.out);
}

// Two runs with the same inputs write identical hash files, and the write log
// of a whole run folded with the published formula gives the last hash line.
TEST(ReportLoop, WriteHashRepeatsAndLogFoldsIntoIt) {
  ScratchDir dir;
  LoopRun one = run_loop(KAVRI_LOOP_RUNNER_A, KAVRI_LOOP_CONFIG_A, dir, "one");
  LoopRun two = run_loop(KAVRI_LOOP_RUNNER_A, KAVRI_LOOP_CONFIG_A, dir, "two");
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(two.status, 0);
  EXPECT_EQ(one.hash.rfind("# frame cycles hash writes\n", 0), 0u);
  EXPECT_GE(std::count(one.hash.begin(), one.hash.end(), '\n'), 3);
  int status = 0;
  run_command("cmp -s " + dir.file("one/hash.txt") + " " + dir.file("two/hash.txt"), status);
  EXPECT_EQ(status, 0) << one.hash << "\n---\n" << two.hash;
  run_command("cmp -s " + one.log_path + " " + two.log_path, status);
  EXPECT_EQ(status, 0);

  std::string folded = run_command(
      "python3 " + kavri::report_test::source_dir() + "/tests/report/fold_write_log.py " + one.log_path, status);
  ASSERT_EQ(status, 0) << folded;
  std::istringstream last(last_line(one.hash));
  std::string frame, cycles, hash, count;
  last >> frame >> cycles >> hash >> count;
  EXPECT_EQ(folded, hash + " " + count + "\n");
  EXPECT_GT(std::stoull(count), 30u);
}

}  // namespace
