// A CUE sheet, read beside small track files, then the disc it describes.
#include "fuzz/harness.h"
#include "fuzz/sheets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavri::fuzz::sheet_input(false, data, size);
  return 0;
}
