// The generator on hand-assembled images: literal folding and its no_fold
// exception, excluded functions, undecodable halfwords and the forms report.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/translate/program.h"

namespace {

using namespace kavri::translate;

// Builds a region from halfwords (and raw 32-bit literals placed by the caller).
Region region_of(uint32_t base, std::initializer_list<uint16_t> words, bool fold = true) {
  Region r;
  r.base = base;
  r.fold_literals = fold;
  for (uint16_t w : words) {
    r.bytes.push_back(uint8_t(w));
    r.bytes.push_back(uint8_t(w >> 8));
  }
  return r;
}

std::string generate(Program& p, FormsReport& report, Options o = {}) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kavri_gen_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  o.prefix = "g";
  o.files = 1;
  std::string error;
  p.discover();
  EXPECT_TRUE(p.emit(dir.string(), o, report, error)) << error;
  std::ifstream in(dir / "g_00.cpp");
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove_all(dir);
  return text.str();
}

// mov.l @(1,pc),r1 ; rts ; nop ; (pad) ; literal 0x8C123456
const std::initializer_list<uint16_t> kLiteralCode = {0xD101, 0x000B, 0x0009, 0x0009, 0x3456, 0x8C12};

TEST(Generator, LiteralsFoldUnlessTheRegionSaysNot) {
  for (bool fold : {true, false}) {
    Program p;
    p.image.regions.push_back(region_of(0x8C010000u, kLiteralCode, fold));
    p.seeds.insert(0x8C010000u);
    FormsReport r;
    const std::string text = generate(p, r);
    if (fold) {
      EXPECT_NE(text.find("R1 = 0x8c123456u;"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("R1 = read32_slow(c, m, 0x8c010008u);"), std::string::npos) << text;
    }
    EXPECT_EQ(r.functions, 1u);
    EXPECT_EQ(r.rts_sites, 1u);
  }
}

// Extra starts given in other mirrors than the executable's load address read
// the executable's own bytes there.
TEST(Generator, StartsInOtherMirrorsReadTheLoadedBytes) {
  // 0x8C010000: mov #1,r0 ; rts ; nop ; nop
  // 0x8C010008: mov #2,r0 ; rts ; nop ; nop              (given as 0x0C010008)
  // 0x8C010010: mov.l @(1,pc),r1 ; rts ; nop ; nop ; literal 0x8C123456 (given as 0xAC010010)
  const std::initializer_list<uint16_t> code = {0xE001, 0x000B, 0x0009, 0x0009, 0xE002, 0x000B, 0x0009,
                                                0x0009, 0xD101, 0x000B, 0x0009, 0x0009, 0x3456, 0x8C12};
  Program p;
  p.image.regions.push_back(region_of(0x8C010000u, code));
  p.seeds = {0x8C010000u, 0x0C010008u, 0xAC010010u};
  ASSERT_EQ(p.image.read16(0x0C010008u), std::optional<uint16_t>(0xE002));
  ASSERT_EQ(p.image.read16(0xAC010010u), std::optional<uint16_t>(0xD101));
  ASSERT_EQ(p.image.read32(0x0C010018u), std::optional<uint32_t>(0x8C123456u));
  EXPECT_EQ(p.image.read16(0x0C01001Cu), std::nullopt);
  EXPECT_EQ(p.image.read32(0xAC01001Au), std::nullopt);
  FormsReport r;
  const std::string text = generate(p, r);
  EXPECT_EQ(r.functions, 3u);
  EXPECT_EQ(r.rts_sites, 3u);
  EXPECT_EQ(r.unimplemented_sites, 0u);
  EXPECT_NE(text.find("R0 = 0x00000001u;"), std::string::npos) << text;
  EXPECT_NE(text.find("R0 = 0x00000002u;"), std::string::npos) << text;
  EXPECT_NE(text.find("R1 = 0x8c123456u;"), std::string::npos) << text;
  for (uint32_t start : {0x0C010008u, 0xAC010010u}) {
    ASSERT_TRUE(p.functions.count(start)) << std::hex << start;
    EXPECT_EQ(p.functions.at(start).end, start + 6) << std::hex << start;
  }
}

// A JSR through a register loaded from a literal is a direct call when the
// instructions between the load and the call leave that register alone; a
// field of theirs that names another kind of register does not count.
TEST(Generator, RegisterConstantHoldsUntilAnInstructionWritesIt) {
  struct Case {
    uint16_t between;
    const char* text;
    bool direct;
  };
  const Case cases[] = {
      {0x4F22, "sts.l pr,@-r15", true},   {0x2F06, "mov.l r0,@-r15", true},
      {0x2008, "tst r0,r0", true},        {0xFF0B, "fmov.s fr0,@-r15", true},
      {0xF100, "fadd fr0,fr1", true},     {0x409E, "ldc r0,r1_bank", true},
      {0x7001, "add #1,r0", false},       {0x6106, "mov.l @r0+,r1", false},
      {0xF109, "fmov.s @r0+,fr1", false}, {0x8414, "mov.b @(4,r1),r0", false},
      {0x010F, "mac.l @r0+,@r1+", false}, {0x4026, "lds.l @r0+,pr", false},
      {0x0082, "stc r0_bank,r0", false},  {0x420E, "ldc r2,sr (may switch banks)", false},
  };
  for (const Case& k : cases) {
    // mov.l @(2,pc),r0 ; <between> ; jsr @r0 ; nop ; rts ; nop ;
    // literal 0x8C010010 ; callee: rts ; nop
    Program p;
    p.image.regions.push_back(
        region_of(0x8C010000u, {0xD002, k.between, 0x400B, 0x0009, 0x000B, 0x0009, 0x0010, 0x8C01, 0x000B, 0x0009}));
    p.seeds.insert(0x8C010000u);
    Options o;
    o.inline_limit = 0;
    FormsReport r;
    const std::string text = generate(p, r, o);
    EXPECT_EQ(r.functions, k.direct ? 2u : 1u) << k.text;
    EXPECT_EQ(r.direct_calls, k.direct ? 1u : 0u) << k.text;
    EXPECT_EQ(r.computed_calls, k.direct ? 0u : 1u) << k.text;
    if (k.direct) EXPECT_NE(text.find("  g_r_0c010010(c, m, 0);\n"), std::string::npos) << k.text << "\n" << text;
  }
}

// A call at a block head takes no constant from the straight run before it:
// the branch that reaches it may bring another value.
TEST(Generator, ACallAtABlockHeadIsComputed) {
  // mov.l 0x10,r0 (callee A) ; bt 0x06 ; mov.l 0x14,r0 (callee B) ; [0x06] jsr @r0 ; nop ;
  // rts ; nop ; nop ; literals A = 0x8C010018, B = 0x8C01001C ; A: rts ; nop ; B: rts ; nop
  Program p;
  p.image.regions.push_back(region_of(0x8C010000u, {0xD003, 0x8900, 0xD003, 0x400B, 0x0009, 0x000B, 0x0009, 0x0009,
                                                    0x0018, 0x8C01, 0x001C, 0x8C01, 0x000B, 0x0009, 0x000B, 0x0009}));
  p.seeds.insert(0x8C010000u);
  Options o;
  o.inline_limit = 0;
  FormsReport r;
  const std::string text = generate(p, r, o);
  EXPECT_EQ(r.direct_calls, 0u) << text;
  EXPECT_EQ(r.computed_calls, 1u) << text;
}

// The generated pair of the function at `start` (29-bit form, as in its name).
std::string body_of(const std::string& text, uint32_t start) {
  char head[64];
  std::snprintf(head, sizeof head, "void g_r_%08x(", start);
  const size_t at = text.find(head);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find("\n}\n", at) - at);
}

