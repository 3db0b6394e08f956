/* Shared by the C test programs; they also build for the host. */
#ifndef KAVRI_TESTS_SH4_GUEST_H
#define KAVRI_TESTS_SH4_GUEST_H
#define NOINLINE __attribute__((noinline))
/* Keeps the compiler from evaluating a value at build time. */
#define OPAQUE(x) ({ __auto_type v_ = (x); __asm__ volatile("" : "+r"(v_)); v_; })
#endif
