// Tail transfers between translated functions must not grow the host stack,
// in every build type: a million of them would overflow it otherwise.
#include <gtest/gtest.h>

#include "runtime_support.h"

using namespace kavri::sh4;
using namespace kavri::test;

using TailTransfer = GuestFixture;

TEST_F(TailTransfer, AMillionAlternatingTransfersRunInConstantStack) {
  ctx.r[1] = 1000000;
  start_guest(ctx, mem, g_ping);
  EXPECT_EQ(ctx.r[1], 0u);
  EXPECT_EQ(ctx.pr, kEntryPr);
  // 999,999 passes of dt, bt, bra, nop, then dt, a taken bt and rts with its slot.
  EXPECT_EQ(ctx.cycles, 999999u * 4 + 5);
}
