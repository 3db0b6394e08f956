// The GDI and CUE targets read a sheet's text against a folder of small
// track files named as sheets name them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavri::fuzz {

// Parses the input as a GDI sheet (gdi true) or a CUE sheet beside the track
// files, and reads the disc when it opens.
void sheet_input(bool gdi, const uint8_t* data, size_t size);

}  // namespace kavri::fuzz
