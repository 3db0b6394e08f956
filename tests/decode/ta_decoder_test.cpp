// The display-list decoder on hand-built parameter words: every vertex form
// with its colours, UVs and volume words, how strips open and close, the
// lists, modifier triangles, sprites with their fourth corner solved on the
// plane, the counts of what it cannot use, the background plane read from
// video memory as the 32-bit path lays it out, and the fog registers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/mem/lv_memory.h"
#include "graphics/decode/ta_decoder.h"

namespace {

using namespace kavri::pvr;
using Unit = std::array<uint32_t, 8>;

// Copies the bit pattern through memcpy, since reading a float through a uint32_t pointer breaks
// the aliasing rules. For example, 0.5f gives 0x3F000000.
uint32_t bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Parameter control words.
constexpr uint32_t global(uint32_t list, uint32_t flags) { return 4u << 29 | list << 24 | flags; }
// The parameter type sits in bits 29-31 and the list number from bit 24 up. A sprite global for
// list 2 is therefore 0xA0000000 | 0x02000000 = 0xA2000000.
constexpr uint32_t sprite_global(uint32_t list, uint32_t flags) { return 5u << 29 | list << 24 | flags; }
constexpr uint32_t kVertex = 7u << 29;
// Bit 28 marks the last vertex of a strip; the type field is the same as in kVertex.
constexpr uint32_t kVertexEnd = 7u << 29 | 1u << 28;
constexpr uint32_t kEndOfList = 0;
// These bits of the global's control word decide how later vertices are laid out: two volumes,
// textured, offset colour and 16-bit UVs. A vertex's own control word in these tests carries none
// of them, so the decoder has to remember the global.
constexpr uint32_t kTwo = 1u << 6, kTex = 1u << 3, kOff = 1u << 2, kUv16 = 1u;
// The colour type goes to bits 4-5: 0 is packed, 1 is four floats, 2 is an intensity with a face
// colour given in the global, and 3 is an intensity that reuses the face colour already held.
constexpr uint32_t colour(uint32_t type) { return type << 4; }

// Units given with fewer than eight words are zero-filled by aggregate initialisation, so each one
// still adds exactly eight words and the next stays aligned to a 32-byte group.
std::vector<uint32_t> flatten(const std::vector<Unit>& units) {
  std::vector<uint32_t> w;
  for (const Unit& u : units) w.insert(w.end(), u.begin(), u.end());
  return w;
}

// Feeds everything in one call to a fresh decoder. The count passed to feed is in words, not
// bytes. Nothing is closed afterwards, so a test can still see the state that the last unit left
// behind.
TaDecoder decode(const std::vector<Unit>& units) {
  TaDecoder d;
  const std::vector<uint32_t> w = flatten(units);
  d.feed(w.data(), w.size());
  return d;
}

// A 32-byte vertex at x = i with the form's words 4-7.
Unit vertex(uint32_t pcw, float x, uint32_t w4, uint32_t w5, uint32_t w6, uint32_t w7) {
  // y = 20 and z = 0.5 are fixed here, and the expected vertices in form_cases repeat them.
  // Changing one means changing both.
  return {pcw, bits(x), bits(20.0f), bits(0.5f), w4, w5, w6, w7};
}

// Floats A, R, G, B = 1, 0.5, 0.25, 0 pack to trunc(f * 255 + 0.5) each.
const uint32_t kArgb[4] = {bits(1.0f), bits(0.5f), bits(0.25f), bits(0.0f)};
// Worked through: 1 gives 255.5, cut to 0xFF; 0.5 gives 128, or 0x80; 0.25 gives 64.25, or 0x40; 0
// gives 0.5, cut to 0.
constexpr uint32_t kArgbPacked = 0xFF804000;
// A face colour (0.5, 1, 0.5, 0.25) = 0x80FF8040; at intensity 0.5 its red,
// green and blue become trunc(0.5 c + 0.5): 0x80, 0x40, 0x20.
const uint32_t kFace[4] = {bits(0.5f), bits(1.0f), bits(0.5f), bits(0.25f)};
// Alpha is not scaled by the intensity and stays 0x80. Red is 255 * 0.5 + 0.5 = 128, green 128 *
// 0.5 + 0.5 = 64.5 and blue 64 * 0.5 + 0.5 = 32.5, each then truncated.
constexpr uint32_t kFaceHalf = 0x80804020;
// A face offset (0, 0, 1, 0.5) = 0x0000FF80; at intensity 0.25: 0x00004020.
const uint32_t kFaceOffset[4] = {bits(0.0f), bits(0.0f), bits(1.0f), bits(0.5f)};
constexpr uint32_t kFaceOffsetQuarter = 0x00004020;
// 16-bit UVs: the upper halves of 0.5f (0x3F00) and 0.125f (0x3E00).
constexpr uint32_t kUvWord = 0x3F003E00;

// One row of the vertex form table. The test repeats vertex_units three times behind the globals
// to make a whole strip, patching the control word and x of each copy, so those two are left as
// placeholders here.
struct FormCase {
  const char* name;
  std::vector<Unit> globals;      // the global parameter units (the last opens the strip)
  std::vector<Unit> vertex_units; // one vertex, one or two units, its PCW word 0 filled per vertex
  TaVertex expected;              // x is filled per vertex
  // The second volume's words as the strip should report them, or all ones when the global
  // describes a single volume.
  uint32_t tsp1, tcw1;
};

// Builds the rows that cover the combinations of texture, offset, UV size, colour type and volume
// count. The flags in the globals select the layout, and the words that a layout does not use are
// filled with junk, so reading the wrong word shows up as a wrong colour or UV.
std::vector<FormCase> form_cases() {
  const uint32_t junk = 0xDEADBEEF;
  // Words 1-3 get distinct values so that a swap of isp_tsp, tsp and tcw is noticed. The meaning
  // of words 4-7 depends on the flags: a face colour for one-volume intensity, the second tsp and
  // tcw for two volumes, and nothing for the other forms here.
  auto g = [](uint32_t pcw, uint32_t w4 = 0, uint32_t w5 = 0, uint32_t w6 = 0, uint32_t w7 = 0) {
    return Unit{pcw, 0x11110000, 0x22220000, 0x33330000, w4, w5, w6, w7};
  };
  // Joins two groups of four floats into one unit, base colour first and offset colour second. The
  // same layout serves as the second half of a 64-byte global and as the second half of a 64-byte
  // floating-colour vertex.
  auto two = [](const uint32_t* a, const uint32_t* b) { return Unit{a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]}; };
  auto v32 = [&](uint32_t w4, uint32_t w5, uint32_t w6, uint32_t w7) {
    return std::vector<Unit>{vertex(0, 0, w4, w5, w6, w7)};
  };
  // A 64-byte vertex: the first unit has a control word and a position, while the second is pure
  // data and must not be read as a parameter of its own.
  auto v64 = [&](uint32_t w4, uint32_t w5, uint32_t w6, uint32_t w7, Unit second) {
    return std::vector<Unit>{vertex(0, 0, w4, w5, w6, w7), second};
  };
  // Stands in the second half of two-volume textured vertices, whose expected colours and UVs come
  // from the first half alone.
  const Unit junk_unit{junk, junk, junk, junk, junk, junk, junk, junk};
  const uint32_t none = 0xFFFFFFFF;
  // In the clamping row A, R, G, B are NaN, +inf, -inf and 2, which become 0, 255, 0 and 255, so
  // 0x00FF00FF. In the row with the previous face colour, the second global has colour type 3 and
  // carries kArgb in words 4-7; the expected colour still derives from kFace, which shows that
  // those words are ignored.
  return {
      {"untextured packed", {g(global(0, colour(0)))}, v32(junk, junk, 0x11223344, junk),
       {0, 20, 0.5f, 0, 0, 0x11223344, 0}, none, none},
      {"untextured floating", {g(global(0, colour(1)))}, v32(kArgb[0], kArgb[1], kArgb[2], kArgb[3]),
       {0, 20, 0.5f, 0, 0, kArgbPacked, 0}, none, none},
      {"floating channels out of range clamp before conversion", {g(global(0, colour(1)))},
       v32(bits(kNaN), bits(kInf), bits(-kInf), bits(2.0f)), {0, 20, 0.5f, 0, 0, 0x00FF00FF, 0}, none, none},
      {"untextured intensity", {g(global(0, colour(2)), kFace[0], kFace[1], kFace[2], kFace[3])},
       v32(junk, junk, bits(0.5f), junk), {0, 20, 0.5f, 0, 0, kFaceHalf, 0}, none, none},
      {"intensity with the previous face colour",
       {g(global(0, colour(2)), kFace[0], kFace[1], kFace[2], kFace[3]),
        g(global(0, colour(3)), kArgb[0], kArgb[1], kArgb[2], kArgb[3])},
       v32(junk, junk, bits(0.5f), junk), {0, 20, 0.5f, 0, 0, kFaceHalf, 0}, none, none},
      {"intensity of NaN", {g(global(0, colour(2)), kFace[0], kFace[1], kFace[2], kFace[3])},
       v32(junk, junk, bits(kNaN), junk), {0, 20, 0.5f, 0, 0, 0x80000000, 0}, none, none},
      {"untextured two volumes, packed", {g(global(0, kTwo | colour(0)), 0xAAAA0001, 0xBBBB0002)},
       v32(0x55667788, junk, junk, junk), {0, 20, 0.5f, 0, 0, 0x55667788, 0}, 0xAAAA0001, 0xBBBB0002},
      {"untextured two volumes, intensity (64-byte global, no face offset)",
       {g(global(0, kTwo | colour(2)), 0xAAAA0001, 0xBBBB0002), two(kFace, kFaceOffset)},
       v32(bits(0.5f), junk, junk, junk), {0, 20, 0.5f, 0, 0, kFaceHalf, 0}, 0xAAAA0001, 0xBBBB0002},
      {"textured packed, 32-bit UV, offset", {g(global(2, kTex | kOff | colour(0)))},
       v32(bits(0.25f), bits(0.75f), 0x10203040, 0x05060708), {0, 20, 0.5f, 0.25f, 0.75f, 0x10203040, 0x05060708},
       none, none},
      {"textured packed, 16-bit UV, no offset", {g(global(2, kTex | kUv16 | colour(0)))},
       v32(kUvWord, junk, 0x10203040, junk), {0, 20, 0.5f, 0.5f, 0.125f, 0x10203040, 0}, none, none},
      {"textured floating, 64 bytes, offset", {g(global(4, kTex | kOff | colour(1)))},
       v64(bits(0.25f), bits(0.75f), junk, junk, two(kArgb, kFaceOffset)),
       {0, 20, 0.5f, 0.25f, 0.75f, kArgbPacked, 0x0000FF80}, none, none},
      {"textured floating, 64 bytes, 16-bit UV, no offset", {g(global(4, kTex | kUv16 | colour(1)))},
       v64(kUvWord, junk, junk, junk, two(kArgb, kFaceOffset)), {0, 20, 0.5f, 0.5f, 0.125f, kArgbPacked, 0}, none,
       none},
      {"textured intensity with offset (64-byte global)",
       {g(global(0, kTex | kOff | colour(2))), two(kFace, kFaceOffset)},
       v32(bits(0.25f), bits(0.75f), bits(0.5f), bits(0.25f)),
       {0, 20, 0.5f, 0.25f, 0.75f, kFaceHalf, kFaceOffsetQuarter}, none, none},
      {"textured intensity without offset", {g(global(0, kTex | colour(2)), kFace[0], kFace[1], kFace[2], kFace[3])},
       v32(bits(0.25f), bits(0.75f), bits(0.5f), junk), {0, 20, 0.5f, 0.25f, 0.75f, kFaceHalf, 0}, none, none},
      {"textured two volumes, packed (64 bytes)", {g(global(0, kTwo | kTex | kOff | colour(0)), 0xAAAA0001, 0xBBBB0002)},
       v64(bits(0.25f), bits(0.75f), 0x10203040, 0x05060708, junk_unit),
       {0, 20, 0.5f, 0.25f, 0.75f, 0x10203040, 0x05060708}, 0xAAAA0001, 0xBBBB0002},
      {"textured two volumes, intensity: the face offset is 0",
       {g(global(0, kTwo | kTex | kOff | colour(2)), 0xAAAA0001, 0xBBBB0002), two(kFace, kFaceOffset)},
       v64(bits(0.25f), bits(0.75f), bits(0.5f), bits(0.25f), junk_unit),
       {0, 20, 0.5f, 0.25f, 0.75f, kFaceHalf, 0}, 0xAAAA0001, 0xBBBB0002},
  };
}

