// The channels of a motion: values at a time from the curve through its spline (flat
// curves, lines, times outside the curve, eased Bezier curves against the curve itself),
// the neutral value of each kind, reversal, rest, the position presets, the defaults a
// channel resets to, the references and the timing record.
#include "motion_records_fixture.h"

#include "core/int_rect.h"
#include "core/rescalable.h"
#include "geometry/curve.h"
#include "motion/easing_curve.h"
#include "motion/motion_obj.h"
#include "motion/motion_param.h"
#include "motion/motion_timing.h"
#include "motion/spline_motion_desc.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
struct PT2 {
    double x, y;
    uint8_t type;
};

// Builds a curve from time, value and point type, filling the remaining fields of each point with
// zero. The points go in as given, unsorted and unchecked, which the tests of odd curves rely on.
KPTR<CURVE> curve_of(const std::vector<PT2>& points)
{
    KPTR<CURVE> curve(new CURVE);
    std::vector<CURVE_POINT> all;
    for (const PT2& p : points)
        all.push_back({p.x, p.y, 0.0, p.type, 0});
    curve->SetPoints(all);
    return curve;
}

// The first point starts the curve and the second is joined to it by a straight line, so with
// times 0 and 1 the value at time t is y0 + t * (y1 - y0).
KPTR<CURVE> line(double x0, double y0, double x1, double y1)
{
    return curve_of({{x0, y0, curve_moveto}, {x1, y1, curve_lineto}});
}

// The eight kinds, each new, with their answers.
struct KIND_ROW {
    const char* name;
    // Returns a new channel that the caller owns; the tests put it in a unique_ptr at once.
    std::function<MOTION_PARAM*()> make;
    double neutral, upper, lower, increment, top, bottom;
    int easing;
    // The ends of the default curve for an outgoing owner. An incoming owner has them the other
    // way round.
    double out0, out1;
};

// The table is built on the first call and shared by the tests. The upper and lower limits are
// wider than or equal to the range from top to bottom, which supplies the default references:
// rotation allows 18000 but starts at 360.
const std::vector<KIND_ROW>& kinds()
{
    static const std::vector<KIND_ROW> rows = {
        {"position", [] { return new POSN_MOTION_PARAM; }, 0, 10, -10, 0.1, 1, 0, 5, 0, 1},
        {"scale", [] { return new SCALE_MOTION_PARAM; }, 1, 1000, 0, 0.25, 4, 0, 5, 1, 0},
        {"rotation", [] { return new ROT_MOTION_PARAM; }, 0, 18000, -18000, 15, 360, -360, 5, 0, 360},
        {"skew", [] { return new SKEW_MOTION_PARAM; }, 0, 1000, -1000, 5, 100, -100, 5, 0, 10},
        {"kern", [] { return new KERN_MOTION_PARAM; }, 0, 5000, -5000, 5, 100, -100, 5, 0, 50},
        {"opacity", [] { return new OPAC_MOTION_PARAM; }, 1, 1, 0, 0.05, 1, 0, 5, 1, 0},
        {"dve progress", [] { return new DVE_PLUGIN_TIME_MOTION_PARAM; }, 1, 1, 0, 0.05, 1, 0, 0, 1, 0},
        {"blur", [] { return new BLUR_MOTION_PARAM; }, 0, 1, 0, 0.05, 1, 0, 5, 0, 1},
    };
    return rows;
}

// The y of a cubic Bezier curve at time x, found by bisection on its parameter.
double bezier_y_at(const CURVE& curve, double x)
{
    // The first four points are read without a check, so the curve must be a single cubic piece:
    // start, two controls, end.
    const auto& p = curve.Points();
    // The pointer to member picks the coordinate, so one formula serves for x during the search
    // and for y in the result.
    const auto at = [&](double u, double CURVE_POINT::*c) {
        const double v = 1 - u;
        return v * v * v * (p[0].*c) + 3 * v * v * u * (p[1].*c) + 3 * v * u * u * (p[2].*c) + u * u * u * (p[3].*c);
    };
    double lo = 0, hi = 1;
    // Each round halves the interval that holds the parameter, which works because x rises along
    // these curves. Eighty halvings go below what a double can tell apart, so the search adds no
    // error worth counting in the comparison.
    for (int i = 0; i < 80; ++i) {
        const double mid = (lo + hi) / 2;
        (at(mid, &CURVE_POINT::x) < x ? lo : hi) = mid;
    }
    return at((lo + hi) / 2, &CURVE_POINT::y);
}
} // namespace

