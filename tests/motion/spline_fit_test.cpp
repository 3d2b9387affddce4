#include "geometry/curve.h"
#include "motion/motion_engine.h"
#include "klang/spline_fit.h"
#include "geometry/polydata.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// The cubic Bezier of a fitted segment, in the power form (independent of the fit).
double bezier_at(double p0, double a, double b, double p1, double u)
{
    const double v = 1.0 - u;
    return v * v * v * p0 + 3.0 * v * v * u * a + 3.0 * v * u * u * b + u * u * u * p1;
}

// Slope at the start and at the end of a segment of the given spacing.
double start_slope(const SPLINE_FIT& fit, int k)
{
    return 3.0 * (fit.FirstControl(0, k) - fit.Point(0, k)) / fit.Spacing(k);
}
double end_slope(const SPLINE_FIT& fit, int k)
{
    return 3.0 * (fit.Point(0, k + 1) - fit.SecondControl(0, k)) / fit.Spacing(k);
}
// Second derivative in time at the start and at the end of segment k.
double start_curvature(const SPLINE_FIT& fit, int k)
{
    const double h = fit.Spacing(k);
    return 6.0 * (fit.Point(0, k) - 2.0 * fit.FirstControl(0, k) + fit.SecondControl(0, k)) / (h * h);
}
double end_curvature(const SPLINE_FIT& fit, int k)
{
    const double h = fit.Spacing(k);
    return 6.0 * (fit.FirstControl(0, k) - 2.0 * fit.SecondControl(0, k) + fit.Point(0, k + 1)) / (h * h);
}

SPLINE_FIT fit_of(const std::vector<double>& points, const std::vector<double>& spacing = {})
{
    SPLINE_FIT fit(int(points.size()), 1);
    for (size_t k = 0; k < points.size(); ++k) {
        fit.Point(0, int(k)) = points[k];
        if (k < spacing.size())
            fit.Spacing(int(k)) = spacing[k];
    }
    return fit;
}

KPTR<CURVE> curve_of(const std::vector<CURVE_LIST_VALUE>& list)
{
    return KPTR<CURVE>(CURVE::FromList(list));
}

using V = CURVE_LIST_VALUE;
} // namespace

