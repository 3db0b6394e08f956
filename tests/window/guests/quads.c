/* Four flat quads of four colours sent to the TA as opaque polygons, one
 * strip each, rendered into the screen at 0x200000, which is then shown.
 * The quads' corners and colours are in the table the window tests read. */
#include "guest.h"
#include "ta.h"

DEFINE_RESULT

/* x0, y0, x1, y1 in pixels, then ARGB8888. */
static const unsigned quads[4][5] = {
    {40, 40, 200, 160, 0xFFFF0000u},
    {400, 60, 600, 200, 0xFF00FF00u},
    {100, 280, 300, 440, 0xFF0000FFu},
    {360, 300, 560, 420, 0xFFFFFFFFu},
};

int main(void) {
  list_begin();
  for (unsigned q = 0; q < 4; ++q) quad(quads[q]);
  list_end();
  render_to(SCREEN, WIDTH, HEIGHT);
  show_screen();
  idle();
  return 0;
}
