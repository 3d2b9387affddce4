/*
 * Pins down how curves behave from construction through list parsing, reversal, archiving,
 * queries, point edits, smoothness and flattening to insertion at a click. A typical test builds a
 * curve from a literal table, runs one operation and compares the whole point array with a second
 * table. In those tables the third number is the point type: 1 moveto, 2 lineto, 3 Bezier end, 4
 * mspline, 5 control, 0 unset. A segment's type sits on the point where it ends, and a Bezier
 * takes two controls and an end. The hooks are shared state, so the fixture installs them before a
 * test and resets them after it.
 */
#include "core/choice.h"
#include "core/errors.h"
#include "core/int_rect.h"
#include "core/rescalable.h"
#include "geometry/bezier.h"
#include "geometry/curve.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "geometry/polydata.h"
#include "support/language_support.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using LIST = std::vector<CURVE_LIST_VALUE>;

CURVE_LIST_VALUE P(double x, double y, double z = 0.0)
{
    return CURVE_LIST_VALUE::Point(x, y, z);
}
// The word is not checked here, so tables can hand prefixes, wrong case and nonsense to the
// parser.
CURVE_LIST_VALUE W(const char* word)
{
    return CURVE_LIST_VALUE::Text(QString::fromLatin1(word));
}

// What the command row does with a refusal: raise it as the command's parameter error.
struct PARAMETER_ERROR {
    QString text;
};
// A type of its own, apart from DIVUD_EXCEPTION, lets a test tell a refusal that went through the
// hook from one that took the path without it.
[[noreturn]] void throw_parameter_error(const QString& text)
{
    throw PARAMETER_ERROR{text};
}

// Serves both as input for make_curve and as the expected result. A row of three numbers means a
// corner (smoothness 0). There is no z, so tests that care about z read it from the curve.
struct EXPECTED_POINT {
    double x, y;
    uint8_t type;
    uint8_t smoothness = 0;
};

// Builds a curve point by point (z 0) for edit tests.
KPTR<CURVE> make_curve(const std::vector<EXPECTED_POINT>& points)
{
    KPTR<CURVE> curve = new CURVE;
    // Inserting at Count() appends. InsertOne stores one point with the type given, so a type 3
    // row brings no controls along as it would with InsertPoint, and tables can build cut-short
    // groups or unknown types such as 6.
    for (const EXPECTED_POINT& p : points)
        curve->InsertOne(DPOINT3(p.x, p.y, 0.0), p.type, curve->Count(), p.smoothness);
    return curve;
}

void expect_points(const CURVE& curve, const std::vector<EXPECTED_POINT>& expected, const char* what)
{
    // The assertion leaves this helper when the counts differ, which keeps the loop below from
    // indexing past either array. The calling test still goes on.
    ASSERT_EQ(curve.Count(), int32_t(expected.size())) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        const CURVE_POINT& p = curve.Points()[i];
        // Coordinates get a tolerance for rounding, while type and smoothness must match exactly.
        // z is not compared.
        EXPECT_NEAR(p.x, expected[i].x, 1e-9) << what << " point " << i;
        EXPECT_NEAR(p.y, expected[i].y, 1e-9) << what << " point " << i;
        EXPECT_EQ(p.type, expected[i].type) << what << " point " << i;
        EXPECT_EQ(p.smoothness, expected[i].smoothness) << what << " point " << i;
    }
}

KPTR<CURVE> load_curve(const QByteArray& bytes)
{
    // The cast is unchecked and relies on the class passed to unarchived being CURVE's own.
    return KPTR<CURVE>(static_cast<CURVE*>(ktest::unarchived(bytes, CURVE::StaticSerialClass())));
}

// Reads a bare curve body (schema word, count, points) into the curve.
void load_body(CURVE& curve, const QByteArray& body)
{
    MEMORY_FILE file;
    file.Attach(body.constData(), body.size());
    ARCHIVE in(&file, ARCHIVE::load);
    // Whatever Serialize throws passes straight to the caller, and the archive tests depend on
    // that to tell damage from a short file.
    curve.Serialize(in);
}

// Writes the six bytes in the machine's own byte order: schema 1 and count 4 give 01 00 04 00 00
// 00 on a little-endian machine, as the layout test expects. The count is unsigned so that a test
// can pass patterns that read back as negative.
QByteArray body_header(uint16_t schema, uint32_t count)
{
    QByteArray bytes;
    bytes.append(reinterpret_cast<const char*>(&schema), 2);
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    return bytes;
}

class CurveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Hooks other than parameter_error keep their defaults. A test that installs its own set
        // replaces this one as a whole, so it runs without the parameter error hook unless it sets
        // it again.
        CURVE_HOOKS hooks;
        hooks.parameter_error = throw_parameter_error;
        set_curve_hooks(hooks);
    }
    // Tests may therefore install hooks without undoing them, and lambdas from one test do not
    // reach the next.
    void TearDown() override { set_curve_hooks(CURVE_HOOKS()); }
};
} // namespace

// ---------------------------------------------------------------------------------------
// Construction

TEST_F(CurveTest, FromBoxRectangleAndEllipse)
{
    // The last argument picks the shape: 0 a rectangle, 1 an ellipse. Closing is shown by
    // repeating the first point as a lineto, so four corners make five points.
    KPTR<CURVE> rectangle = CURVE::FromBox(0, 0, 100, 50, 0);
    expect_points(*rectangle,
                  {{0, 0, 1}, {100, 0, 2}, {100, 50, 2}, {0, 50, 2}, {0, 0, 2}}, "rectangle");

    // dx = 100 * 0.27615, dy = (0 - 50) * 0.27615: the controls sit 27.615 along x and
    // 13.8075 along y from the ends.
    KPTR<CURVE> ellipse = CURVE::FromBox(0, 0, 100, 50, 1);
    const double dx = 27.615, dy = -13.8075;
    // The path starts at the middle of the left side and first heads for (50, 0), so the first
    // control is at y 25 - 13.8075 = 11.1925 and the second at x 50 - 27.615 = 22.385. Inner
    // anchors are flagged smooth, but the closing point stays a corner.
    expect_points(*ellipse,
                  {{0, 25, 1},        {0, 25 + dy, 5},  {50 - dx, 0, 5}, {50, 0, 3, 1},   {50 + dx, 0, 5},
                   {100, 25 + dy, 5}, {100, 25, 3, 1},  {100, 25 - dy, 5}, {50 + dx, 50, 5}, {50, 50, 3, 1},
                   {50 - dx, 50, 5},  {0, 25 - dy, 5},  {0, 25, 3, 0}},
                  "ellipse");
    EXPECT_TRUE(ellipse->IsClosedSection(0));

    // A shape number that is neither 0 nor 1 gives an empty curve, not a null pointer.
    KPTR<CURVE> other = CURVE::FromBox(0, 0, 100, 50, 2);
    EXPECT_EQ(other->Count(), 0);
}

TEST_F(CurveTest, FromLineAndBezier)
{
    KPTR<CURVE> line = CURVE::FromLine(DPOINT(1, 2), DPOINT(3, 2));
    expect_points(*line, {{1, 2, 1}, {3, 2, 2}}, "line");
    EXPECT_TRUE(line->IsStraight());
    KPTR<CURVE> bezier = CURVE::FromBezier(DPOINT(0, 0), DPOINT(1, 1), DPOINT(2, 1), DPOINT(3, 0));
    // The end is flagged smooth although no segment follows it. Later tables that start from
    // FromBezier must count on that flag.
    expect_points(*bezier, {{0, 0, 1}, {1, 1, 5}, {2, 1, 5}, {3, 0, 3, 1}}, "bezier");
    EXPECT_FALSE(bezier->IsStraight());
    EXPECT_EQ(bezier->Aspect(), 1.0);
}

// ---------------------------------------------------------------------------------------
// The `curve` command's list

