// Each conformance program runs three ways: under qemu-sh4 (an independent
// SH-4), translated by kavri-translate, and on the project's interpreter. The
// result buffers must agree, apart from the named differences below, and the
// translated run must count exactly the interpreter's guest cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct GuestRun {
  bool ok = false;
  std::string output;
  unsigned long long cycles = 0;
  std::string result;  // hex
};

std::string capture(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  status = pclose(p);
  return out;
}

std::string path(const std::string& name, const char* ext) { return std::string(KAVRI_GUEST_DIR) + "/" + name + ext; }

// The runtime legs list every guest write as well, so that the two agree on
// the memory traffic and not only on the final buffer.
GuestRun run_runtime(const std::string& mode, const std::string& name) {
  GuestRun r;
  int status = 0;
  r.output = capture(std::string(KAVRI_GUEST_RUNNER) + " " + mode + " " + name + " " + path(name, ".elf") + " " +
                         path(name, ".bin") + " writes 2>&1",
                     status);
  std::istringstream in(r.output);
  std::string word;
  while (in >> word) {
    if (word == "cycles") in >> r.cycles;
    if (word == "result") in >> r.result;
  }
  r.ok = status == 0 && !r.result.empty();
  return r;
}

GuestRun run_qemu(const std::string& name) {
  GuestRun r;
  int status = 0;
  const std::string bytes = capture(std::string(KAVRI_QEMU_SH4) + " " + path(name, ".elf"), status);
  static const char* digits = "0123456789abcdef";
  for (unsigned char c : bytes) {
    r.result += digits[c >> 4];
    r.result += digits[c & 15];
  }
  r.ok = status == 0;
  return r;
}

// Known differences of qemu-sh4 from the console, each at one result word:
// the word qemu gives and the word this system (like the console) gives.
struct KnownDifference {
  const char* program;
  unsigned word;
  uint32_t qemu;
  uint32_t system;
  const char* reason;
};
const char* const kPairOrder = "FMOV pairs under SZ = 1: qemu puts the word at the lower address into the odd register";
const char* const kNoFtrv = "FTRV and FIPR: qemu leaves the vector unchanged here";
const KnownDifference kKnownDifferences[] = {
    {"asm_fpu", 0, 0x7FFFFFFFu, 0x80000000u, "FTRC of a NaN: qemu gives 0x7FFFFFFF"},
    {"asm_fpu", 25, 0x51EB851Fu, 0x40091EB8u, kPairOrder},
    {"asm_fpu", 26, 0x40091EB8u, 0x51EB851Fu, kPairOrder},
    {"asm_fpu", 27, 0x00000001u, 0xC0000000u, kPairOrder},
    {"asm_fpu", 28, 0xC0000000u, 0x00000001u, kPairOrder},
    {"asm_fpu", 35, 0x51EB851Fu, 0x40091EB8u, kPairOrder},
    {"asm_fpu", 37, 0x51EB851Fu, 0x40091EB8u, kPairOrder},
    {"asm_fpu", 38, 0x51EB851Fu, 0x40091EB8u, kPairOrder},
    {"asm_fpu", 39, 0x3F800000u, 0x42B40000u, kNoFtrv},
    {"asm_fpu", 40, 0x40000000u, 0x42C80000u, kNoFtrv},
    {"asm_fpu", 41, 0x40400000u, 0x42DC0000u, kNoFtrv},
    {"asm_fpu", 42, 0x40800000u, 0x42F00000u, kNoFtrv},
    {"asm_fpu", 43, 0x40800000u, 0x472E3800u, kNoFtrv},
    {"asm_int", 0, 4u, 0u, "mov.l r1,@-r1: qemu stores the register before the decrement"},
    {"asm_int", 8, 0u, 1u, "SUBV: qemu 7.2 writes the difference into Rm, so T comes from the wrong value"},
    {"asm_int", 34, 0x7FFDu, 0x7FFFu, "MAC.L with SR.S: qemu does not hold each sum to the signed 48-bit range"},
};

// Programs that use what qemu's user mode cannot run (privileged
// instructions, SR and bank access, RTE, MAC.W).
const char* kSystemOnly[] = {"asm_system"};

std::string patch_word(std::string hex, unsigned word, uint32_t value) {
  char text[9];
  // The buffer holds little-endian words.
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                value >> 24);
  if (hex.size() >= (word + 1) * 8) hex.replace(word * 8, 8, text);
  return hex;
}

