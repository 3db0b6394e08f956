// The windowed render's developer switches as their texts are read:
// KAVRI_POKE, KAVRI_DUMP_RAM and KAVRI_DUMP_POLYS.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/live_render.h"

namespace kavri::frontend {
namespace {

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(RenderSwitches, PokeLists) {
  struct Case {
    const char* text;
    uint64_t start;
    std::vector<Poke> pokes;
  } cases[] = {
      {"10=3.0", 0, {{0x10, bits(3.0f)}}},
      {"0x8c0100a4=2.5", 0, {{0x0100A4, 0x40200000}}},  // any guest address lands in main RAM, word-aligned
      {"8c010003=ff,20=,30=DEAD@0x10", 16, {{0x010000, 0xFF}, {0x20, 0}, {0x30, 0xDEAD}}},
      {"10=1,20=2.,", 0, {{0x10, 1}, {0x20, bits(2.0f)}}},
      {"10:3.0", 0, {}},                       // a colon is not an equals sign: nothing
      {"10=1,20:2,30=3", 0, {{0x10, 1}}},      // a malformed entry ends the list
      {"@5", 5, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    PokeList list = parse_pokes(c.text);
    EXPECT_EQ(list.start_render, c.start) << c.text;
    ASSERT_EQ(list.pokes.size(), c.pokes.size()) << c.text;
    for (size_t i = 0; i < c.pokes.size(); ++i) {
      EXPECT_EQ(list.pokes[i].offset, c.pokes[i].offset) << c.text << " #" << i;
      EXPECT_EQ(list.pokes[i].value, c.pokes[i].value) << c.text << " #" << i;
    }
  }
  EXPECT_TRUE(parse_pokes(nullptr).pokes.empty());
}

TEST(RenderSwitches, RamDump) {
  RamDump d = parse_ram_dump("0x1f:/tmp/ram.bin");
  EXPECT_TRUE(d.set);
  EXPECT_EQ(d.render, 31u);
  EXPECT_EQ(d.path, "/tmp/ram.bin");
  d = parse_ram_dump("010:a:b");  // octal, and the path keeps its colons
  EXPECT_EQ(d.render, 8u);
  EXPECT_EQ(d.path, "a:b");
  EXPECT_FALSE(parse_ram_dump("12").set);  // no colon: no dump
  EXPECT_FALSE(parse_ram_dump(nullptr).set);
}

TEST(RenderSwitches, PolysDumpRange) {
  PolysDump d = parse_polys_dump("5:3");
  EXPECT_FALSE(d.covers(4));
  EXPECT_TRUE(d.covers(5));
  EXPECT_TRUE(d.covers(7));
  EXPECT_FALSE(d.covers(8));
  d = parse_polys_dump("0x10");  // one render when no count is given
  EXPECT_TRUE(d.covers(16));
  EXPECT_FALSE(d.covers(17));
  EXPECT_FALSE(parse_polys_dump("5:0").covers(5));
  EXPECT_FALSE(parse_polys_dump(nullptr).covers(0));
  // A count that reaches past the last render number does not wrap.
  EXPECT_TRUE(parse_polys_dump("3:0xFFFFFFFFFFFFFFFF").covers(UINT64_MAX));
}

}  // namespace
}  // namespace kavri::frontend