TEST_F(CurveTest, ListsBuildTheirPoints)
{
    // Pairs a command list with the points it must produce. In these cases smoothness stays 0,
    // since a list has no way to state it.
    struct CASE {
        const char* name;
        LIST list;
        std::vector<EXPECTED_POINT> points;
    };
    // A keyword governs the points after it. After moveto the first point is type 1 and further
    // ones are lines; bezier takes three points as 5, 5, 3 and then falls back to lines; mspline
    // stays in force. A list may start with bare points, the first acting as the moveto. Nothing
    // is read once the last point is used up, so a bad trailing word does no harm.
    const CASE cases[] = {
        {"moveto and lineto", {W("moveto"), P(0, 0), W("lineto"), P(10, 0)}, {{0, 0, 1}, {10, 0, 2}}},
        {"bare points", {P(0, 0), P(1, 1), P(2, 0)}, {{0, 0, 1}, {1, 1, 2}, {2, 0, 2}}},
        {"bezier group",
         {W("moveto"), P(0, 0), W("bezier"), P(1, 1), P(2, 1), P(3, 0)},
         {{0, 0, 1}, {1, 1, 5}, {2, 1, 5}, {3, 0, 3}}},
        {"points after a bezier group are lines",
         {W("moveto"), P(0, 0), W("bezier"), P(1, 1), P(2, 1), P(3, 0), P(4, 4)},
         {{0, 0, 1}, {1, 1, 5}, {2, 1, 5}, {3, 0, 3}, {4, 4, 2}}},
        {"mspline run", {W("moveto"), P(0, 0), W("mspline"), P(1, 1), P(2, 0)}, {{0, 0, 1}, {1, 1, 4}, {2, 0, 4}}},
        {"second section", {W("moveto"), P(0, 0), P(1, 0), W("moveto"), P(5, 5), P(6, 5)},
         {{0, 0, 1}, {1, 0, 2}, {5, 5, 1}, {6, 5, 2}}},
        {"unique prefixes", {W("mov"), P(0, 0), W("l"), P(1, 0), W("b"), P(2, 0), P(3, 0), P(4, 0)},
         {{0, 0, 1}, {1, 0, 2}, {2, 0, 5}, {3, 0, 5}, {4, 0, 3}}},
        {"values that are no PT are skipped when a point is due",
         {W("moveto"), CURVE_LIST_VALUE::Other(), P(0, 0), W("lineto"), W("x"), P(1, 0)}, {{0, 0, 1}, {1, 0, 2}}},
        {"trailing keywords are not read", {P(0, 0), P(1, 0), W("nonsense")}, {{0, 0, 1}, {1, 0, 2}}},
        {"no points at all", {W("moveto"), W("nonsense")}, {}},
        {"empty list", {}, {}},
    };
    for (const CASE& c : cases) {
        KPTR<CURVE> curve = cmd_curve(c.list);
        expect_points(*curve, c.points, c.name);
    }
}

TEST_F(CurveTest, ListsAreRefusedWithTheirMessages)
{
    // The message is compared word for word, so a change of wording in the command has to be made
    // here too.
    struct CASE {
        const char* name;
        LIST list;
        const char* message;
    };
    // The first keyword read must be moveto even if a bare point came before it. "m" fits both
    // moveto and mspline and is ambiguous, whereas "mov" fits one. Matching is case sensitive, so
    // "MoveTo" counts as unknown rather than as a prefix.
    const CASE cases[] = {
        {"first keyword must be moveto", {P(0, 0), W("lineto"), P(1, 0)},
         "curve command:  expected a 'moveto' first ... "},
        {"first keyword bezier", {W("bezier"), P(0, 0), P(1, 0), P(2, 0)},
         "curve command:  expected a 'moveto' first ... "},
        {"bezier group short of points", {W("moveto"), P(0, 0), W("bezier"), P(1, 0), P(2, 0)},
         "curve command:  expected a PT K-object"},
        {"unknown keyword", {W("moveto"), P(0, 0), W("arc"), P(1, 0)},
         "Code must be:  moveto, lineto, bezier, mspline"},
        {"case counts", {W("MoveTo"), P(0, 0)}, "Code must be:  moveto, lineto, bezier, mspline"},
        {"a value that is not a string", {W("moveto"), P(0, 0), CURVE_LIST_VALUE::Other(), P(1, 0)},
         "Code must be:  moveto, lineto, bezier, mspline"},
        {"ambiguous prefix", {W("m"), P(0, 0)}, "ambiguous code... use moveto, lineto, bezier, mspline"},
    };
    for (const CASE& c : cases) {
        try {
            KPTR<CURVE> curve = cmd_curve(c.list);
            // Reached when cmd_curve returns instead of throwing. An exception of another type is
            // not caught here and fails the test by itself.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PARAMETER_ERROR& error) {
            EXPECT_EQ(error.text, QString::fromLatin1(c.message)) << c.name;
        }
    }
}

TEST_F(CurveTest, RefusalWithoutTheHookIsAUserError)
{
    // Takes away the fixture's hook. The same refusal then arrives as a DIVUD_EXCEPTION with the
    // same text; the list gives a Bezier group one point of its three.
    set_curve_hooks(CURVE_HOOKS());
    try {
        KPTR<CURVE> curve = cmd_curve({W("moveto"), P(0, 0), W("bezier"), P(1, 0)});
        ADD_FAILURE() << "accepted";
    } catch (const DIVUD_EXCEPTION& error) {
        EXPECT_EQ(error.Text(), QStringLiteral("curve command:  expected a PT K-object"));
    }
}

TEST_F(CurveTest, ActionListRebuildsTheCurve)
{
    // moveto, two lines, a Bezier group, an mspline run, a second section
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {1, 0, 2}, {2, 0, 2}, {3, 1, 5}, {4, 1, 5}, {5, 0, 3, 1},
                                    {6, 1, 4}, {7, 0, 4}, {8, 8, 1}, {9, 9, 2}});
    const LIST list = curve->GetActionList();
    // Turns the list into one readable line, with PT in place of coordinates, so a wrong keyword
    // is easy to find in a failure message.
    QStringList words;
    for (const CURVE_LIST_VALUE& v : list)
        words << (v.kind == CURVE_LIST_VALUE::point ? QStringLiteral("PT") : v.keyword);
    // A keyword goes out when the kind of segment changes, not once per point: two lines share one
    // lineto. A new section needs its own moveto.
    EXPECT_EQ(words.join(' '),
              QStringLiteral("moveto PT lineto PT PT bezier PT PT PT mspline PT PT moveto PT lineto PT"));
    // At worst each point has its own keyword, hence twice the count. Here 10 points and 6
    // keywords make 16 values, below the bound of 20.
    EXPECT_LE(list.size(), size_t(2 * curve->Count()));

    KPTR<CURVE> rebuilt = cmd_curve(list);
    ASSERT_EQ(rebuilt->Count(), curve->Count());
    for (int32_t i = 0; i < curve->Count(); ++i) {
        // Positions are compared exactly, because the list carries the coordinates without
        // rounding them.
        EXPECT_EQ(rebuilt->GetPoint(i)->Position(), curve->GetPoint(i)->Position()) << i;
        EXPECT_EQ(rebuilt->GetPointType(i), curve->GetPointType(i)) << i;
    }

    // The corners run downward in y here, so the round trip also covers a box given in the
    // opposite vertical direction.
    KPTR<CURVE> ellipse = CURVE::FromBox(-10, 20, 30, -5, 1);
    KPTR<CURVE> again = cmd_curve(ellipse->GetActionList());
    // The list carries no smoothness flags; with the ellipse's own they are equivalent.
    ASSERT_EQ(again->Count(), ellipse->Count());
    for (int32_t i = 0; i < again->Count(); ++i)
        again->GetPoint(i)->smoothness = ellipse->GetSmoothness(i);
    EXPECT_TRUE(again->IsEquivalent(ellipse.get()));
}

TEST_F(CurveTest, ActionListOfUnsetPointsStillParses)
{
    // Points that FromPolydata leaves unset, and a group cut short, go out as lines.
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {1, 0, 0}, {2, 0, 5}, {3, 0, 5}});
    // The two controls lack their end. If they went out under bezier, cmd_curve would refuse the
    // list for want of a third point; as lines, types 0, 5, 5 come back as 2, 2, 2.
    KPTR<CURVE> rebuilt = cmd_curve(curve->GetActionList());
    expect_points(*rebuilt, {{0, 0, 1}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}}, "rebuilt");
    // A type no curve knows, last of all, was taken for a Bezier group and read past the
    // end; it too goes out as a line.
    KPTR<CURVE> odd = make_curve({{0, 0, 1}, {1, 0, 2}, {2, 0, 6}});
    rebuilt = cmd_curve(odd->GetActionList());
    expect_points(*rebuilt, {{0, 0, 1}, {1, 0, 2}, {2, 0, 2}}, "odd");
}