TEST(MotionParamTest, ValuesAtTimes)
{
    struct CASE {
        const char* name;
        KPTR<CURVE> curve;
        double t, expected;
    };
    const KPTR<CURVE> flat = line(0, 0.3, 1, 0.3);
    const KPTR<CURVE> ramp = line(0.2, 0, 0.8, 1);
    // A moveto point ends the piece before it, so the value 1 holds until time 0.5 and then jumps
    // to 2. From there a line runs to 3 at time 1, which gives 2.5 at 0.75. That is above the
    // opacity limit of 1: GetValue does not clamp to the limits.
    const KPTR<CURVE> steps = curve_of({{0, 1, curve_moveto}, {0.5, 2, curve_moveto}, {1, 3, curve_lineto}});
    const CASE cases[] = {
        {"flat before", flat, -1, 0.3},
        {"flat after", flat, 2, 0.3},
        {"flat inside", flat, 0.4, 0.3},
        {"line before its first point", ramp, 0.1, 0},
        {"line after its last point", ramp, 0.9, 1},
        {"line between", ramp, 0.5, 0.5},
        {"line at its last x", ramp, 0.8, 1},
        {"a step holds until its time", steps, 0.25, 1},
        {"a line after a step", steps, 0.75, 2.5},
    };
    for (const CASE& c : cases) {
        OPAC_MOTION_PARAM param;
        param.SetCurve(c.curve.get());
        EXPECT_DOUBLE_EQ(param.GetValue(c.t), c.expected) << c.name;
    }
    // The last x exactly is the spline's answer, not the cached end value.
    OPAC_MOTION_PARAM param;
    // The ramp ends at time 0.8. Asking for exactly that time must go through the spline, and
    // HasSpline shows that one was built.
    param.SetCurve(ramp.get());
    param.GetValue(0.8);
    EXPECT_TRUE(param.HasSpline());
}

TEST(MotionParamTest, AnEmptyOrMissingCurveGivesTheNeutralValue)
{
    for (const KIND_ROW& row : kinds()) {
        std::unique_ptr<MOTION_PARAM> param(row.make());
        // Compared exactly and not within a tolerance, since the neutral value is returned as it
        // is and not calculated from points.
        EXPECT_EQ(param->GetValue(0.5), row.neutral) << row.name << " without a curve";
        KPTR<CURVE> empty(new CURVE);
        // A curve without points is a separate path from no curve at all: there is an object to
        // look at, but no first or last point to take a value from.
        param->SetCurve(empty.get());
        EXPECT_EQ(param->GetValue(0.5), row.neutral) << row.name << " with an empty curve";
        EXPECT_EQ(param->GetUpperLimit(), row.upper) << row.name;
        EXPECT_EQ(param->GetLowerLimit(), row.lower) << row.name;
        EXPECT_EQ(param->GetIncrement(), row.increment) << row.name;
        EXPECT_EQ(param->GetRangeTop(), row.top) << row.name;
        EXPECT_EQ(param->GetRangeBottom(), row.bottom) << row.name;
    }
}

