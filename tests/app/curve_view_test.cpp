// The curve editor's window in the real program: the Baseline menu's states on the kinds
// of point the operator selects, the tools window's tools and arrow modes turned into the
// editor's modes with the graphic toolbar's checks following, the status pane's mouse
// position in both cursor units, Esc ending a polyline and dropping a point, scale, move or
// rotate drag at its release, and the gestures that must edit
// nothing: a scale drag far past the window's edge keeps a factor above nothing, and a
// window without area or a field scaled to nothing runs no command at all.
#include "curve_editor_fixture.h"

#include "core/fstring.h"
#include "klang/preference.h"
#include "editviews/titleview/nudge.h"
#include "model/field.h"
#include "pixels/video_raster.h"

#include <QRegularExpression>
#include <QScreen>
#include <cmath>

namespace
{
using namespace curve_editor_test;

// A moveto, a line point, a Bezier segment (two controls and its end), an mspline point,
// then a closed square as a section of its own.
const char* const mixed_curve =
    "curve_append (curve moveto (point -200 0) lineto (point -100 0) bezier (point -80 40) (point -20 40) "
    "(point 0 0) mspline (point 50 20) lineto (point 100 0))";
const char* const square_curve = "curve_append (curve moveto (point 150 -50) lineto (point 250 -50) "
                                 "(point 250 50) (point 150 50) (point 150 -50))";

// The numbers a learned line gives after its command and function, named or not
// ("curve_util scale .01 .01 1." gives .01, .01, 1; "curve_util rotate z=10." gives 10).
std::vector<double> learned_numbers(const QString& line)
{
    std::vector<double> numbers;
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < words.size(); ++i)
        numbers.push_back(words[i].section(u'=', -1).toDouble());
    return numbers;
}

class CurveWindow : public CurveEditorFixture {
protected:
    COMMAND_UI State(int id) { return main->UpdateCommand(id, nullptr, nullptr); }
};

