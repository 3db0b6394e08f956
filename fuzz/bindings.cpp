// A bindings file's text as the front end reads it at start-up; the set it
// gives is then written as the bindings editor saves it, and that text must
// read back as the same set without a message, or the player's bindings
// would change from one run to the next.
#include "frontend/bindings.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavri::frontend;
  std::string errors;
  const Bindings set = parse_bindings(std::string_view(reinterpret_cast<const char*>(data), size), &errors);
  const std::string saved = format_bindings(set);
  std::string again;
  if (!(parse_bindings(saved, &again) == set) || !again.empty()) std::abort();
  for (const BindingHalf* half : {&set.keyboard, &set.gamepad})
    for (const Binding& b : *half) (void)binding_display_text(b);
  return 0;
}
