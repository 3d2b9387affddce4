/*
 * Finds the Bezier controls that draw a smooth curve through a row of points, and uses them to
 * turn the mspline runs of a curve into Bezier segments. The caller fills in the points, then any
 * end tangents, then calls Solve, which works on each dimension separately. Starting from rough
 * controls, it sweeps over the knots and corrects the two controls around each from their
 * neighbours until a sweep changes little or the pass limit is reached. The controls are then read
 * back from the same storage.
 */
#include "klang/spline_fit.h"

#include "geometry/curve.h"

#include <algorithm>
#include <cmath>

// Three numbers are kept per point and dimension, so even the last point has control slots; the
// closed case uses them as scratch space.
SPLINE_FIT::SPLINE_FIT(int points, int dimensions)
    : m_points(std::max(points, 1)), m_dimensions(std::max(dimensions, 1)), m_spacing(size_t(m_points), 1.0),
      m_values(size_t(m_dimensions) * size_t(3 * m_points), 0.0)
{
}

// Needs point 0 to be set already, and the control survives InitControls only if Solve is told
// has_start. A previous control is mirrored through the point, while a line contributes a third of
// its length: with previous 0 and point 3 the control is 6, or 4 for a line.
void SPLINE_FIT::SetStartTangent(double previous, bool line)
{
    if (m_points < 2)
        return;
    const double p0 = Point(0, 0);
    const double d = p0 - previous;
    FirstControl(0, 0) = p0 + (line ? d / 3.0 : d);
}

void SPLINE_FIT::SetEndTangent(double next, bool line)
{
    if (m_points < 2)
        return;
    const double last = Point(0, m_points - 1);
    const double d = next - last;
    SecondControl(0, m_points - 2) = last - (line ? d / 3.0 : d);
}

// The comparison is exact and covers all dimensions, so a path that returns in x but not in y is
// open.
bool SPLINE_FIT::IsClosed() const
{
    if (m_points < 2)
        return false;
    for (int d = 0; d < m_dimensions; ++d)
        if (Point(d, 0) != Point(d, m_points - 1))
            return false;
    return true;
}

void SPLINE_FIT::Solve(bool has_start, bool has_end)
{
    if (m_points < 2)
        return;
    const bool closed = IsClosed();
    for (int d = 0; d < m_dimensions; ++d)
        SolveDimension(d, has_start, has_end, closed);
}

// Solves for the controls b before and a after the knot p so that slope and second derivative
// match across it, given the far controls of both segments. With p = 1, a_outer = 0, b_outer = 2
// and both spacings 1, b becomes 0.5 and a 1.5. The return value is the larger change, which the
// caller tests for convergence.
double SPLINE_FIT::RelaxKnot(double p, double& b, double& a, double a_outer, double b_outer, double h1, double h2)
{
    // A segment of no length has no slope to match; dividing by it would spread NaN.
    if (!(h1 > 0.0) || !(h2 > 0.0))
        return 0.0;
    const double sum = h1 + h2;
    const double sum2 = sum * sum;
    const double b_new = (sum2 * p - h1 * h1 * b_outer + h2 * h2 * a_outer) / (2.0 * h2 * sum);
    const double a_new = (sum2 * p + h1 * h1 * b_outer - h2 * h2 * a_outer) / (2.0 * h1 * sum);
    const double change = std::max(std::fabs(b - b_new), std::fabs(a - a_new));
    b = b_new;
    a = a_new;
    return change;
}

bool SPLINE_FIT::InitControls(int d, bool has_start, bool has_end)
{
    const int n = m_points;
    // Two points have no inner knot to relax, so the controls go at the thirds of a straight line:
    // 0 and 3 give 1 and 2.
    if (n == 2) {
        const double p0 = Point(d, 0);
        const double p1 = Point(d, 1);
        FirstControl(d, 0) = (2.0 * p0 + p1) / 3.0;
        SecondControl(d, 0) = (p0 + 2.0 * p1) / 3.0;
        return false;
    }
    for (int k = 0; k + 1 < n; ++k) {
        if (k > 0 || !has_start)
            FirstControl(d, k) = Point(d, k);
        if (k + 2 < n || !has_end)
            SecondControl(d, k) = Point(d, k + 1);
    }
    return true;
}

