/* Integer arithmetic, control flow, switches (jump tables), calls through
   pointers, recursion and 64-bit arithmetic from libgcc. */
#include "guest.h"

/* Jumps, calls, divisions, shifts and bit operations run on values hidden from the compiler, and
   out appends the answers to result. Position alone tells the checks apart, so the order of calls
   in main must stay as it is. Signed answers keep their two's complement bits, and 64-bit ones
   that need two words go out low word first. The run fills 45 of the 256 words. */
DEFINE_RESULT

static unsigned n_out;
static void out(unsigned v) { if (n_out < RESULT_WORDS) result[n_out++] = v; }

__attribute__((noinline)) int classify(int x, int y) {
  switch (x) {
    case 0: return y + 1;
    case 1: return y * 3;
    case 2: return y - 7;
    case 3: return y ^ 5;
    case 4: return y << 2;
    case 5: return 99;
    case 7: return y >> 1;
    case 8: return y * y;
    case 9: return -y;
    case 11: return y | 0x100;
    /* Takes the gaps 6 and 10 as well as values outside 0 to 11; main's range of -2 to 13 reaches
       both kinds. */
    default: return 0;
  }
}

__attribute__((noinline)) unsigned wide_switch(unsigned x) {
  switch (x) {
    case 0: return 11; case 1: return 23; case 2: return 37; case 3: return 41;
    case 4: return 53; case 5: return 67; case 6: return 71; case 7: return 83;
    case 8: return 97; case 9: return 101; case 10: return 113; case 11: return 127;
    case 12: return 131; case 13: return 149; case 14: return 151; case 15: return 163;
    case 16: return 173; case 17: return 181; case 18: return 191; case 19: return 199;
    case 20: return 211; case 21: return 223; case 22: return 227; case 23: return 239;
    /* main steps by 3, so 24 and 27 land here and give 168 and 189. */
    default: return x * 7;
  }
}

/* n must survive the first call, since the second still needs it. fib(18) is 2584. */
__attribute__((noinline)) unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

typedef unsigned (*op_fn)(unsigned, unsigned);
__attribute__((noinline)) unsigned op_add(unsigned a, unsigned b) { return a + b; }
__attribute__((noinline)) unsigned op_sub(unsigned a, unsigned b) { return a - b; }
__attribute__((noinline)) unsigned op_mix(unsigned a, unsigned b) { return (a * 31) ^ (b >> 3); }
static op_fn const ops[3] = {op_add, op_sub, op_mix};

__attribute__((noinline)) unsigned tail_helper(unsigned a) { return a * 5 + 1; }
__attribute__((noinline)) unsigned tail_caller(unsigned a) { return tail_helper(a + 3); }

__attribute__((noinline)) unsigned crc32(const unsigned char* p, unsigned n) {
  unsigned crc = 0xFFFFFFFFu;
  while (n--) {
    crc ^= *p++;
    /* -(crc & 1) is all ones when the low bit is set and 0 otherwise, so the constant is applied
       without a branch. */
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
  }
  return ~crc;
}

int main(void) {
  for (int i = -2; i < 14; ++i) out((unsigned)classify(OPAQUE(i), OPAQUE(i * 13 - 40)));
  for (unsigned i = 0; i < 30; i += 3) out(wide_switch(OPAQUE(i)));
  out(fib(OPAQUE(18)));
  unsigned acc = 7;
  /* acc feeds the next call, and unsigned wraparound is part of the answer: at i = 1, 7 -
     0x9E3779B9 gives 0x61C8864E. */
  for (unsigned i = 0; i < 30; ++i) acc = ops[i % 3](acc, OPAQUE(i * 0x9E3779B9u));
  out(acc);
  out(tail_caller(OPAQUE(41)));
  int s = OPAQUE(-123456789);
  int d = OPAQUE(1234);
  /* Division truncates towards zero and the remainder takes the dividend's sign: -100046 and -25. */
  out((unsigned)(s / d));
  out((unsigned)(s % d));
  out(OPAQUE(4000000000u) / OPAQUE(7u));
  out(OPAQUE(4000000000u) % OPAQUE(7u));
  long long a = OPAQUE(0x123456789ALL), b = OPAQUE(-0x31415926LL);
  long long p = a * b;
  out((unsigned)p);
  out((unsigned)(p >> 32));
  unsigned long long q = OPAQUE(0xFEDCBA9876543210ULL) / OPAQUE(0x12345ULL);
  out((unsigned)q);
  out((unsigned)(q >> 32));
  out((unsigned)(OPAQUE(a) >> OPAQUE(13)));
  /* The cast to unsigned makes the shift fill with zeros: 0xFFFFFFFFCEBEA6DA becomes 0x00FFFFFF. */
  out((unsigned)((unsigned long long)OPAQUE(b) >> OPAQUE(40)));
  unsigned char buf[64];
  for (int i = 0; i < 64; ++i) buf[i] = (unsigned char)(i * 37 + 11);
  out(crc32(buf, 64));
  short sh = OPAQUE((short)-30000);
  signed char ch = OPAQUE((signed char)-100);
  /* Both operands are promoted to int, so the product is 3000000 and is not cut to 16 bits. */
  out((unsigned)(sh * ch));
  out((unsigned)((unsigned short)sh >> 3));
  unsigned bits = OPAQUE(0x80000001u);
  /* Rotates left by 7: 0x80 | 0x40 = 0xC0. */
  out((bits << 7) | (bits >> 25));
  out(__builtin_popcount(OPAQUE(0xF0F0F00Fu)));
  out((unsigned)__builtin_clz(OPAQUE(0x00012345u)));
  return 0;
}
