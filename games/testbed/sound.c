/* The test title's sound part: holds the sound CPU, moves its sound driver
 * (games/testbed/arm) into sound RAM by G2 DMA, leaves the timer's prescale in
 * the mailbox, releases the sound CPU through 0x2C00, waits for the driver's
 * interrupt toward the SH-4 (33) and for its timer-A ticks, and reports what
 * it read back on the serial port. Every wait is bounded and polls; the
 * interrupts are never delivered to a handler. */
#include "arm/mailbox.h"

typedef unsigned int u32;

#define REG32(a) (*(volatile u32 *)(a))

void serial_text(const char *s);
void serial_hex(u32 v);
void serial_put(u32 c);
void cpu_sleep(void);
extern const u32 sound_driver[], sound_driver_end[];

/* The sound chip's registers, sound RAM and the mailbox, uncached. */
#define AICA(offset) REG32(0xa0700000u + (offset))
#define SOUND_RAM(address) REG32(0xa0800000u + (address))
#define MAILBOX(word) SOUND_RAM(SOUND_MAILBOX + 4 * (word))
#define MCIEB 0x28b4u
#define MCIRE 0x28bcu
#define ARM_RESET 0x2c00u
#define BIT_CPU (1u << 5)

/* G2 DMA channel 0 and the interrupt status words. */
#define G2_STAG 0xa05f7800u
#define G2_STAR 0xa05f7804u
#define G2_LEN 0xa05f7808u
#define G2_DIR 0xa05f780cu
#define G2_TSEL 0xa05f7810u
#define G2_EN 0xa05f7814u
#define G2_ST 0xa05f7818u
#define G2_END_DISABLE 0x80000000u
#define ISTNRM 0xa05f6900u
#define ISTEXT 0xa05f6904u
#define IRQ_G2_CHANNEL0 (1u << 15) /* interrupt 15 */
#define IRQ_SOUND (1u << 1)        /* interrupt 33 */

#define SOUND_PRESCALE 0u /* a timer-A count every sample: a tick every 256 samples */
#define SOUND_TICKS 4u
/* Each pass sleeps until the machine's next event, at most one sample. */
#define SOUND_WAIT_PASSES 20000u

static void tell(const char *what, u32 v) {
  serial_text(what);
  serial_hex(v);
}

static int wait_status(u32 address, u32 bit) {
  for (u32 pass = 0; !(REG32(address) & bit); ++pass) {
    if (pass == SOUND_WAIT_PASSES) return 0;
    cpu_sleep();
  }
  return 1;
}

static u32 __attribute__((noinline)) move_driver(void) {
  const u32 bytes = (u32)sound_driver_end - (u32)sound_driver;
  REG32(ISTNRM) = IRQ_G2_CHANNEL0;
  REG32(G2_STAG) = 0x00800000u;
  REG32(G2_STAR) = (u32)sound_driver & 0x1fffffffu;
  REG32(G2_LEN) = G2_END_DISABLE | bytes;
  REG32(G2_DIR) = 0;
  REG32(G2_TSEL) = 0;
  REG32(G2_EN) = 1;
  REG32(G2_ST) = 1;
  if (!wait_status(ISTNRM, IRQ_G2_CHANNEL0)) {
    serial_text("sound: no end of the G2 DMA transfer\n");
    return 0;
  }
  REG32(ISTNRM) = IRQ_G2_CHANNEL0;
  const volatile u32 *moved = (const volatile u32 *)0xa0800000u;
  u32 same = 0;
  for (u32 i = 0; i < SOUND_DRIVER_BYTES / 4; ++i) same += moved[i] == sound_driver[i];
  tell("sound: driver moved by G2 DMA, bytes ", bytes);
  tell(", words matching ", same);
  serial_put('\n');
  return same == SOUND_DRIVER_BYTES / 4;
}

void sound_run(void) {
  AICA(ARM_RESET) = 1;
  if (!move_driver()) return;
  for (u32 i = 0; i < SOUND_MAILBOX_WORDS; ++i) MAILBOX(i) = 0;
  MAILBOX(MB_PRESCALE) = SOUND_PRESCALE;
  AICA(MCIEB) = BIT_CPU;
  AICA(ARM_RESET) = 0;
  const int told = wait_status(ISTEXT, IRQ_SOUND);
  tell("sound: driver state ", MAILBOX(MB_STATE));
  if (!told) {
    serial_text(", no interrupt from the sound CPU\n");
    return;
  }
  AICA(MCIRE) = BIT_CPU;
  tell(", interrupt 33 from the sound CPU, cleared ", (REG32(ISTEXT) & IRQ_SOUND) == 0);
  serial_put('\n');
  for (u32 pass = 0; MAILBOX(MB_TICKS) < SOUND_TICKS && pass < SOUND_WAIT_PASSES; ++pass) cpu_sleep();
  tell("sound: timer ticks ", MAILBOX(MB_TICKS));
  tell(", level ", MAILBOX(MB_LEVEL));
  tell(", other ", MAILBOX(MB_OTHER));
  tell(", left pending ", MAILBOX(MB_STILL_PENDING));
  serial_put('\n');
}
