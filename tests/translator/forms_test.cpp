// The translated forms' contract with the machine, seen through a recording
// machine: where budget tests fire and what PC they leave, what a resumption
// at a resume point and at any other address does, and how RTS decides
// between a host return and a non-local return.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "core/sh4/hooks.h"
#include "tests/support/flat_memory.h"
#include "tools/translate/program.h"

namespace kavri::generated {
extern const sh4::TranslatedFunction asm_forms_table[];
extern const size_t asm_forms_table_size;
}  // namespace kavri::generated

namespace {

using namespace kavri;

// Fires the budget hook at every test (limit 0) and records what it saw.
class RecordingMachine : public sh4::Hooks {
 public:
  std::vector<uint32_t> budget_pcs;
  std::vector<uint64_t> budget_cycles;
  std::vector<uint32_t> budget_prs;
  std::vector<uint32_t> continued;
  size_t stop_after = 0;  // 0: never; else throw at that many budget calls
  void budget_exhausted(sh4::Context& c, Memory&) override {
    if (stop_after && budget_pcs.size() + 1 == stop_after) throw std::runtime_error("stop");
    budget_pcs.push_back(c.pc);
    budget_cycles.push_back(c.cycles);
    budget_prs.push_back(c.pr);
    c.cycle_limit = 0;
  }
  std::function<void()> on_trapa;
  void trapa(sh4::Context&, Memory&, uint32_t) override {
    if (on_trapa) on_trapa();
  }
  void return_from_exception(sh4::Context&, Memory&) override {}
  void call_untranslated(sh4::Context&, Memory&, uint32_t) override {}
  void continue_untranslated(sh4::Context&, Memory&, uint32_t pc) override { continued.push_back(pc); }
  bool in_exception_handler() override { return false; }
};

class Forms : public ::testing::Test {
 protected:
  static std::map<std::string, uint32_t> symbols_;
  test::FlatMemory mem_;
  sh4::Context ctx_{};
  RecordingMachine machine_;

