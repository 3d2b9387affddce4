// The fast pixel pipeline held to the plain one (pixel_reference.cpp) byte for byte: shells
// crossing by crossing (position, direction, order tag), coverage grids sample by sample and
// blurred grids after every window, over a table of glyphs, sizes, filters, translations,
// edges and blurs, and over shapes built to meet the corner cases of each stage.
#include "pixel_reference.h"

#include "core/errors.h"
#include "render/coverage_filter.h"
#include "geometry/polydata.h"
#include "render/scan_convert.h"
#include "render/span_shapes.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <thread>

namespace
{
constexpr int32_t U = xshell_unit;

// First difference between two shells, or empty when they are the same.
std::string shell_difference(const XSHELL* got, const XSHELL* want)
{
    if (!got || !want)
        return got == want ? "" : "one shell is null";
    std::ostringstream out;
    if (got->left != want->left || got->top != want->top || got->right != want->right ||
        got->bottom != want->bottom || got->origin_x != want->origin_x || got->origin_y != want->origin_y ||
        got->from_underline != want->from_underline || got->from_frame != want->from_frame || got->ring != want->ring)
        return "box, origin or marks differ";
    if (got->RowCount() != want->RowCount())
        return "row counts differ";
    for (int32_t i = 0; i < got->RowCount(); ++i) {
        const XSHELL::ROW& g = got->rows[size_t(i)];
        const XSHELL::ROW& w = want->rows[size_t(i)];
        if (g.size() != w.size()) {
            out << "row " << i << ": " << g.size() << " crossings, want " << w.size();
            return out.str();
        }
        for (size_t k = 0; k < g.size(); ++k)
            if (g[k].x != w[k].x || g[k].direction != w[k].direction || g[k].tag != w[k].tag) {
                out << "row " << i << " crossing " << k << ": (" << g[k].x << ", " << int(g[k].direction) << ", "
                    << int(g[k].tag) << ") want (" << w[k].x << ", " << int(w[k].direction) << ", " << int(w[k].tag)
                    << ")";
                return out.str();
            }
    }
    return "";
}

std::string grid_difference(const std::vector<uint16_t>& got, const std::vector<uint16_t>& want, int32_t width)
{
    if (got.size() != want.size())
        return "sizes differ";
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            std::ostringstream out;
            out << "sample (" << int64_t(i) % width << ", " << int64_t(i) / width << "): " << got[i] << " want "
                << want[i];
            return out.str();
        }
    return "";
}

// The outline of a character at a size in pixels, y down as glyph shells are built.
struct OUTLINE {
    std::vector<float> xy;
    std::vector<uint8_t> types;
};

OUTLINE glyph_outline(const char* family, bool bold, char16_t code, double pixels)
{
    OUTLINE out;
    TYPEFACE* face = find_typeface(QString::fromLatin1(family), bold);
    TFCHAR* ch = face ? face->GetChar(code) : nullptr;
    const POLYDATA* p = ch ? ch->GetOutline() : nullptr;
    if (!p)
        return out;
    const double scale = pixels / 2048.0;
    for (int32_t i = 0; i < p->Count(); ++i) {
        out.xy.push_back(float(p->PointAt(i).x * scale));
        out.xy.push_back(float(-p->PointAt(i).y * scale));
    }
    out.types = p->Types();
    return out;
}

// The grid a shell fills for a blur of b pixels, as a glyph build lays it out.
struct GRID {
    int32_t width, height, tx, ty;
};

GRID grid_for(const XSHELL& s, double blur, int32_t extra_x = 0, int32_t extra_y = 0)
{
    const int32_t m = int32_t(8.0 * blur);
    return GRID{(s.right + m + 15) / 4, (s.bottom + m + 15) / 4, m / 2 + extra_x, m / 2 + extra_y};
}

// Every filter a node can ask for: the four presets and custom kernels of each shape,
// the windowed sinc with its negative taps among them.
const COVERAGE_SETTINGS filters[] = {{0, 3, 60}, {1, 3, 60}, {2, 3, 60}, {3, 3, 60},
                                     {4, 1, 100}, {4, 2, 70}, {4, 4, 90}, {4, 8, 150}};

void expect_coverage_matches(const XSHELL& s, const GRID& g, const COVERAGE_SETTINGS& f, const std::string& what)
{
    const std::vector<uint16_t> want = reference::shell_coverage(f, s, g.width, g.height, g.tx, g.ty);
    const std::vector<uint16_t> got = shell_coverage(f, s, g.width, g.height, g.tx, g.ty);
    EXPECT_EQ(grid_difference(got, want, g.width), "") << what << ", filter " << f.kind << "/" << f.type;
}
} // namespace