TEST_F(CurveTest, ActionGoesThroughTheHook)
{
    // Without a make_curve_action hook there is nothing to build the action with, and the result
    // is null.
    EXPECT_EQ(CURVE::FromLine(DPOINT(0, 0), DPOINT(1, 0))->GetAction(), nullptr);
    // A lambda without captures can still write to a static, while an ordinary local would have to
    // be captured.
    static size_t seen = 0;
    CURVE_HOOKS hooks;
    hooks.make_curve_action = [](const LIST& list) -> KNODE* {
        seen = list.size();
        return nullptr;
    };
    set_curve_hooks(hooks);
    KPTR<CURVE> curve = CURVE::FromLine(DPOINT(0, 0), DPOINT(1, 0));
    curve->GetAction();
    // Four values: moveto, a point, lineto, a point.
    EXPECT_EQ(seen, 4u);
}

// ---------------------------------------------------------------------------------------
// Reversal

TEST_F(CurveTest, ReverseMovesSegmentTypesToTheirOtherEnds)
{
    // moveto A, lineto B, control C1, control C2, end E
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {10, 0, 2}, {11, 5, 5}, {19, 5, 5}, {20, 0, 3, 1}});
    // Reversing the points alone would be wrong, since a type describes the segment arriving at
    // its point. The line A-B was typed at B and now ends at A, so A becomes the lineto; the
    // Bezier from B to E now ends at B, so B becomes type 3; E turns into the moveto.
    curve->Reverse();
    expect_points(*curve, {{20, 0, 1}, {19, 5, 5}, {11, 5, 5}, {10, 0, 3, 1}, {0, 0, 2}}, "reversed");
    curve->Reverse();
    // Positions and types return after a second reversal, but the smooth flag does not: it went
    // from E to B with the Bezier and is gone when E is last again.
    expect_points(*curve, {{0, 0, 1}, {10, 0, 2}, {11, 5, 5}, {19, 5, 5}, {20, 0, 3, 0}}, "twice");
}

TEST_F(CurveTest, ReverseKeepsSectionsAndDrawsTheSamePath)
{
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {1, 0, 2}, {5, 5, 1}, {6, 6, 5}, {7, 6, 5}, {8, 5, 3}});
    curve->Reverse();
    // The order of the sections is reversed as well. (5, 5) ends the first section and (1, 0)
    // starts the next with a moveto, so no segment appears between them.
    expect_points(*curve, {{8, 5, 1}, {7, 6, 5}, {6, 6, 5}, {5, 5, 3}, {1, 0, 1}, {0, 0, 2}}, "two sections");

    // The reversed ellipse passes through the same points backward.
    KPTR<CURVE> ellipse = CURVE::FromBox(0, 0, 100, 50, 1);
    // Reverse works in place, so a clone is turned and the original stays as the reference.
    KPTR<CURVE> reversed = static_cast<CURVE*>(ellipse->Clone());
    reversed->Reverse();
    const int32_t n = ellipse->Count();
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(reversed->GetPoint(i)->Position(), ellipse->GetPoint(n - 1 - i)->Position());
    // The first Bezier end is still at index 3, which means each group kept the order control,
    // control, end after the turn.
    EXPECT_EQ(reversed->FindType(curve_bezier, 0), 3);
    EXPECT_EQ(reversed->GetSmoothness(n - 1), 0);

    // With one point there is no segment to move a type to, and the moveto must survive.
    KPTR<CURVE> single = make_curve({{1, 1, 1}});
    single->Reverse();
    expect_points(*single, {{1, 1, 1}}, "single point");
}

// ---------------------------------------------------------------------------------------
// Archive form

TEST_F(CurveTest, ArchiveRoundTripAndLayout)
{
    KPTR<CURVE> curve = CURVE::FromBezier(DPOINT(0, 0), DPOINT(1, 2), DPOINT(3, 4), DPOINT(5, 6));
    // An aspect other than the default makes the check after loading meaningful: 1.0 there shows
    // that the value was not written.
    curve->SetAspect(2.5);
    const QByteArray bytes = ktest::archived(curve.get());
    // class record (0xFFFF, schema, name length, "CURVE"), schema word, count, 26 bytes a point
    const QByteArray record = QByteArray::fromHex("ffff01000500") + QByteArray("CURVE");
    // The record takes 6 + 5 = 11 bytes and a point 1 + 1 + 3 * 8 = 26, so the whole comes to 11 +
    // 2 + 4 + 104 = 121 bytes.
    ASSERT_EQ(bytes.size(), record.size() + 2 + 4 + 4 * 26);
    EXPECT_EQ(bytes.left(record.size()), record);
    EXPECT_EQ(bytes.mid(record.size(), 6), QByteArray::fromHex("010004000000"));
    // The fourth point starts at byte 11 + 6 + 78 = 95 with its type and then its smoothness.
    EXPECT_EQ(bytes.mid(record.size() + 6 + 3 * 26, 2), QByteArray::fromHex("0301"));   // end, smooth

    KPTR<CURVE> loaded = load_curve(bytes);
    EXPECT_EQ(loaded->GetSerialClass(), CURVE::StaticSerialClass());
    EXPECT_TRUE(loaded->IsEquivalent(curve.get()));
    EXPECT_EQ(loaded->Aspect(), 1.0);   // not stored
}

TEST_F(CurveTest, ArchiveCountsAreCheckedBeforeAllocation)
{
    struct CASE {
        const char* name;
        uint32_t count;
        // Tells the two failures apart: a count outside the range is damage, while an acceptable
        // count with no data behind it runs into the end of the file.
        bool bad_input;   // else the file is simply too short
    };
    // The limit is 5000000 points and is itself allowed. 0xFFFFFFFF is -1 when read as signed, so
    // a check of the upper bound alone on a signed count would miss it. 0x7FFFFFFF points would
    // take about 56 GB in the file, which is why the count has to be judged before memory is
    // requested for it.
    const CASE cases[] = {
        {"one above the limit", 5000001, true},
        {"negative", 0xFFFFFFFFu, true},
        {"huge", 0x7FFFFFFFu, true},
        {"at the limit, no data", 5000000, false},
        {"one point, no data", 1, false},
    };
    for (const CASE& c : cases) {
        // Loading into a curve that already has points makes it possible to check that a refusal
        // changes nothing.
        KPTR<CURVE> curve = CURVE::FromLine(DPOINT(1, 2), DPOINT(3, 4));
        try {
            load_body(*curve, body_header(1, c.count));
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const ARCHIVE_ERROR& error) {
            EXPECT_FALSE(c.bad_input) << c.name;
            EXPECT_EQ(error.cause(), ARCHIVE_ERROR::endOfFile) << c.name;
        } catch (const DIVUD_EXCEPTION& error) {
            EXPECT_TRUE(c.bad_input) << c.name;
            EXPECT_EQ(error.Text(), QStringLiteral("Error in input file: bad CURVE")) << c.name;
        }
        // A refused archive leaves the curve as it was.
        expect_points(*curve, {{1, 2, 1}, {3, 4, 2}}, c.name);
    }
}

TEST_F(CurveTest, ArchiveEdgeCases)
{
    KPTR<CURVE> curve = CURVE::FromLine(DPOINT(1, 2), DPOINT(3, 4));
    // A count of zero is valid and replaces the two old points; loading does not append.
    load_body(*curve, body_header(1, 0));
    EXPECT_EQ(curve->Count(), 0);

    EXPECT_THROW(load_body(*curve, body_header(2, 0)), DIVUD_EXCEPTION);   // newer schema

    // A point of 26 bytes in the order type, smoothness, x, y, z.
    QByteArray body = body_header(1, 1);
    // The two single-byte fields come first and are followed directly by the doubles, without
    // padding.
    body.append(char(2)).append(char(0));
    for (double v : {1.5, -2.5, 3.0})
        body.append(reinterpret_cast<const char*>(&v), 8);
    load_body(*curve, body);
    ASSERT_EQ(curve->Count(), 1);
    EXPECT_EQ(curve->GetPoint(0)->Position(), DPOINT3(1.5, -2.5, 3.0));
    EXPECT_EQ(curve->GetPointType(0), curve_lineto);
}

