/* A program whose calls go through a table of function pointers in its data,
   so that discovery, which follows only calls to addresses the code itself
   spells out, reaches main but none of the functions in the table. Run once,
   the calls land on untranslated code; the suggested configuration seeds
   them, and the second translation covers them (and what they call). */
#include "guest.h"

DEFINE_RESULT

typedef unsigned (*step_fn)(unsigned);

static __attribute__((noinline)) unsigned scramble(unsigned x) {
  x ^= x << 7;
  x ^= x >> 9;
  return x * 2654435761u;
}

static __attribute__((noinline)) unsigned step_mix(unsigned x) { return scramble(x) + 0x1234u; }

static __attribute__((noinline)) unsigned step_add(unsigned x) { return x + OPAQUE(0x9E37u); }

static __attribute__((noinline)) unsigned step_rot(unsigned x) { return (x << 13) | (x >> 19); }

step_fn steps[3] = {step_mix, step_add, step_rot};

int main(void) {
  unsigned acc = 1;
  for (unsigned i = 0; i < 30; ++i) {
    acc = steps[OPAQUE(i) % 3](acc);
    result[i] = acc;
  }
  result[30] = acc;
  return 0;
}
