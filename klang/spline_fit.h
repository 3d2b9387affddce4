// SPLINE_FIT: the smooth fit behind "mspline" segments. Given N points in D dimensions and
// the spacing (parameter length) of each segment, it finds the two Bezier controls of every
// segment so that the piecewise cubic through the points is smooth in slope and curvature.
// It relaxes one point at a time instead of solving the linear system, so a pass costs
// O(N D) and at most 16 passes run: dynamic splines fit again at every evaluation.
// Ends without a condition run out parabolically (the end segment has no cubic term). A
// fit whose first and last points coincide in every dimension is closed: it wraps round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CURVE;

class SPLINE_FIT {
public:
    // A pass whose largest change is at most this ends the relaxation (in value units).
    static constexpr double tolerance = 0.001;
    static constexpr int max_passes = 16;

    // N points (at least 1) and D dimensions (at least 1); every spacing is 1.0.
    SPLINE_FIT(int points, int dimensions);

    int Points() const { return m_points; }
    int Dimensions() const { return m_dimensions; }

    // Point k of dimension d, and the two controls of segment k (from point k to k + 1).
    // The last point's two control entries serve the wrap segment of a closed fit.
    double& Point(int d, int k) { return m_values[Index(d, k)]; }
    double& FirstControl(int d, int k) { return m_values[Index(d, k) + 1]; }
    double& SecondControl(int d, int k) { return m_values[Index(d, k) + 2]; }
    double Point(int d, int k) const { return m_values[Index(d, k)]; }
    double FirstControl(int d, int k) const { return m_values[Index(d, k) + 1]; }
    double SecondControl(int d, int k) const { return m_values[Index(d, k) + 2]; }
    // The spacing of segment k; the last point's entry is the wrap segment's.
    double& Spacing(int k) { return m_spacing[size_t(k)]; }
    double Spacing(int k) const { return m_spacing[size_t(k)]; }

    // Conditions from the segment that leads into the first point or out of the last one
    // (dimension 0): the first control of segment 0 becomes P0 + d with d = P0 - previous,
    // and the second control of the last segment P(N-1) - d with d = next - P(N-1); a third
    // of d when that neighbouring segment is a straight line.
    void SetStartTangent(double previous, bool line);
    void SetEndTangent(double next, bool line);

    // Fits every dimension; ends with a condition keep the control set for them.
    void Solve(bool has_start, bool has_end);
    bool IsClosed() const;

    // One relaxation step at point P between segments of spacing h1 and h2: b, the second
    // control before P, and a, the first control after it, are placed for equal slope and
    // curvature given the outer controls a' (first of the previous segment) and b' (second
    // of the next). Returns the larger change; nothing changes (0) when h1 or h2 is not
    // positive.
    static double RelaxKnot(double p, double& b, double& a, double a_outer, double b_outer, double h1, double h2);

private:
    size_t Index(int d, int k) const { return size_t(d) * size_t(3 * m_points) + size_t(3 * k); }
    void SolveDimension(int d, bool has_start, bool has_end, bool closed);
    // The first guess; false when the dimension is finished (two points: a straight line).
    bool InitControls(int d, bool has_start, bool has_end);

    int m_points;
    int m_dimensions;
    std::vector<double> m_spacing;   // one entry per point
    std::vector<double> m_values;    // per dimension: point, first control, second control
};

// Replaces every run of mspline points of the curve by Bezier segments through them
// (control, control, end for each point of the run), fitted in x, y and z with unit
// spacing. A curve without mspline points is left as it is.
void convert_msplines(CURVE& curve);
