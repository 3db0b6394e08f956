// Whole runs of the test title through kavri-recomp: translated and
// interpreted, the same serial text and the same write hash, task switches
// taken through the exception model, and resumptions inside callers' bodies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "testbed_files.h"

namespace {

namespace fs = std::filesystem;

struct TitleRun {
  int status = -1;
  std::string out;     // standard output: the end-of-run report
  std::string err;     // standard error
  std::string hash;    // the --write-hash file
  std::string serial;  // the serial text from the report
};

// Each test runs in its own process under ctest, possibly at the same time as
// the others: every process writes into a folder of its own.
TitleRun run_title(const std::string& name, const std::string& options, const std::string& environment) {
  const std::string folder = testbed::binary_dir() + "/tests/testbed/runs/" + std::to_string(getpid());
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string hash = folder + "/" + name + ".hash";
  const std::string err = folder + "/" + name + ".err";
  fs::remove(hash, ec);
  TitleRun r;
  const std::string command = environment + " " + testbed::quote(KAVRI_RECOMP_PATH) + " --config " +
                              testbed::quote(testbed::source_dir() + "/games/testbed/testbed.toml") + " " +
                              options + " --mask-segment --write-hash " + testbed::quote(hash) + " 2>" +
                              testbed::quote(err);
  r.status = testbed::run(command, r.out);
  r.err = testbed::read_file(err);
  r.hash = testbed::read_file(hash);
  fs::remove(hash, ec);
  fs::remove(err, ec);
  fs::remove(folder, ec);
  const std::string head = "serial output (";
  const size_t at = r.out.find(head);
  if (at != std::string::npos) {
    const size_t open = r.out.find("):\n", at);
    const size_t bytes = std::stoul(r.out.substr(at + head.size()));
    r.serial = r.out.substr(open + 3, bytes);
  }
  return r;
}

const TitleRun& translated() {
  static const TitleRun r = run_title("translated", "", "env KAVRI_TRACE_NONLOCAL=1");
  return r;
}

const TitleRun& interpreted() {
  static const TitleRun r = run_title("interpreted", "--interpret", "env");
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string report_line(const std::string& out, const std::string& start) {
  for (const std::string& l : lines_of(out))
    if (l.rfind(start, 0) == 0) return l;
  return "(no line beginning \"" + start + "\")";
}

TEST(TestbedRun, BothModesEndAtTheEntryReturnWithEveryCheckPassing) {
  for (const TitleRun* r : {&translated(), &interpreted()}) {
    ASSERT_EQ(r->status, 0) << r->err;
    EXPECT_EQ(report_line(r->out, "stop: "), "stop: returned from the entry function");
    ASSERT_FALSE(r->serial.empty()) << r->out;
    int checks = 0;
    for (const std::string& l : lines_of(r->serial)) {
      if (l.rfind("check ", 0) != 0) continue;
      ++checks;
      EXPECT_TRUE(l.size() > 3 && l.compare(l.size() - 3, 3, " ok") == 0) << l;
    }
    char summary[64];
    std::snprintf(summary, sizeof summary, "testbed: %08X checks, 00000000 failed", checks);
    EXPECT_NE(r->serial.find(std::string(summary) + "\n"), std::string::npos) << r->serial;
    EXPECT_EQ(r->serial.rfind("testbed: start\n", 0), 0u);
  }
}

TEST(TestbedRun, InterpretedRunPrintsTheSameSerialText) {
  ASSERT_EQ(translated().status, 0);
  ASSERT_EQ(interpreted().status, 0);
  EXPECT_EQ(translated().serial, interpreted().serial);
}

// Values whose SH-4 results are known: FTRC saturates and gives 0x80000000
// for NaN, in both precisions; FMAC fuses; FPSCR 0x40000 rounds to nearest.
TEST(TestbedRun, FloatingPointResultsAreTheSh4Ones) {
  const TitleRun& r = translated();
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> ftrc, mix;
  for (const std::string& l : lines_of(r.serial)) {
    if (l.rfind("value ftrc: ", 0) == 0) ftrc.push_back(l.substr(12));
    if (l.rfind("value float mix: ", 0) == 0) mix.push_back(l.substr(17));
  }
  EXPECT_EQ(ftrc, (std::vector<std::string>{"00000001", "00000001", "FFFFFFFE", "FFFFFFFE", "7FFFFFFF", "7FFFFFFF",
                                             "80000000", "80000000", "80000000", "80000000"}));
  // 3 - 1.5, 3 * 1.5, 3 * 1.5 + 3, 3 / 1.5, FLOAT 7, 3 > 1.5, 3 == 1.5.
  EXPECT_EQ(mix, (std::vector<std::string>{"3FC00000", "40900000", "40F00000", "40000000", "40E00000", "00000001",
                                            "00000000"}));
  EXPECT_NE(r.serial.find("value fp mode run: 40555555\n"), std::string::npos);
}

// The routines that need no privilege, run by qemu-sh4 with the title's
// inputs, against the values the title printed. Known differences:
// - FTRC of a NaN: qemu gives 0x7FFFFFFF, the console 0x80000000.
// - Arithmetic on the NaN 0x7FC00000: the SH-4's quiet bit is the inverse of
//   the host's, so for the SH-4 (and qemu) this input is a signalling NaN and
//   the result is its default NaN 0x7FBFFFFF; the system computes in host IEEE
//   arithmetic, which keeps the input NaN, 0x7FC00000.
TEST(TestbedRun, RoutineResultsAgreeWithQemu) {
  const std::string qemu = KAVRI_QEMU_SH4_PATH, routines = KAVRI_QEMU_ROUTINES;
  if (qemu.empty() || routines.empty()) GTEST_SKIP() << "no qemu-sh4 or SH-4 compiler";
  const TitleRun& r = translated();
  ASSERT_EQ(r.status, 0);
  std::string raw;
  ASSERT_EQ(testbed::run(testbed::quote(qemu) + " " + testbed::quote(routines), raw), 0);
  ASSERT_EQ(raw.size(), 120u);
  std::vector<uint32_t> q;
  for (size_t i = 0; i < raw.size(); i += 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(raw.data() + i);
    q.push_back(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  // The title's printed values in the order of qemu's words.
  std::vector<uint32_t> title;
  const std::vector<std::string> prefixes = {"value ftrc: ", "value float mix: ", "value float mix nan: ",
                                             "value fp mode run: "};
  for (const std::string& p : prefixes)
    for (const std::string& l : lines_of(r.serial))
      if (l.rfind(p, 0) == 0) title.push_back(uint32_t(std::stoul(l.substr(p.size()), nullptr, 16)));
  for (const char* name : {"check to bcd: ", "check to bcd 7: ", "check from bcd: "})
    for (const std::string& l : lines_of(r.serial))
      if (l.rfind(name, 0) == 0) title.push_back(uint32_t(std::stoul(l.substr(std::string(name).size(), 8), nullptr, 16)));
  ASSERT_EQ(title.size(), 28u) << r.serial;
  const std::map<size_t, std::pair<uint32_t, uint32_t>> known = {  // word: qemu, system
      {6, {0x7FFFFFFF, 0x80000000}},  {7, {0x7FFFFFFF, 0x80000000}},
      {17, {0x7FBFFFFF, 0x7FC00000}}, {18, {0x7FBFFFFF, 0x7FC00000}}, {19, {0x7FBFFFFF, 0x7FC00000}},
      {20, {0x7FBFFFFF, 0x7FC00000}}};
  for (size_t i = 0; i < title.size(); ++i) {
    auto k = known.find(i);
    if (k != known.end()) {
      EXPECT_EQ(q[i], k->second.first) << "qemu word " << i;
      EXPECT_EQ(title[i], k->second.second) << "title word " << i;
    } else {
      EXPECT_EQ(title[i], q[i]) << "word " << i;
    }
  }
  EXPECT_EQ(q[28], 1000u / 7) << "divide's quotient";
  EXPECT_EQ(q[29], 1000u % 7) << "divide's remainder";
}

// The write hash with the segment bits masked: translated code writes the
// return addresses it pushes in the 29-bit form, the interpreter in the
// title's own form, so only the masked hashes can agree.
TEST(TestbedRun, WriteHashesAgree) {
  ASSERT_EQ(translated().status, 0);
  ASSERT_EQ(interpreted().status, 0);
  const std::vector<std::string> a = lines_of(translated().hash), b = lines_of(interpreted().hash);
  ASSERT_GE(a.size(), 2u) << translated().hash;
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 1; i < a.size(); ++i) {
    std::istringstream la(a[i]), lb(b[i]);
    std::string fa, ca, ha, wa, fb, cb, hb, wb;
    la >> fa >> ca >> ha >> wa;
    lb >> fb >> cb >> hb >> wb;
    EXPECT_EQ(fa, fb) << "line " << i;
    EXPECT_EQ(ha, hb) << "line " << i << ": " << a[i] << " / " << b[i];
    EXPECT_EQ(wa, wb) << "line " << i;
    // Known difference, on the last line only: the cycle count at the end.
    // Translated code adds a straight piece's cycles at its end, so a device
    // register written inside a piece (the timer's start) sees an earlier
    // count than under the interpreter; the timer's first underflow, and so
    // the spin that waits for it, moves by a few loop passes (no stores).
    if (i + 1 < a.size()) EXPECT_EQ(ca, cb) << "line " << i;
  }
}

TEST(TestbedRun, TaskSwitchesAreCountedInBothModes) {
  for (const TitleRun* r : {&translated(), &interpreted()}) {
    ASSERT_EQ(r->status, 0);
    EXPECT_EQ(report_line(r->out, "task-switching RTEs: "), "task-switching RTEs: 6");
    // Six timer interrupts, the Maple-DMA end of each of the 26 transfers
    // (condition and vibration frames, then 24 polls), and seven of the
    // graphics part: for each of its three sends one for the five list ends
    // (with the channel-2 end for the DMA), pending together, and one for the
    // end of render, then one for the YUV transfer's two ends; four of the
    // scene: for each of its two renders one for its list ends and one for its
    // end; five for each of the controller part's 300 frames (the Maple-DMA
    // end of its poll, then for each of its two renders, to the texture and
    // to the screen, one for the list ends and one for the render's end); no
    // disc, so no GD-ROM end.
    EXPECT_EQ(report_line(r->out, "interrupts delivered: "), "interrupts delivered: 1543 (max nesting 1), traps: 2");
    EXPECT_EQ(report_line(r->out, "unmapped memory accesses: "), "unmapped memory accesses: 0");
  }
  // The only untranslated code is the routine the title copies to 0xac004000,
  // called by the two vector stubs that the title enters on purpose; the
  // interrupt entry itself never calls it.
  EXPECT_EQ(report_line(translated().out, "untranslated call targets: "), "untranslated call targets: 2");
  EXPECT_EQ(report_line(translated().out, "0xac004000 "), "0xac004000 r4 x2");
  EXPECT_NE(translated().out.find("  0xac004000 called from 0x0c000012\n"), std::string::npos);
  EXPECT_NE(translated().out.find("  0xac004000 called from 0x0c00061a\n"), std::string::npos);
}

// The sound driver on the sound CPU: moved into sound RAM by G2 DMA,
// released, its interrupt toward the SH-4 seen and cleared, and four timer
// ticks at level 3 read back from the mailbox, then the tune's seven notes
// keyed on and played out with the echo's program running on the effects
// DSP, in both modes; the report's G2 DMA and sound-chip figures follow from
// what the title and the driver do.
TEST(TestbedRun, SoundDriverTicksOnTheSoundCpu) {
  for (const TitleRun* r : {&translated(), &interpreted()}) {
    ASSERT_EQ(r->status, 0);
    for (const char* line : {"sound: driver moved by G2 DMA, bytes 00001000, words matching 00000400\n",
                             "sound: driver state 00000002, interrupt 33 from the sound CPU, cleared 00000001\n",
                             "sound: timer ticks 00000004, level 00000003, other 00000000, left pending 00000000\n",
                             "sound: tune state 00000003, notes 00000007\n"})
      EXPECT_NE(r->serial.find(line), std::string::npos) << line << r->serial;
    EXPECT_EQ(report_line(r->out, "G2 DMA: "), "G2 DMA: 1 transfers (4096 bytes, 4096 to sound RAM), 0 refused");
    const std::string aica = report_line(r->out, "AICA: ");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        aica, m,
        std::regex(R"(AICA: arm7 running at pc 0x00000[0-9a-f]{3}, (\d+) samples, (\d+) ARM instructions, (\d+) FIQs, )"
                   R"(0 SWIs, 0 undefined, \d+ timer irqs, 1 SH-4 irq raises, 91 channel writes, 23 dsp writes; mixer: 7 key-ons, )"
                   R"(0 channels active, \d+ of (\d+) samples non-zero, dsp running; SCPU sh4->arm 0, arm->sh4 1; )"
                   R"(reg writes sh4 4 arm (\d+))")))
        << aica;
    const uint64_t fiqs = std::stoull(m[3]);
    EXPECT_GE(fiqs, 4u);
    EXPECT_GT(std::stoull(m[2]), 0u);
    EXPECT_EQ(m[4], m[1]) << "every sample mixed";
    // Seven set-up writes, then SCIRE once per fast interrupt (the
    // acknowledge at 0x2D04 is not a register write); the tune's MVOL, and
    // 13 channel writes a note (12 for its key on, one for its key off); the
    // echo's ring register, its output level and 23 writes of its program
    // (three coefficients, two addresses, three words of each of six steps),
    // which are the report's dsp writes.
    EXPECT_EQ(std::stoull(m[5]), 7 + fiqs + 1 + 7 * 13 + 2 + 23);
    // The samples of the run: one every 4535 of its guest cycles.
    const std::string guest = report_line(r->out, "guest: ");
    const size_t open = guest.find('(');
    ASSERT_NE(open, std::string::npos) << guest;
    EXPECT_EQ(std::stoull(m[1]), std::stoull(guest.substr(open + 1)) / 4535) << guest;
  }
}

// Suspended tasks come back one call level at a time: resumptions inside the
// bodies of the functions that made the kernel calls, and run_guest going on
// at PR after each resumed body returns.
TEST(TestbedRun, TraceShowsResumptionsInsideCallers) {
  const TitleRun& r = translated();
  ASSERT_EQ(r.status, 0);
  std::vector<testbed::Record> records;
  std::string error;
  ASSERT_TRUE(testbed::parse_catalogue(testbed::read_file(testbed::source_dir() + "/games/testbed/catalogue.txt"),
                                       records, error))
      << error;
  std::map<uint32_t, std::string> names;
  for (const testbed::Record& rec : records) names[rec.start] = rec.name;
  std::set<std::string> inside;
  const std::regex resume(R"(resume: 0x[0-9a-f]{8} -> inside 0x([0-9a-f]{8}))");
  for (std::sregex_iterator i(r.err.begin(), r.err.end(), resume), e; i != e; ++i)
    inside.insert(names[uint32_t(std::stoul((*i)[1], nullptr, 16))]);
  for (const char* name : {"a_depth3", "a_depth2", "a_depth1", "b_depth2", "b_depth1", "k_wait_tick", "title_main"})
    EXPECT_TRUE(inside.count(name)) << "no resumption inside " << name;
  EXPECT_NE(r.err.find("run_guest: resumed code returned"), std::string::npos);
  EXPECT_NE(r.err.find("-> entry"), std::string::npos) << "new tasks start at their entries";
}

}  // namespace