TEST(SplineFit, FirstGuessesAndRelaxationFollowTheRules)
{
    struct CASE {
        const char* name;
        std::vector<double> points;
        std::vector<double> spacing;
        // The controls expected (first, second per segment), within the tolerance.
        std::vector<double> controls;
        double tolerance;
    };
    const CASE cases[] = {
        // Three points on a line at equal spacing: controls at the thirds.
        {"collinear", {0.0, 3.0, 6.0}, {}, {1.0, 2.0, 4.0, 5.0}, 2e-3},
        {"collinear, unit steps of another slope", {10.0, 20.0, 30.0}, {}, {13.3333, 16.6667, 23.3333, 26.6667}, 2e-3},
        // Two points: a straight segment, whatever the spacing.
        {"two points", {4.0, 10.0}, {7.0}, {6.0, 8.0}, 1e-12},
        {"one point", {5.0}, {}, {}, 0.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SPLINE_FIT fit = fit_of(c.points, c.spacing);
        fit.Solve(false, false);
        for (size_t k = 0; 2 * k < c.controls.size(); ++k) {
            EXPECT_NEAR(fit.FirstControl(0, int(k)), c.controls[2 * k], c.tolerance) << k;
            EXPECT_NEAR(fit.SecondControl(0, int(k)), c.controls[2 * k + 1], c.tolerance) << k;
        }
    }
}

TEST(SplineFit, TwoPointsAreStraightWhateverTheConditions)
{
    for (const bool start : {false, true})
        for (const bool end : {false, true}) {
            SPLINE_FIT fit = fit_of({0.0, 9.0});
            fit.SetStartTangent(-50.0, false);
            fit.SetEndTangent(100.0, true);
            fit.Solve(start, end);
            EXPECT_DOUBLE_EQ(fit.FirstControl(0, 0), 3.0) << start << end;
            EXPECT_DOUBLE_EQ(fit.SecondControl(0, 0), 6.0) << start << end;
        }
}

TEST(SplineFit, InnerPointsAreSmoothInSlopeAndCurvature)
{
    // Uneven spacing: the relaxation weighs each side by its segment's length.
    SPLINE_FIT fit = fit_of({0.0, 8.0, 3.0, 5.0, -2.0}, {1.0, 2.5, 0.5, 1.5});
    fit.Solve(false, false);
    for (int k = 1; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(end_slope(fit, k - 1), start_slope(fit, k), 1e-9);   // exact after each step
        EXPECT_NEAR(end_curvature(fit, k - 1), start_curvature(fit, k), 0.05);
    }
    // The free ends run out parabolically: the end segments have no cubic term.
    const auto cubic_term = [&](int k) {
        return fit.Point(0, k + 1) - fit.Point(0, k) + 3.0 * fit.FirstControl(0, k) - 3.0 * fit.SecondControl(0, k);
    };
    EXPECT_NEAR(cubic_term(0), 0.0, 1e-9);
    EXPECT_NEAR(cubic_term(3), 0.0, 1e-9);
}

TEST(SplineFit, ConditionsFromTheNeighbouringSegments)
{
    struct CASE {
        const char* name;
        bool line;
        double expected_first;   // for points 10, 20, 15 after a neighbour at 4
    };
    // Anchor after a line from 4 to 10: the first control continues the line by a third of
    // its length. After a Bezier end, by its whole control leg.
    const CASE cases[] = {{"after a line", true, 12.0}, {"after a Bezier end", false, 16.0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SPLINE_FIT fit = fit_of({10.0, 20.0, 15.0});
        fit.SetStartTangent(4.0, c.line);
        fit.SetEndTangent(27.0, c.line);
        fit.Solve(true, true);
        EXPECT_DOUBLE_EQ(fit.FirstControl(0, 0), c.expected_first);
        EXPECT_DOUBLE_EQ(fit.SecondControl(0, 1), 15.0 - (c.line ? 4.0 : 12.0));
    }
}

TEST(SplineFit, AClosedFitHasOneSlopeOnBothSidesOfItsFirstPoint)
{
    SPLINE_FIT fit = fit_of({0.0, 10.0, 4.0, -6.0, 0.0});
    ASSERT_TRUE(fit.IsClosed());
    fit.Solve(false, false);
    EXPECT_NEAR(end_slope(fit, 3), start_slope(fit, 0), 1e-9);
    // An open fit of the same points has free ends instead.
    SPLINE_FIT open = fit_of({0.0, 10.0, 4.0, -6.0, 0.5});
    EXPECT_FALSE(open.IsClosed());
}

TEST(SplineFit, ZeroSpacingChangesNothingInsteadOfSpreadingNaN)
{
    double b = 1.0, a = 2.0;
    EXPECT_EQ(SPLINE_FIT::RelaxKnot(5.0, b, a, 0.0, 9.0, 0.0, 1.0), 0.0);
    EXPECT_EQ(SPLINE_FIT::RelaxKnot(5.0, b, a, 0.0, 9.0, 1.0, 0.0), 0.0);
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(a, 2.0);
    SPLINE_FIT fit = fit_of({0.0, 5.0, 5.0, 9.0}, {1.0, 0.0, 1.0});
    fit.Solve(false, false);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(fit.FirstControl(0, k))) << k;
        EXPECT_TRUE(std::isfinite(fit.SecondControl(0, k))) << k;
    }
}

