/* Matrix products in integers and floats, with accumulation loops. */
#include "guest.h"

#define N 8
static int ia[N][N], ib[N][N], ic[N][N];
static float fa[N][N], fb[N][N], fc[N][N];

/* Reading the value back through the union gives the float's bit pattern, so a difference of one
   rounding step shows up in the result. */
static unsigned fbits(float f) { union { float f; unsigned u; } v = {f}; return v.u; }

static NOINLINE void imul(void) {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      int s = 0;
      for (int t = 0; t < N; t++) s += ia[i][t] * ib[t][j];
      ic[i][j] = s;
    }
}

static NOINLINE void fmul(void) {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      float s = 0.0f;
      for (int t = 0; t < N; t++) s += fa[i][t] * fb[t][j];
      fc[i][j] = s;
    }
}

unsigned result[160];

int main(void) {
  int k = 0;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      /* The entries stay in -5..5 and those of ib in -6..6, so a sum of eight products is at most
         240 in size. With i = 1 and j = 2, 13 % 11 - 5 gives 2 - 5 = -3. */
      ia[i][j] = (i * 7 + j * 3) % 11 - 5;
      ib[i][j] = (i * 5 + j * 9) % 13 - 6;
      fa[i][j] = (float)ia[i][j] * 0.3f + 0.01f * (float)j;
      fb[i][j] = (float)ib[i][j] * 0.7f - 0.02f * (float)i;
    }
  imul();
  fmul();
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) result[k++] = (unsigned)ic[i][j];
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) result[k++] = fbits(fc[i][j]);
  /* k is 128 here, so 512 bytes count as output. */
  return k * 4;
}
