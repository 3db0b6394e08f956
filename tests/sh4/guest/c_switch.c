/* Jump tables and string handling: a tiny interpreter over a byte program. */
#include "guest.h"

static NOINLINE int run(const char* prog, int x) {
  int acc = x, stack[16], sp = 0;
  for (const char* p = prog; *p; p++) {
    switch (*p) {
      case '+': acc += 3; break;
      case '-': acc -= 5; break;
      case '*': acc *= 7; break;
      /* Division rounds toward zero while '>' shifts arithmetically: -5 gives -2 here and -3
         there. */
      case '/': acc /= 2; break;
      case '<': acc = (int)((unsigned)acc << 1); break;  /* acc may be negative */
      case '>': acc >>= 1; break;
      case '&': acc &= 0x0FFF; break;
      case '|': acc |= 0x10; break;
      case '^': acc ^= 0x5555; break;
      case '~': acc = ~acc; break;
      /* A push onto a full stack and a pop from an empty one do nothing, so an unbalanced program
         stays inside the array. */
      case 'p': if (sp < 16) stack[sp++] = acc; break;
      case 'q': if (sp > 0) acc += stack[--sp]; break;
      case 'n': acc = -acc; break;
      case 'z': acc = 0; break;
      default: acc += *p; break;
    }
  }
  return acc;
}

static NOINLINE int classify(unsigned c) {
  switch (c & 15) {
    case 0: return 10;
    case 1: return 21;
    case 2: return 32;
    case 3: return 43;
    case 4: return 54;
    case 5: return 65;
    case 6: return 76;
    case 7: return 87;
    case 8: return 98;
    case 9: return 109;
    case 10: return 120;
    /* The default returns the whole of c, not its low four bits: 29 has low bits 13 and returns
       29. */
    default: return (int)c;
  }
}

static NOINLINE int length(const char* s) { int n = 0; while (s[n]) n++; return n; }

unsigned result[64];

int main(void) {
  static const char* progs[] = {"++*p-<q>", "~n&|^", "p+p+p+qqq*", "zA+B-C", "*/*/<<>>&", "hello world"};
  int k = 0;
  for (int i = 0; i < 6; i++) {
    /* The start values run from -2000 to 3000, so negative operands occur too. */
    result[k++] = (unsigned)run(progs[i], i * 1000 - 2000);
    result[k++] = (unsigned)length(progs[i]);
  }
  unsigned h = 0;
  /* 13 is odd, so c * 13 takes all sixteen values of the low four bits and reaches every case. */
  for (unsigned c = 0; c < 64; c++) h = h * 5 + (unsigned)classify(c * 13u);
  result[k++] = h;
  return k * 4;
}