TEST(SplineFit, EveryDimensionIsFittedOnItsOwn)
{
    SPLINE_FIT plane(4, 2);
    const double xs[] = {0.0, 1.0, 2.0, 3.0};
    const double ys[] = {0.0, 4.0, -4.0, 1.0};
    for (int k = 0; k < 4; ++k) {
        plane.Point(0, k) = xs[k];
        plane.Point(1, k) = ys[k];
    }
    plane.Solve(false, false);
    SPLINE_FIT alone = fit_of({0.0, 4.0, -4.0, 1.0});
    alone.Solve(false, false);
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(plane.FirstControl(1, k), alone.FirstControl(0, k));
        EXPECT_DOUBLE_EQ(plane.SecondControl(1, k), alone.SecondControl(0, k));
        // x runs along a line: controls at the thirds.
        EXPECT_NEAR(plane.FirstControl(0, k), xs[k] + 1.0 / 3.0, 2e-3);
    }
}

// ---------------------------------------------------------------------------------------
// Curves

TEST(ConvertMsplines, RunsBecomeBezierSegmentsThroughTheirPoints)
{
    struct CASE {
        const char* name;
        std::vector<V> list;
        std::vector<uint8_t> types;   // after the conversion
    };
    const CASE cases[] = {
        {"a moveto and three mspline points: 1 + 9",
         {V::Text("moveto"), V::Point(0, 0), V::Text("mspline"), V::Point(10, 5), V::Point(20, -5), V::Point(30, 0)},
         {1, 5, 5, 3, 5, 5, 3, 5, 5, 3}},
        {"no mspline points: untouched",
         {V::Text("moveto"), V::Point(0, 0), V::Text("lineto"), V::Point(10, 5), V::Point(20, 0)},
         {1, 2, 2}},
        {"two runs apart",
         {V::Text("moveto"), V::Point(0, 0), V::Text("mspline"), V::Point(10, 5), V::Text("lineto"), V::Point(20, 5),
          V::Text("mspline"),
          V::Point(30, 0), V::Point(40, 10)},
         {1, 5, 5, 3, 2, 5, 5, 3, 5, 5, 3}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<CURVE> curve = curve_of(c.list);
        ASSERT_TRUE(curve);
        KPTR<CURVE> before(curve->MakeCopy());
        convert_msplines(*curve);
        ASSERT_EQ(curve->Count(), int32_t(c.types.size()));
        for (int32_t i = 0; i < curve->Count(); ++i)
            EXPECT_EQ(curve->GetPointType(i), c.types[size_t(i)]) << i;
        // Every point of the original curve is still passed through, in order.
        int32_t at = 0;
        for (const CURVE_POINT& p : before->Points()) {
            while (at < curve->Count() && curve->GetPointType(at) == curve_control)
                ++at;
            ASSERT_LT(at, curve->Count());
            EXPECT_EQ(curve->GetPoint(at)->Position(), p.Position());
            ++at;
        }
    }
}

TEST(ConvertMsplines, TheDrawingHookIsTheMotionEnginesAndAStraightRunStaysStraight)
{
    KPTR<CURVE> curve =
        curve_of({V::Text("moveto"), V::Point(0, 0), V::Text("mspline"), V::Point(30, 30), V::Point(60, 60)});
    install_motion_engine();
    EXPECT_EQ(curve_hooks().convert_msplines, &convert_msplines);
    KPTR<POLYDATA> drawn(curve->ToPolydata(DMATRIX()));
    remove_motion_engine();
    EXPECT_EQ(curve_hooks().convert_msplines, nullptr);
    ASSERT_EQ(drawn->Count(), 7);

    convert_msplines(*curve);
    for (int32_t i = 1; i < curve->Count(); ++i) {
        const CURVE_POINT* p = curve->GetPoint(i);
        EXPECT_NEAR(p->x, p->y, 1e-9) << i;   // on the line y = x
    }
    // The Bezier of the first segment passes the quarter point of the line.
    const double x = bezier_at(0.0, curve->GetPoint(1)->x, curve->GetPoint(2)->x, 30.0, 0.5);
    EXPECT_NEAR(x, 15.0, 0.05);
}