// A branch or run-on to another registered start inside the function's range
// stays in the body, with a resume label there; one to a start outside the
// range, or a run-on into the function registered at the end, is a tail call.
TEST(Generator, NestedStartsAreTheEnclosingBodysOwnCode) {
  struct Case {
    const char* what;
    std::initializer_list<uint16_t> code;
    std::set<uint32_t> starts;  // offsets of the registered functions after the first
    uint32_t end;               // offset of the first function's end
    uint64_t nested, tails, run_ons;
    std::vector<std::string> shows, lacks;
  };
  const Case cases[] = {
      {"bra to a nested start",
       // cmp/eq #0,r0 ; bt 0x0c ; bra 0x08 ; nop ; [0x08] mov #2,r0 ; nop ; [0x0c] rts ; nop
       {0x8800, 0x8903, 0xA000, 0x0009, 0xE002, 0x0009, 0x000B, 0x0009},
       {0x08},
       0x10,
       1,
       0,
       0,
       {"    case 0x0c010008u: goto L_0c010008;", "  goto L_0c010008;\n L_0c010008:;"},
       {"return g_r_"}},
      {"run-on into a nested start",
       // cmp/eq #0,r0 ; bt 0x0c ; mov #1,r0 ; [0x06] mov #2,r0 ; rts ; nop ; [0x0c] mov #3,r0 ; rts ; nop
       {0x8800, 0x8903, 0xE001, 0xE002, 0x000B, 0x0009, 0xE003, 0x000B, 0x0009},
       {0x06},
       0x12,
       1,
       0,
       0,
       {"    case 0x0c010006u: goto L_0c010006;", " L_0c010006:;"},
       {"return g_r_"}},
      {"branches back to a nested start",
       // cmp/eq #0,r0 ; bt 0x0c ; [0x04] dt r1 ; bt 0x10 ; bra 0x04 ; nop ; [0x0c] bra 0x04 ; nop ;
       // [0x10] rts ; nop
       {0x8800, 0x8903, 0x4110, 0x8903, 0xAFFC, 0x0009, 0xAFFA, 0x0009, 0x000B, 0x0009},
       {0x04},
       0x14,
       1,
       0,
       0,
       {"    case 0x0c010004u: goto L_0c010004;", "if (CY >= c.cycle_limit) { c.pc = 0x0c010004u; "},
       {"return g_r_"}},
      {"starts outside the range",
       // cmp/eq #0,r0 ; bf 0x08 ; bra 0x0e ; nop ; [0x08] mov #1,r0 ; [0x0a] rts ; nop ; nop ; [0x0e] rts ; nop
       {0x8800, 0x8B01, 0xA003, 0x0009, 0xE001, 0x000B, 0x0009, 0x0009, 0x000B, 0x0009},
       {0x0A, 0x0E},
       0x0A,
       0,
       2,
       1,
       {"[[clang::musttail]] return g_r_0c01000a(c, m, 0);", "[[clang::musttail]] return g_r_0c01000e(c, m, 0);"},
       {"case 0x0c01000au:", "case 0x0c01000eu:"}},
  };
  for (const Case& k : cases) {
    Program p;
    p.image.regions.push_back(region_of(0x8C010000u, k.code));
    p.seeds.insert(0x8C010000u);
    for (uint32_t s : k.starts) p.seeds.insert(0x8C010000u + s);
    Options o;
    o.inline_limit = 0;
    FormsReport r;
    const std::string text = generate(p, r, o);
    ASSERT_TRUE(p.functions.count(0x8C010000u)) << k.what;
    EXPECT_EQ(p.functions.at(0x8C010000u).end, 0x8C010000u + k.end) << k.what;
    EXPECT_EQ(r.functions, 1 + k.starts.size()) << k.what;
    EXPECT_EQ(r.nested_starts, k.nested) << k.what;
    EXPECT_EQ(r.tail_transfers, k.tails) << k.what;
    EXPECT_EQ(r.run_ons, k.run_ons) << k.what;
    const std::string body = body_of(text, 0x0C010000u);
    for (const std::string& s : k.shows)
      EXPECT_NE(body.find(s), std::string::npos) << k.what << ": " << s << "\n" << body;
    for (const std::string& s : k.lacks)
      EXPECT_EQ(body.find(s), std::string::npos) << k.what << ": " << s << "\n" << body;
  }
}