TEST(PixelPipeline, GlyphsMatchThePlainPipelineStageByStage)
{
    struct FACE {
        const char* family;
        bool bold;
        const char16_t* letters;
    };
    const FACE faces[] = {
        {"Liberation Sans", true, u"BRG&@%:,6Wgiy"},
        {"Liberation Serif", false, u"Qfs§8"},
        {"DejaVu Sans", false, u"&O@ß"},
    };
    struct EDGE {
        int32_t rx, ry;
        bool round;
        double aspect;
    };
    const EDGE edges[] = {{16, 16, true, 1.0}, {5, 9, true, 0.9}, {12, 4, false, 1.0}, {0, 0, true, 1.0}};
    const double blurs[] = {1.0, 2.5, 6.0};
    int glyphs = 0;
    for (const FACE& face : faces)
        for (const char16_t* c = face.letters; *c; ++c)
            for (double pixels : {9.0, 40.0, 64.0, 150.0}) {
                const OUTLINE o = glyph_outline(face.family, face.bold, *c, pixels);
                ASSERT_FALSE(o.types.empty()) << face.family << " has no outline for " << int(*c);
                std::ostringstream name;
                name << face.family << " U+" << std::hex << int(*c) << std::dec << " at " << pixels << " px";
                SCOPED_TRACE(name.str());
                ++glyphs;

                double origin_a[2] = {1.5, -2.0}, origin_b[2] = {1.5, -2.0};
                KPTR<XSHELL> s = make_xshell(o.xy, o.types, origin_a, 4.0, nullptr);
                KPTR<XSHELL> r = reference::make_xshell(o.xy, o.types, origin_b, 4.0, nullptr);
                ASSERT_EQ(shell_difference(s.get(), r.get()), "") << "scan conversion";
                EXPECT_EQ(origin_a[0], origin_b[0]);
                EXPECT_EQ(origin_a[1], origin_b[1]);
                nonzero_fill_xshell(s.get());
                reference::nonzero_fill_xshell(r.get());
                ASSERT_EQ(shell_difference(s.get(), r.get()), "") << "non-zero fill";

                // Filters and translations on the face; every filter on one size only.
                for (const COVERAGE_SETTINGS& f : filters) {
                    if (pixels != 40.0 && f.kind != 1)
                        continue;
                    for (auto [ex, ey] : {std::pair{0, 0}, std::pair{3, 1}, std::pair{6, 9}})
                        expect_coverage_matches(*s, grid_for(*s, 0.0, ex, ey), f, "face");
                }
                for (const EDGE& e : edges) {
                    KPTR<XSHELL> se = outer_edge_xshell(s.get(), e.rx, e.ry, e.round, e.aspect);
                    KPTR<XSHELL> re = reference::outer_edge_xshell(r.get(), e.rx, e.ry, e.round, e.aspect);
                    ASSERT_EQ(shell_difference(se.get(), re.get()), "")
                        << "edge " << e.rx << "x" << e.ry << (e.round ? " round" : " square");
                    if (pixels == 64.0)
                        expect_coverage_matches(*se, grid_for(*se, 0.0), filters[1], "edge");
                }
                if (pixels == 150.0)
                    continue;   // the blur's cost does not depend on the shape
                for (double b : blurs) {
                    const GRID g = grid_for(*s, b);
                    std::vector<uint16_t> fast = shell_coverage(filters[1], *s, g.width, g.height, g.tx, g.ty);
                    std::vector<uint16_t> plain = fast;
                    for (double aspect : {1.0, 0.9}) {
                        blur_grid(fast.data(), g.width, g.height, b, aspect);
                        reference::blur_grid(plain.data(), g.width, g.height, b, aspect);
                        ASSERT_EQ(grid_difference(fast, plain, g.width), "") << "blur " << b << " aspect " << aspect;
                    }
                }
            }
    EXPECT_EQ(glyphs, 22 * 4);
}

