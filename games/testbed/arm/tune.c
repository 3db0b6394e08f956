/* The sound driver's tune: seven notes, alternately from a 16-bit PCM sample
 * on channel 0 and from a 4-bit ADPCM sample on channel 1, each with an
 * attack, a decay and a release; channel 1 also sends to the effects DSP,
 * whose echo (echo.c) repeats its notes. The title asks for the tune through
 * the mailbox (MB_TUNE = TUNE_ASKED); the idle loop then lays out both
 * samples in sound RAM (the ADPCM one encoded here from the same waveform)
 * and starts the echo, and the timer-A ticks (every 256 output samples) key
 * the notes on and off. Asked again once played, the tune starts over. Only
 * 8- and 32-bit accesses: the sound CPU has no halfword transfers. */
#include "mailbox.h"

typedef unsigned int u32;

#define REG(offset) (*(volatile u32 *)(0x00800000u + (offset)))
#define CHANNEL(c, offset) REG((c) * 0x80u + (offset))
#define RAM(address) (*(volatile u32 *)(address))
#define MB(i) (((volatile u32 *)SOUND_MAILBOX)[i])
#define MASTER 0x2800u

/* One cycle of the waveform: a fundamental with a little of its second and
 * third harmonics, 128 samples. */
#define CYCLE 128u
static const int wave[CYCLE] = {
    0, 928, 1847, 2750, 3630, 4478, 5288, 6054, 6770, 7430, 8032, 8571,
    9045, 9452, 9793, 10067, 10275, 10420, 10504, 10531, 10504, 10428, 10308, 10149,
    9956, 9736, 9493, 9234, 8962, 8683, 8402, 8121, 7846, 7579, 7321, 7075,
    6842, 6623, 6416, 6223, 6040, 5867, 5703, 5543, 5387, 5231, 5072, 4908,
    4737, 4555, 4361, 4152, 3928, 3686, 3427, 3149, 2854, 2541, 2211, 1867,
    1510, 1143, 766, 385, 0, -385, -766, -1143, -1510, -1867, -2211, -2541,
    -2854, -3149, -3427, -3686, -3928, -4152, -4361, -4555, -4737, -4908, -5072, -5231,
    -5387, -5543, -5703, -5867, -6040, -6223, -6416, -6623, -6842, -7075, -7321, -7579,
    -7846, -8121, -8402, -8683, -8962, -9234, -9493, -9736, -9956, -10149, -10308, -10428,
    -10504, -10531, -10504, -10420, -10275, -10067, -9793, -9452, -9045, -8571, -8032, -7430,
    -6770, -6054, -5288, -4478, -3630, -2750, -1847, -928,
};

/* Where the samples lie in sound RAM, above the mailbox. The PCM sample is
 * one cycle, looped whole; the ADPCM one is eight cycles, looped over the
 * last four, by when the decoder's step has settled. */
#define PCM_AT 0x20000u
#define ADPCM_AT 0x21000u
#define ADPCM_LENGTH (8 * CYCLE)
#define ADPCM_LOOP (4 * CYCLE)

/* Pitches as OCT << 11 | FNS: the sample's cycle at 44,100 / 128 Hz × step /
 * 1024, with the step (1024 + FNS) << OCT. */
#define C5 (0u << 11 | 531u) /* 523.19 Hz */
#define E5 (0u << 11 | 935u) /* 659.12 Hz */
#define G5 (1u << 11 | 141u) /* 783.94 Hz */
#define C6 (1u << 11 | 531u) /* 1046.38 Hz */

struct note {
  u32 pitch;
  u32 adpcm; /* 0: the PCM sample on channel 0; 1: the ADPCM one on channel 1 */
  u32 ticks; /* from key on to key off */
};

static const struct note notes[TUNE_NOTES] = {
    {C5, 0, 40}, {E5, 1, 40}, {G5, 0, 40}, {C6, 1, 40}, {G5, 0, 40}, {E5, 1, 40}, {C5, 0, 80},
};
#define GAP 8u   /* ticks from a key off to the next key on */
#define TAIL 40u /* ticks after the last note, for its release */

/* ADPCM: a 3-bit magnitude scales the step, which the same magnitude then
 * grows or shrinks. The encoder tries the 16 codes and keeps the one whose
 * decoded value comes closest, tracking the decoder's predictor and step. */
