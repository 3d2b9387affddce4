// How a transition's field is composed from its renderings' jobs, read in place: each
// job's pixels stand at their place on the raster, and every pixel no job covers is
// transparent black.
#pragma once

#include "core/int_rect.h"
#include "effects/field_rows.h"

#include <cstdint>

class EFFECT_RENDERING_BASE;
class FBUF;

// A job's pixels as the field sees them: the raster rectangle they cover (inside the
// buffer) and the buffer pixel at its top left corner. No buffer: nothing covered.
struct PLACED_PICTURE {
    const FBUF* buffer = nullptr;
    INT_RECT rect;
    IPOINT origin;
    // One flag per line of the rectangle, top first: 0 where the line is transparent black
    // all along. Null: any line may hold pixels.
    const uint8_t* lines = nullptr;
};
// The picture of a rendering's job; nothing for a rendering without a job, or whose job
// is empty.
PLACED_PICTURE placed_picture(const EFFECT_RENDERING_BASE* rendering);

// field := the picture.
void compose_copy(FBUF& field, const PLACED_PICTURE& picture);
// field := the dissolve's mix of outgoing and incoming at t (0 all outgoing, 1 all
// incoming; held to 0..1, not a number as 0): the incoming picture's weight is 255 t
// rounded, the outgoing one's what is left of 255, so that 0 and 1 give the two pictures.
// Only the rows of the set are written; the others stay as they were.
void compose_mix(FBUF& field, const PLACED_PICTURE& outgoing, const PLACED_PICTURE& incoming, double t,
                 FIELD_ROWS rows = FIELD_ROWS::all);
// The picture composited behind what the field holds, on the rows of the set.
void compose_behind(FBUF& field, const PLACED_PICTURE& picture, FIELD_ROWS rows = FIELD_ROWS::all);
