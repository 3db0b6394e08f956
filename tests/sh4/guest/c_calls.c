/* Calls: recursion, function pointers, structures by value, many arguments. */
#include "guest.h"

/* Fills result from plain and nested recursion, a small structure returned by value, a
   ten-argument call and calls through a table; main returns the number of bytes filled. */
struct pair { int a; short b; signed char c; unsigned char d; };

static NOINLINE unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static NOINLINE struct pair make_pair(int a, int b) {
  /* The casts keep only the low bits: a = -2500 and b = 0 store 25536 in b and 60 in both c and d. */
  struct pair p = {a * 3, (short)(b - 40000), (signed char)(a + b), (unsigned char)(a - b)};
  return p;
}

static NOINLINE int many(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j) {
  return a - b * 2 + c * 3 - d * 4 + e * 5 - f * 6 + g * 7 - h * 8 + i * 9 - j * 10;
}

static int add1(int x) { return x + 1; }
static int twice(int x) { return x * 2; }
static int neg(int x) { return -x; }
static int (*const table[3])(int) = {add1, twice, neg};

static NOINLINE int ackermann(int m, int n) {
  if (m == 0) return n + 1;
  if (n == 0) return ackermann(m - 1, 1);
  return ackermann(m - 1, ackermann(m, n - 1));
}

unsigned result[64];

int main(void) {
  int k = 0;
  for (unsigned i = 0; i < 15; i++) result[k++] = fib(i);
  for (int i = 0; i < 6; i++) {
    struct pair p = make_pair(i * 1000 - 2500, i * 7777);
    result[k++] = (unsigned)p.a ^ ((unsigned)(unsigned short)p.b << 8);
    result[k++] = (unsigned)(int)p.b + (unsigned)(int)p.c * 65536u + p.d;
  }
  /* The signs cancel those in many(), so the sum is 1 + 4 + 9 and so on up to 100, which is 385. */
  result[k++] = (unsigned)many(1, -2, 3, -4, 5, -6, 7, -8, 9, -10);
  result[k++] = (unsigned)many(100000, 3, 70000, 1, 2, 3, 4, 5, 6, 70000);
  int v = 5;
  /* The unsigned cast keeps the index within 0 to 2 when v + i is negative: -5 + 1 becomes
     4294967292, whose remainder 0 picks add1. */
  for (int i = 0; i < 20; i++) v = table[(unsigned)(v + i) % 3](v);
  result[k++] = (unsigned)v;
  result[k++] = (unsigned)ackermann(2, 3);
  result[k++] = (unsigned)ackermann(1, 10);
  return k * 4;
}