TEST(MotionParamTest, EasedCurvesFollowTheCurveWithinTheFlatness)
{
    // Code 0 is left out because the reference calculation needs the four points of a Bezier
    // curve.
    for (int code = 1; code <= 6; ++code) {
        for (const bool position : {true, false}) {
            std::unique_ptr<MOTION_PARAM> param(position ? static_cast<MOTION_PARAM*>(new POSN_MOTION_PARAM)
                                                         : new ROT_MOTION_PARAM);
            // A rotation covers 360 units where a position covers 1, so the same error in time
            // gives a much larger error in value. That is why the two have different tolerances.
            const double top = position ? 1.0 : 360.0;
            KPTR<CURVE> curve(make_easing_curve(code, 0.0, top));
            param->SetCurve(curve.get());
            // Flattened to 0.001 (positions) or 0.01 (the rest); each piece then runs its
            // time evenly where the curve's own does not quite, which a steep rotation
            // (hundreds of degrees per unit of time) shows a little more.
            const double tolerance = position ? 0.001 : 0.05;
            // One sixty-fourth is exact in binary, so the sum reaches 1.0 without rounding and the
            // end of the curve is among the 65 times checked.
            for (double t = 0.0; t <= 1.0; t += 1.0 / 64) {
                EXPECT_NEAR(param->GetValue(t), bezier_y_at(*curve, t), tolerance)
                    << "code " << code << (position ? " position" : " rotation") << " at " << t;
            }
        }
    }
}

TEST(MotionParamTest, TheSplineFollowsEachCurveChange)
{
    OPAC_MOTION_PARAM param;
    KPTR<CURVE> curve = line(0, 0, 1, 1);
    param.SetCurve(curve.get());
    EXPECT_DOUBLE_EQ(param.GetValue(0.5), 0.5);
    // The point is changed behind the channel's back, while the spline built by the GetValue call
    // above still describes the old line.
    curve->GetPoint(1)->y = 0.5;
    // Drops the stale spline, so the next value comes from the edited points: the line now rises
    // from 0 to 0.5 and is at 0.25 halfway.
    param.CurveChanged();
    EXPECT_DOUBLE_EQ(param.GetValue(0.5), 0.25);
    KPTR<CURVE> other = line(0, 1, 1, 1);
    // Setting another curve needs no CurveChanged call, as SetCurve itself makes the old spline
    // invalid.
    param.SetCurve(other.get());
    EXPECT_DOUBLE_EQ(param.GetValue(0.5), 1.0);
}

TEST(MotionParamTest, PointsThatMakeNoKeyAreSteppedOver)
{
    struct CASE {
        const char* name;
        std::vector<PT2> points;
        double t, expected;
    };
    // In the first case the control at value 9 is passed over and 0.75 lies on the line from 0.5
    // to 1. In the backwards case the point at 0.2 comes after one at 0.5, so its value 1 is taken
    // at time 0.5; the line from there to 2 at time 1 gives 1.5 at 0.75. With controls alone no
    // key is left, and the opacity gives its neutral 1.
    const CASE cases[] = {
        {"a lone control between lines",
         {{0, 0, curve_moveto}, {0.3, 9, curve_control}, {0.5, 0.5, curve_lineto}, {1, 1, curve_lineto}}, 0.75, 0.75},
        {"a lone Bezier end", {{0, 0, curve_moveto}, {0.5, 7, curve_bezier}, {1, 1, curve_lineto}}, 0.5, 0.5},
        {"mspline points", {{0, 0, curve_moveto}, {0.5, 3, curve_mspline}, {1, 1, curve_lineto}}, 0.5, 0.5},
        {"time running backwards holds", {{0.5, 0, curve_moveto}, {0.2, 1, curve_lineto}, {1, 2, curve_lineto}},
         0.75, 1.5},
        {"only controls: neutral", {{0.2, 5, curve_control}, {0.4, 5, curve_control}}, 0.3, 1.0},
    };
    for (const CASE& c : cases) {
        OPAC_MOTION_PARAM param;
        KPTR<CURVE> curve = curve_of(c.points);
        param.SetCurve(curve.get());
        EXPECT_DOUBLE_EQ(param.GetValue(c.t), c.expected) << c.name;
    }
}