TEST_F(CurveWindow, TheBaselineMenuFollowsTheSelectedPoint)
{
    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    // Nothing to work on yet: the commands that need points are off.
    struct EMPTY {
        int id;
        bool enabled;
    };
    for (const EMPTY& e : {EMPTY{id_curve_insert_point, false}, EMPTY{id_curve_delete_point, false},
                           EMPTY{id_curve_reverse, false}, EMPTY{57633, false}, EMPTY{33547, true},
                           EMPTY{id_curve_apply, true}, EMPTY{id_curve_draw, true}}) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(State(e.id).enabled, e.enabled);
    }
    ASSERT_TRUE(Run(QString::fromLatin1(mixed_curve)));
    ASSERT_TRUE(Run(QString::fromLatin1(square_curve)));
    ASSERT_EQ(PointCount(), 12);
    // The curve's own types, as the menu reads them.
    ASSERT_EQ(CurveDoc()->GetCurve()->GetPointType(2), curve_control);
    ASSERT_EQ(CurveDoc()->GetCurve()->GetPointType(5), curve_mspline);

    struct ITEM {
        int id;
        bool enabled;
        bool checked;
    };
    struct CASE {
        const char* name;
        int32_t selected;
        std::vector<ITEM> items;
    };
    const std::vector<CASE> cases = {
        {"the first point",
         0,
         {{id_curve_delete_point, false, false},
          {id_curve_type_moveto, true, true},
          {id_curve_type_lineto, false, false},
          {id_curve_type_bezier, false, false},
          {id_curve_type_mspline, false, false},
          {id_curve_cusp, false, false},
          {id_curve_close_section, true, false},
          {id_curve_open_section, false, false}}},
        {"a line point",
         1,
         {{id_curve_delete_point, true, false},
          {id_curve_type_lineto, true, true},
          {id_curve_type_bezier, true, false},
          {id_curve_type_mspline, true, false},
          {id_curve_cusp, true, true}}},
        {"a control point",
         2,
         {{id_curve_delete_point, false, false},
          {id_curve_type_moveto, false, false},
          {id_curve_type_lineto, false, false},
          {id_curve_type_bezier, false, true},
          {id_curve_type_mspline, false, false},
          {id_curve_cusp, false, false}}},
        {"an mspline point", 5, {{id_curve_type_mspline, false, true}, {id_curve_delete_point, true, false}}},
        {"a closed section's point",
         8,
         {{id_curve_close_section, false, false}, {id_curve_open_section, true, false}, {id_curve_reverse, true, false}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CurveDoc()->SetSelected(c.selected);
        for (const ITEM& item : c.items) {
            SCOPED_TRACE(item.id);
            const COMMAND_UI ui = State(item.id);
            EXPECT_EQ(ui.enabled, item.enabled);
            EXPECT_EQ(ui.checked, item.checked);
        }
    }
    // The menu is the editor's while it is the active window.
    EXPECT_TRUE(main->TopMenuShown(main->TopMenu(QStringLiteral("&Baseline"))));
}

TEST_F(CurveWindow, ToolsAndArrowModesSetTheModeAndTheBarShowsIt)
{
    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    struct CASE {
        int command;      // the tools window's button
        int mode;         // the editor's mode afterwards
        int checked;      // the bar's button shown checked
    };
    const CASE cases[] = {
        {id_tool_rectangle, CURVE_VIEW::mode_rectangle, id_tool_rectangle},
        {id_tool_ellipse, CURVE_VIEW::mode_ellipse, id_tool_ellipse},
        {id_tool_curve, CURVE_VIEW::mode_draw, id_tool_curve},
        {id_tool_select, CURVE_VIEW::mode_edit, id_tool_select},
        {id_arrow_scale, CURVE_VIEW::mode_scale, id_arrow_scale},
        {id_arrow_rotate, CURVE_VIEW::mode_rotate, id_arrow_rotate},
        {id_arrow_move, CURVE_VIEW::mode_move, id_arrow_move},
        // Kerning and leading mean nothing to a curve: the mode stays.
        {id_arrow_kern, CURVE_VIEW::mode_move, id_arrow_move},
        {id_curve_polyline, CURVE_VIEW::mode_polyline, id_tool_curve},
        {id_curve_edit, CURVE_VIEW::mode_edit, id_tool_select},
    };
    const int bar[] = {id_tool_select, id_tool_curve,  id_tool_rectangle, id_tool_ellipse,
                       id_arrow_move,  id_arrow_scale, id_arrow_rotate,   id_arrow_kern};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.command);
        Command(c.command);
        ASSERT_TRUE(WaitForMode(view, c.mode));
        // Let the posted change settle: a later one must not move the mode again.
        run_event_pass();
        EXPECT_EQ(view->Mode(), c.mode);
        for (int button : bar)
            EXPECT_EQ(State(button).checked, button == c.checked) << button;
    }
}

TEST_F(CurveWindow, TheStatusPaneShowsTheMouseInEitherUnit)
{
    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    PREFERENCE* preference = GetPreferences();
    ASSERT_NE(preference, nullptr);
    const int32_t unit_before = preference->cursor_unit;
    // The pane as the idle passes after a move leave it: it shows the mouse's place without
    // the test refreshing anything (the bar's clock would only do it a minute later).
    QPoint at(view->width() / 3, view->height() / 4);
    const auto pane_after_move = [&](const QString& wanted) {
        QTest::mouseMove(view, at);
        run_events_until([&] { return main->PaneText(pane_cursor) == wanted; }, 20000);
        return main->PaneText(pane_cursor);
    };
    preference->cursor_unit = PREFERENCE::cursor_pixels;
    QString wanted = QStringLiteral("Ln %1, Dot %2").arg(at.y()).arg(at.x());
    EXPECT_EQ(pane_after_move(wanted), wanted);

    preference->cursor_unit = PREFERENCE::cursor_screen_units;
    at += QPoint(7, 5);
    const DPOINT world = view->ScreenToWorld(at);
    wanted = QStringLiteral("X: %1 Y: %2")
                 .arg(double_to_cstring(round_to_line_grid(world.x, 1000)),
                      double_to_cstring(round_to_line_grid(world.y, 1000)));
    const QString text = pane_after_move(wanted);
    EXPECT_EQ(text, wanted);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^X: -?[0-9.]+ Y: -?[0-9.]+$")).match(text).hasMatch())
        << text.toStdString();
    preference->cursor_unit = unit_before;
}

