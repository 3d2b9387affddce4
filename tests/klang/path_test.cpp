// Paths: the frames a curve gives (a line, the three corner rules on squares turning
// either way, null Bezier groups, reversals, normals that lean, keys alone in their
// sections, an S-curve's normals kept on one side), the command `path` and its limits,
// the arc-length tables, geo2para, and the sampled path against the spline evaluated
// through its command.
#include "spline_fixture.h"

#include "core/errors.h"
#include "klang/kval.h"
#include "klang/list_object.h"
#include "geometry/curve.h"
#include "klang/kquat.h"
#include "klang/path.h"
#include "klang/sampled_path.h"
#include "klang/spline.h"
#include "geometry/tform.h"
#include "support/language_support.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
class PathTest : public SplineTest {};

CURVE_LIST_VALUE P(double x, double y, double z = 0.0)
{
    return CURVE_LIST_VALUE::Point(x, y, z);
}
CURVE_LIST_VALUE W(const char* word)
{
    return CURVE_LIST_VALUE::Text(QString::fromLatin1(word));
}

KPTR<CURVE> curve_of(const std::vector<CURVE_LIST_VALUE>& list)
{
    return KPTR<CURVE>(CURVE::FromList(list));
}

// Text outlines: forward +x, the plane's normal -z, so a frame turns about z alone.
PATH_OPTIONS outline_options(int corners)
{
    PATH_OPTIONS options;
    options.normal = DPOINT3(0.0, 0.0, -1.0);
    options.forward = DPOINT3(1.0, 0.0, 0.0);
    options.corners = corners;
    return options;
}

std::vector<PATH_FRAME> frames_of(const CURVE& curve, const PATH_OPTIONS& options)
{
    KPTR<SPLINE> points(curve_to_pt_spline(curve));
    return path_frames(*points, options);
}

DPOINT3 rotated(const QUAT& q, DPOINT3 v)
{
    QuatRotateVector(q, v);
    return v;
}

void expect_vector(const DPOINT3& got, const DPOINT3& want, const std::string& what, double tolerance = 1e-9)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

bool finite(const QUAT& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

std::vector<int> types_of(const std::vector<PATH_FRAME>& frames)
{
    std::vector<int> types;
    for (const PATH_FRAME& f : frames)
        types.push_back(f.type);
    return types;
}

std::vector<int> types_of(const SPLINE& spline)
{
    std::vector<int> types;
    for (int32_t i = 0; i < spline.KeyCount(); ++i)
        types.push_back(spline.Type(i));
    return types;
}

const TFORM* key_xform(const SPLINE& spline, int32_t i)
{
    return dynamic_cast<const TFORM*>(k_object_or_null(spline.Value(i)));
}

KPTR<LIST> number_list(const std::vector<double>& values)
{
    KPTR<LIST> list(new LIST(int(values.size()), LIST::homogeneous_type, false));
    for (size_t i = 0; i < values.size(); ++i)
        k_set_real(values[i], *list->Item(int(i)));
    return list;
}

std::vector<double> numbers_of(const LIST* list)
{
    std::vector<double> out;
    for (int i = 0; list && i < list->UsedCount(); ++i)
        out.push_back(k_real(*list->Item(i)));
    return out;
}

const std::vector<CURVE_LIST_VALUE> clockwise_square = {W("moveto"), P(0, 0),     W("lineto"), P(0, 100),
                                                        P(100, 100), P(100, 0), P(0, 0)};
const std::vector<CURVE_LIST_VALUE> counter_clockwise_square = {W("moveto"), P(0, 0),     W("lineto"), P(100, 0),
                                                                P(100, 100), P(0, 100), P(0, 0)};
} // namespace

// ---------------------------------------------------------------------------------------
// Frames