  static void SetUpTestSuite() {
    const std::string base = std::string(KAVRI_GUEST_DIR) + "/asm_forms";
    std::map<std::string, uint32_t> functions, objects;
    std::string error;
    ASSERT_TRUE(translate::read_elf_symbols(base + ".elf", functions, objects, error)) << error;
    symbols_ = objects;
    symbols_.insert(functions.begin(), functions.end());
    sh4::register_translated_functions(generated::asm_forms_table, generated::asm_forms_table_size);
  }
  void SetUp() override {
    std::ifstream in(std::string(KAVRI_GUEST_DIR) + "/asm_forms.bin", std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::memcpy(mem_.ram + 0x010000, image.data(), image.size());
    ctx_.r[15] = symbols_.at("kavri_stack_top");
    ctx_.pr = 0x0C00FFF0u;
    sh4::set_current_system(&machine_);
  }
  void TearDown() override { sh4::set_current_system(nullptr); }
  uint32_t at(const char* name) { return symbols_.at(name); }
  const sh4::TranslatedFunction& function(const char* name) {
    const sh4::TranslatedFunction* f = sh4::find_containing_function(at(name), &mem_);
    EXPECT_NE(f, nullptr);
    return *f;
  }
};
std::map<std::string, uint32_t> Forms::symbols_;

TEST_F(Forms, BudgetTestsAtEntryAndEveryLoopHead) {
  ctx_.cycles = 10;
  ctx_.cycle_limit = 10;  // equal: the entry test fires
  function("loop_fn").entry(ctx_, mem_);
  const uint32_t head = at("loop_head");
  EXPECT_EQ(machine_.budget_pcs, (std::vector<uint32_t>{at("loop_fn"), head, head, head, head}));
  // Each pass adds DT and BF, plus one for the taken BF; the last falls out.
  EXPECT_EQ(machine_.budget_cycles, (std::vector<uint64_t>{10, 14, 17, 20, 23}));
  EXPECT_EQ(ctx_.cycles, 10u + 1 + 5 * 2 + 4 + 2);
  EXPECT_EQ(ctx_.r[1], 0u);
}

TEST_F(Forms, NoBudgetTestBelowTheLimit) {
  ctx_.cycle_limit = 1000;
  function("loop_fn").entry(ctx_, mem_);
  EXPECT_TRUE(machine_.budget_pcs.empty());
  EXPECT_EQ(ctx_.cycles, 17u);
}

TEST_F(Forms, ResumptionAtAResumePointAndElsewhere) {
  const sh4::TranslatedFunction& f = function("loop_fn");
  ctx_.cycle_limit = 1000;
  ctx_.r[1] = 2;
  f.resume(ctx_, mem_, at("loop_head") | 0x80000000u);  // any mirror names the same place
  EXPECT_EQ(ctx_.r[1], 0u);
  EXPECT_TRUE(machine_.continued.empty());

  // The BF is no resume point: the budget test runs first, with PC there.
  ctx_.cycle_limit = 0;
  f.resume(ctx_, mem_, at("loop_branch"));
  EXPECT_EQ(machine_.budget_pcs, (std::vector<uint32_t>{at("loop_branch")}));
  EXPECT_EQ(machine_.continued, (std::vector<uint32_t>{at("loop_branch")}));
}

TEST_F(Forms, RtsReturnsOrLeavesByNonLocalReturn) {
  ctx_.cycle_limit = ~uint64_t(0);
  const sh4::TranslatedFunction& f = function("pr_fn");
  ctx_.r[4] = 0x0C012344u;
  // Entered from its start, an RTS to another PR is a non-local return.
  try {
    f.entry(ctx_, mem_);
    FAIL() << "no non-local return";
  } catch (const sh4::NonLocalReturn& n) {
    EXPECT_EQ(n.target, 0x0C012344u);
    EXPECT_EQ(ctx_.pc, 0x0C012344u);
  }
  // Resumed (even at its start), the RTS returns to the host whatever PR holds.
  ctx_.pr = 0x0C00FFF0u;
  f.resume(ctx_, mem_, at("pr_fn"));
  EXPECT_EQ(ctx_.pr, 0x0C012344u);
}

TEST_F(Forms, ACallStoresPrAndPcBeforeTheHostCall) {
  // Nothing else stores PC here, so after the run it still holds the call's address.
  ctx_.cycle_limit = ~uint64_t(0);
  function("caller_fn").entry(ctx_, mem_);
  EXPECT_EQ(ctx_.pc, at("caller_call"));
  EXPECT_EQ(ctx_.pr, 0x0C00FFF0u);

  // The callee's entry test sees the return address in PR.
  ctx_.cycle_limit = 0;
  ctx_.pc = 0;
  function("caller_fn").entry(ctx_, mem_);
  ASSERT_GE(machine_.budget_pcs.size(), 2u);
  EXPECT_EQ(machine_.budget_pcs[0], at("caller_fn"));
  EXPECT_EQ(machine_.budget_pcs[1], at("loop_fn"));
  EXPECT_EQ(machine_.budget_prs[1], at("caller_call") + 4);
}

TEST_F(Forms, AnIdleLoopSpinsUntilTheHookThrows) {
  machine_.stop_after = 4;
  ctx_.cycle_limit = 0;
  EXPECT_THROW(function("idle_fn").entry(ctx_, mem_), std::runtime_error);
  const uint32_t idle = at("idle_fn");
  EXPECT_EQ(machine_.budget_pcs, (std::vector<uint32_t>{idle, idle, idle}));
  // The entry test, then one test per pass, each pass two cycles.
  EXPECT_EQ(machine_.budget_cycles, (std::vector<uint64_t>{0, 2, 4}));
  EXPECT_EQ(ctx_.cycles, 6u);
}

TEST_F(Forms, WatchedStackAccessesTakeTheVirtualPath) {
  // caller_fn pushes PR and pops it again: one long write, one long read.
  ctx_.cycle_limit = ~uint64_t(0);
  const uint32_t slot = (ctx_.r[15] - 4) & kPhysMask;
  mem_.set_read_watch(slot, slot + 4);
  mem_.set_write_watch(slot, slot + 4);
  mem_.log_writes = true;
  function("caller_fn").entry(ctx_, mem_);
  EXPECT_EQ(mem_.virtual_reads, 1u);
  ASSERT_EQ(mem_.writes.size(), 1u);
  EXPECT_EQ(mem_.writes[0], (test::WriteRecord{ctx_.r[15] - 4, 0x0C00FFF0u, 4}));
}

// A generated function reaches main RAM without a table lookup while its
// last lookup still holds; a call in between (here a trap, whose handler
// changes what the fast tables allow) must make the accesses after it look
// again, and a slot whose reads are plain RAM serves no write that needs the
// full rules.
TEST_F(Forms, AccessesAfterACallSeeTheTablesTheCallLeft) {
  const uint32_t target = 0x0C020000u, p = target & kPhysMask;
  struct Case {
    const char* what;
    std::function<void(test::FlatMemory&)> before, in_trap;
    uint64_t virtual_writes, virtual_reads;
  };
  const auto none = [](test::FlatMemory&) {};
  const Case cases[] = {
      {"nothing changes", none, none, 0, 0},
      {"the trap watches writes there", none, [&](test::FlatMemory& m) { m.set_write_watch(p, p + 4); }, 1, 0},
      {"the trap watches reads there", none, [&](test::FlatMemory& m) { m.set_read_watch(p, p + 4); }, 0, 1},
      {"the trap hashes writes", none, [](test::FlatMemory& m) { m.set_hash_writes(true); }, 1, 0},
      {"the trap journals writes", none, [](test::FlatMemory& m) { m.set_journal_writes(true); }, 1, 0},
      {"writes hashed from the start", [](test::FlatMemory& m) { m.set_hash_writes(true); }, none, 2, 0},
      {"reads watched from the start", [&](test::FlatMemory& m) { m.set_read_watch(p, p + 4); }, none, 0, 2},
  };
  for (const Case& k : cases) {
    test::FlatMemory mem;
    std::memcpy(mem.host(0x0C000000u), mem_.host(0x0C000000u), 16u << 20);  // the program
    k.before(mem);
    machine_.on_trapa = [&] { k.in_trap(mem); };
    ctx_.cycle_limit = ~uint64_t(0);
    ctx_.r[4] = target;
    ctx_.r[5] = 0x11111111u;
    ctx_.r[6] = 0x22222222u;
    function("window_fn").entry(ctx_, mem);
    EXPECT_EQ(mem.virtual_writes, k.virtual_writes) << k.what;
    EXPECT_EQ(mem.virtual_reads, k.virtual_reads) << k.what;
    EXPECT_EQ(ctx_.r[0], 0x22222222u) << k.what;
    EXPECT_EQ(mem.get32(target), 0x22222222u) << k.what;
  }
}

// The window a run leaves open in the memory serves the runs after it, but
// only while the tables that opened it hold: a change between two runs must
// send the second run's accesses the way the new tables say.
TEST_F(Forms, AWindowLeftOpenServesTheNextRunOnlyWhileTheTablesHold) {
  const uint32_t target = 0x0C020000u, p = target & kPhysMask;
  struct Case {
    const char* what;
    std::function<void(test::FlatMemory&)> between;
    uint64_t virtual_writes, virtual_reads;
  };
  const Case cases[] = {
      {"nothing changes", [](test::FlatMemory&) {}, 0, 0},
      {"writes watched there", [&](test::FlatMemory& m) { m.set_write_watch(p, p + 4); }, 2, 0},
      {"reads watched there", [&](test::FlatMemory& m) { m.set_read_watch(p, p + 4); }, 0, 2},
      {"writes journaled", [](test::FlatMemory& m) { m.set_journal_writes(true); }, 2, 0},
  };
  for (const Case& k : cases) {
    test::FlatMemory mem;
    std::memcpy(mem.host(0x0C000000u), mem_.host(0x0C000000u), 16u << 20);  // the program
    machine_.on_trapa = nullptr;
    ctx_.cycle_limit = ~uint64_t(0);
    ctx_.r[4] = target;
    ctx_.r[5] = 0x11111111u;
    ctx_.r[6] = 0x22222222u;
    function("window_fn").entry(ctx_, mem);
    ASSERT_EQ(mem.window_lo, target & 0xFF000000u) << k.what << ": the first run left no window open";
    ASSERT_EQ(mem.virtual_writes + mem.virtual_reads, 0u) << k.what;
    k.between(mem);
    ctx_.r[5] = 0x33333333u;
    ctx_.r[6] = 0x44444444u;
    function("window_fn").entry(ctx_, mem);
    EXPECT_EQ(mem.virtual_writes, k.virtual_writes) << k.what;
    EXPECT_EQ(mem.virtual_reads, k.virtual_reads) << k.what;
    EXPECT_EQ(ctx_.r[0], 0x44444444u) << k.what;
    EXPECT_EQ(mem.get32(target), 0x44444444u) << k.what;
  }
}

}  // namespace
