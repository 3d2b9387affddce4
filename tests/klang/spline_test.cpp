/*
 * Checks splines from building to evaluation. Lists of values and keywords are made into SPLINE
 * objects, either as command text through the fixture's RunAs or as KVAL cells passed straight to
 * the C++ functions, which lets NaN, infinity and quaternions in. Evaluation sets a current time,
 * calls EvaluateSpline and reads the current value, and the results are held against known numbers
 * or against a slow reference written out here. Errors are caught as text and compared word for
 * word. KPTR keeps a spline alive while further commands run.
 */
#include "spline_fixture.h"

#include "core/memfile.h"
#include "klang/kval.h"
#include "klang/kquat.h"
#include "klang/spline.h"
#include "klang/spline_fit.h"
#include "platform/archive.h"
#include "support/language_support.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using ktest::raised;

double bezier_at(double p0, double a, double b, double p1, double u)
{
    const double v = 1.0 - u;
    return v * v * v * p0 + 3.0 * v * v * u * a + 3.0 * v * u * u * b + u * u * u * p1;
}

std::vector<KVAL> numbers(std::initializer_list<double> list)
{
    std::vector<KVAL> cells;
    for (double value : list) {
        cells.emplace_back();
        k_set_real(value, cells.back());
    }
    return cells;
}

// Keywords in a hand-made list are string cells, which the builder tells from values by their
// text.
KVAL word(const char* text)
{
    KVAL cell;
    k_set_string(QString::fromLatin1(text), cell);
    return cell;
}

// The local KPTR lets go on return, so from then on the object lives through the cell.
KVAL quat_cell(const QUAT& q)
{
    KPTR<KQUAT> object(new KQUAT(q));
    KVAL cell;
    k_set_object(object.get(), cell);
    return cell;
}

// A quaternion holds half the angle, and degrees * pi / 360 is that half in radians. For 90
// degrees z and w are both sin 45 = 0.7071.
QUAT about_z(double degrees)
{
    const double half = degrees * std::numbers::pi / 360.0;
    return QUAT(0.0, 0.0, std::sin(half), std::cos(half));
}

// The angle of a rotation about z, in degrees (-180..180).
double z_angle(const QUAT& q)
{
    // Undoes about_z: for 90 degrees z equals w, atan2 gives 45 degrees, and doubling gives 90
    // again.
    return 2.0 * std::atan2(q.z, q.w) * 180.0 / std::numbers::pi;
}

// Calls the command's function without the parser. Errors raised while building pass through to
// the caller, which may catch them with raised().
KPTR<SPLINE> made(std::vector<KVAL> cells, SPLINE_BUILD_PARAMS params = {})
{
    return KPTR<SPLINE>(cmd_spline(cells.data(), int32_t(cells.size()), params));
}

// The order matters: EvaluateSpline works at the current time, and CurrentValue holds what the
// last evaluation left there.
double value_at(SPLINE& spline, double t)
{
    spline.SetCurrentTime(t);
    EvaluateSpline(spline);
    return k_real(spline.CurrentValue());
}

QUAT quat_at(SPLINE& spline, double t)
{
    spline.SetCurrentTime(t);
    EvaluateSpline(spline);
    const auto* q = static_cast<const KQUAT*>(k_object_of_class(spline.CurrentValue(), SERIAL_CLASS_OF(KQUAT)));
    // A result of another class gives a quaternion far from unit length instead of following a
    // null pointer.
    return q ? q->quat : QUAT(9, 9, 9, 9);
}