TEST_F(PathTest, ATwoPointLineTurnsTheDefaultFrameOntoIt)
{
    KPTR<CURVE> line = curve_of({W("moveto"), P(0, 0), W("lineto"), P(100, 0)});
    const std::vector<PATH_FRAME> frames = frames_of(*line, PATH_OPTIONS());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(types_of(frames), (std::vector<int>{spline_moveto, spline_lineto}));
    for (const PATH_FRAME& frame : frames) {
        // No turn anywhere: the normal is (0, 0, -1), the side (0, 1, 0).
        expect_vector(rotated(frame.rotation, DPOINT3(0, 0, -1)), DPOINT3(1, 0, 0), "forward");
        expect_vector(rotated(frame.rotation, DPOINT3(0, 1, 0)), DPOINT3(0, 1, 0), "up");
        EXPECT_DOUBLE_EQ(frame.scale, 1.0);
    }
    EXPECT_EQ(frames[0].rotation, frames[1].rotation);

    // The command: two transforms at the ends with one rotation. Turning -z onto +x
    // leaves the plane of the screen, which transforms here do not.
    KPTR<SPLINE> spline(RunAs<SPLINE>(QStringLiteral("path (curve (point 0 0) (point 100 0))")));
    ASSERT_TRUE(spline);
    EXPECT_EQ(types_of(*spline), (std::vector<int>{spline_moveto, spline_lineto}));
    const TFORM* first = key_xform(*spline, 0);
    const TFORM* last = key_xform(*spline, 1);
    ASSERT_TRUE(first && last);
    EXPECT_EQ(first->Values().ox, 0.0);
    EXPECT_EQ(last->Values().ox, 100.0);
    EXPECT_EQ(last->Values().tx, 100.0);
    EXPECT_EQ(first->Values().rx, last->Values().rx);
    EXPECT_EQ(first->Values().ry, last->Values().ry);
    EXPECT_EQ(first->Values().rz, last->Values().rz);
    EXPECT_TRUE(spline->Dynamic());
    EXPECT_TRUE(shown.join(u'|').contains(QStringLiteral("Only two-dimensional XFORMs permitted"))) << shown.join(u'|').toStdString();
}

TEST_F(PathTest, TheCornerRulesOfASquare)
{
    struct CASE {
        const char* name;
        bool clockwise;
        const char* corners;
        int32_t code;
        std::vector<int> types;
    };
    const std::vector<int> averaged = {1, 2, 2, 2, 2};
    const std::vector<int> arcs = {1, 2, 3, 4, 4, 2, 3, 4, 4, 2, 3, 4, 4, 2, 3, 4, 4};
    const CASE cases[] = {
        {"clockwise, discontinuous", true, "discontinuous", corners_discontinuous, {1, 2, 2, 2, 2, 2, 2, 2}},
        {"clockwise, averaged", true, "averaged", corners_averaged, averaged},
        {"clockwise, rounded", true, "rounded", corners_rounded, arcs},
        {"counter-clockwise, discontinuous", false, "discontinuous", corners_discontinuous, {1, 2, 2, 2, 2, 2, 2, 2}},
        {"counter-clockwise, averaged", false, "averaged", corners_averaged, averaged},
        {"counter-clockwise, rounded as averaged", false, "rounded", corners_rounded, averaged},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<CURVE> square = curve_of(c.clockwise ? clockwise_square : counter_clockwise_square);
        KPTR<SPLINE> spline(cmd_path(square.get(), nullptr, c.code, true, false, 0.01));
        EXPECT_EQ(types_of(*spline), c.types);
        // The same through the command and its keyword.
        KPTR<SPLINE> by_text(RunAs<SPLINE>(QStringLiteral("path (curve (point 0 0) (point %1) (point 100 100) "
                                                          "(point %2) (point 0 0)) corners=%3")
                                               .arg(QLatin1String(c.clockwise ? "0 100" : "100 0"),
                                                    QLatin1String(c.clockwise ? "100 0" : "0 100"),
                                                    QLatin1String(c.corners))));
        ASSERT_TRUE(by_text);
        EXPECT_EQ(types_of(*by_text), c.types);
    }
}

