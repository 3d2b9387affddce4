// FIELD_BASELINE: what a text field derives from its baseline curve, rebuilt only when
// the curve changed: the spline of transforms along the curve (outline2spl_xform) with
// its working times made distances along it, that spline's table of distances and key
// times, the cumulative lengths at the end of each stroke (row r of the field is as long
// as stroke r), and the frames along the path from which letters are placed.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"

#include <memory>
#include <vector>

class CURVE;
class LIST;
class SAMPLED_PATH;
class SPLINE;

class FIELD_BASELINE {
public:
    // Bezier segments are split until they lie within the tolerance (in raster lines). A
    // curve that cannot be a path, or whose strokes have no length, gives no rows: the
    // field lays its text out straight.
    FIELD_BASELINE(const CURVE& curve, double tolerance);
    ~FIELD_BASELINE();
    FIELD_BASELINE(const FIELD_BASELINE&) = delete;
    FIELD_BASELINE& operator=(const FIELD_BASELINE&) = delete;

    // Null for a curve the field cannot follow.
    SPLINE* Spline() const;
    LIST* KnotTable() const;
    LIST* RowLengthList() const;
    // The cumulative stroke lengths as numbers; empty when the field has no rows on the
    // curve.
    const std::vector<double>& RowLengths() const { return m_lengths; }
    // The point at a distance along the strokes taken one after another (held to the
    // path) and the unit direction of the path there; (1, 0) where it has none.
    void FrameAtLength(double s, DPOINT* point, DPOINT* direction) const;

private:
    KPTR<SPLINE> m_spline;
    KPTR<LIST> m_knots;
    KPTR<LIST> m_row_lengths;
    std::vector<double> m_lengths;
    std::unique_ptr<SAMPLED_PATH> m_path;
};