// The plain reference of a numeric evaluation: the keys scanned one by one, each kind
// of segment written out as the rules say.
double reference_value(const SPLINE& s, double t)
{
    // The polynomials below are written in the same form as the values they are compared with. The
    // comparison is exact, so regrouping the terms or calling bezier_at would change the last bits
    // and fail the test.
    const int32_t n = s.KeyCount();
    const auto v = [&](int32_t i) { return k_real(s.Value(i)); };
    if (t < s.WorkingTime(0))
        return v(0);
    // With >= a time exactly at the last key gives its value, and the scan below is sure to stop,
    // since t is then less than the last key's time.
    if (t >= s.WorkingTime(n - 1))
        return v(n - 1);
    // Finds the first key later than t. Keys that share a time are all passed when t reaches it,
    // so the last of them counts. The segment from k - 1 to k therefore has a length above 0 and
    // the division below is defined.
    int32_t k = 0;
    while (s.WorkingTime(k) <= t)
        ++k;
    const double t0 = s.WorkingTime(k - 1);
    const double u = (t - t0) / (s.WorkingTime(k) - t0);
    switch (s.Type(k)) {
    case spline_moveto: return v(k - 1);
    case spline_lineto: return v(k - 1) + (t - t0) * (v(k) - v(k - 1)) / (s.WorkingTime(k) - t0);
    case spline_bezier: {
        // k is the first of the group's three keys. They share one time, so the curve runs from
        // key k - 1 to key k + 2 with k and k + 1 as controls.
        const double w = (t - t0) / (s.WorkingTime(k + 2) - t0);
        const double p0 = v(k - 1), p1 = v(k), p2 = v(k + 1), p3 = v(k + 2);
        return (((3 * p1 - p0 - 3 * p2 + p3) * w + (3 * p0 - 6 * p1 + 3 * p2)) * w + (3 * p1 - 3 * p0)) * w + p0;
    }
    default:
        // A run that has no fit, such as a tcb run of one segment, is a straight line.
        if (!s.Fitted(k))
            return v(k - 1) + (t - t0) * (v(k) - v(k - 1)) / (s.WorkingTime(k) - t0);
        {
            // Controls are stored under the key that starts the segment, hence k - 1, while Type
            // and Fitted are asked of the key that ends it.
            const double p0 = v(k - 1), p1 = s.Control(k - 1, 0), p2 = s.Control(k - 1, 1), p3 = v(k);
            return (((3 * p1 - p0 - 3 * p2 + p3) * u + (3 * p0 - 6 * p1 + 3 * p2)) * u + (3 * p1 - 3 * p0)) * u + p0;
        }
    }
}

QByteArray archived(const KOBJ* object)
{
    MEMFILE image;
    {
        // The archive is closed by the end of this block, before the image is read, so nothing it
        // might still hold back is missing from the bytes. The QByteArray then copies them, as the
        // image goes on return.
        ARCHIVE archive(&image, ARCHIVE::store);
        archive.WriteObject(object);
    }
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

KOBJ* read_back(const QByteArray& bytes)
{
    MEMFILE image;
    // The bytes are read where they lie, so they must last until the object has been read. The
    // caller gets a plain pointer and puts it into a KPTR.
    image.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&image, ARCHIVE::load);
    return static_cast<KOBJ*>(archive.ReadObject(KOBJ::StaticSerialClass()));
}
} // namespace

// ---------------------------------------------------------------------------------------
// Building

