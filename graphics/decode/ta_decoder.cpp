/*
 * Turns tile accelerator parameter words into vertices, strips sorted by list, and modifier
 * triangles. feed() takes the words in 8-word blocks: global parameters set up the state of the
 * open strip, and the vertex blocks that follow add geometry under it. A parameter of 16 words
 * leaves its first block in first_half and a mark in pending, so it may be split between two
 * feed() calls. Strips refer to vertices by index in one shared array. decode_background() adds
 * the background plane to the same decoder, while the fog and UV helpers at the end only read
 * registers or a decoded frame.
 */
#include "graphics/decode/ta_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/mem/lv_memory.h"

namespace kavri::pvr {

namespace {

// Register-file word indices (address - 0x005F8000) / 4.
constexpr uint32_t reg(uint32_t address) { return (address - 0x005F8000u) / 4; }
constexpr uint32_t kParamBase = reg(0x005F8020);
constexpr uint32_t kIspBackgndD = reg(0x005F8088);
constexpr uint32_t kIspBackgndT = reg(0x005F808C);
constexpr uint32_t kIspFeedCfg = reg(0x005F8098);
constexpr uint32_t kFogColRam = reg(0x005F80B0);
constexpr uint32_t kFogColVert = reg(0x005F80B4);
constexpr uint32_t kFogDensity = reg(0x005F80B8);
constexpr uint32_t kFogClampMax = reg(0x005F80BC);
constexpr uint32_t kFogClampMin = reg(0x005F80C0);
constexpr uint32_t kFogTable = reg(0x005F8200);

inline float as_float(uint32_t word) {
  float f;
  std::memcpy(&f, &word, sizeof f);
  return f;
}

// A 16-bit UV word: U in the upper half, V in the lower, each the upper 16
// bits of a float.
inline void unpack_uv16(uint32_t word, float& u, float& v) {
  // Each half is a float without its low 16 mantissa bits: 0x3F803F00 gives u = 1.0 and v = 0.5.
  u = as_float(word & 0xFFFF0000u);
  v = as_float(word << 16);
}

inline bool is_modifier_list(uint32_t list) { return list == kListOpaqueModifier || list == kListTranslucentModifier; }

// trunc(t) limited to 0-255, with a NaN giving 0. The clamp is done before
// the conversion, so no float outside the integer range is converted.
inline uint32_t clamp_channel(double t) {
  // Written as a negation because comparisons with a NaN are false, which sends a NaN here too.
  if (!(t >= 0.0)) return 0;
  if (t >= 255.0) return 255;
  return uint32_t(t);
}

}  // namespace

// Packs as ARGB with alpha on top and rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and values
// of 1.0 or more become 255.
uint32_t pack_float_colour(float a, float r, float g, float b) {
  // The products are exact in double, so the one rounding is the addition's.
  auto channel = [](float f) { return clamp_channel(double(f) * 255.0 + 0.5); };
  return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

uint32_t scale_face_colour(uint32_t colour, float intensity) {
  const double i = intensity;
  auto channel = [i](uint32_t c) { return clamp_channel(i * (double(c) / 255.0) * 255.0 + 0.5); };
  return (colour & 0xFF000000u) | channel((colour >> 16) & 0xFF) << 16 | channel((colour >> 8) & 0xFF) << 8 |
         channel(colour & 0xFF);
}

// Returns the decoder to an empty frame. The user clip bounds are not touched here and carry over;
// first_half needs no clearing, as it is read only while pending is set.
void TaDecoder::reset() {
  vertices.clear();
  for (auto& list : lists) list.clear();
  triangles.clear();
  depth_min = depth_max = 0;
  strips = sprites = orphans = unsupported = 0;
  current_list = kNoList;
  strip = TaStrip{};
  polygon_open = false;
  pending = kPendingNone;
  face_colour = 0xFFFFFFFFu;
  face_offset = 0;
  sprite_base = 0xFFFFFFFFu;
  sprite_offset = 0;
  sprite_mode = false;
}

void TaDecoder::widen_depth(float z) {
  if (z < depth_min) depth_min = z;
  if (z > depth_max) depth_max = z;
}

// Must run before the point it describes is stored, because two empty arrays are what marks the
// first depth. That first depth sets both ends of the range; later ones can only widen it.
void TaDecoder::update_depth_range(float z) {
  if (vertices.empty() && triangles.empty()) {
    depth_min = depth_max = z;
  } else {
    widen_depth(z);
  }
}

// Files the open strip under current_list and starts an empty one after the vertices stored so
// far. The other fields of strip stay, so a further strip under the same polygon inherits its
// parameters. With fewer than three vertices nothing is filed, though the vertices remain in the
// array.
void TaDecoder::end_strip() {
  if (strip.count >= 3 && current_list < kListCount) {
    lists[current_list].push_back(strip);
    ++strips;
  }
  strip.count = 0;
  strip.first = uint32_t(vertices.size());
}

void TaDecoder::feed(const uint32_t* words, size_t count) {
  // Leftover words that do not fill a block of 8 are ignored and not kept for the next call.
  for (size_t i = 0; i + 8 <= count; i += 8) {
    const uint32_t* g = words + i;
    // The second half of a parameter is plain data, so it must be consumed here before its first
    // word could be mistaken for a control word.
    if (pending != kPendingNone) {
      const uint32_t half = pending;
      pending = kPendingNone;
      switch (half) {
        case kPendingGlobal:
          face_colour = pack_float_colour(as_float(g[0]), as_float(g[1]), as_float(g[2]), as_float(g[3]));
          face_offset = pack_float_colour(as_float(g[4]), as_float(g[5]), as_float(g[6]), as_float(g[7]));
          // With two volumes the second group of four floats does not serve as an offset colour,
          // so the offset is cleared.
          if (strip.pcw & kPcwTwoVolumes) face_offset = 0;
          break;
        case kPendingVertex: vertex(first_half, true, g); break;
        case kPendingSprite: sprite(first_half, g); break;
        case kPendingTriangle: modifier_triangle(first_half, g); break;
      }
      continue;
    }
    switch (pcw_type(g[0])) {
      case kParamEndOfList:
        end_strip();
        sprite_mode = false;
        polygon_open = false;
        current_list = kNoList;
        break;
      case kParamUserClip:
        // Bounds arrive in tiles of 32 pixels, and the maximum tile is inclusive, hence the extra
        // 32: tile 19 gives 640. The new bounds reach strips only from the next global parameter
        // on, which copies them.
        user_clip_x_min = uint16_t((g[4] & 0x3F) * 32);
        user_clip_y_min = uint16_t((g[5] & 0x1F) * 32);
        user_clip_x_max = uint16_t((g[6] & 0x3F) * 32 + 32);
        user_clip_y_max = uint16_t((g[7] & 0x1F) * 32 + 32);
        break;
      case kParamObjectListSet: break;
      case kParamPolygon:
      case kParamSprite: global_param(g); break;
      case kParamVertex: {
        // A vertex with no polygon or sprite parameter in force has no strip state to use, so it
        // is only counted.
        if (!polygon_open && !sprite_mode) {
          ++orphans;
          break;
        }
        const uint32_t pcw = strip.pcw;
        const bool textured = pcw & kPcwTextured;
        // Decides whether the vertex takes one block or two. Position, UV and two packed colours
        // fill 8 words exactly, so float colours on a textured vertex need a second block, as does
        // a second textured volume. A wrong answer here would put every later block out of step.
        const bool long_vertex =
            (pcw & kPcwTwoVolumes) ? textured : textured && pcw_colour_type(pcw) == kColourFloat;
        // Modifier lists come first because their triangles always take two blocks, whatever the
        // colour and texture bits say.
        if (is_modifier_list(current_list)) {
          std::memcpy(first_half, g, sizeof first_half);
          pending = kPendingTriangle;
        } else if (sprite_mode) {
          std::memcpy(first_half, g, sizeof first_half);
          pending = kPendingSprite;
        } else if (long_vertex) {
          std::memcpy(first_half, g, sizeof first_half);
          pending = kPendingVertex;
        } else {
          vertex(g, false, nullptr);
        }
        break;
      }
      default: ++unsupported; break;  // types 3 and 6
    }
  }
}

void TaDecoder::global_param(const uint32_t* w) {
  // Has to come before current_list changes, or the finished strip would be filed under the new
  // list.
  end_strip();
  polygon_open = false;
  const uint32_t pcw = w[0];
  const uint32_t list = pcw_list(pcw);
  if (list >= kListCount) {
    ++unsupported;
    return;
  }
  current_list = list;
  // Clears the whole record, so second-volume words of an earlier polygon cannot leak into this
  // one.
  strip = TaStrip{};
  strip.pcw = pcw;
  strip.isp_tsp = w[1];
  strip.tsp = w[2];
  strip.tcw = w[3];
  strip.clip_mode = (pcw >> 16) & 3u;
  strip.clip_x_min = user_clip_x_min;
  strip.clip_y_min = user_clip_y_min;
  strip.clip_x_max = user_clip_x_max;
  strip.clip_y_max = user_clip_y_max;
  strip.first = uint32_t(vertices.size());
  if (pcw_type(pcw) == kParamSprite) {
    // A sprite's colours come once in its global parameter and are applied to all four corners in
    // sprite().
    sprite_base = w[4];
    sprite_offset = w[5];
    sprite_mode = true;
    return;
  }
  sprite_mode = false;
  if (!is_modifier_list(list)) {
    const bool two_volumes = pcw & kPcwTwoVolumes;
    if (two_volumes) {
      strip.tsp1 = w[4];
      strip.tcw1 = w[5];
    }
    // Face colours fit in words 4-7 unless an offset colour or a second volume is present; then
    // they follow in a block of their own. A polygon that reuses the previous face colours skips
    // this, so they must persist from one polygon to the next.
    if (pcw_colour_type(pcw) == kColourIntensity) {
      if (two_volumes || ((pcw & kPcwTextured) && (pcw & kPcwOffset))) {
        pending = kPendingGlobal;
      } else {
        face_colour = pack_float_colour(as_float(w[4]), as_float(w[5]), as_float(w[6]), as_float(w[7]));
        face_offset = 0;
      }
    }
  }
  polygon_open = true;
}

// Decodes one vertex under the open strip's control word. x is null unless long_form is set, and
// is read only for float colours.
void TaDecoder::vertex(const uint32_t* w, bool long_form, const uint32_t* x) {
  const uint32_t pcw = strip.pcw;
  TaVertex v;
  v.x = as_float(w[1]);
  v.y = as_float(w[2]);
  v.z = as_float(w[3]);
  update_depth_range(v.z);
  const bool textured = pcw & kPcwTextured;
  // Word index of the base colour: right after the position for an untextured vertex with two
  // volumes, otherwise after the two UV words. An offset colour follows in the next word.
  const uint32_t k = (!textured && (pcw & kPcwTwoVolumes)) ? 4 : 6;
  const bool has_offset = textured && (pcw & kPcwOffset);
  if (textured) {
    if (pcw & kPcwUv16) {
      unpack_uv16(w[4], v.u, v.v);
    } else {
      v.u = as_float(w[4]);
      v.v = as_float(w[5]);
    }
  }
  switch (pcw_colour_type(pcw)) {
    case kColourPacked:
      v.base = w[k];
      v.offset = has_offset ? w[k + 1] : 0;
      break;
    case kColourFloat:
      if (long_form) {
        v.base = pack_float_colour(as_float(x[0]), as_float(x[1]), as_float(x[2]), as_float(x[3]));
        v.offset = has_offset ? pack_float_colour(as_float(x[4]), as_float(x[5]), as_float(x[6]), as_float(x[7])) : 0;
      } else {
        v.base = pack_float_colour(as_float(w[4]), as_float(w[5]), as_float(w[6]), as_float(w[7]));
      }
      break;
    default:  // intensity, with this polygon's or the previous face colours
      v.base = scale_face_colour(face_colour, as_float(w[k]));
      v.offset = has_offset ? scale_face_colour(face_offset, as_float(w[k + 1])) : 0;
      break;
  }
  vertices.push_back(v);
  ++strip.count;
  // Closes the strip but leaves the polygon open, so the next vertex starts a new strip with the
  // same parameters.
  if (w[0] & kPcwEndOfStrip) end_strip();
}

// Builds a four-vertex strip from a sprite. The data gives the fourth corner only x and y, so its
// depth and UV are worked out from the other three.
void TaDecoder::sprite(const uint32_t* w, const uint32_t* x) {
  TaVertex a, b, c, d;
  a.x = as_float(w[1]), a.y = as_float(w[2]), a.z = as_float(w[3]);
  b.x = as_float(w[4]), b.y = as_float(w[5]), b.z = as_float(w[6]);
  c.x = as_float(w[7]), c.y = as_float(x[0]), c.z = as_float(x[1]);
  d.x = as_float(x[2]), d.y = as_float(x[3]);
  const bool textured = strip.pcw & kPcwTextured;
  if (textured) {
    unpack_uv16(x[5], a.u, a.v);
    unpack_uv16(x[6], b.u, b.v);
    unpack_uv16(x[7], c.u, c.v);
  }
  // d lies on the plane of a, b and c: d - a = t (b - a) + s (c - a).
  auto cross = [](float px, float py, float qx, float qy) { return px * qy - py * qx; };
  const float bax = b.x - a.x, bay = b.y - a.y;
  const float cax = c.x - a.x, cay = c.y - a.y;
  const float dax = d.x - a.x, day = d.y - a.y;
  const float det = cross(cax, cay, bax, bay);
  // Zero means a, b and c lie on one line on screen and span no plane, so d simply takes a's
  // depth.
  if (det == 0.0f) {
    d.z = a.z;
  } else {
    const float s = cross(dax, day, bax, bay) / det;
    float t = 0.0f;
    // Solves on whichever axis has a nonzero difference to avoid dividing by zero. For a square a
    // (0,0), b (10,0), c (10,10), d (0,10), det is -100, s = 1 and t = -1, so d's depth is a - b +
    // c.
    if (bax != 0.0f) {
      t = (dax - s * cax) / bax;
    } else if (bay != 0.0f) {
      t = (day - s * cay) / bay;
    }
    d.z = a.z + t * (b.z - a.z) + s * (c.z - a.z);
    d.u = a.u + t * (b.u - a.u) + s * (c.u - a.u);
    d.v = a.v + t * (b.v - a.v) + s * (c.v - a.v);
  }
  for (TaVertex* p : {&a, &b, &c, &d}) {
    p->base = sprite_base;
    p->offset = textured ? sprite_offset : 0;
  }
  strip.first = uint32_t(vertices.size());
  strip.count = 4;
  // The corners run around the outline, but a strip has to zigzag; this order gives the triangles
  // d, c, a and c, a, b.
  for (const TaVertex* p : {&d, &c, &a, &b}) {
    update_depth_range(p->z);
    vertices.push_back(*p);
  }
  ++sprites;
  if (current_list < kListCount) lists[current_list].push_back(strip);
  // The strip was filed directly above, so the count returns to 0 to keep end_strip() from filing
  // it again.
  strip.count = 0;
}

void TaDecoder::modifier_triangle(const uint32_t* w, const uint32_t* x) {
  ModifierTriangle t;
  t.x[0] = as_float(w[1]), t.y[0] = as_float(w[2]), t.z[0] = as_float(w[3]);
  t.x[1] = as_float(w[4]), t.y[1] = as_float(w[5]), t.z[1] = as_float(w[6]);
  t.x[2] = as_float(w[7]), t.y[2] = as_float(x[0]), t.z[2] = as_float(x[1]);
  t.isp_tsp = strip.isp_tsp;
  update_depth_range(t.z[0]);
  // The triangle is not stored yet, so a second update_depth_range() on an empty frame would
  // restart the range and lose the first depth.
  widen_depth(t.z[1]);
  widen_depth(t.z[2]);
  triangles.push_back(t);
}

bool decode_background(TaDecoder& decoder, const uint32_t* registers, const uint8_t* vram, size_t vram_size) {
  if (!registers || !vram || vram_size == 0) return false;
  const uint32_t tag = registers[kIspBackgndT];
  // Tag bits 24 and up land at bit 23 or higher after the shift and multiply, so the final mask
  // removes them.
  const uint32_t address = ((registers[kParamBase] & 0xFFF00000u) + (tag >> 3) * 4) & 0x7FFFFFu;
  const bool shadow = (tag >> 27) & 1u;
  const uint32_t skip = (tag >> 24) & 7u;
  // Words per vertex: three for the position plus skip, with skip counted twice when both volumes
  // are stored. A skip of 1 gives 4 or 5.
  const uint32_t size = (shadow && (registers[kIspFeedCfg] & 0x100u)) ? skip * 2 + 3 : skip + 3;
  // The parameters are laid out as the 32-bit path sees them.
  auto word = [&](uint32_t offset) -> uint32_t {
    const uint32_t at = mem::vram_interleave(offset & 0x7FFFFFu);
    // A word outside the buffer reads as 0, so a bad address gives zeros and never an access past
    // the end.
    if (size_t(at) + 4 > vram_size) return 0;
    uint32_t v;
    std::memcpy(&v, vram + at, sizeof v);
    return v;
  };
  const uint32_t isp = word(address), tsp = word(address + 4), tcw = word(address + 8);
  if (isp == 0 && tsp == 0 && tcw == 0) return false;

  const bool textured = (isp >> 25) & 1u;
  const bool uv16 = (isp >> 22) & 1u;
  const bool offset = (isp >> 24) & 1u;
  const float depth_register = as_float(registers[kIspBackgndD]) - 0.000001f;
  // Keeps the depth positive: a register of 0 would go negative after the subtraction and becomes
  // 1e-11, as does a NaN.
  const float depth = depth_register > 1e-11f ? depth_register : 1e-11f;
  TaVertex corner[3];
  // Skips the three header words and as many vertices as the tag's low bits say: with 4 words each
  // and a tag of 2, 4 * (4 * 2 + 3) = 44 bytes.
  uint32_t p = address + 4 * (size * (tag & 7u) + 3);
  for (TaVertex& v : corner) {
    uint32_t q = p;
    v.x = as_float(word(q)), v.y = as_float(word(q + 4));
    q += 12;  // z is replaced below
    if (textured) {
      if (uv16) {
        unpack_uv16(word(q), v.u, v.v);
        q += 4;
      } else {
        v.u = as_float(word(q)), v.v = as_float(word(q + 4));
        q += 8;
      }
    }
    v.base = word(q);
    v.offset = offset ? word(q + 4) : 0;
    v.z = depth;
    p += 4 * size;
  }
  TaVertex& a = corner[0];
  TaVertex& b = corner[1];
  TaVertex& c = corner[2];
  TaVertex d;
  if (!textured) {
    // An untextured plane ignores the stored positions and covers 640x480 with 256 pixels more on
    // each side; only depth and colours are kept.
    a.x = -256, a.y = 0;
    b.x = 896, b.y = 0;
    c.x = -256, c.y = 480;
    d = c;
    d.x = 896, d.y = 480;
  } else {
    // A third corner below b is moved below a, since d is later placed on b's side.
    if (c.x == b.x) {
      c.x = a.x;
      c.u = a.u;
    }
    a.x -= 256;
    b.x += 256;
    c.x -= 256;
    d = c;  // c's z, v and colours
    d.x = b.x;
    // Widening by 256 on each side of 640 is 0.4 of the width, so U grows in the same proportion
    // and the picture keeps its scale. Computed before a.u and b.u change.
    const float du = 0.4f * (b.u - a.u);
    a.u -= du;
    c.u -= du;
    b.u += du;
    d.u = b.u;
  }

  TaStrip strip;
  strip.first = uint32_t(decoder.vertices.size());
  strip.count = 4;
  for (const TaVertex* v : {&a, &b, &c, &d}) {
    if (decoder.vertices.empty()) {
      decoder.depth_min = decoder.depth_max = v->z;
    } else {
      decoder.update_depth_range(v->z);
    }
    decoder.vertices.push_back(*v);
  }
  // Rebuilds a control word from the ISP word: bits 22-25 move to bits 0-3, so the textured flag
  // goes from 25 to 3, and shadow goes to bit 7.
  strip.pcw = ((isp >> 22) & 0xFu) | uint32_t(shadow) << 7;
  // Sets the depth compare to always and clears the culling and depth-write-disable bits, so the
  // plane is drawn whichever way it faces.
  strip.isp_tsp = (isp & 0x03FFFFFFu) | 0xE0000000u;
  strip.tsp = tsp;
  strip.tcw = tcw;
  auto& opaque = decoder.lists[kListOpaque];
  // Goes in front so that the plane comes before the other opaque strips. Strips index the vertex
  // array, so its vertices can sit at the end.
  opaque.insert(opaque.begin(), strip);
  return true;
}

void read_fog_state(const uint32_t* registers, FogState& fog) {
  fog = FogState{};
  if (!registers) return;
  const uint32_t density = registers[kFogDensity];
  // The upper byte is a mantissa with 128 as 1.0, the lower a signed power of two: 0xFF07 gives
  // 255 / 128 * 2^7 = 255.
  fog.density = std::ldexp(float((density >> 8) & 0xFF) / 128.0f, int(int8_t(density & 0xFF)));
  auto colour = [](uint32_t rgb) {
    // Swaps red and blue, moving red from bits 16-23 to bits 0-7, and sets alpha to opaque.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16 | 0xFF000000u;
  };
  fog.table_colour = colour(registers[kFogColRam]);
  fog.vertex_colour = colour(registers[kFogColVert]);
  fog.clamp_min = registers[kFogClampMin];
  fog.clamp_max = registers[kFogClampMax];
  // A range from 0 to all ones limits nothing, so it counts as disabled.
  fog.clamp_enabled = fog.clamp_min != 0 || fog.clamp_max != 0xFFFFFFFFu;
  for (uint32_t i = 0; i < 128; ++i) {
    const uint32_t entry = registers[kFogTable + i];
    fog.table_high[i] = uint8_t(entry >> 8);
    fog.table_low[i] = uint8_t(entry);
  }
}

bool uv_out_of_range(const DisplayListFrame& frame, const TaStrip& strip) {
  const size_t n = frame.vertices.size();
  const size_t end = strip.first >= n ? n : std::min<size_t>(n, size_t(strip.first) + strip.count);
  // Allows 1/64 beyond 0-1 on either side, so a coordinate of 1.01 still counts as inside and 1.02
  // does not.
  constexpr float kLow = -0.015625f, kHigh = 1.015625f;
  for (size_t i = strip.first; i < end; ++i) {
    const TaVertex& v = frame.vertices[i];
    if (v.u < kLow || v.u > kHigh || v.v < kLow || v.v > kHigh) return true;
  }
  return false;
}

}  // namespace kavri::pvr