// Reversal turns each time x into 1 - x, reverses the order of the points and turns each value y
// into 1 - y held to 0..1. The bent line shows it: the point at time 0.25 and value 0.5 moves to
// 0.75 and keeps 0.5, while the ends change places and are mirrored back to 0 and 1.
TEST(MotionParamTest, ReversalRunsTimeBackwardsAndMirrorsValues)
{
    struct CASE {
        const char* name;
        std::vector<PT2> points;
        std::vector<PT2> expected;
    };
    // For the rotation, the last point has value 0 and becomes the first with 1. The former first
    // point has 360, and 1 - 360 is -359, which is held to 0. The angle itself is lost in this, so
    // the result is not a rotation by 360 run backwards.
    const CASE cases[] = {
        {"a rising line is itself", {{0, 0, curve_moveto}, {1, 1, curve_lineto}},
         {{0, 0, curve_moveto}, {1, 1, curve_lineto}}},
        {"an incoming position becomes outgoing", {{0, 1, curve_moveto}, {1, 0, curve_lineto}},
         {{0, 1, curve_moveto}, {1, 0, curve_lineto}}},
        {"a rotation is held to 0..1", {{0, 360, curve_moveto}, {1, 0, curve_lineto}},
         {{0, 1, curve_moveto}, {1, 0, curve_lineto}}},
        {"a bent line", {{0, 0, curve_moveto}, {0.25, 0.5, curve_lineto}, {1, 1, curve_lineto}},
         {{0, 0, curve_moveto}, {0.75, 0.5, curve_lineto}, {1, 1, curve_lineto}}},
    };
    for (const CASE& c : cases) {
        ROT_MOTION_PARAM param;
        KPTR<CURVE> curve = curve_of(c.points);
        param.SetCurve(curve.get());
        // Builds a spline first. Without this call the check that Reverse dropped it would pass
        // for a channel that never had one.
        param.GetValue(0.5);
        param.Reverse();
        EXPECT_FALSE(param.HasSpline()) << c.name;
        // The count must match before the loop indexes the channel's points by the size of the
        // expected list.
        ASSERT_EQ(param.GetCurve()->Count(), int32_t(c.expected.size())) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const CURVE_POINT& p = param.GetCurve()->Points()[i];
            EXPECT_DOUBLE_EQ(p.x, c.expected[i].x) << c.name << " point " << i;
            EXPECT_DOUBLE_EQ(p.y, c.expected[i].y) << c.name << " point " << i;
            // The types stay with the positions and not with the points: the new first point must
            // be a moveto, although it was a lineto at the end of the old curve.
            EXPECT_EQ(p.type, c.expected[i].type) << c.name << " point " << i;
        }
        // A copy that shared the curve keeps its own.
        EXPECT_DOUBLE_EQ(curve->Points()[0].y, c.points[0].y) << c.name;
    }
}

