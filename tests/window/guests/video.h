/* Display registers of the window tests' guests: a 640x480 RGB565 screen at
 * 0x200000 in video memory, read through the 32-bit path. */
#ifndef WINDOW_GUEST_VIDEO_H
#define WINDOW_GUEST_VIDEO_H

#define REG32(a) (*(volatile unsigned *)(a))

#define FB_R_CTRL 0xA05F8044u
#define FB_W_CTRL 0xA05F8048u
#define FB_W_LINESTRIDE 0xA05F804Cu
#define FB_R_SOF1 0xA05F8050u
#define FB_R_SIZE 0xA05F805Cu
#define FB_W_SOF1 0xA05F8060u
#define FB_X_CLIP 0xA05F8068u
#define FB_Y_CLIP 0xA05F806Cu
#define STARTRENDER 0xA05F8014u
#define TA_LIST_INIT 0xA05F8144u
#define ISTNRM 0xA05F6900u

#define SCREEN 0x200000u
#define WIDTH 640u
#define HEIGHT 480u

/* Display on: RGB565 (format 1), no concatenated low bits, the 27 MHz pixel
 * clock (bit 23) so that all 480 lines are shown; FB_R_SIZE counts 32-bit
 * words per line less one, lines less one, and a modulus of 1 (no gap). */
static inline void show_screen(void) {
  REG32(FB_R_SOF1) = SCREEN;
  REG32(FB_R_SIZE) = (WIDTH / 2 - 1) | ((HEIGHT - 1) << 10) | (1u << 20);
  REG32(FB_R_CTRL) = 1u | (1u << 2) | (1u << 23);
}

/* Sleeps until the next end of vertical blank (ISTNRM bit 4). */
static inline void next_frame(void) {
  REG32(ISTNRM) = 1u << 4;
  while (!(REG32(ISTNRM) & (1u << 4))) __asm__ volatile("sleep");
}

/* Nothing more to do: sleep until the next event, again and again. */
static inline void idle(void) {
  for (;;) __asm__ volatile("sleep");
}

#endif
