// How a motion object reaches the sprites that play it. The sprites are built on the
// renderer and the effect renderings; the sprite code installs its maker here at start-up.
// Unset: no sprites are made.
#pragma once

#include <cstdint>

class KGEN_DOC;
class KOBJ;
class LETTER;
class MOTION_OBJ;
struct INT_RECT;

struct MOTION_SPRITE_MAKER {
    // A new sprite (on the thread's temporary list) of the object over layers first..last,
    // set up for playback with the letter and detail ranges (null letters, detail 0: all);
    // its screen rectangle goes to `screen`. Null when it cannot be made.
    KOBJ* (*make)(MOTION_OBJ& object, KGEN_DOC* document, int32_t first, int32_t last, LETTER* first_letter,
                  LETTER* last_letter, int32_t first_detail, int32_t last_detail, INT_RECT* screen) = nullptr;
    // The same, sharing the picture of an existing rendering of the graphic, its layers or
    // its background.
    KOBJ* (*make_from_rendering)(MOTION_OBJ& object, KGEN_DOC* document, int32_t first, int32_t last,
                                 KOBJ* rendering, INT_RECT* screen) = nullptr;
};
void set_motion_sprite_maker(const MOTION_SPRITE_MAKER& maker);
const MOTION_SPRITE_MAKER& motion_sprite_maker();
