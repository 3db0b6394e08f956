// The registry, its caches and the dispatch rules, driven through hand-written
// translated functions over assembled guest code.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime_support.h"

using namespace kavri;
using namespace kavri::sh4;
using namespace kavri::test;

namespace {

void marker_a(Context& c, Memory&) { c.r[8] = 0xA; }
void marker_b(Context& c, Memory&) { c.r[8] = 0xB; }
void marker_c(Context& c, Memory&) { c.r[8] = 0xC; }
void resume_marker(Context& c, Memory&, uint32_t pc) { c.r[9] = pc; }

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

using Runtime = GuestFixture;

TEST_F(Runtime, NonLocalReturnIsResumedOneCallLevelAtATime) {
  // inner returns to middle_alt instead of its caller: middle's remaining add
  // of 2 is skipped, and outer's body is re-entered at its return point.
  start_guest(ctx, mem, 0x8C000000u | g_outer);
  EXPECT_EQ(ctx.r[0], 5u);
  EXPECT_EQ(ctx.pr, kEntryPr);
  EXPECT_EQ(ctx.r[15], kStack);
  EXPECT_EQ(ctx.cycles, 4u + 3 + 4 + 4 + 4);
  // The bare harness's first budget call lifts the limit for good.
  EXPECT_EQ(ctx.cycle_limit, ~uint64_t{0});
}

TEST_F(Runtime, NonLocalReturnToTheEntryPrEndsTheRun) {
  // pops, entered at its start, pops the PR it pushed: a plain return.
  start_guest(ctx, mem, g_pops);
  EXPECT_EQ(ctx.pr, kEntryPr);
  EXPECT_EQ(ctx.cycles, 6u);
  // inner, called directly, returns elsewhere: nonlocal_return carries it.
  try {
    call_guest(ctx, mem, g_inner);
    FAIL() << "expected a non-local return";
  } catch (const NonLocalReturn& n) {
    EXPECT_EQ(n.target, g_middle_alt);
    EXPECT_EQ(ctx.pc, g_middle_alt);
  }
}

TEST_F(Runtime, ComputedCallsGoThroughTheCachesInAnyMirror) {
  const unsigned before = bump_entries;
  for (uint32_t mirror : {0x8C000000u, 0xAC000000u, 0x0C000000u, 0xAC000000u}) {
    ctx.r[4] = mirror | (g_bump & 0x00FFFFFF);
    ctx.r[3] = 0;
    start_guest(ctx, mem, g_caller);
    EXPECT_EQ(ctx.r[3], 7u);
  }
  EXPECT_EQ(ctx.r[2], 4u);
  EXPECT_EQ(bump_entries, before + 4);
  EXPECT_EQ(ctx.r[15], kStack);
}

TEST_F(Runtime, ResumedBodyReturningToAnotherFrameUnwindsInsteadOfContinuing) {
  // caller calls pops in the middle: pops_body pops the PR that caller pushed
  // and returns straight to caller's caller. Nothing after the call in caller
  // may run (it would set r3 to 7 and pop a word that is not there).
  ctx.r[4] = g_pops_body;
  ctx.r[3] = 0;
  start_guest(ctx, mem, g_caller);
  EXPECT_EQ(ctx.r[3], 0u);
  EXPECT_EQ(ctx.pr, kEntryPr);
  EXPECT_EQ(ctx.r[15], kStack);
}

TEST_F(Runtime, ResumeRulesAndLoopBudgetTests) {
  RecordingHooks hooks;
  set_current_system(&hooks);
  // Loop heads test the budget with PC at the head; the entry test is >=.
  ctx.cycles = 0;
  ctx.cycle_limit = 0;
  start_guest(ctx, mem, g_spin);
  EXPECT_EQ(ctx.cycles, 32u);
  ASSERT_EQ(hooks.budget_pcs.size(), 5u);
  EXPECT_EQ(hooks.budget_pcs[0], g_spin);
  for (size_t i = 1; i < hooks.budget_pcs.size(); ++i) EXPECT_EQ(hooks.budget_pcs[i], g_spin_loop);

  // A pc that is no resume point: the budget test runs first, with PC at it.
  hooks.budget_pcs.clear();
  ctx.cycle_limit = ctx.cycles;
  resume_guest(ctx, mem, 0x8C000000u | (g_outer + 2));
  EXPECT_EQ(hooks.budget_pcs, std::vector<uint32_t>{0x8C000000u | (g_outer + 2)});
  EXPECT_EQ(hooks.continued, std::vector<uint32_t>{0x8C000000u | (g_outer + 2)});

  // A resumption in the middle runs the body from there with PC set.
  ctx.r[1] = 3;
  ctx.cycle_limit = ~uint64_t{0};
  resume_guest(ctx, mem, 0xAC000000u | g_spin_loop);
  EXPECT_EQ(ctx.r[1], 0u);

  // Untranslated targets go to the machine.
  hooks.continued.clear();
  call_guest(ctx, mem, 0x8C300000u);
  resume_guest(ctx, mem, 0x8C300000u);
  EXPECT_EQ(hooks.untranslated_calls, std::vector<uint32_t>{0x8C300000u});
  EXPECT_EQ(hooks.continued, std::vector<uint32_t>{0x8C300000u});
}

TEST_F(Runtime, BareHarnessFailuresCarryTheirFixedTexts) {
  ctx.pc = 0x0C010002;
  EXPECT_EQ(error_of([&] { call_guest(ctx, mem, 0x8C020000); }),
            "untranslated call target 0x8c020000 from pc 0x0c010002");
  ctx.pc = 0x0C010002;
  EXPECT_EQ(error_of([&] { start_guest(ctx, mem, 0x0C020000); }),
            "untranslated call target 0x0c020000 from pc 0x0c010002");
  EXPECT_EQ(error_of([&] { resume_guest(ctx, mem, g_outer + 2); }), "cannot resume translated code at 0x0c010002");
  EXPECT_EQ(error_of([&] { resume_guest(ctx, mem, 0x0C030000); }), "cannot resume translated code at 0x0c030000");
  EXPECT_EQ(error_of([&] { resume_untranslated(ctx, mem, 0x8C030000); }),
            "cannot resume translated code at 0x8c030000");
  ctx.pc = 0x0C010010;
  EXPECT_EQ(error_of([&] { guest_trapa(ctx, mem, 5); }),
            "TRAPA #5 at 0x0c010010 (no exception model in the bare harness)");
  EXPECT_EQ(error_of([&] { unimplemented_instruction(ctx, 0xFFFD, 0x0C010020); }),
            "unimplemented instruction 0xfffd at 0x0c010020");
  EXPECT_EQ(ctx.pc, 0x0C010020u);
}

// Both engines carry out TRAPA through guest_trapa_at: a machine's trap sees
// the address after the TRAPA as PC (what it saves as SPC), in the form it was
// given; the bare harness names the TRAPA itself.
TEST_F(Runtime, TrapaLeavesTheAddressAfterItForTheTrap) {
  EXPECT_EQ(error_of([&] { guest_trapa_at(ctx, mem, 7, 0x8C010010); }),
            "TRAPA #7 at 0x8c010010 (no exception model in the bare harness)");
  RecordingHooks hooks;
  set_current_system(&hooks);
  guest_trapa_at(ctx, mem, 7, 0x8C010010);
  guest_trapa_at(ctx, mem, 7, 0x0C010012);
  EXPECT_EQ(hooks.trap_pcs, (std::vector<uint32_t>{0x8C010012, 0x0C010014}));
}

TEST_F(Runtime, RteWithoutAMachine) {
  for (int i = 0; i < 8; ++i) {
    ctx.r[i] = i;
    ctx.r_bank[i] = 10 + i;
  }
  ctx.sr = kSrMd | kSrRb | kSrBl;
  ctx.ssr = kSrMd | 0x31;  // RB clear, IMASK 3, T set
  ctx.spc = 0x8C010008;
  ctx.cycle_limit = 77;
  EXPECT_FALSE(guest_rte(ctx, mem));
  EXPECT_EQ(ctx.r[2], 12u);
  EXPECT_EQ(ctx.cycle_limit, 0u);
  EXPECT_EQ(ctx.sr, (kSrMd | 0x31u) & kSrMask);
  EXPECT_EQ(ctx.t, 1u);
  EXPECT_EQ(ctx.pc, 0x8C010008u);
}

// The caches' answers under mirrors, negatives, aliasing, registration and
// interpreted ranges. Addresses here are kept apart from the guest code's.
TEST(RegistryCaches, AnswersStayCorrect) {
  set_current_system(nullptr);
  // Mirrors are one place; a miss leaves a negative slot that registration clears.
  EXPECT_EQ(find_entry_function(0x8C500000, nullptr), nullptr);
  const TranslatedFunction a[] = {{0x8C500000, marker_a, nullptr, 0, 0x8C500040, resume_marker}};
  register_translated_functions(a, 1);
  for (uint32_t mirror : {0x0C500000u, 0x8C500000u, 0xAC500000u, 0xCC500000u})
    EXPECT_EQ(find_entry_function(mirror, nullptr), marker_a) << std::hex << mirror;
  EXPECT_EQ(find_containing_function(0xAC500010, nullptr)->start, 0x0C500000u);
  EXPECT_EQ(find_containing_function(0x0C500010, nullptr)->end, 0x0C500040u);

  // Two keys 0x8000 apart share a slot and keep replacing each other.
  const TranslatedFunction b[] = {{0x0C508000, marker_b, nullptr, 0, 0x0C508010, resume_marker}};
  register_translated_functions(b, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(find_entry_function(0x0C500000, nullptr), marker_a);
    EXPECT_EQ(find_entry_function(0x0C508000, nullptr), marker_b);
    EXPECT_EQ(find_entry_function(0x0C510000, nullptr), nullptr);  // 0x10000 apart: same slot, negative
  }

  // The interpreted range wins over entries, and setting it drops cached hits.
  set_interpreted_range(0x8C500000, 0x8C500004);
  EXPECT_TRUE(is_interpreted(0x0C500000));
  EXPECT_EQ(find_entry_function(0x0C500000, nullptr), nullptr);
  EXPECT_EQ(find_entry_function(0x0C508000, nullptr), marker_b);
  set_interpreted_range(0, 0);
  EXPECT_EQ(find_entry_function(0x0C500000, nullptr), marker_a);

  // Interpreted functions: pairs compared before masking, empty ones dropped.
  set_interpreted_functions({{0x8C508000, 0x0C508100}, {0x0C508000, 0x0C508000}});
  EXPECT_FALSE(is_interpreted(0x0C508000));
  set_interpreted_functions({{0x8C508000, 0x8C508002}});
  EXPECT_TRUE(is_interpreted(0x0C508000));
  EXPECT_FALSE(is_interpreted(0x0C508002));
  EXPECT_EQ(find_entry_function(0x0C508000, nullptr), nullptr);
  set_interpreted_functions({});
  EXPECT_EQ(find_entry_function(0x0C508000, nullptr), marker_b);
}

TEST(RegistryCaches, ContainingFunctionRules) {
  // Overlapping extents: the greater start answers.
  const TranslatedFunction overlap[] = {{0x0C560000, marker_a, nullptr, 0, 0x0C560100, resume_marker},
                                        {0x0C560040, marker_b, nullptr, 0, 0x0C560080, resume_marker}};
  register_translated_functions(overlap, 2);
  EXPECT_EQ(find_containing_function(0x0C560050, nullptr)->start, 0x0C560040u);
  EXPECT_EQ(find_containing_function(0x0C560090, nullptr)->start, 0x0C560000u);
  EXPECT_EQ(find_containing_function(0x0C560100, nullptr), nullptr);

  // An entry without extent is found only at its start, never as a container.
  const TranslatedFunction native[] = {{0x8C570000, marker_c, nullptr, 0, 0, nullptr}};
  register_translated_functions(native, 1);
  EXPECT_EQ(find_entry_function(0x0C570000, nullptr), marker_c);
  EXPECT_EQ(find_containing_function(0x0C570000, nullptr), nullptr);

  // The backward walk looks at no more than 1024 entries.
  std::vector<TranslatedFunction> many;
  many.push_back({0x0C580000, marker_a, nullptr, 0, 0x0C590000, resume_marker});
  for (uint32_t i = 0; i < 1100; ++i)
    many.push_back({0x0C580010 + 4 * i, marker_b, nullptr, 0, 0x0C580012 + 4 * i, resume_marker});
  register_translated_functions(many.data(), many.size());
  EXPECT_EQ(find_containing_function(0x0C580004, nullptr)->start, 0x0C580000u);
  EXPECT_EQ(find_containing_function(0x0C58FFF0, nullptr), nullptr);  // 1101 entries back
  EXPECT_EQ(find_containing_function(0x0C580010 + 4 * 50 + 1, nullptr)->start, 0x0C580010u + 4 * 50);
  EXPECT_EQ(find_containing_function(0x0C580010 + 4 * 50 + 2, nullptr)->start, 0x0C580000u);
}

TEST_F(Runtime, SignaturesDecideOnGuestMemory) {
  // The halfwords come from the assembled tagged function.
  static uint16_t good[2];
  static uint16_t bad[2];
  good[0] = uint16_t(read16_fast(mem, g_tagged));
  good[1] = uint16_t(read16_fast(mem, g_tagged + 2));
  bad[0] = good[0];
  bad[1] = uint16_t(good[1] ^ 1);
  static bool registered = false;
  if (!registered) {
    const TranslatedFunction sig[] = {{g_tagged, marker_b, bad, 2, g_tagged_end, resume_marker},
                                      {g_tagged, marker_a, good, 2, g_tagged_end, resume_marker}};
    register_translated_functions(sig, 2);
    registered = true;
  }
  EXPECT_EQ(find_entry_function(g_tagged, &mem), marker_a);
  EXPECT_EQ(find_entry_function(g_tagged, nullptr), nullptr);
  EXPECT_EQ(find_containing_function(g_tagged + 2, &mem)->entry, marker_a);
  // Signed answers are never cached: changing guest memory changes them.
  write16_fast(mem, g_tagged + 2, bad[1]);
  EXPECT_EQ(find_entry_function(g_tagged, &mem), marker_b);
  EXPECT_EQ(find_containing_function(g_tagged + 2, &mem)->entry, marker_b);
  write16_fast(mem, g_tagged + 2, good[1]);
}
