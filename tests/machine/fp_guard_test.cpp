// The host floating-point guard: default mode inside, the guest's mode back
// afterwards, also when an exception leaves the scope.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <stdexcept>
#include <xmmintrin.h>

#include "core/fp_guard.h"
#include "core/sh4/helpers.h"

namespace {

volatile float g_one = 1.0f, g_three = 3.0f, g_tiny = 1e-38f, g_scale = 1e-3f;

TEST(HostFpGuard, DefaultModeInsideGuestModeRestored) {
  kavri::sh4::set_host_fp_mode(true, true);  // the guest's mode after reset
  const float guest_third = g_one / g_three;
  const float guest_denormal = g_tiny * g_scale;
  EXPECT_EQ(guest_denormal, 0.0f);
  {
    kavri::HostFpGuard guard;
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
    const float host_third = g_one / g_three;
    EXPECT_NE(host_third, guest_third);  // round-to-nearest differs in the last bit
    EXPECT_NE(g_tiny * g_scale, 0.0f);   // denormals survive
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 2.675);
    EXPECT_STREQ(text, "2.67");
  }
  EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
  EXPECT_EQ(g_one / g_three, guest_third);

  try {
    kavri::HostFpGuard guard;
    throw std::runtime_error("parse error");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);

  // Nested guards unwind to the mode each found.
  kavri::sh4::set_host_fp_mode(false, false);
  {
    kavri::HostFpGuard outer;
    kavri::sh4::set_host_fp_mode(true, true);
    { kavri::HostFpGuard inner; }
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  }
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
}

}  // namespace
