/* Four flat quads of four colours sent to the TA as opaque polygons, one
 * strip each, rendered into the screen at 0x200000, which is then shown.
 * The quads' corners and colours are in the table the window tests read. */
#include "guest.h"
#include "video.h"

DEFINE_RESULT

/* x0, y0, x1, y1 in pixels, then ARGB8888. */
static const unsigned quads[4][5] = {
    {40, 40, 200, 160, 0xFFFF0000u},
    {400, 60, 600, 200, 0xFF00FF00u},
    {100, 280, 300, 440, 0xFF0000FFu},
    {360, 300, 560, 420, 0xFFFFFFFFu},
};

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

int main(void) {
  REG32(TA_LIST_INIT) = 0x80000000u;
  /* Polygon, opaque list, packed colour, flat; depth compare "always", no
   * culling; source one, destination zero, no fog. */
  static const unsigned global[8] = {0x80000000u, 0xE0000000u, 0x20800000u, 0, 0, 0, 0, 0};
  ta_unit(global);
  for (unsigned q = 0; q < 4; ++q) {
    const unsigned *d = quads[q];
    vertex(d[0], d[1], d[4], 0);
    vertex(d[2], d[1], d[4], 0);
    vertex(d[0], d[3], d[4], 0);
    vertex(d[2], d[3], d[4], 1);
  }
  static const unsigned end_of_list[8] = {0};
  ta_unit(end_of_list);

  REG32(FB_W_CTRL) = 1;                   /* RGB565 */
  REG32(FB_W_LINESTRIDE) = WIDTH * 2 / 8; /* in 8-byte units */
  REG32(FB_X_CLIP) = (WIDTH - 1) << 16;
  REG32(FB_Y_CLIP) = (HEIGHT - 1) << 16;
  REG32(FB_W_SOF1) = SCREEN;
  REG32(STARTRENDER) = 1;
  show_screen();
  idle();
  return 0;
}
