// The ramp's two pixel fillers: the four-corner blend (limits, dither, the rows and columns
// it writes, the noise table's cursor), the highlight band (its width and profile, held to
// the band's rule measured pixel by pixel), and the blend held against ImageMagick's
// bilinear sparse colour of the same corners.
#include "pixels/ramp_rasterizer.h"

#include "pixels/fbuf.h"
#include "support/tool_locale.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace
{
// Neither 0 nor any colour the cases expect, so a pixel the fill never touched can be told from
// one it cleared to 0.
constexpr uint32_t marker = 0x12345678u;

// RGBA takes blue first, so the arguments are turned round here and callers can write red, green,
// blue.
RGBA opaque(uint8_t red, uint8_t green, uint8_t blue)
{
    return RGBA(blue, green, red, 255);
}

// Shift 24 reads alpha, 16 red, 8 green and 0 blue.
uint32_t byte_of(uint32_t pixel, int shift)
{
    return (pixel >> shift) & 255u;
}

QUAD rect_quad(int left, int top, int right, int bottom)
{
    QUAD q;
    q.SetFromRect(INT_RECT(left, top, right, bottom));
    return q;
}

KPTR<FBUF> filled(int width, int height, uint32_t colour = marker)
{
    KPTR<FBUF> buffer(new FBUF(width, height));
    buffer->Fill(colour);
    return buffer;
}

// The band's distance as its rule states it: the foot of the perpendicular on the centre
// line, horizontal distances weighted by the factor.
double band_rule_distance(double direction, double factor, double dx, double dy)
{
    // A level line has m = 0, and 1 / m below would divide by zero. The distance is then purely
    // vertical, so the factor plays no part.
    if (std::fabs(direction) < 1e-16)
        return std::fabs(dy);
    // The tangent of 90 degrees has no finite value, so the upright line is answered directly: all
    // of the distance is horizontal and all of it is weighted.
    if (std::fabs(90.0 - direction) < 1e-16)
        return std::fabs(dx) * factor;
    // The centre line is y = m * x through the origin, and (t, t * m) is the foot of the
    // perpendicular from (dx, dy). For direction 45, factor 0.75 and the point (4, 0), m is 1 and
    // t is 2, so the foot is (2, 2). The distance is sqrt(2 * 2 + 1.5 * 1.5) = 2.5, where the
    // unweighted one would be about 2.83.
    const double m = std::tan(direction * std::numbers::pi / 180.0);
    const double t = (dx / m + dy) / (1.0 / m + m);
    return std::sqrt((dy - t * m) * (dy - t * m) + ((dx - t) * factor) * ((dx - t) * factor));
}
} // namespace