TEST(Generator, ExcludedCalleeIsCalledThroughTheRuntime) {
  // bsr +2 (to 0x8C010008) ; nop ; rts ; nop ; callee: rts ; nop
  const std::initializer_list<uint16_t> code = {0xB002, 0x0009, 0x000B, 0x0009, 0x000B, 0x0009};
  for (bool exclude : {false, true}) {
    Program p;
    p.image.regions.push_back(region_of(0x8C010000u, code));
    p.seeds.insert(0x8C010000u);
    if (exclude) p.excluded.insert(0x0C010008u);
    FormsReport r;
    const std::string text = generate(p, r);
    EXPECT_EQ(r.functions, exclude ? 1u : 2u);
    EXPECT_EQ(r.computed_calls, exclude ? 1u : 0u);
    EXPECT_EQ(text.find("call_guest(c, m, target_);") != std::string::npos, exclude) << text;
    // PR and PC are written in the 29-bit form.
    EXPECT_NE(text.find("c.pr = 0x0c010004u;"), std::string::npos);
    EXPECT_NE(text.find("c.pc = 0x0c010000u;"), std::string::npos);
  }
}

TEST(Generator, UndecodableHalfwordEndsThePiece) {
  // mov #1,r0 ; 0xFFFF (no instruction)
  Program p;
  p.image.regions.push_back(region_of(0x8C010000u, {0xE001, 0xFFFF}));
  p.seeds.insert(0x8C010000u);
  FormsReport r;
  const std::string text = generate(p, r);
  EXPECT_NE(text.find("unimplemented_instruction(c, 0xffffu, 0x0c010002u);"), std::string::npos) << text;
  EXPECT_EQ(r.unimplemented_sites, 1u);
}

