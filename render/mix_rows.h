// The rows of the dissolve's mix: every byte (blue, green, red, alpha, premultiplied) of
// out is ((a * wa + 128) >> 8) + ((b * wb + 128) >> 8) kept to 8 bits, and the one-sided
// form (a * w + 128) >> 8 where only one picture covers the row. Weights are 0 to 255.
// The forms this processor can run come plain first and then each vector form it has;
// mixing uses the last, and the tests hold every one to the first byte for byte.
#pragma once

#include <cstdint>
#include <vector>

using FBUF_MIX_ROW = void (*)(uint32_t* out, const uint32_t* a, const uint32_t* b, int n, uint32_t wa, uint32_t wb);
using FBUF_SCALE_ROW = void (*)(uint32_t* out, const uint32_t* a, int n, uint32_t w);

struct FBUF_MIX_FORM {
    const char* name;
    FBUF_MIX_ROW mix;
    FBUF_SCALE_ROW scale;
};

std::vector<FBUF_MIX_FORM> fbuf_mix_forms();
// The fastest form.
const FBUF_MIX_FORM& fbuf_mix_form();