TEST(PixelPipeline, EdgesOfTiedShapesMatchThePlainUnion)
{
    // Small whole-unit shapes with random tags make ends tie often, between rows equal to
    // their neighbours and rows that stick out by just the width difference; then the
    // order of OR-ing decides the tags.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        const int32_t rows = 1 + int32_t(random() % 12);
        KPTR<XSHELL> s = new XSHELL(rows);
        s->right = 60;
        s->bottom = rows;
        s->origin_x = int32_t(random() % 7);
        s->origin_y = int32_t(random() % 5);
        for (int32_t r = 0; r < rows; ++r) {
            if (r > 0 && random() % 3 == 0) {   // a copy of the row above, maybe with other tags
                const XSHELL::ROW& above = s->rows[size_t(r) - 1];
                for (XCROSS c : above) {
                    c.tag = uint8_t(random() % 6);
                    s->rows[size_t(r)].push_back(c);
                }
                continue;
            }
            int32_t x = int32_t(random() % 6);
            const int spans = int(random() % 4);
            for (int k = 0; k < spans; ++k) {
                const int32_t l = x, rt = l + int32_t(random() % 8);   // spans of no width too
                s->rows[size_t(r)].push_back(XCROSS{l * U, 0, uint8_t(random() % 6)});
                s->rows[size_t(r)].push_back(XCROSS{rt * U, 0, uint8_t(random() % 6)});
                x = rt + int32_t(random() % 4);                         // touching spans too
            }
        }
        const int32_t rx = int32_t(random() % 6), ry = int32_t(random() % 6);
        const bool round_shape = random() % 4 != 0;
        const double aspect = (random() % 2) ? 1.0 : 0.6;
        KPTR<XSHELL> fast = outer_edge_xshell(s.get(), rx, ry, round_shape, aspect);
        KPTR<XSHELL> plain = reference::outer_edge_xshell(s.get(), rx, ry, round_shape, aspect);
        ASSERT_EQ(shell_difference(fast.get(), plain.get()), "")
            << "case " << round << ": " << rx << "x" << ry << (round_shape ? " round" : " square") << " aspect " << aspect;
    }
}

TEST(PixelPipeline, EdgesOfSparseAndStraightShapesMatchThePlainUnion)
{
    // The edge reaches only the rows that stick out of their neighbours: stretches of equal
    // rows (a stem), rows that widen and narrow (a bowl), empty rows between the parts and
    // elements taller than the shape leave most rows unreached at most distances.
    struct CASE {
        const char* name;
        std::vector<std::vector<int32_t>> rows;   // span ends in whole units, per row
    };
    const std::vector<int32_t> stem{10, 14};
    const CASE cases[] = {
        {"stem", std::vector<std::vector<int32_t>>(9, stem)},
        {"bowl", {{12, 14}, {10, 16}, {9, 17}, {8, 11, 15, 18}, {8, 11, 15, 18}, {9, 17}, {10, 16}, {12, 14}}},
        {"parts apart", {{4, 9}, {}, {}, {}, {}, {5, 8}, {}, {}, {}, {}, {}, {}, {3, 12}}},
        {"stem over a bar", {stem, stem, stem, stem, {}, {}, {2, 30}, {2, 30}, {}, stem}},
        {"one row", {{0, 1}}},
        {"empty rows only", {{}, {}, {}}},
        {"edges out and in", {{6, 8}, {5, 9}, {6, 8}, {5, 9}, {6, 8}, {4, 10}, {3, 11}, {4, 10}}},
    };
    for (const CASE& c : cases) {
        const auto count = int32_t(c.rows.size());
        KPTR<XSHELL> s = new XSHELL(count);
        s->right = 40;
        s->bottom = count;
        s->origin_x = 3;
        s->origin_y = 2;
        for (int32_t r = 0; r < count; ++r)
            for (size_t k = 0; k < c.rows[size_t(r)].size(); ++k)
                s->rows[size_t(r)].push_back(XCROSS{c.rows[size_t(r)][k] * U, 0, uint8_t((r + int32_t(k)) % 6)});
        for (int32_t ry : {0, 1, 3, 7, 16, 40})
            for (int32_t rx : {0, 2, 16})
                for (bool round_shape : {true, false}) {
                    KPTR<XSHELL> fast = outer_edge_xshell(s.get(), rx, ry, round_shape, 1.0);
                    KPTR<XSHELL> plain = reference::outer_edge_xshell(s.get(), rx, ry, round_shape, 1.0);
                    ASSERT_EQ(shell_difference(fast.get(), plain.get()), "")
                        << c.name << ": " << rx << "x" << ry << (round_shape ? " round" : " square");
                }
    }
}

