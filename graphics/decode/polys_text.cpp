/*
 * Prints a decoded frame as text by walking each list's strips in stored order and looking up
 * their vertices by index in the frame's shared array.
 */
#include "graphics/decode/polys_text.h"

#include <algorithm>

namespace kavri::pvr {

bool write_polys(std::FILE* out, const DisplayListFrame& frame, uint64_t render) {
  std::fprintf(out, "F %llu\n", static_cast<unsigned long long>(render));
  const size_t n = frame.vertices.size();
  for (uint32_t list = 0; list < kListCount; ++list) {
    for (const TaStrip& s : frame.lists[list]) {
      std::fprintf(out, "P %u %08x %08x %08x c%u:%u,%u,%u,%u %u", list, s.pcw, s.tsp, s.tcw, s.clip_mode,
                   unsigned(s.clip_x_min), unsigned(s.clip_y_min), unsigned(s.clip_x_max), unsigned(s.clip_y_max),
                   s.count);
      // Stops at the end of the vertex array, so a line can hold fewer vertices than its printed
      // count.
      const size_t end = std::min(n, size_t(s.first) + s.count);
      for (size_t i = s.first; i < end; ++i) {
        const TaVertex& v = frame.vertices[i];
        std::fprintf(out, " %.2f %.2f %.6g %.4f %.4f", double(v.x), double(v.y), double(v.z), double(v.u),
                     double(v.v));
      }
      std::fputc('\n', out);
    }
  }
  // The stream's error flag is sticky, so one test covers every print above.
  return std::ferror(out) == 0;
}

}  // namespace kavri::pvr
