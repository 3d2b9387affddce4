// HOLD_POINT: a moment at which a motion effect stops and waits for the trigger, with the
// 1-based place of the sprite that asked for it. Kept in the effect's SORTED_OBJECT_LIST.
#pragma once

#include "core/sorted_object_list.h"

#include <cstdint>

class HOLD_POINT : public SORTED_LIST_ITEM {
public:
    HOLD_POINT(double time_, int32_t sprite_number_) : time(time_), sprite_number(sprite_number_) {}

    // Never 0, so no point is dropped as a duplicate; a new point goes before listed
    // points of the same time.
    int Compare(const SORTED_LIST_ITEM& other) const override
    {
        return time > static_cast<const HOLD_POINT&>(other).time ? 1 : -1;
    }

    double time = 0.0; // in the effect's position units, 0.0 .. 1.0
    int32_t sprite_number = 0;
};
