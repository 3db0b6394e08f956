/* The four flat quads of four colours that quads.c and texture.c render into
 * the screen: x0, y0, x1, y1 in pixels, then ARGB8888. The window tests
 * hold the same table for their checks. */
#ifndef WINDOW_GUEST_QUAD_TABLE_H
#define WINDOW_GUEST_QUAD_TABLE_H

static const unsigned quads[4][5] = {
    {40, 40, 200, 160, 0xFFFF0000u},
    {400, 60, 600, 200, 0xFF00FF00u},
    {100, 280, 300, 440, 0xFF0000FFu},
    {360, 300, 560, 420, 0xFFFFFFFFu},
};

#endif
