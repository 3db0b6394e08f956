// The traces of non-local returns, resumptions and returns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runtime_support.h"

using namespace kavri::sh4;
using namespace kavri::test;

namespace {
// Both variables are read once, on first use: set them before anything runs.
const std::string kReturns = ::testing::TempDir() + "kavri_trace_returns.txt";
// Runs during static initialisation, so before any test body. It has to stay below kReturns,
// because objects in one source file are initialised in order of definition and c_str() needs the
// finished string.
const int kEnv = [] {
  setenv("KAVRI_TRACE_NONLOCAL", "", 1);
  setenv("KAVRI_TRACE_RETURNS", kReturns.c_str(), 1);
  return 0;
}();
}  // namespace

using Traces = GuestFixture;

TEST_F(Traces, NonLocalReturnsAndResumptionsAreTraced) {
  // Stops here if the variable was not seen, since the text comparison below would then only show
  // an empty capture.
  ASSERT_TRUE(trace_nonlocal_enabled());
  ::testing::internal::CaptureStderr();
  start_guest(ctx, mem, g_outer);
  const std::string err = ::testing::internal::GetCapturedStderr();
  char expect[512];
  // The r15 values follow the stack: two words are still pushed when middle_alt is resumed (kStack
  // - 8), and one is left when outer_ret is (kStack - 4).
  std::snprintf(expect, sizeof expect,
                "nonlocal: rts from pc 0x%08x to 0x%08x (r15 0x%08x)\n"
                "resume: 0x%08x -> inside 0x%08x (pr 0x%08x r15 0x%08x)\n"
                "run_guest: resumed code returned (pc 0x%08x), continuing at pr 0x%08x\n"
                "resume: 0x%08x -> inside 0x%08x (pr 0x%08x r15 0x%08x)\n",
                g_middle + 2, g_middle_alt, kStack - 8, g_middle_alt, g_middle, g_middle_alt, kStack - 8, g_middle_alt,
                g_outer_ret, g_outer_ret, g_outer, g_outer_ret, kStack - 4);
  EXPECT_EQ(err, expect);
}

TEST_F(Traces, ReturnTraceLines) {
  for (int i = 0; i < 16; ++i) ctx.r[i] = 0x100 * i;
  ctx.pr = 0x8C001234;
  ctx.sr = 0x700000F0;
  // T is held apart from sr and merged into the printed value: 0x700000F0 with t = 1 comes out as
  // 700000f1.
  ctx.t = 1;
  trace_return(ctx, mem, 0x8C010000);
  trace_return(ctx, mem, 0x8C010002);
  // Read back while the process still runs, so each line must have reached the file by the time
  // trace_return returns.
  std::ifstream in(kReturns);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first,
            "8c010000 00000000 00000100 00000200 00000300 00000400 00000500 00000600 00000700 00000800 00000900 "
            "00000a00 00000b00 00000c00 00000d00 00000e00 00000f00 8c001234 700000f1");
  EXPECT_EQ(second.substr(0, 9), "8c010002 ");
}
