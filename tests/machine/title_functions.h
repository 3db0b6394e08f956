// The test title's guest code (guest/title.s) and its translated twins,
// written by hand in the generated form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mem/memory.h"
#include "core/runtime.h"
#include "title_syms.h"

namespace kavri::test {

// Registers the translated twins (once per process).
void register_title();
// Copies the assembled title into main RAM at 0x0C000000.
void load_title(uint8_t* ram);

}  // namespace kavri::test
