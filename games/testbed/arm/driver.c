/* The test title's sound driver, run by the sound CPU out of sound RAM. It
 * sets timer A to interrupt at level 3 with the prescale the title left in
 * the mailbox, opens fast interrupts, tells the SH-4 by its CPU-to-CPU
 * interrupt, and then idles; each fast interrupt reads its level, counts a
 * tick (which also steps the tune, tune.c), clears timer A's pending bit
 * and acknowledges; the idle loop lays out the tune's samples once the title
 * asks for it. Only 8- and 32-bit accesses: the sound CPU has no halfword
 * transfers. */
#include "mailbox.h"

typedef unsigned int u32;

/* The sound chip's registers as the sound CPU addresses them. */
#define REG(offset) (*(volatile u32 *)(0x00800000u + (offset)))
#define TIMER_A 0x2890u
#define SCIEB 0x289Cu
#define SCIPD 0x28A0u
#define SCIRE 0x28A4u
#define SCILV0 0x28A8u
#define SCILV1 0x28ACu
#define SCILV2 0x28B0u
#define MCIPD 0x28B8u
#define LEVEL 0x2D00u
#define ACK 0x2D04u
#define BIT_CPU (1u << 5)
#define BIT_TIMER_A (1u << 6)

#define MB(i) (((volatile u32 *)SOUND_MAILBOX)[i])

void fiq_enable(void);
void tune_poll(void);
void tune_tick(void);

void driver_main(void) {
  MB(MB_STATE) = SOUND_BOOTED;
  /* Timer A's level, bit by bit over the three level registers. */
  REG(SCILV0) = (SOUND_TIMER_LEVEL & 1) ? BIT_TIMER_A : 0;
  REG(SCILV1) = (SOUND_TIMER_LEVEL & 2) ? BIT_TIMER_A : 0;
  REG(SCILV2) = (SOUND_TIMER_LEVEL & 4) ? BIT_TIMER_A : 0;
  REG(SCIRE) = 0x7FF;
  REG(TIMER_A) = (MB(MB_PRESCALE) & 7) << 8; /* counting from 0 */
  REG(SCIEB) = BIT_TIMER_A;
  fiq_enable();
  MB(MB_STATE) = SOUND_RUNNING;
  REG(MCIPD) = BIT_CPU;
  for (;;) {
    MB(MB_IDLE) = MB(MB_IDLE) + 1;
    tune_poll();
  }
}

void fiq_body(void) {
  const u32 level = REG(LEVEL);
  MB(MB_LEVEL) = level;
  if (level == SOUND_TIMER_LEVEL) {
    MB(MB_TICKS) = MB(MB_TICKS) + 1;
    tune_tick();
  } else MB(MB_OTHER) = MB(MB_OTHER) + 1;
  REG(SCIRE) = BIT_TIMER_A;
  MB(MB_STILL_PENDING) = MB(MB_STILL_PENDING) | (REG(SCIPD) & BIT_TIMER_A);
  REG(ACK) = 1;
}
