// The rows of the dissolve's mix. One weight w (0 to 255) is the incoming picture's share
// and 255 - w the outgoing one's: every byte (blue, green, red, alpha, premultiplied) of
// out is (a·(255 - w) + b·w) / 255 rounded to the nearest, so that w = 0 gives a and
// w = 255 gives b byte for byte, and a picture mixed with itself stays as it is. The
// one-sided form a·w / 255 rounded is the mix where only one picture covers the row (the
// other is transparent black).
// The forms this processor can run come plain first and then each vector form it has;
// mixing uses the widest within pixel_form_limit() (pixel_rows.h), and the tests hold every
// one to the rule byte for byte. A roll's weighed lines (below) are rows of the same forms.
#pragma once

#include <cstdint>
#include <vector>

using FBUF_MIX_ROW = void (*)(uint32_t* out, const uint32_t* a, const uint32_t* b, int n, uint32_t w);
using FBUF_SCALE_ROW = void (*)(uint32_t* out, const uint32_t* a, int n, uint32_t w);
// A line of a roll's field between two lines of its pages, with the picture behind it: each
// byte of the front is (s0·(256 - w) + s1·w + 128) >> 8 (w from 1 to 255, the next line's
// share in 256ths), and each byte x of back then goes behind it as x·(255 - front alpha) / 255
// rounded, added to the front's pixel word as one 32-bit sum. past_caches: the line is part
// of a frame larger than the caches, written past them (the field is handed on, not read
// back by the writer).
using FBUF_WEIGH_UNDER_ROW = void (*)(uint32_t* out, const uint32_t* line0, const uint32_t* line1,
                                      const uint32_t* back, int n, uint32_t w, bool past_caches);

struct FBUF_MIX_FORM {
    const char* name;
    FBUF_MIX_ROW mix;
    FBUF_SCALE_ROW scale;
    FBUF_WEIGH_UNDER_ROW weigh_under;
};

std::vector<FBUF_MIX_FORM> fbuf_mix_forms();
// The form in use: the widest within pixel_form_limit() (pixel_rows.h).
const FBUF_MIX_FORM& fbuf_mix_form();

// The incoming picture's weight at a mix of t (0: all outgoing, 1: all incoming): 255·t
// rounded; NaN counts as 0 and t is kept to 0..1.
uint32_t mix_weight(double t);
