// The fast shell and coverage stages held to the plain ones over a large table: every
// letter of three typefaces at sizes from a few pixels to a few hundred, placed on whole
// and fractional pixels, drawn as designed and mirrored (every contour turned the other
// way), and outlines made at random with loops, holes, repeated points, contours of no
// area and curves shorter than a unit. Shells are compared crossing by crossing, grids
// sample by sample.
#include "pixel_reference.h"

#include "core/errors.h"
#include "render/coverage_filter.h"
#include "geometry/polydata.h"
#include "render/span_shapes.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace
{
std::string first_difference(const XSHELL* got, const XSHELL* want)
{
    if (!got || !want)
        return got == want ? "" : "one shell is null";
    if (got->left != want->left || got->top != want->top || got->right != want->right ||
        got->bottom != want->bottom || got->origin_x != want->origin_x || got->origin_y != want->origin_y)
        return "box or origin differs";
    if (got->RowCount() != want->RowCount())
        return "row counts differ";
    for (int32_t i = 0; i < got->RowCount(); ++i) {
        const XSHELL::ROW& g = got->rows[size_t(i)];
        const XSHELL::ROW& w = want->rows[size_t(i)];
        std::ostringstream out;
        if (g.size() != w.size()) {
            out << "row " << i << ": " << g.size() << " crossings, want " << w.size();
            return out.str();
        }
        for (size_t k = 0; k < g.size(); ++k)
            if (g[k].x != w[k].x || g[k].direction != w[k].direction || g[k].tag != w[k].tag) {
                out << "row " << i << " crossing " << k << ": x " << g[k].x << " want " << w[k].x;
                return out.str();
            }
    }
    return "";
}

struct OUTLINE {
    std::vector<float> xy;
    std::vector<uint8_t> types;
};

// A letter at a size in pixels, y down, moved by (dx, dy) pixels; mirrored left to right
// when asked, which turns every contour the other way.
OUTLINE letter(TFCHAR* ch, double pixels, double dx, double dy, bool mirrored)
{
    OUTLINE out;
    const POLYDATA* p = ch ? ch->GetOutline() : nullptr;
    if (!p)
        return out;
    const double scale = pixels / 2048.0;
    for (int32_t i = 0; i < p->Count(); ++i) {
        const double x = p->PointAt(i).x * scale;
        out.xy.push_back(float((mirrored ? -x : x) + dx));
        out.xy.push_back(float(-p->PointAt(i).y * scale + dy));
    }
    out.types = p->Types();
    return out;
}

// Both pipelines from outline to normalized shell, to filled shell and to coverage grid;
// a build that fails must fail in both with the same message.
void expect_same_pipeline(const OUTLINE& o, bool with_coverage, const std::string& what)
{
    SCOPED_TRACE(what);
    double origin_fast[2] = {0.25, -1.5}, origin_plain[2] = {0.25, -1.5};
    KPTR<XSHELL> fast, plain;
    QString fast_error, plain_error;
    try {
        fast = make_xshell(o.xy, o.types, origin_fast, 4.0, nullptr);
    } catch (const GLYPH_EXCEPTION& e) {
        fast_error = e.Text();
    }
    try {
        plain = reference::make_xshell(o.xy, o.types, origin_plain, 4.0, nullptr);
    } catch (const GLYPH_EXCEPTION& e) {
        plain_error = e.Text();
    }
    ASSERT_EQ(fast_error.toStdString(), plain_error.toStdString());
    if (!fast_error.isEmpty())
        return;
    ASSERT_EQ(first_difference(fast.get(), plain.get()), "") << "scan conversion";
    nonzero_fill_xshell(fast.get());
    reference::nonzero_fill_xshell(plain.get());
    ASSERT_EQ(first_difference(fast.get(), plain.get()), "") << "non-zero fill";
    if (!with_coverage)
        return;
    const COVERAGE_SETTINGS filter{1, 3, 60};
    const int32_t width = (fast->right + 15) / 4, height = (fast->bottom + 15) / 4;
    for (const auto& [tx, ty] : {std::pair{0, 0}, std::pair{3, 2}})
        ASSERT_EQ(shell_coverage(filter, *fast, width, height, tx, ty),
                  reference::shell_coverage(filter, *plain, width, height, tx, ty))
            << "coverage moved by " << tx << ", " << ty;
}
} // namespace

