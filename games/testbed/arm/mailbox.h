/* The mailbox between the test title and its sound driver: 32-bit words in
 * sound RAM at SOUND_MAILBOX as the sound CPU addresses it (the SH-4 sees
 * sound RAM from 0x00800000). The title holds the sound CPU, moves the
 * driver's image of SOUND_DRIVER_BYTES to sound RAM address 0, clears the
 * mailbox and fills in the timer's prescale, then releases the sound CPU.
 * Plain C, shared by the driver, the title and the host's tests. */
#ifndef TESTBED_SOUND_MAILBOX_H
#define TESTBED_SOUND_MAILBOX_H

#define SOUND_DRIVER_BYTES 0x1000u
#define SOUND_MAILBOX 0x00010000u
#define SOUND_MAILBOX_WORDS 9u

/* Word indices. */
#define MB_STATE 0u        /* the driver: how far it got (SOUND_BOOTED, SOUND_RUNNING) */
#define MB_PRESCALE 1u     /* the title: timer A's prescale, 0-7 (2^p samples a count) */
#define MB_TICKS 2u        /* the driver: timer-A fast interrupts taken at level 3 */
#define MB_LEVEL 3u        /* the driver: the level the last one read at 0x2D00 */
#define MB_OTHER 4u        /* the driver: fast interrupts at any other level */
#define MB_STILL_PENDING 5u /* the driver: timer A's pending bit as read after clearing it, ORed */
#define MB_IDLE 6u         /* the driver: passes of its idle loop */
#define MB_TUNE 7u         /* the title asks for the tune (TUNE_ASKED, again once played); the driver: how far it got */
#define MB_NOTES 8u        /* the driver: notes of the tune keyed on so far */

#define SOUND_BOOTED 1u    /* running from address 0, stacks set */
#define SOUND_RUNNING 2u   /* timer A started, fast interrupts open, SH-4 told */

#define TUNE_ASKED 1u      /* the title: play the tune */
#define TUNE_PLAYING 2u    /* its samples laid out, its first note keyed on */
#define TUNE_PLAYED 3u     /* every note keyed on and off, the last release over */
#define TUNE_NOTES 7u

/* Timer A's interrupt level, set by the driver in SCILV0-2. */
#define SOUND_TIMER_LEVEL 3u

#endif
