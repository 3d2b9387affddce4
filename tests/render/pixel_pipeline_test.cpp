// The fast pixel pipeline held to the plain one (pixel_reference.cpp) byte for byte: shells
// crossing by crossing (position, direction, order tag), coverage grids sample by sample and
// blurred grids after every window, over a table of glyphs, sizes, filters, translations,
// edges and blurs, and over shapes built to meet the corner cases of each stage.
#include "pixel_reference.h"

#include "core/errors.h"
#include "render/coverage_filter.h"
#include "render/polydata.h"
#include "render/shells.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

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
