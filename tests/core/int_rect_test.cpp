/*
 * Checks the integer geometry types: whole-pixel rectangles, points, four-cornered shapes and the
 * number conversions under them. Most tests run a table of inputs and expected results, so a new
 * case is usually one more row. Tests that depend on the raster or world size use the IntRectWorld
 * fixture, because set_default_world changes state that outlives a call. The last two tests pin
 * the stored bytes and the refusal of short records.
 */
#include "archive_bytes.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/rescalable.h"
#include "platform/archive.h"
#include "platform/byte_file.h"

#include <QByteArray>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>

namespace
{
std::string text(const INT_RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// Sets the same raster and world before and after a test, so that one may install another size, as
// FromDrectCoversWithWholePixels does with height 1000, without shifting the numbers a later test
// expects.
class IntRectWorld : public ::testing::Test {
protected:
    void SetUp() override { set_default_world(720, 486, 640.0, 480.0); }
    void TearDown() override { set_default_world(720, 486, 640.0, 480.0); }
};
} // namespace

TEST_F(IntRectWorld, FromDrectCoversWithWholePixels)
{
    const double huge = 1e12;
    // With a raster height of 486 the margin is 972, so the limits are -2147482676 and 2147482675.
    // The height here has to match the one in SetUp.
    const int32_t low = INT32_MIN + 2 * 486, high = INT32_MAX - 2 * 486;
    // The result encloses the input, so the same value can go two ways: in the third row -0.5
    // becomes -1 as a left side but 0 as a right side.
    struct ROW {
        const char* name;
        DRECT in;
        INT_RECT out;
    } rows[] = {
        {"fractions: left and top down, right and bottom up", {0.2, 0.2, 10.1, 10.1}, {0, 0, 11, 11}},
        {"whole values stay", {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"negative fractions", {-0.5, -1.5, -0.5, -1.5}, {-1, -2, 0, -1}},
        {"kept two raster heights inside the integer range", {-huge, -huge, huge, huge}, {low, low, high, high}},
        {"not a number gives zero", {std::nan(""), 1.5, 2.5, std::nan("")}, {0, 1, 3, 0}},
    };
    for (const ROW& row : rows) {
        INT_RECT r;
        r.FromDrect(row.in);
        EXPECT_EQ(r, row.out) << row.name << ": " << text(r);
    }
    set_default_world(720, 1000, 640, 480);   // the margin follows the raster height
    INT_RECT r;
    r.FromDrect(DRECT(-huge, 0, huge, 0));
    EXPECT_EQ(r.left, INT32_MIN + 2000);
    EXPECT_EQ(r.right, INT32_MAX - 2000);
}

TEST_F(IntRectWorld, FromTransformedDrectOfTheWorldBoxIsTheScreen)
{
    DMATRIX to_dots;
    // Relies on the world set in SetUp. One world unit becomes 720/640 = 1.125 dots across and
    // 486/480 = 1.0125 dots down, with y turned over.
    to_dots.SetWorldToDots();
    const struct ROW {
        const char* name;
        // World boxes have y up, so top is the larger number. In the last row x runs from 319 *
        // 1.125 = 358.875 to 321 * 1.125 = 361.125 and y from 241.9875 to 244.0125, which widens
        // to (358, 241, 362, 245).
        DRECT world;
        INT_RECT dots;
    } rows[] = {
        {"the whole world box", DRECT(-320, 240, 320, -240), INT_RECT(0, 0, 720, 486)},
        {"the upper-left quarter", DRECT(-320, 240, 0, 0), INT_RECT(0, 0, 360, 243)},
        {"a box between pixels grows to cover them", DRECT(-1, 1, 1, -1), INT_RECT(358, 241, 362, 245)},
    };
    for (const ROW& row : rows) {
        INT_RECT r;
        r.FromTransformedDRect(row.world, to_dots);
        EXPECT_EQ(r, row.dots) << row.name << ": " << text(r);
    }
}

TEST(IntRect, UnionIntersectionAndContainment)
{
    const INT_RECT a(0, 0, 10, 10), b(5, 5, 15, 20), empty(3, 3, 3, 8);
    struct ROW {
        const char* name;
        INT_RECT self, other;
        bool unite;
        INT_RECT expected;
        // 1 when the resulting box has an extent, 0 when it is empty. In the disjoint row the
        // larger left is 20 and the smaller right 10; right ends up at 20, so the width is 0 and
        // not negative.
        int result;
    } rows[] = {
        {"union of an empty self takes the other", INT_RECT(), INT_RECT(1, 1, 2, 2), true, INT_RECT(1, 1, 2, 2), 1},
        {"union ignores an empty other", a, empty, true, a, 1},
        {"union of overlapping", a, b, true, INT_RECT(0, 0, 15, 20), 1},
        {"union of two empties", empty, INT_RECT(), true, INT_RECT(), 0},
        {"intersection of overlapping", a, b, false, INT_RECT(5, 5, 10, 10), 1},
        {"disjoint intersection never turns inside out", a, INT_RECT(20, 30, 25, 35), false, INT_RECT(20, 30, 20, 30),
         0},
    };
    for (const ROW& row : rows) {
        INT_RECT r = row.self;
        EXPECT_EQ(row.unite ? r.UnionWith(row.other) : r.IntersectWith(row.other), row.result) << row.name;
        EXPECT_EQ(r, row.expected) << row.name << ": " << text(r);
        // The two-operand forms start from unrelated contents, which must not show in the result,
        // and have to agree with the in-place forms above.
        INT_RECT two(9, 9, 99, 99);
        EXPECT_EQ(row.unite ? two.UnionWith(row.self, row.other) : two.SetIntersection(row.self, row.other),
                  row.result)
            << row.name;
        EXPECT_EQ(two, row.expected) << row.name << ": " << text(two);
    }

    // Shared edges count as inside, so a contains itself; one pixel over, as with right 11 or left
    // -1, does not.
    struct INSIDE {
        INT_RECT other;
        bool inside;
    } inside_rows[] = {{INT_RECT(2, 2, 8, 8), true}, {a, true}, {INT_RECT(0, 0, 11, 10), false},
                       {INT_RECT(-1, 2, 5, 5), false}, {INT_RECT(2, 2, 8, 10), true}};
    for (const INSIDE& row : inside_rows)
        EXPECT_EQ(a.ContainsRect(row.other), row.inside) << text(row.other);
}

TEST(IntRect, Scaling)
{
    INT_RECT r(10, 20, 30, 40);
    r.Scale(0.5);
    // Right and bottom come out one past the scaled value: 30 * 0.5 = 15 gives 16, and 40 * 0.5 =
    // 20 gives 21.
    EXPECT_EQ(r, INT_RECT(5, 10, 16, 21));
    INT_RECT n(-3, -3, 3, 3);
    n.Scale(0.5);   // truncation toward zero
    EXPECT_EQ(n, INT_RECT(-1, -1, 2, 2));
    INT_RECT m(10, 20, 30, 40);
    m.Scale(DMATRIX(DMATRIX::scale, 2.0, 0.25, 7.0));
    EXPECT_EQ(m, INT_RECT(20, 5, 61, 11));
    INT_RECT big(0, 0, INT32_MAX - 1, 10);
    big.Scale(4.0);   // out of range: held at the limit, never undefined or wrapped
    EXPECT_EQ(big, INT_RECT(0, 0, INT32_MAX, 41));
}

TEST(IntRect, RubberBands)
{
    struct ROW {
        const char* name;
        bool from_centre;
        int32_t x1, y1, x2, y2;
        // A square takes the smaller of the two distances: from (10, 10) to (4, 30) they are 6 and
        // 20, so the box ends at y 16. From the centre the distance counts to both sides, so 10
        // gives a box 20 wide.
        bool square;
        INT_RECT out;
    } rows[] = {
        {"corner drag, free", false, 10, 10, 4, 30, false, {4, 10, 10, 30}},
        {"corner drag, square: the shorter side wins", false, 10, 10, 4, 30, true, {4, 10, 10, 16}},
        {"corner drag, square, wide and upward", false, 10, 10, 40, 0, true, {10, 0, 20, 10}},
        {"corner drag, square, no height", false, 10, 10, 40, 10, true, {10, 10, 10, 10}},
        {"corner drag across the whole range", false, INT32_MIN, 0, INT32_MAX, 5, false, {INT32_MIN, 0, INT32_MAX, 5}},
        {"from the centre, free", true, 50, 50, 60, 80, false, {40, 20, 60, 80}},
        {"from the centre, square", true, 50, 50, 60, 80, true, {40, 40, 60, 60}},
        {"from the centre, pointer above left", true, 50, 50, 45, 48, false, {45, 48, 55, 52}},
    };
    for (const ROW& row : rows) {
        INT_RECT r;
        if (row.from_centre)
            r.SetFromCenter(row.x1, row.y1, row.x2, row.y2, row.square);
        else
            r.SetFromCorners(row.x1, row.y1, row.x2, row.y2, row.square);
        EXPECT_EQ(r, row.out) << row.name << ": " << text(r);
    }
}

TEST(IntRect, AspectFitting)
{
    struct ROW {
        const char* name;
        INT_RECT in;
        double rw, rh;   // rh 0: fit by the single ratio rw
        INT_RECT out;
        // 1 when the box was changed, 0 when it already fitted or the ratio was unusable. The
        // upper-left corner stays put: with 3 to 4.1 on a 100 by 100 box the width is 100 * 3 /
        // 4.1 = 73.17, cut to 73, so right becomes 10 + 73 = 83.
        int result;
    } rows[] = {
        {"4:3 on a square: the height shrinks", {0, 0, 100, 100}, 4, 3, {0, 0, 100, 75}, 1},
        {"already 4:3", {0, 0, 100, 75}, 4, 3, {0, 0, 100, 75}, 0},
        {"3:4 on a square: the width shrinks, truncated", {10, 20, 110, 120}, 3, 4.1, {10, 20, 83, 120}, 1},
        {"ratios that are not positive change nothing", {0, 0, 100, 100}, 0, 3, {0, 0, 100, 100}, 0},
        {"single ratio 2 on a square: the height halves", {0, 0, 100, 100}, 2, 0, {0, 0, 100, 50}, 1},
        {"single ratio 0.5 on a square: the width halves", {5, 5, 105, 105}, 0.5, 0, {5, 5, 55, 105}, 1},
        {"single ratio on a wide box keeps the height", {0, 0, 300, 100}, 1.5, 0, {0, 0, 150, 100}, 1},
        {"single ratio already met", {0, 0, 150, 100}, 1.5, 0, {0, 0, 150, 100}, 0},
        {"single ratio not a number", {0, 0, 150, 100}, std::nan(""), 0, {0, 0, 150, 100}, 0},
    };
    for (const ROW& row : rows) {
        INT_RECT r = row.in;
        const int result = row.rh == 0 ? r.FitAspect(row.rw) : r.FitAspect(row.rw, row.rh);
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(r, row.out) << row.name << ": " << text(r);
    }
    INT_RECT twice(0, 0, 100, 100);
    EXPECT_EQ(twice.FitAspect(4, 3), 1);
    EXPECT_EQ(twice.FitAspect(4, 3), 0);
}

TEST(IntRectPoint, WeightedMeans)
{
    const IPOINT a(10, -10), b(20, 5), c(-7, 3);
    struct ROW {
        const char* name;
        // The means are computed while the table is built. Weights 1 and 3 give x (10 + 60) / 4 =
        // 17.5 and y (-10 + 15) / 4 = 1.25, truncated to 17 and 1.
        IPOINT out, expected;
    } rows[] = {
        {"equal weights", IPOINT::WeightedMean(a, 1, b, 1), {15, -2}},
        {"weighted toward b", IPOINT::WeightedMean(a, 1, b, 3), {17, 1}},
        {"three points, truncated toward zero", IPOINT::WeightedMean(a, 1, b, 1, c, 1), {7, 0}},
        {"a negative weight", IPOINT::WeightedMean(a, 2, b, -1), {0, -25}},
        {"products beyond 32 bits", IPOINT::WeightedMean(IPOINT(INT32_MAX, 0), 1000, IPOINT(INT32_MAX, 0), 1000),
         {INT32_MAX, 0}},
    };
    for (const ROW& row : rows) {
        EXPECT_EQ(row.out.x, row.expected.x) << row.name;
        EXPECT_EQ(row.out.y, row.expected.y) << row.name;
    }
    // The weights sum to 0, which would be the divisor. A negative weight alone is accepted, as in
    // the fourth row, where the sum is 1.
    EXPECT_THROW(IPOINT::WeightedMean(a, 1, b, -1), DIVUD_EXCEPTION);
    EXPECT_THROW(IPOINT::WeightedMean(a, 2, b, -1, c, -1), DIVUD_EXCEPTION);
}

TEST(IntRectQuad, FromRectangleAndAlignment)
{
    QUAD quad;
    quad.SetFromRect(INT_RECT(0, 0, 10, 5));
    const IPOINT corners[] = {{0, 5}, {10, 5}, {10, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(quad.p[i], corners[i]) << i;
    EXPECT_TRUE(quad.IsAxisAligned());
    EXPECT_EQ(quad.GetBounds(), INT_RECT(0, 0, 10, 5));
    EXPECT_EQ(quad.LeftEdgeLength(), 5.0);
    EXPECT_EQ(quad.TopEdgeLength(), 10.0);

    QUAD turned;   // the same box with its corners starting one place later
    turned.p[0] = quad.p[1];
    turned.p[1] = quad.p[2];
    turned.p[2] = quad.p[3];
    turned.p[3] = quad.p[0];
    EXPECT_TRUE(turned.IsAxisAligned());

    QUAD diamond;
    diamond.p[0] = IPOINT(5, 0);
    diamond.p[1] = IPOINT(10, 5);
    diamond.p[2] = IPOINT(5, 10);
    diamond.p[3] = IPOINT(0, 5);
    EXPECT_FALSE(diamond.IsAxisAligned());
    EXPECT_EQ(diamond.GetBounds(), INT_RECT(0, 0, 10, 10));
    EXPECT_DOUBLE_EQ(diamond.LeftEdgeLength(), std::sqrt(50.0));

    QUAD far;
    // Just the two ends of the left edge are set. Their distance is 4294967295, whose square is
    // beyond a signed 64-bit integer.
    far.p[0] = IPOINT(INT32_MIN, 0);
    far.p[3] = IPOINT(INT32_MAX, 0);
    EXPECT_DOUBLE_EQ(far.LeftEdgeLength(), 4294967295.0);   // no overflow in the squares
}

TEST(IntRectQuad, Rounding)
{
    struct ROW {
        double in;
        int32_t out;
    } rows[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {-2.49, -2}, {0.0, 0}, {-0.4, 0}, {1e20, INT32_MAX},
                {-1e20, INT32_MIN}};
    for (const ROW& row : rows)
        EXPECT_EQ(round_half_away(row.in), row.out) << row.in;
    // Truncation toward zero, held at the ends of the range; a value that is no number is 0.
    const ROW truncated[] = {{2.99, 2},          {-2.99, -2},          {2147483646.5, 2147483646},
                             {2147483647.0, INT32_MAX}, {-2147483648.0, INT32_MIN}, {1e300, INT32_MAX},
                             {-HUGE_VAL, INT32_MIN},     {std::nan(""), 0}};
    // 2147483646.5 sits just below the limit and must lose its fraction, not be pushed up to
    // INT32_MAX.
    for (const ROW& row : truncated)
        EXPECT_EQ(truncate_to_int(row.in), row.out) << row.in;

    DQUAD dquad;
    dquad.FromDrect(DRECT(-1.5, 2.5, 3.4, -0.6));
    QUAD quad;
    quad.SetFromDquad(dquad);
    EXPECT_EQ(quad.p[0], IPOINT(-2, -1));
    EXPECT_EQ(quad.p[2], IPOINT(3, 3));

    QUAD through;
    through.SetFromDrect(DRECT(0, 10, 20, 0), DMATRIX(DMATRIX::translation, 0.5, -0.5, 0));
    // The matrix is applied before the rounding: (0, 0) moves to (0.5, -0.5) and then rounds to
    // (1, -1).
    EXPECT_EQ(through.p[0], IPOINT(1, -1));
    EXPECT_EQ(through.p[2], IPOINT(21, 10));
}

TEST(IntRectQuad, SnappingToTheBounds)
{
    // Raster form (y down). Corners within a quarter pixel of a side go to the whole-pixel
    // side; others are rounded.
    DQUAD dquad;
    dquad.p[0] = DPOINT(0.2, 10.1);
    dquad.p[1] = DPOINT(10.1, 9.9);
    dquad.p[2] = DPOINT(9.9, 0.4);
    dquad.p[3] = DPOINT(5.6, 0.6);
    QUAD quad;
    quad.SetFromDquadSnapped(dquad);
    // Bounds (0.2, 0.4, 10.1, 10.1) cover (0, 0, 11, 11).
    EXPECT_EQ(quad.p[0], IPOINT(0, 11));
    // Plain rounding would take y 9.9 to 10, but it lies 0.2 from the lower bound 10.1 and so goes
    // to 11 like the corner before it, which keeps the lower edge level.
    EXPECT_EQ(quad.p[1], IPOINT(11, 11));
    EXPECT_EQ(quad.p[2], IPOINT(11, 0));
    EXPECT_EQ(quad.p[3], IPOINT(6, 0));   // x rounded; y within a quarter of the top

    DQUAD thin;   // left and right within a quarter of each other: the left wins
    thin.FromDrect(DRECT(3.1, 4.0, 3.3, 1.0));
    // The x values are within 0.2 of both sides, which cover to 3 and 4; preferring the left
    // brings them together at 3.
    quad.SetFromDquadSnapped(thin);
    for (const IPOINT& p : quad.p)
        EXPECT_EQ(p.x, 3);
}

TEST(IntRectArchive, GoldenBytesAndRoundTrips)
{
    QUAD quad;
    quad.SetFromRect(INT_RECT(1, 2, 3, 4));
    // Pins the stored form: the fields as 32-bit integers, low byte first, in the order left, top,
    // right, bottom; a point is x then y, a quad its corners from p[0] on. Changing it would break
    // the reading of archives written before.
    EXPECT_EQ(archived(INT_RECT(1, -2, 0x01020304, INT32_MIN)).toHex(),
              QByteArray("01000000feffffff0403020100000080"));
    EXPECT_EQ(archived(IPOINT(-1, 256)).toHex(), QByteArray("ffffffff00010000"));
    EXPECT_EQ(archived(quad).toHex(), QByteArray("01000000040000000300000004000000"
                                                 "03000000020000000100000002000000"));

    EXPECT_EQ(read_back<INT_RECT>(archived(INT_RECT(-5, 6, 7, 8))), INT_RECT(-5, 6, 7, 8));
    EXPECT_EQ(read_back<IPOINT>(archived(IPOINT(9, -9))), IPOINT(9, -9));
    EXPECT_EQ(read_back<QUAD>(archived(quad)), quad);
}

TEST(IntRectArchive, ShortRecordsAreRefusedAndChangeNothing)
{
    const INT_RECT start(1, 2, 3, 4);
    INT_RECT r = start;
    // 12 bytes hold three of the four fields. The exception comes before the assignment, and the
    // check after it shows that r was not filled in part either.
    EXPECT_THROW(r = read_back(QByteArray(12, '\x7f'), r), ARCHIVE_ERROR);
    EXPECT_EQ(r, start);
    QUAD quad;
    quad.SetFromRect(start);
    const QUAD quad_start = quad;
    EXPECT_THROW(quad = read_back(QByteArray(31, '\x7f'), quad), ARCHIVE_ERROR);
    EXPECT_EQ(quad, quad_start);
}
