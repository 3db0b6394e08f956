// kavri-recomp with one translation of report_loop linked in instead of the
// title: the program that the suggest-translate-run loop runs.
#include <cstddef>

#include "core/runtime.h"
#include "driver/run.h"

namespace kavri::generated {
extern const sh4::TranslatedFunction KAVRI_LOOP_TABLE[];
extern const size_t KAVRI_LOOP_TABLE_SIZE;
}  // namespace kavri::generated

int main(int argc, char** argv) {
  kavri::sh4::register_translated_functions(kavri::generated::KAVRI_LOOP_TABLE,
                                            kavri::generated::KAVRI_LOOP_TABLE_SIZE);
  return kavri::run_program(argc, argv);
}