TEST(MotionParamTest, Rest)
{
    struct CASE {
        const char* name;
        std::function<MOTION_PARAM*()> make;
        double value;
        bool ignored;
        bool at_rest;
    };
    // A rotation rests at whole turns, so 720 and -360 count as well as 0, while 45 does not. An
    // ignored channel rests whatever its curve says.
    const CASE cases[] = {
        {"rotation 720", [] { return new ROT_MOTION_PARAM; }, 720, false, true},
        {"rotation -360", [] { return new ROT_MOTION_PARAM; }, -360, false, true},
        {"rotation 45", [] { return new ROT_MOTION_PARAM; }, 45, false, false},
        {"rotation 45 ignored", [] { return new ROT_MOTION_PARAM; }, 45, true, true},
        {"scale 1", [] { return new SCALE_MOTION_PARAM; }, 1, false, true},
        {"scale 0.5", [] { return new SCALE_MOTION_PARAM; }, 0.5, false, false},
        {"opacity 1", [] { return new OPAC_MOTION_PARAM; }, 1, false, true},
    };
    for (const CASE& c : cases) {
        std::unique_ptr<MOTION_PARAM> param(c.make());
        // A flat curve makes the value at the time asked about exactly the one in the table.
        KPTR<CURVE> curve = line(0, c.value, 1, c.value);
        param->SetCurve(curve.get());
        param->SetIgnored(c.ignored);
        EXPECT_EQ(param->IsAtRest(1.0), c.at_rest) << c.name;
    }
    // Positions by preset: 0..7 home at 0, 9 home at 0.5, 2, 5 and 8 never.
    struct POSITION_CASE {
        int preset;
        double value;
        bool at_rest, ends_at_zero;
    };
    // For a position, EndsAtZero is not simply the opposite of rest. Preset 9 has its home at 0.5,
    // so both 0 and 1 are ends away from home. Preset 6 at 1 and preset 8 at 0 are neither at rest
    // nor ended.
    const POSITION_CASE positions[] = {
        {0, 0, true, false}, {0, 1, false, true}, {6, 0, true, false},  {6, 1, false, false},
        {9, 0.5, true, false}, {9, 1, false, true}, {9, 0, false, true}, {2, 0, false, true},
        {5, 1, false, true}, {8, 0, false, false},
    };
    for (const POSITION_CASE& c : positions) {
        POSN_MOTION_PARAM param;
        param.SetPreset(c.preset, true, 0.0);
        KPTR<CURVE> curve = line(0, c.value, 1, c.value);
        param.SetCurve(curve.get());
        EXPECT_EQ(param.IsAtRest(1.0), c.at_rest) << "preset " << c.preset << " at " << c.value;
        EXPECT_EQ(param.EndsAtZero(), c.ends_at_zero) << "preset " << c.preset << " at " << c.value;
        // Ignoring the channel changes both answers at once: it is at rest and has not ended,
        // whichever preset and value it has.
        param.SetIgnored(true);
        EXPECT_TRUE(param.IsAtRest(1.0));
        EXPECT_FALSE(param.EndsAtZero());
    }
}

TEST(MotionParamTest, PresetsComeBackFromTheirReferences)
{
    for (const bool horizontal : {true, false}) {
        for (int preset = 0; preset <= 9; ++preset) {
            POSN_MOTION_PARAM param;
            // The last argument is a value that some presets store in their references; preset 7
            // below puts 0.25 into its start reference. The result must be recognised whatever
            // that number is.
            param.SetPreset(preset, horizontal, 0.25);
            // Another preset first, so that the one derived cannot be left over.
            POSN_MOTION_PARAM derived;
            derived.SetPreset(preset == 3 ? 0 : 3, true, 0.0);
            derived.start_ref = param.start_ref;
            derived.end_ref = param.end_ref;
            // The preset number is worked out from the two references alone, so no two presets may
            // have the same pair for one axis, or one of them would come back as the other.
            derived.UpdatePreset();
            EXPECT_EQ(derived.GetPreset(), preset) << (horizontal ? "x" : "y") << " preset " << preset;
        }
    }
    POSN_MOTION_PARAM centre;
    centre.SetPreset(6, false, 0.0);
    EXPECT_EQ(centre.start_ref.kind, 4u);
    // The same channel takes a second preset for the other axis, and the start reference is
    // replaced as a whole, kind and value together.
    centre.SetPreset(7, true, 0.25);
    EXPECT_EQ(centre.start_ref, MOTION_REF_VALUE(20, 0.25));
}

