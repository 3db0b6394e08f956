/* Shared by the benchmark workloads: sixteen result words that every run
   (qemu-sh4, translated, interpreted) must agree on. */
#ifndef BENCH_H
#define BENCH_H

extern unsigned bench_result[16];
extern unsigned bench_mode;

/* Reads a value through a volatile object, so that the compiler cannot fold
   the work it sizes. (An empty asm statement does not do: this compiler has
   been seen to take a stale T bit for a test of such a value.) */
#define RUNTIME(x) (*(volatile __typeof__(x)*)&(x))

#endif
