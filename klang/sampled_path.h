// SAMPLED_PATH: a spline of transforms along a path (outline2spl_xform) made ready for
// placing many things along it quickly: its keys' values as the spline interpolates them
// (a numeric spline for each value that varies, one quaternion spline for the rotation)
// and the table that maps a distance along the path to a key time. Text set along a
// field's baseline asks it for a frame per letter; evaluating the spline through its
// creating command (spline_xform_at_distance) gives the same frame the slow way.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"

#include <vector>

class LIST;
class SPLINE;

class SAMPLED_PATH {
public:
    // From a spline of transforms (evaluated at its key times) and its distance table
    // (pairs of distance and key time, SPLINE::TimeTable of the geometric spline). A
    // spline without keys, or one whose keys are not all transforms, gives an empty path.
    SAMPLED_PATH(const SPLINE& xforms, const LIST* table);
    ~SAMPLED_PATH();
    SAMPLED_PATH(const SAMPLED_PATH&) = delete;
    SAMPLED_PATH& operator=(const SAMPLED_PATH&) = delete;

    bool IsEmpty() const { return m_empty; }
    // The matrix of the spline's transform at a key time, as `xform` builds it from the
    // interpolated values (the plane rule included): scale, rotation, then the origin.
    DMATRIX FrameAt(double time) const;
    // The same at a distance along the path, held to the table's range; the identity for
    // an empty path.
    DMATRIX FrameAtLength(double distance) const;

private:
    static constexpr int value_count = 15;   // XFORM_PARAMS without the three rotations

    bool m_empty = true;
    std::vector<double> m_table;
    double m_constant[value_count] = {};
    KPTR<SPLINE> m_values[value_count];   // null where every key has the same value
    KPTR<SPLINE> m_rotation;
    // A path in the plane turns about z alone: its quaternions interpolate as the angle
    // does, so the angle in degrees (unwrapped) stands in for them; null otherwise.
    KPTR<SPLINE> m_angle;
};