TEST(PixelPipeline, BlurredLinesMatchThePlainRunningSums)
{
    // Windows from one sample to far beyond the line, whole and fractional, over lines of
    // one sample up, in both passes' strides, with ramps, noise and full samples.
    std::mt19937 random(9);
    const int32_t lengths[] = {1, 2, 3, 7, 50, 301};
    for (int32_t length : lengths) {
        const double windows[] = {1.0, 1.5, 2.0, 2.5, 6.0, 20.7, double(length) - 1, 2.0 * length, 2.0 * length + 17,
                                  5000.25, 99999.5};
        for (double window : windows) {
            if (!(window >= 1.0))
                continue;
            for (int kind = 0; kind < 3; ++kind) {
                std::vector<uint16_t> line(size_t(length) * 2);
                for (int32_t i = 0; i < length; ++i)
                    line[size_t(i) * 2] = kind == 0 ? uint16_t(random()) : kind == 1 ? 65535 : uint16_t(i * 997 % 10001);
                std::vector<uint16_t> fast = line, plain = line;
                blur_line(fast.data(), length, 2, window);
                reference::blur_line(plain.data(), length, 2, window);
                ASSERT_EQ(fast, plain) << "length " << length << " window " << window << " kind " << kind;
                const int32_t n = int32_t(window);
                fast = line;
                plain = line;
                row_blur(fast.data(), length, 2, n);
                reference::row_blur(plain.data(), length, 2, n);
                ASSERT_EQ(fast, plain) << "length " << length << " whole window " << n << " kind " << kind;
            }
        }
    }
}

TEST(PixelPipeline, LinesBlurredSideBySideMatchThePlainRunningSums)
{
    // Every form of the side-by-side tent, line by line against the plain one.
    std::mt19937 random(17);
    const std::vector<BLUR_LANES_FORM> forms = blur_lanes_forms();
    for (const int32_t length : {1, 2, 5, 40, 333})
        for (const int32_t n : {1, 2, 3, 6, 7, 40, 180, 181}) {
            std::vector<uint16_t> block(size_t(length) * blur_lanes);
            for (uint16_t& v : block)
                v = random() % 3 == 0 ? 65535 : uint16_t(random());
            for (const BLUR_LANES_FORM& form : forms) {
                SCOPED_TRACE(form.name);
                std::vector<uint16_t> out(block.size());
                std::vector<uint32_t> boxes(size_t(n) * blur_lanes);
                std::vector<uint16_t> in_place = block;
                form.tent(block.data(), length, n, out.data(), boxes.data());
                form.tent(in_place.data(), length, n, in_place.data(), boxes.data());
                ASSERT_EQ(in_place, out) << "in place, length " << length << " window " << n;
                for (int32_t lane = 0; lane < blur_lanes; ++lane) {
                    std::vector<uint16_t> line(static_cast<size_t>(length));
                    for (int32_t i = 0; i < length; ++i)
                        line[size_t(i)] = block[size_t(i) * blur_lanes + size_t(lane)];
                    reference::row_blur(line.data(), length, 1, n);
                    for (int32_t i = 0; i < length; ++i)
                        ASSERT_EQ(out[size_t(i) * blur_lanes + size_t(lane)], line[size_t(i)])
                            << "length " << length << " window " << n << " lane " << lane << " at " << i;
                }
            }
        }

    // Rows and columns of a grid, in ranges that cut blocks anywhere, against each line
    // blurred on its own; windows whole and fractional, some too wide to go side by side.
    BLUR_WORK work;
    for (const auto& [width, height] : {std::pair{37, 21}, std::pair{5, 70}, std::pair{64, 3}})
        for (const double window : {1.5, 2.0, 6.3, 180.5, 181.0, 250.75}) {
            std::vector<uint16_t> grid(size_t(width) * size_t(height));
            for (uint16_t& v : grid)
                v = uint16_t(random() % 12001);
            for (const auto& [first, count] : {std::pair{0, 1 << 30}, std::pair{2, 17}, std::pair{3, 1}}) {
                SCOPED_TRACE(window);
                std::vector<uint16_t> fast = grid, plain = grid;
                const int32_t rows = std::min(count, height - first);
                blur_rows(fast.data(), width, first, rows, window, work);
                for (int32_t r = first; r < first + rows; ++r)
                    reference::blur_line(plain.data() + size_t(r) * size_t(width), width, 1, window);
                ASSERT_EQ(fast, plain) << "rows " << first << " + " << rows << " of " << width << "x" << height;
                const int32_t columns = std::min(count, width - first);
                blur_columns(fast.data(), width, height, first, columns, window, work);
                for (int32_t c = first; c < first + columns; ++c)
                    reference::blur_line(plain.data() + c, height, width, window);
                ASSERT_EQ(fast, plain) << "columns " << first << " + " << columns << " of " << width << "x" << height;
            }
        }
}

