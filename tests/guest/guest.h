/* Shared by the C conformance programs: the result buffer the harnesses read. */
#ifndef KAVRI_GUEST_H
#define KAVRI_GUEST_H

#define RESULT_WORDS 256
extern unsigned result[RESULT_WORDS];
extern const unsigned result_bytes;

#define DEFINE_RESULT            \
  unsigned result[RESULT_WORDS]; \
  const unsigned result_bytes = sizeof result;

/* Keeps the compiler from folding a value it could compute ahead. */
#define OPAQUE(x) ({ __typeof__(x) v_ = (x); __asm__ volatile("" : "+r"(v_)); v_; })

#endif
