// Rows of the title view's picture made ready for the screen: premultiplied pixels over the
// opaque window colour.
#pragma once

#include <cstdint>

// A premultiplied pixel over an opaque colour: each channel the pixel's plus the colour's
// times what the pixel lets through, rounded, at most 255; the result opaque. A pixel of
// alpha 0 shows the colour alone.
inline uint32_t over_opaque(uint32_t pixel, uint32_t under)
{
    const uint32_t alpha = pixel >> 24;
    if (alpha == 0)
        return under | 0xFF000000u;
    // Red and blue in the two halves of one word, green alone: (c x rest + 127) / 255 is
    // (v + 1 + (v >> 8)) >> 8 for every v = c x rest + 127 up to 255 x 255 + 127, and no
    // half carries into the other.
    const uint32_t rest = 255 - alpha;
    uint32_t rb = (under & 0x00FF00FFu) * rest + 0x007F007Fu;
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t g = ((under >> 8) & 0xFFu) * rest + 0x7Fu;
    g = (g + 1 + (g >> 8)) >> 8;
    rb += pixel & 0x00FF00FFu;
    g += (pixel >> 8) & 0xFFu;
    // A half that passed 255 becomes 255.
    const uint32_t over = rb & 0x01000100u;
    rb = (rb | (over - (over >> 8))) & 0x00FF00FFu;
    g = g > 255 ? 255 : g;
    return 0xFF000000u | rb | (g << 8);
}

// A row of `count` pixels over the colour into `to`; no branch per pixel but the select,
// so that the compiler runs it several pixels at a time.
inline void over_opaque_row(uint32_t* __restrict to, const uint32_t* __restrict from, int count, uint32_t under)
{
    for (int x = 0; x < count; ++x)
        to[x] = over_opaque(from[x], under);
}