namespace
{
// Converts into two equal boxes with both converters; the shells must match, and a failed
// conversion must fail with the same message after the same crossings.
void expect_conversion_matches(const std::vector<float>& xy, const std::vector<uint8_t>& types, int32_t w,
                               int32_t h, const std::string& what)
{
    auto box = [&] {
        KPTR<XSHELL> s = new XSHELL(h);
        s->right = w;
        s->bottom = h;
        return s;
    };
    KPTR<XSHELL> fast = box(), plain = box();
    QString fast_error, plain_error;
    try {
        scan_convert(xy, types, fast.get());
    } catch (const GLYPH_EXCEPTION& e) {
        fast_error = e.Text();
    }
    try {
        reference::scan_convert(xy, types, plain.get());
    } catch (const GLYPH_EXCEPTION& e) {
        plain_error = e.Text();
    }
    EXPECT_EQ(fast_error, plain_error) << what;
    EXPECT_EQ(shell_difference(fast.get(), plain.get()), "") << what;
    normalize_xshell(fast.get());
    reference::normalize_xshell(plain.get());
    nonzero_fill_xshell(fast.get());
    reference::nonzero_fill_xshell(plain.get());
    EXPECT_EQ(shell_difference(fast.get(), plain.get()), "") << what << ", normalized and filled";
}
} // namespace

TEST(PixelPipeline, OutlinesOfEveryKindConvertAsThePlainConverter)
{
    constexpr uint8_t M = POLYDATA::pt_moveto, L = POLYDATA::pt_lineto, B = POLYDATA::pt_bezierto,
                      C = POLYDATA::pt_lineto | POLYDATA::pt_closefigure;
    struct CASE {
        const char* name;
        std::vector<float> xy;
        std::vector<uint8_t> types;
    };
    const CASE cases[] = {
        {"rectangle", {5, 6, 30, 6, 30, 25, 5, 25, 5, 6}, {M, L, L, L, C}},
        {"steps reached by horizontal segments", {10, 2, 10, 10, 20, 10, 20, 20, 30, 20, 30, 2, 10, 2},
         {M, L, L, L, L, L, C}},
        {"V-shaped bottom and top", {10, 2, 20, 15, 30, 2, 25, 30, 20, 18, 15, 30, 10, 2}, {M, L, L, L, L, L, C}},
        {"points on half units", {4.5f, 3.5f, 30.49f, 3.5f, 30.5f, 20.5f, 4.5f, 20.51f, 4.5f, 3.5f}, {M, L, L, L, C}},
        {"a Bezier within one unit", {10, 10, 10.4f, 10.3f, 10.6f, 10.2f, 11, 10, 10, 20, 10, 10}, {M, B, B, B, L, C}},
        {"a self-crossing Bezier loop", {5, 30, 60, 0, -20, 0, 35, 30, 5, 30}, {M, B, B, B, C}},
        {"a star crossing itself", {20, 2, 28, 36, 2, 14, 38, 14, 12, 36, 20, 2}, {M, L, L, L, L, C}},
        {"two contours, the first left open", {5, 5, 15, 5, 15, 15, 20, 20, 30, 20, 30, 30, 20, 30, 20, 20},
         {M, L, L, M, L, L, L, C}},
        {"a contour that never leaves its row", {5, 8, 30, 8, 5, 8, 5, 12, 30, 12, 30, 20, 5, 12},
         {M, L, C, M, L, L, C}},
        {"a point past the box", {5, 5, 50, 5, 50, 10, 5, 5}, {M, L, L, C}},
        {"a point above the box", {5, 5, 10, -2, 10, 10, 5, 5}, {M, L, L, C}},
        {"an unfinished Bezier run", {5, 5, 10, 10, 20, 5}, {M, B, B}},
        {"points that are not numbers", {5, 5, std::nanf(""), 10, 20, 5}, {M, L, L}},
        {"no points", {}, {}},
    };
    for (const CASE& c : cases)
        expect_conversion_matches(c.xy, c.types, 40, 40, c.name);

    // Random paths of lines and Bezier runs, contours opened anywhere, over a box they may
    // leave by a little.
    std::mt19937 random(3);
    for (int round = 0; round < 400; ++round) {
        std::vector<float> xy;
        std::vector<uint8_t> types;
        const int points = 2 + int(random() % 30);
        for (int p = 0; p < points; ++p) {
            const uint32_t pick = random() % 10;
            const int run = pick < 2 ? 1 : pick < 6 ? 1 : 3;
            const uint8_t type = pick < 2 ? M : pick < 6 ? L : B;
            for (int k = 0; k < run; ++k) {
                xy.push_back(float(random() % 4600) / 100.0f - 1.0f);
                xy.push_back(float(random() % 4600) / 100.0f - 1.0f);
                types.push_back(uint8_t(type | (random() % 8 == 0 ? POLYDATA::pt_closefigure : 0)));
            }
        }
        types[0] = M;
        expect_conversion_matches(xy, types, 45, 45, "random path " + std::to_string(round));
    }
}

