/* Memory-copy workload: byte, word, long and 32-byte block copies between
   two buffers in main RAM, each checked by a sum of the copy; with
   bench_mode = 1 (the console side only) the block copies go through the
   store queues instead. */
#include "bench.h"

#ifndef COPY_ROUNDS
#define COPY_ROUNDS 800
#endif

#define COPY_BYTES (1u << 16)

void copy_bytes(void* dest, const void* src, unsigned count);
void copy_words(void* dest, const void* src, unsigned count);
void copy_longs(void* dest, const void* src, unsigned count);
void copy_blocks(void* dest, const void* src, unsigned count);
void sq_copy(void* dest, const void* src, unsigned count);

static unsigned copy_rounds = COPY_ROUNDS;
static unsigned src[COPY_BYTES / 4] __attribute__((aligned(32)));
static unsigned dst[COPY_BYTES / 4] __attribute__((aligned(32)));

__attribute__((noinline)) static unsigned sum(const unsigned* p, unsigned n) {
  unsigned s = 0;
  for (unsigned i = 0; i < n; ++i) s = (s << 1 | s >> 31) ^ p[i];
  return s;
}

int main(void) {
  unsigned seed = 7;
  for (unsigned i = 0; i < COPY_BYTES / 4; ++i) {
    seed = seed * 1664525u + 1013904223u;
    src[i] = seed;
  }
  const unsigned rounds = RUNTIME(copy_rounds);
  const unsigned mode = RUNTIME(bench_mode);
  unsigned b = 0, w = 0, l = 0, k = 0;
  for (unsigned r = 0; r < rounds; ++r) {
    src[r & 1023] += r;
    copy_bytes(dst, src, COPY_BYTES);
    b ^= sum(dst, COPY_BYTES / 4);
    copy_words(dst, src, COPY_BYTES / 2);
    w ^= sum(dst, COPY_BYTES / 4);
    copy_longs(dst, src, COPY_BYTES / 4);
    l ^= sum(dst, COPY_BYTES / 4);
    for (unsigned n = 0; n < 4; ++n) {
      if (mode == 1)
        sq_copy(dst, src, COPY_BYTES / 32);
      else
        copy_blocks(dst, src, COPY_BYTES / 32);
      k ^= sum(dst, COPY_BYTES / 4) + n;
    }
  }
  bench_result[0] = 0x6D656D00u; /* "mem" */
  bench_result[1] = b;
  bench_result[2] = w;
  bench_result[3] = l;
  bench_result[4] = k;
  bench_result[5] = rounds;
  bench_result[6] = mode;
  return 0;
}
