/*
 * Replaces the program's global operator new with one that counts its calls while the flag is set.
 */
#include "tests/framegen/allocation_count.h"

#include <cstdlib>
#include <new>

namespace kavri::test {
bool g_count_allocations = false;
size_t g_allocations = 0;
}  // namespace kavri::test

void* operator new(size_t size) {
  if (kavri::test::g_count_allocations) ++kavri::test::g_allocations;
  // malloc(0) may return null, which would look like a failure.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
