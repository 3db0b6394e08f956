// The tile accelerator's parameter stream as the PowerVR core keeps it: every
// 32-byte unit that reaches the TA FIFO is appended to the captured words for
// the renderer, and a small state machine follows the stream (global
// parameter, vertices, the second halves of 64-byte parameters, end of list)
// to count polygons, sprites, modifier volumes, vertices and list ends per
// list and to signal each list's end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kavri::pvr {

// List types, as PCW bits 24-26 name them. kListNone is the open list while
// no list is open.
inline constexpr uint32_t kListOpaque = 0;
inline constexpr uint32_t kListOpaqueModifier = 1;
inline constexpr uint32_t kListTranslucent = 2;
inline constexpr uint32_t kListTranslucentModifier = 3;
inline constexpr uint32_t kListPunchThrough = 4;
inline constexpr uint32_t kListCount = 5;
inline constexpr uint32_t kListNone = 7;

// Parameter types, PCW bits 29-31.
inline constexpr uint32_t kParamEndOfList = 0;
inline constexpr uint32_t kParamUserClip = 1;
inline constexpr uint32_t kParamObjectListSet = 2;
inline constexpr uint32_t kParamPolygon = 4;  // polygon or modifier volume
inline constexpr uint32_t kParamSprite = 5;
inline constexpr uint32_t kParamVertex = 7;

class TaCapture {
 public:
  // Where the stream stands: what the next unit is expected to be.
  enum State : uint32_t {
    kNoGlobal = 0,          // after a reset or an end of list
    kVertices32 = 1,        // polygon vertices of 32 bytes
    kVertices64 = 2,        // 64-byte vertices (polygons and sprites)
    kModifierTriangles = 3,
    kGlobalHalfThen32 = 4,  // second half of a 64-byte global, then state 1
    kGlobalHalfThen64 = 5,  // second half of a 64-byte global, then state 2
    kVertexHalf = 6,        // second half of a 64-byte vertex, then state 2
    kTriangleHalf = 7,      // second half of a modifier-volume triangle, then state 3
  };

  struct ListCounters {
    uint32_t polygons = 0;
    uint32_t sprites = 0;
    uint32_t modifier_volumes = 0;
    uint32_t vertices = 0;
    uint32_t parameters = 0;
    uint32_t list_ends = 0;
  };

  TaCapture() { reset(); }

  // One 32-byte unit of the stream.
  void push(const uint32_t* w);
  // Empties the capture and starts the stream afresh; the total and
  // unsupported counts are kept.
  void reset();

  // Called with the list type (0-4) when that list's end-of-list parameter
  // is captured.
  std::function<void(uint32_t list)> on_list_end;

  std::array<ListCounters, kListCount> lists{};
  uint64_t total_parameters = 0;        // every unit ever captured
  uint64_t unsupported_parameters = 0;  // types 3 and 6, and vertices before any global
  uint32_t open_list = kListNone;
  // Eight words per captured unit, in arrival order, since the last reset.
  std::vector<uint32_t> words;
  uint32_t state = kNoGlobal;
};

}  // namespace kavri::pvr