// Types up to 5 and smoothness up to 2 are accepted. Type 0 has to load as well, because
// FromPolydata can leave a point unset and such a curve must survive being saved.
TEST_F(CurveTest, ArchivePointsOfUnknownKindsAreDamage)
{
    const struct {
        const char* name;
        uint8_t type, smoothness;
        bool loads;
    } cases[] = {
        {"never set, corner", 0, 0, true},
        {"control, symmetric", 5, 2, true},
        {"type above control", 6, 0, false},
        {"type 255", 255, 1, false},
        {"smoothness above symmetric", 2, 3, false},
        {"smoothness 255", 1, 255, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray body = body_header(1, 2);
        // The first point is sound and the second carries the kinds under test. Damage is
        // therefore met after one point has been read, and the curve must still come out
        // unchanged, so points cannot be stored into it as they arrive.
        const uint8_t kinds[2][2] = {{curve_moveto, curve_corner}, {c.type, c.smoothness}};
        for (const auto& kind : kinds) {
            body.append(char(kind[0])).append(char(kind[1]));
            for (double v : {1.0, 2.0, 0.0})
                body.append(reinterpret_cast<const char*>(&v), 8);
        }
        KPTR<CURVE> curve = CURVE::FromLine(DPOINT(1, 2), DPOINT(3, 4));
        if (c.loads) {
            load_body(*curve, body);
            ASSERT_EQ(curve->Count(), 2);
            EXPECT_EQ(curve->GetPointType(1), c.type);
            continue;
        }
        try {
            load_body(*curve, body);
            ADD_FAILURE() << "loaded";
        } catch (const DIVUD_EXCEPTION& error) {
            EXPECT_EQ(error.Text(), QStringLiteral("Error in input file: bad CURVE"));
        }
        expect_points(*curve, {{1, 2, 1}, {3, 4, 2}}, c.name);
    }
}

// ---------------------------------------------------------------------------------------
// Queries

TEST_F(CurveTest, QueriesOfPointsAndBounds)
{
    KPTR<CURVE> empty = new CURVE;
    // Indexes into an empty curve give null, 0 or -1 rather than an error, so callers have to test
    // the result.
    EXPECT_EQ(empty->GetPoint(0), nullptr);
    EXPECT_EQ(empty->GetCentre(), DPOINT3(0, 0, 0));
    // The extremes come out inverted, maximum below minimum. A caller collecting bounds over
    // several curves can include an empty one without disturbing the result for coordinates within
    // 1e7.
    EXPECT_EQ(empty->GetMaxY(), -1e7);
    EXPECT_EQ(empty->GetMinY(), 1e7);
    EXPECT_EQ(empty->FindNearest(0, 0, 0), -1);
    EXPECT_EQ(empty->SectionEnd(3), 0);
    EXPECT_EQ(empty->NextIndex(0), -1);

    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {10, 20, 5}, {30, -4, 5}, {40, 0, 3}});
    // The centre is that of the bounding box, controls included: x (0 + 40) / 2 = 20 and y (-4 +
    // 20) / 2 = 8. The average of the points would give y 4.
    EXPECT_EQ(curve->GetCentre(), DPOINT3(20, 8, 0));
    EXPECT_EQ(curve->GetMaxY(), 20);
    EXPECT_EQ(curve->GetMinY(), -4);
    // An index outside the curve yields 0, the same value as an unset type, so code may look one
    // point past either end without a range check.
    EXPECT_EQ(curve->GetPointType(-1), 0);
    EXPECT_EQ(curve->GetPointType(4), 0);
    EXPECT_EQ(curve->FindType(curve_control, 0), 1);
    // The search includes the start index itself, so a loop over the matches has to continue from
    // the match plus one.
    EXPECT_EQ(curve->FindType(curve_control, 2), 2);
    EXPECT_EQ(curve->FindType(curve_control, 3), -1);
    EXPECT_EQ(curve->FindType(curve_bezier, 9), -1);
}

TEST_F(CurveTest, FindNearestRadiusAndTies)
{
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {10, 0, 2}, {10, 0, 2}, {20, 0, 2}});
    struct CASE {
        double x, y, radius;
        int32_t expected;
    };
    // Distances are compared squared, starting from 1e9: 31622 squared is 999950884 and passes,
    // 31623 squared is 1000014129 and does not. A point replaces the best so far when it is
    // strictly nearer, so of the twins 1 and 2 the first wins. Radius 0, like a negative one, sets
    // no limit.
    const CASE cases[] = {
        {9, 0, 0, 1},             // a tie keeps the lower index
        {15.0001, 0, 0, 3},
        {10, 5, 5, 1},            // exactly at the radius
        {10, 5.0001, 5, -1},      // just beyond it
        {0, 31622, 0, 0},         // 31622^2 < 1e9
        {0, 31623, 0, -1},        // beyond the search's starting distance
        {3, 4, -1, 0},            // a negative radius is no limit
    };
    for (const CASE& c : cases)
        EXPECT_EQ(curve->FindNearest(c.x, c.y, c.radius), c.expected) << c.x << "," << c.y << " r " << c.radius;
}

TEST_F(CurveTest, SectionsAndStepping)
{
    // An open section 0-2, a closed one 3-6 (its last point on its first), a lone moveto 7.
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {1, 0, 2}, {2, 0, 2}, {5, 5, 1}, {6, 5, 2}, {6, 6, 2}, {5, 5, 2},
                                    {9, 9, 1}});
    struct CASE {
        int32_t i, start, end;
        bool closed;
        int32_t next, prev;
    };
    // Closed means that the last point lies on the first; there is no flag for it. Points 3 and 6
    // are one place, so both step forward to 4 and back to 5, and stepping on from 5 gives 3
    // rather than 6. At the ends of an open section a step gives -1. A lone moveto is not closed
    // although its first and last points coincide.
    const CASE cases[] = {
        {0, 0, 2, false, 1, -1}, {2, 0, 2, false, -1, 1}, {3, 3, 6, true, 4, 5},
        {5, 3, 6, true, 3, 4},   {6, 3, 6, true, 4, 5},   {7, 7, 7, false, -1, -1},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(curve->SectionStart(c.i), c.start) << c.i;
        EXPECT_EQ(curve->SectionEnd(c.i), c.end) << c.i;
        EXPECT_EQ(curve->IsClosedSection(c.i), c.closed) << c.i;
        EXPECT_EQ(curve->NextIndex(c.i), c.next) << c.i;
        EXPECT_EQ(curve->PrevIndex(c.i), c.prev) << c.i;
    }
    EXPECT_EQ(curve->NextIndex(8), -1);
    EXPECT_EQ(curve->PrevIndex(-1), -1);
}

TEST_F(CurveTest, EquivalenceComparesPointsNotAspect)
{
    KPTR<CURVE> a = CURVE::FromBox(0, 0, 10, 10, 1);
    KPTR<CURVE> b = CURVE::FromBox(0, 0, 10, 10, 1);
    b->SetAspect(3.0);
    EXPECT_TRUE(a->IsEquivalent(b.get()));
    // Point 4 is a control, for which smoothness has no use, yet the flag still counts in the
    // comparison.
    b->GetPoint(4)->smoothness = 1;
    EXPECT_FALSE(a->IsEquivalent(b.get()));
    // Coordinates are compared without a usable tolerance: a millionth in the box height is enough
    // to make the curves differ.
    KPTR<CURVE> c = CURVE::FromBox(0, 0, 10, 10.000001, 1);
    EXPECT_FALSE(a->IsEquivalent(c.get()));
    EXPECT_FALSE(a->IsEquivalent(nullptr));
    KPTR<POLYDATA> other = new POLYDATA;
    EXPECT_FALSE(a->IsEquivalent(other.get()));

    // Unlike the archive, a clone does carry the aspect.
    KPTR<CURVE> copy = static_cast<CURVE*>(b->Clone());
    EXPECT_EQ(copy->Aspect(), 3.0);
    EXPECT_EQ(copy->IsFreeForm(), 1);
    EXPECT_EQ(copy->MakeWithValues(0, 1), nullptr);
    EXPECT_TRUE(KPTR<CURVE>(copy->MakeCopy())->IsEquivalent(b.get()));
}

// ---------------------------------------------------------------------------------------
// Whole-curve changes

