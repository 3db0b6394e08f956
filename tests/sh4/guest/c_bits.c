/* Counting bits, bit fields, byte order and packing. */
#include "guest.h"

/* Runs bit counts and a byte swap over a word that is scrambled each round, then bit-field
   updates, then byte sign extension, appending every value to result; main returns the number of
   bytes filled. */
struct fields { unsigned a : 3; unsigned b : 7; signed c : 5; unsigned d : 17; };

static NOINLINE int popcount(unsigned x) { int n = 0; while (x) { x &= x - 1; n++; } return n; }
/* Zero has to return early, because shifting it would never bring up the top bit. */
static NOINLINE int clz(unsigned x) { int n = 0; if (!x) return 32; while (!(x & 0x80000000u)) { x <<= 1; n++; } return n; }
static NOINLINE unsigned bswap(unsigned x) { return x >> 24 | (x >> 8 & 0xFF00u) | (x << 8 & 0xFF0000u) | x << 24; }

unsigned result[96];

int main(void) {
  int k = 0;
  unsigned x = OPAQUE(0x9E3779B9u);
  for (int i = 0; i < 12; i++) {
    result[k++] = (unsigned)popcount(x) | (unsigned)clz(x >> i) << 8;
    result[k++] = bswap(x);
    x = x * 0x01000193u ^ (x >> 13);
  }
  struct fields f = {0};
  for (int i = 0; i < 10; i++) {
    f.a += (unsigned)i;
    f.b ^= (unsigned)(i * 37);
    /* c holds -16 to 15, so the sixth subtraction stores -18 as 14. */
    f.c -= 3;
    f.d += 40000u;
    result[k++] = f.a | f.b << 3 | (unsigned)(f.c & 31) << 10 | (unsigned)f.d << 15;  /* d is promoted to int */
    result[k++] = (unsigned)(int)f.c;
  }
  unsigned char bytes[8] = {1, 0x80, 0xFF, 0x7F, 0x10, 0x20, 0xFE, 0x01};
  for (int i = 0; i < 8; i++) result[k++] = (unsigned)(int)(signed char)bytes[i] + bytes[(i + 1) & 7] * 256u;
  return k * 4;
}