TEST_F(CurveWindow, EscEndsAPolylineKeepingWhatWasDrawn)
{
    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    const int w = view->width(), h = view->height();
    Command(id_curve_polyline);
    ASSERT_EQ(view->Mode(), CURVE_VIEW::mode_polyline);
    // Three clicks, then Esc: one curve of three points.
    const QStringList lines = Learn([&] {
        for (QPoint p : {QPoint(w / 4, h / 2), QPoint(w / 2, h / 3), QPoint(w * 3 / 4, h / 2)}) {
            QTest::mouseMove(view, p);
            QTest::mouseClick(view, Qt::LeftButton, {}, p);
        }
        QTest::keyClick(view, Qt::Key_Escape);
    });
    ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("curve_append (curve")) << lines[0].toStdString();
    EXPECT_EQ(PointCount(), 3);
    EXPECT_EQ(view->Mode(), CURVE_VIEW::mode_draw);
    // A polyline of one point ends with nothing appended.
    Command(id_curve_polyline);
    EXPECT_TRUE(Learn([&] {
                    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
                    QTest::keyClick(view, Qt::Key_Escape);
                }).isEmpty());
    EXPECT_EQ(PointCount(), 3);
}

TEST_F(CurveWindow, AScaleDragFarPastTheEdgeKeepsTheCurve)
{
    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Run(QString::fromLatin1(square_curve)));
    Command(id_arrow_scale);
    ASSERT_TRUE(WaitForMode(view, CURVE_VIEW::mode_scale));
    const int w = view->width(), h = view->height();
    struct CASE {
        const char* name;
        QPoint to;
        Qt::KeyboardModifiers mods;
        double x, y;   // the factors learned
    };
    const CASE cases[] = {
        {"down ten windows", {w / 2, h / 2 + 10 * h}, {}, 0.01, 0.01},
        {"left ten windows with Ctrl", {w / 2 - 10 * w, h / 2}, Qt::ControlModifier, 0.01, 1.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = Learn([&] { Drag(view, {w / 2, h / 2}, c.to, 4, c.mods); });
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith("curve_util scale")) << lines[0].toStdString();
        const std::vector<double> factors = learned_numbers(lines[0]);
        ASSERT_EQ(factors.size(), 3u) << lines[0].toStdString();
        EXPECT_NEAR(factors[0], c.x, 1e-9) << lines[0].toStdString();
        EXPECT_NEAR(factors[1], c.y, 1e-9) << lines[0].toStdString();
        EXPECT_EQ(factors[2], 1.0);
        const CURVE* curve = CurveDoc()->GetCurve();
        for (const CURVE_POINT& p : curve->Points())
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_GT(curve->GetMaxY() - curve->GetMinY(), 0.0);
    }
}

TEST_F(CurveWindow, EscDropsADragAtItsRelease)
{
    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Run(QString::fromLatin1(square_curve)));
    const int w = view->width(), h = view->height();
    struct CASE {
        int command;
        int mode;
        const char* learned;   // what the same drag without Esc learns
    };
    const CASE cases[] = {
        {id_curve_edit, CURVE_VIEW::mode_edit, "curve_util move"},
        {id_arrow_scale, CURVE_VIEW::mode_scale, "curve_util scale"},
        {id_arrow_move, CURVE_VIEW::mode_move, "curve_util translate"},
        {id_arrow_rotate, CURVE_VIEW::mode_rotate, "curve_util rotate"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.learned);
        Command(c.command);
        ASSERT_TRUE(WaitForMode(view, c.mode));
        // From the square's first corner, where the edit mode picks it.
        const CURVE_POINT* corner = CurveDoc()->GetCurve()->GetPoint(0);
        ASSERT_NE(corner, nullptr);
        const QPoint from = view->WorldToScreen(DPOINT(corner->x, corner->y)).toPoint();
        const QPoint to = from + QPoint(w / 8, -h / 8);
        KPTR<CURVE> before(CurveDoc()->GetCurve()->MakeCopy());
        const QStringList dropped = Learn([&] {
            QTest::mousePress(view, Qt::LeftButton, {}, from);
            for (int i = 1; i <= 4; ++i)
                QTest::mouseMove(view, from + (to - from) * i / 4);
            QTest::keyClick(view, Qt::Key_Escape);
            QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        });
        EXPECT_FALSE(dropped.join('|').contains(QString::fromLatin1(c.learned))) << dropped.join('|').toStdString();
        EXPECT_TRUE(CurveDoc()->GetCurve()->IsEquivalent(before.get()));
        // The same drag without Esc edits: the release after a dropped drag is no longer
        // dropped.
        const QStringList kept = Learn([&] { Drag(view, from, to, 4); });
        EXPECT_TRUE(kept.join('|').contains(QString::fromLatin1(c.learned))) << kept.join('|').toStdString();
        EXPECT_FALSE(CurveDoc()->GetCurve()->IsEquivalent(before.get()));
        Command(57643);   // Undo: the next case starts from the square again
        ASSERT_TRUE(run_events_until([&] { return CurveDoc()->GetCurve()->IsEquivalent(before.get()); }, 20000));
    }
}

