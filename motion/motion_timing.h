// MOTION_TIMING: the stretch of an effect during which one motion object moves (start and
// end as fractions of the effect), how far the units of a row, word or character object
// overlap, whether edits follow the linked objects of its layer, and whether the effect
// holds at the object's start.
#pragma once

#include "platform/serial_class.h"

#include <cstdint>

class MOTION_TIMING : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(MOTION_TIMING)

public:
    static constexpr uint16_t schema_written = 1;
    static constexpr uint16_t schema_read = 2;

    MOTION_TIMING() = default;
    // `linked` starts at 0.
    MOTION_TIMING(double start, double end, double overlap, double fourth, double fifth, uint32_t hold,
                  uint32_t third_word);
    MOTION_TIMING(const MOTION_TIMING& other);
    MOTION_TIMING& operator=(const MOTION_TIMING& other);
    bool operator==(const MOTION_TIMING& other) const;

    // The normalised time of the object's channels at effect time t: 0 before the start,
    // 1 from the end on (and 1 when start and end are equal).
    double NormalisedTime(double t) const;

    // u16 schema, five f64, u32 linked, (schema 2: a u32 dropped), u32 hold, u32 third
    // word. Non-finite values are refused.
    void Serialize(ARCHIVE& archive) override;

    double start = 0.0;
    double end = 1.0;
    // 1.0: all units of the object move at once over the whole interval; 0.0: one after
    // another.
    double overlap = 1.0;
    // Carried unchanged so that files read back as they were.
    double fourth = 0.0;
    double fifth = 0.0;
    uint32_t linked = 0;
    // Non-zero: the effect holds at the object's start before it moves.
    uint32_t hold = 0;
    uint32_t third_word = 0;
};
