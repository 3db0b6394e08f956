/*
 * Builds a picture between two display lists by moving the current frame's vertices part of the
 * way back towards the previous frame's. For each list, interpolate_frame aligns the strips of
 * both frames through a table of longest runs and blends the pairs that pair_acceptable lets
 * through. Blended vertices leave their displacements in the PositionMap, and a second pass uses
 * those to shift strips that found no partner, so that shared corners stay together. The matcher
 * is scratch storage refilled by each call, so calls running at the same time need one each.
 */
#include "frontend/frame_gen.h"

#include <algorithm>
#include <cmath>

namespace kavri::frontend {

using pvr::DisplayListFrame;
using pvr::TaStrip;
using pvr::TaVertex;

// Coordinates are rounded to eighths of a pixel so that nearly equal positions share a key: x =
// 10.0 and 10.05 both give 80, while 10.07 gives 81.
uint64_t position_key(float x, float y) {
  const uint32_t kx = uint32_t(std::lroundf(x * 8.0f));
  const uint32_t ky = uint32_t(std::lroundf(y * 8.0f));
  return uint64_t(kx) << 32 | ky;
}

// --- Position map ---------------------------------------------------------

namespace {

uint64_t mix(uint64_t k) {
  k ^= k >> 30;
  k *= 0xBF58476D1CE4E5B9ull;
  k ^= k >> 27;
  k *= 0x94D049BB133111EBull;
  return k ^ (k >> 31);
}

// Slots for `entries` entries at a load of at most one half.
size_t slots_for(size_t entries) {
  // The count stays a power of two because slot_of masks with size - 1; 100 entries give 256
  // slots.
  size_t slots = 64;
  while (slots < entries * 2) slots *= 2;
  return slots;
}

}  // namespace

// Returns the key's slot or the free slot where it belongs; a slot is free unless its stamp equals
// generation_. The probe ends because at least half the slots are free. The table must not be
// empty.
size_t PositionMap::slot_of(uint64_t key) const {
  const size_t mask = keys_.size() - 1;
  size_t slot = size_t(mix(key)) & mask;
  while (stamps_[slot] == generation_ && keys_[slot] != key) slot = (slot + 1) & mask;
  return slot;
}

void PositionMap::grow(size_t slots) {
  std::vector<uint64_t> old_keys;
  std::vector<Displacement> old_values;
  std::vector<uint32_t> old_stamps;
  old_keys.swap(keys_);
  old_values.swap(values_);
  old_stamps.swap(stamps_);
  const uint32_t old_generation = generation_;
  keys_.assign(slots, 0);
  values_.assign(slots, Displacement{});
  stamps_.assign(slots, 0);
  generation_ = 1;
  size_ = 0;
  // Stale entries are dropped here. The doubled table has room for the live ones, so insert_first
  // does not grow again inside this loop.
  for (size_t i = 0; i < old_keys.size(); ++i)
    if (old_stamps[i] == old_generation) insert_first(old_keys[i], old_values[i]);
}

// Raising generation_ empties the map without touching its arrays.
void PositionMap::start(size_t entries) {
  const size_t slots = slots_for(entries);
  if (keys_.size() < slots) {
    keys_.assign(slots, 0);
    values_.assign(slots, Displacement{});
    stamps_.assign(slots, 0);
    generation_ = 1;
  } else if (++generation_ == 0) {
    // After the counter wraps, old stamps could equal a new generation and bring dead entries
    // back, so they are cleared; 0 stays the mark of an unused slot.
    std::fill(stamps_.begin(), stamps_.end(), 0u);
    generation_ = 1;
  }
  size_ = 0;
}

void PositionMap::insert_first(uint64_t key, Displacement d) {
  if (keys_.empty()) start(0);
  // Growing comes before slot_of since it moves entries; with 64 slots the 33rd entry doubles the
  // table.
  if ((size_ + 1) * 2 > keys_.size()) grow(keys_.size() * 2);
  const size_t slot = slot_of(key);
  if (stamps_[slot] == generation_) return;  // the first entry for a position stays
  stamps_[slot] = generation_;
  keys_[slot] = key;
  values_[slot] = d;
  ++size_;
}

// The pointer is good until the next start or an insertion that grows the table.
const PositionMap::Displacement* PositionMap::find(uint64_t key) const {
  if (keys_.empty()) return nullptr;
  const size_t slot = slot_of(key);
  return stamps_[slot] == generation_ ? &values_[slot] : nullptr;
}

// --- Matching ---------------------------------------------------------------

namespace {

bool in_array(const DisplayListFrame& frame, const TaStrip& s) {
  return uint64_t(s.first) + s.count <= frame.vertices.size();
}

// Same shape and words, first vertices less than 96 pixels apart on each
// axis. Strips whose vertices are not all in their frame's array never are.
bool alike(const DisplayListFrame& pf, const TaStrip& p, const DisplayListFrame& cf, const TaStrip& c) {
  if (p.count != c.count || p.count == 0 || p.pcw != c.pcw || p.isp_tsp != c.isp_tsp || p.tsp != c.tsp ||
      p.tcw != c.tcw)
    return false;
  if (!in_array(pf, p) || !in_array(cf, c)) return false;
  const TaVertex& a = pf.vertices[p.first];
  const TaVertex& b = cf.vertices[c.first];
  return std::fabs(a.x - b.x) < 96.0f && std::fabs(a.y - b.y) < 96.0f;
}

// Whether every vertex of the pair moved little enough, relative to the
// current strip's size, and lies in front of the eye and near the screen.
bool pair_acceptable(const DisplayListFrame& pf, const TaStrip& p, const DisplayListFrame& cf, const TaStrip& c) {
  const TaVertex* pv = &pf.vertices[p.first];
  const TaVertex* cv = &cf.vertices[c.first];
  float min_x = cv[0].x, max_x = cv[0].x, min_y = cv[0].y, max_y = cv[0].y;
  for (uint32_t n = 1; n < c.count; ++n) {
    min_x = std::min(min_x, cv[n].x);
    max_x = std::max(max_x, cv[n].x);
    min_y = std::min(min_y, cv[n].y);
    max_y = std::max(max_y, cv[n].y);
  }
  // A strip 100 pixels wide and 40 high may move less than 62 pixels, a tiny one only about 12.
  const float limit = std::max(max_x - min_x, max_y - min_y) * 0.5f + 12.0f;
  for (uint32_t n = 0; n < c.count; ++n) {
    const float dx = std::fabs(cv[n].x - pv[n].x);
    const float dy = std::fabs(cv[n].y - pv[n].y);
    // Written so that a NaN anywhere refuses the pair.
    if (!(dx < 128.0f && dy < 128.0f)) return false;
    if (!(dx < limit && dy < limit)) return false;
    if (!(pv[n].z > 0.0f && cv[n].z > 0.0f)) return false;
    if (!(std::fabs(cv[n].x) < 4000.0f && std::fabs(cv[n].y) < 4000.0f)) return false;
  }
  return true;
}

// Moves the out strip's vertices `k` of the way from the previous strip's
// and records where each position went.
void blend_pair(const DisplayListFrame& pf, const TaStrip& p, DisplayListFrame& out, const TaStrip& c, float k,
                PositionMap& positions) {
  for (uint32_t n = 0; n < c.count; ++n) {
    const TaVertex& pv = pf.vertices[p.first + n];
    TaVertex& o = out.vertices[c.first + n];
    // The key has to come from the unmoved position, because the second pass looks positions up by
    // their place in the current frame.
    const uint64_t key = position_key(o.x, o.y);
    const float x = pv.x + (o.x - pv.x) * k;
    const float y = pv.y + (o.y - pv.y) * k;
    o.z = pv.z + (o.z - pv.z) * k;
    // At k = 0.5, an x that went from 100 to 110 becomes 105 and records -5.
    positions.insert_first(key, {x - o.x, y - o.y});
    o.x = x;
    o.y = y;
    // Texture coordinates that jumped (an animated texture) stay.
    if (std::fabs(pv.u - o.u) < 0.25f && std::fabs(pv.v - o.v) < 0.25f) {
      o.u = pv.u + (o.u - pv.u) * k;
      o.v = pv.v + (o.v - pv.v) * k;
    }
  }
}

}  // namespace

float interpolate_frame(const DisplayListFrame& previous, const DisplayListFrame& current, DisplayListFrame& out,
                        float factor, FrameMatcher& m) {
  // `out` must be neither `previous` nor `current`, since both are still read while it changes.
  out = current;
  m.positions.start(current.vertices.size());
  uint64_t total = 0, matched = 0;

  for (uint32_t list = 0; list < pvr::kListCount; ++list) {
    const std::vector<TaStrip>& ps = previous.lists[list];
    const std::vector<TaStrip>& cs = current.lists[list];
    const size_t np = ps.size(), nc = cs.size();
    total += nc;
    // Filled before the skip below, since the second pass reads these flags for each list.
    m.matched[list].assign(nc, 0);
    if (np < 1 || nc < 1 || np > kMaxMatchedStrips || nc > kMaxMatchedStrips) continue;

    // T[i][j]: the longest run of alike pairs in previous[i..] and current[j..].
    const size_t stride = nc + 1;
    // The table only grows; leftovers do no harm because the borders and then each inner cell are
    // written before they are read.
    if (m.table.size() < (np + 1) * stride) m.table.resize((np + 1) * stride);
    uint16_t* t = m.table.data();
    auto at = [&](size_t i, size_t j) -> uint16_t& { return t[i * stride + j]; };
    for (size_t j = 0; j <= nc; ++j) at(np, j) = 0;
    for (size_t i = 0; i < np; ++i) at(i, nc) = 0;
    for (size_t i = np; i-- > 0;)
      for (size_t j = nc; j-- > 0;)
        at(i, j) = alike(previous, ps[i], current, cs[j]) ? uint16_t(at(i + 1, j + 1) + 1)
                                                          : std::max(at(i + 1, j), at(i, j + 1));

    size_t i = 0, j = 0;
    while (j < nc && i < np) {
      // A pair refused by pair_acceptable is still used up on both sides, and its current strip is
      // left for the second pass.
      if (alike(previous, ps[i], current, cs[j])) {
        if (pair_acceptable(previous, ps[i], current, cs[j])) {
          m.matched[list][j] = 1;
          ++matched;
          blend_pair(previous, ps[i], out, cs[j], factor, m.positions);
        }
        ++i;
        ++j;
      } else if (at(i + 1, j) < at(i, j + 1)) {
        ++j;
      } else {
        ++i;  // a tie skips the previous frame's strip
      }
    }
  }

  // Strips without a partner follow the moved positions they touch.
  if (m.positions.size() != 0) {
    for (uint32_t list = 0; list < pvr::kListCount; ++list) {
      const std::vector<TaStrip>& cs = current.lists[list];
      for (size_t j = 0; j < cs.size(); ++j) {
        if (m.matched[list][j] || !in_array(out, cs[j])) continue;
        for (uint32_t n = 0; n < cs[j].count; ++n) {
          TaVertex& o = out.vertices[cs[j].first + n];
          if (const PositionMap::Displacement* d = m.positions.find(position_key(o.x, o.y))) {
            o.x += d->dx;
            o.y += d->dy;
          }
        }
      }
    }
  }

  // Strips of skipped lists count in the total too and so lower the share.
  return total == 0 ? 0.0f : float(matched) / float(total);
}

float interpolate_frame(const DisplayListFrame& previous, const DisplayListFrame& current, DisplayListFrame& out,
                        float factor) {
  FrameMatcher matcher;
  // A fresh matcher allocates its storage on every call; passing one in keeps it between frames.
  return interpolate_frame(previous, current, out, factor, matcher);
}

}  // namespace kavri::frontend
