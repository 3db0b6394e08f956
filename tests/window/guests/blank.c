/* A title that never turns the display on: every frame step still polls the
 * window and paces, but nothing is drawn, so a run's host time is the
 * pacing's alone. It keeps the console's reset video timing (NTSC, 263 lines
 * of 12,711 cycles: 59.83 frames a second). */
#include "guest.h"
#include "video.h"

DEFINE_RESULT

int main(void) {
  idle();
  return 0;
}