TEST_F(PathTest, CornersOfAnOutlineTurnInThePlane)
{
    // A clockwise square laid as a text outline: the frames' directions are the square's
    // sides, averaged at the corners, or turned through the arc to the outgoing side.
    KPTR<CURVE> square = curve_of(clockwise_square);
    const DPOINT3 up(0, 1, 0), right(1, 0, 0), down(0, -1, 0), left(-1, 0, 0);
    const double r = std::sqrt(0.5);

    const std::vector<PATH_FRAME> jumped = frames_of(*square, outline_options(corners_discontinuous));
    const DPOINT3 jumped_directions[] = {up, up, right, right, down, down, left, left};
    ASSERT_EQ(jumped.size(), 8u);
    for (size_t k = 0; k < jumped.size(); ++k)
        expect_vector(rotated(jumped[k].rotation, DPOINT3(1, 0, 0)), jumped_directions[k], "jumped " + std::to_string(k));

    const std::vector<PATH_FRAME> mitred = frames_of(*square, outline_options(corners_averaged));
    const DPOINT3 mitre_directions[] = {DPOINT3(-r, r, 0), DPOINT3(r, r, 0), DPOINT3(r, -r, 0), DPOINT3(-r, -r, 0),
                                        DPOINT3(-r, r, 0)};
    ASSERT_EQ(mitred.size(), 5u);
    for (size_t k = 0; k < mitred.size(); ++k) {
        expect_vector(rotated(mitred[k].rotation, DPOINT3(1, 0, 0)), mitre_directions[k], "mitre " + std::to_string(k));
        EXPECT_NEAR(mitred[k].scale, std::sqrt(2.0), 1e-12);   // 1 / cos 45
    }

    const std::vector<PATH_FRAME> rounded = frames_of(*square, outline_options(corners_rounded));
    ASSERT_EQ(rounded.size(), 17u);
    expect_vector(rotated(rounded[0].rotation, DPOINT3(1, 0, 0)), up, "start");
    const double c = corner_control_angle(90.0);
    const DPOINT3 sides[] = {up, right, down, left, up};
    for (int corner = 0; corner < 4; ++corner) {
        const size_t at = 1 + 4 * size_t(corner);
        SCOPED_TRACE(corner);
        // The incoming side, then the arc clockwise by c, 90 - c and 90 degrees.
        const DPOINT3 in = sides[corner];
        expect_vector(rotated(rounded[at].rotation, DPOINT3(1, 0, 0)), in, "incoming");
        const double base = std::atan2(in.y, in.x) * 180.0 / M_PI;
        const double angles[] = {c, 90.0 - c, 90.0};
        for (int k = 0; k < 3; ++k) {
            const double a = (base - angles[k]) * M_PI / 180.0;
            expect_vector(rotated(rounded[at + 1 + k].rotation, DPOINT3(1, 0, 0)), DPOINT3(std::cos(a), std::sin(a), 0),
                          "arc " + std::to_string(k));
            EXPECT_EQ(rounded[at + 1 + k].point, rounded[at].point);
        }
        EXPECT_NEAR(rounded[at + 1].scale, 1.0 / std::cos(c * M_PI / 180.0), 1e-12);
        EXPECT_NEAR(rounded[at + 2].scale, 1.0 / std::cos(c * M_PI / 180.0), 1e-12);
        EXPECT_EQ(rounded[at + 3].scale, 1.0);
        expect_vector(rotated(rounded[at + 3].rotation, DPOINT3(1, 0, 0)), sides[corner + 1], "outgoing");
    }
}

