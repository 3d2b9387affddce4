/*
 * Checks how a shape held as an XSHELL, rows of edge crossings, is filtered into a grid of
 * coverage values, and how lines and grids of such values are blurred. The shells are built by
 * hand or from a font outline and go through shell_coverage with a filter key; the grid is then
 * measured against filter_full_coverage. That value, the design count and the kernel elements are
 * state shared between calls, so a test has to read them after the shell_coverage call they belong
 * to. FreeType's rasterizer gives an independent area for a real letter, and a sum written out
 * term by term gives the expected result for a huge blur.
 */
#include "render/coverage_filter.h"

#include "core/errors.h"
#include "geometry/polydata.h"
#include "render/span_shapes.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

namespace
{
constexpr int32_t U = xshell_unit;

// A solid rectangle: each of the h rows gets one pair of crossings, at 0 and at w, and the span
// between them is inside. Crossings are in units of U, while right and bottom are in whole columns
// and rows.
KPTR<XSHELL> filled(int32_t w, int32_t h)
{
    KPTR<XSHELL> s = new XSHELL(h);
    s->right = w;
    s->bottom = h;
    for (auto& row : s->rows) {
        row.push_back(XCROSS{0, 0, 0});
        row.push_back(XCROSS{w * U, 0, 0});
    }
    return s;
}

// Area of the outline (points scaled by scale) as FreeType's gray rasterizer sees it.
double freetype_area(const POLYDATA& p, double scale)
{
    FT_Library lib = nullptr;
    // The -1 cannot pass for an area: the caller asserts that the result is above 100.
    if (FT_Init_FreeType(&lib))
        return -1;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    int32_t minx = INT32_MAX, miny = INT32_MAX, maxx = INT32_MIN, maxy = INT32_MIN;
    for (int32_t i = 0; i < p.Count(); ++i) {
        // The close flag shares the type byte, so it is masked off before the type is compared.
        const uint8_t t = p.TypeAt(i) & ~POLYDATA::pt_closefigure;
        // A moveto starts a new contour, so the point before it ends the previous one. No moveto
        // follows the last contour, which is why its end is added after the loop.
        if (t == POLYDATA::pt_moveto && !points.empty())
            contours.push_back(short(points.size() - 1));
        // FreeType takes coordinates in 64ths of a pixel: 1.5 pixels become 96.
        const FT_Pos x = FT_Pos(std::lround(p.PointAt(i).x * scale * 64));
        const FT_Pos y = FT_Pos(std::lround(p.PointAt(i).y * scale * 64));
        points.push_back({x, y});
        char tag = FT_CURVE_TAG_ON;
        if (t == POLYDATA::pt_bezierto) {
            // Bezier runs come in threes: two controls, then the end point.
            int k = 0;
            // Counts back through the run, this point included. The first control gives 1, the
            // second 2 and the end point 3, so multiples of three lie on the curve and the others
            // are cubic controls.
            for (int32_t j = i; j > 0 && (p.TypeAt(j) & ~1) == POLYDATA::pt_bezierto; --j)
                ++k;
            tag = (k % 3 == 0) ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CUBIC;
        }
        tags.push_back(tag);
        minx = std::min<int32_t>(minx, int32_t(x));
        maxx = std::max<int32_t>(maxx, int32_t(x));
        miny = std::min<int32_t>(miny, int32_t(y));
        maxy = std::max<int32_t>(maxy, int32_t(y));
    }
    contours.push_back(short(points.size() - 1));
    // The mask rounds down to a whole pixel, for negative values too, so the shift leaves the
    // coverage of the pixels unchanged. With minx = -70 the mask gives -128 and ox is 256, which
    // puts the leftmost point at 186, inside the third column.
    const int32_t ox = -(minx & ~63) + 128, oy = -(miny & ~63) + 128;
    for (auto& v : points) {
        v.x += ox;
        v.y += oy;
    }
    FT_Outline outline{};
    outline.n_points = short(points.size());
    outline.n_contours = short(contours.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = contours.data();
    // Without the even-odd flag FreeType fills by the nonzero rule, the same rule that
    // nonzero_fill_xshell applies to the shell.
    outline.flags = FT_OUTLINE_NONE;
    FT_Bitmap bitmap{};
    bitmap.width = unsigned((maxx - minx) / 64 + 6);
    bitmap.rows = unsigned((maxy - miny) / 64 + 6);
    bitmap.pitch = int(bitmap.width);
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    // The buffer must start at zero, because FreeType draws into the bitmap without clearing it.
    // The pitch equals the width, so there are no padding bytes to disturb the sum.
    std::vector<unsigned char> buffer(size_t(bitmap.pitch) * bitmap.rows);
    bitmap.buffer = buffer.data();
    FT_Outline_Get_Bitmap(lib, &outline, &bitmap);
    double sum = 0;
    for (unsigned char c : buffer)
        sum += c;
    FT_Done_FreeType(lib);
    // A fully covered pixel is 255, so the quotient is the area in pixels.
    return sum / 255.0;
}
} // namespace

TEST(CoverageFilter, FullyCoveredGridReachesFullCoverageInside)
{
    for (int kind : {0, 1, 2, 3}) {
        KPTR<XSHELL> s = filled(160, 160);
        // A grid cell covers four shell columns and four shell rows, so 160 fill 40 cells and the
        // grid of 42 goes a little beyond the shape.
        const std::vector<uint16_t> grid = shell_coverage({kind, 3, 60}, *s, 42, 42, 0, 0);
        const int32_t m = filter_full_coverage();
        EXPECT_LE(m, 10000);
        EXPECT_GT(m, 9700);   // the integer kernel truncates each tap
        // Four cells at each border are left out, since the kernel may reach past the shape there.
        // Inside, the values must be exactly equal.
        for (int r = 4; r < 38; ++r)
            for (int c = 4; c < 38; ++c)
                ASSERT_EQ(grid[size_t(r) * 42 + size_t(c)], m) << kind << " " << r << "," << c;
    }
}

TEST(CoverageFilter, KernelIsRedesignedOnlyForANewKey)
{
    KPTR<XSHELL> s = filled(16, 16);
    // This first call settles the key, whatever kernel an earlier test left behind. Only
    // differences in the design count are compared after it.
    shell_coverage({1, 3, 60}, *s, 8, 8, 0, 0);
    const int64_t before = filter_design_count();
    shell_coverage({1, 3, 60}, *s, 8, 8, 0, 0);
    EXPECT_EQ(filter_design_count(), before);
    shell_coverage({2, 3, 60}, *s, 8, 8, 0, 0);
    EXPECT_EQ(filter_design_count(), before + 1);
}

TEST(CoverageFilter, VerticalEdgeGivesMonotonicRamp)
{
    KPTR<XSHELL> s = new XSHELL(120);
    s->right = 200;
    s->bottom = 120;
    for (auto& row : s->rows) {
        row.push_back(XCROSS{60 * U, 0, 0});
        row.push_back(XCROSS{200 * U, 0, 0});
    }
    const std::vector<uint16_t> grid = shell_coverage({3, 3, 100}, *s, 40, 30, 0, 0);
    // The middle row, away from the top and bottom edges. The vertical edge at 60 falls on cell
    // 15, so cell 5 is still empty and cell 30 is full; the shape's right side at 200 lies beyond
    // the grid.
    const uint16_t* row = &grid[15 * 40];
    for (int c = 1; c < 40; ++c)
        EXPECT_GE(row[c], row[c - 1]) << c;
    EXPECT_EQ(row[5], 0);
    EXPECT_EQ(row[30], filter_full_coverage());
}

TEST(CoverageFilter, NegativeTranslationIsAGlyphError)
{
    KPTR<XSHELL> s = filled(16, 16);
    try {
        shell_coverage({1, 3, 60}, *s, 8, 8, -1, 0);
        ADD_FAILURE();
    } catch (const GLYPH_EXCEPTION& e) {
        EXPECT_EQ(e.Text(), QStringLiteral("Filter_15Tap: xy_translate < 0!"));
    }
}

TEST(CoverageFilter, LetterOAreaMatchesFreeType)
{
    TYPEFACE* face = find_typeface(QStringLiteral("DejaVu Sans"));
    ASSERT_NE(face, nullptr);
    TFCHAR* ch = face->GetChar(u'O');
    ASSERT_NE(ch, nullptr);
    POLYDATA* outline = ch->GetOutline();
    ASSERT_NE(outline, nullptr);
    ASSERT_GT(outline->Count(), 4);
    // Scales 2048 outline units to 100 pixels; freetype_area gets the same factor, so both areas
    // are in the same pixels.
    const double scale = 100.0 / 2048.0;
    std::vector<float> xy;
    for (int32_t i = 0; i < outline->Count(); ++i) {
        xy.push_back(float(outline->PointAt(i).x * scale));
        xy.push_back(float(outline->PointAt(i).y * scale));
    }
    double origin[2] = {0, 0};
    KPTR<XSHELL> s = make_xshell(xy, outline->Types(), origin, 4.0, nullptr);
    nonzero_fill_xshell(s.get());
    // The shell was made at four units a pixel, hence the division. The four extra cells leave
    // room for what the filter spreads past the outline.
    const int32_t w = s->right / 4 + 4, h = s->RowCount() / 4 + 4;
    const std::vector<uint16_t> grid = shell_coverage({1, 3, 60}, *s, w, h, 0, 0);
    double sum = 0;
    for (uint16_t v : grid)
        sum += v;
    // Divided by the full value, the sum of the grid becomes an area in pixels, comparable with
    // FreeType's.
    const double ours = sum / filter_full_coverage();
    const double theirs = freetype_area(*outline, scale);
    ASSERT_GT(theirs, 100.0);
    EXPECT_NEAR(ours / theirs, 1.0, 0.01) << ours << " vs " << theirs;
}

TEST(CoverageFilter, BlurKeepsFlatLinesAndHandlesLargeWindows)
{
    // The windows go from a single sample to far more than the 300 in the line. A flat line must
    // come back exactly, so the weights past its ends may not be lost.
    for (double window : {1.0, 2.5, 20.0, 999.0, 5000.0}) {
        std::vector<uint16_t> line(300, 7000);
        blur_line(line.data(), 300, 1, window);
        for (uint16_t v : line)
            ASSERT_EQ(v, 7000) << window;
    }
    // A step stays monotonic and keeps its ends.
    std::vector<uint16_t> step(100, 0);
    std::fill(step.begin() + 50, step.end(), 10000);
    row_blur(step.data(), 100, 1, 10);
    for (int i = 1; i < 100; ++i)
        EXPECT_GE(step[size_t(i)], step[size_t(i) - 1]);
    // The step is at 50 and the window is 10, so neither end is touched by it.
    EXPECT_EQ(step[0], 0);
    EXPECT_EQ(step[99], 10000);
    // A grid wider than any fixed buffer blurs without harm.
    std::vector<uint16_t> grid(5000 * 3, 100);
    blur_grid(grid.data(), 5000, 3, 1500.0, 1.0);
    EXPECT_EQ(grid[4999], 100);
}

TEST(CoverageFilter, TranslationShiftsTheResult)
{
    // An irregular shape so that a shift cannot go unseen.
    KPTR<XSHELL> s = new XSHELL(60);
    s->right = 80;
    s->bottom = 60;
    for (int32_t r = 10; r < 50; ++r) {
        // The two sides lean by different amounts, r / 3 and r / 2, so the rows differ in both
        // position and width.
        s->rows[size_t(r)].push_back(XCROSS{(10 + r / 3) * U, 0, 0});
        s->rows[size_t(r)].push_back(XCROSS{(40 + r / 2) * U, 0, 0});
    }
    const int32_t w = 30, h = 24;
    const std::vector<uint16_t> base = shell_coverage({0, 3, 60}, *s, w, h, 0, 0);
    // A translation of four shell units is exactly one grid cell, so the shifted grids must repeat
    // the base values one row down or one column to the right, with no rounding between them.
    const std::vector<uint16_t> down = shell_coverage({0, 3, 60}, *s, w, h, 0, 4);
    const std::vector<uint16_t> right = shell_coverage({0, 3, 60}, *s, w, h, 4, 0);
    for (int32_t r = 0; r + 1 < h; ++r)
        for (int32_t c = 0; c + 1 < w; ++c) {
            ASSERT_EQ(down[size_t(r + 1) * w + c], base[size_t(r) * w + c]) << r << "," << c;
            ASSERT_EQ(right[size_t(r) * w + c + 1], base[size_t(r) * w + c]) << r << "," << c;
        }
}

TEST(CoverageFilter, CustomBoxKernelHasHalfWidthOfFourUnits)
{
    KPTR<XSHELL> s = filled(16, 16);
    shell_coverage({4, 1, 100}, *s, 8, 8, 0, 0);
    // Elements 0 to 7 run from the kernel's outer end to its centre, so those from 3 on are the
    // centre and four taps beside it. Mirrored, that makes 9 taps each way and 9 x 9 = 81 equal
    // elements, the factor expected for the full coverage.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(filter_kernel_element(i, j) != 0, i >= 3 && j >= 3) << i << "," << j;
    EXPECT_EQ(filter_full_coverage(), 81 * filter_kernel_element(7, 7));
}

TEST(CoverageFilter, HugeBlurWindowsCostOnlyTheLine)
{
    // A window of four million samples on a 200 x 200 grid: the tent reaches far past both
    // ends, so each sample is its line's end samples weighted by what the window puts past
    // them plus the line in between, summed here term by term. The work buffers stay the
    // size of a line; the window never sizes anything.
    constexpr int32_t side = 200;
    constexpr int64_t n = 4000000;
    std::vector<uint16_t> grid(size_t(side) * side);
    // A fixed scattered pattern, the same on each run, with values up to 10006.
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i] = uint16_t((i * 7919) % 10007);
    auto tent = [](const std::vector<uint64_t>& x) {
        const int64_t length = int64_t(x.size());
        std::vector<uint64_t> out(x.size());
        for (int64_t i = 0; i < length; ++i) {
            unsigned __int128 sum = 0;
            for (int64_t p = 0; p < length; ++p) {
                unsigned __int128 weight = uint64_t(n - std::abs(p - i));
                if (p == 0) {   // the first sample and every copy of it before the line
                    // The copies before the line weigh k, k - 1 and so on down to 1, which sums to
                    // k(k + 1) / 2. At i = 0, k is the whole 4000000. The last sample is treated
                    // the same way from the other end.
                    const uint64_t k = uint64_t(n - i);
                    weight = (unsigned __int128)k * (k + 1) / 2;
                }
                if (p == length - 1) {
                    const uint64_t k = uint64_t(n - (length - 1 - i));
                    weight = (unsigned __int128)k * (k + 1) / 2;
                }
                sum += weight * x[size_t(p)];
            }
            // All the weights together make n * n, so a flat line would keep its value. The
            // division drops the fraction.
            out[size_t(i)] = uint64_t(sum / ((unsigned __int128)n * n));
        }
        return out;
    };
    std::vector<uint16_t> want = grid;
    // Rows first, then columns over the rows' results, already cut to whole numbers. Each line is
    // copied into x before it is written back, so no sum mixes old and new samples.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t line = 0; line < side; ++line) {
            std::vector<uint64_t> x(side);
            for (int32_t i = 0; i < side; ++i)
                x[size_t(i)] = pass == 0 ? want[size_t(line) * side + size_t(i)] : want[size_t(i) * side + size_t(line)];
            const std::vector<uint64_t> y = tent(x);
            for (int32_t i = 0; i < side; ++i)
                (pass == 0 ? want[size_t(line) * side + size_t(i)] : want[size_t(i) * side + size_t(line)]) =
                    uint16_t(y[size_t(i)]);
        }
    BLUR_WORK work;
    blur_grid(grid.data(), side, side, double(n), 1.0, work);
    EXPECT_EQ(grid, want);
    // At most 1600 elements for a line of 200, against a window of 4000000.
    EXPECT_LE(work.Capacity(), size_t(8 * side));
}
