// The TA FIFO: parameter units captured as they come, by 32-bit stores,
// store-queue bursts and channel-2 DMA alike, and the parameter stream
// followed through every global and vertex form, the 64-byte ones arriving as
// two halves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rig.h"

namespace {

using namespace kavri::pvr;
using namespace kavri::pvr::test;

// Selects the counter that count_form raises and the parameter type that add_form sends. A
// modifier volume has no type of its own: its global goes out as a polygon, and the list it names
// is what makes it a volume.
enum Kind { kPolygon, kSprite, kModifierVolume };

// One form of global parameter with the sizes the hardware gives its global
// and its vertices, in 32-byte units.
struct Form {
  const char* name;
  uint32_t list;
  Kind kind;
  // Control-word bits beyond type and list. Together with the list and kind they settle both sizes
  // below, so a changed flag may need other unit counts.
  uint32_t flags;
  uint32_t global_units;
  uint32_t vertex_units;
};

// Each of the five lists needs at least one row here. The three-way test ends each list with a
// word naming list 0, and with no global before it that end would be credited to list 0 instead.
const Form kForms[] = {
    {"untextured packed", kListOpaque, kPolygon, colour(0), 1, 1},
    {"untextured floating", kListOpaque, kPolygon, colour(1), 1, 1},
    {"untextured intensity", kListOpaque, kPolygon, colour(2), 1, 1},
    {"untextured intensity, offset bit without texture", kListOpaque, kPolygon, colour(2) | kOffset, 1, 1},
    {"untextured previous face colour", kListOpaque, kPolygon, colour(3), 1, 1},
    {"untextured two volumes, packed", kListTranslucent, kPolygon, kTwoVolumes | colour(0), 1, 1},
    {"untextured two volumes, intensity", kListTranslucent, kPolygon, kTwoVolumes | colour(2), 2, 1},
    {"untextured two volumes, previous face colour", kListTranslucent, kPolygon, kTwoVolumes | colour(3), 1, 1},
    {"textured packed", kListOpaque, kPolygon, kTextured | colour(0), 1, 1},
    {"textured packed, offset", kListTranslucent, kPolygon, kTextured | kOffset | colour(0), 1, 1},
    {"textured floating", kListOpaque, kPolygon, kTextured | colour(1), 1, 2},
    {"textured floating, offset", kListPunchThrough, kPolygon, kTextured | kOffset | colour(1), 1, 2},
    {"textured intensity", kListPunchThrough, kPolygon, kTextured | colour(2), 1, 1},
    {"textured intensity, offset", kListOpaque, kPolygon, kTextured | kOffset | colour(2), 2, 1},
    {"textured previous face colour, offset", kListTranslucent, kPolygon, kTextured | kOffset | colour(3), 1, 1},
    {"textured two volumes, packed", kListPunchThrough, kPolygon, kTextured | kTwoVolumes | colour(0), 1, 2},
    {"textured two volumes, intensity", kListOpaque, kPolygon, kTextured | kTwoVolumes | colour(2), 2, 2},
    {"sprite", kListTranslucent, kSprite, 0, 1, 2},
    {"textured sprite", kListPunchThrough, kSprite, kTextured, 1, 2},
    {"opaque modifier volume", kListOpaqueModifier, kModifierVolume, 0, 1, 2},
    {"translucent modifier volume", kListTranslucentModifier, kModifierVolume, 0, 1, 2},
};

// Three gives a strip a first, a middle and a closing vertex, so a size wrongly remembered after
// the first vertex shows up too.
constexpr uint32_t kVerticesPerForm = 3;

// The form's global and its vertices, the last one ending the strip.
void add_form(DisplayList& list, const Form& f) {
  list.add(pcw(f.kind == kSprite ? kParamSprite : kParamPolygon, f.list, f.flags), f.global_units);
  // The vertices carry list 0 whatever the form's list is, so the capture has to credit them to
  // the list the global opened.
  for (uint32_t v = 0; v < kVerticesPerForm; ++v)
    list.add(pcw(kParamVertex, 0, v + 1 == kVerticesPerForm ? kEndOfStrip : 0), f.vertex_units);
}

// What one list's counters should read. Here parameters counts globals, vertices and user clips
// once each, whatever their size, and leaves out ends of list, which have their own counter.
struct Counts {
  uint32_t polygons = 0, sprites = 0, modifier_volumes = 0, vertices = 0, parameters = 0, list_ends = 0;
};

// Adds to what is already there, so several forms sent in one list can be summed into one Counts.
void count_form(Counts& c, const Form& f) {
  (f.kind == kPolygon ? c.polygons : f.kind == kSprite ? c.sprites : c.modifier_volumes) += 1;
  c.vertices += kVerticesPerForm;
  c.parameters += 1 + kVerticesPerForm;
}

void expect_counts(const TaCapture& capture, uint32_t list, const Counts& want) {
  const TaCapture::ListCounters& got = capture.lists[list];
  EXPECT_EQ(got.polygons, want.polygons) << "list " << list;
  EXPECT_EQ(got.sprites, want.sprites) << "list " << list;
  EXPECT_EQ(got.modifier_volumes, want.modifier_volumes) << "list " << list;
  EXPECT_EQ(got.vertices, want.vertices) << "list " << list;
  EXPECT_EQ(got.parameters, want.parameters) << "list " << list;
  EXPECT_EQ(got.list_ends, want.list_ends) << "list " << list;
}

TEST(TaFifo, EveryGlobalAndVertexFormIsFollowedToTheEndOfItsList) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    TaCapture capture;
    std::vector<uint32_t> ends;
    capture.on_list_end = [&ends](uint32_t list) { ends.push_back(list); };
    DisplayList list;
    add_form(list, f);
    list.add(pcw(kParamEndOfList, 0), 1);
    // One push takes one 32-byte unit, eight words, so a 64-byte parameter needs two pushes in a
    // row.
    for (uint32_t u = 0; u < list.units(); ++u) capture.push(&list.words[8 * u]);

