/* The test title's tune: asks the sound driver (games/testbed/arm/tune.c)
 * through the mailbox for its seven notes and goes on while they play; asks
 * again, when a part wants the tune to go on, each time it has been played;
 * and at the end sleeps until the driver reports it played (bounded) and
 * prints how far it got. */
#include "arm/mailbox.h"

typedef unsigned int u32;

#define MAILBOX(word) (*(volatile u32 *)(0xa0800000u + SOUND_MAILBOX + 4 * (word)))

void serial_text(const char *s);
void serial_hex(u32 v);
void serial_put(u32 c);
void cpu_sleep(void);

/* Each pass sleeps until the machine's next event, at most one sample; the tune
 * takes about 2.4 seconds (106,000 samples). */
#define TUNE_WAIT_PASSES 400000u

void sound_tune_start(void) {
  if (MAILBOX(MB_STATE) != SOUND_RUNNING) {
    serial_text("sound: no driver for the tune\n");
    return;
  }
  MAILBOX(MB_TUNE) = TUNE_ASKED;
}

void sound_tune_again(void) {
  if (MAILBOX(MB_TUNE) == TUNE_PLAYED) MAILBOX(MB_TUNE) = TUNE_ASKED;
}

void sound_tune_end(void) {
  if (MAILBOX(MB_STATE) != SOUND_RUNNING) return;
  for (u32 pass = 0; MAILBOX(MB_TUNE) != TUNE_PLAYED && pass < TUNE_WAIT_PASSES; ++pass) cpu_sleep();
  serial_text("sound: tune state ");
  serial_hex(MAILBOX(MB_TUNE));
  serial_text(", notes ");
  serial_hex(MAILBOX(MB_NOTES));
  serial_put('\n');
}
