// Keyframe splines in the real program: samples/spline_motion.mcr moves a bar along a
// spline of points, turns one along a spline of transforms and interpolates a line of text
// between two keyframes, saving a Targa picture at each of the times 0, 0.5 and 1. The
// pictures are read back here: the bars' centres and angles and the text's place, as the
// splines give them. They are kept in the build folder's test-output for people to look at.
#include "saved_pictures.h"
#include "support/program_run.h"

#include "pixels/fbuf.h"

#include <QRegularExpression>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace
{
class SplineMacro : public ProgramRun {};

// What the picture shows, in world units: the covered pixels (alpha past half), their
// area, their centre, and the direction of their long axis in degrees counter-clockwise
// from +x (0..180).
struct SHAPE {
    int count = 0;
    double area = 0.0;
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
};

SHAPE shape_of(const FBUF& frame, const WORLD_MAPPING& map)
{
    SHAPE s;
    std::vector<std::pair<double, double>> points;
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x)
            if ((frame.GetPixel(x, y) >> 24) > 128)
                points.emplace_back(map.WorldX(x + 0.5), map.WorldY(y + 0.5));
    s.count = int(points.size());
    s.area = s.count * map.UnitsPerDot() * map.UnitsPerLine();
    if (points.empty())
        return s;
    for (const auto& [x, y] : points) {
        s.x += x;
        s.y += y;
    }
    s.x /= s.count;
    s.y /= s.count;
    double mxx = 0, myy = 0, mxy = 0;
    for (const auto& [x, y] : points) {
        mxx += (x - s.x) * (x - s.x);
        myy += (y - s.y) * (y - s.y);
        mxy += (x - s.x) * (y - s.y);
    }
    s.angle = std::fmod(0.5 * std::atan2(2.0 * mxy, mxx - myy) * 180.0 / std::numbers::pi + 360.0, 180.0);
    return s;
}

double angle_difference(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 180.0);
    return std::min(d, 180.0 - d);
}
} // namespace

TEST_F(SplineMacro, BarsAndTextMoveAsTheirSplinesSay)
{
    ExpectCleanExit(Start({SamplePath("spline_motion.mcr")}));
    const QString log = Log();
    const QRegularExpression report(QStringLiteral(
        "Spline motion: 9 pictures saved; move -200\\.,100\\. turn 0\\. move 0\\.,-50\\. turn 45\\. "
        "move 200\\.,100\\. turn 90\\.; world (\\S+) (\\S+) (\\S+) (\\S+) on (\\d+) x (\\d+)"));
    const QRegularExpressionMatch match = report.match(log);
    ASSERT_TRUE(match.hasMatch()) << log.toStdString();
    const WORLD_MAPPING map = world_mapping_of(match);
    ASSERT_GT(map.dots, 0);
    ASSERT_GT(map.lines, 0);

    const auto picture = [&](const QString& name) {
        FBUF frame(map.dots, map.lines);
        QString error;
        EXPECT_TRUE(read_saved_targa(Dir() + u'/' + name, frame, &error)) << name.toStdString() << ": "
                                                                        << error.toStdString();
        return shape_of(frame, map);
    };
    // Half a pixel each way, in world units.
    const double near = std::max(map.UnitsPerDot(), map.UnitsPerLine());

    // Along the path: the bar (60 by 30) is centred on the spline's point at each time.
    struct MOVE {
        double x, y;
    };
    const MOVE moves[] = {{-200.0, 100.0}, {0.0, -50.0}, {200.0, 100.0}};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const SHAPE bar = picture(QStringLiteral("spline_move_%1.tga").arg(n));
        EXPECT_NEAR(bar.area, 60.0 * 30.0, 60.0 * 30.0 * 0.05);
        EXPECT_NEAR(bar.x, moves[n].x, near);
        EXPECT_NEAR(bar.y, moves[n].y, near);
        EXPECT_LT(angle_difference(bar.angle, 0.0), 1.0);
    }

    // Turned about its centre: 0, 45 and 90 degrees, counter-clockwise.
    const double turns[] = {0.0, 45.0, 90.0};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const SHAPE bar = picture(QStringLiteral("spline_turn_%1.tga").arg(n));
        EXPECT_NEAR(bar.area, 160.0 * 40.0, 160.0 * 40.0 * 0.05);
        EXPECT_NEAR(bar.x, 0.0, near);
        EXPECT_NEAR(bar.y, 0.0, near);
        EXPECT_LT(angle_difference(bar.angle, turns[n]), 1.0) << bar.angle;
    }

    // The text between its keyframes: the same letters, halfway between the two places at
    // the middle time, moved by the distance between the keyframes' boxes at the end.
    SHAPE texts[3];
    for (int n = 0; n < 3; ++n)
        texts[n] = picture(QStringLiteral("spline_text_%1.tga").arg(n));
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_GT(texts[n].count, 300);
        EXPECT_NEAR(texts[n].count, texts[0].count, texts[0].count / 10);
    }
    EXPECT_LT(texts[0].x, 0.0);   // the first keyframe is at the top left
    EXPECT_GT(texts[0].y, 0.0);
    EXPECT_NEAR(texts[2].x - texts[0].x, 360.0, 2.0 * near);
    EXPECT_NEAR(texts[2].y - texts[0].y, -340.0, 2.0 * near);
    EXPECT_NEAR(texts[1].x, (texts[0].x + texts[2].x) / 2.0, 2.0 * near);
    EXPECT_NEAR(texts[1].y, (texts[0].y + texts[2].y) / 2.0, 2.0 * near);
}