TEST_F(CurveTest, ScaleRotateTranslateClamp)
{
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {10, 20, 2}});
    // Scaling is about the centre of the bounds, (5, 10). In y the offsets -10 and 10 times -2
    // become 20 and -20, giving 30 and -10. In x a negative factor acts as zero.
    curve->Scale(-2, -2, 1);   // x collapses onto the centre, y is mirrored
    expect_points(*curve, {{5, 30, 1}, {5, -10, 2}}, "scaled");

    curve = make_curve({{1, 0, 1}, {0, 2, 2}});
    // The angle is in degrees and counterclockwise, and the turn is about the origin, not the
    // centre: (1, 0) goes to (0, 1) and (0, 2) to (-2, 0). The tolerance absorbs the cosine of 90
    // degrees not being exactly zero.
    curve->Rotate(0, 0, 90);
    EXPECT_NEAR(curve->GetPoint(0)->x, 0, 1e-12);
    EXPECT_NEAR(curve->GetPoint(0)->y, 1, 1e-12);
    EXPECT_NEAR(curve->GetPoint(1)->x, -2, 1e-12);
    EXPECT_NEAR(curve->GetPoint(1)->y, 0, 1e-12);

    curve->Translate(1, 2, 3);
    EXPECT_NEAR(curve->GetPoint(1)->z, 3, 1e-12);

    KPTR<CURVE> bezier = make_curve({{-50, 0, 1}, {-60, 90, 5}, {60, 90, 5}, {50, 0, 3}});
    // Anchors are pulled to the nearest edge, but controls stay where they are, at y 90 in a box
    // that ends at 10. The drawn curve can therefore still leave the box.
    bezier->ClampToBox(-40, 40, 0, 10);
    expect_points(*bezier, {{-40, 0, 1}, {-60, 90, 5}, {60, 90, 5}, {40, 0, 3}}, "clamped");
}

TEST_F(CurveTest, AppendAndRescale)
{
    KPTR<CURVE> curve = make_curve({{1, 2, 1}, {3, 4, 2, 0}});
    // Source and target are the same object, so the number of points to copy must be fixed before
    // the array grows. The copied moveto keeps its type and starts a second section.
    curve->Append(*curve);
    expect_points(*curve, {{1, 2, 1}, {3, 4, 2}, {1, 2, 1}, {3, 4, 2}}, "appended to itself");

    // The serial has to change along with the points, or code that remembers it would take the old
    // coordinates for current ones.
    const uint32_t serial = curve->Serial();
    // The curve is not passed in: rescaling finds it as a live object, which is what makes the
    // check of its coordinates below worthwhile.
    rescale_all(2.0);
    expect_points(*curve, {{2, 4, 1}, {6, 8, 2}, {2, 4, 1}, {6, 8, 2}}, "rescaled");
    EXPECT_NE(curve->Serial(), serial);
}

// ---------------------------------------------------------------------------------------
// Point edits

TEST_F(CurveTest, InsertAndAddPoints)
{
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {30, 0, 2}});
    // An index equal to the count appends. A Bezier brings two controls of its own, at a third and
    // two thirds of the way from the point before: from (30, 0) to (60, 30) these are (40, 10) and
    // (50, 20).
    curve->InsertPoint(DPOINT3(60, 30, 0), curve_bezier, 2, curve_corner);
    expect_points(*curve, {{0, 0, 1}, {30, 0, 2}, {40, 10, 5}, {50, 20, 5}, {60, 30, 3}}, "bezier inserted");
    curve->InsertPoint(DPOINT3(1, 1, 0), curve_lineto, 99, curve_corner);   // outside: nothing
    EXPECT_EQ(curve->Count(), 5);

    KPTR<CURVE> empty = new CURVE;
    // A curve must start with a moveto, so the Bezier is dropped. The return value is 0 here as
    // well as for the accepted moveto below, so the count is what tells them apart.
    EXPECT_EQ(empty->AddPoint(DPOINT3(1, 1, 0), curve_bezier, 0), 0);
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_EQ(empty->AddPoint(DPOINT3(1, 1, 0), curve_moveto, 0), 0);
    // The result is 1, where the new group begins, although its end point is at index 3.
    EXPECT_EQ(empty->AddPoint(DPOINT3(4, 1, 0), curve_bezier, 0), 1);
    expect_points(*empty, {{1, 1, 1}, {2, 1, 5}, {3, 1, 5}, {4, 1, 3}}, "added");
}

TEST_F(CurveTest, DeletePoint)
{
    const std::vector<EXPECTED_POINT> base = {{0, 0, 1}, {1, 1, 5}, {2, 1, 5}, {3, 0, 3}, {4, 0, 2}};
    struct CASE {
        const char* name;
        int32_t index;
        int32_t result;
        std::vector<EXPECTED_POINT> left;
    };
    // A segment goes as a whole: removing its end takes both controls, and removing the first
    // point takes the first segment's controls and makes its end the moveto. Removing either
    // control takes both and leaves the end as an mspline point. The result is an index in what
    // remains, so after the last point is deleted it is 3; an index past the end changes nothing
    // and gives the last point.
    const CASE cases[] = {
        {"first point of a Bezier start", 0, 0, {{3, 0, 1}, {4, 0, 2}}},
        {"first control: the end becomes an mspline point", 1, 1, {{0, 0, 1}, {3, 0, 4}, {4, 0, 2}}},
        {"second control takes its pair", 2, 1, {{0, 0, 1}, {3, 0, 4}, {4, 0, 2}}},
        {"end with its controls", 3, 1, {{0, 0, 1}, {4, 0, 2}}},
        {"last point", 4, 3, base},
        {"past the end", 5, 4, base},
    };
    for (const CASE& c : cases) {
        KPTR<CURVE> curve = make_curve(base);
        EXPECT_EQ(curve->DeletePoint(c.index), c.result) << c.name;
        // The table row for this case holds the untouched base, and the real expectation stands
        // here. The comparison goes by the case name, so the two strings have to stay the same.
        if (std::string(c.name) == "last point")
            expect_points(*curve, {{0, 0, 1}, {1, 1, 5}, {2, 1, 5}, {3, 0, 3}}, c.name);
        else
            expect_points(*curve, c.left, c.name);
    }
    KPTR<CURVE> empty = new CURVE;
    EXPECT_EQ(empty->DeletePoint(0), 0);
}

TEST_F(CurveTest, DeletedHandlesLeaveAnMsplineThatDrawingSkips)
{
    KPTR<CURVE> curve = CURVE::FromBezier(DPOINT(0, 0), DPOINT(1, 1), DPOINT(2, 1), DPOINT(3, 0));
    // Removing a handle takes the pair and turns the end into an mspline point, which leaves two
    // points.
    curve->DeletePoint(1);
    KPTR<POLYDATA> drawn = curve->ToPolydata(DMATRIX());
    ASSERT_EQ(drawn->Count(), 2);
    EXPECT_EQ(drawn->TypeAt(0), POLYDATA::pt_moveto);
    EXPECT_EQ(drawn->TypeAt(1), 0);   // skipped, left unset

    static int converted;
    // The static keeps its value when the test is repeated within one process, so it is set to
    // zero at each run.
    converted = 0;
    CURVE_HOOKS hooks;
    // The hook is given a curve it may change freely. Here it turns the mspline point into a line,
    // which ToPolydata can then draw.
    hooks.convert_msplines = [](CURVE& c) {
        ++converted;
        c.GetPoint(1)->type = curve_lineto;
    };
    set_curve_hooks(hooks);
    drawn = curve->ToPolydata(DMATRIX());
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(drawn->TypeAt(1), POLYDATA::pt_lineto);
    EXPECT_EQ(curve->GetPointType(1), curve_mspline);   // the curve itself is untouched
}

TEST_F(CurveTest, DeleteJointMergesTwoSegments)
{
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {1, 1, 5}, {2, 1, 5}, {3, 0, 3}, {4, -1, 5}, {5, -1, 5}, {6, 0, 3}});
    // A joint needs a Bezier segment on both sides, and nothing follows point 6.
    EXPECT_FALSE(curve->IsJoint(6));
    // The joint goes together with the two handles next to it, points 2 and 4, while the outer
    // handles 1 and 5 stay. Seven points become four, and the index returned is that of the end of
    // the merged segment.
    EXPECT_EQ(curve->DeleteJoint(3), 3);
    expect_points(*curve, {{0, 0, 1}, {1, 1, 5}, {5, -1, 5}, {6, 0, 3}}, "merged");
    EXPECT_EQ(curve->DeleteJoint(1), 1);   // not a joint
    EXPECT_EQ(curve->Count(), 4);
}