// Runs each row as a complete strip of three vertices, the shortest that is kept, and checks both
// the strip header and the decoded vertices. UVs and depths are compared exactly because the
// chosen values survive the conversion without rounding.
TEST(TaDecoderForms, EveryVertexFormGivesItsPositionUvAndColours) {
  for (const FormCase& c : form_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<Unit> units = c.globals;
    for (int i = 0; i < 3; ++i) {
      std::vector<Unit> v = c.vertex_units;
      // The control word goes into the first unit alone. In a 64-byte vertex, word 0 of the second
      // unit is data, and overwriting it would spoil the alpha of a floating colour.
      v[0][0] = i == 2 ? kVertexEnd : kVertex;
      v[0][1] = bits(float(100 + i));
      units.insert(units.end(), v.begin(), v.end());
    }
    units.push_back(Unit{kEndOfList});
    const TaDecoder d = decode(units);
    // The globals of a row all name the same list, so the first one is enough to find where the
    // strip must land.
    const uint32_t list = pcw_list(c.globals.front()[0]);
    ASSERT_EQ(d.vertices.size(), 3u);
    ASSERT_EQ(d.lists[list].size(), 1u);
    const TaStrip& s = d.lists[list][0];
    EXPECT_EQ(s.first, 0u);
    EXPECT_EQ(s.count, 3u);
    // Second halves of 64-byte globals are skipped by their type bits: they begin with kFace[0] =
    // 0x3F000000, whose top three bits are 1, not 4. With two real globals, as in the
    // previous-face-colour row, the later one wins.
    uint32_t opened_by = 0;  // the last global parameter's first unit
    for (const Unit& u : c.globals)
      if (pcw_type(u[0]) == 4) opened_by = u[0];
    EXPECT_EQ(s.pcw, opened_by);
    EXPECT_EQ(s.isp_tsp, 0x11110000u);
    EXPECT_EQ(s.tsp, 0x22220000u);
    EXPECT_EQ(s.tcw, 0x33330000u);
    EXPECT_EQ(s.tsp1, c.tsp1);
    EXPECT_EQ(s.tcw1, c.tcw1);
    for (int i = 0; i < 3; ++i) {
      const TaVertex& v = d.vertices[i];
      EXPECT_EQ(v.x, float(100 + i));
      EXPECT_EQ(v.y, c.expected.y);
      EXPECT_EQ(v.z, c.expected.z);
      EXPECT_EQ(v.u, c.expected.u);
      EXPECT_EQ(v.v, c.expected.v);
      EXPECT_EQ(v.base, c.expected.base) << std::hex << v.base;
      EXPECT_EQ(v.offset, c.expected.offset) << std::hex << v.offset;
    }
    EXPECT_EQ(d.strips, 1u);
    // Both counters are unsigned, so a zero sum means that both are zero. A second half mistaken
    // for a parameter would be likely to show here.
    EXPECT_EQ(d.orphans + d.unsupported, 0u);
  }
}

