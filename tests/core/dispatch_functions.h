// Hand-written translated functions for the guest code in guest/dispatch.s.
#pragma once

#include "core/runtime.h"
#include "dispatch_syms.h"

namespace kavri::test {

// Registers the table once; returns how many entries it has.
size_t register_dispatch_functions();

// Number of times each entry function ran (a test's view into the dispatch).
extern unsigned bump_entries;

}  // namespace kavri::test
