// The frame-rate counter: presents per host second and guest seconds per
// host second, white on a black translucent box in the top-left corner.
#pragma once

#include <cstdint>
#include <string>

namespace kavri::frontend {

// "%.1f FPS  %.2fX" (two blanks before the speed), at most 63 characters.
std::string fps_text(double fps, double speed);

// Draws fps_text into an image whose stride is its width: at scale 2 at
// (8, 8) below 1280 pixels of width, and from there on at scale 2c at
// (8c, 8c) with c = width / 640, so that the counter keeps its size on a
// large CPU picture.
void draw_fps(uint32_t* pixels, uint32_t width, uint32_t height, double fps, double speed);

}  // namespace kavri::frontend