TEST_F(CurveTest, SetPointType)
{
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {30, 0, 2}, {60, 0, 2}});
    EXPECT_EQ(curve->SetPointType(0, curve_lineto), 0);   // the first point stays
    EXPECT_EQ(curve->SetPointType(1, curve_lineto), 1);   // already
    // The result is the point's index after the change: two controls are inserted before it, so 2
    // becomes 4, and going back to a line below makes it 2 again. Refusals give 0.
    EXPECT_EQ(curve->SetPointType(2, curve_bezier), 4);
    expect_points(*curve, {{0, 0, 1}, {30, 0, 2}, {40, 0, 5}, {50, 0, 5}, {60, 0, 3}}, "to bezier");
    EXPECT_EQ(curve->SetPointType(2, curve_lineto), 0);   // a control is refused
    EXPECT_EQ(curve->SetPointType(4, curve_lineto), 2);
    expect_points(*curve, {{0, 0, 1}, {30, 0, 2}, {60, 0, 2}}, "back to a line");
    EXPECT_EQ(curve->SetPointType(7, curve_lineto), 0);
}

// ---------------------------------------------------------------------------------------
// Smoothness

TEST_F(CurveTest, SmoothnessRules)
{
    // moveto, control, control, end (smooth candidate), control, control, end
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {0, 10, 5}, {10, 20, 5}, {20, 20, 3}, {30, 20, 5}, {40, 10, 5},
                                    {40, 0, 3}});
    // The anchor at (20, 20) has its handles at (10, 20) and (30, 20). Smooth asks for both
    // directions on one line, symmetric for equal lengths as well.
    EXPECT_TRUE(curve->CanBeSmooth(3));
    EXPECT_TRUE(curve->CanBeSymmetric(3));
    EXPECT_FALSE(curve->CanBeSmooth(0));
    EXPECT_FALSE(curve->CanBeSmooth(6));   // no next point in an open section
    EXPECT_FALSE(curve->CanBeSmooth(1));   // controls are never smooth
    EXPECT_EQ(curve->ComputeSmoothness(3), curve_symmetric);   // handles of length 10 on one line

    curve->GetPoint(4)->x = 40;   // a longer handle: still collinear
    EXPECT_EQ(curve->ComputeSmoothness(3), curve_smooth);
    curve->GetPoint(4)->y = 30;   // bent
    EXPECT_EQ(curve->ComputeSmoothness(3), curve_corner);

    // A line runs into a Bezier whose first control continues it. Such a point can be smooth but
    // not symmetric, because it has a handle on one side only.
    KPTR<CURVE> line_then_curve = make_curve({{0, 0, 1}, {10, 0, 2}, {20, 0, 5}, {30, 10, 5}, {40, 10, 3}});
    EXPECT_TRUE(line_then_curve->CanBeSmooth(1));
    EXPECT_FALSE(line_then_curve->CanBeSymmetric(1));
    EXPECT_EQ(line_then_curve->ComputeSmoothness(1), curve_smooth);
}

TEST_F(CurveTest, InsertionDowngradesFlagsThatNoLongerHold)
{
    // The flag 2 is true to begin with, the handles being (10, 20) and (30, 20), so any lowering
    // comes from the insertions. Both of these put a new neighbour between point 3 and its far
    // handle.
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {0, 10, 5}, {10, 20, 5}, {20, 20, 3, 2}, {30, 20, 5}, {40, 10, 5},
                                    {40, 0, 3}});
    // A lineto after point 3 leaves it smooth at most.
    curve->InsertPoint(DPOINT3(25, 20, 0), curve_lineto, 4, curve_corner);
    EXPECT_EQ(curve->GetSmoothness(3), curve_smooth);
    // An mspline point next to it allows nothing.
    curve->InsertPoint(DPOINT3(22, 20, 0), curve_mspline, 4, curve_corner);
    EXPECT_EQ(curve->GetSmoothness(3), curve_corner);
}

TEST_F(CurveTest, MovingAHandleKeepsTheOtherOnItsLine)
{
    const std::vector<EXPECTED_POINT> base = {{0, 0, 1}, {0, 10, 5}, {10, 20, 5}, {20, 20, 3, 1},
                                              {30, 20, 5}, {40, 10, 5}, {40, 0, 3}};
    // Smooth: the far handle turns onto the line and keeps its length (10).
    KPTR<CURVE> curve = make_curve(base);
    // The last three arguments are an offset, not a position. The near handle now points along
    // (-10, -10) from the anchor, so the far one must point along (10, 10): with length 10 it ends
    // 10 / sqrt(2), about 7.07, away in x and in y.
    curve->MovePoint(2, 0, -10, 0);   // handle before the anchor now at (10, 10)
    const DPOINT3 anchor(20, 20, 0), far = curve->GetPoint(4)->Position();
    EXPECT_NEAR((far - anchor).Length(), 10.0, 1e-9);
    EXPECT_NEAR(far.x, 20 + 10 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(far.y, 20 + 10 / std::sqrt(2.0), 1e-9);

    // Symmetric: the far handle is the mirror image.
    curve = make_curve(base);
    curve->GetPoint(3)->smoothness = curve_symmetric;
    curve->MovePoint(4, 5, 7, 0);   // handle after the anchor to (35, 27)
    // The mirror of (35, 27) in the anchor (20, 20) is (40 - 35, 40 - 27) = (5, 13).
    EXPECT_EQ(curve->GetPoint(2)->Position(), DPOINT3(5, 13, 0));

    // Moving the anchor takes both handles along.
    curve = make_curve(base);
    // Handles 2 and 4 shift by the same (1, 2), so the flag still holds. Controls 1 and 5 belong
    // to the anchors at the far ends and stay.
    curve->MovePoint(3, 1, 2, 0);
    expect_points(*curve, {{0, 0, 1}, {0, 10, 5}, {11, 22, 5}, {21, 22, 3, 1}, {31, 22, 5}, {40, 10, 5}, {40, 0, 3}},
                  "anchor moved");

    // The point being dragged in the curve document is never re-placed.
    CURVE_HOOKS hooks;
    // Names the far handle as the selected point. Without this exception the rule would move a
    // point the user is holding.
    hooks.selected_point = [](const CURVE*) -> int32_t { return 4; };
    set_curve_hooks(hooks);
    curve = make_curve(base);
    curve->MovePoint(2, 0, -10, 0);
    EXPECT_EQ(curve->GetPoint(4)->Position(), DPOINT3(30, 20, 0));
}

TEST_F(CurveTest, SmoothnessRulesUseTheAspect)
{
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {0, 10, 5}, {10, 20, 5}, {20, 20, 3, 1}, {30, 20, 5}, {40, 10, 5},
                                    {40, 0, 3}});
    curve->SetAspect(2.0);
    curve->MovePoint(2, 0, -20, 0);   // handle at (10, 0): direction (-10, -20), aspect length sqrt(200)
    const DPOINT3 far = curve->GetPoint(4)->Position();
    // The far handle keeps its aspect length 10 and lies on the line: (20, 20) + k (10, 20).
    const double k = 10.0 / std::sqrt(200.0);
    EXPECT_NEAR(far.x, 20 + 10 * k, 1e-9);
    EXPECT_NEAR(far.y, 20 + 20 * k, 1e-9);
}

TEST_F(CurveTest, SetSmoothnessAppliesTheRule)
{
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {0, 10, 5}, {10, 20, 5}, {20, 20, 3}, {30, 30, 5}, {40, 10, 5},
                                    {40, 0, 3}});
    // The first point of an open section has nothing before it and cannot be smooth, and 7 is no
    // smoothness value. Both calls are refused with 0.
    EXPECT_EQ(curve->SetSmoothness(0, curve_smooth), 0);
    EXPECT_EQ(curve->SetSmoothness(3, 7), 0);
    EXPECT_EQ(curve->SetSmoothness(3, curve_symmetric), 1);
    // The handle after the anchor is re-placed from the one before it: mirror of (10, 20).
    EXPECT_EQ(curve->GetPoint(4)->Position(), DPOINT3(30, 20, 0));
    EXPECT_EQ(curve->ComputeSmoothness(3), curve_symmetric);
}