// Checks the two colour helpers directly, at values where the order of clamping, rounding and
// conversion matters. Converting an out-of-range float or a NaN to an integer is undefined in C++,
// so the clamp has to come first.
TEST(TaDecoderForms, FloatColoursAreClampedInFloatBeforeConversion) {
  struct Case {
    float a, r, g, b;
    uint32_t expected;
  };
  // The last row sits on the rounding edge: 0.0019 * 255 + 0.5 = 0.98 truncates to 0, while 0.002
  // * 255 + 0.5 = 1.01 truncates to 1.
  const Case packs[] = {
      {1.0f, 0.5f, 0.25f, 0.0f, 0xFF804000},
      {kNaN, 1e30f, -5.0f, 0.5f, 0x00FF0080},
      {-kInf, kInf, 1.002f, 0.998f, 0x00FFFFFE},  // 256.01 clamps to 255; 254.99 truncates to 254
      {0.0019f, 0.002f, -0.001f, 1e-30f, 0x00010000},
  };
  for (const Case& c : packs) EXPECT_EQ(pack_float_colour(c.a, c.r, c.g, c.b), c.expected) << std::hex << c.expected;
  struct Scale {
    uint32_t colour;
    float i;
    uint32_t expected;
  };
  // Alpha passes through unchanged in all of these, even for a NaN intensity, which counts as 0.
  // In the last row an intensity of 2 takes 1, 2, 3 to 2.5, 4.5, 6.5, truncated to 2, 4, 6.
  const Scale scales[] = {
      {0x80FF8040, 0.5f, 0x80804020}, {0x80FF8040, 1.0f, 0x80FF8040}, {0xFF808080, kNaN, 0xFF000000},
      {0xFF808080, 1e30f, 0xFFFFFFFF}, {0xFF808080, -1.0f, 0xFF000000}, {0x12010203, 2.0f, 0x12020406},
  };
  for (const Scale& c : scales) EXPECT_EQ(scale_face_colour(c.colour, c.i), c.expected) << std::hex << c.expected;
}

// One global is followed by runs of 5, 2, 3 and 4 vertices. The end bit closes a strip but leaves
// the global in force, so the next vertex opens another strip with the same settings. The run of 2
// is too short for a triangle and the run of 4 never ends, so two strips remain.
TEST(TaDecoderStrips, StripsCloseOnTheEndBitAndShortOrUnfinishedOnesAreDropped) {
  const Unit open = {global(0, 0), 1, 2, 3};
  std::vector<Unit> units = {open};
  for (int i = 0; i < 5; ++i) units.push_back(vertex(i == 4 ? kVertexEnd : kVertex, float(i), 0, 0, 0xFF, 0));
  for (int i = 0; i < 2; ++i) units.push_back(vertex(i == 1 ? kVertexEnd : kVertex, float(10 + i), 0, 0, 0xFF, 0));
  for (int i = 0; i < 3; ++i) units.push_back(vertex(i == 2 ? kVertexEnd : kVertex, float(20 + i), 0, 0, 0xFF, 0));
  // A strip still open when the words run out is not emitted.
  for (int i = 0; i < 4; ++i) units.push_back(vertex(kVertex, float(30 + i), 0, 0, 0xFF, 0));
  const TaDecoder d = decode(units);
  // 5 + 2 + 3 + 4 = 14. Code that walks the vertex array directly will therefore meet vertices
  // that belong to no strip; the strips' first and count are the way in.
  EXPECT_EQ(d.vertices.size(), 14u) << "dropped strips keep their vertices";
  ASSERT_EQ(d.lists[0].size(), 2u);
  EXPECT_EQ(d.lists[0][0].first, 0u);
  EXPECT_EQ(d.lists[0][0].count, 5u);
  // The dropped run of two still occupies indices 5 and 6, which is why the second kept strip
  // starts at 7 and not at 5.
  EXPECT_EQ(d.lists[0][1].first, 7u);
  EXPECT_EQ(d.lists[0][1].count, 3u);
  EXPECT_EQ(d.vertices[7].x, 20.0f);
  EXPECT_EQ(d.strips, 2u);
}

// None of the vertices before the end of the list carries the end bit, so both strips are closed
// by what follows them: the first by a new global, the second by the end-of-list word.
TEST(TaDecoderStrips, EndOfListAndANewGlobalCloseTheOpenStrip) {
  std::vector<Unit> units = {{global(0, 0)}};
  for (int i = 0; i < 3; ++i) units.push_back(vertex(kVertex, float(i), 0, 0, 0xFF, 0));
  units.push_back({global(2, 0)});  // closes the opaque strip, opens a translucent one
  for (int i = 0; i < 4; ++i) units.push_back(vertex(kVertex, float(i), 0, 0, 0xFF, 0));
  units.push_back({kEndOfList});
  units.push_back(vertex(kVertexEnd, 9, 0, 0, 0xFF, 0));  // after the end of the list: an orphan
  const TaDecoder d = decode(units);
  ASSERT_EQ(d.lists[0].size(), 1u);
  ASSERT_EQ(d.lists[2].size(), 1u);
  EXPECT_EQ(d.lists[0][0].count, 3u);
  // Vertices of all lists share one array, so the translucent strip starts after the three opaque
  // vertices.
  EXPECT_EQ(d.lists[2][0].first, 3u);
  EXPECT_EQ(d.lists[2][0].count, 4u);
  EXPECT_EQ(d.orphans, 1u);
  // The end of the list also forgets the current list, which is why the vertex after it has
  // nowhere to go and is counted instead of stored.
  EXPECT_EQ(d.current_list, TaDecoder::kNoList);
}