TEST_F(PathTest, NullBezierGroupsAndOddDirections)
{
    struct CASE {
        const char* name;
        std::vector<CURVE_LIST_VALUE> curve;
        PATH_OPTIONS options;
        size_t frames;
        int at;             // the frame whose direction is checked
        DPOINT3 direction;  // the forward vector turned by it
        bool null_message;
    };
    PATH_OPTIONS real = outline_options(corners_discontinuous);
    PATH_OPTIONS legs = real;
    legs.real_beztang = false;
    PATH_OPTIONS rounded = outline_options(corners_rounded);
    PATH_OPTIONS per_key;   // the path command's: normals from the path's own turns
    per_key.forward = DPOINT3(1, 0, 0);
    const std::vector<CURVE_LIST_VALUE> null_group = {W("moveto"), P(0, 0), W("lineto"), P(0, 10),
                                                      W("bezier"), P(0, 10), P(0, 10), P(0, 10)};
    const std::vector<CASE> cases = {
        // The group's points coincide: its controls go on in the direction the path came.
        {"null group, real tangents", null_group, real, 5, 2, DPOINT3(0, 1, 0), true},
        {"null group, leg tangents", null_group, legs, 5, 2, DPOINT3(1, 0, 0), true},
        // A clockwise turn straight back: two arcs, every frame a rotation.
        {"reversal, rounded",
         {W("moveto"), P(0, 0), W("lineto"), P(100, 0), P(0, -1e-9)},
         rounded,
         1 + 1 + 6 + 1,
         8,
         DPOINT3(-1, 0, 0),
         false},
        // A line that climbs out of the plane: its normal leans and is made square.
        {"leaning normal", {W("moveto"), P(0, 0, 0), W("lineto"), P(100, 0, 100)}, real, 2, 1,
         DPOINT3(std::sqrt(0.5), 0, std::sqrt(0.5)), false},
        // A key alone in its section takes the normal (0, 0, -1) and the direction +x.
        {"a key alone", {W("moveto"), P(5, 5), W("moveto"), P(50, 50), W("lineto"), P(100, 50)}, per_key, 3, 0,
         DPOINT3(1, 0, 0), false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        KPTR<CURVE> curve = curve_of(c.curve);
        const std::vector<PATH_FRAME> frames = frames_of(*curve, c.options);
        ASSERT_EQ(frames.size(), c.frames);
        for (const PATH_FRAME& frame : frames) {
            EXPECT_TRUE(finite(frame.rotation));
            EXPECT_TRUE(std::isfinite(frame.scale));
            // Forward and up stay square after any turn.
            EXPECT_NEAR(rotated(frame.rotation, c.options.forward).Dot(rotated(frame.rotation, DPOINT3(0, 1, 0))), 0.0,
                        1e-9);
        }
        expect_vector(rotated(frames[size_t(c.at)].rotation, c.options.forward), c.direction, "direction", 1e-6);
        EXPECT_EQ(shown.contains(QStringLiteral("get_path_tang: Bezier curve is null")), c.null_message)
            << shown.join(u'|').toStdString();
    }
}

TEST_F(PathTest, NormalsFromTheTurnsStayOnOneSide)
{
    // An S of two arcs, turning left and then right: every normal is -z (the first one
    // flipped off +z), so each frame's up vector is its direction turned left.
    KPTR<CURVE> s = curve_of({W("moveto"), P(0, 0), W("bezier"), P(50, 0), P(100, 50), P(100, 100), W("bezier"),
                              P(100, 150), P(150, 200), P(200, 200)});
    PATH_OPTIONS options;   // per key, forward -z as `path` has it
    KPTR<SPLINE> points(curve_to_pt_spline(*s));
    const std::vector<PATH_FRAME> frames = path_frames(*points, options);
    ASSERT_EQ(frames.size(), 7u);
    for (size_t k = 0; k < frames.size(); ++k) {
        const DPOINT3 d = rotated(frames[k].rotation, DPOINT3(0, 0, -1));
        const DPOINT3 up = rotated(frames[k].rotation, DPOINT3(0, 1, 0));
        EXPECT_NEAR(d.z, 0.0, 1e-9) << k;
        expect_vector(up, DPOINT3(-d.y, d.x, 0.0), "up " + std::to_string(k));
    }
}

TEST_F(PathTest, ClosedSectionsWrapRound)
{
    KPTR<CURVE> square = curve_of(clockwise_square);
    KPTR<CURVE> open = curve_of({W("moveto"), P(0, 0), W("lineto"), P(10, 0), P(0, 0)});
    KPTR<SPLINE> closed(curve_to_pt_spline(*square));
    KPTR<SPLINE> three(curve_to_pt_spline(*open));
    path_mark_closed_sections(*closed);
    path_mark_closed_sections(*three);
    EXPECT_EQ(closed->Knot(0).closed, 1);
    EXPECT_EQ(path_prev_key(*closed, 0), 4);
    EXPECT_EQ(path_next_key(*closed, 4), 0);
    EXPECT_EQ(path_next_key(*closed, 1), 2);
    // Three keys that come back are too few to close.
    EXPECT_EQ(three->Knot(0).closed, 0);
    EXPECT_EQ(path_prev_key(*three, 0), -1);
    EXPECT_EQ(path_next_key(*three, 2), -1);
    EXPECT_EQ(path_next_key(*three, 7), -1);
}

// ---------------------------------------------------------------------------------------
// The command's refusals and limits

TEST_F(PathTest, RefusalsAndLimits)
{
    EXPECT_EQ(ktest::error_of([] { outline2spl_xform(nullptr, 0.01, 1, 1); }),
              QStringLiteral("outline2spl_xform: no CURVE supplied!"));
    KPTR<CURVE> line = curve_of({W("moveto"), P(0, 0), W("lineto"), P(100, 0)});
    line->GetPoint(1)->y = NAN;
    EXPECT_TRUE(ktest::error_of([&] { cmd_path(line.get(), nullptr, 1, true, false, 0.01); })
                    .contains(QStringLiteral("The path's curve has a point that is not a number")));
    QString problem;
    EXPECT_EQ(outline2spl_xform(line.get(), 0.01, 1, 1, &problem), nullptr);
    EXPECT_EQ(problem, QStringLiteral("The path's curve has a point that is not a number"));

    // More points than a spline holds keys for, seven each: refused before anything is
    // made for them.
    KPTR<CURVE> long_line(new CURVE);
    const int32_t points = SPLINE::max_keys / 7 + 1;
    long_line->InsertOne(DPOINT3(0, 0, 0), curve_moveto, 0, curve_corner);
    for (int32_t i = 1; i < points; ++i)
        long_line->InsertOne(DPOINT3(i, 0, 0), curve_lineto, i, curve_corner);
    EXPECT_TRUE(ktest::error_of([&] { cmd_path(long_line.get(), nullptr, 1, true, false, 0.0); })
                    .contains(QStringLiteral("A path may have at most 142857 points")));

    // The cancel flag stops a path between keys, and is taken.
    KPTR<CURVE> square = curve_of(clockwise_square);
    cancel_flag_set(1);
    EXPECT_TRUE(ktest::error_of([&] { cmd_path(square.get(), nullptr, 1, true, false, 0.01); })
                    .contains(QStringLiteral("Command canceled")));
    EXPECT_EQ(cancel_flag_get(), 0);
    EXPECT_EQ(ErrorOf(QStringLiteral("path (point 1 2)")), QStringLiteral("[path:path]  CURVE required"));
}

// ---------------------------------------------------------------------------------------
// Arc length

TEST_F(PathTest, Geo2paraMapsDistancesByItsTable)
{
    KPTR<LIST> table = number_list({0, 0, 10, 1});
    struct CASE {
        double d;
        double t;
    };
    const CASE cases[] = {{5, 0.5}, {-3, 0}, {12, 1}, {0, 0}, {10, 1}, {2.5, 0.25}};
    for (const CASE& c : cases)
        EXPECT_DOUBLE_EQ(geo2para(c.d, table.get()), c.t) << c.d;
    // Equal distances (a corner's two frames) give the key time at once.
    KPTR<LIST> corner = number_list({0, 0, 10, 1, 10, 2, 30, 3});
    EXPECT_DOUBLE_EQ(geo2para(10, corner.get()), 1.0);
    EXPECT_DOUBLE_EQ(geo2para(20, corner.get()), 2.5);

    KPTR<LIST> empty = number_list({});
    KPTR<LIST> half = number_list({5});
    EXPECT_TRUE(ktest::error_of([&] { geo2para(1, empty.get()); })
                    .contains(QStringLiteral("geo2para: mapping table has less than 2 entries!")));
    EXPECT_TRUE(ktest::error_of([&] { geo2para(1, half.get()); })
                    .contains(QStringLiteral("geo2para: mapping table has less than 2 entries!")));
    EXPECT_TRUE(ktest::error_of([&] { geo2para(NAN, table.get()); })
                    .contains(QStringLiteral("geo2para: invalid distance")));
}

TEST_F(PathTest, StrokeEndsAndTheTimeTable)
{
    // Three strokes of 100, 60 and 30: the jumps between them count nothing.
    KPTR<CURVE> strokes = curve_of({W("moveto"), P(0, 0), W("lineto"), P(100, 0), W("moveto"), P(0, -20), W("lineto"),
                                    P(0, -80), W("moveto"), P(0, -100), W("lineto"), P(30, -100)});
    KPTR<SPLINE> spline(outline2spl_xform(strokes.get(), 0.01, 1, 1));
    ASSERT_TRUE(spline);
    EXPECT_FALSE(spline->Dynamic());
    spl_euclid_xform(*spline);
    EXPECT_EQ(numbers_of(KPTR<LIST>(spline->SectionEndTimes()).get()), (std::vector<double>{100, 160, 190}));
    const std::vector<double> table = numbers_of(KPTR<LIST>(spline->TimeTable()).get());
    ASSERT_EQ(table.size(), 2 * size_t(spline->KeyCount()));
    EXPECT_EQ(table[0], 0.0);
    for (size_t i = 2; i < table.size(); i += 2) {
        EXPECT_GE(table[i], table[i - 2]) << i;
        EXPECT_GE(table[i + 1], table[i - 1]) << i;
    }
    EXPECT_EQ(table[table.size() - 2], 190.0);

    // Only transforms have distances of their own this way.
    KPTR<SPLINE> numbers(RunAs<SPLINE>(QStringLiteral("spline 1 2 3")));
    const QString refused = ktest::error_of([&] { spl_euclid_xform(*numbers); });
    EXPECT_TRUE(refused.contains(QStringLiteral("spl_euclid_xform: spline requires XFORMs"))) << refused.toStdString();
}

TEST_F(PathTest, TheSampledPathGivesWhatTheSplineEvaluatesTo)
{
    // An ellipse (Bezier quarters, split finer) and a line of its own, followed both ways:
    // the sampled path's frame at every distance against the transform that splineval
    // makes at the key time the table gives.
    KPTR<CURVE> curve(CURVE::FromBox(-200, 100, 200, -100, 1));
    KPTR<CURVE> line = curve_of({W("moveto"), P(-50, -150), W("lineto"), P(50, -170)});
    curve->Append(*line);
    KPTR<SPLINE> spline(outline2spl_xform(curve.get(), 0.01, 1, 1));
    ASSERT_TRUE(spline);
    spl_euclid_xform(*spline);
    KPTR<LIST> table(spline->TimeTable());
    const std::vector<double> ends = numbers_of(KPTR<LIST>(spline->SectionEndTimes()).get());
    ASSERT_EQ(ends.size(), 2u);
    const SAMPLED_PATH path(*spline, table.get());
    ASSERT_FALSE(path.IsEmpty());
    const double total = ends.back();
    for (int k = 0; k <= 200; ++k) {
        const double d = total * k / 200.0;
        const DMATRIX fast = path.FrameAtLength(d);
        KPTR<TFORM> slow(spline_xform_at_distance(spline.get(), d, table.get()));
        ASSERT_TRUE(slow);
        // The slow way turns between keys through acos of rotated frames, which keeps only
        // about eight digits of a small turn; the sampled path interpolates the plane's
        // angle itself.
        for (int e = 0; e < 16; ++e)
            EXPECT_NEAR(fast.m[e], slow->Matrix().m[e], e >= 12 ? 1e-9 : 1e-8) << "distance " << d << " element " << e;
    }
    // Per-key normals on a curve that leaves the plane, and a line that turns right round
    // (there the angles would not say which way: the quaternions are kept).
    for (const auto& list : {std::vector<CURVE_LIST_VALUE>{W("moveto"), P(0, 0, 0), W("bezier"), P(50, 0, 20),
                                                           P(100, 50, 60), P(100, 100, 0), W("lineto"), P(0, 120, -40)},
                             std::vector<CURVE_LIST_VALUE>{W("moveto"), P(0, 0), W("lineto"), P(100, 0), P(0, 0)}}) {
        KPTR<CURVE> other = curve_of(list);
        KPTR<SPLINE> turns(outline2spl_xform(other.get(), 0.01, 0, 1));
        ASSERT_TRUE(turns);
        spl_euclid_xform(*turns);
        KPTR<LIST> distances(turns->TimeTable());
        const SAMPLED_PATH sampled(*turns, distances.get());
        ASSERT_FALSE(sampled.IsEmpty());
        const double length = numbers_of(KPTR<LIST>(turns->SectionEndTimes()).get()).back();
        for (int k = 0; k <= 40; ++k) {
            const double d = length * k / 40.0;
            const DMATRIX fast = sampled.FrameAtLength(d);
            KPTR<TFORM> slow(spline_xform_at_distance(turns.get(), d, distances.get()));
            for (int e = 0; e < 16; ++e)
                EXPECT_NEAR(fast.m[e], slow->Matrix().m[e], e >= 12 ? 1e-9 : 1e-8) << "distance " << d << " element " << e;
        }
    }
    // The far end of the path is reached, not only its first segment.
    KPTR<TFORM> end(spline_xform_at_distance(spline.get(), total, table.get()));
    EXPECT_NEAR(end->Values().ox, 50.0, 1e-9);
    EXPECT_NEAR(end->Values().oy, -170.0, 1e-9);
    // Past the table the path holds to its ends.
    const DMATRIX beyond = path.FrameAtLength(total + 1000);
    EXPECT_NEAR(beyond.m[12], 50.0, 1e-9);
    EXPECT_NEAR(beyond.m[13], -170.0, 1e-9);
}

TEST_F(PathTest, CornerControlAngles)
{
    EXPECT_EQ(corner_control_angle(0.0), 0.0);
    EXPECT_NEAR(corner_control_angle(90.0), std::atan(4.0 / 3.0 * std::tan(M_PI / 8.0)) * 180.0 / M_PI, 1e-12);
    EXPECT_NEAR(secant_deg(60.0), 2.0, 1e-12);
    EXPECT_EQ(secant_deg(0.0), 1.0);
}