TEST(PixelPipeline, CurvesOfEveryLengthAndBendWalkAsThePlainConverter)
{
    // The curve walk takes several steps at once while the step keeps its length: curves
    // whose speed changes slowly (long runs of equal steps), fast (the step halved and
    // doubled again and again), a cusp, a loop and a curve that nearly stops at one end, from
    // a few units to thousands of them, drawn against the box's corner and away from it.
    constexpr uint8_t M = POLYDATA::pt_moveto, L = POLYDATA::pt_lineto, B = POLYDATA::pt_bezierto,
                      C = POLYDATA::pt_lineto | POLYDATA::pt_closefigure;
    struct CURVE_CASE {
        const char* name;
        float points[8];   // start and three control points in a unit square
    };
    const CURVE_CASE curves[] = {
        {"a gentle arc", {0.0f, 0.9f, 0.3f, 0.1f, 0.7f, 0.1f, 1.0f, 0.9f}},
        {"an S", {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}},
        {"a cusp", {0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.5f}},
        {"a loop", {0.1f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.9f, 1.0f}},
        {"nearly stopping at its end", {0.0f, 0.0f, 0.9f, 0.2f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"nearly straight and steep", {0.4f, 0.0f, 0.45f, 0.33f, 0.5f, 0.66f, 0.55f, 1.0f}},
        {"nearly straight and flat", {0.0f, 0.4f, 0.33f, 0.45f, 0.66f, 0.5f, 1.0f, 0.55f}},
    };
    for (const CURVE_CASE& c : curves)
        for (float size : {0.3f, 2.0f, 9.0f, 57.0f, 420.0f, 3100.0f})
            for (float offset : {0.0f, 0.5f, 4.0f}) {
                std::vector<float> xy;
                for (float v : c.points)
                    xy.push_back(offset + v * size);
                xy.push_back(offset + size);   // back down the right side and left along the bottom
                xy.push_back(offset + size);
                xy.push_back(offset);
                xy.push_back(offset + size);
                xy.push_back(xy[0]);
                xy.push_back(xy[1]);
                const std::vector<uint8_t> types = {M, B, B, B, L, L, C};
                const int32_t box = int32_t(std::ceil(offset * 2 + size)) + 2;
                std::ostringstream name;
                name << c.name << " of " << size << " units at " << offset;
                expect_conversion_matches(xy, types, box, box, name.str());
            }
}

TEST(PixelPipeline, ShellsOfEveryKindFilterAsThePlainFilterSliceBySlice)
{
    struct CASE {
        const char* name;
        std::vector<std::vector<int32_t>> rows;   // crossing x in units (a value < -1000 flips sortedness)
        int32_t width, height, tx, ty;
        COVERAGE_SETTINGS filter;
    };
    const CASE cases[] = {
        {"spans, gaps and a span of no width", {{2, 9, 12, 30}, {2, 9}, {}, {5, 5, 7, 21}, {0, 40}}, 14, 6, 0, 0, {1, 3, 60}},
        {"rows out of order take the walk", {{20, 30, 2, 9}, {9, 2}, {2, 9, 5, 7}}, 12, 5, 1, 2, {0, 3, 60}},
        {"an odd crossing is left out", {{3, 17, 25}, {3}, {3, 9, 11}}, 10, 4, 0, 0, {4, 4, 90}},
        {"crossings left of the grid and past it", {{-40, 6, 30, 900}, {-3, -1}, {37, 39}, {39, 1000}}, 10, 4, 3, 0,
         {4, 2, 70}},
        {"translation reaching past the grid", {{2, 9}, {2, 9}, {2, 9}}, 6, 3, 30, 9, {2, 3, 60}},
        {"first slice skipping whole groups", {{2, 30}, {4, 28}, {6, 26}, {8, 24}, {10, 22}}, 12, 9, 2, 13,
         {4, 8, 150}},
        {"a one-sample grid", {{0, 4}, {1, 3}}, 1, 1, 0, 0, {3, 3, 60}},
        {"a shell taller than its grid", {{2, 9}, {2, 9}, {2, 9}, {2, 9}, {2, 9}, {2, 9}, {2, 9}, {2, 9}, {2, 9}},
         8, 2, 0, 1, {4, 1, 100}},
    };
    for (const CASE& c : cases) {
        KPTR<XSHELL> s = new XSHELL(int32_t(c.rows.size()));
        s->right = 40;
        s->bottom = s->RowCount();
        for (size_t r = 0; r < c.rows.size(); ++r)
            for (int32_t x : c.rows[r])
                s->rows[r].push_back(XCROSS{x * U + int32_t(r % 3) * 4099, 0, 0});
        const std::vector<uint16_t> want = reference::shell_coverage(c.filter, *s, c.width, c.height, c.tx, c.ty);
        std::vector<uint16_t> fast(size_t(c.width) * size_t(c.height)), plain = fast;
        std::vector<uint16_t*> fast_rows, plain_rows;
        for (int32_t r = 0; r < c.height; ++r) {
            fast_rows.push_back(fast.data() + size_t(r) * size_t(c.width));
            plain_rows.push_back(plain.data() + size_t(r) * size_t(c.width));
        }
        COVERAGE_PROGRESS fp, pp;
        for (int slice = 0;; ++slice) {
            const int f = Filter_15Tap(*s, c.tx, c.ty, fast_rows.data(), c.height, c.width, &fp);
            const int p = reference::Filter_15Tap(*s, c.tx, c.ty, plain_rows.data(), c.height, c.width, &pp);
            ASSERT_EQ(f, p) << c.name << ", slice " << slice;
            ASSERT_EQ(fp.shell_row, pp.shell_row) << c.name << ", slice " << slice;
            ASSERT_EQ(fp.output_row, pp.output_row) << c.name << ", slice " << slice;
            // The rows before the next output row are final in both.
            const size_t done = f ? plain.size() : size_t(std::min(fp.output_row, c.height)) * size_t(c.width);
            ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + std::ptrdiff_t(done), plain.begin()))
                << c.name << ", slice " << slice << ": " << grid_difference(fast, plain, c.width);
            if (f)
                break;
        }
        EXPECT_EQ(grid_difference(plain, want, c.width), "") << c.name;
    }
}