TEST(MotionParamTest, ResetDefaultFollowsTheOwnersDirection)
{
    for (const KIND_ROW& row : kinds()) {
        for (const int outgoing : {0, 1}) {
            KPTR<GRAPHIC_MOTION_OBJ> owner(new GRAPHIC_MOTION_OBJ(outgoing, nullptr));
            std::unique_ptr<MOTION_PARAM> param(row.make());
            // Set before the reset, to show that the reset renews the curve and the references but
            // leaves the channel switched off.
            param->SetIgnored(true);
            param->ResetDefault(owner.get());
            // An incoming position takes the outgoing pair 0 and 1 in reverse and runs from 1 to
            // 0, that is from its start reference to home.
            const double y0 = outgoing ? row.out0 : row.out1, y1 = outgoing ? row.out1 : row.out0;
            KPTR<CURVE> expected(make_easing_curve(row.easing, y0, y1));
            EXPECT_TRUE(param->GetCurve()->IsEquivalent(expected.get())) << row.name << " outgoing " << outgoing;
            EXPECT_TRUE(param->IsIgnored()) << row.name;
            // The position is left out because its references name edges and home and are not the
            // top and bottom of its range. They are checked below for each axis.
            if (std::string(row.name) != "position") {
                EXPECT_EQ(param->start_ref, MOTION_REF_VALUE(20, row.top)) << row.name;
                EXPECT_EQ(param->end_ref, MOTION_REF_VALUE(20, row.bottom)) << row.name;
            }
        }
    }
    // The X channel from the left edge, the Y channel from the top edge, both to home.
    for (const bool vertical : {false, true}) {
        POSN_MOTION_PARAM position;
        position.SetVertical(vertical);
        // Preset 8 is neither of the defaults, so the preset found after the reset cannot be one
        // left from before.
        position.SetPreset(8, true, 0.0);
        // A null owner is accepted; the preset and the references do not depend on the direction
        // that an owner would give.
        position.ResetDefault(nullptr);
        EXPECT_EQ(position.GetPreset(), vertical ? 3 : 0);
        EXPECT_EQ(position.start_ref, MOTION_REF_VALUE(vertical ? 3 : 0, 0.0));
        EXPECT_EQ(position.end_ref, MOTION_REF_VALUE(18, 0.0));
    }
}

// The aspect is the distance between the two reference values, 360 to -360 giving 720. A distance
// of zero becomes 1, as with the pair 1 and 1, so it can still be used as a divisor. The reference
// kinds play no part.
TEST(MotionParamTest, TheCurveAspectIsTheSpanOfTheReferences)
{
    struct CASE {
        MOTION_REF_VALUE start, end;
        double aspect;
    };
    const CASE cases[] = {
        {{20, 360}, {20, -360}, 720}, {{20, 1}, {20, 1}, 1}, {{20, 0.25}, {20, 0}, 0.25}, {{18, 0}, {0, 0}, 1},
    };
    for (const CASE& c : cases) {
        KPTR<CURVE> curve = line(0, 0, 1, 1);
        // The constructor writes the aspect into the curve it is handed, and the test reads it
        // through its own pointer to that same curve.
        ROT_MOTION_PARAM param(c.start, c.end, curve.get());
        EXPECT_EQ(curve->Aspect(), c.aspect);
    }
}

