/* The sound driver's echo: a program for the sound chip's effects DSP that
 * repeats what channel 1 (the tune's ADPCM notes) sends to it a quarter of
 * a second later, at half its level, and feeds a quarter of each repeat
 * back into the delay, so every later repeat is 12 dB quieter than the one
 * before. The delay line is a ring of 16K words in sound RAM; a word of the
 * ring holds the DSP's 16-bit memory format, in which 0x0000 is not silence
 * but half of full scale, so the ring is filled with the format's zero
 * (0x6000) before the program is written.
 *
 * The program, one sample of it (MIXS[0] is channel 1's send, MEMS[0] a
 * copy of what the ring held D samples ago):
 *   step 1: read the ring at MADRS[0] = D
 *   step 3: MEMS[0] = what step 1 read
 *   step 4: ACC = MEMS[0] x COEF[4] (the repeat's level, 1/2)
 *   step 5: EFREG[0] = the repeat; ACC = MEMS[0] x COEF[5] (feedback, 1/4)
 *   step 6: ACC = MIXS[0] x COEF[6] (about 1) + ACC
 *   step 7: write the ring at MADRS[1] = 0: the send and the feedback
 * Memory accesses happen on odd steps only, and a step's result is what the
 * next step sees, hence the spacing. EFREG[0] goes to both sides at full
 * level. Only 8- and 32-bit accesses: the sound CPU has no halfword
 * transfers. */

typedef unsigned int u32;

#define REG(offset) (*(volatile u32 *)(0x00800000u + (offset)))
#define RAM(address) (*(volatile u32 *)(address))
#define RING 0x2804u
#define EFFECT_OUT(n) REG(0x2000u + 4 * (n))
#define COEF(s) REG(0x3000u + 4 * (s))
#define MADRS(a) REG(0x3200u + 4 * (a))
#define MPRO(s, w) REG(0x3400u + 16 * (s) + 4 * (w))

#define ECHO_RING_AT 0x40000u /* above the tune's samples */
#define ECHO_RING_WORDS 32768u /* RBL 2 */
#define ECHO_DELAY 24576u      /* samples: two notes of the tune */
#define FORMAT_ZERO 0x6000u

/* MPRO fields. */
#define XSEL (1u << 15)
#define Y_COEF (1u << 13)
#define IRA(n) ((u32)(n) << 7)
#define IRA_MIXS(n) IRA(0x20 + (n))
#define IRA_ZERO IRA(0x32)
#define IWT (1u << 6)
#define MWT (1u << 14)
#define MRD (1u << 13)
#define EWT (1u << 12)
#define BSEL (1u << 0)
#define ZERO (1u << 1)
#define MASA(n) ((u32)(n) << 9)

/* COEF values: 13 bits above three zero bits. */
#define HALF 0x4000u
#define EIGHTH 0x1000u
#define NEARLY_ONE 0x7ff8u /* 4095 / 4096 */

struct step {
  u32 number;
  u32 w1, w2, w3; /* w0 (the TEMP fields) is 0 in every step */
};

static const struct step program[] = {
    {1, 0, MRD | ZERO, MASA(0)},
    {3, IWT, ZERO, 0},
    {4, XSEL | Y_COEF | IRA(0), ZERO, 0},
    {5, XSEL | Y_COEF | IRA(0), EWT | ZERO, 0},
    {6, XSEL | Y_COEF | IRA_MIXS(0), BSEL, 0},
    {7, XSEL | IRA_ZERO, MWT | BSEL, MASA(1)},
};

void echo_start(void) {
  for (u32 i = 0; i < ECHO_RING_WORDS / 2; ++i) RAM(ECHO_RING_AT + 4 * i) = FORMAT_ZERO << 16 | FORMAT_ZERO;
  REG(RING) = 2u << 13 | ECHO_RING_AT / 2048; /* RBL 2, RBP */
  COEF(4) = HALF;
  COEF(5) = EIGHTH;
  COEF(6) = NEARLY_ONE;
  MADRS(0) = ECHO_DELAY;
  MADRS(1) = 0;
  EFFECT_OUT(0) = 15u << 8; /* EFSDL 15, centred */
  for (u32 i = 0; i < sizeof program / sizeof program[0]; ++i) {
    const struct step *s = &program[i];
    MPRO(s->number, 1) = s->w1;
    MPRO(s->number, 2) = s->w2;
    MPRO(s->number, 3) = s->w3;
  }
}
