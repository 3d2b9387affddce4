/*
 * Finds the point of a cubic Bezier segment nearest a target by halving the curve until each piece
 * is flat enough to stand in for its chord. FindNearest recurses and hands the closer half's
 * result back up, while SolveFlat ends each branch through nearest_on_chord. The search reads
 * target, t0 and t1 from the segment, so they must be set before it starts.
 */
#include "geometry/bezier.h"

#include <algorithm>
#include <cmath>

namespace
{
DPOINT3 lerp(const DPOINT3& a, const DPOINT3& b, double u)
{
    DPOINT3 result;
    result.SetLerp(a, b, u);
    return result;
}

double usable_aspect(double aspect)
{
    return std::isfinite(aspect) && aspect > 0.0 ? aspect : 1.0;
}
} // namespace

BEZIER_SEGMENT::BEZIER_SEGMENT(const DPOINT3& a, const DPOINT3& b, const DPOINT3& c, const DPOINT3& d)
    : p0(a), p1(b), p2(c), p3(d), target(a), nearest(a)
{
}

BEZIER_SEGMENT bezier_segment(const DPOINT3& p0, const DPOINT3& p1, const DPOINT3& p2, const DPOINT3& p3)
{
    return BEZIER_SEGMENT(p0, p1, p2, p3);
}

// Divides the largest component of the second differences by the longer control span, so the
// result does not depend on scale. Evenly spaced points on a line give 0; (0,0), (0,1), (1,1),
// (1,0) give 1 / 1.414, about 0.71.
double BEZIER_SEGMENT::Flatness() const
{
    const double d1 = (p0 - p2).Length();
    const double d2 = (p1 - p3).Length();
    const DPOINT3 a = (p1 - p0) - (p2 - p1);   // 2 p1 - p0 - p2
    const DPOINT3 b = (p2 - p1) - (p3 - p2);   // 2 p2 - p1 - p3
    const double m = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z), std::fabs(b.x), std::fabs(b.y),
                               std::fabs(b.z)});
    const double span = std::max(d1, d2);
    return span >= 1e-7 ? m / span : 0.0;
}

// Repeated interpolation makes s the curve's point at u, and both halves share it, so they join
// exactly. Only control points are written; the caller fills in target and the t range.
void BEZIER_SEGMENT::Split(double u, BEZIER_SEGMENT& left, BEZIER_SEGMENT& right) const
{
    const DPOINT3 q0 = lerp(p0, p1, u), q1 = lerp(p1, p2, u), q2 = lerp(p2, p3, u);
    const DPOINT3 r0 = lerp(q0, q1, u), r1 = lerp(q1, q2, u);
    const DPOINT3 s = lerp(r0, r1, u);
    const DPOINT3 start = p0, end = p3;   // left or right may be this segment itself
    left.p0 = start;
    left.p1 = q0;
    left.p2 = r0;
    left.p3 = s;
    right.p0 = s;
    right.p1 = r1;
    right.p2 = q2;
    right.p3 = end;
}

DPOINT3 BEZIER_SEGMENT::PointAt(double u) const
{
    const DPOINT3 q0 = lerp(p0, p1, u), q1 = lerp(p1, p2, u), q2 = lerp(p2, p3, u);
    return lerp(lerp(q0, q1, u), lerp(q1, q2, u), u);
}

void BEZIER_SEGMENT::SolveFlat(double aspect)
{
    double squared = 0.0;
    const double u = nearest_on_chord(p0, p3, target, aspect, &squared);
    nearest = PointAt(u);
    distance = squared;
    // Maps the local u to the whole curve: t0 = 0.25, t1 = 0.5 and u = 0.5 give 0.375.
    t = t0 + u * (t1 - t0);
}

void BEZIER_SEGMENT::FindNearest(int depth, double aspect)
{
    // NaN flatness fails the test and ends the recursion; the depth bounds the stack.
    if (!(Flatness() > flat_enough) || depth > max_depth) {
        SolveFlat(aspect);
        return;
    }
    BEZIER_SEGMENT left, right;
    Split(0.5, left, right);
    const double middle = (t0 + t1) * 0.5;
    left.t0 = t0;
    left.t1 = middle;
    right.t0 = middle;
    right.t1 = t1;
    left.target = right.target = target;
    left.FindNearest(depth + 1, aspect);
    right.FindNearest(depth + 1, aspect);
    // On a tie the left half wins.
    const BEZIER_SEGMENT& winner = right.distance < left.distance ? right : left;
    nearest = winner.nearest;
    t = winner.t;
    distance = winner.distance;
}

// Distance ignores z and divides y by the aspect. From (0,0) to (10,0) with target (4,3) and
// aspect 1, u is 0.4 and the squared distance 9.
double nearest_on_chord(const DPOINT3& a, const DPOINT3& b, const DPOINT3& target, double aspect,
                        double* distance_squared, DPOINT3* point)
{
    aspect = usable_aspect(aspect);
    const double ax = a.x, ay = a.y / aspect;
    const double dx = b.x - ax, dy = b.y / aspect - ay;
    const double tx = target.x - ax, ty = target.y / aspect - ay;
    const double length_squared = dx * dx + dy * dy;
    double u = 0.0;
    // A chord this short counts as the point a, which avoids dividing by zero.
    if (length_squared > 1e-16) {
        u = (tx * dx + ty * dy) / length_squared;
        if (!(u > 0.0))
            u = 0.0;   // before a, or not a number
        else if (u > 1.0)
            u = 1.0;
    }
    const double ex = tx - u * dx, ey = ty - u * dy;
    if (distance_squared)
        *distance_squared = ex * ex + ey * ey;
    if (point)
        point->SetLerp(a, b, u);
    return u;
}