TEST(MotionParamTest, ReferencesResolve)
{
    // O is 200 by 100 and P reaches 10 further on each side, which makes the margins in the
    // expected sums easy to follow. R is the 720 by 486 frame that the edges and centres refer to.
    const INT_RECT O(100, 50, 300, 150), P(90, 40, 310, 160), R(0, 0, 720, 486);
    struct CASE {
        uint32_t kind;
        double value;
        double expected;
    };
    // f = 2, b = 7, n = 720.
    const CASE cases[] = {
        {0, 0, 0 - 200 * 2 / 2.0 + (300 - 310) * 2},
        {6, 0, 0 - 200 * 2 / 2.0 + (300 - 310) * 2},
        {1, 0, 360},
        {13, 0, 360},
        {2, 0, 200 * 2 / 2.0 + 720 + (100 - 90) * 2},
        {3, 0, 0 - 100 * 2 / 2.0 + (150 - 160) * 2},
        {4, 0, 243},
        {5, 0, 100 * 2 / 2.0 + 486 + (50 - 40) * 2},
        {17, 0, 100 * 2 / 2.0 + 486 + (50 - 40) * 2},
        {18, 5, 7},
        {19, -1, -720 + 7},
        {20, 0.5, 360 + 360},
        {21, 0, 2},
        {0xFFFFFFFF, 0, 2},
    };
    // For the left edge, kind 0, half of 200 * 2 and the margin of 10 * 2 put the place at -220.
    // Kind 18 ignores its value and gives b. Kind 19 counts in steps of n from b, so -1 is -713,
    // and kind 20 counts from the middle of the frame: 360 + 0.5 * 720 = 720. Kinds beyond the
    // known ones return 2, the same number as f.
    for (const CASE& c : cases)
        EXPECT_DOUBLE_EQ(MOTION_REF_VALUE(c.kind, c.value).Resolve(7, O, P, R, 2, 720), c.expected) << c.kind;
    OPAC_MOTION_PARAM param;
    param.start_ref = MOTION_REF_VALUE(20, 0.5);
    param.end_ref = MOTION_REF_VALUE(18, 0);
    // The curve's value blends the two references, 0 being the end and 1 the start. Here the end
    // is 7 and the start is 720, so 0.5 lies at (7 + 720) / 2 = 363.5.
    EXPECT_DOUBLE_EQ(param.ResolvePosition(0.0, 7, O, P, R, 1, 720), 7);
    EXPECT_DOUBLE_EQ(param.ResolvePosition(1.0, 7, O, P, R, 1, 720), 720);
    EXPECT_DOUBLE_EQ(param.ResolvePosition(0.5, 7, O, P, R, 1, 720), 363.5);
}

TEST(MotionParamTest, TimingIsWrittenWithSchemaOneAndKeepsEveryValue)
{
    MOTION_TIMING timing(0.25, 0.75, 0.5, 3.5, -2.25, 1, 77);
    // Set apart because the constructor takes no argument for it. The 9 differs from the other
    // numbers, so a field written in the wrong place shows in the bytes.
    timing.linked = 9;
    const QByteArray bytes = stored_bytes([&](ARCHIVE& a) { timing.Serialize(a); });
    // The order is part of the format: the schema, five doubles, then linked, hold and the third
    // word, 54 bytes in all. Compared as hex, a failure shows which field moved.
    EXPECT_EQ(bytes.toHex(), BYTES()
                                 .u16(1)
                                 .f64(0.25)
                                 .f64(0.75)
                                 .f64(0.5)
                                 .f64(3.5)
                                 .f64(-2.25)
                                 .u32(9)
                                 .u32(1)
                                 .u32(77)
                                 .get()
                                 .toHex());
    MOTION_TIMING back;
    EXPECT_TRUE(read_bytes(bytes, [&](ARCHIVE& a) { back.Serialize(a); }));
    EXPECT_TRUE(back == timing);
    // Schema 2 carries a word after `linked` that is dropped.
    const QByteArray two =
        BYTES().u16(2).f64(0).f64(1).f64(1).f64(0).f64(0).u32(1).u32(0xDEADBEEF).u32(1).u32(5).get();
    MOTION_TIMING read;
    EXPECT_TRUE(read_bytes(two, [&](ARCHIVE& a) { read.Serialize(a); }));
    // The dropped word lies between linked and hold. If it were not skipped, hold would take its
    // value and the third word would be 1 instead of 5.
    EXPECT_EQ(read.linked, 1u);
    EXPECT_EQ(read.hold, 1u);
    EXPECT_EQ(read.third_word, 5u);
    // The record holds nothing but the schema, so the refusal must come from that number before
    // any field is read. The first twelve letters of the text are enough to tell it from an error
    // about running out of bytes.
    EXPECT_EQ(refusal_of([&] { read_bytes(BYTES().u16(3).get(), [&](ARCHIVE& a) { read.Serialize(a); }); })
                  .left(12),
              QStringLiteral("Incompatible"));
    // Normalised time: 0 before the start, 1 from the end on and for a zero interval.
    EXPECT_EQ(timing.NormalisedTime(0.1), 0.0);
    // The interval runs from 0.25 to 0.75, so 0.5 is (0.5 - 0.25) / 0.5 = 0.5 of the way through.
    EXPECT_EQ(timing.NormalisedTime(0.5), 0.5);
    EXPECT_EQ(timing.NormalisedTime(0.75), 1.0);
    // Start and end coincide, so the division would be by zero; the answer is that the motion is
    // already finished.
    EXPECT_EQ(MOTION_TIMING(0.5, 0.5, 1, 0, 0, 0, 0).NormalisedTime(0.5), 1.0);
}

