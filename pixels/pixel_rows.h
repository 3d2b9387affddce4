// The row steps the render list composites with while shaped video is on (premultiplied
// pixels), in the forms this processor can run: the plain per-pixel rule first, then each
// vector form it has (SSE2, AVX2, AVX-512 for the blend); the widest within
// pixel_form_limit() is the one used, and the tests hold every form to the first byte for
// byte.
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

// The vector forms of the pixel rows, narrowest first. Every place in this floor that picks
// a form at run time takes the widest one the processor has, up to pixel_form_limit().
enum class PIXEL_FORM { plain, sse2, avx2, avx512 };
// The widest form the processor runs, lowered by the environment variable
// VELLASTRO_PIXEL_FORM ("plain", "sse2", "avx2" or "avx512"; read once) so that every form
// this processor has can be measured and tested: a wider form than the processor has, or
// any other value, leaves the processor's own.
PIXEL_FORM pixel_form_limit();
// The form asked for by a value of that variable (null: none) on a processor whose widest
// form is `widest`.
PIXEL_FORM pixel_form_from(PIXEL_FORM widest, const char* asked);
const char* pixel_form_name(PIXEL_FORM form);

struct PIXEL_ROW_KERNELS {
    const char* name;
    PIXEL_FORM form;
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

// The forms this processor has, plain first.
std::vector<PIXEL_ROW_KERNELS> pixel_row_kernel_forms();
// The form in use: the widest within pixel_form_limit().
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
