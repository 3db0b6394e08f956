/* A render every frame: after each start of vertical blank, two flat opaque
 * quads into the screen at 0x200000, which is shown. The red quad moves 8
 * pixels to the right from one render to the next and jumps back to its
 * start every 32 renders; the green one stays. Nothing is drawn past x 640,
 * so at a wide aspect the screen is 4:3-only. The quads' places are in the
 * table the frame-generation runs read. */
#include "guest.h"
#include "video.h"

DEFINE_RESULT

#define ISTNRM 0xA05F6900u
#define VBLANK_IN (1u << 3)

/* Render r: the red quad from x 40 + 8 (r % 32) to 160 pixels further,
 * lines 100 to 200; the green one from (400, 300) to (560, 420). */
#define RED_X 40u
#define RED_STEP 8u
#define RED_RUN 32u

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

static void quad(unsigned x0, unsigned y0, unsigned x1, unsigned y1, unsigned colour) {
  vertex(x0, y0, colour, 0);
  vertex(x1, y0, colour, 0);
  vertex(x0, y1, colour, 0);
  vertex(x1, y1, colour, 1);
}

static void wait_for_vertical_blank(void) {
  REG32(ISTNRM) = VBLANK_IN;
  while (!(REG32(ISTNRM) & VBLANK_IN)) __asm__ volatile("sleep");
}

int main(void) {
  REG32(FB_W_CTRL) = 1;                   /* RGB565 */
  REG32(FB_W_LINESTRIDE) = WIDTH * 2 / 8; /* in 8-byte units */
  REG32(FB_X_CLIP) = (WIDTH - 1) << 16;
  REG32(FB_Y_CLIP) = (HEIGHT - 1) << 16;
  REG32(FB_W_SOF1) = SCREEN;
  /* Polygon, opaque list, packed colour, flat; depth compare "always", no
   * culling; source one, destination zero, no fog. */
  static const unsigned global[8] = {0x80000000u, 0xE0000000u, 0x20800000u, 0, 0, 0, 0, 0};
  static const unsigned end_of_list[8] = {0};
  for (unsigned r = 0;; ++r) {
    wait_for_vertical_blank();
    REG32(TA_LIST_INIT) = 0x80000000u;
    ta_unit(global);
    const unsigned x = RED_X + RED_STEP * (r % RED_RUN);
    quad(x, 100, x + 160, 200, 0xFFFF0000u);
    quad(400, 300, 560, 420, 0xFF00FF00u);
    ta_unit(end_of_list);
    REG32(STARTRENDER) = 1;
    if (r == 0) show_screen();
  }
  return 0;
}