// A change of the world's height (the first preferences, `@resolution`) rescales every
// object with world coordinates; a channel's curve holds times and values, not world
// coordinates, and keeps them. A plain curve (a baseline) follows the world.
TEST(MotionParamTest, AChangeOfTheWorldsHeightLeavesTheChannelCurvesAlone)
{
    KPTR<GRAPHIC_MOTION_OBJ> object(new GRAPHIC_MOTION_OBJ(0, nullptr));
    object->MakeDefaultMotion();
    SPLINE_MOTION_DESC* motion = object->GetMotion();
    ASSERT_NE(motion, nullptr);
    // A channel given a curve of its own, and a copy of a channel sharing its curve.
    motion->Channel(1)->SetCurve(line(0.0, 0.5, 1.0, 0.5).get());
    // The copy belongs to the caller and shares its curve with channel 2, so a rescale that went
    // by the number of holders would show up here.
    std::unique_ptr<MOTION_PARAM> copy(motion->Channel(2)->Copy());
    std::vector<std::vector<CURVE_POINT>> before;
    std::vector<double> values;
    for (int channel = 1; channel <= channel_count; ++channel) {
        MOTION_PARAM* param = motion->Channel(channel);
        ASSERT_NE(param, nullptr) << channel;
        ASSERT_NE(param->GetCurve(), nullptr) << channel;
        // The points are copied by value. A reference to the channel's own list would change along
        // with it and hide any rescaling.
        before.push_back(param->GetCurve()->Points());
        values.push_back(param->GetValue(0.25));
    }
    // Made before the rescale, since only objects alive at that moment can follow it. It is the
    // control case that proves the rescale took place.
    KPTR<CURVE> baseline = line(-100.0, 10.0, 100.0, 10.0);

    const double factor = 486.0 / 480.0;
    rescale_all(factor);
    // The world goes back however the test ends.
    struct RESTORE {
        // Declared after the first rescale, so its destructor undoes exactly one change, also when
        // an ASSERT below leaves the test early. The scale is shared by the whole process, and
        // later tests would otherwise run in a world of another height.
        double factor;
        ~RESTORE() { rescale_all(1.0 / factor); }
    } restore{factor};
    for (int channel = 1; channel <= channel_count; ++channel) {
        MOTION_PARAM* param = motion->Channel(channel);
        const std::vector<CURVE_POINT>& points = param->GetCurve()->Points();
        // Channels count from 1 and the saved lists from 0, hence the channel - 1. The sizes must
        // agree before the points are compared one by one.
        ASSERT_EQ(points.size(), before[size_t(channel - 1)].size()) << channel;
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, before[size_t(channel - 1)][i].x) << channel << " point " << i;
            EXPECT_EQ(points[i].y, before[size_t(channel - 1)][i].y) << channel << " point " << i;
        }
        // Values come from the curve itself, not from a spline built before.
        param->CurveChanged();
        EXPECT_EQ(param->GetValue(0.25), values[size_t(channel - 1)]) << channel;
    }
    EXPECT_EQ(motion->Channel(1)->GetValue(0.25), 0.5);
    // Index 1 holds the points saved from channel 2, the channel that the copy was made from.
    EXPECT_EQ(copy->GetCurve()->Points().back().x, before[1].back().x);
    // The factor is 486 / 480 = 1.0125, so the plain curve's left end moves from -100 to -101.25.
    EXPECT_DOUBLE_EQ(baseline->Points().front().x, -100.0 * factor);
}
