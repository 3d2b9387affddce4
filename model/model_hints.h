// The notifications the title model sends on the graphic channel (core/notification.h).
#pragma once

#include <cstdint>
#include <vector>

enum GRAPHIC_HINT : int {
    HINT_SELECTION_CHANGED = 9275,    // selection or cursor changed
    HINT_DOCUMENT_OPENED = 9276,      // document opened or created
    HINT_LAYER_TEXT_CHANGED = 9279,   // value: the layer's number
    HINT_LAYERS_CHANGED = 9280,       // several layers changed (a layer list, sent)
    HINT_STYLE_CHANGED = 9281,        // the current style changed
    HINT_LAYER_ADDED = 9282,          // value: the new layer's number - 1, or -1 at the end
    HINT_LAYERS_PASTED = 9283,
    HINT_LAYER_DELETED = 9285,        // value: the deleted layer's number - 1
    HINT_LAYERS_DELETED = 9286,       // text deleted in several layers (a layer list, sent)
    HINT_FIELD_TEXT_SET = 9287,
    HINT_LAYER_LIST_CHANGED = 9289,
    HINT_LAYER_MOVED = 9307,          // values: old and new index
    HINT_GRAB_ALPHA_CHANGED = 9312,
};

// Posts a hint with one value (the second is 0).
void post_graphic_hint(int hint, intptr_t value);
// Sends a hint about several layers: the first value is the count of layer numbers, the
// second points at them (valid during the send only).
void send_layer_list_hint(int hint, const std::vector<int>& layers);