TEST_F(SplineTest, KeysTakeTheirTypesTimesAndParametersFromTheList)
{
    struct CASE {
        const char* text;
        std::vector<uint8_t> types;
        std::vector<double> times;
    };
    // Type 1 is a moveto, 2 a lineto, 3 and 4 the first and the other keys of a Bezier group, 5 an
    // mspline (the default) and 6 a tcb. The first key comes out as 1 whatever keyword stands
    // before it. The keys of a group share one time. A new increment counts after the next key: in
    // "0 inc 2 1 li 2" the 1 still lands at time 1, and the 2 at 1 + 2 = 3.
    const CASE cases[] = {
        {"spline 10 20 30", {1, 5, 5}, {0, 1, 2}},
        {"spline lineto 0 10", {1, 2}, {0, 1}},
        {"spline moveto 0 moveto 10", {1, 1}, {0, 1}},
        {"spline 0 bezier 1 2 3 lineto 4", {1, 3, 4, 4, 2}, {0, 1, 1, 1, 2}},
        {"spline bezier 0 1 2 3", {1, 3, 4, 4}, {0, 1, 1, 1}},
        {"spline time=2 increment=0.5 1 tcb 2 time 7 3 4", {1, 6, 6, 6}, {2, 2.5, 7, 7.5}},
        {"spline 0 time 0 1", {1, 5}, {0, 0}},
        {"spline 0 inc 2 1 li 2", {1, 5, 2}, {0, 1, 3}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        auto* spline = RunAs<SPLINE>(c.text);
        ASSERT_NE(spline, nullptr);
        ASSERT_EQ(spline->KeyCount(), int32_t(c.types.size()));
        EXPECT_EQ(spline->Kind(), SPLINE::numeric);
        for (int32_t i = 0; i < spline->KeyCount(); ++i) {
            EXPECT_EQ(spline->Type(i), c.types[size_t(i)]) << i;
            EXPECT_EQ(spline->Knot(i).time, c.times[size_t(i)]) << i;
        }
    }
    // A keyword acts on the key after it, not on the one before: key 1 has no bias yet and key 2
    // has -0.25. The tension parameter holds from the start and is still current at the end.
    auto* tcb = RunAs<SPLINE>("spline tension=0.5 0 tcb 1 bias -0.25 2 continuity 1 3");
    ASSERT_EQ(tcb->KeyCount(), 4);
    EXPECT_EQ(tcb->Knot(1).tension, 0.5);
    EXPECT_EQ(tcb->Knot(1).bias, 0.0);
    EXPECT_EQ(tcb->Knot(2).bias, -0.25);
    EXPECT_EQ(tcb->Knot(3).continuity, 1.0);
    EXPECT_EQ(tcb->CurrentTension(), 0.5);
}

TEST_F(SplineTest, ListsThatCannotBeSplinesAreRefused)
{
    struct CASE {
        const char* text;
        const char* error;
    };
    // The part in brackets says whether the fault lies in the list or in a named parameter. The
    // four values of a Bezier curve are the key before the group and three more, so a fourth value
    // after the keyword begins a second, incomplete group. The first value decides what the rest
    // must be: numbers after a number, points after a point. Equal times and the limits -1 and 1
    // are allowed, and so stand here with "no error".
    const CASE cases[] = {
        {"spline 0 bezier 1 2 3 4", "[spline:list]  Bezier curves must have four values"},
        {"spline 0 bezier 1 2", "[spline:list]  Bezier curves must have four values"},
        {"spline 0 bezier 1 2 lineto 3", "[spline:list]  Bezier curves must have four values"},
        {"spline 0 bezier 1 2 3 lineto 4", "no error"},
        {"spline 0 time 5 1 time 4 2", "[spline:list]  Time values must not decrease"},
        {"spline 0 time 5 1 time 5 2", "no error"},
        {"spline 0 increment -1 1", "[spline:list]  Increment must not be negative"},
        {"spline increment=-1 0 1", "[spline:increment]  Increment must not be negative"},
        {"spline 0 tension 1.5 1", "[spline:list]  Tension must be in range -1.0 to 1.0"},
        {"spline 0 continuity -1.01 1", "[spline:list]  Continuity must be in range -1.0 to 1.0"},
        {"spline bias=2 0 1", "[spline:bias]  Bias must be in range -1.0 to 1.0"},
        {"spline 0 tension -1 1 bias 1 2", "no error"},
        {"spline 0 time \"x\" 1", "[spline:list]  Number required"},
        {"spline 0 \"hello\"", "[spline:list]  Spline value required"},
        {"spline 0 (point 1 2)", "[spline:list]  Numeric spline value required"},
        {"spline (point 0 0) 1", "[spline:list]  Object of type PT required"},
        {"spline (point 0 0) (xform)", "[spline:list]  Object of type PT required"},
        {"spline 0 t 1", "[spline:list]  Spline value required"},   // tcb, tension or time
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(c.text), c.error);
    }
}

TEST_F(SplineTest, NonFiniteNumbersAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct CASE {
        const char* name;
        std::vector<KVAL> list;
        SPLINE_BUILD_PARAMS params;
        const char* error;
    };
    // The first key lies at 1e308, which is still finite. The second would be at 2e308, beyond the
    // largest double of about 1.8e308, so the sum of two finite numbers has to be checked as well.
    SPLINE_BUILD_PARAMS huge;
    huge.time = 1e308;
    huge.increment = 1e308;
    SPLINE_BUILD_PARAMS bad_time;
    bad_time.time = nan;
    SPLINE_BUILD_PARAMS bad_increment;
    bad_increment.increment = inf;
    SPLINE_BUILD_PARAMS bad_tension;
    bad_tension.tension = nan;
    std::vector<CASE> cases;
    cases.push_back({"a value", numbers({0.0, inf}), {}, "[spline:list]  Spline values must be finite numbers"});
    cases.push_back({"a NaN value", numbers({nan}), {}, "[spline:list]  Spline values must be finite numbers"});
    cases.push_back({"a time keyword", {}, {}, "[spline:list]  Time values must be finite numbers"});
    cases.back().list.push_back(word("time"));
    for (KVAL& cell : numbers({nan, 1.0}))
        cases.back().list.push_back(cell);
    cases.push_back({"a tension keyword", {}, {}, "[spline:list]  Tension must be in range -1.0 to 1.0"});
    cases.back().list.push_back(word("tension"));
    for (KVAL& cell : numbers({nan, 1.0}))
        cases.back().list.push_back(cell);
    cases.push_back({"times that overflow", numbers({0.0, 1.0, 2.0}), huge,
                     "[spline:list]  Time values must be finite numbers"});
    cases.push_back({"the time parameter", numbers({0.0}), bad_time,
                     "[spline:time]  Time values must be finite numbers"});
    // One key needs no increment, yet the parameter is refused: it is checked for itself and not
    // when it is first used.
    cases.push_back({"the increment", numbers({0.0}), bad_increment,
                     "[spline:increment]  Increment must be a finite number"});
    cases.push_back({"the tension", numbers({0.0}), bad_tension,
                     "[spline:tension]  Tension must be in range -1.0 to 1.0"});
    cases.push_back({"a quaternion", {quat_cell(QUAT(0, 0, nan, 1))}, {},
                     "[spline:list]  Spline values must be finite numbers"});
    for (CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raised([&] { BuildSplineFromValues(c.list.data(), int32_t(c.list.size()), c.params); }), c.error);
    }
}

