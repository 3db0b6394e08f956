// A CDI image, opened as the run opens one, then read.
#include <memory>
#include <string>

#include "fuzz/harness.h"
#include "media/disc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = kavri::fuzz::scratch_file("image.cdi", data, size);
  std::string error;
  if (std::unique_ptr<kavri::gdrom::Disc> disc = kavri::gdrom::open_disc(path, error))
    kavri::fuzz::exercise_disc(*disc);
  return 0;
}