// Input is consumed in groups of eight words, and a 64-byte parameter needs two groups. A short
// tail and a missing second half are treated differently: the tail is left out, whereas a complete
// first half is held until the next feed.
TEST(TaDecoderStrips, PartialGroupsAndMissingSecondHalves) {
  // Seven words at the end are ignored.
  std::vector<uint32_t> w = flatten({{global(0, 0)}, vertex(kVertex, 0, 0, 0, 1, 0)});
  std::vector<uint32_t> seven = flatten({vertex(kVertex, 1, 0, 0, 1, 0)});
  w.insert(w.end(), seven.begin(), seven.begin() + 7);
  TaDecoder d;
  d.feed(w.data(), w.size());
  EXPECT_EQ(d.vertices.size(), 1u);

  // A 64-byte vertex without its second unit decodes nothing...
  const std::vector<uint32_t> half = flatten({{global(0, kTex | colour(1))}, vertex(kVertexEnd, 0, 0, 0, 0, 0)});
  // The tail of the first feed must not leak into this one, so the decoder is reset before it is
  // reused.
  d.reset();
  d.feed(half.data(), half.size());
  EXPECT_TRUE(d.vertices.empty());
  // The first half is remembered in the decoder itself, so the caller may split its input between
  // the two halves of a parameter.
  EXPECT_EQ(d.pending, TaDecoder::kPendingVertex);
  // ...until the second unit comes, in the next call.
  const std::vector<uint32_t> second = flatten({Unit{kArgb[0], kArgb[1], kArgb[2], kArgb[3]}});
  d.feed(second.data(), second.size());
  ASSERT_EQ(d.vertices.size(), 1u);
  // The colour comes from the second unit and the position from the first, so this value proves
  // that the two halves were joined across the calls.
  EXPECT_EQ(d.vertices[0].base, kArgbPacked);
}

// The clip rectangle is decoder state that is copied into a strip when it opens. A strip opened
// before the clip parameter keeps zeros, and reset deliberately leaves the rectangle in place for
// the next frame.
TEST(TaDecoderStrips, UserTileClipReachesLaterStripsAndOutlivesReset) {
  // The values carry extra high bits to check the masking: 0xFFC2 must read as 2 and 0x27 as 7.
  const Unit clip = {1u << 29, 0, 0, 0, 0xFFC2, 3, 5, 0x27};  // x 2, y 3, x max 5, y max 7 (in tiles)
  const std::vector<Unit> units = {
      {global(0, 0)}, vertex(kVertex, 0, 0, 0, 0, 0), vertex(kVertex, 1, 0, 0, 0, 0), vertex(kVertexEnd, 2, 0, 0, 0, 0),
      clip, {global(0, 2u << 16)}, vertex(kVertex, 0, 0, 0, 0, 0), vertex(kVertex, 1, 0, 0, 0, 0),
      vertex(kVertexEnd, 2, 0, 0, 0, 0)};
  TaDecoder d;
  std::vector<uint32_t> w = flatten(units);
  d.feed(w.data(), w.size());
  ASSERT_EQ(d.lists[0].size(), 2u);
  const TaStrip& before = d.lists[0][0];
  EXPECT_EQ(before.clip_x_max, 0u);
  const TaStrip& after = d.lists[0][1];
  // The mode comes from bits 16-17 of the strip's own global, while the rectangle comes from the
  // earlier clip parameter; the two are independent.
  EXPECT_EQ(after.clip_mode, 2u);
  // Tiles are 32 pixels wide. The minimum is the tile's near edge, 2 * 32 = 64, and the maximum
  // includes its tile, so its far edge is (5 + 1) * 32 = 192. In y this gives 3 * 32 = 96 and (7 +
  // 1) * 32 = 256.
  EXPECT_EQ(after.clip_x_min, 64u);
  EXPECT_EQ(after.clip_y_min, 96u);
  EXPECT_EQ(after.clip_x_max, 192u);
  EXPECT_EQ(after.clip_y_max, 256u);

  d.reset();
  const std::vector<uint32_t> again = flatten({{global(0, 0)}, vertex(kVertex, 0, 0, 0, 0, 0),
                                               vertex(kVertex, 1, 0, 0, 0, 0), vertex(kVertexEnd, 2, 0, 0, 0, 0)});
  d.feed(again.data(), again.size());
  ASSERT_EQ(d.lists[0].size(), 1u);
  // This strip's global has clip mode 0, yet the rectangle is still recorded. Whoever uses the
  // strip has to look at clip_mode before applying it.
  EXPECT_EQ(d.lists[0][0].clip_x_min, 64u);
  EXPECT_EQ(d.lists[0][0].clip_y_max, 256u);
}

// In lists 1 and 3 the list number decides how vertices are read, ahead of the kind of global that
// opened them. The second global is a sprite global, and its vertex must still give a modifier
// triangle.
TEST(TaDecoderModifiers, ModifierListsGiveTrianglesEvenInSpriteMode) {
  // Nine floats spread over 64 bytes: the first unit holds the control word, x, y, z of two
  // corners and the third corner's x; the second unit begins with the third corner's y and z.
  auto triangle = [](float z0, float z1, float z2) {
    return std::vector<Unit>{{kVertex, bits(1), bits(2), bits(z0), bits(3), bits(4), bits(z1), bits(5)},
                             {bits(6), bits(z2)}};
  };
  std::vector<Unit> units = {{global(1, 0), 0x20000000}};
  for (const Unit& u : triangle(0.5f, 0.25f, 2.0f)) units.push_back(u);
  units.push_back({kEndOfList});
  units.push_back({sprite_global(3, 0), 0x40000000, 0, 0, 0xFFFFFFFF});
  for (const Unit& u : triangle(1.0f, 1.5f, 1.25f)) units.push_back(u);
  const TaDecoder d = decode(units);
  ASSERT_EQ(d.triangles.size(), 2u);
  const ModifierTriangle& t = d.triangles[0];
  EXPECT_EQ(t.x[0], 1.0f);
  EXPECT_EQ(t.y[0], 2.0f);
  EXPECT_EQ(t.z[0], 0.5f);
  EXPECT_EQ(t.x[1], 3.0f);
  EXPECT_EQ(t.y[1], 4.0f);
  EXPECT_EQ(t.z[1], 0.25f);
  EXPECT_EQ(t.x[2], 5.0f);
  EXPECT_EQ(t.y[2], 6.0f);
  EXPECT_EQ(t.z[2], 2.0f);
  EXPECT_EQ(t.isp_tsp, 0x20000000u);
  EXPECT_EQ(d.triangles[1].isp_tsp, 0x40000000u);
  // Triangles have their own array, so neither the vertex array nor the strip lists of these two
  // lists are touched.
  EXPECT_TRUE(d.vertices.empty());
  EXPECT_TRUE(d.lists[1].empty());
  EXPECT_TRUE(d.lists[3].empty());
  EXPECT_EQ(d.sprites, 0u);
  // The first triangle of an empty frame starts the range with all three depths.
  EXPECT_EQ(d.depth_min, 0.25f);
  // The second triangle's depths, 1 to 1.5, lie inside the first one's 0.25 to 2 and leave the
  // range alone.
  EXPECT_EQ(d.depth_max, 2.0f);
}

// A sprite: a, b, c in the first unit's words 1-7 and the second's 0-1, d's x
// and y in the second's 2-3, 16-bit UVs of a, b, c in the second's 5-7.
std::vector<Unit> sprite_units(const float (&a)[3], const float (&b)[3], const float (&c)[3], const float (&d)[2],
                               const uint32_t (&uv)[3]) {
  // Corner d comes without a depth or UV of its own; the decoder has to derive them. The unused
  // word 4 of the second unit is left 0.
  return {{kVertex, bits(a[0]), bits(a[1]), bits(a[2]), bits(b[0]), bits(b[1]), bits(b[2]), bits(c[0])},
          {bits(c[1]), bits(c[2]), bits(d[0]), bits(d[1]), 0, uv[0], uv[1], uv[2]}};
}

