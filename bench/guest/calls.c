/* Call workload: recursion (Fibonacci, Ackermann) and calls through a table
   of function pointers, so known calls, computed calls and returns all run
   many times. */
#include "bench.h"

#ifndef CALL_ROUNDS
/* The guard lets a build set its own round count with a definition on the command line. */
#define CALL_ROUNDS 60
#endif

/* Plain double recursion with no table, so the calls are the work: fib(27) returns 196418 after
   635621 calls. */
__attribute__((noinline)) static unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* With m = 2 the result is 2n + 3, so n = 200 gives 403. The inner call has to finish before the
   outer one starts, which nests frames a few hundred deep; a larger n needs more stack. */
__attribute__((noinline)) static unsigned ackermann(unsigned m, unsigned n) {
  if (m == 0) return n + 1;
  if (n == 0) return ackermann(m - 1, 1);
  return ackermann(m - 1, ackermann(m, n - 1));
}

typedef unsigned (*op_fn)(unsigned, unsigned);
__attribute__((noinline)) static unsigned op_add(unsigned a, unsigned b) { return a + b; }
__attribute__((noinline)) static unsigned op_sub(unsigned a, unsigned b) { return a - b; }
__attribute__((noinline)) static unsigned op_xor(unsigned a, unsigned b) { return (a ^ b) + 1; }
__attribute__((noinline)) static unsigned op_mix(unsigned a, unsigned b) { return (a * 31) ^ (b >> 3); }
__attribute__((noinline)) static unsigned op_rot(unsigned a, unsigned b) { return (a << 7 | a >> 25) + b; }
__attribute__((noinline)) static unsigned op_min(unsigned a, unsigned b) { return a < b ? a : b + 3; }
__attribute__((noinline)) static unsigned op_max(unsigned a, unsigned b) { return a > b ? a : b - 5; }
/* Setting the low bit keeps the multiplier odd, so a nonzero accumulator cannot be multiplied to
   zero. */
__attribute__((noinline)) static unsigned op_mul(unsigned a, unsigned b) { return a * (b | 1); }
/* Both callers index with & 7, so the table has to keep eight entries unless the masks change too. */
static op_fn ops[8] = {op_add, op_sub, op_xor, op_mix, op_rot, op_min, op_max, op_mul};

__attribute__((noinline)) static unsigned through_pointers(unsigned n, unsigned acc) {
  /* The index mixes in the accumulator, so each target depends on the result before it. From acc =
     0: i = 0 picks op_add and gives 0, i = 1 picks op_sub and gives 0xFFFFFFFF, i = 2 picks op_rot
     and gives 1. */
  for (unsigned i = 0; i < n; ++i) acc = ops[(acc ^ i) & 7](acc, i);
  return acc;
}

/* Calls a pointer that calls another pointer: nested computed calls. */
__attribute__((noinline)) static unsigned apply_twice(op_fn f, unsigned a, unsigned b) { return f(f(a, b), b); }

__attribute__((noinline)) static unsigned nested_pointers(unsigned n, unsigned acc) {
  /* Here the index comes from i alone, so the targets repeat in table order every eight steps. */
  for (unsigned i = 0; i < n; ++i) acc = apply_twice(ops[i & 7], acc, i);
  return acc;
}

/* Rounds, Fibonacci argument, Ackermann n, pointer calls, nested pointer calls. */
static unsigned sizes[5] = {CALL_ROUNDS, 27, 200, 400000, 200000};

int main(void) {
  unsigned f = 0, a = 0, p = 0, q = 0;
  const unsigned rounds = RUNTIME(sizes[0]);
  for (unsigned r = 0; r < rounds; ++r) {
    f += fib(RUNTIME(sizes[1]));
    a += ackermann(2, RUNTIME(sizes[2]));
    /* The last round's result goes back in with r added, which chains the rounds together. */
    p = through_pointers(RUNTIME(sizes[3]), p + r);
    q = nested_pointers(RUNTIME(sizes[4]), q + r);
  }
  bench_result[0] = 0x63616C6Cu; /* "call" */
  bench_result[1] = f;
  bench_result[2] = a;
  bench_result[3] = p;
  bench_result[4] = q;
  bench_result[5] = rounds;
  return 0;
}
