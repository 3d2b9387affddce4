// The row steps the render list composites with while shaped video is on (premultiplied
// pixels), in the forms this processor can run: the plain per-pixel rule first, then each
// vector form it has (SSE2, AVX2, AVX-512 for the blend); the last is the one used, and the
// tests hold every form to the first byte for byte.
//
// The rules, per pixel, with scale(p, f) = each byte of p times f, shifted down by 8, and
// over(d, s) = each byte d * (255 - alpha of s) / 255 rounded, + s, kept to 8 bits (so an
// opaque d stays opaque under any s):
// - blend: s scaled by the opacity when it is below 255 and by the mask byte when it is
//   below 255 (a mask byte of 0 leaves d); a result of alpha 0 leaves d, else d = over(d, s).
// - paint: p = the colour where the coverage is 255, else scale(colour, coverage); a
//   coverage or an alpha of 0 leaves d; d = p where p is opaque or d has alpha 0, else
//   over(d, p).
// - through: the colour through a merged coverage mask (translucent groups): p as for
//   paint, but only a mask byte of 0, or a scaled colour of alpha 0, leaves d; d = p where
//   p is opaque or d has alpha 0; else the colour bytes of over(d, p) with the alpha
//   a + da - ((da * a + 255) >> 8), or 255 where da is 254 or more (a the alpha of p, da
//   that of d).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PIXEL_ROW_KERNELS {
    const char* name;
    // source: n pixel words as stored (little-endian, any alignment); mask: n bytes or null.
    void (*blend)(uint32_t* destination, const uint8_t* source, const uint8_t* mask, int n, uint32_t opacity);
    void (*paint)(uint32_t* destination, const uint8_t* coverage, int n, uint32_t colour);
    void (*through)(uint32_t* destination, const uint8_t* mask, int n, uint32_t colour);
    // The blend over literal packets as a coded row holds them, from `values`, the next value
    // of a packet that holds `room` more: after each packet a 4-byte little-endian word w, and
    // for w < 0, -w values, the row's next pixels. The stretch ends at n pixels (*after: null),
    // at a word of 0 or more (*after: that word), or where `end` cuts a word or a packet short
    // (its values before end are taken; *after: null). Returns the pixels taken; the same
    // pixels as blend called packet by packet. ahead: the pixels of the destination row the caller draws next
    // (null: none), asked of the caches while these are drawn.
    int (*blend_packets)(uint32_t* destination, const uint8_t* values, int room, int n, const uint8_t* end,
                         const uint8_t* mask, uint32_t opacity, const uint32_t* ahead, const uint8_t** after);
};

std::vector<PIXEL_ROW_KERNELS> pixel_row_kernel_forms();
// The form in use.
const PIXEL_ROW_KERNELS& pixel_row_kernels();

// The colour through a merged coverage mask while colours are straight (not
// premultiplied): the colour's alpha scaled by the mask byte (shifted down by 8; a result
// of 0 leaves d); d = that colour where it is opaque or d has alpha 0; else the alpha
// a + da - ((da * a + 255) >> 8) (255 where da is 254 or more) and each colour byte moved
// from d's towards the colour's by a / that alpha.
void through_straight_row(uint32_t* destination, const uint8_t* mask, int n, uint32_t colour);

// Fills n pixels with one word. Long rows of a large buffer are written past the caches, so
// that filling a whole frame costs writing it, not reading it first.
void fill_pixel_row(uint32_t* destination, size_t n, uint32_t value, bool large_buffer);
// Copies n pixels; the same rule for large buffers (the source may have any alignment).
void copy_pixel_row(uint32_t* destination, const uint32_t* source, size_t n, bool large_buffer);
