// The curve editor on a title with a text field, recording on, with real mouse and key
// events on its window: a rectangle drag learns one curve_append of 5 points, an ellipse
// one of 13; a tight fit of a freehand stroke gives more points than a loose fit of the
// same stroke; a point dragged away and back runs nothing, a point dragged elsewhere moves;
// a drag up the whole window turns the curve a full 360 degrees; Enter makes the curve the
// field's baseline and Alt+Enter closes the window by file_close; each step undoes in one.
// The macro learned is then played by the program in a process of its own on the same
// title: the Targa it saves is the Targa this run saves, pixel for pixel, as ImageMagick's
// compare counts them. A picture of the editor is left in the build folder's test-output.
#include "curve_editor_fixture.h"
#include "saved_pictures.h"
#include "support/program_folders.h"

#include "model/field.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

namespace
{
using namespace curve_editor_test;

// How many pixels differ between two pictures, as ImageMagick's compare counts them.
QString differing_pixels(const QString& a, const QString& b)
{
    QProcess compare;
    pin_tool_locale(compare);
    compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"), a, b,
                                              QStringLiteral("null:")});
    if (!compare.waitForFinished(120000))
        return QStringLiteral("no answer");
    return QString::fromLatin1(compare.readAllStandardError()).trimmed();
}

class CurveEditorRun : public CurveEditorFixture {
protected:
    void Undo()
    {
        Command(57643);
        // The step's line goes from the macro with it.
        if (!macro.isEmpty())
            macro.removeLast();
    }
    // A freehand stroke: a spiral of a turn and a half opening out from the middle.
    static std::vector<QPoint> Wave(const CURVE_VIEW* view)
    {
        std::vector<QPoint> points;
        const int w = view->width(), h = view->height();
        for (int i = 0; i <= 90; ++i) {
            const double t = i / 90.0;
            const double angle = t * 3 * M_PI, radius = h * (0.08 + 0.32 * t);
            points.emplace_back(int(w / 2 + radius * std::cos(angle)), int(h / 2 + radius * std::sin(angle)));
        }
        return points;
    }
    // The number of curve points the action appended, and its learned line.
    int32_t Appended(const std::function<void()>& action, QStringList* lines)
    {
        const int32_t before = PointCount();
        *lines = Learn(action);
        return PointCount() - before;
    }
};

