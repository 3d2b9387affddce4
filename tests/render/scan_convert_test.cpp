/*
 * Checks how an outline becomes rows of x crossings, both by direct scan_convert calls on a
 * prepared XSHELL and through make_xshell, which takes flat coordinate and type arrays, a scale
 * and size limits. The direct tests fill a POLYDATA, convert it into an empty box, and normalize
 * the shell before reading a row's crossings as left and right. Positions are fixed point with 14
 * fraction bits, so a shift right by 14 gives whole units. Points outside the box and glyphs over
 * the limits must end in a GLYPH_EXCEPTION, whose exact text is compared.
 */
#include "render/scan_convert.h"

#include "core/errors.h"
#include "geometry/polydata.h"
#include "render/span_shapes.h"

#include <gtest/gtest.h>

namespace
{
// One row is allocated per unit of height; right and bottom are the bounds that the out-of-box
// cases below run into.
KPTR<XSHELL> box_shell(int32_t w, int32_t h)
{
    KPTR<XSHELL> s = new XSHELL(h);
    s->right = w;
    s->bottom = h;
    return s;
}

// The last point repeats the first and also carries the close flag, so the left side is drawn as a
// segment of its own.
POLYDATA rect(int32_t l, int32_t t, int32_t r, int32_t b)
{
    POLYDATA p;
    p.AddPoint(POLYDATA::pt_moveto, l, t);
    p.AddPoint(POLYDATA::pt_lineto, r, t);
    p.AddPoint(POLYDATA::pt_lineto, r, b);
    p.AddPoint(POLYDATA::pt_lineto, l, b);
    p.AddPoint(POLYDATA::pt_lineto | POLYDATA::pt_closefigure, l, t);
    return p;
}
} // namespace

TEST(ScanConvert, RectangleGivesTwoCrossingsPerRowOfEachDirection)
{
    KPTR<XSHELL> s = box_shell(40, 40);
    scan_convert(rect(5, 6, 30, 25), s.get());
    for (int32_t y = 0; y < 40; ++y) {
        const XSHELL::ROW& row = s->rows[size_t(y)];
        // Both end rows count: the top at 6 and the bottom at 25 hold crossings, which makes 20
        // filled rows.
        if (y < 6 || y > 25) {
            EXPECT_TRUE(row.empty()) << y;
            continue;
        }
        ASSERT_EQ(row.size(), 2u) << "row " << y;
        // The left and right sides are drawn in opposite vertical directions, so their signs must
        // cancel.
        EXPECT_EQ(row[0].direction + row[1].direction, 0) << y;
    }
    normalize_xshell(s.get());
    const XSHELL::ROW& mid = s->rows[15];
    ASSERT_EQ(mid.size(), 2u);
    EXPECT_EQ(mid[0].x >> 14, 5);
    EXPECT_EQ(mid[1].x >> 14, 30);
}

TEST(ScanConvert, BezierCircleCoversEveryRowOnce)
{
    // A circle of four cubic arcs, radius 40 around (50, 50).
    const int32_t c = 50, r = 40, k = 22;   // 0.5523 * 40
    POLYDATA p;
    p.AddPoint(POLYDATA::pt_moveto, c + r, c);
    // Three points make one arc, two controls and an end point, and the last end point is the
    // starting point again.
    const int32_t pts[][2] = {{c + r, c + k}, {c + k, c + r}, {c, c + r}, {c - k, c + r}, {c - r, c + k},
                              {c - r, c},     {c - r, c - k}, {c - k, c - r}, {c, c - r}, {c + k, c - r},
                              {c + r, c - k}, {c + r, c}};
    for (const auto& q : pts)
        p.AddPoint(POLYDATA::pt_bezierto, q[0], q[1]);
    KPTR<XSHELL> s = box_shell(100, 100);
    scan_convert(p, s.get());
    normalize_xshell(s.get());
    // Rows 11 to 89 are checked; the extreme rows 10 and 90, where the circle turns, are left out.
    for (int32_t y = c - r + 1; y < c + r; ++y)
        EXPECT_EQ(s->rows[size_t(y)].size(), 2u) << y;
    const XSHELL::ROW& mid = s->rows[size_t(c)];
    EXPECT_NEAR(double(mid[1].x - mid[0].x) / (1 << 14), 2.0 * r, 2.0);
}

TEST(ScanConvert, PointsOutsideTheBoxRaiseGlyphErrors)
{
    struct CASE {
        POLYDATA outline;
        const char* message;
    };
    // Each outline breaks a single bound of the 40 x 40 box, for example x = 50 against a right
    // side of 40, so the message shows which check fired.
    const CASE cases[] = {
        {rect(5, 5, 50, 10), "glyph: plot_scan_cross: x > box right"},
        {rect(-1, 5, 10, 10), "glyph: plot_scan_cross: x < box left"},
        {rect(5, 5, 10, 41), "glyph: plot_scan_cross: y > box bot"},
        {rect(5, -2, 10, 10), "glyph: plot_scan_cross: y < box top"},
    };
    for (const CASE& c : cases) {
        KPTR<XSHELL> s = box_shell(40, 40);
        try {
            scan_convert(c.outline, s.get());
            ADD_FAILURE() << c.message;
        } catch (const GLYPH_EXCEPTION& e) {
            EXPECT_EQ(e.Text(), QString::fromLatin1(c.message));
        }
    }
    // A conversion after a failed one starts clean.
    KPTR<XSHELL> s = box_shell(40, 40);
    scan_convert(rect(5, 6, 30, 25), s.get());
    EXPECT_EQ(s->rows[10].size(), 2u);
}