TEST(PixelPipeline, RowsOfEveryWidthFilterAsThePlainFilter)
{
    // Grids from one sample to many times the sums taken at once, each row's steps summed from
    // its first to its last touched sample: spans that start anywhere in a run of samples,
    // cross its end or the grid's, and cover whole rows, under every filter.
    std::mt19937 random(31);
    for (int32_t width : {1, 7, 8, 15, 16, 17, 31, 33, 47, 64, 95, 130}) {
        for (int round = 0; round < 6; ++round) {
            const int32_t rows = 8 + int32_t(random() % 40);
            KPTR<XSHELL> s = new XSHELL(rows);
            s->right = width * 4 + 8;
            s->bottom = rows;
            for (XSHELL::ROW& row : s->rows) {
                int32_t x = int32_t(random() % 12);
                const int spans = int(random() % 4);
                for (int k = 0; k < spans; ++k) {
                    const int32_t l = x + int32_t(random() % 30), r = l + 1 + int32_t(random() % (width * 4 + 2));
                    row.push_back(XCROSS{l * U + int32_t(random() % U), 0, 0});
                    row.push_back(XCROSS{r * U + int32_t(random() % U), 0, 0});
                    x = r + 1;
                }
            }
            const COVERAGE_SETTINGS& f = filters[size_t(round) % std::size(filters)];
            const int32_t height = rows / 4 + 4, tx = int32_t(random() % 9), ty = int32_t(random() % 9);
            const std::vector<uint16_t> want = reference::shell_coverage(f, *s, width, height, tx, ty);
            const std::vector<uint16_t> got = shell_coverage(f, *s, width, height, tx, ty);
            ASSERT_EQ(grid_difference(got, want, width), "")
                << width << " samples wide, round " << round << ", filter " << f.kind << "/" << f.type;
        }
    }
}