// The upper 16 bits of each float, as a 16-bit UV word.
uint32_t uv16(float u, float v) { return (bits(u) & 0xFFFF0000u) | bits(v) >> 16; }

// z = p x + q y + r through three points, solved by Cramer's rule in double.
double plane_at(const double (&x)[3], const double (&y)[3], const double (&z)[3], double px, double py) {
  // Determinant of a 3x3 matrix given row by row, expanded along the first row.
  auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  // D is 0 when the three points lie on one line, so callers must pass points that span a plane.
  // Working in double keeps this reference well inside the 1e-5 tolerance used against the
  // decoder's floats.
  const double D = det3(x[0], y[0], 1, x[1], y[1], 1, x[2], y[2], 1);
  const double p = det3(z[0], y[0], 1, z[1], y[1], 1, z[2], y[2], 1) / D;
  const double q = det3(x[0], z[0], 1, x[1], z[1], 1, x[2], z[2], 1) / D;
  const double r = det3(x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]) / D;
  return p * px + q * py + r;
}

// Compares the decoder's solved corner with plane_at, an independent solution of the same plane,
// for depth, u and v alike. It also fixes the vertex order of the resulting strip and the colours
// it carries.
TEST(TaDecoderSprites, FourthCornerLiesOnThePlaneOfTheOtherThree) {
  struct Case {
    const char* name;
    float a[3], b[3], c[3], d[2];
    float ua, va, ub, vb, uc, vc;
  };
  // In the axis-aligned case z = 1 + 0.1x + 0.3y, so d at (10, 10) gets 1 + 1 + 3 = 5, with u =
  // 0.5 and v = 0.25. The vertical a-b edge has a.x equal to b.x, which would divide by zero in a
  // solution that takes the slope along that edge.
  const Case cases[] = {
      {"axis-aligned", {0, 0, 1}, {10, 0, 2}, {0, 10, 4}, {10, 10}, 0, 0, 0.5f, 0, 0, 0.25f},
      {"screen order a b c d", {100, 100, 0.5f}, {200, 100, 0.5f}, {200, 150, 0.25f}, {100, 150}, 0, 0, 1, 0, 1, 1},
      {"rotated", {50, 10, 0.125f}, {90, 40, 0.5f}, {20, 50, 2.0f}, {60, 80}, 0.25f, 0.125f, 0.75f, 0.25f, 0.125f, 1},
      {"vertical a-b edge", {30, 10, 1}, {30, 90, 3}, {70, 10, 5}, {70, 90}, 0, 0, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sprite's base and offset colours come from words 4 and 5 of the global, as its vertices
    // have no room for any.
    std::vector<Unit> units = {{sprite_global(2, kTex), 0x1, 0x2, 0x3, 0xFF102030, 0x01020304}};
    for (const Unit& u : sprite_units(c.a, c.b, c.c, c.d, {uv16(c.ua, c.va), uv16(c.ub, c.vb), uv16(c.uc, c.vc)}))
      units.push_back(u);
    const TaDecoder d = decode(units);
    ASSERT_EQ(d.vertices.size(), 4u);
    ASSERT_EQ(d.lists[2].size(), 1u);
    EXPECT_EQ(d.lists[2][0].count, 4u);
    EXPECT_EQ(d.lists[2][0].tcw, 0x3u);
    // A sprite is stored as a four-vertex strip in its list but counted apart, so the strips
    // counter stays 0.
    EXPECT_EQ(d.sprites, 1u);
    EXPECT_EQ(d.strips, 0u);
    // The strip is d, c, a, b.
    const TaVertex& vd = d.vertices[0];
    EXPECT_EQ(d.vertices[1].x, c.c[0]);
    EXPECT_EQ(d.vertices[2].x, c.a[0]);
    EXPECT_EQ(d.vertices[3].x, c.b[0]);
    EXPECT_EQ(d.vertices[3].y, c.b[1]);
    EXPECT_EQ(vd.x, c.d[0]);
    EXPECT_EQ(vd.y, c.d[1]);
    // The 16-bit UVs keep the upper half of each float: exact for these.
    EXPECT_EQ(d.vertices[2].u, c.ua);
    EXPECT_EQ(d.vertices[1].v, c.vc);
    const double xs[3] = {c.a[0], c.b[0], c.c[0]}, ys[3] = {c.a[1], c.b[1], c.c[1]};
    const double zs[3] = {c.a[2], c.b[2], c.c[2]};
    const double us[3] = {c.ua, c.ub, c.uc}, vs[3] = {c.va, c.vb, c.vc};
    EXPECT_NEAR(vd.z, plane_at(xs, ys, zs, c.d[0], c.d[1]), 1e-5);
    EXPECT_NEAR(vd.u, plane_at(xs, ys, us, c.d[0], c.d[1]), 1e-5);
    EXPECT_NEAR(vd.v, plane_at(xs, ys, vs, c.d[0], c.d[1]), 1e-5);
    // All four corners share the global's colours. The offset colour arrives even though kOff is
    // not set here: for sprites it goes with the texture flag.
    for (const TaVertex& v : d.vertices) {
      EXPECT_EQ(v.base, 0xFF102030u);
      EXPECT_EQ(v.offset, 0x01020304u);
    }
  }
}

// Two sprites under one global cover the special cases. The first is untextured with kOff set and
// non-zero UV words, and the second has its a, b and c on one line, where no plane can be solved.
TEST(TaDecoderSprites, UntexturedAndDegenerateSprites) {
  // Untextured: UVs 0 and no offset colour, whatever the words hold.
  std::vector<Unit> units = {{sprite_global(0, kOff), 0, 0, 0, 0xFF00FF00, 0x01010101}};
  for (const Unit& u : sprite_units({0, 0, 1}, {10, 0, 2}, {0, 10, 4}, {10, 10}, {uv16(1, 1), uv16(1, 1), uv16(1, 1)}))
    units.push_back(u);
  // a, b, c on one line: d takes a's z and UV 0.
  for (const Unit& u : sprite_units({0, 0, 3}, {10, 10, 2}, {20, 20, 4}, {5, 9}, {uv16(1, 1), uv16(1, 1), uv16(1, 1)}))
    units.push_back(u);
  const TaDecoder d = decode(units);
  ASSERT_EQ(d.vertices.size(), 8u);
  ASSERT_EQ(d.lists[0].size(), 2u);
  // One sprite global serves both sprites, and each becomes a separate strip of four vertices.
  EXPECT_EQ(d.lists[0][1].first, 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.vertices[i].u, 0.0f);
    EXPECT_EQ(d.vertices[i].v, 0.0f);
    EXPECT_EQ(d.vertices[i].base, 0xFF00FF00u);
    EXPECT_EQ(d.vertices[i].offset, 0u);
  }
  EXPECT_EQ(d.vertices[0].z, 5.0f) << "1 + (2 - 1) + (4 - 1)";
  EXPECT_EQ(d.vertices[4].z, 3.0f);
  EXPECT_EQ(d.depth_min, 1.0f);
  // The solved corner counts towards the range: the depths given in the words reach 4 at most, and
  // 5 exists only at the first sprite's corner d.
  EXPECT_EQ(d.depth_max, 5.0f);
  EXPECT_EQ(d.sprites, 2u);
}

