// The front end's own screens on Live: the frame-rate text.
#include "frontend/fps_overlay.h"
#include "frontend/live.h"

namespace kavri::frontend {

void Live::draw_fps(uint32_t* pixels, uint32_t width, uint32_t height) {
  frontend::draw_fps(pixels, width, height, fps, speed);
}

}  // namespace kavri::frontend