TEST_F(SplineTest, TooManyKeysAreRefusedBeforeTheyAreMade)
{
    // Keywords and their arguments are no keys: this list has exactly the limit...
    std::vector<KVAL> list(size_t(SPLINE::max_keys) + 2);
    // The keyword and its argument take the two extra cells, which leaves max_keys cells for
    // values. An increment of 0 keeps all keys at one time.
    list[0] = word("increment");
    k_set_int(0, list[1]);
    for (size_t i = 2; i < list.size(); ++i)
        k_set_int(int32_t(i & 7), list[i]);
    const int before = SPLINE::kclass_SPLINE.instance_count;
    // ... and one more value is one key too many.
    list.emplace_back();
    k_set_int(1, list.back());
    EXPECT_EQ(raised([&] { BuildSplineFromValues(list.data(), int32_t(list.size()), {}); }),
              "[spline:list]  A spline may have at most 1000000 keys");
    // Temporary objects still waiting to be freed would count as instances, so the list is emptied
    // before the comparison.
    KOBJ::FreeTempList();
    EXPECT_EQ(SPLINE::kclass_SPLINE.instance_count, before);
}

TEST_F(SplineTest, TheCreatingCommandRebuildsTheSameSpline)
{
    const char* const texts[] = {
        "spline 10 20 30",
        "spline 0 lineto 1 time 5 2 tcb tension .5 3 4",
        "spline time=2 0 bezier 1 2 3 lineto 4",
        "spline increment=0.5 1 2 moveto 3 mspline 4 5",
        "spline -nodynamic continuity=0.25 0 tcb 4 bias 0.5 -2 8",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Held because the next command runs while the original is still needed.
        KPTR<SPLINE> original(RunAs<SPLINE>(text));
        ASSERT_TRUE(original);
        const QString rebuilt_text = ktest::creating_text(original.get());
        KPTR<SPLINE> rebuilt(RunAs<SPLINE>(rebuilt_text));
        ASSERT_TRUE(rebuilt) << qPrintable(rebuilt_text);
        // Writing the rebuilt spline must give the same text again, which catches a value that is
        // rounded or dropped in the first writing.
        EXPECT_EQ(ktest::creating_text(rebuilt.get()), rebuilt_text);
        EXPECT_EQ(rebuilt->Dynamic(), original->Dynamic());
        ASSERT_EQ(rebuilt->KeyCount(), original->KeyCount());
        for (int32_t i = 0; i < original->KeyCount(); ++i) {
            EXPECT_EQ(rebuilt->Type(i), original->Type(i)) << i;
            EXPECT_EQ(rebuilt->Knot(i).tension, original->Knot(i).tension) << i;
            EXPECT_EQ(rebuilt->Knot(i).bias, original->Knot(i).bias) << i;
        }
        const double last = original->WorkingTime(original->KeyCount() - 1);
        // Starts before time 0 and ends after the last key, so the clamped ends are compared too.
        // Steps of 0.125 are exact in binary. Each time is taken relative to the first key of its
        // own spline, so the comparison holds even if the two start at different times.
        for (double t = -0.5; t < last + 1.0; t += 0.125)
            EXPECT_EQ(value_at(*rebuilt, t - original->WorkingTime(0) + rebuilt->WorkingTime(0)),
                      value_at(*original, t))
                << t;
    }
    EXPECT_EQ(ktest::creating_text(RunAs<SPLINE>("spline time=2 0 bezier 1 2 3 lineto 4")),
              "spline time=2. 0 bezier 1 2 3 lineto 4");
}

// ---------------------------------------------------------------------------------------
// Evaluating numbers