TEST_F(CurveEditorRun, DrawsEditsAndAppliesABaselineThatAMacroPlaysAgain)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString folder = work.path();

    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(PointCount(), 0);
    const int w = view->width(), h = view->height();
    ASSERT_GT(w, 100);
    QStringList lines;

    // A rectangle, then an ellipse, from the tools window's tools: one line each.
    Command(id_tool_rectangle);
    ASSERT_TRUE(WaitForMode(view, CURVE_VIEW::mode_rectangle));
    EXPECT_EQ(Appended([&] { Drag(view, {w / 5, h / 3}, {w * 2 / 5, h / 2}); }, &lines), 5);
    ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("curve_append (curve")) << lines[0].toStdString();
    // The tools window went back to its select tool, and the editor with it.
    EXPECT_TRUE(WaitForMode(view, CURVE_VIEW::mode_edit));

    Command(id_tool_ellipse);
    ASSERT_TRUE(WaitForMode(view, CURVE_VIEW::mode_ellipse));
    EXPECT_EQ(Appended([&] { Drag(view, {w / 2, h / 4}, {w * 3 / 4, h / 2}); }, &lines), 13);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("curve_append (curve")) << lines[0].toStdString();
    ASSERT_TRUE(WaitForMode(view, CURVE_VIEW::mode_edit));
    Undo();
    EXPECT_EQ(PointCount(), 5);
    Command(id_tool_ellipse);
    ASSERT_TRUE(WaitForMode(view, CURVE_VIEW::mode_ellipse));
    EXPECT_EQ(Appended([&] { Drag(view, {w / 2, h / 4}, {w * 3 / 4, h / 2}); }, &lines), 13);
    ASSERT_TRUE(WaitForMode(view, CURVE_VIEW::mode_edit));

    // The same stroke fitted loosely and tightly.
    Command(id_curve_draw);
    ASSERT_EQ(view->Mode(), CURVE_VIEW::mode_draw);
    Command(id_curve_loose_fit);
    const int32_t loose = Appended([&] { Stroke(view, Wave(view)); }, &lines);
    ASSERT_EQ(lines.size(), 1);
    Undo();
    EXPECT_EQ(PointCount(), 18);
    Command(id_curve_tight_fit);
    const int32_t tight = Appended([&] { Stroke(view, Wave(view)); }, &lines);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_GT(loose, 1);
    EXPECT_GT(tight, loose);

    // Picking: a point dragged away and back runs nothing; dragged elsewhere, it moves.
    Command(id_curve_edit);
    ASSERT_EQ(view->Mode(), CURVE_VIEW::mode_edit);
    const QPoint corner = OnScreen(view, 2);
    Learn([&] { Drag(view, corner, corner, 1); });
    ASSERT_EQ(CurveDoc()->GetSelected(), 2);
    KPTR<CURVE> before(CurveDoc()->GetCurve()->MakeCopy());
    lines = Learn([&] {
        QTest::mousePress(view, Qt::LeftButton, {}, corner);
        QTest::mouseMove(view, corner + QPoint(40, 25));
        QTest::mouseMove(view, corner);
        QTest::mouseRelease(view, Qt::LeftButton, {}, corner);
    });
    EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
    EXPECT_TRUE(CurveDoc()->GetCurve()->IsEquivalent(before.get()));
    lines = Learn([&] { Drag(view, corner, corner + QPoint(20, -30)); });
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("curve_util move")) << lines[0].toStdString();
    EXPECT_EQ(OnScreen(view, 2), corner + QPoint(20, -30));
    Undo();
    EXPECT_TRUE(CurveDoc()->GetCurve()->IsEquivalent(before.get()));

    // A drag up the whole height: a full turn, which leaves every point where it was.
    Command(id_arrow_rotate);
    ASSERT_TRUE(WaitForMode(view, CURVE_VIEW::mode_rotate));
    lines = Learn([&] { Drag(view, {w / 2, h - 1}, {w / 2, -1}, 12); });
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("curve_util rotate")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("z=360")) << lines[0].toStdString();
    const CURVE* turned = CurveDoc()->GetCurve();
    ASSERT_EQ(turned->Count(), before->Count());
    for (int32_t i = 0; i < turned->Count(); ++i) {
        EXPECT_NEAR(turned->GetPoint(i)->x, before->GetPoint(i)->x, 1e-6);
        EXPECT_NEAR(turned->GetPoint(i)->y, before->GetPoint(i)->y, 1e-6);
    }
    Command(id_arrow_move);
    ASSERT_TRUE(WaitForMode(view, CURVE_VIEW::mode_move));

    // Enter: the field's baseline is the curve.
    lines = Learn([&] { QTest::keyClick(view, Qt::Key_Return); });
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("baseline (curve")) << lines[0].toStdString();
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->GetBaseline(), nullptr);
    EXPECT_TRUE(field->GetBaseline()->IsEquivalent(CurveDoc()->GetCurve()));
    ASSERT_TRUE(WaitUntilSettled());
    view->update();
    run_event_pass();
    EXPECT_TRUE(view->grab().save(test_output_path(QStringLiteral("curve_editor.png"))));

    // Alt+Enter: the baseline once more, then the window goes by file_close.
    lines = Learn([&] { QTest::keyClick(view, Qt::Key_Return, Qt::AltModifier); });
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("baseline (curve"));
    EXPECT_TRUE(lines[1].startsWith("file_close")) << lines[1].toStdString();
    // The baseline editor's document stays for the next time; its window goes.
    EXPECT_TRUE(run_events_until(
        [] {
            CURVE_DOC* curve_doc = get_curve_doc(create_never);
            CHILD_FRAME* frame = curve_doc ? frame_of_document(curve_doc) : nullptr;
            return !frame || !frame->isVisible();
        },
        30000));
    ASSERT_TRUE(WaitUntilSettled());

    // This run's picture, and the macro's in a process of its own.
    const QString here = folder + QStringLiteral("/here.tga"), apart = folder + QStringLiteral("/apart.tga");
    const QString save_here = QStringLiteral("view_show preview\nfile_save_as \"%1\"");
    ASSERT_TRUE(Run(save_here.arg(here)));
    ASSERT_TRUE(QFile::exists(here));

    QString text = QStringLiteral("channel offline\n@root = root\n") + QString::fromLatin1(title_field) + u'\n';
    text += macro.join(u'\n') + u'\n';
    text += save_here.arg(apart) + QStringLiteral("\nshutdown\n");
    QFile file(folder + QStringLiteral("/learned.mcr"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    ProgramFolders folders;
    ASSERT_TRUE(folders.IsValid());
    QProcess program;
    program.setProcessEnvironment(folders.Environment());
    program.setWorkingDirectory(folder);
    program.start(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro"), {file.fileName()});
    ASSERT_TRUE(program.waitForFinished(600000));
    ASSERT_EQ(program.exitCode(), 0) << text.toStdString();
    ASSERT_TRUE(QFile::exists(apart)) << text.toStdString();

    // Pixel for pixel the same; and not the picture of the letters on a straight line.
    EXPECT_EQ(differing_pixels(here, apart), QStringLiteral("0")) << text.toStdString();
    const QString straight = folder + QStringLiteral("/straight.tga");
    ASSERT_TRUE(Run(QStringLiteral("baseline (curve)\nfile_save_as \"%1\"").arg(straight)));
    const QString moved = differing_pixels(straight, here);
    EXPECT_GT(moved.toDouble(), 1000) << moved.toStdString();
    for (const QString& picture : {straight, here, apart}) {
        const QString kept = test_output_path(QStringLiteral("curve_editor_") + QFileInfo(picture).fileName());
        QFile::remove(kept);
        QFile::copy(picture, kept);
    }
}
} // namespace

