/* Eight colour bars, 80 pixels wide, written into video memory through the
 * 32-bit path as RGB565 pixel pairs, then shown. */
#include "guest.h"
#include "video.h"

DEFINE_RESULT

/* White, yellow, cyan, green, magenta, red, blue, mid grey. */
static const unsigned short bars[8] = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0, 0xF81F, 0xF800, 0x001F, 0x8410};

int main(void) {
  volatile unsigned *screen = (volatile unsigned *)(0xA5000000u + SCREEN);
  for (unsigned y = 0; y < HEIGHT; ++y)
    for (unsigned x = 0; x < WIDTH; x += 2) {
      unsigned left = bars[x / 80], right = bars[(x + 1) / 80];
      screen[(y * WIDTH + x) / 2] = left | (right << 16);
    }
  show_screen();
  idle();
  return 0;
}
