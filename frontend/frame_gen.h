// Frame generation: the in-between frame shown half a guest frame before
// each rendered one, so the window shows twice as many pictures as the title
// renders.
//
// interpolate_frame pairs the strips of the newer frame with those of the
// frame before (list by list, as the longest common run of strips that look
// alike: same vertex count and words, first vertices within 96 pixels) and
// moves every vertex of an accepted pair the given share of the way back
// toward where it was. Strips that found no partner and share a corner (to
// an eighth of a pixel) with a moved vertex move with it; the others stay
// where the newer frame has them. Colours, modifier triangles and everything
// else of the frame are the newer frame's.
//
// A pair is refused, and nothing of it used, when any of its vertices moved
// 128 pixels or more, or more than half the strip's larger side plus 12
// pixels, lies behind the eye (z at or below 0) or far off the screen (4000
// pixels or more). A list of more than 4000 strips on either side is not
// matched at all; its strips still count against the share.
//
// The matching tables, the matched flags and the position map live in a
// FrameMatcher that the caller keeps from frame to frame, so a steady scene
// allocates nothing: every buffer only grows, and only to the largest frame
// seen. The out frame's arrays are assigned in place and keep their capacity
// in the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/decode/ta_decoder.h"

namespace kavri::frontend {

// The largest list either frame may hold for its strips to be matched.
inline constexpr uint32_t kMaxMatchedStrips = 4000;
// The share of matched strips below which no in-between frame is shown.
inline constexpr float kMinMatchedShare = 0.6f;

// The position map's key of a vertex position: x and y to an eighth of a
// pixel, lroundf(x * 8) in the upper 32 bits and lroundf(y * 8) in the lower
// (each rounded value taken as an unsigned 32-bit number).
uint64_t position_key(float x, float y);

// Where displaced vertex positions moved, by position_key; the first entry
// for a key stays. Open addressing over arrays that only grow; clearing is a
// generation count, so it costs nothing per frame.
class PositionMap {
 public:
  struct Displacement {
    float dx = 0, dy = 0;
  };

  // Forgets every entry and makes room for `entries` insertions without
  // growing.
  void start(size_t entries);
  // Stores d under the key unless the key is there already.
  void insert_first(uint64_t key, Displacement d);
  // The displacement under the key, or null.
  const Displacement* find(uint64_t key) const;
  size_t size() const { return size_; }

 private:
  size_t slot_of(uint64_t key) const;
  void grow(size_t slots);

  std::vector<uint64_t> keys_;
  std::vector<Displacement> values_;
  std::vector<uint32_t> stamps_;  // a slot is in use when its stamp is generation_
  uint32_t generation_ = 0;
  size_t size_ = 0;
};

// The buffers of the matching, kept between frames.
struct FrameMatcher {
  // The longest-common-run table of one list: (previous strips + 1) x
  // (current strips + 1) counts, row by row.
  std::vector<uint16_t> table;
  // Per list, one flag per strip of the current frame: it was matched.
  std::vector<uint8_t> matched[pvr::kListCount];
  PositionMap positions;
};

// Builds in `out` the frame `factor` of the way from `previous` to `current`
// (0.5 for the in-between frame) and returns the share of the current
// frame's strips it matched: 1.0 exactly when every strip found its partner,
// 0 when the current frame has no strips.
float interpolate_frame(const pvr::DisplayListFrame& previous, const pvr::DisplayListFrame& current,
                        pvr::DisplayListFrame& out, float factor, FrameMatcher& matcher);
// The same with buffers of its own, made for this one call.
float interpolate_frame(const pvr::DisplayListFrame& previous, const pvr::DisplayListFrame& current,
                        pvr::DisplayListFrame& out, float factor);

// --- The in-between frame's life ---------------------------------------------
//
// The windowed front end keeps, for frame generation: previous_frame (a copy
// of the last frame rendered), generated_frame (the in-between frame),
// previous_valid (previous_frame is a screen render, not a render to a
// texture), generated_ready (the frame-generation target holds an in-between
// frame not yet shown), real_frame_pending (the in-between frame was shown
// and the real one is still to come), show_generated (the present under way
// shows the in-between frame), the counters generated and skipped, and a
// FrameMatcher named frame_matcher. These templates work on an owner with those
// members.

// After a successful render of `current`: the in-between frame between the
// frame before and this one, when both went to the screen and enough of the
// strips matched, rendered by `render_generated` (false when that failed);
// then this frame becomes the one before. No in-between frame is made from
// the first render, across a render to a texture, or from a frame that
// changed too much.
template <class Owner, class RenderGenerated>
void generate_in_between_frame(Owner& o, const pvr::DisplayListFrame& current, bool to_screen,
                               RenderGenerated&& render_generated) {
  o.generated_ready = false;
  if (to_screen && o.previous_valid) {
    const float share = interpolate_frame(o.previous_frame, current, o.generated_frame, 0.5f, o.frame_matcher);
    if (share >= kMinMatchedShare && render_generated()) {
      o.generated_ready = true;
      ++o.generated;
    } else {
      ++o.skipped;
    }
  }
  o.previous_frame = current;
  o.previous_valid = to_screen;
}

// At the end of vertical blank: whether this frame's present shows the
// in-between frame, which it does when one is ready and the bindings editor
// is closed. Then the real frame is due half a frame later (the caller arms
// the event that shows it).
template <class Owner>
bool start_in_between_frame(Owner& o, bool frame_gen, bool editor_open) {
  o.show_generated = frame_gen && o.generated_ready && !editor_open;
  if (o.show_generated) {
    o.generated_ready = false;
    o.real_frame_pending = true;
  }
  return o.show_generated;
}

// Guest cycles in half a frame of the video timing: the lines of a frame
// (SPG_LOAD bits 16-25, plus one) times the line period, halved.
inline uint64_t half_frame_cycles(uint32_t spg_load, uint64_t line_period) {
  return ((uint64_t((spg_load >> 16) & 0x3FF) + 1) * line_period) >> 1;
}

}  // namespace kavri::frontend