// The random user-mode programs store each case's FR and XF banks at these
// word offsets within the case's 256 bytes (fuzz_gen.cpp), and FPUL at 47.
constexpr unsigned kCaseWords = 64, kBanksFirst = 13, kBanksEnd = 45, kFpulWord = 47;

uint32_t word_at(const std::string& hex, unsigned word) {
  uint32_t v = 0;
  for (int b = 3; b >= 0; --b) v = v << 8 | uint32_t(std::stoul(hex.substr(word * 8 + b * 2, 2), nullptr, 16));
  return v;
}
bool float_nan(uint32_t w) { return (w & 0x7F800000u) == 0x7F800000u && (w & 0x007FFFFFu); }
bool double_nan(uint32_t hi, uint32_t lo) { return (hi & 0x7FF00000u) == 0x7FF00000u && ((hi & 0x000FFFFFu) || lo); }

// Named difference of the random programs: an operation that makes a NaN
// gives qemu the SH-4's own NaN encodings (0x7FBFFFFF, 0x7FF7FFFF_FFFFFFFF),
// while this system keeps the host's IEEE result, as its rules say. Where
// both sides hold a NaN (a single in one word, or a double in an even/odd
// pair), qemu's words are taken as the system's.
std::string accept_nan_encodings(const std::string& qemu, const std::string& system) {
  std::string out = qemu;
  const unsigned words = unsigned(std::min(qemu.size(), system.size()) / 8);
  for (unsigned c = 0; c + kCaseWords <= words; c += kCaseWords) {
    for (unsigned w = kBanksFirst; w < kBanksEnd; w += 2) {
      // XF0..XF15, then FR0..FR15, one word each: a pair's even register first.
      const unsigned even = c + w, odd = c + w + 1;
      const uint32_t qh = word_at(qemu, even), ql = word_at(qemu, odd);
      const uint32_t sh = word_at(system, even), sl = word_at(system, odd);
      if (double_nan(qh, ql) && double_nan(sh, sl)) {
        out = patch_word(patch_word(out, even, sh), odd, sl);
        continue;
      }
      if (float_nan(qh) && float_nan(sh)) out = patch_word(out, even, sh);
      if (float_nan(ql) && float_nan(sl)) out = patch_word(out, odd, sl);
    }
    const uint32_t qf = word_at(qemu, c + kFpulWord), sf = word_at(system, c + kFpulWord);
    if (float_nan(qf) && float_nan(sf)) out = patch_word(out, c + kFpulWord, sf);
  }
  return out;
}

std::vector<std::string> programs() {
  std::vector<std::string> names;
  std::stringstream list(KAVRI_GUEST_PROGRAMS);
  std::string name;
  while (std::getline(list, name, ',')) names.push_back(name);
  return names;
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, TranslatedInterpretedAndQemuAgree) {
  const std::string name = GetParam();
  const GuestRun translated = run_runtime("translated", name);
  ASSERT_TRUE(translated.ok) << translated.output;
  const GuestRun interpreted = run_runtime("interpreted", name);
  ASSERT_TRUE(interpreted.ok) << interpreted.output;
  EXPECT_EQ(translated.result, interpreted.result);
  EXPECT_EQ(translated.cycles, interpreted.cycles);
  EXPECT_TRUE(translated.output == interpreted.output) << "the write logs differ";
  EXPECT_GT(translated.cycles, 0u);

  for (const char* only : kSystemOnly) {
    if (name == only) return;
  }
  if (name.rfind("fuzz_full_", 0) == 0) return;
  const GuestRun qemu = run_qemu(name);
  ASSERT_TRUE(qemu.ok);
  std::string expected = qemu.result;
  for (const KnownDifference& k : kKnownDifferences) {
    if (name != k.program) continue;
    // The difference must really be there, or the list is stale.
    EXPECT_EQ(expected.substr(k.word * 8, 8), patch_word(std::string(8, '0'), 0, k.qemu)) << k.reason;
    expected = patch_word(expected, k.word, k.system);
  }
  if (name.rfind("fuzz_user_", 0) == 0) expected = accept_nan_encodings(expected, translated.result);
  EXPECT_EQ(translated.result, expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, Conformance, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param; });

}  // namespace