TEST_F(CurveTest, FromPolydataDerivesTypesAndSmoothness)
{
    KPTR<POLYDATA> polydata = new POLYDATA(8);
    // The numbers are GDI path types: 6 moveto, 4 Bezier, 2 lineto, with 1 added to close the
    // figure. GDI marks the three points of a Bezier alike, so the conversion has to count in
    // threes to tell controls from ends.
    const int p[8][3] = {{6, 0, 0},  {4, 0, 10}, {4, 10, 20}, {4, 20, 20},
                         {4, 30, 20}, {4, 40, 10}, {4 | 1, 40, 0}, {2, 0, 0}};
    for (int i = 0; i < 8; ++i)
        polydata->set_pt(i, uint8_t(p[i][0]), p[i][1], p[i][2]);
    DMATRIX matrix;
    matrix.SetTranslation(100, 0, 0);
    KPTR<CURVE> curve = CURVE::FromPolydata(*polydata, matrix);
    // The close bit is dropped and leaves an ordinary Bezier end. Smoothness is worked out from
    // the geometry: the handles of (120, 20) are both 10 long and on one line, hence 2.
    expect_points(*curve, {{100, 0, 1}, {100, 10, 5}, {110, 20, 5}, {120, 20, 3, 2}, {130, 20, 5}, {140, 10, 5},
                           {140, 0, 3}, {100, 0, 2}},
                  "from polydata");

    KPTR<POLYDATA> odd = new POLYDATA(2);
    odd->set_pt(0, 6, 1, 1);
    odd->set_pt(1, 8, 2, 2);   // no GDI type: left unset
    KPTR<CURVE> unset = CURVE::FromPolydata(*odd, DMATRIX());
    EXPECT_EQ(unset->GetPointType(1), curve_unset);
}

TEST_F(CurveTest, ToPolydataMapsAndTruncates)
{
    KPTR<CURVE> curve = make_curve({{-1.7, 2.9, 1}, {1, 1, 5}, {2, 1, 5}, {3.99, -0.5, 3}, {5, 5, 2}});
    DMATRIX matrix;
    matrix.SetScale(2, 1, 1);
    KPTR<POLYDATA> drawn = curve->ToPolydata(matrix);
    ASSERT_EQ(drawn->Count(), 5);
    // The matrix is applied before the cut to integers, which goes toward zero: -1.7 * 2 = -3.4
    // gives -3, and 3.99 * 2 = 7.98 gives 7, where cutting first would give 6. Likewise -0.5
    // becomes 0, not -1.
    const int expected[5][3] = {{6, -3, 2}, {4, 2, 1}, {4, 4, 1}, {4, 7, 0}, {2, 10, 5}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(drawn->TypeAt(i), expected[i][0]) << i;
        EXPECT_EQ(drawn->PointAt(i).x, expected[i][1]) << i;
        EXPECT_EQ(drawn->PointAt(i).y, expected[i][2]) << i;
    }
    KPTR<CURVE> empty = new CURVE;
    EXPECT_EQ(KPTR<POLYDATA>(empty->ToPolydata(matrix))->Count(), 0);
}

TEST_F(CurveTest, OpenAndCloseSection)
{
    KPTR<CURVE> curve = make_curve({{0, 0, 1}, {10, 0, 2}, {10, 10, 2}});
    // Any point of the section may be named. The section ends in a line, so it is closed by a
    // lineto back to its first point.
    EXPECT_EQ(curve->CloseSection(1), 1);
    expect_points(*curve, {{0, 0, 1}, {10, 0, 2}, {10, 10, 2}, {0, 0, 2}}, "closed");
    EXPECT_TRUE(curve->IsClosedSection(0));
    EXPECT_EQ(curve->CloseSection(2), 1);   // already closed: unchanged
    EXPECT_EQ(curve->Count(), 4);
    // Opening removes the closing point and so undoes the call above.
    EXPECT_EQ(curve->OpenSection(0), 1);
    expect_points(*curve, {{0, 0, 1}, {10, 0, 2}, {10, 10, 2}}, "opened");

    KPTR<CURVE> bezier = CURVE::FromBezier(DPOINT(0, 0), DPOINT(1, 3), DPOINT(2, 3), DPOINT(3, 0));
    bezier->CloseSection(0);   // a Bezier end closes with a Bezier segment
    EXPECT_TRUE(bezier->IsClosedSection(0));
    // Closing with a Bezier adds two controls and an end to the four points.
    EXPECT_EQ(bezier->Count(), 7);
    EXPECT_EQ(bezier->GetPointType(6), curve_bezier);

    KPTR<CURVE> empty = new CURVE;
    EXPECT_EQ(empty->CloseSection(0), 0);
    EXPECT_EQ(empty->OpenSection(0), 0);
}

// ---------------------------------------------------------------------------------------
// Flattening

TEST_F(CurveTest, FlatteningSplitsUntilEverySegmentIsFlat)
{
    // 0.5 of a raster line in world units.
    const double limit = 0.5 * world_height() / current_raster_rect().Height();
    ASSERT_GT(limit, 0.0);
    KPTR<CURVE> ellipse = CURVE::FromBox(-200, 100, 200, -100, 1);
    // Flattening changes the curve in place, so the anchors have to be remembered beforehand.
    KPTR<CURVE> original = static_cast<CURVE*>(ellipse->Clone());
    // The second argument is where a segment is split (0.5 is halfway) and the third is the
    // permitted deviation in raster lines, which limit above expresses in world units.
    flatten_bezier_segments(*ellipse, 0.5, 0.5);
    EXPECT_GT(ellipse->Count(), original->Count());
    for (int32_t i = 0; i < ellipse->Count(); ++i) {
        // A control right after point i marks the start of a segment. The last turn asks for the
        // type at Count(), which is out of range and comes back as 0, so nothing is measured
        // there.
        if (ellipse->GetPointType(i + 1) == curve_control) {
            EXPECT_LE(bezier_segment_flatness(*ellipse, i), limit) << i;
        }
    }
    // The anchors of the original are still there, and every new end lies on the curve.
    for (int32_t i = 0; i < original->Count(); ++i) {
        // Splitting replaces the handles by shorter ones, so controls of the original cannot be
        // expected to survive.
        if (original->GetPointType(i) != curve_control) {
            EXPECT_GE(ellipse->FindNearest(original->GetPoint(i)->x, original->GetPoint(i)->y, 1e-9), 0) << i;
        }
    }
    const DPOINT3 centre(0, 0, 0);
    for (int32_t i = 0; i < ellipse->Count(); ++i) {
        if (ellipse->GetPointType(i) != curve_bezier)
            continue;
        const DPOINT3 p = ellipse->GetPoint(i)->Position();
        // Within the approximation of the four-segment ellipse (well under 1 %).
        EXPECT_NEAR(p.x * p.x / 40000 + p.y * p.y / 10000, 1.0, 0.01) << i;
    }
}

TEST_F(CurveTest, FlatteningOddInput)
{
    KPTR<CURVE> curve = CURVE::FromBox(0, 0, 100, 50, 1);
    const int32_t count = curve->Count();
    // A zero limit, a split at the very end of the segment and a negative limit would never bring
    // a segment nearer to being flat. These calls leave the curve alone.
    flatten_bezier_segments(*curve, 0.5, 0.0);
    flatten_bezier_segments(*curve, 1.0, 0.5);
    flatten_bezier_segments(*curve, 0.5, -1.0);
    EXPECT_EQ(curve->Count(), count);

    // Infinite handles can never become flat: the split depth ends it.
    KPTR<CURVE> wild = CURVE::FromBezier(DPOINT(0, 0), DPOINT(1e300, 1e300), DPOINT(-1e300, 1e300), DPOINT(1, 0));
    wild->GetPoint(1)->x = INFINITY;
    flatten_bezier_segments(*wild, 0.5, 0.5);
    EXPECT_LT(wild->Count(), 1000000);
    // Huge but finite handles split until the point budget is spent; each split costs no
    // more than its own points (splitting in place moved the rest of the array every time,
    // which took hours here).
    KPTR<CURVE> huge = CURVE::FromBezier(DPOINT(0, 0), DPOINT(1e300, 1e300), DPOINT(-1e300, 1e300), DPOINT(1, 0));
    flatten_bezier_segments(*huge, 0.5, 0.5);
    EXPECT_GT(huge->Count(), 900000);
    EXPECT_LE(huge->Count(), 1000000);
    // Stopping at the budget must not cut the curve short: what is left unsplit is still carried
    // over, so the last point is the original end.
    EXPECT_EQ(huge->GetPointType(0), curve_moveto);
    EXPECT_EQ(huge->GetPointType(huge->Count() - 1), curve_bezier);
    EXPECT_EQ(huge->GetPoint(huge->Count() - 1)->Position(), DPOINT3(1, 0, 0));

    EXPECT_EQ(split_bezier_segment(*curve, 1, 0.5), -1);   // no segment starts at a control
    // At a control, where no segment starts, the flatness is reported as 0, which reads as already
    // flat.
    EXPECT_EQ(bezier_segment_flatness(*curve, count - 2), 0.0);
}

