// What the layout pass keeps per row between passes (a private header of the field's
// layout and justification files).
#pragma once

#include "core/kobj.h"
#include "model/letter.h"

#include <cstdint>

struct FIELD_ROW_MEMO {
    KPTR<LETTER> first;          // the row's first letter
    double line_before = 0.0;    // the baseline (or column) before the row's advance
    int32_t run_direction = 1;   // the run direction the row began with
    // The row's share of the text extent (see FIELD::ComputeTextExtent).
    bool parts_valid = false;
    bool has_letters = false;
    bool has_width = false;
    double top = 0.0;
    double bottom = 0.0;
    double left = 0.0;
    double right = 0.0;
    int32_t row_ends = 0;
};
