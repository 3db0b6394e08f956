// Shared set-up for the runtime tests: the dispatch guest code loaded into a
// flat memory, a context with a stack, and a recording machine.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dispatch_functions.h"
#include "tests/support/flat_memory.h"

namespace kavri::test {

inline std::vector<uint8_t> dispatch_bytes() {
  std::ifstream in(DISPATCH_BIN, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The PR the test's own call returns to: nothing is registered there.
inline constexpr uint32_t kEntryPr = 0x0C0F0000u;
inline constexpr uint32_t kStack = 0x8C100000u;

struct GuestFixture : ::testing::Test {
  FlatMemory mem;
  sh4::Context ctx{};
  void SetUp() override {
    register_dispatch_functions();
    auto bytes = dispatch_bytes();
    ASSERT_FALSE(bytes.empty()) << DISPATCH_BIN;
    mem.load(0x0C010000, bytes);
    ctx.r[15] = kStack;
    ctx.pr = kEntryPr;
  }
  void TearDown() override { sh4::set_current_system(nullptr); }
};

// A machine that only records what the runtime asks of it.
struct RecordingHooks : sh4::Hooks {
  std::vector<uint32_t> budget_pcs;
  std::vector<uint32_t> untranslated_calls;
  std::vector<uint32_t> continued;
  uint64_t step = 5;
  void budget_exhausted(sh4::Context& c, Memory&) override {
    budget_pcs.push_back(c.pc);
    c.cycle_limit = c.cycles + step;
  }
  std::vector<uint32_t> trap_pcs;
  void trapa(sh4::Context& c, Memory&, uint32_t) override { trap_pcs.push_back(c.pc); }
  void return_from_exception(sh4::Context&, Memory&) override {}
  void call_untranslated(sh4::Context&, Memory&, uint32_t target) override { untranslated_calls.push_back(target); }
  void continue_untranslated(sh4::Context&, Memory&, uint32_t pc) override { continued.push_back(pc); }
  bool in_exception_handler() override { return false; }
};

}  // namespace kavri::test
