#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/rescalable.h"
#include "render/curve_tracer.h"
#include "pixels/fbuf.h"
#include "geometry/polydata.h"
#include "pixels/video_raster.h"

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

namespace
{
// A world of 600 x 600: a text line is 100 world units, 2048 outline units.
constexpr double world_side = 600.0;
constexpr double outline_per_world = 2048.0 / 100.0;

FBUF* bitmap(int width, int height, const std::function<bool(int, int)>& inked)
{
    auto* buffer = new FBUF(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            buffer->SetPixel(x, y, inked(x, y) ? 0xFFFFFFFFu : 0x00000000u);
    return buffer;
}

// The figures of an outline: each from its move to the point before the next move.
std::vector<std::vector<int>> figures(const POLYDATA& outline)
{
    std::vector<std::vector<int>> result;
    for (int i = 0; i < outline.Count(); ++i) {
        if (outline.TypeAt(i) == POLYDATA::pt_moveto)
            result.emplace_back();
        if (!result.empty())
            result.back().push_back(i);
    }
    return result;
}

// The outline filled back into a picture of the raster's size, antialiased; its coverage sum
// in pixels.
double filled_area(const POLYDATA& outline, int width, int height, QImage* picture = nullptr)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        // outline units -> world -> pixels (y down)
        const double world = 1.0 / outline_per_world;
        painter.setTransform(QTransform(world * width / world_side, 0, 0, -world * height / world_side, width / 2.0,
                                        height / 2.0));
        outline.Fill(painter);
    }
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            sum += qAlpha(image.pixel(x, y)) / 255.0;
    if (picture)
        *picture = image;
    return sum;
}

DPOINT times(DPOINT p, double factor)
{
    return {p.x * factor, p.y * factor};
}

DPOINT bezier_point(const std::array<DPOINT, 4>& p, double t)
{
    const double s = 1 - t;
    return times(p[0], s * s * s) + times(p[1], 3 * t * s * s) + times(p[2], 3 * t * t * s) + times(p[3], t * t * t);
}

// Every point of the outline's lines and curves, sampled finely, in outline units.
std::vector<DPOINT> sampled(const POLYDATA& outline)
{
    std::vector<DPOINT> points;
    DPOINT last;
    for (int i = 0; i < outline.Count(); ++i) {
        const DPOINT p(outline.PointAt(i).x, outline.PointAt(i).y);
        if (outline.TypeAt(i) == POLYDATA::pt_bezierto) {
            const std::array<DPOINT, 4> curve = {last, p, DPOINT(outline.PointAt(i + 1).x, outline.PointAt(i + 1).y),
                                                 DPOINT(outline.PointAt(i + 2).x, outline.PointAt(i + 2).y)};
            for (int k = 1; k <= 32; ++k)
                points.push_back(bezier_point(curve, k / 32.0));
            last = curve[3];
            i += 2;
            continue;
        }
        if (outline.TypeAt(i) == POLYDATA::pt_lineto)
            for (int k = 1; k < 32; ++k)
                points.push_back(last + times(p - last, k / 32.0));
        points.push_back(p);
        last = p;
    }
    return points;
}
} // namespace

