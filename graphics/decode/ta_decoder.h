// The display-list decoder: the TA parameter words that the PowerVR core
// captured for one render become a DisplayListFrame, a flat array of vertices
// with the vertex strips of the five lists (a sprite is a strip of four
// vertices), the modifier-volume triangles and the depth range of it all.
// The background plane that the title describes in video memory is added
// after the lists, and the fog registers are read into a FogState.
//
// Malformed streams never fail the decoder: reserved parameter types and
// lists above 4 are counted as unsupported, vertices with no open polygon or
// sprite as orphans, and reads of the background outside video memory give 0.
// Colours given as floats by the guest are clamped in float before they are
// converted, so a NaN gives 0 and a huge value the top of the range.
//
// Decoding allocates nothing per parameter beyond the growth of the frame's
// arrays, which keep their capacity from one reset to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/devices/ta_capture.h"  // the list and parameter types

namespace kavri::pvr {

// Parameter control word fields.
inline constexpr uint32_t kPcwEndOfStrip = 1u << 28;
inline constexpr uint32_t kPcwTwoVolumes = 1u << 6;
inline constexpr uint32_t kPcwTextured = 1u << 3;
inline constexpr uint32_t kPcwOffset = 1u << 2;
inline constexpr uint32_t kPcwUv16 = 1u << 0;
inline constexpr uint32_t pcw_type(uint32_t pcw) { return pcw >> 29; }
inline constexpr uint32_t pcw_list(uint32_t pcw) { return (pcw >> 24) & 7u; }
inline constexpr uint32_t pcw_colour_type(uint32_t pcw) { return (pcw >> 4) & 3u; }

// Colour types of the PCW.
inline constexpr uint32_t kColourPacked = 0;
inline constexpr uint32_t kColourFloat = 1;
inline constexpr uint32_t kColourIntensity = 2;
inline constexpr uint32_t kColourIntensityPrevious = 3;

// One decoded vertex. Colours are ARGB8888 (alpha in bits 24-31); u and v
// are 0 for an untextured vertex, the offset colour 0 when there is none.
struct TaVertex {
  float x = 0, y = 0;  // screen pixels
  float z = 0;         // the parameter's 1/w
  float u = 0, v = 0;
  uint32_t base = 0;
  uint32_t offset = 0;
};

// A strip of consecutive vertices of the frame's vertex array, with the words
// of the global parameter that opened it.
struct TaStrip {
  uint32_t first = 0;  // index into the vertex array
  uint32_t count = 0;
  uint32_t pcw = 0;
  uint32_t isp_tsp = 0;
  uint32_t tsp = 0;    // volume 0
  uint32_t tcw = 0;
  uint32_t tsp1 = 0xFFFFFFFFu;  // volume 1; all ones unless the polygon has two volumes
  uint32_t tcw1 = 0xFFFFFFFFu;
  uint32_t clip_mode = 0;       // PCW bits 16-17
  // The user tile clip rectangle in force, in pixels, max exclusive.
  uint16_t clip_x_min = 0, clip_y_min = 0, clip_x_max = 0, clip_y_max = 0;
};

// A modifier-volume triangle: corners a, b, c and the ISP/TSP word of its
// global parameter (the volume instruction in bits 29-31).
struct ModifierTriangle {
  float x[3] = {};
  float y[3] = {};
  float z[3] = {};
  uint32_t isp_tsp = 0;
};

// One decoded frame. lists[1] and lists[3] stay empty: modifier volumes of
// both lists go into `triangles`. Copying a frame copies its arrays.
struct DisplayListFrame {
  std::vector<TaVertex> vertices;
  std::vector<TaStrip> lists[kListCount];
  std::vector<ModifierTriangle> triangles;
  float depth_min = 0;  // smallest and largest z decoded (0, 0 when empty)
  float depth_max = 0;
  uint32_t strips = 0;       // polygon strips emitted
  uint32_t sprites = 0;
  uint32_t orphans = 0;      // vertex parameters with no open polygon or sprite
  uint32_t unsupported = 0;  // types 3 and 6, global parameters of lists 5-7
};

// The decoder is the frame it builds, followed by its parsing state.
class TaDecoder : public DisplayListFrame {
 public:
  // What the next 32-byte unit completes.
  static constexpr uint32_t kPendingNone = 0;
  static constexpr uint32_t kPendingGlobal = 1;    // face colours of a 64-byte global parameter
  static constexpr uint32_t kPendingVertex = 2;    // a 64-byte vertex
  static constexpr uint32_t kPendingSprite = 3;
  static constexpr uint32_t kPendingTriangle = 4;  // a modifier-volume triangle
  // The current list while none is: after a reset or an end of list.
  static constexpr uint32_t kNoList = 5;

