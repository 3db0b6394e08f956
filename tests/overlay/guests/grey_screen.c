/* A 640x480 RGB565 screen of one mid grey (0x8410, read out as 128, 128,
 * 128), shown in VGA timing and then left up while the program sleeps: a
 * picture the overlay tests draw over, for as long as a test needs. */
#include "guest.h"

DEFINE_RESULT

#define REG32(a) (*(volatile unsigned *)(a))
#define FB_R_CTRL 0xA05F8044u
#define FB_R_SOF1 0xA05F8050u
#define FB_R_SIZE 0xA05F805Cu

#define SCREEN 0x200000u
#define WIDTH 640u
#define HEIGHT 480u

int main(void) {
  volatile unsigned *screen = (volatile unsigned *)(0xA5000000u + SCREEN);
  for (unsigned i = 0; i < WIDTH * HEIGHT / 2; ++i) screen[i] = 0x84108410u;
  /* On, RGB565, the 27 MHz pixel clock so that all 480 lines show; FB_R_SIZE
   * counts 32-bit words per line less one, lines less one, modulus 1. */
  REG32(FB_R_SOF1) = SCREEN;
  REG32(FB_R_SIZE) = (WIDTH / 2 - 1) | ((HEIGHT - 1) << 10) | (1u << 20);
  REG32(FB_R_CTRL) = 1u | (1u << 2) | (1u << 23);
  for (;;) __asm__ volatile("sleep");
  return 0;
}
