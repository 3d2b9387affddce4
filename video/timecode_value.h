// TIMECODE_VALUE: a count of raster units (fields per second for interlaced standards,
// frames otherwise; one frame is always two units) and its text "hh:mm:ss:ff", a '.'
// after the frames marking the odd unit. Sequence events, effects, motions and edit
// decision lists keep their in and out points in it.
//
// The units per second are the current raster rate, read at each use: a value made before
// the standard was applied, or kept across a change of standard, formats with the rate
// that holds now.
#pragma once

#include <QString>
#include <cstdint>

class TIMECODE_VALUE {
public:
    static constexpr int32_t unset = int32_t(0x80000000);

    TIMECODE_VALUE() = default;
    explicit TIMECODE_VALUE(const QString& text) { SetText(text); }
    explicit TIMECODE_VALUE(int32_t count) { SetFrames(count); }

    // The count, held to at most 24 hours (negative counts stay as they are).
    void SetFrames(int32_t count);
    // The count of the text, not held; "null" and an empty text are unset.
    void SetText(const QString& text);

    int32_t GetFrames() const { return m_count; }
    bool IsSet() const { return m_count != unset; }
    // Formatted afresh from the count with the current rate.
    QString GetText() const { return Format(m_count); }

    // Reading from the end, up to four groups of digits (frames, seconds, minutes, hours);
    // any other character ends a group. A text with more left over, or whose count does
    // not fit in 32 bits, is unset.
    static int32_t Parse(const QString& text);
    // Empty for an unset or negative count, and while the rate is not known.
    static QString Format(int32_t count);

    bool operator==(const TIMECODE_VALUE& other) const { return m_count == other.m_count; }

private:
    int32_t m_count = unset;
};