// One row per bitmap: what the tracer makes of it.
TEST(CurveTracer, BitmapsGiveTheirContours)
{
    struct CASE {
        const char* name;
        int side;
        std::function<bool(int, int)> inked;
        int figures;                 // 0: no outline
        std::vector<uint8_t> types;  // when given, the outline's point types exactly
    };
    const uint8_t move = POLYDATA::pt_moveto, line = POLYDATA::pt_lineto;
    const std::vector<CASE> cases = {
        {"square of 10 x 10 is a move and four lines", 10, [](int, int) { return true; }, 1,
         {move, line, line, line, line}},
        {"square inside a larger bitmap", 20, [](int x, int y) { return x >= 5 && x < 15 && y >= 3 && y < 13; }, 1,
         {move, line, line, line, line}},
        {"ring is two closed contours", 40,
         [](int x, int y) {
             const double r = std::hypot(x - 19.5, y - 19.5);
             return r <= 18 && r >= 9;
         },
         2, {}},
        {"two squares apart are two contours", 30, [](int x, int y) { return y >= 4 && y < 14 && (x < 10 || x >= 18); },
         2, {}},
        {"lone pixel gives nothing", 9, [](int x, int y) { return x == 4 && y == 4; }, 0, {}},
        {"blank bitmap gives nothing", 9, [](int, int) { return false; }, 0, {}},
        {"a pair of pixels (three points) gives nothing", 9, [](int x, int y) { return y == 4 && x >= 3 && x < 5; }, 0,
         {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> buffer = bitmap(c.side, c.side, c.inked);
        CURVE_TRACER tracer = CURVE_TRACER::ForCharacters();
        tracer.SetWorld(world_side, world_side);
        KPTR<POLYDATA> outline = tracer.Trace(*buffer, c.side, c.side, nullptr, 20);
        EXPECT_TRUE(tracer.Error().isEmpty()) << tracer.Error().toStdString();
        if (c.figures == 0) {
            EXPECT_FALSE(outline);
            continue;
        }
        ASSERT_TRUE(outline);
        const auto found = figures(*outline);
        EXPECT_EQ(int(found.size()), c.figures);
        for (const auto& figure : found) {
            // Every contour closed: its last point is its move.
            EXPECT_EQ(outline->PointAt(figure.front()), outline->PointAt(figure.back()));
            EXPECT_GE(figure.size(), 4u);
        }
        if (!c.types.empty())
            EXPECT_EQ(outline->Types(), c.types);
    }
}

// The square's corners are the centres of its corner pixels, in outline units (2048 a text
// line, y up, the world's centre at 0).
TEST(CurveTracer, SquareCornersLieOnTheEdgePixelCentres)
{
    KPTR<FBUF> buffer = bitmap(10, 10, [](int, int) { return true; });
    CURVE_TRACER tracer = CURVE_TRACER::ForCharacters();
    tracer.SetWorld(world_side, world_side);
    KPTR<POLYDATA> outline = tracer.Trace(*buffer, 10, 10, nullptr, 20);
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->Count(), 5);
    // A pixel is 60 world units; the corner pixels' centres lie 270 from the middle.
    const int32_t low = int32_t(-270 * outline_per_world + 0.5), high = int32_t(270 * outline_per_world + 0.5);
    EXPECT_EQ(low, -5529);
    EXPECT_EQ(high, 5530);
    std::vector<POLYDATA::POINT> corners(outline->Points().begin(), outline->Points().begin() + 4);
    for (const POLYDATA::POINT& expected :
         {POLYDATA::POINT{low, high}, POLYDATA::POINT{high, high}, POLYDATA::POINT{high, low}, POLYDATA::POINT{low, low}})
        EXPECT_NE(std::find(corners.begin(), corners.end(), expected), corners.end())
            << expected.x << ", " << expected.y;
}

// A rectangle limits the pixels followed; the raster size maps pixels to the world.
TEST(CurveTracer, RectangleAndRasterBoundTheTrace)
{
    KPTR<FBUF> buffer = bitmap(20, 20, [](int, int) { return true; });
    CURVE_TRACER tracer = CURVE_TRACER::ForCharacters();
    tracer.SetWorld(world_side, world_side);
    const INT_RECT left_half(0, 0, 10, 20);
    KPTR<POLYDATA> outline = tracer.Trace(*buffer, 20, 20, &left_half, 20);
    ASSERT_TRUE(outline);
    const INT_RECT bounds = outline->GetBounds(true);
    // Pixel centres 0.5 .. 9.5 of 20 pixels of 30 world units each.
    EXPECT_EQ(bounds.left, int32_t((0.5 * 30 - 300) * outline_per_world + 0.5));
    EXPECT_EQ(bounds.right, int32_t((9.5 * 30 - 300) * outline_per_world + 0.5));
    // A threshold above every alpha leaves nothing.
    EXPECT_FALSE(tracer.Trace(*buffer, 20, 20, nullptr, 256));
    // A raster of no size is refused rather than dividing by it.
    EXPECT_FALSE(tracer.Trace(*buffer, 0, 20, nullptr, 20));
    EXPECT_FALSE(tracer.Error().isEmpty());
}

// A contour of 10,000 points ends the trace with the message and no outline; one point fewer
// is traced. A line of n pixels is followed out and back: 2n - 1 points.
TEST(CurveTracer, ContourPointLimit)
{
    struct CASE {
        int length;
        bool traced;
    };
    for (const CASE& c : {CASE{5000, true}, CASE{5001, false}}) {
        SCOPED_TRACE(c.length);
        KPTR<FBUF> buffer = bitmap(c.length, 3, [](int, int y) { return y == 1; });
        CURVE_TRACER tracer = CURVE_TRACER::ForCharacters();
        tracer.SetWorld(world_side, world_side);
        KPTR<POLYDATA> outline = tracer.Trace(*buffer, c.length, 3, nullptr, 20);
        EXPECT_EQ(bool(outline), c.traced);
        EXPECT_EQ(tracer.Error(), c.traced ? QString() : QStringLiteral("Exceeded max # of points"));
    }
}

// Traced letters filled back cover the area their edge pixels' centres enclose: a disc of
// radius r traced through the centres of its edge pixels is a disc of about r - 1/2.
TEST(CurveTracer, FilledBackDiscKeepsItsArea)
{
    for (const double radius : {12.0, 40.0, 110.0}) {
        SCOPED_TRACE(radius);
        const int side = int(2 * radius) + 8;
        const double centre = side / 2.0;
        KPTR<FBUF> buffer =
            bitmap(side, side, [&](int x, int y) { return std::hypot(x + 0.5 - centre, y + 0.5 - centre) <= radius; });
        CURVE_TRACER tracer = CURVE_TRACER::ForCharacters();
        tracer.SetWorld(world_side, world_side);
        KPTR<POLYDATA> outline = tracer.Trace(*buffer, side, side, nullptr, 20);
        ASSERT_TRUE(outline);
        EXPECT_EQ(figures(*outline).size(), 1u);
        const double expected = M_PI * (radius - 0.5) * (radius - 0.5);
        EXPECT_NEAR(filled_area(*outline, side, side), expected, expected * 0.01);
    }
}

// The point-sequence entry (in the current world): every point of the fitted curve within the
// tolerance (plus the rounding to outline units) of the shape sampled. Shapes are drawn in
// text lines, 2048 outline units each.
TEST(CurveTracer, FitCurvePointsStaysWithinTolerance)
{
    struct CASE {
        const char* name;
        std::function<DPOINT(double)> shape;   // t in [0, 1], text lines
        double distance_tolerance;             // a fraction of a text line
        bool closed_mode;
        std::function<double(DPOINT)> distance;   // from the shape, outline units
        int samples;
    };
    const auto circle_distance = [](DPOINT p) { return std::fabs(std::hypot(p.x, p.y) - 2048); };
    const auto circle = [](double t) { return DPOINT(std::cos(2 * M_PI * t), std::sin(2 * M_PI * t)); };
    const std::vector<CASE> cases = {
        {"closed circle", circle, 0.01, true, circle_distance, 200},
        {"half circle, open", [](double t) { return DPOINT(std::cos(M_PI * t), std::sin(M_PI * t)); }, 0.01, false,
         circle_distance, 120},
        {"circle, tight tolerance", circle, 0.002, true, circle_distance, 400},
        {"straight line", [](double t) { return DPOINT(-1.5 + 3 * t, 0.2); }, 0.01, false,
         [](DPOINT p) { return std::fabs(p.y - 0.2 * 2048); }, 50},
    };
    // The world of a fresh run: another test of this program may have left the video world changed.
    reset_video_world();
    set_default_world(720, 486, 640.0, 480.0);
    const double line = current_world_box().Height() / 6;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DPOINT> points;
        for (int i = 0; i <= c.samples; ++i)
            points.push_back(times(c.shape(double(i) / c.samples), line));
        KPTR<POLYDATA> outline = fit_curve_points(points, c.closed_mode, c.distance_tolerance, 3, 0.009, 15);
        ASSERT_TRUE(outline);
        EXPECT_EQ(outline->TypeAt(0), POLYDATA::pt_moveto);
        // Smoothing moves a sampled curve inward by a little; the fit then stays within tolerance.
        const double limit = c.distance_tolerance * 2048 * 1.5 + 2;
        double worst = 0;
        for (const DPOINT& p : sampled(*outline))
            worst = std::max(worst, c.distance(p));
        EXPECT_LE(worst, limit);
        // A fit, not the points again: far fewer points than were sampled.
        EXPECT_LT(outline->Count(), c.samples / 4) << outline->Count();
        if (c.closed_mode)
            EXPECT_EQ(outline->Points().front(), outline->Points().back());
    }
    // Too few points give nothing.
    EXPECT_FALSE(fit_curve_points({{0, 0}, {1, 1}, {2, 2}}, false, 0.01, 3, 0.009, 15));
}

// A numeric failure is an error with no outline, never a partial one or a trap.
TEST(CurveTracer, PointsThatAreNotNumbersAreRefused)
{
    CURVE_TRACER tracer(0.01, 3, 0.009, 15, false, false, true);
    tracer.SetWorld(world_side, world_side);
    std::vector<DPOINT> points = {{0, 0}, {10, 0}, {NAN, 5}, {20, 10}, {30, 10}};
    EXPECT_FALSE(tracer.FitPoints(points, false));
    EXPECT_EQ(tracer.Error(), QStringLiteral("Floating point invalid operation"));
    points[2] = {15, 5};
    EXPECT_TRUE(tracer.FitPoints(points, false));
    EXPECT_TRUE(tracer.Error().isEmpty());
}