TEST_F(CurveWindow, AWindowWithoutAreaOrAFieldScaledToNothingEditsNothing)
{
    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    // The field's own baseline, which the editor reads again after any change.
    ASSERT_TRUE(Run(QStringLiteral("baseline (curve moveto (point 150 -50) lineto (point 250 -50) (point 250 50))")));
    ASSERT_TRUE(run_events_until([&] { return PointCount() == 3; }, 20000));
    const QSize size = view->size();
    const auto every_gesture = [&](QSize area) {
        QStringList learned;
        for (int command : {int(id_arrow_scale), int(id_arrow_rotate), int(id_arrow_move), int(id_curve_edit),
                            int(id_curve_draw)}) {
            Command(command);
            run_event_pass();
            learned << Learn([&] {
                Drag(view, {area.width() / 2, area.height() / 2}, {area.width(), area.height() + 40}, 4);
                QTest::keyClick(view, Qt::Key_Left);
            });
        }
        return learned;
    };

    // No area: the mapping has no inverse, and nothing is learned or changed.
    KPTR<CURVE> before(CurveDoc()->GetCurve()->MakeCopy());
    view->setMinimumSize(0, 0);
    view->resize(0, 0);
    ASSERT_FALSE(view->MatrixValid());
    QStringList learned = every_gesture(size);
    EXPECT_TRUE(learned.isEmpty()) << learned.join('|').toStdString();
    EXPECT_TRUE(CurveDoc()->GetCurve()->IsEquivalent(before.get()));
    view->resize(size);
    ASSERT_TRUE(view->MatrixValid());

    // A field scaled to nothing: the same. The field link stands in for the title model
    // here so that the field's matrix is singular exactly, whatever the title's own scale
    // commands make of a factor of nothing.
    struct ZERO_SCALE_LINK : CURVE_FIELD_LINK {
        CURVE_FIELD_LINK* real = nullptr;
        KOBJ* CurrentField() override { return real->CurrentField(); }
        CURVE* Baseline(KOBJ* field) override { return real->Baseline(field); }
        DMATRIX FieldMatrix(KOBJ* field) override
        {
            return DMATRIX(DMATRIX::scale, 0.0, 0.0, 0.0).Product(real->FieldMatrix(field));
        }
        uint32_t FieldStamp(KOBJ* field) override { return real->FieldStamp(field); }
        int SetBaseline(CURVE* curve) override { return real->SetBaseline(curve); }
    } zero;
    zero.real = set_curve_field_link(&zero);
    struct PUT_BACK {
        CURVE_FIELD_LINK* link;
        ~PUT_BACK() { set_curve_field_link(link); }
    } put_back{zero.real};
    CurveDoc()->ForceReload();
    main->RunCommand(id_curve_edit);
    ASSERT_TRUE(run_events_until([&] { return !view->MatrixValid(); }, 20000));
    before = CurveDoc()->GetCurve()->MakeCopy();
    learned = every_gesture(size);
    EXPECT_TRUE(learned.isEmpty()) << learned.join('|').toStdString();
    EXPECT_TRUE(CurveDoc()->GetCurve()->IsEquivalent(before.get()));
    for (const CURVE_POINT& p : CurveDoc()->GetCurve()->Points())
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}
} // namespace