// Separates what is counted from what is silently skipped. The three unsupported parameters are
// the two reserved types and the global of list 6; the object list set is not among them. The
// three orphans are the vertex before any global and the two after the unsupported one.
TEST(TaDecoderCounts, OrphansAndUnsupportedParameters) {
  const std::vector<Unit> units = {
      vertex(kVertexEnd, 0, 0, 0, 0, 0),  // before any global: an orphan
      {3u << 29}, {6u << 29},             // reserved types
      {2u << 29},                         // object list set: ignored
      {global(0, 0)}, vertex(kVertex, 0, 0, 0, 0, 0),
      {global(6, 0)},                     // list 6: unsupported, list 0 stays current
      vertex(kVertex, 1, 0, 0, 0, 0), vertex(kVertexEnd, 2, 0, 0, 0, 0),
  };
  const TaDecoder d = decode(units);
  EXPECT_EQ(d.orphans, 3u);
  EXPECT_EQ(d.unsupported, 3u);
  EXPECT_EQ(d.current_list, 0u);
  // The vertex read before the list 6 global stays in the array, but its strip is cut short at one
  // vertex and dropped, hence no strips.
  EXPECT_EQ(d.vertices.size(), 1u);
  EXPECT_EQ(d.strips, 0u);

  // After a sprite global, a global of list 7 leaves sprite mode on: the
  // vertices are still sprites of the earlier list.
  std::vector<Unit> sprite = {{sprite_global(4, 0), 0, 0, 0, 0xFFFFFFFF}, {sprite_global(7, 0)}};
  for (const Unit& u : sprite_units({0, 0, 1}, {10, 0, 1}, {0, 10, 1}, {10, 10}, {0, 0, 0})) sprite.push_back(u);
  const TaDecoder s = decode(sprite);
  EXPECT_EQ(s.unsupported, 1u);
  // Unlike in the polygon case above, the unsupported global does not turn the following vertices
  // into orphans.
  EXPECT_EQ(s.orphans, 0u);
  EXPECT_EQ(s.lists[4].size(), 1u);
}

// Follows the depth range through an empty frame, a filled one, a reset and a new start. The
// smallest and largest depths sit in the middle of the strip, so taking just its first or last
// vertex would fail.
TEST(TaDecoderDepth, RangeOfEverythingDecodedAndResetClearsTheFrame) {
  std::vector<Unit> units = {{global(0, 0)}};
  const float zs[] = {0.5f, 3.0f, 0.125f, 1.0f};
  for (float z : zs) units.push_back({kVertex, 0, 0, bits(z), 0, 0, 0, 0});
  units.push_back({kVertexEnd, 0, 0, bits(2.0f), 0, 0, 0, 0});
  TaDecoder d;
  // An empty frame reports 0 for both ends. That 0 is a placeholder and must not take part in the
  // minimum, or depth_min would remain 0 for good.
  EXPECT_EQ(d.depth_min, 0.0f);
  EXPECT_EQ(d.depth_max, 0.0f);
  std::vector<uint32_t> w = flatten(units);
  d.feed(w.data(), w.size());
  EXPECT_EQ(d.depth_min, 0.125f);
  EXPECT_EQ(d.depth_max, 3.0f);

  const size_t capacity = d.vertices.capacity();
  d.reset();
  EXPECT_TRUE(d.vertices.empty());
  // reset empties the array but keeps its memory, so a decoder reused frame after frame does not
  // have to allocate again.
  EXPECT_EQ(d.vertices.capacity(), capacity);
  for (const auto& list : d.lists) EXPECT_TRUE(list.empty());
  EXPECT_EQ(d.depth_min, 0.0f);
  EXPECT_EQ(d.depth_max, 0.0f);
  EXPECT_EQ(d.strips + d.sprites + d.orphans + d.unsupported, 0u);
  EXPECT_EQ(d.current_list, TaDecoder::kNoList);
  // Opaque white is the face colour a frame starts with, so an intensity vertex that uses the
  // previous face colour before one was given has a defined result.
  EXPECT_EQ(d.face_colour, 0xFFFFFFFFu);
  EXPECT_FALSE(d.polygon_open);
  // A frame starting over begins its range afresh.
  const std::vector<uint32_t> one = flatten({{global(0, 0)}, {kVertex, 0, 0, bits(9.0f)}});
  // The strip is never closed, yet its vertex counts: the range grows as vertices are decoded, not
  // when strips are emitted.
  d.feed(one.data(), one.size());
  EXPECT_EQ(d.depth_min, 9.0f);
  EXPECT_EQ(d.depth_max, 9.0f);
}

// The permitted range is 0 to 1 with a margin of 1/64 on both sides, limits included: 1.015625 and
// -0.015625 still pass. A NaN is not reported, as its comparisons are false.
TEST(TaDecoderUv, OutOfRangeTestsEveryVertexOfTheStripOnly) {
  struct Case {
    float u, v;
    bool out;
  };
  const Case cases[] = {{1.015625f, 0, false}, {1.02f, 0, true},  {-0.015625f, 1, false}, {-0.02f, 0.5f, true},
                        {0.5f, 1.02f, true},    {0.5f, -1, true}, {kNaN, kNaN, false}};
  for (const Case& c : cases) {
    DisplayListFrame f;
    // The UV under test is in the middle vertex, and the fourth vertex, at (5, 5), lies beyond the
    // strip's count of 3. Looking at it would make the cases that expect false fail.
    f.vertices = {{0, 0, 0, 0.5f, 0.5f}, {0, 0, 0, c.u, c.v}, {0, 0, 0, 0.5f, 0.5f}, {0, 0, 0, 5, 5}};
    TaStrip s;
    s.first = 0;
    s.count = 3;
    EXPECT_EQ(uv_out_of_range(f, s), c.out) << c.u << ", " << c.v;
  }
  DisplayListFrame f;
  f.vertices = {{0, 0, 0, 0.5f, 0.5f}, {0, 0, 0, 0.5f, 0.5f}};
  TaStrip s;
  s.first = 1;
  s.count = 100;  // reaches past the array: only vertex 1 is looked at
  EXPECT_FALSE(uv_out_of_range(f, s));
  // A strip that starts past the end of the array has no vertices to look at, so the answer is
  // false.
  s.first = 7;
  EXPECT_FALSE(uv_out_of_range(f, s));
}

// The background fixture: registers, and video memory written through the
// 32-bit path (0xA5000000) by the memory map, as the title writes it.
class Background : public ::testing::Test {
 protected:
  kavri::mem::LvMemory mem;
  // 2048 words cover the 8 KB of registers from 0x005F8000. A register's index is its address
  // minus that base, divided by 4.
  std::vector<uint32_t> regs = std::vector<uint32_t>(2048, 0);
  static constexpr uint32_t kParamBase = 0x00300000;
  static constexpr uint32_t kTagOffset = 0x1000;
  static constexpr uint32_t kTag = kParamBase + kTagOffset;  // 0x301000 on the 32-bit path

