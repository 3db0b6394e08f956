/* Loads and stores of every size and sign, structure copies, stack arrays,
   string routines and a sort: the addressing forms GCC uses. */
#include "guest.h"

/* Fills a table of mixed-width fields, then copies, hashes and sorts data and recurses over a
   shared array, sending what it reads back to result through out. The last two checks overwrite
   fields of table, so they must come after the loop that reports it. Signed fields widen with
   their sign, unsigned ones with zeros. */
DEFINE_RESULT

static unsigned n_out;
static void out(unsigned v) { if (n_out < RESULT_WORDS) result[n_out++] = v; }

struct rec { signed char c; unsigned char uc; short s; unsigned short us; int i; unsigned u; };
static struct rec table[8];
static char text[] = "the quick brown fox jumps over the lazy dog";

__attribute__((noinline)) void fill(struct rec* r, int n) {
  for (int i = 0; i < n; ++i) {
    /* The casts cut each value to its field's width: at i = 5, 135 is stored as -121. */
    r[i].c = (signed char)(i * 47 - 100);
    r[i].uc = (unsigned char)(i * 91 + 3);
    r[i].s = (short)(i * 9001 - 30000);
    r[i].us = (unsigned short)(i * 12345);
    r[i].i = i * -100003;
    r[i].u = 0xDEADBEEFu ^ (unsigned)i;
  }
}

__attribute__((noinline)) unsigned my_strlen(const char* s) { const char* p = s; while (*p) ++p; return (unsigned)(p - s); }
__attribute__((noinline)) void my_memcpy(void* d, const void* s, unsigned n) {
  unsigned char* dp = d; const unsigned char* sp = s;
  while (n--) *dp++ = *sp++;
}
__attribute__((noinline)) void sort(int* a, int n) {
  for (int i = 1; i < n; ++i) {
    int v = a[i], j = i - 1;
    /* j >= 0 is tested first, or a[-1] would be read when v is the smallest so far. */
    while (j >= 0 && a[j] > v) { a[j + 1] = a[j]; --j; }
    a[j + 1] = v;
  }
}

__attribute__((noinline)) unsigned deep(unsigned n, unsigned* scratch) {
  unsigned local[16];
  for (int i = 0; i < 16; ++i) local[i] = n * (unsigned)i + scratch[i & 3];
  if (n == 0) return local[5];
  /* Comes before the recursive call, so deeper frames see the new sum: at n = 12, scratch[0] goes
     from 1 to 146. local is read again after the call. */
  scratch[n & 3] += local[n & 15];
  return deep(n - 1, scratch) + local[n & 15];
}

int main(void) {
  fill(table, 8);
  for (int i = 0; i < 8; ++i) {
    out((unsigned)table[i].c); out(table[i].uc); out((unsigned)table[i].s);
    out(table[i].us); out((unsigned)table[i].i); out(table[i].u);
  }
  struct rec copy = table[OPAQUE(5)];
  out((unsigned)copy.s + copy.u);
  out(my_strlen(text));
  char buf[64];
  /* sizeof counts the terminating zero, where the hash loop stops. */
  my_memcpy(buf, text, sizeof text);
  buf[OPAQUE(4)] = 'Q';
  unsigned h = 0;
  for (unsigned i = 0; buf[i]; ++i) h = h * 33 + (unsigned char)buf[i];
  out(h);
  int arr[20];
  /* The cast comes before the shift, so the sign is kept: i = 1 gives -12816653. */
  for (int i = 0; i < 20; ++i) arr[i] = (int)((unsigned)OPAQUE(i) * 2654435761u) >> 7;
  sort(arr, 20);
  for (int i = 0; i < 20; ++i) out((unsigned)arr[i]);
  unsigned scratch[4] = {1, 2, 3, 4};
  out(deep(OPAQUE(12u), scratch));
  for (int i = 0; i < 4; ++i) out(scratch[i]);
  volatile unsigned short* hw = (volatile unsigned short*)&table[2].s;
  *hw = 0x8001;
  out((unsigned)table[2].s);
  volatile unsigned char* bp = (volatile unsigned char*)&table[3].u;
  /* On a little-endian target this is bits 8 to 15: 0xDEADBEEC becomes 0xDEAD80EC. */
  bp[1] = 0x80;
  out(table[3].u);
  return 0;
}
