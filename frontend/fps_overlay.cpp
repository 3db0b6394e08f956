/*
 * Formats the frame-rate counter and draws it at a size that follows the image width.
 */
#include "frontend/fps_overlay.h"

#include <cstdio>

#include "frontend/overlay.h"

namespace kavri::frontend {

std::string fps_text(double fps, double speed) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f FPS  %.2fX", fps, speed);
  return text;
}

void draw_fps(uint32_t* pixels, uint32_t width, uint32_t height, double fps, double speed) {
  // Whole division makes the size jump in steps: a width of 1279 gives c = 1 and scale 2, while
  // 1280 gives scale 4 at (16, 16).
  const uint32_t c = width / 640;
  const uint32_t scale = 2 * c > 2 ? 2 * c : 2;
  const int32_t at = 2 * c > 2 ? static_cast<int32_t>(8 * c) : 8;
  const TextStyle style{0xFFFFFFFF, 0xC0000000, scale};
  draw_text(pixels, width, static_cast<int32_t>(width), static_cast<int32_t>(height), at, at, fps_text(fps, speed),
            style);
}

}  // namespace kavri::frontend
