/* 64-bit integers: multiply, shifts, compares. (libgcc's 64-bit division is
   position-independent code that needs a GOT this freestanding link lacks.) */
#include "guest.h"

unsigned result[128];

static void put64(int* k, unsigned long long v) {
  result[(*k)++] = (unsigned)v;
  result[(*k)++] = (unsigned)(v >> 32);
}

int main(void) {
  int k = 0;
  unsigned long long a = OPAQUE(0x123456789ABCDEF1ull);
  long long b = OPAQUE(-0x0FEDCBA987654321ll);
  put64(&k, a * (unsigned long long)b);
  for (int s = 0; s < 64; s += 9) {
    put64(&k, a << s);
    put64(&k, a >> s);
    put64(&k, (unsigned long long)(b >> s));
  }
  put64(&k, (unsigned long long)((long long)OPAQUE(-5) * (long long)OPAQUE(0x7FFFFFFF)));
  put64(&k, (unsigned long long)OPAQUE(0xFFFFFFFFu) * OPAQUE(0xFFFFFFFFu));
  result[k++] = a > (unsigned long long)b;
  result[k++] = (long long)a > b;
  result[k++] = (unsigned)(b >> 63);
  unsigned long long x = 1;
  for (int i = 0; i < 20; i++) x = x * 3 + (x >> 7);
  put64(&k, x);
  return k * 4;
}
