// A cycle of 1,000,000 tail transfers between two translated functions runs
// in constant host stack: each transfer is a guaranteed tail call, also in an
// unoptimised build.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "core/runtime.h"
#include "tests/support/flat_memory.h"
#include "tools/translate/program.h"

namespace kavri::generated {
extern const sh4::TranslatedFunction asm_tailcycle_table[];
extern const size_t asm_tailcycle_table_size;
}  // namespace kavri::generated

namespace {

TEST(TailTransfers, AMillionTransfersReturnToTheCaller) {
  using namespace kavri;
  const std::string base = std::string(KAVRI_GUEST_DIR) + "/asm_tailcycle";
  std::map<std::string, uint32_t> functions, objects;
  std::string error;
  ASSERT_TRUE(translate::read_elf_symbols(base + ".elf", functions, objects, error)) << error;
  // Functions are looked up before objects. A name in neither makes at() throw, which fails the
  // test.
  auto symbol = [&](const std::string& name) { return functions.count(name) ? functions.at(name) : objects.at(name); };
  std::ifstream in(base + ".bin", std::ios::binary);
  ASSERT_TRUE(in);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  test::FlatMemory mem;
  std::memcpy(mem.ram + 0x010000, image.data(), image.size());
  // Registration comes before start_guest, which gets only the address of kavri_run and no table.
  sh4::register_translated_functions(generated::asm_tailcycle_table, generated::asm_tailcycle_table_size);
  sh4::Context ctx{};
  ctx.r[15] = symbol("kavri_stack_top");
  ctx.pr = 0x0C00FFF0u;
  // The largest 64-bit value, so the cycle limit cannot end the run before the million transfers
  // are done.
  ctx.cycle_limit = ~uint64_t(0);
  sh4::start_guest(ctx, mem, symbol("kavri_run"));

  const uint32_t result = symbol("result");
  // 500000 + 999998 = 1499998, so a cycle that stops early or runs on too long shows up in this
  // word.
  EXPECT_EQ(load_host<uint32_t>(host_pointer(mem, result)), 500000u + 2u * 499999u);
  EXPECT_EQ(load_host<uint32_t>(host_pointer(mem, result + 4)), 0u);
  // A tail transfer must not leave a return address of its own behind: pr still holds the value
  // set before the start.
  EXPECT_EQ(ctx.pr, 0x0C00FFF0u);
}

}  // namespace