TEST(PixelPipeline, NonZeroFillOfEveryDirectionMatches)
{
    // Rows with one span each way, two spans winding up together, and crossings without a
    // direction (from shapes that were never scan converted).
    const std::vector<std::vector<int8_t>> directions = {
        {-1, 1}, {1, -1}, {-1, -1}, {1, 1}, {0, 0}, {0, -1}, {-1, 0}, {-1, -1, 1, 1}, {-1, 1, -1, 1},
        {1, 1, -1, -1}, {-1, -1, 1}, {0, 0, 0, 0, -1, 1}};
    KPTR<XSHELL> fast = new XSHELL(int32_t(directions.size()));
    for (size_t r = 0; r < directions.size(); ++r)
        for (size_t k = 0; k < directions[r].size(); ++k)
            fast->rows[r].push_back(XCROSS{int32_t(k * 3) * U, directions[r][k], uint8_t(k)});
    KPTR<XSHELL> plain = copy_xshell(fast.get());
    nonzero_fill_xshell(fast.get());
    reference::nonzero_fill_xshell(plain.get());
    EXPECT_EQ(shell_difference(fast.get(), plain.get()), "");
}

TEST(PixelPipeline, RowsSortAndFillAsThePlainSortWithEqualCrossingsInOrder)
{
    // Rows of every length up to past the insertion sort's limit, their crossings drawn from
    // few x positions (negative ones too) and both directions, each with its own tag, so that
    // equal crossings meet often: sorted, then filled, they must come out as the plain sort and
    // fill leave them, equal crossings in the order they came.
    std::mt19937 random(23);
    for (int round = 0; round < 300; ++round) {
        const int32_t rows = 2 + int32_t(random() % 6);
        KPTR<XSHELL> fast = new XSHELL(rows);
        for (XSHELL::ROW& row : fast->rows) {
            const size_t length = random() % 4 == 0 ? random() % 21 : 2 + 2 * (random() % 2);
            for (size_t k = 0; k < length; ++k) {
                const int32_t x = (int32_t(random() % 5) - 1) * U + (random() % 3 == 0 ? 7 : 0);
                const int8_t direction = random() % 2 ? 1 : -1;
                row.push_back(XCROSS{x, direction, uint8_t(k % 6)});
            }
        }
        KPTR<XSHELL> plain = copy_xshell(fast.get());
        normalize_xshell(fast.get());
        reference::normalize_xshell(plain.get());
        ASSERT_EQ(shell_difference(fast.get(), plain.get()), "") << "round " << round << ", sorted";
        nonzero_fill_xshell(fast.get());
        reference::nonzero_fill_xshell(plain.get());
        ASSERT_EQ(shell_difference(fast.get(), plain.get()), "") << "round " << round << ", filled";
    }
}

TEST(PixelPipeline, GlyphsBuiltOnSeveralThreadsAtOnceMatchOneThread)
{
    // Each thread converts, fills and filters every glyph with a filter of its own: no
    // conversion or kernel may see another's state.
    std::vector<OUTLINE> outlines;
    for (const char16_t* c = u"&Rg8W"; *c; ++c)
        outlines.push_back(glyph_outline("Liberation Sans", true, *c, 48.0));
    const COVERAGE_SETTINGS own[] = {{0, 3, 60}, {3, 3, 60}, {4, 4, 90}, {4, 1, 100}};
    auto build = [&](const COVERAGE_SETTINGS& f) {
        std::vector<std::vector<uint16_t>> grids;
        for (int pass = 0; pass < 20; ++pass)
            for (const OUTLINE& o : outlines) {
                double origin[2] = {0, 0};
                KPTR<XSHELL> s = make_xshell(o.xy, o.types, origin, 4.0, nullptr);
                nonzero_fill_xshell(s.get());
                const GRID g = grid_for(*s, 0.0);
                grids.push_back(shell_coverage(f, *s, g.width, g.height, g.tx, g.ty));
            }
        return grids;
    };
    std::vector<std::vector<std::vector<uint16_t>>> alone, together(std::size(own));
    for (const COVERAGE_SETTINGS& f : own)
        alone.push_back(build(f));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::size(own); ++t)
        threads.emplace_back([&, t] { together[t] = build(own[t]); });
    for (std::thread& t : threads)
        t.join();
    for (size_t t = 0; t < std::size(own); ++t)
        EXPECT_TRUE(together[t] == alone[t]) << "thread " << t;
}
