/* The quads of quads.c rendered into the screen and shown; then, some frames
 * later, one magenta quad over the whole of a render into a 64x64 texture
 * at 0x400000 (FB_W_SOF1 bit 24), which goes through the same target as the
 * screen's renders. The screen keeps showing the quads. */
#include "guest.h"
#include "quad_table.h"
#include "ta.h"

DEFINE_RESULT

static const unsigned cover[5] = {0, 0, 640, 480, 0xFFFF00FFu};

int main(void) {
  list_begin();
  for (unsigned q = 0; q < 4; ++q) quad(quads[q]);
  list_end();
  render_to(SCREEN, WIDTH, HEIGHT);
  show_screen();
  for (unsigned i = 0; i < 10; ++i) next_frame();
  list_begin();
  quad(cover);
  list_end();
  render_to(0x400000u | (1u << 24), 64, 64);
  idle();
  return 0;
}
