/* Four flat quads of four colours sent to the TA as opaque polygons, one
 * strip each, rendered into the screen at 0x200000, which is then shown.
 * The quads' corners and colours are in the table the window tests read. */
#include "guest.h"
#include "quad_table.h"
#include "ta.h"

DEFINE_RESULT

int main(void) {
  list_begin();
  for (unsigned q = 0; q < 4; ++q) quad(quads[q]);
  list_end();
  render_to(SCREEN, WIDTH, HEIGHT);
  show_screen();
  idle();
  return 0;
}
