/* Single and double precision arithmetic, conversions and compares, with the
   mode switches that GCC emits around single-precision work (-m4 runs with
   FPSCR.PR = 1 and toggles it). */
#include "guest.h"

/* Runs float and double arithmetic on values hidden from the compiler and appends the raw bits to
   result through out, outf and outd. A word's position is its only label, so adding, dropping or
   moving a call shifts all the later ones. A float takes one word and a double two; the whole run
   writes 67 of the 256. */
DEFINE_RESULT

static unsigned n_out;
/* Words past the end of the buffer are dropped. */
static void out(unsigned v) { if (n_out < RESULT_WORDS) result[n_out++] = v; }
static void outf(float f) { union { float f; unsigned u; } x = {f}; out(x.u); }
/* High half first: 1.0 would give 0x3FF00000, then 0. */
static void outd(double d) { union { double d; unsigned long long u; } x = {d}; out((unsigned)(x.u >> 32)); out((unsigned)x.u); }

__attribute__((noinline)) float poly(float x) { return ((0.25f * x - 1.5f) * x + 3.0f) * x - 0.125f; }
__attribute__((noinline)) double dpoly(double x) { return ((0.25 * x - 1.5) * x + 3.0) * x - 0.125; }
__attribute__((noinline)) float fsqrt_(float x) { return __builtin_sqrtf(x); }
__attribute__((noinline)) double dsqrt_(double x) { return __builtin_sqrt(x); }

struct vec { float x, y, z, w; };
__attribute__((noinline)) float dot(const struct vec* a, const struct vec* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

__attribute__((noinline)) void copy_doubles(double* dst, const double* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i] * 0.5 + 1.0;
}

int main(void) {
  float f = OPAQUE(1.0f);
  for (int i = 0; i < 12; ++i) {
    f = poly(f) / 3.0f + 0.1f;
    outf(f);
  }
  double d = OPAQUE(1.0);
  for (int i = 0; i < 8; ++i) {
    d = dpoly(d) / 3.0 + 0.1;
    outd(d);
  }
  outf(fsqrt_(OPAQUE(2.0f)));
  outd(dsqrt_(OPAQUE(2.0)));
  outf(OPAQUE(1.0f) / OPAQUE(3.0f));
  outd(OPAQUE(1.0) / OPAQUE(3.0));
  /* Conversion truncates towards zero: -7, stored as 0xFFFFFFF9. */
  out((unsigned)(int)OPAQUE(-7.75f));
  out((unsigned)(int)OPAQUE(123456.9));
  /* The integer needs 27 bits and a float holds 24, so this rounds to -123456792; the double below
     is exact. */
  outf((float)OPAQUE(-123456789));
  outd((double)OPAQUE(-123456789));
  outf((float)OPAQUE(3.14159265358979));
  outd((double)OPAQUE(2.71828f));
  float a = OPAQUE(2.5f), b = OPAQUE(-2.5f);
  out(a > b); out(a < b); out(a == -b); out(__builtin_fabsf(b) == a);
  double da = OPAQUE(1e300), db = OPAQUE(1e-300);
  /* 1e301 still fits, while 1e-600 is below the smallest denormal and becomes 0. */
  outd(da * OPAQUE(10.0)); outd(db * db); out(da > db);
  struct vec v1 = {OPAQUE(1.5f), 2.0f, -3.0f, 0.25f}, v2 = {4.0f, OPAQUE(-1.0f), 0.5f, 8.0f};
  /* 6 - 2 - 1.5 + 2 = 4.5. */
  outf(dot(&v1, &v2));
  double src[6] = {OPAQUE(1.0), 2.5, -3.25, 1e10, -1e-10, 0.0}, dst[6];
  copy_doubles(dst, src, 6);
  for (int i = 0; i < 6; ++i) outd(dst[i]);
  float acc = 0.0f;
  for (int i = 1; i <= 50; ++i) acc += 1.0f / (float)OPAQUE(i);
  outf(acc);
  double dacc = 0.0;
  for (int i = 1; i <= 50; ++i) dacc += 1.0 / (double)OPAQUE(i);
  outd(dacc);
  return 0;
}
