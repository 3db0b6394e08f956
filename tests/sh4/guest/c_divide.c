/* Division and remainder, signed and unsigned, 32- and 16-bit. */
#include "guest.h"

static const int sval[] = {0, 1, -1, 7, -7, 100, -100, 12345678, -12345678, 0x7FFFFFFF, -0x7FFFFFFF - 1, 65536, -3};
static const int sdiv[] = {1, -1, 2, -2, 3, 7, -7, 10, 1000, -65536, 0x7FFFFFFF, 13};

/* 13 x 12 pairs of three words, less the one pair left out, then 10. */
unsigned result[480];

int main(void) {
  int k = 0;
  for (unsigned i = 0; i < sizeof sval / sizeof sval[0]; i++) {
    for (unsigned j = 0; j < sizeof sdiv / sizeof sdiv[0]; j++) {
      int a = OPAQUE(sval[i]), b = OPAQUE(sdiv[j]);
      if (a == -0x7FFFFFFF - 1 && b == -1) continue;
      result[k++] = (unsigned)(a / b);
      result[k++] = (unsigned)(a % b);
      unsigned ua = (unsigned)a, ub = (unsigned)b;
      result[k++] = ua / ub ^ (ua % ub) * 3u;
    }
  }
  for (int i = 0; i < 10; i++) {
    short a = OPAQUE((short)(i * 3001 - 15000));
    short b = OPAQUE((short)(i * 7 - 30));
    if (b == 0) b = 1;
    result[k++] = (unsigned)(a / b) ^ (unsigned)(a % b) << 16;
  }
  return k * 4;
}
