// How a transition's field is composed from its renderings' jobs, read in place: each
// job's pixels stand at their place on the raster, and every pixel no job covers is
// transparent black.
#pragma once

#include "core/int_rect.h"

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
void compose_mix(FBUF& field, const PLACED_PICTURE& outgoing, const PLACED_PICTURE& incoming, double t);
// The same mix at t_even on the field's even rows and at t_odd on its odd ones, in one pass:
// the two fields of an interleaved frame.
void compose_mix_fields(FBUF& field, const PLACED_PICTURE& outgoing, const PLACED_PICTURE& incoming, double t_even,
                        double t_odd);
// The picture composited behind what the field holds.
void compose_behind(FBUF& field, const PLACED_PICTURE& picture);
