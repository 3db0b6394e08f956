// The front end's own drawing: a clipped, alpha-blended rectangle fill and a
// line of text in a built-in 5 x 7 font, scaled by whole numbers, on an
// optional translucent box. The frame-rate counter, the bindings editor and
// the touch controls' labels are all drawn with these two.
//
// Images are arrays of 32-bit pixels, `stride` pixels from one row to the
// next, rows from the top. Bits 24-31 are alpha; bits 0-7, 8-15 and 16-23
// are three colour channels that every operation here treats alike (they are
// uploaded as RGBA8, so they show as red, green and blue). Colours are such
// pixel words. Nothing is ever written outside width x height, whatever the
// coordinates; a null image draws nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavri::frontend {

struct TextStyle {
  uint32_t color = 0xFFFFFFFF;  // the glyphs' dots
  uint32_t background = 0;      // a box behind the text; 0 for none
  uint32_t scale = 1;           // pixels per font dot; 0 draws nothing
};

// One glyph: its character and 7 rows of 5 dots, the top row first; bit 4
// of a row is its leftmost dot, bit 0 its rightmost.
struct Glyph {
  char code;
  uint8_t rows[7];
};

inline constexpr int kGlyphCount = 50;
inline constexpr int kCellWidth = 6;   // 5 dots and one of spacing
inline constexpr int kCellHeight = 8;  // glyphs use the top 7

// The glyph for `code` (after upper-casing), or null when the font has none:
// those characters leave a blank cell.
const Glyph* find_glyph(unsigned char code);

// Fills the rectangle (x, y, w, h), clipped to the image. Alpha 0 leaves a
// pixel alone, 255 replaces it, anything between mixes each channel as
// (c * a + d * (255 - a) + 127) / 255 and leaves the pixel opaque.
void fill_rect(uint32_t* pixels, uint32_t stride, int32_t width, int32_t height, int32_t x, int32_t y,
               int32_t w, int32_t h, uint32_t color);

// Draws `text` with its top-left dot at (x, y). With a background, a box
// from (x - s, y - s), one dot larger than the text on the left and top and
// reaching one dot below its 8-dot line, is filled first.
void draw_text(uint32_t* pixels, uint32_t stride, int32_t width, int32_t height, int32_t x, int32_t y,
               std::string_view text, const TextStyle& style);

// The height of a line: 8 x scale.
int32_t text_height(uint32_t scale);
// The advance of a line: length x 6 x scale, the spacing dot after the last
// glyph included; 0 at scale 0.
int32_t text_width(std::string_view text, uint32_t scale);

}  // namespace kavri::frontend
