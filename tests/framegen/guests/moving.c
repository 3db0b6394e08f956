/* A render every frame: after each start of vertical blank, two flat opaque
 * quads into the screen at 0x200000, which is shown. The red quad moves 8
 * pixels to the right from one render to the next and jumps back to its
 * start every 32 renders; the green one stays. Nothing is drawn past x 640,
 * so at a wide aspect the screen is 4:3-only. The quads' places are in the
 * table the frame-generation runs read. */
#include "guest.h"
#include "ta.h"
#include "video.h"

DEFINE_RESULT

#define ISTNRM 0xA05F6900u
#define VBLANK_IN (1u << 3)

/* Render r: the red quad from x 40 + 8 (r % 32) to 160 pixels further,
 * lines 100 to 200; the green one from (400, 300) to (560, 420). */
#define RED_X 40u
#define RED_STEP 8u
#define RED_RUN 32u

static void wait_for_vertical_blank(void) {
  REG32(ISTNRM) = VBLANK_IN;
  while (!(REG32(ISTNRM) & VBLANK_IN)) __asm__ volatile("sleep");
}

int main(void) {
  for (unsigned r = 0;; ++r) {
    wait_for_vertical_blank();
    list_begin();
    const unsigned x = RED_X + RED_STEP * (r % RED_RUN);
    const unsigned red[5] = {x, 100, x + 160, 200, 0xFFFF0000u};
    static const unsigned green[5] = {400, 300, 560, 420, 0xFF00FF00u};
    quad(red);
    quad(green);
    list_end();
    render_to(SCREEN, WIDTH, HEIGHT);
    if (r == 0) show_screen();
  }
  return 0;
}
