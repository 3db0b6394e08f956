/* Display lists for the window and frame-generation tests' guests: 32-byte
 * TA parameters sent by 32-bit stores, flat opaque quads, and a render into
 * the screen or a texture. */
#ifndef WINDOW_GUEST_TA_H
#define WINDOW_GUEST_TA_H

#include "video.h"

static void ta_unit(const unsigned *w) {
  volatile unsigned *ta = (volatile unsigned *)0xB0000000u;
  for (unsigned i = 0; i < 8; ++i) ta[i] = w[i];
}

static unsigned float_bits(float f) {
  union {
    float f;
    unsigned u;
  } v = {f};
  return v.u;
}

static void vertex(unsigned x, unsigned y, unsigned colour, int last) {
  unsigned w[8] = {0xE0000000u | (last ? 0x10000000u : 0), float_bits((float)x), float_bits((float)y),
                   float_bits(1.0f), 0, 0, colour, 0};
  ta_unit(w);
}

/* A list init, then a polygon header for opaque, packed-colour, flat
 * strips: depth compare "always", no culling; source one, destination zero,
 * no fog. */
static void list_begin(void) {
  REG32(TA_LIST_INIT) = 0x80000000u;
  static const unsigned global[8] = {0x80000000u, 0xE0000000u, 0x20800000u, 0, 0, 0, 0, 0};
  ta_unit(global);
}

/* x0, y0, x1, y1 in pixels and ARGB8888: one strip of four vertices. */
static void quad(const unsigned *d) {
  vertex(d[0], d[1], d[4], 0);
  vertex(d[2], d[1], d[4], 0);
  vertex(d[0], d[3], d[4], 0);
  vertex(d[2], d[3], d[4], 1);
}

static void list_end(void) {
  static const unsigned end_of_list[8] = {0};
  ta_unit(end_of_list);
}

/* Renders the list into `address` (bit 24: a texture), RGB565, `width` x
 * `height`. */
static void render_to(unsigned address, unsigned width, unsigned height) {
  REG32(FB_W_CTRL) = 1;
  REG32(FB_W_LINESTRIDE) = width * 2 / 8; /* in 8-byte units */
  REG32(FB_X_CLIP) = (width - 1) << 16;
  REG32(FB_Y_CLIP) = (height - 1) << 16;
  REG32(FB_W_SOF1) = address;
  REG32(STARTRENDER) = 1;
}

#endif