  void SetUp() override {
    // The stored value is 0x00301234. If the low bits were added in, the header would be looked
    // for 0x1234 bytes too far on and found empty.
    regs[(0x005F8020 - 0x005F8000) / 4] = kParamBase | 0x1234;  // low bits are not part of the base
  }
  void set_tag(uint32_t skip, uint32_t first_vertex, bool shadow) {
    // The tag holds a word offset from bit 3 up, the first vertex in the low three bits, the skip
    // from bit 24 and the shadow flag in bit 27. For a skip of 1 and first vertex 0, 0x1000 / 4 =
    // 0x400 shifted by 3 gives 0x01002000.
    regs[(0x005F808C - 0x005F8000) / 4] = (kTagOffset / 4) << 3 | skip << 24 | first_vertex | uint32_t(shadow) << 27;
  }
  void set_depth(float d) { regs[(0x005F8088 - 0x005F8000) / 4] = bits(d); }
  // The write goes through the memory map because the 32-bit path and the stored array order the
  // words differently. Copying straight into mem.vram would put them where the decoder does not
  // look.
  void put(uint32_t offset, uint32_t value) { mem.write32(0xA5000000u + offset, value); }
  void put_words(uint32_t offset, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) put(offset + 4 * uint32_t(i), words[i]);
  }
  // Returns whether a plane was added. The decoder is passed in and not reset, so a plane can be
  // added to a frame that already holds strips.
  bool run(TaDecoder& d) { return decode_background(d, regs.data(), mem.vram.data(), mem.vram.size()); }
};

// An untextured background ignores the positions stored in video memory, here 1 to 8, and covers
// the whole screen. Its vertices go to the end of the array, but its strip goes to the front of
// list 0 so that it comes before the opaque strips.
TEST_F(Background, UntexturedPlaneCoversTheScreenAndWidensPastItsSides) {
  set_tag(1, 0, false);  // vertices of x, y, z, colour
  set_depth(0.5f);
  put_words(kTag, {0x00800000, 0x20000000, 0x00000000});  // Gouraud
  // The vertices follow the three header words, hence the 12 bytes. Each takes 3 + skip = 4 words.
  put_words(kTag + 12, {bits(1), bits(2), bits(3), 0xFF0000FF, bits(4), bits(5), bits(6), 0xFF00FF00, bits(7),
                        bits(8), bits(9), 0xFFFF0000});
  TaDecoder d;
  const std::vector<uint32_t> lists = flatten({{global(0, 0)}, vertex(kVertex, 0, 0, 0, 0, 0),
                                               vertex(kVertex, 1, 0, 0, 0, 0), vertex(kVertexEnd, 2, 0, 0, 0, 0)});
  d.feed(lists.data(), lists.size());
  ASSERT_TRUE(run(d));
  ASSERT_EQ(d.vertices.size(), 7u);
  ASSERT_EQ(d.lists[0].size(), 2u);
  const TaStrip& s = d.lists[0][0];
  EXPECT_EQ(s.first, 3u);
  EXPECT_EQ(s.count, 4u);
  // The control word is made up from the header: the Gouraud bit, bit 23 of the first word,
  // becomes bit 1 here.
  EXPECT_EQ(s.pcw, 0x2u);
  // The header's 0x00800000 comes back with its top three bits set, so the plane's depth
  // comparison does not depend on what the title stored there.
  EXPECT_EQ(s.isp_tsp, 0xE0800000u);
  EXPECT_EQ(s.tsp, 0x20000000u);
  EXPECT_EQ(s.tcw, 0u);
  EXPECT_EQ(s.tsp1, 0xFFFFFFFFu);
  EXPECT_EQ(s.clip_mode, 0u);
  EXPECT_EQ(d.lists[0][1].first, 0u) << "the lists' strips move up";
  // The 640 by 480 screen is widened by 256 pixels on the left and right: 0 - 256 = -256 and 640 +
  // 256 = 896. The height is unchanged.
  const float x[4] = {-256, 896, -256, 896}, y[4] = {0, 0, 480, 480};
  // Three vertices are stored; the fourth corner repeats the third one's colour.
  const uint32_t colour[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFF0000};
  for (int i = 0; i < 4; ++i) {
    const TaVertex& v = d.vertices[3 + i];
    EXPECT_EQ(v.x, x[i]);
    EXPECT_EQ(v.y, y[i]);
    EXPECT_FLOAT_EQ(v.z, 0.499999f);
    EXPECT_EQ(v.base, colour[i]);
    EXPECT_EQ(v.u, 0.0f);
  }
  EXPECT_FLOAT_EQ(d.depth_min, 0.499999f);
  // The earlier strip's depth of 0.5 remains the maximum, as the plane joins an existing range
  // here.
  EXPECT_FLOAT_EQ(d.depth_max, 0.5f);
}

