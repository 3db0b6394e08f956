// The text form of a decoded frame, one line per strip, for reading and
// comparing display lists outside the renderer: "F <render>", then for each
// list 0-4 and each of its strips
//   P <list> <pcw> <tsp> <tcw> c<clip mode>:<x min>,<y min>,<x max>,<y max> <count>
// followed on the same line by " x y z u v" for each of its vertices.
#pragma once

#include <cstdint>
#include <cstdio>

#include "graphics/decode/ta_decoder.h"

namespace kavri::pvr {

// Writes the frame's lines; false when the stream reports a write error.
bool write_polys(std::FILE* out, const DisplayListFrame& frame, uint64_t render);

}  // namespace kavri::pvr
