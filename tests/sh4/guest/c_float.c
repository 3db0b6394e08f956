/* Floating point: float and double arithmetic, conversions and compares. With -m4 it runs on the FPU (double by default, single where the
   code says float); with -m4-nofpu on the library's soft float. */
#include "guest.h"

/* Stores floating-point results as bit patterns, so that comparing result also shows differences
   in the last bit or in the sign of zero. putd and main append through the shared index k: a float
   takes one word, a double two, low half first. */
static unsigned fbits(float f) { union { float f; unsigned u; } v = {f}; return v.u; }
static unsigned long long dbits(double d) { union { double d; unsigned long long u; } v = {d}; return v.u; }

unsigned result[128];
static int k;
static void putd(double d) { unsigned long long u = dbits(d); result[k++] = (unsigned)u; result[k++] = (unsigned)(u >> 32); }

static NOINLINE float poly(float x) { return ((0.25f * x - 1.5f) * x + 3.0f) * x - 0.125f; }
static NOINLINE double dpoly(double x) { return ((0.25 * x - 1.5) * x + 3.0) * x - 0.125; }

int main(void) {
  float f = OPAQUE(1.0f);
  for (int i = 0; i < 10; i++) f = f * 1.37f + 0.1f / (f + 1.0f);
  result[k++] = fbits(f);
  double d = OPAQUE(1.0);
  for (int i = 0; i < 10; i++) d = d * 1.37 + 0.1 / (d + 1.0);
  putd(d);
  for (int i = -3; i < 4; i++) result[k++] = fbits(poly((float)i * 0.7f));
  for (int i = -3; i < 4; i++) putd(dpoly(i * 0.7));
  float vals[] = {0.0f, -0.0f, 1.5f, -1.5f, 2.5f, -2.7f, 1e9f, -1e9f, 123456.789f, 3.4e38f};
  for (int i = 0; i < 10; i++) {
    float v = OPAQUE(vals[i]);
    /* Values beyond 2e9 in size, such as 3.4e38, are replaced by 0, because C leaves converting a
       float outside the int range undefined. */
    result[k++] = (unsigned)(int)(v < 2e9f && v > -2e9f ? v : 0.0f);
    result[k++] = fbits((float)(double)v * 0.5f);
    /* Packs four compares into bits 0 to 3: 1.5 gives 14 and -0.0 gives 5. */
    result[k++] = (v < 1.0f) | (v == 1.5f) << 1 | (v >= -1.5f) << 2 | (v > 0.0f) << 3;
  }
  /* 16777217 is 2^24 + 1, which needs one bit more than a float's significand has, so its float
     conversion rounds while the double stays exact. */
  int ints[] = {0, 1, -1, 16777217, -16777217, 0x7FFFFFFF, -0x7FFFFFFF - 1};
  for (int i = 0; i < 7; i++) {
    int v = OPAQUE(ints[i]);
    result[k++] = fbits((float)v);
    putd((double)v);
  }
  result[k++] = fbits((float)OPAQUE(0.1));
  putd((double)OPAQUE(0.1f));
  /* The product would be 1e310, beyond the range of double, so it overflows to infinity. */
  putd(OPAQUE(1e300) * OPAQUE(1e10));
  putd(OPAQUE(1.0) / OPAQUE(3.0));
  result[k++] = fbits(OPAQUE(1.0f) / OPAQUE(0.0f));
  return k * 4;
}
