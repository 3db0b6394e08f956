// The suggest-translate-run loop through the whole program. report_loop calls
// three functions through a table of pointers; translated without its
// symbols, discovery misses them. The first run calls them untranslated and
// its suggested configuration lists them; the translation made with that
// configuration (by the build) no longer calls them untranslated, and the
// program computes the same result, which qemu-sh4 confirms.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "tests/report/test_files.h"

namespace {

using kavri::report_test::read_file;
using kavri::report_test::run_command;
using kavri::report_test::ScratchDir;

struct LoopRun {
  int status = -1;
  std::string out, report, suggest, hash;
};

// The symbols of report_loop, as the toolchain's nm gives them.
std::map<std::string, uint32_t> symbols() {
  int status = 0;
  std::string nm = run_command(std::string(KAVRI_SH4_NM) + " " + KAVRI_LOOP_ELF, status);
  EXPECT_EQ(status, 0);
  std::map<std::string, uint32_t> out;
  std::istringstream lines(nm);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) out[name] = uint32_t(std::stoul(address, nullptr, 16));
  return out;
}

LoopRun run_loop(const char* program, const char* config, const ScratchDir& dir,
                 const std::string& name, uint32_t result_word) {
  LoopRun r;
  char dump[32];
  std::snprintf(dump, sizeof dump, "0x%08x:4", result_word);
  std::string files = dir.file(name);
  r.out = run_command(std::string(program) + " --config " + config + " --suggest-config " + files +
                          ".toml --write-hash " + files + ".hash --report " + files +
                          ".report --dump " + dump + " 2>" + files + ".err",
                      r.status);
  r.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
  r.report = read_file(files + ".report");
  r.suggest = read_file(files + ".toml");
  r.hash = read_file(files + ".hash");
  return r;
}

uint64_t untranslated(const std::string& report) {
  size_t at = report.find("untranslated call targets: ");
  return at == std::string::npos ? 0 : std::stoull(report.substr(at + 27));
}

// "HASH COUNT" of the last line of a hash file.
std::string final_hash(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  std::istringstream fields(last);
  std::string frame, cycles, hash, count;
  fields >> frame >> cycles >> hash >> count;
  return hash + " " + count;
}

TEST(ReportLoop, SuggestTranslateRun) {
  ScratchDir dir;
  std::map<std::string, uint32_t> sym = symbols();
  std::vector<uint32_t> hidden = {sym["step_mix"], sym["step_add"], sym["step_rot"]};
  std::sort(hidden.begin(), hidden.end());
  ASSERT_NE(hidden[0], 0u);
  const uint32_t result_word = sym["result"] + 30 * 4;

  LoopRun first = run_loop(KAVRI_LOOP_PROGRAM_A, KAVRI_LOOP_CONFIG_A, dir, "a", result_word);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(untranslated(first.report), 30u) << first.report;
  for (uint32_t a : hidden) {
    char hint[96];
    std::snprintf(hint, sizeof hint, "  0x%08x: in the image, ", a);
    EXPECT_NE(first.report.find(hint), std::string::npos) << hint << "\n" << first.report;
  }
  EXPECT_NE(first.out.find("wrote " + dir.file("a") +
                           ".toml: config to paste into the game's TOML, then rebuild\n"),
            std::string::npos)
      << first.out;

  // Python's tomllib reads the suggestions: exactly the table's functions.
  int status = 0;
  std::string listed = run_command(
      "python3 -c \"import sys, tomllib; "
      "print(' '.join(hex(a) for a in tomllib.load(open(sys.argv[1], 'rb'))['functions']['extra']))\" " +
          dir.file("a.toml"),
      status);
  ASSERT_EQ(status, 0) << listed;
  char expected[96];
  std::snprintf(expected, sizeof expected, "0x%x 0x%x 0x%x\n", hidden[0], hidden[1], hidden[2]);
  EXPECT_EQ(listed, expected);

  // The build translated the second time from the same suggestions.
  std::string suggest_a = first.suggest;
  EXPECT_EQ(read_file(KAVRI_LOOP_CONFIG_B), read_file(KAVRI_LOOP_CONFIG_A) + "\n" + suggest_a);

  LoopRun second = run_loop(KAVRI_LOOP_PROGRAM_B, KAVRI_LOOP_CONFIG_B, dir, "b", result_word);
  ASSERT_EQ(second.status, 0) << second.out;
  // None of the suggested targets is called untranslated any more (what the
  // newly translated functions call in turn may be: each round seeds
  // discovery anew).
  EXPECT_LT(untranslated(second.report), untranslated(first.report)) << second.report;
  for (uint32_t a : hidden) {
    char line[32];
    std::snprintf(line, sizeof line, "\n0x%08x r4 x", a);
    EXPECT_EQ(second.report.find(line), std::string::npos) << second.report;
    char extra[16];
    std::snprintf(extra, sizeof extra, "0x%08X", a);
    EXPECT_EQ(second.suggest.find(extra), std::string::npos) << second.suggest;
  }

  // Interpreted in the first run, translated in the second, the program
  // stores the same values and computes the same result.
  EXPECT_EQ(final_hash(first.hash), final_hash(second.hash));
  char dump_head[16];
  std::snprintf(dump_head, sizeof dump_head, "\n%08x: ", result_word);
  size_t at = first.out.find(dump_head);
  ASSERT_NE(at, std::string::npos) << first.out;
  std::string result = first.out.substr(at + 11, 8);
  EXPECT_NE(second.out.find(dump_head + result + "\n"), std::string::npos) << second.out;

  if (std::string(KAVRI_QEMU_SH4).empty()) GTEST_SKIP() << "no qemu-sh4";
  std::string qemu = run_command(std::string(KAVRI_QEMU_SH4) + " " + KAVRI_LOOP_ELF +
                                     " | python3 -c \"import sys; d = sys.stdin.buffer.read(); "
                                     "print('%08x' % int.from_bytes(d[120:124], 'little'))\"",
                                 status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(qemu, result + "\n");
}

}  // namespace