TEST_F(CurveTest, FlatteningLeavesSegmentsNoLongerThanADot)
{
    // Legs of 0.9 world units (a raster line of the default world is 480 / 486 units):
    // bent far past the limit, yet as fine as the raster shows. Ten times the size splits.
    const double dot = world_height() / current_raster_rect().Height();
    // Makes sure that legs of 0.9 are really shorter than a dot, which is about 0.988 for 480 /
    // 486. With a finer raster the first case would no longer test the small-segment rule.
    ASSERT_GT(dot, 0.9);
    struct CASE {
        const char* name;
        double size;
        bool splits;
    };
    const CASE cases[] = {{"within a dot", 0.9, false}, {"ten dots", 9.0, true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<CURVE> curve =
            CURVE::FromBezier(DPOINT(0, 0), DPOINT(0, c.size), DPOINT(c.size, c.size), DPOINT(c.size, 0));
        flatten_bezier_segments(*curve, 0.5, 0.01);
        EXPECT_EQ(curve->Count() > 4, c.splits);
        // Every piece left is flat within the limit or small.
        for (int32_t i = 0; i + 3 < curve->Count(); i += 3) {
            bool small = true;
            // Small means that the three legs of the control polygon are no longer than a dot. The
            // curve lies within the hull of its control points, so it cannot stray visibly either.
            for (int32_t k = i; k < i + 3; ++k)
                small = small && curve->GetPoint(k + 1)->Position().Distance(curve->GetPoint(k)->Position()) <= dot;
            EXPECT_TRUE(small || bezier_segment_flatness(*curve, i) <= 0.01 * dot) << i;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Inserting where the operator clicks

TEST_F(CurveTest, InsertPointNearTheClick)
{
    struct CASE {
        const char* name;
        std::vector<EXPECTED_POINT> curve;
        double x, y;
        int32_t result;
        std::vector<EXPECTED_POINT> after;
    };
    const uint8_t M = curve_moveto, L = curve_lineto, S = curve_mspline;
    const std::vector<EXPECTED_POINT> line = {{0, 0, M}, {100, 0, L}};
    // The new point is the foot of the perpendicular from the click to the nearest segment, held
    // within its ends: a click at x 130 gives (100, 0). It takes the segment's type, and its index
    // is returned, or -1 if there is no segment. A click at (30, 45) is 45 from the first stroke
    // and 5 from the second; the jump between them is no candidate.
    const std::vector<CASE> cases = {
        {"on a line", line, 40, 0, 1, {{0, 0, M}, {40, 0, L}, {100, 0, L}}},
        {"beside a line", line, 40, 30, 1, {{0, 0, M}, {40, 0, L}, {100, 0, L}}},
        {"past the end of the last line", line, 130, 10, 1, {{0, 0, M}, {100, 0, L}, {100, 0, L}}},
        {"before the start", line, -20, 5, 1, {{0, 0, M}, {0, 0, L}, {100, 0, L}}},
        {"a tie goes to the earlier segment",
         {{0, 0, M}, {100, 0, L}, {0, 0, L}},
         50,
         10,
         1,
         {{0, 0, M}, {50, 0, L}, {100, 0, L}, {0, 0, L}}},
        {"the nearer of two strokes",
         {{0, 0, M}, {100, 0, L}, {0, 50, M}, {100, 50, L}},
         30,
         45,
         3,
         {{0, 0, M}, {100, 0, L}, {0, 50, M}, {30, 50, L}, {100, 50, L}}},
        {"an mspline chord takes an mspline point",
         {{0, 0, M}, {50, 50, S}, {100, 0, S}},
         20,
         20,
         1,
         {{0, 0, M}, {20, 20, S}, {50, 50, S}, {100, 0, S}}},
        {"a lone moveto has no place", {{0, 0, M}}, 5, 5, -1, {{0, 0, M}}},
        {"an empty curve has none", {}, 5, 5, -1, {}},
    };
    for (const CASE& c : cases) {
        KPTR<CURVE> curve = make_curve(c.curve);
        EXPECT_EQ(cmd_curve_util_insert(*curve, c.x, c.y, 0.0), c.result) << c.name;
        expect_points(*curve, c.after, c.name);
    }
}

TEST_F(CurveTest, InsertPointNearABezierSplitsIt)
{
    // A symmetric segment: a click above its top splits it at 0.5, the new end on the
    // curve's midpoint and smooth, the halves drawing the same curve as before.
    KPTR<CURVE> curve = CURVE::FromBezier(DPOINT(0, 0), DPOINT(0, 100), DPOINT(100, 100), DPOINT(100, 0));
    const BEZIER_SEGMENT whole = bezier_segment(DPOINT3(0, 0, 0), DPOINT3(0, 100, 0), DPOINT3(100, 100, 0),
                                                DPOINT3(100, 0, 0));
    EXPECT_EQ(cmd_curve_util_insert(*curve, 50, 80, 0), 3);
    const uint8_t M = curve_moveto, C = curve_control, B = curve_bezier;
    // Halving goes by repeated midpoints: (0, 50), (50, 100), (100, 50), then (25, 75), (75, 75),
    // then (50, 75), which is the new end. It lies between its two handles on one line, so smooth
    // is true by construction.
    expect_points(*curve,
                  {{0, 0, M}, {0, 50, C}, {25, 75, C}, {50, 75, B, curve_smooth}, {75, 75, C}, {100, 50, C}, {100, 0, B, curve_smooth}},
                  "split at 0.5");
    const BEZIER_SEGMENT left = bezier_segment(curve->GetPoint(0)->Position(), curve->GetPoint(1)->Position(),
                                               curve->GetPoint(2)->Position(), curve->GetPoint(3)->Position());
    const BEZIER_SEGMENT right = bezier_segment(curve->GetPoint(3)->Position(), curve->GetPoint(4)->Position(),
                                                curve->GetPoint(5)->Position(), curve->GetPoint(6)->Position());
    // The left half covers parameters 0 to 0.5 of the whole and the right half 0.5 to 1. At u 0.3
    // they are compared with the whole at 0.15 and 0.65.
    for (double u : {0.1, 0.3, 0.7, 0.9}) {
        const DPOINT3 a = whole.PointAt(u * 0.5), b = left.PointAt(u);
        const DPOINT3 c = whole.PointAt(0.5 + u * 0.5), d = right.PointAt(u);
        EXPECT_NEAR(a.x, b.x, 1e-9);
        EXPECT_NEAR(a.y, b.y, 1e-9);
        EXPECT_NEAR(c.x, d.x, 1e-9);
        EXPECT_NEAR(c.y, d.y, 1e-9);
    }

    // Off the middle: the new end lies where the curve passes nearest to the click.
    KPTR<CURVE> other = CURVE::FromBezier(DPOINT(0, 0), DPOINT(0, 100), DPOINT(100, 100), DPOINT(100, 0));
    ASSERT_EQ(cmd_curve_util_insert(*other, 10, 40, 0), 3);
    const DPOINT3 end = other->GetPoint(3)->Position();
    double nearest_squared = 1e300;
    // Finds the nearest distance by plain sampling, independent of the search under test.
    for (int k = 0; k <= 10000; ++k) {
        const DPOINT3 p = whole.PointAt(k / 10000.0);
        nearest_squared = std::min(nearest_squared, (p.x - 10) * (p.x - 10) + (p.y - 40) * (p.y - 40));
    }
    // On the curve itself, and as near to the click as the search's chords come (they are
    // flat within a tenth of their span).
    double off_curve = 1e300;
    for (int k = 0; k <= 10000; ++k) {
        const DPOINT3 p = whole.PointAt(k / 10000.0);
        off_curve = std::min(off_curve, std::hypot(p.x - end.x, p.y - end.y));
    }
    // The curve's speed is at most 3 * 100 = 300, so samples are at most 0.03 apart and a point on
    // the curve is within about 0.015 of one. The bound leaves a little room above that.
    EXPECT_LT(off_curve, 0.02);
    EXPECT_NEAR(std::hypot(end.x - 10, end.y - 40), std::sqrt(nearest_squared), 1.5);
    EXPECT_EQ(other->GetSmoothness(3), curve_smooth);
}
