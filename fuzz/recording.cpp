// A controller recording as --replay-input reads it, then replayed into a
// controller frame by frame.
#include <string_view>

#include "driver/input_script.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kavri::Recording recording =
      kavri::parse_recording(std::string_view(reinterpret_cast<const char*>(data), size));
  kavri::maple::Controller pad;
  kavri::InputHook hook;
  uint64_t frame = 0;
  hook.frame = [&frame] { return frame; };
  hook.port_a = &pad;
  hook.replay = recording.changes;
  // A few frames around each entry's frame.
  for (size_t i = 0; i < hook.replay.size() && i < 64; ++i) {
    frame = hook.replay[i].frame;
    kavri::apply_frame_input(hook);
  }
  return 0;
}
