// Pieces of the generator shared between its files.
#pragma once

#include <string>

#include "tools/translate/program.h"

namespace kavri::translate {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends the statements of one non-transfer instruction; false when it has none.
bool emit_operation(const Image& image, const Insn& ins, std::string& out, FormsReport& report);

}  // namespace kavri::translate
