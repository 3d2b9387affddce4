// BASELINE_PATH: what a field derives from its baseline curve: each stroke of the curve
// (a section, from a moveto to the next) sampled into a polyline measured by arc length,
// the cumulative lengths at the end of each stroke (row r of the field is as long as
// stroke r), and the point and direction at a distance along the strokes taken one after
// another. Built again only when the curve changed.
#pragma once

#include "core/geometry.h"

#include <vector>

class CURVE;

class BASELINE_PATH {
public:
    // Bezier segments are split until they lie within the tolerance of their chords.
    BASELINE_PATH(const CURVE& curve, double tolerance);

    // Cumulative stroke lengths; empty for a curve without a stroke of any length.
    const std::vector<double>& RowLengths() const { return m_row_lengths; }
    // The point at the distance along the strokes (held to the path) and the unit
    // direction of the path there; (1, 0) where it has none.
    void FrameAtLength(double s, DPOINT* point, DPOINT* direction) const;

private:
    void AddPoint(const DPOINT& p, bool starts_stroke);

    struct SAMPLE {
        DPOINT p;
        double s = 0.0;       // distance from the start of the first stroke
        bool starts = false;  // first sample of a stroke (no segment leads to it)
    };
    std::vector<SAMPLE> m_samples;
    std::vector<double> m_row_lengths;
};