static const int adpcm_delta[8] = {1, 3, 5, 7, 9, 11, 13, 15};
static const int adpcm_scale[8] = {230, 230, 230, 230, 307, 409, 512, 614};

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static u32 adpcm_code(int target, int *x, int *k) {
  u32 best = 0;
  int best_error = 0x7FFFFFFF, best_x = *x;
  for (u32 code = 0; code < 16; ++code) {
    int delta = (*k * adpcm_delta[code & 7]) >> 3;
    if (delta > 32767) delta = 32767;
    int next = clamp(code & 8 ? *x - delta : *x + delta, -32768, 32767);
    int error = next > target ? next - target : target - next;
    if (error < best_error) {
      best_error = error;
      best = code;
      best_x = next;
    }
  }
  *x = best_x;
  *k = clamp((*k * adpcm_scale[best & 7]) >> 8, 127, 24576);
  return best;
}

static void lay_out_samples(void) {
  for (u32 i = 0; i < CYCLE; i += 2)
    RAM(PCM_AT + 2 * i) = ((u32)wave[i] & 0xFFFFu) | (u32)wave[i + 1] << 16;
  int x = 0, k = 127;
  for (u32 i = 0; i < ADPCM_LENGTH; i += 8) {
    u32 word = 0;
    for (u32 n = 0; n < 8; ++n) word |= adpcm_code(wave[(i + n) % CYCLE], &x, &k) << (4 * n);
    RAM(ADPCM_AT + i / 2) = word;
  }
}

/* KYONB, loop, the format, SA bits 22-16. */
static u32 key_register(u32 adpcm) {
  return 0x4000u | 0x200u | (adpcm ? 2u << 7 | ADPCM_AT >> 16 : PCM_AT >> 16);
}

static void key_on(const struct note *n) {
  const u32 c = n->adpcm;
  CHANNEL(c, 0x04) = (n->adpcm ? ADPCM_AT : PCM_AT) & 0xFFFFu;
  CHANNEL(c, 0x08) = n->adpcm ? ADPCM_LOOP : 0;
  CHANNEL(c, 0x0C) = n->adpcm ? ADPCM_LENGTH : CYCLE;
  CHANNEL(c, 0x10) = 0u << 11 | 14u << 6 | 24u; /* D2R 0, D1R 14, AR 24 */
  CHANNEL(c, 0x14) = 15u << 10 | 6u << 5 | 20u; /* no key scaling, DL 6, RR 20 */
  CHANNEL(c, 0x18) = n->pitch;
  CHANNEL(c, 0x1C) = 0;                         /* no LFO */
  CHANNEL(c, 0x20) = n->adpcm ? 11u << 4 : 0;   /* ADPCM: IMXL 11 to MIXS[0] */
  CHANNEL(c, 0x24) = 15u << 8;                  /* DISDL 15, centred */
  CHANNEL(c, 0x28) = 0x20u;                     /* TL 0, filter off */
  CHANNEL(c, 0x00) = key_register(c);
  CHANNEL(c, 0x00) = key_register(c) | 0x8000u; /* KYONEX */
}

static void key_off(const struct note *n) {
  CHANNEL(n->adpcm, 0x00) = (key_register(n->adpcm) & ~0x4000u) | 0x8000u;
}

static volatile u32 laid_out;
static u32 note, ticks;

void echo_start(void);

void tune_poll(void) {
  if (laid_out || MB(MB_TUNE) != TUNE_ASKED) return;
  lay_out_samples();
  echo_start();
  REG(MASTER) = 15; /* MVOL 15 */
  laid_out = 1;
}

/* One timer tick: a note keyed on at its first tick sounds until its key
 * off, then GAP ticks pass before the next one; TAIL ticks after the last
 * note the tune is over, and a tick that finds it asked for again starts it
 * from its first note. */
void tune_tick(void) {
  if (!laid_out || MB(MB_TUNE) == TUNE_PLAYED) return;
  if (note == TUNE_NOTES) {
    if (MB(MB_TUNE) == TUNE_ASKED) {
      note = 0;
      ticks = 0;
    } else {
      if (++ticks == TAIL) MB(MB_TUNE) = TUNE_PLAYED;
      return;
    }
  }
  const struct note *n = &notes[note];
  if (ticks == 0) {
    key_on(n);
    MB(MB_TUNE) = TUNE_PLAYING;
    MB(MB_NOTES) = note + 1;
  }
  ++ticks;
  if (ticks == n->ticks) {
    key_off(n);
  } else if (ticks == n->ticks + GAP) {
    ++note;
    ticks = 0;
  }
}
