/*
 * Stores each unit first and interprets it second. The first word is a control word only when the
 * unit begins a parameter, so the state must follow the 64-byte forms exactly, or vertex data
 * would be decoded as commands. A polygon or sprite parameter opens a list and sets the size of
 * the vertices after it; an end of list closes it and calls on_list_end.
 */
#include "graphics/devices/ta_capture.h"

namespace kavri::pvr {

namespace {

// PCW fields.
inline uint32_t param_type(uint32_t pcw) { return pcw >> 29; }
inline uint32_t list_type(uint32_t pcw) { return (pcw >> 24) & 7u; }
inline bool two_volumes(uint32_t pcw) { return (pcw >> 6) & 1u; }
inline uint32_t colour_type(uint32_t pcw) { return (pcw >> 4) & 3u; }
inline bool textured(uint32_t pcw) { return (pcw >> 3) & 1u; }
inline bool offset_colour(uint32_t pcw) { return (pcw >> 2) & 1u; }

constexpr uint32_t kColourFloat = 1;
constexpr uint32_t kColourIntensity = 2;

// A polygon's vertices are 64 bytes when they carry a texture and either
// floating-point colours or two volumes.
inline bool vertices_are_64_bytes(uint32_t pcw) {
  return textured(pcw) && (colour_type(pcw) == kColourFloat || two_volumes(pcw));
}

// The global parameter itself is 64 bytes for intensity colours with two
// volumes, and for textured intensity colours with an offset colour.
inline bool global_is_64_bytes(uint32_t pcw) {
  if (colour_type(pcw) != kColourIntensity) return false;
  return two_volumes(pcw) || (textured(pcw) && offset_colour(pcw));
}

}  // namespace

void TaCapture::reset() {
  open_list = kListNone;
  state = kNoGlobal;
  lists = {};
  // clear() keeps the vector's capacity, so a later capture of similar size need not allocate
  // again.
  words.clear();
}

void TaCapture::push(const uint32_t* w) {
  ++total_parameters;
  // Storing comes before any decoding, so second halves and unsupported types reach the renderer
  // too, and on_list_end already sees the closing unit in the words.
  words.insert(words.end(), w, w + 8);

  // The second half of a 64-byte parameter changes nothing else.
  switch (state) {
    case kGlobalHalfThen32: state = kVertices32; return;
    case kGlobalHalfThen64:
    case kVertexHalf: state = kVertices64; return;
    case kTriangleHalf: state = kModifierTriangles; return;
    default: break;
  }

  const uint32_t pcw = w[0];
  switch (param_type(pcw)) {
    case kParamEndOfList: {
      // An open list takes precedence over the type in the control word. With none open that type
      // is used, so a list without any polygons still signals its end.
      const uint32_t list = open_list == kListNone ? list_type(pcw) : open_list;
      if (list < kListCount) {
        ++lists[list].list_ends;
        if (on_list_end) on_list_end(list);
      }
      open_list = kListNone;
      state = kNoGlobal;
      return;
    }
    case kParamUserClip:
    case kParamObjectListSet:
      if (open_list < kListCount) ++lists[open_list].parameters;
      return;
    case kParamPolygon: {
      // Only the first global picks the list; the list bits of later ones are ignored until the
      // end of list. Type 7 equals kListNone, so it leaves the choice to the next global.
      if (open_list == kListNone) open_list = list_type(pcw);
      ListCounters* counters = open_list < kListCount ? &lists[open_list] : nullptr;
      if (counters) ++counters->parameters;
      if (open_list & 1u) {  // the modifier-volume lists (and 5, 7)
        if (counters) ++counters->modifier_volumes;
        state = kModifierTriangles;
      } else {
        if (counters) ++counters->polygons;
        // The sum relies on the enum order, where each 64-byte-vertex state is one above its
        // 32-byte twin. Control word 0x80000018 (textured, float colour) gives 1 + 1 =
        // kVertices64; 0x8000002C (textured, intensity, offset colour) gives 4 + 0 =
        // kGlobalHalfThen32.
        const uint32_t then = vertices_are_64_bytes(pcw) ? 1u : 0u;
        const uint32_t first = global_is_64_bytes(pcw) ? uint32_t(kGlobalHalfThen32) : uint32_t(kVertices32);
        state = first + then;
      }
      return;
    }
    case kParamSprite:
      if (open_list == kListNone) open_list = list_type(pcw);
      if (open_list < kListCount) {
        ++lists[open_list].sprites;
        ++lists[open_list].parameters;
      }
      // Sprite vertices take 64 bytes whatever the control word says.
      state = kVertices64;
      return;
    case kParamVertex:
      if (open_list < kListCount) {
        ++lists[open_list].vertices;
        ++lists[open_list].parameters;
      }
      // A 64-byte vertex is counted here once, at its first half; push returns early on the
      // second, which adds only to total_parameters.
      switch (state) {
        case kVertices64: state = kVertexHalf; break;
        case kModifierTriangles: state = kTriangleHalf; break;
        // No list is open in this state, so such a vertex is missing from the per-list counts.
        case kNoGlobal: ++unsupported_parameters; break;
        default: break;  // 32-byte vertices follow one another
      }
      return;
    default:  // 3 and 6
      ++unsupported_parameters;
      return;
  }
}

}  // namespace kavri::pvr