  TaDecoder() { reset(); }

  // Empties the frame (capacity kept) and the parsing state. The user clip
  // rectangle is kept: it carries over from render to render.
  void reset();
  // Decodes `count` words, 8 at a time; a trailing group of fewer than 8 is
  // ignored. A parameter whose second half has not come yet stays pending
  // across calls.
  void feed(const uint32_t* words, size_t count);

  uint32_t current_list = kNoList;
  TaStrip strip;              // the strip being built
  bool polygon_open = false;  // a polygon or modifier-volume global of a valid list was seen
  uint32_t pending = kPendingNone;
  uint32_t first_half[8] = {};
  uint32_t face_colour = 0xFFFFFFFFu;
  uint32_t face_offset = 0;
  uint32_t sprite_base = 0xFFFFFFFFu;
  uint32_t sprite_offset = 0;
  bool sprite_mode = false;
  uint16_t user_clip_x_min = 0, user_clip_y_min = 0, user_clip_x_max = 0, user_clip_y_max = 0;

  // Takes z into the depth range: the first value of an empty frame starts
  // it, later ones widen it.
  void update_depth_range(float z);
  // Closes the strip being built: emitted when it has 3 or more vertices and
  // a list is current, dropped otherwise (its vertices stay in the array).
  void end_strip();

 private:
  void global_param(const uint32_t* w);
  void vertex(const uint32_t* w, bool long_form, const uint32_t* x);
  void sprite(const uint32_t* w, const uint32_t* x);
  void modifier_triangle(const uint32_t* w, const uint32_t* x);
  void widen_depth(float z);
};

// ARGB8888 from alpha, red, green and blue floats in 0-1: each channel is
// trunc(f * 255 + 0.5) clamped to 0-255, a NaN giving 0.
uint32_t pack_float_colour(float a, float r, float g, float b);
// The colour with its red, green and blue scaled by the intensity i (alpha
// kept): trunc(i * (c / 255) * 255 + 0.5), clamped to 0-255, a NaN giving 0.
uint32_t scale_face_colour(uint32_t colour, float intensity);

// Appends the background plane that ISP_BACKGND_T describes in video memory
// (a strip of four vertices at the front of the opaque list, widened past
// the screen's sides). `registers` is the PowerVR register file, 2048 words
// from 0x005F8000; `vram` the video memory as stored. False when an argument
// is missing or empty, or when the background's three header words are 0.
bool decode_background(TaDecoder& decoder, const uint32_t* registers, const uint8_t* vram, size_t vram_size);

// The fog registers, as the renderer takes them.
struct FogState {
  float density = 1.0f;
  uint32_t table_colour = 0;   // R in bits 0-7, G 8-15, B 16-23, 0xFF in 24-31
  uint32_t vertex_colour = 0;
  uint8_t table_high[128] = {};  // bits 8-15 of each fog table entry
  uint8_t table_low[128] = {};   // bits 0-7
  bool clamp_enabled = false;
  uint32_t clamp_min = 0;        // ARGB8888 as the registers hold them
  uint32_t clamp_max = 0xFFFFFFFFu;
};

// Fills `fog` from the register file (2048 words), or with the defaults
// when there are no registers.
void read_fog_state(const uint32_t* registers, FogState& fog);

// Whether any vertex of the strip has u or v outside [-1/64, 1 + 1/64]; a
// NaN counts as in range. Vertices beyond the frame's array are not looked at.
bool uv_out_of_range(const DisplayListFrame& frame, const TaStrip& strip);

}  // namespace kavri::pvr
