/* Memory traffic: byte, word and long arrays, sorting, searching, copying. */
#include "guest.h"

static unsigned seed = 12345;
/* The unsigned product wraps modulo 2^32. The shift drops the low eight bits, which have short
   periods in such a generator. The three fills in main share this seed, so changing their order
   changes the data. */
static unsigned rnd(void) { seed = seed * 1103515245u + 12345u; return seed >> 8; }

static int ints[200];
static short shorts[100];
static signed char bytes[100];

static NOINLINE void isort(int* a, int n) {
  for (int i = 1; i < n; i++) {
    int v = a[i], j = i - 1;
    /* When j reaches -1 the value goes to index 0. The strict comparison leaves equal values in
       their order. */
    while (j >= 0 && a[j] > v) { a[j + 1] = a[j]; j--; }
    a[j + 1] = v;
  }
}

static NOINLINE void ssort(short* a, int n) {
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (a[j] < a[i]) { short t = a[i]; a[i] = a[j]; a[j] = t; }
}

static NOINLINE int bsearch_int(const int* a, int n, int key) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (a[mid] == key) return mid;
    if (a[mid] < key) lo = mid + 1; else hi = mid - 1;
  }
  /* A missing key gives a negative number that holds its insertion point: lo = 3 returns -4. */
  return -1 - lo;
}

static NOINLINE void copy_bytes(unsigned char* d, const unsigned char* s, int n) {
  /* The copy is reversed, so d and s must not overlap. */
  for (int i = 0; i < n; i++) d[i] = s[n - 1 - i];
}

unsigned result[64];

int main(void) {
  int k = 0;
  for (int i = 0; i < 200; i++) ints[i] = (int)(rnd() % 20001u) - 10000;
  for (int i = 0; i < 100; i++) shorts[i] = (short)rnd();
  for (int i = 0; i < 100; i++) bytes[i] = (signed char)rnd();
  isort(ints, 200);
  ssort(shorts, 100);
  unsigned h = 0;
  for (int i = 0; i < 200; i++) h = h * 31u + (unsigned)ints[i];
  result[k++] = h;
  h = 0;
  for (int i = 0; i < 100; i++) h = h * 17u + (unsigned)(int)shorts[i];
  result[k++] = h;
  int sum = 0;
  for (int i = 0; i < 100; i++) sum += bytes[i];
  result[k++] = (unsigned)sum;
  /* Odd i searches for a stored value plus one, which may be absent and then exercises the
     negative return. */
  for (int i = 0; i < 8; i++) result[k++] = (unsigned)bsearch_int(ints, 200, ints[i * 25] + (i & 1));
  unsigned char buf[37], out[37];
  for (int i = 0; i < 37; i++) buf[i] = (unsigned char)(i * 7 + 3);
  copy_bytes(out, buf, 37);
  /* Four bytes form a little-endian word, and out[36] stays out of the result. */
  for (int i = 0; i < 36; i += 4)
    result[k++] = out[i] | out[i + 1] << 8 | out[i + 2] << 16 | (unsigned)out[i + 3] << 24;
  result[k++] = (unsigned)ints[0] ^ (unsigned)ints[199];
  result[k++] = (unsigned)(int)shorts[0] ^ (unsigned)(int)shorts[99];
  return k * 4;
}