    Counts want;
    count_form(want, f);
    want.list_ends = 1;
    // The other lists must stay at zero, which catches a parameter credited to the wrong list.
    for (uint32_t l = 0; l < kListCount; ++l) expect_counts(capture, l, l == f.list ? want : Counts{});
    EXPECT_EQ(ends, std::vector<uint32_t>{f.list});
    // Unlike the per-list counter, this total counts 32-byte units, the end included. For
    // "textured two volumes, intensity" it is 2 + 3 * 2 + 1 = 9, while the list's own parameters
    // read 4.
    EXPECT_EQ(capture.total_parameters, f.global_units + kVerticesPerForm * f.vertex_units + 1);
    EXPECT_EQ(capture.unsupported_parameters, 0u);
    EXPECT_EQ(capture.words, list.words);
    EXPECT_EQ(capture.open_list, kListNone);
  }
}

// The stream's state unit by unit: a 64-byte global whose vertices are 64
// bytes, then its vertices' halves.
TEST(TaFifo, HalvesOfSixtyFourByteParametersChangeNoCounter) {
  TaCapture capture;
  DisplayList list;
  list.add(pcw(kParamPolygon, kListOpaque, kTextured | kTwoVolumes | colour(2)), 2);
  list.add(pcw(kParamVertex, 0), 2);
  list.add(pcw(kParamVertex, 0), 2);
  // The state after each unit: 5 after the global's first half, 6 after a vertex's first half, and
  // back to 2 once the second half has completed either.
  const uint32_t states[] = {5, 2, 6, 2, 6, 2};
  // The counter rises on the first half and holds on the second. A second half is plain data, and
  // reading its first word as a control word would break this sequence.
  const uint32_t parameters[] = {1, 1, 2, 2, 3, 3};
  for (uint32_t u = 0; u < 6; ++u) {
    capture.push(&list.words[8 * u]);
    EXPECT_EQ(capture.state, states[u]) << "unit " << u;
    EXPECT_EQ(capture.lists[kListOpaque].parameters, parameters[u]) << "unit " << u;
  }
  EXPECT_EQ(capture.lists[kListOpaque].vertices, 2u);
  EXPECT_EQ(capture.lists[kListOpaque].list_ends, 0u);
}

