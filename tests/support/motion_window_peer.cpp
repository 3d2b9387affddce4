// The real program, run inside a process of its own on an X display, for the tests that work
// its motion window and curve editor with xdotool: the window system's events reach its
// windows as an operator's do. It is started as the program is, with a macro to play, and
// answers the test on its standard input and output, one line each way, so that the test
// learns where the widgets stand on the screen and what they show after its events:
//   places    the screen rectangles "name x y w h" of the widgets the test clicks, then
//             "end": the curve editor's view once it is open, else the motion window's
//             widgets, the window brought to the front first
//   state     one line "key=value;key=value..." of what the windows show now
//   baseline  the title's window made active and Edit Baseline chosen from the Layer menu
//             (the curve editor on the current field), answered "asked"; the editor's
//             window shows in "places" once it is up
// The program's own log and message texts go where the program writes them.
#include "model/kgen_doc.h"
#include "motion/curve_doc.h"
#include "motion/motion_doc.h"
#include "motionedit/curve/curve_view.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/graphs/mot_graph_view_base.h"
#include "motionedit/window/mot_child_frm.h"
#include "motionedit/window/mot_toolbars.h"
#include "shell/child_frame.h"
#include "shell/controls/num_edit.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/vellastro_app.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <unistd.h>

namespace
{
constexpr int command_edit_baseline = 33177;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

void place(const QString& name, const QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return;
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    out() << name << ' ' << origin.x() << ' ' << origin.y() << ' ' << widget->width() << ' ' << widget->height()
          << Qt::endl;
}

QWidget* bar_button(QToolBar* bar, int id)
{
    QAction* action = bar ? toolbar_action(*bar, id) : nullptr;
    return action ? bar->widgetForAction(action) : nullptr;
}

MOT_GRAPH_VIEW_BASE* graph_of(const MOT_CHILD_FRM* frame)
{
    return frame ? dynamic_cast<MOT_GRAPH_VIEW_BASE*>(frame->GetGraphPane()) : nullptr;
}

CURVE_VIEW* curve_view()
{
    CURVE_DOC* document = get_curve_doc(create_never);
    CHILD_FRAME* frame = document ? frame_of_document(document) : nullptr;
    return frame ? frame->findChild<CURVE_VIEW*>() : nullptr;
}

void places()
{
    // The curve editor, once open, stays the active window; before, the motion window is.
    if (CURVE_VIEW* view = curve_view()) {
        place(QStringLiteral("curve_view"), view);
        out() << "end" << Qt::endl;
        return;
    }
    MOT_CHILD_FRM* frame = motion_window();
    if (frame && frame->isVisible()) {
        frame->ActivateFrame();
        frame->raise();
        place(QStringLiteral("insert"), bar_button(frame->PointBar(), id_graph_insert_points));
        place(QStringLiteral("clear"), bar_button(frame->ActionBar(), id_motion_clear));
        if (frame->RateBar() && frame->RateBar()->RateSpin())
            place(QStringLiteral("rate_down"), frame->RateBar()->RateSpin()->DownButton());
        if (MOT_GRAPH_VIEW_BASE* graph = graph_of(frame)) {
            place(QStringLiteral("graph"), graph);
            // Halfway between the curve's first and last keyframes: a click in insert mode
            // puts a keyframe on the curve where it passes nearest.
            const std::vector<CURVE_POINT>& points = graph->PixelPoints();
            if (points.size() >= 2) {
                const QPoint middle((int(points.front().x) + int(points.back().x)) / 2,
                                    (int(points.front().y) + int(points.back().y)) / 2);
                const QPoint at = graph->mapToGlobal(middle);
                out() << "curve_middle " << at.x() << ' ' << at.y() << " 1 1" << Qt::endl;
            }
        }
    }
    out() << "end" << Qt::endl;
}

void state()
{
    QStringList items;
    const auto add = [&items](const char* key, const QString& value) {
        items << QString::fromLatin1(key) + u'=' + value;
    };
    if (MOT_CHILD_FRM* frame = motion_window()) {
        for (const auto& [key, id] : {std::pair{"edit", int(id_graph_edit_points)}, std::pair{"insert", int(id_graph_insert_points)}}) {
            QAction* action = frame->PointBar() ? toolbar_action(*frame->PointBar(), id) : nullptr;
            add(key, action && action->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        }
        if (frame->RateBar())
            add("rate", frame->RateBar()->RateEdit()->text());
        if (MOTION_DOC* document = frame->MotionDocument()) {
            add("objects", QString::number(document->GetObjectCount()));
            add("rate_stored", QString::number(document->GetRate()));
            const CURVE* curve = document->GetCurrentCurve();
            add("points", QString::number(curve ? curve->Count() : -1));
        }
        if (MOT_GRAPH_VIEW_BASE* graph = graph_of(frame))
            add("tool", QString::number(graph->ToolMode()));
    }
    if (MAIN_FRAME* main = get_main_frame())
        add("pane", main->PaneText(pane_cursor));
    if (CURVE_VIEW* view = curve_view()) {
        const QPoint mouse = view->mapFromGlobal(QCursor::pos());
        add("mouse", QStringLiteral("%1,%2").arg(mouse.x()).arg(mouse.y()));
        add("position", view->StatusPosition());
    }
    out() << items.join(u';') << Qt::endl;
}

void baseline()
{
    // As the operator does it: the title's window active, then the Layer menu's entry.
    if (KGEN_DOC* title = get_kgen_doc()) {
        if (CHILD_FRAME* frame = frame_of_document(title))
            frame->ActivateFrame();
        if (DOC_MANAGER* manager = get_doc_manager())
            manager->SetActiveDocument(title, false);
    }
    if (MAIN_FRAME* main = get_main_frame())
        main->RunCommand(command_edit_baseline);
    out() << "asked" << Qt::endl;
}
} // namespace

int main(int argc, char** argv)
{
    const auto qt = make_qt_application(argc, argv);
    DIVUD_APP app;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [&] {
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "places")
                places();
            else if (line == "state")
                state();
            else if (line == "baseline")
                baseline();
            else
                out() << "unknown " << line << Qt::endl;
        }
    });
    return app.Run();
}