TEST(ScanConvert, SingleRowOutlineIsEmptyAfterNormalizing)
{
    double origin[2] = {0, 0};
    // At scale 1.0 the outline is only 0.2 high, from y = 5 to 5.2, so it encloses no full row.
    std::vector<float> xy = {2, 5, 20, 5, 20, 5.2f, 2, 5};
    std::vector<uint8_t> types = {6, 2, 2, 3};
    KPTR<XSHELL> s = make_xshell(xy, types, origin, 1.0, nullptr);
    EXPECT_TRUE(s->IsEmpty());
}

TEST(ScanConvert, GlyphsOverTheRasterLimitsAreRefused)
{
    struct CASE {
        XSHELL_LIMITS limits;
        const char* message;
    };
    // The limit not under test is 1000, so just one can fail: 66 exceeds 50 in width, 36 exceeds
    // 20 in height.
    const CASE cases[] = {
        {{50, 1000}, "Unable to render: glyph is too wide"},
        {{1000, 20}, "Unable to render: glyph is too high"},
    };
    // A 60 x 30 rectangle: its box is 66 x 36 pixels with the margin.
    const std::vector<float> xy = {0, 0, 60, 0, 60, 30, 0, 30, 0, 0};
    const std::vector<uint8_t> types = {6, 2, 2, 2, 3};
    for (const CASE& c : cases) {
        double origin[2] = {0, 0};
        try {
            KPTR<XSHELL> s = make_xshell(xy, types, origin, 4.0, nullptr, c.limits);
            ADD_FAILURE() << c.message;
        } catch (const GLYPH_EXCEPTION& e) {
            EXPECT_EQ(e.Text(), QString::fromLatin1(c.message));
        }
    }
    double origin[2] = {10, 5};
    // The limits apply to the size before scaling: 66 x 36 fits in 100 x 100 although the scaled
    // shell has 144 rows.
    KPTR<XSHELL> s = make_xshell(xy, types, origin, 4.0, nullptr, {100, 100});
    EXPECT_EQ(s->RowCount(), 36 * 4);
    // The margin is 3 pixels a side, so the origin moves from 10 to 13 and is then scaled by 4 to
    // 52.
    EXPECT_EQ(s->origin_x, 13 * 4);
    EXPECT_EQ(s->origin_y, 8 * 4);
    // Every row of the rectangle holds one span 240 units wide.
    const XSHELL::ROW& row = s->rows[size_t(s->origin_y + 10)];
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ((row[1].x - row[0].x) >> 14, 240);
}

TEST(ScanConvert, RowEndsAtHorizontalSegmentsAndTurns)
{
    auto poly = [](std::vector<std::pair<int, int>> pts) {
        POLYDATA p;
        p.AddPoint(POLYDATA::pt_moveto, pts[0].first, pts[0].second);
        for (size_t i = 1; i < pts.size(); ++i)
            p.AddPoint(POLYDATA::pt_lineto, pts[i].first, pts[i].second);
        return p;
    };
    // Sorted here because these rows are read without normalizing, so the order of their crossings
    // must not matter.
    auto units = [](const XSHELL::ROW& row) {
        std::vector<int> xs;
        for (const XCROSS& c : row)
            xs.push_back(c.x >> 14);
        std::sort(xs.begin(), xs.end());
        return xs;
    };
    {
        // A step down: row 10 is reached by a horizontal segment and the contour goes on
        // to larger rows, so its crossing is the high end, not the midpoint.
        KPTR<XSHELL> s = box_shell(40, 40);
        // On row 10 the horizontal segment runs from 10 to 20, whose midpoint would be 15; the
        // expected 20 is its far end, and 30 comes from the right side.
        scan_convert(poly({{10, 2}, {10, 10}, {20, 10}, {20, 20}, {30, 20}, {30, 2}, {10, 2}}), s.get());
        EXPECT_EQ(units(s->rows[10]), (std::vector<int>{20, 30}));
    }
    {
        // A V-shaped bottom on row 15 gives two crossings there.
        KPTR<XSHELL> s = box_shell(40, 40);
        // Both sides meet at (20, 15), and each must leave its own crossing so that the row still
        // pairs up.
        scan_convert(poly({{10, 2}, {20, 15}, {30, 2}, {10, 2}}), s.get());
        EXPECT_EQ(s->rows[15].size(), 2u);
        for (int y = 3; y < 15; ++y)
            EXPECT_EQ(s->rows[size_t(y)].size(), 2u) << y;
    }
}
