// The title view's record of a mouse press that selects text (private to the view's
// files): what was current and selected when the button went down, so that each step of
// the drag starts again from there.
#pragma once

#include "core/kobj.h"
#include "editviews/titleview/kgen_view.h"
#include "model/dnode.h"
#include "pixels/warper.h"

#include <vector>

struct KGEN_VIEW::PRESS {
    KPTR<DNODE> node;                   // current at the press
    double position = 0.0;              // the cursor's place along its field for a letter
    std::vector<KPTR<DNODE>> selected;  // selected at the press
    uint32_t selection_mode = 0;
    bool valid = false;                 // also set when the press moved into another field
};

class LETTER;
// A tab follows the letter in its row (the letter itself counts).
bool tab_follows_in_row(const LETTER* letter);