void SPLINE_FIT::SolveDimension(int d, bool has_start, bool has_end, bool closed)
{
    // The start and end conditions are given in dimension 0 only.
    const bool start = has_start && d == 0;
    const bool end = has_end && d == 0;
    if (!InitControls(d, start, end))
        return;
    const int n = m_points;
    for (int pass = 0; pass < max_passes; ++pass) {
        double largest = 0.0;
        // Controls are updated in place, so each knot already sees the new values of the knot
        // before it.
        for (int k = 1; k + 1 < n; ++k) {
            const double change = RelaxKnot(Point(d, k), SecondControl(d, k - 1), FirstControl(d, k),
                                            FirstControl(d, k - 1), SecondControl(d, k), Spacing(k - 1), Spacing(k));
            largest = std::max(largest, change);
        }
        if (closed) {
            // The last point is the first: segment 0 follows it.
            const int last = n - 1;
            FirstControl(d, last) = FirstControl(d, 0);
            SecondControl(d, last) = SecondControl(d, 0);
            const double change = RelaxKnot(Point(d, last), SecondControl(d, last - 1), FirstControl(d, last),
                                            FirstControl(d, last - 1), SecondControl(d, last), Spacing(last - 1),
                                            Spacing(last));
            FirstControl(d, 0) = FirstControl(d, last);
            largest = std::max(largest, change);
        } else {
            // A free end gets the control that removes the cubic term from its segment, leaving a
            // parabola. For points 0 and 3 with second control 2, the first becomes 1.
            if (!start) {
                const double a = SecondControl(d, 0) + (Point(d, 0) - Point(d, 1)) / 3.0;
                largest = std::max(largest, std::fabs(a - FirstControl(d, 0)));
                FirstControl(d, 0) = a;
            }
            if (!end) {
                const double b = FirstControl(d, n - 2) + (Point(d, n - 1) - Point(d, n - 2)) / 3.0;
                largest = std::max(largest, std::fabs(b - SecondControl(d, n - 2)));
                SecondControl(d, n - 2) = b;
            }
        }
        if (largest <= tolerance)
            break;
    }
}

// ---------------------------------------------------------------------------------------
// Curves

void convert_msplines(CURVE& curve)
{
    const std::vector<CURVE_POINT>& points = curve.Points();
    const int32_t count = curve.Count();
    if (curve.FindType(curve_mspline, 0) < 0)
        return;
    std::vector<CURVE_POINT> out;
    out.reserve(points.size() * 3);
    int32_t i = 0;
    while (i < count) {
        // A run: the point before the first mspline point and the mspline points after it.
        int32_t k = 0;
        // The anchor may have any type; a moveto followed by two mspline points gives k = 2 and
        // seven output points.
        while (i + 1 + k < count && points[size_t(i + 1 + k)].type == curve_mspline)
            ++k;
        out.push_back(points[size_t(i)]);
        if (k == 0) {
            ++i;
            continue;
        }
        SPLINE_FIT fit(k + 1, 3);
        for (int32_t j = 0; j <= k; ++j) {
            const CURVE_POINT& p = points[size_t(i + j)];
            fit.Point(0, j) = p.x;
            fit.Point(1, j) = p.y;
            fit.Point(2, j) = p.z;
        }
        // No tangents are given, so the ends are free unless the anchor and the last point
        // coincide, which makes the run join smoothly.
        fit.Solve(false, false);
        for (int32_t j = 0; j < k; ++j) {
            const CURVE_POINT& end = points[size_t(i + 1 + j)];
            out.push_back({fit.FirstControl(0, j), fit.FirstControl(1, j), fit.FirstControl(2, j), curve_control,
                           curve_corner});
            out.push_back({fit.SecondControl(0, j), fit.SecondControl(1, j), fit.SecondControl(2, j), curve_control,
                           curve_corner});
            out.push_back({end.x, end.y, end.z, curve_bezier, end.smoothness});
        }
        i += k + 1;
    }
    curve.SetPoints(std::move(out));
}