// A textured background keeps the positions it was given, unlike the untextured one, and its sides
// and UVs are moved outwards together so that the picture is not stretched. The cases vary the
// vertex stride and the side on which c lies, yet all give the same four corners.
TEST_F(Background, TexturedPlaneWidensItsUvsAndHonoursTheShadowVertexSize) {
  struct Case {
    const char* name;
    bool shadow, doubled;
    float cx, cu;  // c's x and u; c.x equal to b.x makes c take a's x and u
  };
  const Case cases[] = {
      {"plain", false, false, 10, 0},
      {"shadow bit without the doubling flag", true, false, 10, 0},
      {"shadow with doubled vertices", true, true, 10, 0},
      {"c on b's x takes a's x and u", false, false, 630, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one video memory. Vertices left by a case with another stride could
    // otherwise be picked up by a wrong address and hide the mistake.
    std::memset(mem.vram.data(), 0, mem.vram.size());
    regs[(0x005F8098 - 0x005F8000) / 4] = c.doubled ? 0x100 : 0;
    // x, y, z, u, v, base, offset: 7 words, skip 4; the second vertex set is used.
    set_tag(4, 1, c.shadow);
    // The stride is 3 + skip = 7 words. It becomes 3 + 2 * 4 = 11 only when the shadow bit and the
    // doubling flag are both set; the position is not doubled.
    const uint32_t size = c.shadow && c.doubled ? 11 : 7;
    set_depth(0);
    // Bit 25 marks the texture and bit 24 the offset colour. They return as bits 3 and 2 of the
    // strip's control word, which makes 0xC.
    const uint32_t isp = 1u << 25 | 1u << 24;
    put_words(kTag, {isp, 0x00000400, 0x12345678});
    // Skips the three header words and one whole vertex, as the tag names vertex 1 as the first.
    // With a stride of 7 that is 10 words, or 40 bytes, past the tag.
    const uint32_t first = kTag + 4 * (size + 3);
    put_words(first, {bits(10), bits(20), 0, bits(0), bits(0), 0xFF111111, 0x01000001});
    put_words(first + 4 * size, {bits(630), bits(20), 0, bits(1), bits(0), 0xFF222222, 0x02000002});
    put_words(first + 8 * size, {bits(c.cx), bits(460), 0, bits(c.cu), bits(1), 0xFF333333, 0x03000003});
    TaDecoder d;
    ASSERT_TRUE(run(d));
    ASSERT_EQ(d.vertices.size(), 4u);
    ASSERT_EQ(d.lists[0].size(), 1u);
    // The shadow bit of the tag moves to bit 7, with or without the doubling flag.
    EXPECT_EQ(d.lists[0][0].pcw, 0xCu | (c.shadow ? 0x80u : 0u));
    EXPECT_EQ(d.lists[0][0].isp_tsp, 0xE0000000u | isp);
    EXPECT_EQ(d.lists[0][0].tcw, 0x12345678u);
    const TaVertex& a = d.vertices[0];
    const TaVertex& b = d.vertices[1];
    const TaVertex& cc = d.vertices[2];
    const TaVertex& dd = d.vertices[3];
    EXPECT_EQ(a.x, -246.0f);
    EXPECT_EQ(b.x, 886.0f);
    // Corner c is on the left in all cases: either its own x is 10, or its x of 630 equals b's and
    // a's x is taken. Both give 10 - 256 = -246, and the right side is 630 + 256 = 886.
    EXPECT_EQ(cc.x, -246.0f);
    EXPECT_EQ(dd.x, 886.0f);
    EXPECT_EQ(a.y, 20.0f);
    EXPECT_EQ(cc.y, 460.0f);
    EXPECT_EQ(dd.y, 460.0f);
    // du = 0.4 (b.u - a.u) = 0.4.
    EXPECT_FLOAT_EQ(a.u, -0.4f);
    EXPECT_FLOAT_EQ(cc.u, -0.4f);
    EXPECT_FLOAT_EQ(b.u, 1.4f);
    EXPECT_FLOAT_EQ(dd.u, 1.4f);
    EXPECT_EQ(dd.v, 1.0f);
    // The fourth corner is not stored in video memory; it takes its y and both colours from c and
    // its x from b.
    EXPECT_EQ(dd.base, 0xFF333333u);
    EXPECT_EQ(dd.offset, 0x03000003u);
    EXPECT_EQ(b.offset, 0x02000002u);
    for (const TaVertex& v : d.vertices) EXPECT_EQ(v.z, 1e-11f) << "ISP_BACKGND_D 0 gives the floor";
  }
}

// Each missing input is tried with a valid header in place, and the last call succeeds with that
// same header, so the earlier refusals are due to the inputs and not to the data.
TEST_F(Background, MissingInputsAndAnEmptyHeaderGiveNoPlane) {
  set_tag(1, 0, false);
  TaDecoder d;
  EXPECT_FALSE(run(d)) << "all-zero video memory";
  put_words(kTag, {0x02000000, 0, 0});
  EXPECT_FALSE(decode_background(d, nullptr, mem.vram.data(), mem.vram.size()));
  EXPECT_FALSE(decode_background(d, regs.data(), nullptr, mem.vram.size()));
  EXPECT_FALSE(decode_background(d, regs.data(), mem.vram.data(), 0));
  // A refused call leaves the decoder as it was, with no partly built plane.
  EXPECT_TRUE(d.vertices.empty());
  // Video memory smaller than the tag's place: every read gives 0.
  EXPECT_FALSE(decode_background(d, regs.data(), mem.vram.data(), 0x1000));
  EXPECT_TRUE(run(d));
}

// Modifier triangles widen the depth range while no vertex exists, but the first vertex starts it
// again. After the plane is added, the triangles' 5 to 7 are gone and both ends equal the plane's
// depth.
TEST_F(Background, FirstVertexOfTheFrameStartsTheDepthRangeAfterTriangles) {
  set_tag(1, 0, false);
  set_depth(0.5f);
  put_words(kTag, {0x00800000, 0, 0});
  TaDecoder d;
  const std::vector<uint32_t> tri = flatten({{global(1, 0)}, {kVertex, 0, 0, bits(5.0f), 0, 0, bits(6.0f), 0},
                                             {0, bits(7.0f)}});
  d.feed(tri.data(), tri.size());
  EXPECT_EQ(d.depth_min, 5.0f);
  ASSERT_TRUE(run(d));
  EXPECT_FLOAT_EQ(d.depth_min, 0.499999f);
  EXPECT_FLOAT_EQ(d.depth_max, 0.499999f);
}

// Checks the defaults used without registers, then the density format, the colour order, the clamp
// switch and the split of the table, reusing one FogState so that each read has to overwrite what
// the last one left.
TEST(FogState, RegistersBecomeTheRenderersFogRecord) {
  FogState f;
  // A value that is not the default, so the check below shows that a null register pointer still
  // writes the record.
  f.density = 7;
  read_fog_state(nullptr, f);
  EXPECT_EQ(f.density, 1.0f);
  EXPECT_EQ(f.clamp_max, 0xFFFFFFFFu);
  EXPECT_FALSE(f.clamp_enabled);

  std::vector<uint32_t> r(2048, 0);
  // Returns a reference into the register words, so a test line can assign by the full register
  // address.
  auto at = [&](uint32_t address) -> uint32_t& { return r[(address - 0x005F8000) / 4]; };
  struct Density {
    uint32_t reg;
    float value;
  };
  // The high byte is a fraction over 128 and the low byte a signed power of two. 0xC0FE is 192 /
  // 128 = 1.5 times 2^-2, so 0.375; 0x80FF is 1 times 2^-1, so 0.5. A zero high byte gives 0
  // whatever the exponent.
  const Density densities[] = {{0x00008000, 1.0f}, {0x000080FF, 0.5f}, {0x00004002, 2.0f},
                               {0x0000C0FE, 0.375f}, {0x00000005, 0.0f}};
  for (const Density& d : densities) {
    at(0x005F80B8) = d.reg;
    // With the maximum all ones and the minimum still 0, clamping could not change a colour, and
    // it is reported as off.
    at(0x005F80BC) = 0xFFFFFFFF;
    read_fog_state(r.data(), f);
    EXPECT_EQ(f.density, d.value) << std::hex << d.reg;
    EXPECT_FALSE(f.clamp_enabled);
  }
  at(0x005F80B0) = 0x00112233;
  at(0x005F80B4) = 0xAA445566;
  at(0x005F80C0) = 0x01020304;
  at(0x005F80BC) = 0xFFFFFFFF;
  // The two table bytes are in the low half of each word; the upper half is set to ones to show
  // that it is ignored. Entry 127 has 127 + 128 = 0xFF as its high byte and 127 as its low byte.
  for (uint32_t i = 0; i < 128; ++i) at(0x005F8200 + 4 * i) = 0xFFFF0000 | (i + 0x80) << 8 | i;
  read_fog_state(r.data(), f);
  // Red and blue change places and alpha is forced to 0xFF: 0x00112233 becomes 0xFF332211. The
  // vertex colour's stored 0xAA is replaced in the same way.
  EXPECT_EQ(f.table_colour, 0xFF332211u);
  EXPECT_EQ(f.vertex_colour, 0xFF665544u);
  EXPECT_TRUE(f.clamp_enabled);
  EXPECT_EQ(f.clamp_min, 0x01020304u);
  EXPECT_EQ(f.table_high[0], 0x80);
  EXPECT_EQ(f.table_low[0], 0);
  EXPECT_EQ(f.table_high[127], 0xFF);
  EXPECT_EQ(f.table_low[127], 127);
  // The minimum is back to 0 and the maximum is one below all ones. Either bound is enough to
  // switch clamping on: the read above did it with the minimum, this one with the maximum.
  at(0x005F80C0) = 0;
  at(0x005F80BC) = 0xFFFFFFFE;
  read_fog_state(r.data(), f);
  EXPECT_TRUE(f.clamp_enabled);
}

}  // namespace