TEST_F(SplineTest, SplinevalOfNumbers)
{
    struct CASE {
        const char* spline;
        const char* options;
        double time;
        double expected;
        double tolerance;
    };
    // A tolerance of 0 demands the exact double, which lines and steps can give for these numbers.
    // In the normalised case 0.75 the keys 0, 10 and 30 lie at 2, 3 and 4, so the time is 2 + 0.75
    // * 2 = 3.5, halfway from 10 to 30, which is 20.
    const CASE cases[] = {
        // A line: inside, clamped to the last key, clamped to the first.
        {"spline lineto 0 10", "-nonormalize", 0.5, 5.0, 0.0},
        {"spline lineto 0 10", "-nonormalize", 2.0, 10.0, 0.0},
        {"spline lineto 0 10", "-nonormalize", -1.0, 0.0, 0.0},
        // Steps hold the previous value up to the key's time.
        {"spline moveto 0 moveto 10", "-nonormalize", 0.5, 0.0, 0.0},
        {"spline moveto 0 moveto 10", "-nonormalize", 0.999, 0.0, 0.0},
        {"spline moveto 0 moveto 10", "-nonormalize", 1.0, 10.0, 0.0},
        {"spline moveto 0 moveto 10", "-nonormalize", 1.5, 10.0, 0.0},
        // Normalised times run from 0 to 1 over the keys 2..4.
        {"spline time=2 0 lineto 10 30", "", 0.5, 10.0, 0.0},
        {"spline time=2 0 lineto 10 30", "", 0.75, 20.0, 0.0},
        {"spline time=2 0 lineto 10 30", "-nonormalize", 3.5, 20.0, 0.0},
        // A Bezier group: the key before it, two controls and the end.
        {"spline 0 bezier 1 2 3", "-nonormalize", 0.5, 1.5, 1e-15},
        {"spline 0 bezier 0 10 10", "-nonormalize", 0.25, 1.5625, 1e-15},
        // A tcb run of one segment is a line; so is an mspline run of one.
        {"spline tcb 0 10", "-nonormalize", 0.25, 2.5, 0.0},
        {"spline 0 10", "-nonormalize", 0.25, 2.5, 0.0},
        // Tension 1: flat tangents at every inner key.
        {"spline tension=1 tcb 0 10 0 10", "-nonormalize", 0.25, bezier_at(0, 0, 10, 10, 0.25), 1e-12},
        {"spline tension=1 tcb 0 10 0 10", "-nonormalize", 1.5, bezier_at(10, 10, 0, 0, 0.5), 1e-12},
        // Keys all at one time: normalising leaves them, and the last value holds.
        {"spline increment=0 1 2 3", "", 0.5, 3.0, 0.0},
        {"spline increment=0 1 2 3", "", -0.5, 1.0, 0.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2 %3").arg(c.spline).arg(c.time).arg(c.options).toStdString());
        // Seventeen digits are enough for a double to survive the way through text. With fewer, a
        // time such as 0.999 could be read back as its neighbour.
        const double value =
            Number(QStringLiteral("splineval (%1) (%2) %3").arg(c.spline).arg(c.time, 0, 'g', 17).arg(c.options));
        EXPECT_NEAR(value, c.expected, c.tolerance);
    }
}

TEST_F(SplineTest, AnMsplineRunFollowsItsFit)
{
    KPTR<SPLINE> spline(RunAs<SPLINE>("spline 10 20 30"));
    ASSERT_TRUE(spline);
    EXPECT_EQ(spline->Type(0), spline_moveto);
    EXPECT_TRUE(spline->Fitted(1));
    EXPECT_TRUE(spline->Fitted(2));
    const double value = value_at(*spline, 0.5);
    EXPECT_GT(value, 10.0);
    EXPECT_LT(value, 20.0);
    // The same fit is solved apart from the spline, with three points in one dimension. Its
    // controls for the first segment must give the spline's value.
    SPLINE_FIT fit(3, 1);
    fit.Point(0, 0) = 10;
    fit.Point(0, 1) = 20;
    fit.Point(0, 2) = 30;
    fit.Solve(false, false);
    EXPECT_NEAR(value, bezier_at(10, fit.FirstControl(0, 0), fit.SecondControl(0, 0), 20, 0.5), 1e-12);
    // Keys on a straight line ought to give the middle of 10 and 20. The wide tolerance shows that
    // the fit comes close to this but is not held to it exactly.
    EXPECT_NEAR(value, 15.0, 1e-3);
}

TEST_F(SplineTest, ARunThatComesBackToItsStartWrapsRound)
{
    // tcb keys 0 10 0 -10 0 at unit spacing: the last key continues into the first
    // segment, so the curve leaves and reaches the value 0 with one slope.
    KPTR<SPLINE> spline(RunAs<SPLINE>("spline tcb 0 10 0 -10 0"));
    // Distance from the first value to the first control, and below it from the last control to
    // the last value. Both segments have length 1, so equal distances mean equal slopes. A run not
    // joined at its ends would have no reason to make them equal.
    const double out = spline->Control(0, 0) - 0.0;
    const double in = 0.0 - spline->Control(3, 1);
    EXPECT_NE(out, 0.0);
    EXPECT_DOUBLE_EQ(out, in);
}

TEST_F(SplineTest, KeysAtOneTimeInsideAnMsplineRunSplitIt)
{
    // The keys are 0 at 0, 10 and 40 at 1, 50 at 2, 70 at 3 and 30 at 4. The pair at time 1 cuts
    // the run into one segment before it and three after it.
    KPTR<SPLINE> spline(RunAs<SPLINE>("spline 0 10 time 1 40 50 70 time 4 30"));
    ASSERT_EQ(spline->KeyCount(), 6);
    EXPECT_EQ(spline->WorkingTime(1), spline->WorkingTime(2));
    // The parts on either side are fitted; the step between them is taken at its time.
    EXPECT_FALSE(spline->Fitted(1));   // a part of one segment is a line
    EXPECT_TRUE(spline->Fitted(3));
    EXPECT_EQ(value_at(*spline, 0.5), 5.0);
    // At the shared time the later key counts: 40, not 10.
    EXPECT_EQ(value_at(*spline, 1.0), 40.0);
    for (double t = 0.0; t <= 4.0; t += 1.0 / 64)
        EXPECT_TRUE(std::isfinite(value_at(*spline, t))) << t;
}

TEST_F(SplineTest, TheFastPathGivesThePlainReferencesValues)
{
    // The seed is fixed, so a failing round can be run again with the same lists.
    std::mt19937_64 random(20240417);
    std::uniform_real_distribution<double> value(-100.0, 100.0);
    std::uniform_int_distribution<int> kind(0, 5);
    const char* const words[] = {"moveto", "lineto", "bezier", "mspline", "tcb"};
    for (int round = 0; round < 60; ++round) {
        std::vector<KVAL> list;
        const int keys = 2 + round % 12;
        for (int i = 0; i < keys; ++i) {
            // Kind 5 has no word: the key takes whatever type is in force. The first key gets no
            // word either, so a list starts with the default type.
            const int k = kind(random);
            if (k < 5 && i > 0)
                list.push_back(word(words[k]));
            if (k == 2 && i > 0) {   // a Bezier group, then a plain kind
                for (int j = 0; j < 3; ++j)
                    list.push_back(numbers({value(random)})[0]);
                // Without another type after the group, the next value would open a second Bezier
                // group and the list could end with an incomplete one.
                list.push_back(word("lineto"));
            }
            // Some keys at the time of the one after them.
            const bool shared = round % 3 == 0 && i % 4 == 3;
            // The new increment counts after the next key, so the 0 written before this value
            // leaves its own time alone and puts the following key at that same time. The
            // increment of 1 written after the value then holds for the keys after the pair.
            if (shared) {
                list.push_back(word("increment"));
                list.push_back(numbers({0.0})[0]);
            }
            list.push_back(numbers({value(random)})[0]);
            if (shared) {
                list.push_back(word("increment"));
                list.push_back(numbers({1.0})[0]);
            }
        }
        SCOPED_TRACE(round);
        KPTR<SPLINE> spline;
        const QString error = raised([&] { spline = made(list); });
        ASSERT_TRUE(error.isNull()) << qPrintable(error);
        const double last = spline->WorkingTime(spline->KeyCount() - 1);
        std::vector<double> times;
        // Steps of 1/32 are exact, so the sweep also meets whole-numbered times without drift. It
        // begins before the first key and ends after the last.
        for (double t = -1.0; t <= last + 1.0; t += 1.0 / 32)
            times.push_back(t);
        for (int k = 0; k < spline->KeyCount(); ++k)
            times.push_back(spline->WorkingTime(k));   // exactly at the keys too
        // In order (the segment hint followed from one to the next), then shuffled (the
        // hint mostly wrong), then through the evaluation state.
        int32_t hint = 0;
        // The hint is carried from one time to the next and into the shuffled pass. A wrong hint
        // may cost a search but must not change a value.
        for (int order = 0; order < 2; ++order) {
            if (order == 1)
                std::shuffle(times.begin(), times.end(), random);
            for (double t : times) {
                const double expected = reference_value(*spline, t);
                ASSERT_EQ(spline->EvaluateNumber(t), expected) << t;
                ASSERT_EQ(spline->EvaluateNumber(t, &hint), expected) << t;
                spline->SetCurrentTime(t);
                EvaluateSpline(*spline);
                // The number and the cell are two views of one evaluation and must agree, so both
                // are compared with the reference.
                ASSERT_EQ(spline->CurrentNumber(), expected) << t;
                ASSERT_EQ(k_real(spline->CurrentValue()), expected) << t;
                ASSERT_TRUE(std::isfinite(expected)) << t;
            }
        }
    }
}

TEST_F(SplineTest, UnevenTcbKeysKeepOneSpeedOnBothSides)
{
    struct CASE {
        const char* name;
        std::vector<double> times;
        double continuity;
    };
    const CASE cases[] = {
        {"short then long", {0.0, 1.0, 4.0, 5.0}, 0.0},
        {"long then short", {0.0, 3.0, 3.5, 6.0}, 0.0},
        {"even", {0.0, 1.0, 2.0, 3.0}, 0.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KVAL> list = {word("tcb")};
        const double values[] = {0.0, 10.0, 4.0, 12.0};
        // The time keyword is written for each key because the spacing is uneven.
        for (size_t i = 0; i < 4; ++i) {
            list.push_back(word("time"));
            list.push_back(numbers({c.times[i]})[0]);
            list.push_back(numbers({values[i]})[0]);
        }
        KPTR<SPLINE> spline = made(list);
        // Just the inner keys: an end key has a curve on one side only.
        for (int k = 1; k <= 2; ++k) {
            const double t = c.times[size_t(k)];
            const double h = 1e-6;
            // The slope on each side is a difference quotient over 1e-6, taken without crossing
            // the key. If the tangents ignored the unequal lengths, the speed in time would jump
            // there: a 1 to 3 spacing would make the two sides differ by that factor.
            const double before = (value_at(*spline, t) - value_at(*spline, t - h)) / h;
            const double after = (value_at(*spline, t + h) - value_at(*spline, t)) / h;
            // The tolerance grows with the slope but does not fall below 0.001, so a slope near 0
            // is not compared too strictly.
            EXPECT_NEAR(before, after, 1e-3 * std::max(1.0, std::fabs(after))) << k;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Quaternions

TEST_F(SplineTest, QuaternionSplines)
{
    struct CASE {
        const char* name;
        std::vector<double> angles;   // about z, one key each at unit times
        const char* type;
        double time;
        double expected;   // the angle there
    };
    // The angles can be worked out by hand: the one-segment run turns 60 degrees, so at 0.25 it
    // stands at 10 + 0.25 * 60 = 25. The times before and after the keys give the end keys'
    // angles.
    const CASE cases[] = {
        {"a line", {0.0, 90.0}, "lineto", 0.5, 45.0},
        {"a step", {0.0, 90.0}, "moveto", 0.5, 0.0},
        {"a one-segment tcb run is a line", {10.0, 70.0}, "tcb", 0.25, 25.0},
        {"a tcb run through evenly turning keys", {0.0, 30.0, 60.0, 90.0}, "tcb", 1.5, 45.0},
        {"clamped before the first key", {20.0, 40.0}, "lineto", -3.0, 20.0},
        {"clamped after the last key", {20.0, 40.0}, "lineto", 3.0, 40.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KVAL> list = {word(c.type)};
        for (double angle : c.angles)
            list.push_back(quat_cell(about_z(angle)));
        KPTR<SPLINE> spline = made(list);
        EXPECT_EQ(spline->Kind(), SPLINE::quaternion);
        EXPECT_NEAR(z_angle(quat_at(*spline, c.time)), c.expected, 1e-6);
    }
    // Bezier groups are spherical; msplines are not defined for quaternions.
    std::vector<KVAL> bezier = {quat_cell(about_z(0)), word("bezier"), quat_cell(about_z(30)), quat_cell(about_z(60)),
                                quat_cell(about_z(90))};
    // With controls at 30 and 60 between 0 and 90 the turn is even, so half the time gives half
    // the angle.
    KPTR<SPLINE> group = made(bezier);
    EXPECT_NEAR(z_angle(quat_at(*group, 0.5)), 45.0, 1e-6);
    std::vector<KVAL> smooth = {quat_cell(about_z(0)), quat_cell(about_z(30)), quat_cell(about_z(60))};
    KPTR<SPLINE> mspline = made(smooth);
    // Building such a spline succeeds; the error comes with the first evaluation inside the run.
    EXPECT_EQ(raised([&] { quat_at(*mspline, 0.5); }), "MSPLINE not implemented for quaternions");
}

TEST_F(SplineTest, AQuaternionSplineWorksOnCopiesAndWritesItsResultInPlace)
{
    KPTR<KQUAT> key(new KQUAT(about_z(10)));
    KVAL cell;
    k_set_object(key.get(), cell);
    std::vector<KVAL> list = {word("lineto"), cell, quat_cell(about_z(50))};
    KPTR<SPLINE> spline = made(list);
    // Changes the object that was handed in. If the spline had kept the object itself instead of a
    // copy, its first key would now read 170.
    key->quat = about_z(170);   // the spline keeps what it was given
    EXPECT_NEAR(z_angle(quat_at(*spline, 0.0)), 10.0, 1e-9);
    const KOBJ* result = k_object_or_null(spline->CurrentValue());
    quat_at(*spline, 1.0);
    // The second evaluation writes into the object of the first, so a caller that keeps the result
    // across evaluations sees it change and must copy it to keep the value.
    EXPECT_EQ(k_object_or_null(spline->CurrentValue()), result);
}

TEST_F(SplineTest, UnevenQuaternionKeysKeepOneAngularSpeedOnBothSides)
{
    std::vector<KVAL> list = {word("tcb")};
    const double times[] = {0.0, 1.0, 4.0, 5.0};
    // The turning speeds of the segments are 20, 60 / 3 = 20 and 10 degrees per unit of time. At
    // key 2 the curve must settle on one speed between unequal neighbours over unequal lengths.
    const double angles[] = {0.0, 20.0, 80.0, 90.0};
    for (int i = 0; i < 4; ++i) {
        list.push_back(word("time"));
        list.push_back(numbers({times[i]})[0]);
        list.push_back(quat_cell(about_z(angles[i])));
    }
    KPTR<SPLINE> spline = made(list);
    for (int k = 1; k <= 2; ++k) {
        const double t = times[k];
        const double h = 1e-5;
        const double before = (z_angle(quat_at(*spline, t)) - z_angle(quat_at(*spline, t - h))) / h;
        const double after = (z_angle(quat_at(*spline, t + h)) - z_angle(quat_at(*spline, t))) / h;
        // The tolerance is one per cent of the speed, wide enough for quotients over a step of
        // 1e-5.
        EXPECT_NEAR(before, after, 0.01 * std::fabs(after)) << k;
    }
}

// ---------------------------------------------------------------------------------------
// Archives and the evaluation's edges

TEST_F(SplineTest, ASplineReadFromAnArchiveHasNoKeysAndRefusesToEvaluate)
{
    KPTR<SPLINE> spline(RunAs<SPLINE>("spline 1 2 3"));
    KPTR<KOBJ> loaded(read_back(archived(spline.get())));
    auto* copy = dynamic_cast<SPLINE*>(loaded.get());
    ASSERT_NE(copy, nullptr);
    // The keys do not come back from the archive, so each way of evaluating has to meet the empty
    // case: the state, the direct number and the command. All three raise the same error and none
    // reads a key.
    EXPECT_EQ(copy->KeyCount(), 0);
    EXPECT_EQ(raised([&] { EvaluateSpline(*copy); }), "The spline has no keys");
    EXPECT_EQ(raised([&] { copy->EvaluateNumber(0.5); }), "The spline has no keys");
    KVAL result;
    EXPECT_EQ(raised([&] { cmd_splineval(copy, 0.5, true, true, false, result); }), "The spline has no keys");
}

TEST_F(SplineTest, SplinevalRefusesTimesThatAreNotNumbers)
{
    KPTR<SPLINE> spline(RunAs<SPLINE>("spline 1 2 3"));
    KVAL result;
    // The command's function is called directly to pass NaN and infinity as they are. A comparison
    // with NaN is false, so such a time would pass the checks for both ends, which is why it is
    // refused first.
    for (double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(raised([&] { cmd_splineval(spline.get(), t, true, true, false, result); }),
                  "[splineval:time]  Time must be a finite number");
    // Leaving the time out is another error than giving a bad one.
    EXPECT_EQ(ErrorOf("splineval (spline 1 2)"), "[splineval:time]  Missing required parameter");
}

TEST_F(SplineTest, ADynamicSplineIsReleasedAfterEveryEvaluation)
{
    KPTR<SPLINE> dynamic(RunAs<SPLINE>("spline 0 10 0 10"));
    KPTR<SPLINE> kept(RunAs<SPLINE>("spline -nodynamic 0 10 0 10"));
    // Shows that the fit exists before the command runs; otherwise the check for its absence below
    // would prove nothing.
    EXPECT_TRUE(dynamic->Fitted(2));
    KVAL result;
    cmd_splineval(dynamic.get(), 0.5, true, true, false, result);
    cmd_splineval(kept.get(), 0.5, true, true, false, result);
    // After cmd_splineval the dynamic spline has given up its fit while the one made with
    // -nodynamic keeps it. Code that reads Control or Fitted must not count on a dynamic spline
    // still having them after the command.
    EXPECT_FALSE(dynamic->Fitted(2));
    EXPECT_TRUE(kept->Fitted(2));
    // The release drops the fit but not the time of the evaluation.
    EXPECT_EQ(dynamic->CurrentTime(), 0.5);
}