TEST(TaFifo, ListEndsUserClipsReservedTypesAndStrayVertices) {
  struct Case {
    const char* name;
    // Sent as a single unit, so a case may use just the forms whose parameters are 32 bytes long;
    // a 64-byte one would swallow the next entry as its second half.
    std::vector<uint32_t> pcws;  // one 32-byte unit each
    std::vector<uint32_t> ends;  // lists signalled
    uint32_t unsupported;
    uint32_t translucent_parameters;
  };
  // In the list 6 case the empty results prove that the global did open a list: otherwise the
  // vertex would be unsupported and the end would signal list 2, the one it names.
  const Case cases[] = {
      {"end of list with no list open names its own list", {pcw(kParamEndOfList, kListTranslucent)}, {2}, 0, 0},
      {"end of list naming list 5 signals nothing", {pcw(kParamEndOfList, 5)}, {}, 0, 0},
      {"the open list wins over the end's own bits",
       {pcw(kParamPolygon, kListTranslucent), pcw(kParamEndOfList, kListPunchThrough)}, {2}, 0, 1},
      {"user clip and object list set count in the open list",
       {pcw(kParamSprite, kListTranslucent), pcw(kParamUserClip, 0), pcw(kParamObjectListSet, 0)}, {}, 0, 3},
      {"types 3 and 6 are unsupported", {pcw(3, 0), pcw(6, 0)}, {}, 2, 0},
      {"a vertex before any global is unsupported", {pcw(kParamVertex, 0)}, {}, 1, 0},
      {"a global of list 6 opens it but counts nowhere",
       {pcw(kParamPolygon, 6), pcw(kParamVertex, 0), pcw(kParamEndOfList, kListTranslucent)}, {}, 0, 0},
      {"after an end of list the next global opens its own list",
       {pcw(kParamPolygon, kListOpaque), pcw(kParamEndOfList, 0), pcw(kParamPolygon, kListTranslucent),
        pcw(kParamEndOfList, 0)},
       {0, 2}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaCapture capture;
    std::vector<uint32_t> ends;
    capture.on_list_end = [&ends](uint32_t list) { ends.push_back(list); };
    DisplayList list;
    for (uint32_t p : c.pcws) list.add(p, 1);
    for (uint32_t u = 0; u < list.units(); ++u) capture.push(&list.words[8 * u]);
    EXPECT_EQ(ends, c.ends);
    EXPECT_EQ(capture.unsupported_parameters, c.unsupported);
    EXPECT_EQ(capture.lists[kListTranslucent].parameters, c.translucent_parameters);
    // Unsupported units are still counted in the total, and their words are still kept.
    EXPECT_EQ(capture.total_parameters, c.pcws.size());
    EXPECT_EQ(capture.words, list.words);
  }
}

// One display list with every form in all five lists, sent by 32-bit
// stores, by store-queue bursts and by channel-2 DMA.
TEST(TaFifo, OneListSentThreeWaysIsCapturedAlike) {
  DisplayList list;
  Counts want[kListCount];
  // Forms are grouped by list because a list stays open until its end; the table itself mixes
  // them.
  for (uint32_t l = 0; l < kListCount; ++l) {
    for (const Form& f : kForms) {
      if (f.list != l) continue;
      add_form(list, f);
      count_form(want[l], f);
    }
    if (l == kListTranslucent) {
      list.add(pcw(kParamUserClip, 0), 1);
      // The clip raises parameters alone, and in the open list, although its own word names list
      // 0.
      want[l].parameters += 1;
    }
    list.add(pcw(kParamEndOfList, 0), 1);
    want[l].list_ends = 1;
  }
  // With the present table this is 117 units, 3744 bytes.
  const uint32_t bytes = list.units() * 32;

  const std::vector<std::pair<const char*, std::function<void(Rig&)>>> ways = {
      {"32-bit stores",
       [&](Rig& r) {
         for (size_t i = 0; i < list.words.size(); ++i)
           r.memory.write32(0xB0000000u + uint32_t(4 * i % 0x800000), list.words[i]);
       }},
      {"store-queue bursts",
       [&](Rig& r) {
         r.memory.write32(0xFF000038u, 0x10);  // QACR0: area 4
         for (uint32_t u = 0; u < list.units(); ++u) {
           for (uint32_t k = 0; k < 8; ++k) r.memory.sq_write(0xE0000000u + 4 * k, list.words[8 * u + k]);
           // Stepping by 64 keeps bit 5 clear. A step of 32 would flush queue 1 on every other
           // burst, and the loop above fills just queue 0. The bursts therefore land 64 bytes
           // apart, yet must be captured as one unbroken stream.
           r.memory.sq_flush(0xE0000000u + 64 * (u % 512));  // bit 5 clear: queue 0
         }
       }},
      {"channel-2 DMA",
       [&](Rig& r) {
         r.put_ram(0x0C010000, list.words);
         // The source is the RAM filled above, seen through another segment of the address space.
         r.ch2_dma(0x8201, 0x8C010000, 0x10000000, bytes);
       }},
  };
  for (const auto& [name, send] : ways) {
    SCOPED_TRACE(name);
    // A fresh rig for each way, so no counter, interrupt or half-filled unit carries over.
    Rig r;
    send(r);
    EXPECT_EQ(r.core.capture.words, list.words);
    EXPECT_EQ(r.core.capture.total_parameters, list.units());
    EXPECT_EQ(r.core.capture.unsupported_parameters, 0u);
    for (uint32_t l = 0; l < kListCount; ++l) expect_counts(r.core.capture, l, want[l]);
    for (uint32_t irq : {7u, 8u, 9u, 10u, 21u}) EXPECT_TRUE(r.pending(irq)) << "list-end interrupt " << irq;
    // Advances by 32 for each unit, by whichever way it came.
    EXPECT_EQ(r.reg(0x005F8138), bytes) << "TA_ITP_CURRENT";
    EXPECT_TRUE(r.core.ta_data_seen);
  }
}

// The 32-bit path keeps a unit's slots between units: a store to the eighth
// slot alone completes a unit from what the other seven hold.
TEST(TaFifo, EighthSlotCompletesAUnitFromStaleSlots) {
  Rig r;
  uint32_t seen = 0;
  r.core.on_ta_data = [&seen] { ++seen; };
  // Ascending order matters: the store to slot 7 comes last and completes the unit with all eight
  // new values.
  for (uint32_t k = 0; k < 8; ++k) r.memory.write32(0x10000000u + 4 * k, 0x100u + k);
  EXPECT_EQ(seen, 1u);
  r.memory.write32(0x10000000u + 4 * 3, 0xAAAA);  // slot 3 alone: no unit
  EXPECT_EQ(r.core.capture.total_parameters, 1u);
  // The byte replaces the whole slot: the unit ends in 0x77, not in 0x177 as merging into the old
  // 0x107 would give. Slot 3 brings its 0xAAAA, and the other six repeat the first unit.
  r.memory.write8(0x1000001Cu, 0x77);  // slot 7, any size, completes one
  const std::vector<uint32_t> want = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107,
                                      0x100, 0x101, 0x102, 0xAAAA, 0x104, 0x105, 0x106, 0x77};
  EXPECT_EQ(r.core.capture.words, want);
  EXPECT_EQ(seen, 1u) << "the TA-data hook runs once";
}

}  // namespace
