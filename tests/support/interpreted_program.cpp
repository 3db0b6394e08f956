// kavri-recomp for the guest programs of the window, overlay and
// frame-generation tests, which run with --interpret: the entry needs a
// registered function only to be found.
#include <stdexcept>

#include "core/mem/memory.h"
#include "core/runtime.h"
#include "driver/run.h"

namespace {

void interpreted_only(kavri::sh4::Context&, kavri::Memory&) {
  throw std::runtime_error("the guest program runs only with --interpret");
}

const kavri::sh4::TranslatedFunction kFunctions[] = {
    {0x0C010000, interpreted_only, nullptr, 0, 0, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  kavri::sh4::register_translated_functions(kFunctions, sizeof kFunctions / sizeof kFunctions[0]);
  return kavri::run_program(argc, argv);
}
