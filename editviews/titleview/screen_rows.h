// Rows of the title view's picture made ready for the screen: premultiplied pixels over the
// opaque window colour.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What over_opaque adds to a pixel's own channels for each alpha over one colour, opaque:
// the colour's share, the same for every pixel of that alpha (the whole colour for alpha 0).
inline void make_under_shares(uint32_t under, uint32_t* shares)
{
    for (uint32_t alpha = 0; alpha < 256; ++alpha)
        shares[alpha] = over_opaque(alpha << 24, under);
}

// over_opaque_row with the shares of make_under_shares: each channel the pixel's plus the
// share, at most 255 (a pixel of alpha 0 gives the share alone), byte for byte the same.
inline void over_opaque_row_shared(uint32_t* __restrict to, const uint32_t* __restrict from, int count,
                                   const uint32_t* shares)
{
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= count; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i share = _mm_setr_epi32(int(shares[from[x] >> 24]), int(shares[from[x + 1] >> 24]),
                                             int(shares[from[x + 2] >> 24]), int(shares[from[x + 3] >> 24]));
        const __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(pixels, 24), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_adds_epu8(_mm_andnot_si128(clear, pixels), share));
    }
#endif
    for (; x < count; ++x) {
        const uint32_t pixel = from[x];
        const uint32_t share = shares[pixel >> 24];
        if ((pixel >> 24) == 0) {
            to[x] = share;
            continue;
        }
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t sum = ((pixel >> shift) & 0xFFu) + ((share >> shift) & 0xFFu);
            out |= (sum > 255 ? 255u : sum) << shift;
        }
        to[x] = out;
    }
}
