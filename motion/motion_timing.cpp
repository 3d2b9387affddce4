/*
 * Keeps the interval of an effect in which one motion object moves, turns effect time into that
 * object's own 0 to 1 time, and stores the record in archives. Copying, comparison and both halves
 * of Serialize name the fields by hand, so a new field has to be added to each of them.
 */
#include "motion/motion_timing.h"

#include "core/archive_queries.h"
#include "motion/motion_read.h"
#include "motion/motion_registrations.h"

IMPLEMENT_SERIAL_CLASS(MOTION_TIMING, SERIAL_OBJECT, MOTION_TIMING::schema_written)

MOTION_TIMING::MOTION_TIMING(double start_, double end_, double overlap_, double fourth_, double fifth_,
                             uint32_t hold_, uint32_t third_word_)
    : start(start_), end(end_), overlap(overlap_), fourth(fourth_), fifth(fifth_), hold(hold_),
      third_word(third_word_)
{
}

MOTION_TIMING::MOTION_TIMING(const MOTION_TIMING& other) : SERIAL_OBJECT()
{
    *this = other;
}

MOTION_TIMING& MOTION_TIMING::operator=(const MOTION_TIMING& other)
{
    if (this == &other)
        return *this;
    start = other.start;
    end = other.end;
    overlap = other.overlap;
    fourth = other.fourth;
    fifth = other.fifth;
    linked = other.linked;
    hold = other.hold;
    third_word = other.third_word;
    return *this;
}

bool MOTION_TIMING::operator==(const MOTION_TIMING& other) const
{
    return start == other.start && end == other.end && overlap == other.overlap && fourth == other.fourth &&
           fifth == other.fifth && linked == other.linked && hold == other.hold && third_word == other.third_word;
}

double MOTION_TIMING::NormalisedTime(double t) const
{
    if (t < start)
        return 0.0;
    if (t >= end)
        return 1.0;
    // Reached only with start <= t < end, so the divisor is above zero even when the interval is
    // empty. With start 0.25 and end 0.75, t 0.5 gives 0.25 / 0.5 = 0.5.
    return (t - start) / (end - start);
}

void MOTION_TIMING::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        serialize_schema(archive, this, schema_written);
        for (double v : {start, end, overlap, fourth, fifth})
            archive.WriteF64(v);
        archive.WriteU32(linked);
        archive.WriteU32(hold);
        archive.WriteU32(third_word);
        return;
    }
    const uint16_t stored = serialize_schema(archive, this, schema_read);
    for (double* v : {&start, &end, &overlap, &fourth, &fifth})
        *v = read_finite_f64(archive, "MOTION_TIMING");
    linked = archive.ReadU32();
    // The extra word has to be read past, or hold and third_word would each take the word before
    // their own. Saving uses schema 1, which has no such word.
    if (stored >= 2)
        archive.ReadU32();
    hold = archive.ReadU32();
    third_word = archive.ReadU32();
}

void register_motion_timing_classes()
{
    register_class_MOTION_TIMING();
}
