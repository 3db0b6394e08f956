/* Floating-point workload: double precision (the compiler's default mode),
   single precision in C (the compiler switches FPSCR.PR around it), and the
   assembly kernels of fp_kernels.S in single precision: FMAC dot products
   and 4x4 matrix transforms of vector arrays written out with FMUL/FMAC;
   with bench_mode = 1 (the console side only) the transforms use FTRV. */
#include "bench.h"

#ifndef FP_ROUNDS
#define FP_ROUNDS 800
#endif

#define VECTORS 2048

/* Assembly kernels (PR = 0 inside, restored on return). */
unsigned fp_transform(const float* matrix, const float* in, float* out, unsigned count);
unsigned fp_transform_ftrv(const float* matrix, const float* in, float* out, unsigned count);
unsigned fp_dot(const float* a, const float* b, unsigned count);

static unsigned fp_rounds = FP_ROUNDS;
static float vin[VECTORS * 4];
static float vout[VECTORS * 4];
static float matrix[16];
static double dwork[4096];

static unsigned bits_of(float f) {
  union {
    float f;
    unsigned u;
  } v = {f};
  return v.u;
}

static unsigned long long bits_of_double(double d) {
  union {
    double d;
    unsigned long long u;
  } v = {d};
  return v.u;
}

/* Double precision: a damped recurrence with divides and square-root-free
   Newton steps; values stay well inside the normal range. */
__attribute__((noinline)) static double double_work(double* w, unsigned n, double x) {
  for (unsigned i = 0; i < n; ++i) {
    x = x * 0.999 + 0.25 / (1.0 + x * x);
    w[i] = x;
  }
  double s = 0.0;
  for (unsigned i = 0; i < n; ++i) s = s * 0.5 + w[i] * w[(i * 7) & (n - 1)];
  return s + x;
}

/* Single precision in C. */
__attribute__((noinline)) static float float_work(const float* v, unsigned n, float acc) {
  for (unsigned i = 0; i + 4 <= n; i += 4) {
    float a = v[i] * 0.5f + v[i + 1] * 0.25f;
    float b = v[i + 2] - v[i + 3] * 0.125f;
    acc = acc * 0.75f + a * b;
  }
  return acc;
}

int main(void) {
  for (unsigned i = 0; i < VECTORS * 4; ++i) vin[i] = (float)(int)((i * 37u) % 101u) * 0.03125f - 1.5f;
  for (unsigned i = 0; i < 16; ++i) matrix[i] = (float)(int)((i * 5u) % 7u) * 0.125f - 0.25f;
  unsigned t = 0, d = 0, c = 0;
  unsigned long long dbl = 0;
  double x = 0.5;
  const unsigned rounds = RUNTIME(fp_rounds);
  const unsigned mode = RUNTIME(bench_mode);
  /* Chosen once: a call through a register loaded on two paths. */
  unsigned (*const transform)(const float*, const float*, float*, unsigned) =
      mode == 1 ? fp_transform_ftrv : fp_transform;
  for (unsigned r = 0; r < rounds; ++r) {
    for (unsigned k = 0; k < 8; ++k) {
      t += transform(matrix, vin, vout, VECTORS);
      d += fp_dot(vout, vin, VECTORS * 4);
    }
    x = double_work(dwork, 4096, x);
    dbl ^= bits_of_double(x);
    c += bits_of(float_work(vout, VECTORS * 4, (float)(int)r));
  }
  bench_result[0] = 0x66700000u; /* "fp" */
  bench_result[1] = t;
  bench_result[2] = d;
  bench_result[3] = (unsigned)dbl;
  bench_result[4] = (unsigned)(dbl >> 32);
  bench_result[5] = c;
  bench_result[6] = bits_of(vout[5]);
  bench_result[7] = rounds;
  bench_result[8] = mode;
  return 0;
}