TEST(GlyphTableDifferential, EveryLetterOfThreeTypefacesMatchesThePlainPipeline)
{
    struct FACE {
        const char* family;
        bool bold;
    };
    const FACE faces[] = {{"Liberation Sans", true}, {"Liberation Serif", false}, {"DejaVu Sans", false}};
    struct PLACE {
        double pixels, dx, dy;
        bool mirrored;
    };
    // Tiny letters whose curves fit in a unit, text sizes, and a size far beyond a line's.
    const PLACE places[] = {{2.5, 0.0, 0.0, false},    {9.0, 0.37, 0.81, false}, {17.3, 0.5, 0.5, true},
                            {40.0, 0.0, 0.0, false},   {64.0, 0.13, 0.62, false}, {64.0, 0.0, 0.0, true},
                            {150.0, 0.91, 0.06, false}, {420.0, 0.25, 0.75, false}};
    int letters = 0;
    for (const FACE& face : faces) {
        TYPEFACE* typeface = find_typeface(QString::fromLatin1(face.family), face.bold);
        ASSERT_NE(typeface, nullptr) << face.family << " is not installed";
        for (char16_t code = 0x21; code < 0x180; ++code) {
            if (code >= 0x7F && code < 0xA1)
                continue;
            TFCHAR* ch = typeface->GetChar(code);
            if (!ch || !ch->GetOutline() || ch->GetOutline()->Count() == 0)
                continue;
            ++letters;
            for (const PLACE& p : places) {
                std::ostringstream name;
                name << face.family << " U+" << std::hex << int(code) << std::dec << " at " << p.pixels << " px + ("
                     << p.dx << ", " << p.dy << ")" << (p.mirrored ? " mirrored" : "");
                // The grids of the largest size cost more than they find.
                expect_same_pipeline(letter(ch, p.pixels, p.dx, p.dy, p.mirrored), p.pixels < 400.0, name.str());
                if (HasFatalFailure())
                    return;
            }
        }
    }
    EXPECT_GT(letters, 3 * 300);
}

TEST(GlyphTableDifferential, RandomOutlinesMatchThePlainPipeline)
{
    // Contours of random lines and curves: loops crossing themselves and each other,
    // contours inside others (holes, either way round), repeated points, contours of one
    // point or of no area, curves within a unit, and points on half pixels.
    std::mt19937 random(41);
    auto coordinate = [&](float span) {
        const float v = float(random() % 4096) / 4096.0f * span;
        return random() % 5 == 0 ? std::round(v * 2.0f) / 2.0f : v;   // half pixels often
    };
    for (int shape = 0; shape < 3000; ++shape) {
        const float span = shape % 3 == 0 ? 3.0f : shape % 3 == 1 ? 40.0f : 300.0f;
        OUTLINE o;
        const int contours = 1 + int(random() % 4);
        for (int c = 0; c < contours; ++c) {
            const size_t first = o.xy.size();
            float x = coordinate(span), y = coordinate(span);
            o.xy.insert(o.xy.end(), {x, y});
            o.types.push_back(POLYDATA::pt_moveto);
            const int segments = int(random() % 9);
            for (int s = 0; s < segments; ++s) {
                const unsigned kind = random() % 6;
                if (kind == 0) {   // the same point again
                    o.xy.insert(o.xy.end(), {x, y});
                    o.types.push_back(POLYDATA::pt_lineto);
                } else if (kind < 3) {
                    x = coordinate(span);
                    y = kind == 2 ? y : coordinate(span);   // horizontal now and then
                    o.xy.insert(o.xy.end(), {x, y});
                    o.types.push_back(POLYDATA::pt_lineto);
                } else {
                    const float reach = kind == 3 ? 0.6f : span;   // a curve within a unit
                    for (int k = 0; k < 3; ++k) {
                        x = std::clamp(kind == 3 ? x + coordinate(reach) - reach / 2 : coordinate(span), 0.0f, span);
                        y = std::clamp(kind == 3 ? y + coordinate(reach) - reach / 2 : coordinate(span), 0.0f, span);
                        o.xy.insert(o.xy.end(), {x, y});
                        o.types.push_back(POLYDATA::pt_bezierto);
                    }
                }
            }
            if (random() % 4 != 0) {   // most contours are closed back to their start
                o.xy.insert(o.xy.end(), {o.xy[first], o.xy[first + 1]});
                o.types.push_back(POLYDATA::pt_lineto);
            }
            if (!o.types.empty())
                o.types.back() = uint8_t(o.types.back() | (random() % 2 ? POLYDATA::pt_closefigure : 0));
        }
        expect_same_pipeline(o, shape % 10 == 0, "random shape " + std::to_string(shape));
        if (HasFatalFailure())
            return;
    }
}