TEST(Generator, ModeDependentInstructionsTestFpscrWhenTheyRun) {
  // fadd fr1,fr2 ; fmov fr1,fr2 ; fabs fr2 ; rts ; nop
  Program p;
  p.image.regions.push_back(region_of(0x8C010000u, {0xF210, 0xF21C, 0xF25D, 0x000B, 0x0009}));
  p.seeds.insert(0x8C010000u);
  FormsReport r;
  const std::string text = generate(p, r);
  EXPECT_EQ(r.pr_tests, 1u);
  EXPECT_EQ(r.sz_tests, 1u);
  EXPECT_NE(text.find("if (c.fpscr & kFpscrPr) { set_dr(c, 2, get_dr(c, 2) + get_dr(c, 0)); }"), std::string::npos)
      << text;
  EXPECT_NE(text.find("CY += 5;"), std::string::npos);
}

// Each function's output file follows from its start alone: when one function
// grows, a second translation into the same folder rewrites its own file and
// leaves every other function file (and the header) as it was on disk.
TEST(Generator, AFunctionThatGrowsRewritesOnlyItsOwnFile) {
  namespace fs = std::filesystem;
  constexpr unsigned kFunctions = 8, kFiles = 3;
  // Function k at 0x8C010000 + 0x40 k: `size` times mov #k,r0, then rts ; nop.
  // Every function but the first is 2 to 9 instructions long; the first has
  // 1 instruction, then 24.
  auto image = [&](unsigned first_size) {
    std::vector<uint16_t> words(kFunctions * 0x20, 0x0009);
    for (unsigned k = 0; k < kFunctions; ++k) {
      const unsigned size = k == 0 ? first_size : 2 + k;
      for (unsigned i = 0; i < size; ++i) words[k * 0x20 + i] = uint16_t(0xE000 | k);
      words[k * 0x20 + size] = 0x000B;
    }
    Region r;
    r.base = 0x8C010000u;
    for (uint16_t w : words) {
      r.bytes.push_back(uint8_t(w));
      r.bytes.push_back(uint8_t(w >> 8));
    }
    return r;
  };
  const fs::path dir = fs::temp_directory_path() /
                       ("kavri_gen_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  Options o;
  o.prefix = "g";
  o.files = kFiles;
  auto translate = [&](unsigned first_size) {
    Program p;
    p.image.regions.push_back(image(first_size));
    for (unsigned k = 0; k < kFunctions; ++k) p.seeds.insert(0x8C010000u + 0x40 * k);
    FormsReport r;
    std::string error;
    p.discover();
    EXPECT_TRUE(p.emit(dir.string(), o, r, error)) << error;
    EXPECT_EQ(r.functions, kFunctions);
  };
  auto snapshot = [&] {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      files[e.path().filename().string()] = {text.str(), fs::last_write_time(e.path())};
    }
    return files;
  };
  translate(1);
  auto before = snapshot();
  // Old timestamps, so that a rewrite shows even within the clock's resolution.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (auto& [name, file] : before) {
    fs::last_write_time(dir / name, old_time);
    file.second = old_time;
  }
  translate(24);
  const auto after = snapshot();
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::string> changed;
  for (const auto& [name, file] : after) {
    const bool same = file.first == before.at(name).first;
    EXPECT_EQ(file.second == old_time, same) << name << ": rewritten " << (same ? "with the same text" : "");
    if (!same) changed.push_back(name);
  }
  // The file that holds the first function's body, and the tables (its end moved).
  std::string own;
  for (const auto& [name, file] : after)
    if (name != "g_functions.h" && file.first.find("void g_r_0c010000(") != std::string::npos) own = name;
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(changed, (std::vector<std::string>{own, "g_tables.cpp"}));
  fs::remove_all(dir);
}

}  // namespace
