// The engine inside the chip, reached through the chip's registers: the
// monitor registers of the channel MSLC selects, and the mix's MONO and
// master volume with the counts they leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "tests/aica/rig.h"

namespace kavri::aica {
namespace {

using test::Rig;

// Channel c: a loop of 16 samples of `value` at sound RAM 0x1000 + 0x100 c,
// from LSA `lsa` to LEA `lea`, full level, filter off, KYONB set.
void steady_voice(Rig& m, uint32_t c, int16_t value, uint32_t dipan, uint32_t lsa = 0, uint32_t lea = 16) {
  uint32_t sa = 0x1000 + 0x100 * c;
  for (uint32_t i = 0; i < 16; ++i)
    m.poke_sound(sa + 4 * i, uint32_t(uint16_t(value)) * 0x10001u);
  uint32_t r = c * 0x80;
  m.w16(r + 0x04, sa);
  m.w16(r + 0x08, lsa);
  m.w16(r + 0x0C, lea);
  m.w16(r + 0x10, 31);
  m.w16(r + 0x14, 15 << 10);
  m.w16(r + 0x24, 15 << 8 | dipan);
  m.w16(r + 0x28, 0x20);
  m.w16(r + 0x00, 0x4200);  // KYONB, loop, 16-bit
}

TEST(Engine, MonitorRegistersShowTheSelectedChannel) {
  auto m = std::make_unique<Rig>();
  steady_voice(*m, 9, 1000, 0, 0x10, 0x20);
  m->w16(0x280C, 9 << 8);  // MSLC 9
  m->w16(0x0000, 0x8000);  // key on
  m->samples(3);
  EXPECT_EQ(m->r16(0x2814), 3u) << "CA";
  EXPECT_EQ(m->r16(0x2810), 2u << 13) << "decay 2 at level 0, no LP yet";
  m->samples(0x20 - 3);  // past the loop end once
  EXPECT_EQ(m->r8(0x2810), 0x00u);
  EXPECT_EQ(m->r8(0x2811), 0xC0u) << "LP and decay 2; this byte read clears LP";
  EXPECT_EQ(m->r16(0x2810), 2u << 13);
  m->samples(0x10);
  EXPECT_EQ(m->r8(0x2810), 0x00u) << "a byte read of the low byte leaves LP";
  EXPECT_EQ(m->r16(0x2810), 0x8000u | 2u << 13) << "a 16-bit read clears it";
  EXPECT_EQ(m->r16(0x2810), 2u << 13);

  m->w16(0x280C, 10 << 8);  // an idle channel
  EXPECT_EQ(m->r16(0x2810), 0x6000u | 0x1FFF) << "release, silent level shown as 0x1FFF";
}

TEST(Engine, MonoAveragesBothSidesAndMasterVolumeZeroSilences) {
  struct Case {
    uint32_t master;
    int16_t left, right;
  };
  const Case cases[] = {
      {0x000F, 100, -101},
      {0x800F, -1, -1},  // MONO: (100 + -101) >> 1 on both sides
      {0x0000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master);
    auto m = std::make_unique<Rig>();
    int16_t left = 0, right = 0;
    m->chip.on_sample = [&](int16_t l, int16_t r) { left = l, right = r; };
    steady_voice(*m, 0, 100, 0x1F);   // left only
    steady_voice(*m, 1, -101, 0x0F);  // right only
    m->w16(0x2800, c.master);
    m->w16(0x0000, 0x4200 | 0x8000);
    m->samples(2);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(m->chip.engine.key_ons, 2u);
    EXPECT_EQ(m->chip.engine.nonzero_samples, c.master == 0 ? 0u : 2u);
    EXPECT_EQ(m->chip.engine.peak, c.master == 0 ? 0 : c.master & 0x8000 ? 1 : 101);
  }
}

}  // namespace
}  // namespace kavri::aica
