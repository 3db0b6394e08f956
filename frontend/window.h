// The choices the window part makes when it (re)makes the swapchain, and
// the read-back of a presented image, as functions over the surface's
// capability data, so that surfaces this machine cannot produce (a
// minimised window, a fixed image count, a format without BGRA, a surface
// offering only FIFO) can be checked directly. Live's window part
// (window.cpp) makes the swapchain from them.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>
#include <vector>

namespace kavri::frontend {

// The first format offered, unless one of them is B8G8R8A8_UNORM with the
// SRGB_NONLINEAR colour space, which is then taken (the last such entry).
// UNDEFINED when nothing is offered.
VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> formats);

// The surface's current extent; when the surface lets the swapchain decide
// (a width of 0xFFFFFFFF), the window's size in pixels clamped to the
// surface's minimum and maximum. A side of 0 means there is nothing to draw
// into (a minimised window).
VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& capabilities, int32_t pixel_width, int32_t pixel_height);

// One image more than the minimum, but not above the maximum (0: none).
uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& capabilities);

// Opaque when supported; else the first supported of inherit, pre- and
// post-multiplied; opaque when none is.
VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported);

// The present mode of the --present-mode setting (0 vsync, 1 mailbox, 2
// immediate): FIFO for 0 without asking; the wanted mode when offered,
// else FIFO with `fell_back` set.
struct PresentModeChoice {
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  bool fell_back = false;
};
PresentModeChoice choose_present_mode(uint32_t setting, std::span<const VkPresentModeKHR> offered);
inline constexpr char kPresentModeFallback[] = "present mode not available on this surface; using vsync\n";

// A presented image's pixels (4 bytes each, rows packed) as red, green and
// blue bytes, by the swapchain's format: B8G8R8A8 and R8G8B8A8, UNORM or
// SRGB (the bytes as stored; no colour conversion). False, `rgb` left
// empty, for any other format.
bool presented_to_rgb(VkFormat format, const uint8_t* pixels, uint32_t width, uint32_t height,
                      std::vector<uint8_t>& rgb);

// KAVRI_HIDDEN_WINDOW: set, not empty, and not beginning with "0".
bool hidden_window_requested(const char* value);

}  // namespace kavri::frontend