// A point's drag paints only around the point; what the screen then shows is the whole
// picture the editor draws for that position, nothing left behind of the steps before.
TEST_F(CurveWindow, APointDraggedLeavesTheScreenAsAFullPaintWould)
{
    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Run(QString::fromLatin1(mixed_curve).replace(QStringLiteral("mspline"), QStringLiteral("lineto"))));
    ASSERT_TRUE(Run(QString::fromLatin1(square_curve)));
    Command(id_curve_edit);
    ASSERT_EQ(view->Mode(), CURVE_VIEW::mode_edit);
    const CURVE_POINT* corner = CurveDoc()->GetCurve()->GetPoint(8);
    const QPoint from = view->WorldToScreen(DPOINT(corner->x, corner->y)).toPoint();
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    const QPoint path[] = {from + QPoint(5, 3), from + QPoint(30, 20), from + QPoint(-40, 10), from + QPoint(-45, -25)};
    for (const QPoint& to : path) {
        SCOPED_TRACE(to.x());
        QTest::mouseMove(view, to);
        const QPoint at = view->mapToGlobal(QPoint(0, 0));
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, at.x(), at.y(), view->width(), view->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage whole = view->Render();
        ASSERT_EQ(shown.size(), whole.size());
        EXPECT_TRUE(shown == whole);
    }
    QTest::mouseRelease(view, Qt::LeftButton, {}, path[3]);
}

// The close box empties the curve not applied and closes the window by file_close; the next
// opening starts from the field's own baseline.
TEST_F(CurveWindow, TheCloseBoxDropsTheEditsNotApplied)
{
    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Run(QString::fromLatin1(square_curve)));
    ASSERT_EQ(PointCount(), 5);
    CHILD_FRAME* frame = frame_of_document(CurveDoc());
    ASSERT_NE(frame, nullptr);
    const QStringList lines = Learn([&] { frame->close(); });
    ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("file_close")) << lines[0].toStdString();
    ASSERT_TRUE(run_events_until(
        [&] {
            CHILD_FRAME* shown = CurveDoc() ? frame_of_document(CurveDoc()) : nullptr;
            return !shown || !shown->isVisible();
        },
        30000));
    EXPECT_TRUE(PointCount() <= 0);
    // The field never had the square.
    EXPECT_EQ(document->GetCurrentField(KGEN_DOC::field_look)->GetBaseline(), nullptr);
}

// The arrow keys nudge by the tools window's step: the selected point in the editing
// modes, the whole curve while an arrow mode is on; each nudge one learned line.
TEST_F(CurveWindow, ArrowKeysNudgeByTheToolsStep)
{
    CURVE_VIEW* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Run(QString::fromLatin1(square_curve)));
    CurveDoc()->SetSelected(1);
    struct CASE {
        int command;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* learned;
        std::vector<double> numbers;   // after the function; empty: not compared
    };
    const double step = scale_step(TOOLS_DOC::step_coarse);
    const std::vector<CASE> cases = {
        {id_curve_edit, Qt::Key_Left, {}, "curve_util move", {}},
        {id_arrow_move, Qt::Key_Up, {}, "curve_util translate", {}},
        {id_arrow_scale, Qt::Key_Right, {}, "curve_util scale", {step, step, 1.0}},
        {id_arrow_scale, Qt::Key_Left, Qt::ControlModifier, "curve_util scale", {1.0 / step, 1.0, 1.0}},
        {id_arrow_rotate, Qt::Key_Left, {}, "curve_util rotate", {unit_step(TOOLS_DOC::step_coarse)}},
    };
    ASSERT_EQ(tools_step_size(), int(TOOLS_DOC::step_coarse));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.learned);
        Command(c.command);
        run_event_pass();
        const QStringList lines = Learn([&] { QTest::keyClick(view, c.key, c.mods); });
        ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QString::fromLatin1(c.learned))) << lines[0].toStdString();
        if (c.numbers.empty())
            continue;
        const std::vector<double> numbers = learned_numbers(lines[0]);
        ASSERT_EQ(numbers.size(), c.numbers.size()) << lines[0].toStdString();
        for (size_t i = 0; i < numbers.size(); ++i)
            EXPECT_NEAR(numbers[i], c.numbers[i], 1e-6) << lines[0].toStdString();
    }
}
