// BEZIER_SEGMENT: one cubic Bezier segment of 3-D points with the parameter range it was
// cut from, and the search for its point nearest to a target, by subdivision until the
// pieces are flat enough to be taken as straight chords. The curve editor uses it to
// pick positions on a CURVE.
#pragma once

#include "core/geometry.h"

struct BEZIER_SEGMENT {
    DPOINT3 p0, p1, p2, p3;   // start, first control, second control, end
    double t0 = 0.0;          // parameter of p0 within the segment this piece was cut from
    double t1 = 1.0;          // parameter of p3 likewise
    DPOINT3 target;           // the point whose nearest point is sought
    // Results of FindNearest: the point on the curve, its parameter in the range of the
    // segment the search started from, and the squared chord distance (y / aspect).
    DPOINT3 nearest;
    double t = 0.0;
    double distance = 0.0;

    // Pieces flatter than this are solved as chords.
    static constexpr double flat_enough = 0.1;
    static constexpr int max_depth = 100;

    BEZIER_SEGMENT() = default;
    BEZIER_SEGMENT(const DPOINT3& a, const DPOINT3& b, const DPOINT3& c, const DPOINT3& d);

    void SetTarget(double x, double y, double z) { target = DPOINT3(x, y, z); }
    // The largest second difference over the longer of the two spans p0-p2 and p1-p3;
    // 0 when both spans are shorter than 1e-7.
    double Flatness() const;
    // Searches from the given depth (0 for a caller); fills nearest, t and distance.
    // Of two pieces at the same distance the earlier (left) one wins.
    void FindNearest(int depth, double aspect);
    // The control points of the parts [0, u] and [u, 1] (de Casteljau); only the four
    // points of left and right are written.
    void Split(double u, BEZIER_SEGMENT& left, BEZIER_SEGMENT& right) const;
    DPOINT3 PointAt(double u) const;
    // The nearest point of this piece taken as its chord p0-p3.
    void SolveFlat(double aspect);
};

// Initialises a segment: t0 0, t1 1, target and nearest p0, t and distance 0.
BEZIER_SEGMENT bezier_segment(const DPOINT3& p0, const DPOINT3& p1, const DPOINT3& p2, const DPOINT3& p3);

// The point of the chord a-b nearest to the target in the x-y plane, y differences divided
// by the aspect (a non-positive or non-finite aspect counts as 1). Returns the chord
// parameter clamped to [0, 1] (0 when a and b coincide); the squared distance and the
// chord point are written where asked.
double nearest_on_chord(const DPOINT3& a, const DPOINT3& b, const DPOINT3& target, double aspect,
                        double* distance_squared = nullptr, DPOINT3* point = nullptr);