TEST(RampRasterizer, FillsFollowTheirCorners)
{
    struct CASE {
        const char* name;
        int width, height;
        QUAD quad;
        RGBA corners[4];   // bottom-left, bottom-right, top-right, top-left
        std::function<void(const FBUF&)> check;
    };
    const RGBA white(255, 255, 255, 255);
    const std::vector<CASE> cases = {
        {"columns outside the quad are cleared", 60, 10, rect_quad(20, 0, 40, 10), {white, white, white, white},
         [](const FBUF& b) {
             for (int y = 0; y < b.Height(); ++y)
                 for (int x = 0; x < b.Width(); ++x) {
                     // Both side columns belong to the fill: 20 to 40 is 21 columns. The others
                     // must be 0 and not the marker, so the fill has to write the whole row and
                     // not just the quad's part of it.
                     const bool inside = x >= 20 && x <= 40;
                     EXPECT_EQ(b.GetPixel(x, y) == 0, !inside) << x << "," << y;
                 }
         }},
        {"rows the quad does not reach keep what they held", 20, 30, rect_quad(0, 10, 20, 20),
         {white, white, white, white},
         [](const FBUF& b) {
             // Unlike the columns, the lower edge is left out: rows 10 to 19 are written and row
             // 20 still holds the marker.
             for (int y = 0; y < b.Height(); ++y)
                 EXPECT_EQ(b.GetPixel(5, y) == marker, y < 10 || y >= 20) << y;
         }},
        {"translucent corners dither the key and keep colour under it", 50, 6, rect_quad(0, 0, 50, 6),
         {RGBA(100, 100, 100, 100), RGBA(110, 110, 110, 110), RGBA(110, 110, 110, 110), RGBA(100, 100, 100, 100)},
         [](const FBUF& b) {
             int turns = 0;
             for (int y = 0; y < b.Height(); ++y)
                 for (int x = 0; x < b.Width(); ++x) {
                     const uint32_t p = b.GetPixel(x, y);
                     const uint32_t alpha = byte_of(p, 24);
                     EXPECT_GE(alpha, 100u);
                     // The corners end at 110, and the dither may lift a value by one more.
                     EXPECT_LE(alpha, 111u);
                     // Colours are stored already multiplied by alpha, so none may exceed the
                     // alpha of its own pixel.
                     for (int shift : {0, 8, 16})
                         EXPECT_LE(byte_of(p, shift), alpha);
                     // Alpha climbs only 10 levels over 50 columns, so without noise it would
                     // never fall from one column to the next. Each fall counted here is the
                     // dither at work.
                     if (x > 0 && alpha < byte_of(b.GetPixel(x - 1, y), 24))
                         ++turns;
                 }
             // A slow rise: the noise turns it back here and there.
             EXPECT_GT(turns, 10);
         }},
        {"a slanted quad blends along its sides", 40, 40,
         [] {
             // The points go in the same order as the corner colours: bottom-left, bottom-right,
             // top-right, top-left, with y growing downwards.
             QUAD q;
             q.p[0] = IPOINT(0, 40);
             q.p[1] = IPOINT(30, 40);
             q.p[2] = IPOINT(40, 0);
             q.p[3] = IPOINT(10, 0);
             return q;
         }(),
         {opaque(0, 0, 0), opaque(0, 0, 0), opaque(254, 254, 254), opaque(254, 254, 254)},
         [](const FBUF& b) {
             // Dark at the bottom, light at the top; clear beside the slanted sides.
             EXPECT_LT(byte_of(b.GetPixel(15, 38), 16), 16u);
             EXPECT_GT(byte_of(b.GetPixel(25, 1), 16), 240u);
             // At row 1 the left side stands at x = 9.75, and at row 38 the right side stands at x
             // = 30.5, so both pixels checked here lie outside the quad on rows it reaches.
             EXPECT_EQ(b.GetPixel(1, 1), 0u);
             EXPECT_EQ(b.GetPixel(38, 38), 0u);
         }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> buffer = filled(c.width, c.height);
        // With true as the last argument the constructor carries the fill through to its end, so
        // the state and the pixels can be checked straight away.
        RAMP_RASTERIZER rasterizer(buffer.get(), c.quad, c.corners[0], c.corners[1], c.corners[2], c.corners[3], true);
        EXPECT_EQ(rasterizer.State(), RAMP_RASTERIZER::finished);
        c.check(*buffer);
    }
}

TEST(RampRasterizer, CornersAreHeldTo254AndOpaqueOnesKeyAt255)
{
    // No step is taken here, so the corners read back below show that the limit is applied on
    // construction.
    KPTR<FBUF> buffer = filled(8, 4);
    RAMP_RASTERIZER rasterizer(buffer.get(), rect_quad(0, 0, 8, 4), RGBA(255, 255, 255, 255), RGBA(0, 255, 255, 255),
                               RGBA(255, 0, 0, 255), RGBA(255, 255, 255, 128), false);
    EXPECT_EQ(rasterizer.Corner(0), RGBA(254, 254, 254, 254));
    EXPECT_EQ(rasterizer.Corner(1), RGBA(0, 254, 254, 254));
    // Each channel is limited on its own: alpha 128 stays as given, and the colours drop to 254
    // but are not pulled down to the alpha.
    EXPECT_EQ(rasterizer.Corner(3), RGBA(254, 254, 254, 128));
}

TEST(RampRasterizer, StepsFillOneRowEachAndEndAsARunDoes)
{
    const QUAD quad = rect_quad(3, 2, 37, 19);
    KPTR<FBUF> at_once = filled(40, 21);
    // The temporary is gone after this statement; the finished pixels stay in the buffer.
    RAMP_RASTERIZER(at_once.get(), quad, opaque(200, 0, 0), opaque(0, 200, 0), opaque(0, 0, 200),
                    RGBA(50, 50, 50, 90), true);
    KPTR<FBUF> stepped = filled(40, 21);
    RAMP_RASTERIZER rasterizer(stepped.get(), quad, opaque(200, 0, 0), opaque(0, 200, 0), opaque(0, 0, 200),
                               RGBA(50, 50, 50, 90), false);
    int steps = 0;
    // Only calls that return non-zero are counted. For 21 rows that makes 23, and the call after
    // them returns 0 and ends the loop.
    while (rasterizer.Step() != 0)
        ++steps;
    // The set-up, one step a row of the buffer, and the step that finds the rows ended.
    EXPECT_EQ(steps, 1 + 21 + 1);
    // The whole buffer is compared, including the rows and columns outside the quad. With dither
    // in play, the two fills agree only if both walk the noise table from the same entry.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(stepped->GetPixel(x, y), at_once->GetPixel(x, y)) << x << "," << y;
}

TEST(RampRasterizer, TheNoiseCursorRestartsByItsOverhangAndNeverLeavesTheTable)
{
    // A flat grey of 100 shows the noise: 101 where the entry's top bit is set. Rows of
    // 30000 start at entries 0, 10000, 20000 and 30000; the last one runs past the end of
    // the table and carries on from its start.
    const int width = 30000;
    KPTR<FBUF> buffer = filled(width, 4);
    const RGBA grey(100, 100, 100, 255);
    RAMP_RASTERIZER(buffer.get(), rect_quad(0, 0, width, 4), grey, grey, grey, grey, true);
    const uint16_t* table = GetNoiseTable();
    // Each start is the overhang of a row that would not fit in the 50000 entries. After row 0 the
    // cursor is at 30000, and 30000 + 30000 is 10000 too many, so row 1 starts at 10000. It ends
    // at 40000, which gives 20000 for row 2, and so on.
    const int starts[4] = {0, 10000, 20000, 30000};
    for (int y = 0; y < 4; ++y) {
        int wrong = 0;
        for (int x = 0; x < width; ++x) {
            // In row 3 the index reaches 50000 at x = 20000, and the remainder takes it back to
            // entry 0.
            const uint32_t expected = 100u + (table[(starts[y] + x) % 50000] >= 32768 ? 1u : 0u);
            // Misses are counted so that a broken row gives one failure and not up to 30000.
            wrong += byte_of(buffer->GetPixel(x, y), 16) != expected ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0) << "row " << y;
    }
}

TEST(HilightBand, WidthsAndTheProfile)
{
    // (The rules' own cases of directions and widths stand in ramp_cases_test.cpp.)
    struct CASE {
        const char* name;
        // The direction passed in, the direction the band should report, and the width passed in;
        // the width below is the whole number the band should settle on.
        double given, stored, width_given;
        int width;
    };
    const CASE cases[] = {
        {"720 is 0", 720.0, 0.0, 3.5, 4},
        {"a width below 2 becomes 2", 30.0, 30.0, 0.3, 2},
        {"a wide band", 200.0, 200.0, 40.4, 40},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> buffer = filled(80, 60);
        HILIGHT_BAND band(buffer.get(), 0.75, rect_quad(0, 0, 80, 60), 40.0, 30.0, c.given, c.width_given,
                          RGBA(255, 255, 255, 255), false);
        band.Step();   // the set-up makes the profile
        EXPECT_EQ(band.Direction(), c.stored);
        EXPECT_EQ(band.Width(), c.width);
        // The profile holds four entries for each pixel of width, one per quarter pixel of
        // distance: 16 entries for a width of 4.
        ASSERT_EQ(band.Profile().size(), size_t(4 * c.width));
        // The colour itself on the centre line, fading outwards.
        EXPECT_EQ(band.Profile()[0], RGBA(255, 255, 255, 255));
        for (size_t i = 1; i < band.Profile().size(); ++i)
            EXPECT_LE(band.Profile()[i].alpha, band.Profile()[i - 1].alpha);
    }
}

TEST(HilightBand, EqualsItsRuleMeasuredPixelByPixel)
{
    // The band measures each row's reach and each pixel once; the rule measures every
    // pixel of the quad from scratch. The pixels must agree.
    struct CASE {
        double direction, factor, width, cx, cy;
    };
    // Directions 0 and 90 take the rule's two special branches, while 270 is an upright line that
    // goes through the general formula. The centre (0, 0) lies outside the quad, and the factors
    // include 1.0 and one above it.
    const CASE cases[] = {{45.0, 0.75, 6.0, 40.0, 30.0},  {106.0, 0.9, 5.0, 31.5, 22.0}, {0.0, 0.75, 9.0, 20.0, 44.5},
                          {90.0, 0.8, 3.0, 55.0, 10.0},   {315.0, 1.0, 12.0, 0.0, 0.0},  {270.0, 0.75, 4.0, 70.0, 50.0},
                          {179.5, 0.75, 7.0, 35.0, 35.0}, {30.0, 1.2, 40.0, 10.0, 50.0}};
    // No side is level or upright, so the band's reach has to be cut at a different place from row
    // to row.
    QUAD quad;
    quad.p[0] = IPOINT(2, 58);
    quad.p[1] = IPOINT(70, 55);
    quad.p[2] = IPOINT(78, 3);
    quad.p[3] = IPOINT(5, 1);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.direction);
        KPTR<FBUF> ours = new FBUF(80, 60);
        KPTR<FBUF> rule = new FBUF(80, 60);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                // About one pixel in seven is wholly empty, to exercise the branch that copies the
                // profile entry. The rest run through many alphas over colour bytes of 16. At (1,
                // 1) the alpha is 8, less than the colours, hence the clamp before both buffers
                // get the same word.
                const uint32_t p = (x * 3 + y * 5) % 7 == 0 ? 0u : uint32_t((x * 7 + y) % 256) << 24 | 0x101010u;
                const RGBA clamped = [&] {
                    RGBA v = RGBA::FromWord(p);
                    v.ClampToAlpha();
                    return v;
                }();
                ours->SetPixel(x, y, clamped.Word());
                rule->SetPixel(x, y, clamped.Word());
            }
        const RGBA colour(230, 200, 180, 240);
        HILIGHT_BAND band(ours.get(), c.factor, quad, c.cx, c.cy, c.direction, c.width, colour, true);

        // This band only supplies the profile. Stepping it further would draw into the buffer that
        // the loop below blends by hand, and the band would be laid on twice.
        HILIGHT_BAND profile_only(rule.get(), c.factor, quad, c.cx, c.cy, c.direction, c.width, colour, false);
        profile_only.Step();
        const std::vector<RGBA> profile = profile_only.Profile();
        for (int r = 0; r < 60; ++r) {
            // The quad's sides at the row.
            double left = 1e9, right = -1e9;
            bool met = false;
            for (int i = 0; i < 4; ++i) {
                IPOINT a = quad.p[i], b = quad.p[(i + 1) & 3];
                // The upper end goes first, so the range test and the interpolation work whichever
                // way the side runs.
                if (a.y > b.y)
                    std::swap(a, b);
                if (r < a.y || r > b.y)
                    continue;
                // The side from (70, 55) to (78, 3) at row 29 gives 78 + 26 * -8 / 52 = 74. A
                // level side would divide by zero, so it offers its end point instead.
                const double x = b.y == a.y ? a.x : a.x + double(r - a.y) * (b.x - a.x) / (b.y - a.y);
                left = std::min(left, x);
                right = std::max(right, x);
                met = true;
            }
            if (!met)
                continue;
            // Only whole columns between the sides count, so the left bound rounds up and the
            // right one down.
            for (int col = int(std::ceil(left)); col <= int(std::trunc(right)); ++col) {
                // Rows grow downwards but the direction is measured with y upwards, so the
                // vertical distance is centre minus row.
                const double d = band_rule_distance(std::fmod(c.direction + 360.0, 360.0), c.factor, col - c.cx,
                                                    c.cy - r);
                // The distance is rounded to the nearest quarter pixel: 2.5 picks entry 10, and
                // 1.2 picks entry 5.
                const int64_t index = int64_t(std::trunc(d * 4.0 + 0.5));
                if (index >= int64_t(profile.size()) || profile[size_t(index)].alpha == 0)
                    continue;
                const RGBA e = profile[size_t(index)];
                RGBA p = RGBA::FromWord(rule->GetPixel(col, r));
                if (p.alpha == 0) {
                    rule->SetPixel(col, r, e.Word());
                    continue;
                }
                // The product is rounded up before it is taken off. Alpha 100 under an entry of
                // 240 gives 100 - 94 + 240 = 246. From 254 upwards the result is simply 255.
                p.alpha = p.alpha < 254 ? uint8_t(p.alpha - ((e.alpha * p.alpha + 255) >> 8) + e.alpha) : 255;
                // The old colour is scaled by what the entry lets through, and the entry's own
                // colour is added unscaled, as it already carries its alpha. A red of 16 under an
                // entry alpha of 100 keeps 16 * 155 >> 8 = 9.
                p.red = uint8_t((p.red * (255 - e.alpha) >> 8) + e.red);
                p.green = uint8_t((p.green * (255 - e.alpha) >> 8) + e.green);
                p.blue = uint8_t((p.blue * (255 - e.alpha) >> 8) + e.blue);
                rule->SetPixel(col, r, p.Word());
            }
        }
        int different = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x)
                different += ours->GetPixel(x, y) != rule->GetPixel(x, y) ? 1 : 0;
        EXPECT_EQ(different, 0);
    }
}

