// Paths and curved baselines in the real program: samples/path_baseline.mcr sets a line of
// blue text on an arc (`baseline`), places five yellow squares along the same arc made a
// path (`path`, `splineval`), moves and takes back a point in the baseline editor
// (`curve_util`, `undo`) and saves the graphic as a Targa picture. The picture is read
// back here: the squares stand on the circle at the path's quarter points, turned with
// it, and every letter stands on the circle too. It is kept in the build folder's
// test-output for people to look at. However the baseline editor's edits are undone and
// redone, the graphic stays the document a picture is saved from.
#include "saved_pictures.h"
#include "support/program_run.h"

#include "pixels/fbuf.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
class PathMacro : public ProgramRun {};

// The arc: the upper half of the circle of this radius about (0, -100).
constexpr double radius = 200.0;
constexpr double centre_y = -100.0;

struct PIXEL {
    double x, y;
};

} // namespace

TEST_F(PathMacro, SquaresAndLettersStandOnTheArc)
{
    ExpectCleanExit(Start({SamplePath("path_baseline.mcr")}));
    const QString log = Log();
    // The squares' transforms as splineval gives them: the quarter points of the half
    // circle, turned from +90 (up the left side) to -90 degrees (down the right one).
    const QRegularExpression report(QStringLiteral(
        "Path baseline: 1 saved; square -200\\.,-100\\.,90\\. square -141\\.42\\d*,41\\.42\\d*,45\\. square 0\\.,100\\.,0\\. "
        "square 141\\.42\\d*,41\\.42\\d*,-45\\. square 200\\.,-100\\.,-90\\.; world (\\S+) (\\S+) (\\S+) (\\S+) on (\\d+) x (\\d+)"));
    const QRegularExpressionMatch match = report.match(log);
    ASSERT_TRUE(match.hasMatch()) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("error"), Qt::CaseInsensitive)) << log.toStdString();
    const WORLD_MAPPING map = world_mapping_of(match);
    ASSERT_GT(map.dots, 0);
    ASSERT_GT(map.lines, 0);

    FBUF frame(map.dots, map.lines);
    QString error;
    ASSERT_TRUE(read_saved_targa(Dir() + QStringLiteral("/path_baseline.tga"), frame, &error)) << error.toStdString();

    // Yellow squares (no blue) and blue letters, by their covered pixels.
    std::vector<PIXEL> yellow, blue;
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            const uint32_t pixel = frame.GetPixel(x, y);
            if ((pixel >> 24) <= 128)
                continue;
            const PIXEL at{map.WorldX(x + 0.5), map.WorldY(y + 0.5)};
            ((pixel & 0xff) < 64 ? yellow : blue).push_back(at);
        }
    const double pixel_area = map.UnitsPerDot() * map.UnitsPerLine();
    // Half a pixel each way, in world units.
    const double near = std::max(map.UnitsPerDot(), map.UnitsPerLine());

    // Each square: 16 by 16 about its quarter point of the arc.
    int counted = 0;
    for (int k = 0; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const double angle = std::numbers::pi * (1.0 - k / 4.0);
        const PIXEL expected{radius * std::cos(angle), centre_y + radius * std::sin(angle)};
        double sx = 0, sy = 0;
        int count = 0;
        for (const PIXEL& p : yellow)
            if (std::hypot(p.x - expected.x, p.y - expected.y) < 20.0) {
                sx += p.x;
                sy += p.y;
                ++count;
            }
        ASSERT_GT(count, 0);
        counted += count;
        EXPECT_NEAR(count * pixel_area, 256.0, 256.0 * 0.15);
        EXPECT_NEAR(sx / count, expected.x, near);
        EXPECT_NEAR(sy / count, expected.y, near);
        // On the circle.
        EXPECT_NEAR(std::hypot(sx / count, sy / count - centre_y), radius, near);
    }
    EXPECT_EQ(counted, int(yellow.size()));   // nothing yellow anywhere else

    // The letters stand on the circle, outside it, no taller than the font, and along the
    // arc from its left end.
    ASSERT_GT(blue.size(), 300u);
    for (const PIXEL& p : blue) {
        const double r = std::hypot(p.x, p.y - centre_y);
        EXPECT_GT(r, radius - 2.0 * near) << p.x << "," << p.y;
        EXPECT_LT(r, radius + 20.0) << p.x << "," << p.y;
        EXPECT_LT(p.x, 0.0);
    }
}

TEST_F(PathMacro, UndoAndRedoOfBaselineEditsLeaveTheGraphicTheDocumentSaved)
{
    // The baseline editor shown, the preview made active again, the arc's point moved a
    // few times; then undone and redone in several ways. Whatever undo and redo restore on
    // the way, the preview stays the active document: a picture is saved from it after
    // each, as before them.
    const QString start =
        "global $saved $n\n"
        "@root = root\n"
        "field box=(fbox 300 -300 -300 300) look=(look (face (rgb 30 80 100))) font=(font \"Liberation Sans\" "
        "size=20.)\n"
        "type \"ON AN ARC\"\n"
        "baseline (curve moveto (point -200 -100) bezier (point -200 10.457) (point -110.457 100) (point 0 100) "
        "bezier (point 110.457 100) (point 200 10.457) (point 200 -100))\n"
        "view_show outline -noactivate\n"
        "view_show preview\n"
        "for $n=0 $n<3 $n+=1\n"
        "    curve_util move x=0 y=5\n"
        "end\n"
        "$saved = \"\"\n";
    struct CASE {
        const char* name;
        const char* steps;
    };
    const CASE cases[] = {
        {"one undo", "undo\n"},
        {"every edit undone", "undo\nundo\nundo\n"},
        {"the editor's showing undone too", "undo\nundo\nundo\nundo\n"},
        {"twelve undos and a redo", "for $n=0 $n<12 $n+=1\n    undo\nend\nredo\n"},
        {"undone and redone in turn", "undo\nundo\nundo\nundo\nredo\nredo\nundo\nredo\nredo\n"},
    };
    int run = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString picture = Dir() + QStringLiteral("/after_%1.tga").arg(++run);
        const QString macro = start + QString::fromUtf8(c.steps) +
                              "$saved = file_save_as \"" + picture + "\"\n"
                              "message_box (\"Saved after undo: \" %% $saved)\n"
                              "shutdown\n";
        const qsizetype before = Log().size();
        ExpectCleanExit(Start({WriteMacro(QStringLiteral("undo_%1.mcr").arg(run), macro)}));
        const QString log = Log().mid(before);
        EXPECT_TRUE(log.contains("Saved after undo: 1")) << log.toStdString();
        EXPECT_FALSE(log.contains("is invalid for selected file type")) << log.toStdString();
        EXPECT_TRUE(QFileInfo(picture).isFile());
    }
}
