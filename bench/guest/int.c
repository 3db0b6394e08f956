/* Integer workload: a sieve of Eratosthenes over a byte array and two hashes
   (FNV-1a by bytes, a multiply-rotate hash by words) over a buffer filled by
   a linear congruential generator. */
#include "bench.h"

#define SIEVE_BYTES (1u << 18)
#define HASH_WORDS (1u << 15)

#ifndef INT_ROUNDS
#define INT_ROUNDS 240
#endif

/* A variable, not the bare macro, because RUNTIME needs an object whose address it can take. */
static unsigned int_rounds = INT_ROUNDS;
static unsigned char sieve[SIEVE_BYTES];
static unsigned words[HASH_WORDS];

/* Needs n of at least 2, as entries 0 and 1 are written unconditionally. For n = 10, 2 strikes out
   4, 6 and 8, 3 strikes out 9, and the count is 4. Striking starts at i * i because smaller
   multiples have a smaller prime factor. */
__attribute__((noinline)) static unsigned count_primes(unsigned char* s, unsigned n) {
  for (unsigned i = 0; i < n; ++i) s[i] = 1;
  s[0] = s[1] = 0;
  for (unsigned i = 2; i * i < n; ++i)
    if (s[i])
      for (unsigned j = i * i; j < n; j += i) s[j] = 0;
  unsigned count = 0;
  /* The flags are exactly 0 or 1, so their sum is the number of primes. */
  for (unsigned i = 0; i < n; ++i) count += s[i];
  return count;
}

/* Returns the raw generator state, not the last stored word, so that the next fill can continue
   from it. */
__attribute__((noinline)) static unsigned fill(unsigned* w, unsigned n, unsigned seed) {
  for (unsigned i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    /* The low bits of such a generator repeat quickly; folding the high half in varies them. */
    w[i] = seed ^ (seed >> 16);
  }
  return seed;
}

__attribute__((noinline)) static unsigned fnv1a(const unsigned char* p, unsigned n) {
  unsigned h = 2166136261u;
  for (unsigned i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

/* Takes the running hash as h, so the caller can chain buffers and their order counts. */
__attribute__((noinline)) static unsigned mix_hash(const unsigned* w, unsigned n, unsigned h) {
  for (unsigned i = 0; i < n; ++i) {
    unsigned k = w[i] * 0xCC9E2D51u;
    k = (k << 15) | (k >> 17);
    h ^= k * 0x1B873593u;
    h = ((h << 13) | (h >> 19)) * 5u + 0xE6546B64u;
  }
  return h ^ (h >> 16);
}

int main(void) {
  unsigned primes = 0, fnv = 0, mix = 0, seed = 1;
  const unsigned rounds = RUNTIME(int_rounds);
  for (unsigned r = 0; r < rounds; ++r) {
    /* The sieve shrinks by one byte a round, so the round count must stay well below SIEVE_BYTES. */
    primes += count_primes(sieve, SIEVE_BYTES - r);
    seed = fill(words, HASH_WORDS, seed + r);
    fnv ^= fnv1a((const unsigned char*)words, sizeof words);
    mix = mix_hash(words, HASH_WORDS, mix);
  }
  bench_result[0] = 0x696E7400u; /* "int" */
  bench_result[1] = primes;
  bench_result[2] = fnv;
  bench_result[3] = mix;
  bench_result[4] = seed;
  bench_result[5] = rounds;
  return 0;
}
