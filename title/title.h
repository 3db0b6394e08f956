// The translated title: its functions are registered by a static initialiser
// when kavri_title is linked in; registering again is harmless.
#pragma once

#include <cstddef>

#include "core/runtime.h"

namespace kavri::title {

// Registers the title's tables (once per process).
void register_functions();

// The main registration table and its length.
const sh4::TranslatedFunction* table();
size_t table_size();

}  // namespace kavri::title