TEST(RampRasterizer, StaysWithinTwoLevelsOfImageMagicksBilinearSparseColour)
{
    // ImageMagick itself, never a wrapper that may stand in front of it on the path.
    const QString imagemagick = QStringLiteral("/usr/bin/convert");
    // A missing tool fails the test; it is not skipped, so the comparison cannot drop out
    // unnoticed.
    if (!QFileInfo(imagemagick).isExecutable())
        GTEST_FAIL() << imagemagick.toStdString() << " is not installed (scripts/setup.sh installs it)";
    struct CASE {
        int width, height;
        RGBA tl, tr, bl, br;
    };
    const CASE cases[] = {
        {64, 48, opaque(255, 0, 0), opaque(0, 255, 0), opaque(0, 0, 255), opaque(255, 255, 255)},
        {200, 30, opaque(10, 20, 30), opaque(250, 200, 150), opaque(128, 64, 32), opaque(0, 0, 0)},
        {33, 77, opaque(191, 0, 0), opaque(191, 0, 0), opaque(0, 0, 191), opaque(0, 0, 191)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        KPTR<FBUF> ours = filled(c.width, c.height);
        // The table lists the top corners first, but the rasterizer wants bottom-left,
        // bottom-right, top-right, top-left.
        RAMP_RASTERIZER(ours.get(), rect_quad(0, 0, c.width, c.height), c.bl, c.br, c.tr, c.tl, true);
        // The corners as the rasteriser holds them, where its rows and columns sample.
        const auto colour = [](const RGBA& p) {
            const auto limit = [](int v) { return std::min(v, 254); };
            return QStringLiteral("rgb(%1,%2,%3)").arg(limit(p.red)).arg(limit(p.green)).arg(limit(p.blue));
        };
        // The colours are pinned half a row above the first row and half a row above the lower
        // edge: y runs from -0.5 to 47.5 for a height of 48. Row y then lies (y + 0.5) / height of
        // the way down, while column x lies x / width across, with no half step.
        const QString points = QStringLiteral("0,-0.5 %1 %2,-0.5 %3 0,%4 %5 %2,%4 %6")
                                   .arg(colour(c.tl))
                                   .arg(c.width)
                                   .arg(colour(c.tr))
                                   .arg(c.height - 0.5)
                                   .arg(colour(c.bl))
                                   .arg(colour(c.br));
        QProcess process;
        pin_tool_locale(process);
        // The output is bare red, green and blue bytes on standard output, with no header, row
        // after row.
        process.start(imagemagick, {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(c.width).arg(c.height),
                                    QStringLiteral("xc:black"), QStringLiteral("-sparse-color"),
                                    QStringLiteral("Bilinear"), points, QStringLiteral("-depth"), QStringLiteral("8"),
                                    QStringLiteral("rgb:-")});
        ASSERT_TRUE(process.waitForFinished(120000)) << "convert did not finish";
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QByteArray theirs = process.readAllStandardOutput();
        // The loop below reads through a raw pointer, so a short output has to stop the test here.
        ASSERT_EQ(theirs.size(), qsizetype(c.width) * c.height * 3);
        double sum = 0.0;
        int count = 0, worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint32_t p = ours->GetPixel(x, y);
                const uchar* t = reinterpret_cast<const uchar*>(theirs.constData()) + (size_t(y) * c.width + x) * 3;
                const int diffs[3] = {int(byte_of(p, 16)) - t[0], int(byte_of(p, 8)) - t[1], int(byte_of(p, 0)) - t[2]};
                for (int d : diffs) {
                    worst = std::max(worst, std::abs(d));
                    // The sign is kept, so the mean shows a lean to one side that the worst
                    // difference alone would hide.
                    sum += d;
                    ++count;
                }
            }
        EXPECT_LE(worst, 2);
        // The dither adds to a value and never takes away, so the fill should lie slightly above
        // the undithered blend on average.
        EXPECT_GT(sum / count, 0.0);
        EXPECT_LT(sum / count, 1.5);
    }
}
