// What the fuzz targets share: a scratch folder of their own, files written
// into it, a reader that takes values off the front of an input, and the
// reads that every disc image gets once it has opened.
//
// Each target defines LLVMFuzzerTestOneInput. Built with KAVRI_FUZZ it links
// with libFuzzer (clang -fsanitize=fuzzer,address,undefined); otherwise with
// replay_main.cpp, which runs the files and folders named on its command line
// through the target once each, as the regression tests do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kavri::gdrom {
class Disc;
}

namespace kavri::fuzz {

// A folder of this process's own under the temporary folder, made on first
// use and removed when the process exits normally.
const std::string& scratch_folder();

// Writes `size` bytes into scratch_folder()/name and returns its path.
std::string scratch_file(const std::string& name, const void* data, size_t size);

// Values taken off the front of the input; zeros once it has run out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t left() const { return size_; }
  const uint8_t* rest() const { return data_; }
  uint8_t u8() {
    uint8_t v = 0;
    take(&v, 1);
    return v;
  }
  uint16_t u16() {
    uint16_t v = 0;
    take(&v, 2);
    return v;
  }
  uint32_t u32() {
    uint32_t v = 0;
    take(&v, 4);
    return v;
  }
  // Copies up to n bytes; the rest of `out` is left as it was.
  size_t take(void* out, size_t n) {
    const size_t k = n < size_ ? n : size_;
    if (k) std::memcpy(out, data_, k);
    data_ += k;
    size_ -= k;
    return k;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// The reads a run makes of a mounted disc: both tables of contents, the end,
// the boot track and the boot file, and sectors at and around each track's
// ends. Nothing here may fail other than by returning false.
void exercise_disc(gdrom::Disc& disc);

}  // namespace kavri::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
