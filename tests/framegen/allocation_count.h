// Heap allocations counted while a piece of code runs: the test binary
// replaces the global operator new (allocation_count.cpp).
#pragma once

#include <cstddef>

namespace kavri::test {

extern bool g_count_allocations;
extern size_t g_allocations;

// How many times `f` allocated.
template <class F>
size_t allocations_during(F&& f) {
  g_allocations = 0;
  g_count_allocations = true;
  f();
  g_count_allocations = false;
  return g_allocations;
}

}  // namespace kavri::test
