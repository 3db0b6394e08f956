// The test title's catalogue held against a fresh translation of the title:
// every registered range, the forms each generated body must show, and the
// translator's forms report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "testbed_files.h"

namespace {

namespace fs = std::filesystem;
using testbed::Record;

// Runs the translator on the test title once per process, reads its output files back as text and
// holds them against the catalogue. The parsed records, registered ranges, body texts and report
// figures are kept in one shared result that most of the tests read, so each of those asserts its
// success flag before looking at the rest. One test compares ranges in both directions, one
// searches each body for the texts its forms stand for, and one compares sums over the records
// with the report. The others compare record names with the symbols in the image, and the kept
// image with a fresh build.
struct Translation {
  bool ok = false;
  std::string error;
  std::vector<Record> records;
  std::map<uint32_t, uint32_t> table;        // start -> end, as registered
  std::map<uint32_t, std::string> bodies;     // start -> resumable body text
  std::map<std::string, uint64_t> report;     // forms report lines
};

// The static is filled on the first call, so tests sharing a process share one translator run. A
// failed step returns early with `ok` still false and what was gathered so far; later callers get
// that same result, not a second attempt.
const Translation& translation() {
  static const Translation t = [] {
    Translation t;
    const std::string config = testbed::source_dir() + "/games/testbed/testbed.toml";
    // One folder per process: ctest runs each test in a process of its own.
    const std::string out =
        testbed::binary_dir() + "/tests/testbed/catalogue-translation/" + std::to_string(getpid());
    std::error_code ec;
    // Clears what an earlier process with the same id may have left, so that stale output cannot
    // be read as this run's.
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    std::string log;
    const std::string command = testbed::quote(KAVRI_TRANSLATE_PATH) + " --config " + testbed::quote(config) +
                                " --out " + testbed::quote(out) + " --prefix title --files 4 --report " +
                                testbed::quote(out + "/forms.txt") + " 2>&1";
    if (testbed::run(command, log) != 0) {
      t.error = "kavri-translate failed: " + log;
      return t;
    }
    const std::string catalogue = testbed::read_file(testbed::source_dir() + "/games/testbed/catalogue.txt");
    if (!testbed::parse_catalogue(catalogue, t.records, t.error)) return t;

    const std::string tables = testbed::read_file(out + "/title_tables.cpp");
    // Group 1 is the start and group 2 the end, both as eight lower-case hex digits. The pattern
    // spells out the whole layout of an entry up to its end address, so a change in the generated
    // table's fields leaves `table` empty or short until it is changed too.
    const std::regex entry(R"(\{0x([0-9a-f]{8})u, title_e_[0-9a-f]{8}, nullptr, 0, 0x([0-9a-f]{8})u, )");
    for (std::sregex_iterator i(tables.begin(), tables.end(), entry), e; i != e; ++i)
      t.table[uint32_t(std::stoul((*i)[1], nullptr, 16))] = uint32_t(std::stoul((*i)[2], nullptr, 16));

    std::string code;
    // The names title_00.cpp to title_03.cpp follow from `--files 4` in the command; the two
    // counts must change together.
    for (int k = 0; k < 4; ++k) code += testbed::read_file(out + "/title_0" + std::to_string(k) + ".cpp");
    const std::string head = "void title_r_";
    for (size_t at = code.find(head); at != std::string::npos; at = code.find(head, at + 1)) {
      // Only a match at the start of a line counts as a function's head; the same text further
      // along a line is passed over.
      if (at != 0 && code[at - 1] != '\n') continue;
      const uint32_t start = uint32_t(std::stoul(code.substr(at + head.size(), 8), nullptr, 16));
      // The body ends at the first closing brace standing alone in column one, as inner braces are
      // indented. The text kept stops before the newline in front of that brace, so its last line
      // has no newline after it.
      const size_t close = code.find("\n}\n", at);
      t.bodies[start] = code.substr(at, close - at);
    }

    std::istringstream report(testbed::read_file(out + "/forms.txt"));
    for (std::string line; std::getline(report, line);) {
      // The figure is the last word and the name is all before it, without the padding. In "  rte
      // sites   3" the last space is at 13, the name runs from 2 to 10, and "rte sites" is stored
      // with 3. A line with a space in it must end in a number, as std::stoull throws otherwise.
      const size_t last = line.find_last_of(' ');
      if (last == std::string::npos) continue;
      const size_t name_end = line.find_last_not_of(' ', last);
      const size_t name_start = line.find_first_not_of(' ');
      t.report[line.substr(name_start, name_end + 1 - name_start)] = std::stoull(line.substr(last + 1));
    }
    // Reached only on success; after a failure the folder stays and can be looked at.
    fs::remove_all(out, ec);
    t.ok = true;
    return t;
  }();
  return t;
}

// Eight lower-case digits, as the generated code writes its addresses, so the result can be
// searched for in a body and its digits after "0x" appended to "title_r_".
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

// Loop-head budget tests: the test with a constant PC that no inline copy
// introduces (the entry test names `pc`).
int loop_tests(const std::string& body) {
  static const std::regex test(
      R"(^\s*if \(CY >= c\.cycle_limit\) \{ c\.pc = 0x[0-9a-f]{8}u; (.*; )?cycle_budget_exhausted\(c, m\);( .*;)? \}$)");
  std::istringstream in(body);
  std::string previous, line;
  int n = 0;
  while (std::getline(in, line)) {
    // Only the line directly above is looked at: a test belongs to an inline copy when that line
    // carries the "// inlined" comment.
    if (std::regex_match(line, test) && previous.find("// inlined") == std::string::npos) ++n;
    previous = line;
  }
  return n;
}

// A newline is needed on both sides, so indentation counts, and neither the first nor the last
// line of a body can match.
bool has_line(const std::string& body, const std::string& text) {
  return body.find("\n" + text + "\n") != std::string::npos;
}

// Whether the body of record `r` shows the named form; `why` says what was
// looked for. The function of inline=, tail= and nested= is named by its record.
bool shows(const Record& r, const std::string& body, const std::string& form,
           const std::map<std::string, uint32_t>& starts, std::string& why) {
  // A form without "=" is all key and has an empty argument.
  const size_t eq = form.find('=');
  const std::string key = form.substr(0, eq);
  std::string arg = eq == std::string::npos ? "" : form.substr(eq + 1);
  // A record's name becomes its start address; an argument that is no record's name, such as an
  // address, stays as written.
  if ((key == "inline" || key == "tail" || key == "nested") && starts.count(arg)) arg = hex(starts.at(arg));
  // Each search overwrites `why`. In a chain of && the text left there is the one that was
  // missing, since the chain stops at the first failure.
  auto contains = [&](const std::string& text) {
    why = "\"" + text + "\"";
    return body.find(text) != std::string::npos;
  };
  if (key == "loops") {
    const int n = loop_tests(body);
    why = std::to_string(n) + " loop-head budget tests";
    // Compared as text: "loops=2" matches a count of 2, "loops=02" does not.
    return std::to_string(n) == arg;
  }
  if (key == "rte") return contains("if (guest_rte(c, m)) return;\n  nonlocal_return(c, m, c.pc);");
  if (key == "tail-call-guest") return contains("[[clang::musttail]] return call_guest(c, m, target_);");
  if (key == "call-guest") {
    why = "a line \"  call_guest(c, m, target_);\"";
    return has_line(body, "  call_guest(c, m, target_);");
  }
  if (key == "direct-call") {
    why = "a host call of another body with 0";
    return std::regex_search(body, std::regex(R"(\n  title_r_[0-9a-f]{8}\(c, m, 0\);\n)"));
  }
  if (key == "inline")
    return contains("// inlined " + arg) && contains("nonlocal_return(c, m, target_); }\n  }");
  if (key == "tail") return contains("[[clang::musttail]] return title_r_" + arg.substr(2) + "(c, m, 0);");
  if (key == "nested") {
    // Another function's start strictly inside this range, run as this body's
    // own code: a resume label there and no tail call of that function.
    if (arg.rfind("0x", 0) != 0) {
      why = "a record named " + arg;
      return false;
    }
    const uint32_t at = uint32_t(std::stoul(arg, nullptr, 16));
    // The end is exclusive and the record's own start is no nested one: for a range 0x100-0x120,
    // 0x102 passes while 0x100 and 0x120 are refused.
    if (at <= r.start || at >= r.end) {
      why = arg + " strictly inside " + hex(r.start) + "-" + hex(r.end);
      return false;
    }
    // Here finding the text is the failure, so `why` is set again to say that it should be absent.
    if (contains("[[clang::musttail]] return title_r_" + arg.substr(2) + "(c, m, 0);")) {
      why = "no tail call of " + arg;
      return false;
    }
    return contains("case " + arg + "u: goto L_");
  }
  if (key == "resume") return contains("case " + arg + "u: goto L_");
  if (key == "rts") return contains("if (pc != 0 || target_ == kept_pr) return;\n  nonlocal_return(c, m, target_);");
  if (key == "write-sr") return contains("write_sr(c, ");
  if (key == "stc-sr") return contains("sr_with_t(c.sr, T)");
  if (key == "write-fpscr") return contains("write_fpscr(c, ");
  if (key == "sz") return contains("if (c.fpscr & kFpscrSz) {");
  if (key == "pr") return contains("if (c.fpscr & kFpscrPr) {");
  if (key == "pair-64") return contains("set_dr_or_xd(c, ") || contains("get_dr_or_xd(c, ");
  if (key == "fmac") return contains("fb(fmaf(ff(");
  if (key == "ftrc") return contains("ftrc_single(") && contains("ftrc_double(");
  if (key == "frchg") return contains("sh4_frchg(c);");
  if (key == "div1") return contains("sh4_div1(c, ");
  if (key == "sq-flush") return contains("sq_flush_fenced(c, m, ");
  if (key == "trapa") return contains("guest_trapa_at(c, m, ");
  if (key == "bfs") return contains("const bool taken_ = ");
  if (key == "unimplemented") return contains("unimplemented_instruction(c, " + arg + "u, ");
  if (key == "read-const") return contains("read32_slow(c, m, " + arg + "u)");
  if (key == "const") return contains(arg + "u");
  // An unknown key fails its record, so a misspelt form in the catalogue cannot pass unnoticed; a
  // new form needs a branch above.
  why = "a known form name";
  return false;
}

TEST(TestbedCatalogue, ListsEveryRegisteredFunctionWithItsRange) {
  const Translation& t = translation();
  ASSERT_TRUE(t.ok) << t.error;
  std::set<uint32_t> listed;
  for (const Record& r : t.records) {
    // insert() reports false for a start already in the set, which is how a duplicate shows.
    EXPECT_TRUE(listed.insert(r.start).second) << r.name << " listed twice";
    auto it = t.table.find(r.start);
    if (it == t.table.end()) {
      ADD_FAILURE() << "line " << r.line << ": " << r.name << " at " << hex(r.start) << " is not registered";
      continue;
    }
    EXPECT_EQ(hex(it->second), hex(r.end)) << "line " << r.line << ": end of " << r.name;
  }
  // The other direction: a registered function that no record mentions.
  for (const auto& [start, end] : t.table)
    EXPECT_TRUE(listed.count(start)) << "registered " << hex(start) << "-" << hex(end) << " is not in the catalogue";
}

TEST(TestbedCatalogue, EachGeneratedBodyShowsItsForms) {
  const Translation& t = translation();
  ASSERT_TRUE(t.ok) << t.error;
  std::map<std::string, uint32_t> starts;
  // Filled before any body is checked, because a form may name a record listed further down.
  for (const Record& r : t.records) starts[r.name] = r.start;
  for (const Record& r : t.records) {
    auto it = t.bodies.find(r.start);
    if (it == t.bodies.end()) {
      ADD_FAILURE() << r.name << ": no generated body";
      continue;
    }
    for (const std::string& form : r.forms) {
      std::string why;
      EXPECT_TRUE(shows(r, it->second, form, starts, why))
          << "line " << r.line << ": " << r.name << " should show " << form << " (looked for " << why << ")";
    }
  }
}

// The report's totals are the catalogue's own sums where the catalogue lists
// every instance; every form of the sample's table has at least one instance.
TEST(TestbedCatalogue, FormsReportAgreesWithTheCatalogue) {
  const Translation& t = translation();
  ASSERT_TRUE(t.ok) << t.error;
  uint64_t loops = 0, inlined = 0, unimplemented = 0, rte = 0, tails = 0, nested = 0;
  std::map<std::string, uint32_t> starts;
  for (const Record& r : t.records) {
    starts[r.name] = r.start;
    for (const std::string& f : r.forms) {
      // This form carries a count, which is added; each of the others counts as one site per
      // listing. Records with "loops=2" and "loops=1" give 3.
      if (f.rfind("loops=", 0) == 0) loops += std::stoull(f.substr(6));
      inlined += f.rfind("inline=", 0) == 0;
      unimplemented += f.rfind("unimplemented=", 0) == 0;
      rte += f == "rte";
      tails += f.rfind("tail=", 0) == 0;
      nested += f.rfind("nested=", 0) == 0;
    }
  }
  // A missing line is a failure and reads as 0, so the remaining lines are still checked.
  // ASSERT_NE cannot be used here, as it returns no value.
  auto report = [&](const char* name) -> uint64_t {
    auto it = t.report.find(name);
    EXPECT_NE(it, t.report.end()) << "forms report has no line \"" << name << "\"";
    return it == t.report.end() ? 0 : it->second;
  };
  EXPECT_EQ(report("functions"), t.records.size());
  EXPECT_EQ(report("loop-head budget tests"), loops);
  EXPECT_EQ(report("unimplemented-instruction sites"), unimplemented);
  EXPECT_EQ(report("rte sites"), rte);
  EXPECT_EQ(report("tail transfers"), tails);
  EXPECT_GT(report("of them run-ons"), 0u);
  // A registered start inside another function's range that the function
  // reaches: state_step runs state_inner's code as its own, from its start.
  EXPECT_EQ(report("nested registered functions"), nested);
  // Without this, the equality above would also hold with 0 on both sides.
  EXPECT_GE(report("nested registered functions"), 1u);
  // Must come before the lookups by [] below, which would add a missing name with address 0.
  ASSERT_TRUE(starts.count("state_step") && starts.count("state_inner"));
  auto body = t.bodies.find(starts["state_step"]);
  ASSERT_NE(body, t.bodies.end()) << "state_step: no generated body";
  EXPECT_NE(body->second.find("case " + hex(starts["state_inner"]) + "u: goto L_"), std::string::npos)
      << "state_step has no resume label at state_inner's start";
  // Inline copies of callees that are themselves listed once per caller.
  EXPECT_EQ(report("inlined callees"), inlined);
  // The catalogue gives no totals for these, so they only have to be present and above zero.
  for (const char* name : {"resume points", "direct calls", "computed calls", "computed jumps",
                           "rts sites", "pr-tested instructions", "sz-tested instructions"})
    EXPECT_GT(report(name), 0u) << name;
}

TEST(TestbedCatalogue, NamesAreTheImageSymbols) {
  const std::string nm = KAVRI_SH4_NM_PATH;
  if (nm.empty()) GTEST_SKIP() << "no sh4-linux-gnu-nm";
  const Translation& t = translation();
  ASSERT_TRUE(t.ok) << t.error;
  std::string out;
  ASSERT_EQ(testbed::run(testbed::quote(nm) + " " + testbed::quote(testbed::source_dir() + "/games/testbed/testbed.elf"), out), 0);
  std::map<std::string, uint32_t> symbols;
  std::istringstream in(out);
  // Takes three words a line: address, kind and name. The mask drops the top three address bits,
  // so a symbol at 0x8c001234 compares as 0x0c001234, the form the records use.
  for (std::string address, kind, name; in >> address >> kind >> name;)
    symbols[name] = uint32_t(std::stoul(address, nullptr, 16)) & 0x1FFFFFFFu;
  for (const Record& r : t.records) {
    auto it = symbols.find(r.name);
    if (it == symbols.end()) {
      ADD_FAILURE() << "line " << r.line << ": no symbol " << r.name;
      continue;
    }
    EXPECT_EQ(hex(it->second), hex(r.start)) << r.name;
  }
}

// The image kept in the tree is the one the sources build.
TEST(TestbedImage, KeptImageIsCurrent) {
  const std::string built = KAVRI_TESTBED_BUILT_DIR;
  if (built.empty()) GTEST_SKIP() << "the image is not rebuilt here (no SH-4 cross compiler)";
  for (const char* file : {"testbed.bin", "testbed.elf"}) {
    const std::string fresh = testbed::read_file(built + "/" + file);
    const std::string kept = testbed::read_file(testbed::source_dir() + "/games/testbed/" + file);
    // Stops here on an empty build, since two empty texts would compare as equal.
    ASSERT_FALSE(fresh.empty()) << built << "/" << file;
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary files on a mismatch.
    EXPECT_TRUE(fresh == kept) << "games/testbed/" << file
                               << " differs from the build of its sources: build the testbed_refresh target"
                                  " (then run games/testbed/update-catalogue)";
  }
}

}  // namespace
