// The real program, run inside a process of its own on an X display, for the tests that work
// its motion window and curve editor with xdotool: the window system's events reach its
// windows as an operator's do. It is started as the program is, with a macro to play, and
// answers the test on its standard input and output, one line each way, so that the test
// learns where the widgets stand on the screen and what they show after its events:
//   places    the screen rectangles "name x y w h" of the widgets the test clicks, then
//             "end": the curve editor's view once it is open, else the motion window's
//             widgets, the window brought to the front first
//   state     one line "key=value;key=value..." of what the windows show now ("shown"
//             tells whether the motion window is on the screen, "releases" how many mouse
//             releases its windows have taken)
//   baseline  the title's window made active and Edit Baseline chosen from the Layer menu
//             (the curve editor on the current field), answered "asked"; the editor's
//             window shows in "places" once it is up
// and, to set up what a test then works with the mouse, each answered "done":
//   word          the second object made a word motion (it gains the timing view's
//                 relation row and Sync flag), the second object current
//   overlap V     the current object's overlap set to V
//   times I S E   object I's in and out times set to S and E
//   command N     the main frame's command N run (a tools window button, Undo)
//   focus         the curve editor's window made active with its view focused, for keys
// "places" also names the timing view's regions of the first two objects (in the view's
// coordinates mapped to the screen), the rate's units drop-down and, while it is open, its
// Frames line; with the curve editor open, the screen place of its curve's first point.
// The program's own log and message texts go where the program writes them.
#include "app/install_subsystems.h"
#include "core/int_string.h"
#include "core/notification.h"
#include "model/kgen_doc.h"
#include "geometry/curve.h"
#include "motion/curve_doc.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/motion_timing.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/curve/curve_view.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/graphs/mot_graph_view_base.h"
#include "motionedit/window/mot_child_frm.h"
#include "motionedit/window/mot_timing_view.h"
#include "motionedit/window/mot_toolbars.h"
#include "shell/child_frame.h"
#include "shell/controls/num_edit.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "app/vellastro_app.h"
#include "support/window_peer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

namespace
{
constexpr int command_edit_baseline = 33177;

// The rate messages the motion sends, as the program's own loop delivers them.
class RATE_HEARD : public NOTIFY_TARGET {
public:
    RATE_HEARD() { motion_notifier().Subscribe(motion_rate_changed, this); }
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t) override
    {
        heard << QStringLiteral("%1:%2").arg(message).arg(intptr_t(wparam));
        return 0;
    }
    QStringList heard;
};

RATE_HEARD* rate_heard = nullptr;

// The mouse releases the program's windows have taken, counted once each as the window
// system delivers them: the test knows its press and release have been handled, not only
// sent, before it asks what they did or sets up the next gesture (the window system's
// events and the test's requests reach the program by different roads).
class RELEASES_SEEN : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QWindow*>(watched))
            ++count;
        return false;
    }
    int count = 0;
};

RELEASES_SEEN* releases_seen = nullptr;

using peer::out;
using peer::place;

QWidget* bar_button(QToolBar* bar, int id)
{
    QAction* action = bar ? toolbar_action(*bar, id) : nullptr;
    return action ? bar->widgetForAction(action) : nullptr;
}

MOT_GRAPH_VIEW_BASE* graph_of(const MOT_CHILD_FRM* frame)
{
    return frame ? dynamic_cast<MOT_GRAPH_VIEW_BASE*>(frame->GetGraphPane()) : nullptr;
}

MOT_TIMING_VIEW* timing_of(const MOT_CHILD_FRM* frame)
{
    return frame && frame->Splitter() ? dynamic_cast<MOT_TIMING_VIEW*>(frame->Splitter()->Pane(MOT_SPLITTER::pane_timing))
                                      : nullptr;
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
        const CURVE_DOC* document = get_curve_doc(create_never);
        const CURVE* curve = document ? document->GetCurve() : nullptr;
        if (curve && curve->Count() > 0) {
            const CURVE_POINT* first = curve->GetPoint(0);
            const QPoint at = view->mapToGlobal(view->WorldToScreen(DPOINT(first->x, first->y)).toPoint());
            out() << "curve_first " << at.x() << ' ' << at.y() << " 1 1" << Qt::endl;
        }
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
        if (QComboBox* units = frame->RateBar() ? frame->RateBar()->UnitsCombo() : nullptr) {
            place(QStringLiteral("units"), units);
            const int frames = units->findText(QStringLiteral("Frames"));
            QAbstractItemView* list = units->view();
            if (frames >= 0 && list && list->isVisible()) {
                const QRect line = list->visualRect(units->model()->index(frames, 0));
                const QPoint at = list->viewport()->mapToGlobal(line.topLeft());
                out() << "units_frames " << at.x() << ' ' << at.y() << ' ' << line.width() << ' ' << line.height()
                      << Qt::endl;
            }
        }
        if (auto* timing = timing_of(frame)) {
            static const std::pair<const char*, int> kinds[] = {
                {"bar", TIMING_REGION::bar},          {"row", TIMING_REGION::row},
                {"simultaneous", TIMING_REGION::simultaneous}, {"sequential", TIMING_REGION::sequential},
                {"knob", TIMING_REGION::knob},        {"pause", TIMING_REGION::pause_flag},
                {"sync", TIMING_REGION::sync_flag}};
            for (int object = 0; object < 2; ++object)
                for (const auto& [name, kind] : kinds)
                    if (const TIMING_REGION* region = timing->FindRegion(kind, object)) {
                        const QPoint at = timing->mapToGlobal(region->rect.topLeft());
                        out() << name << object << ' ' << at.x() << ' ' << at.y() << ' ' << region->rect.width() << ' '
                              << region->rect.height() << Qt::endl;
                    }
            place(QStringLiteral("timing"), timing);
        }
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
    if (releases_seen)
        add("releases", QString::number(releases_seen->count));
    const MOT_CHILD_FRM* shown = motion_window();
    add("shown", shown && shown->isVisible() ? QStringLiteral("1") : QStringLiteral("0"));
    if (MOT_CHILD_FRM* frame = motion_window()) {
        for (const auto& [key, id] : {std::pair{"edit", int(id_graph_edit_points)}, std::pair{"insert", int(id_graph_insert_points)}}) {
            QAction* action = frame->PointBar() ? toolbar_action(*frame->PointBar(), id) : nullptr;
            add(key, action && action->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        }
        if (frame->RateBar()) {
            add("rate", frame->RateBar()->RateEdit()->text());
            add("units", frame->RateBar()->UnitsCombo()->currentText());
        }
        if (rate_heard)
            add("rate_heard", rate_heard->heard.join(u','));
        if (MOT_TIMING_VIEW* timing = timing_of(frame))
            add("selected", QString::number(timing->SelectionCount()));
        if (MOTION_DOC* document = frame->MotionDocument()) {
            add("rate_units", QString::number(document->GetRateUnits()));
            for (int i = 0; i < std::min(2, document->GetObjectCount()); ++i) {
                const QString n = QString::number(i);
                const QString timing = QStringLiteral("%1,%2,%3,%4,%5")
                                           .arg(document->GetStart(i))
                                           .arg(document->GetEnd(i))
                                           .arg(document->GetOverlap(i))
                                           .arg(document->GetHoldBeforeMoving(i))
                                           .arg(document->IsLinked(i));
                add(qPrintable(QStringLiteral("timing") + n), timing);
            }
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
        add("mode", QString::number(view->Mode()));
        add("focus", QApplication::focusWidget() == view ? QStringLiteral("1") : QStringLiteral("0"));
        const CURVE_DOC* document = get_curve_doc(create_never);
        if (const CURVE* curve = document ? document->GetCurve() : nullptr) {
            QStringList points;
            for (const CURVE_POINT& p : curve->Points())
                points << QStringLiteral("%1 %2").arg(p.x, 0, 'g', 10).arg(p.y, 0, 'g', 10);
            add("curve", points.join(u' '));
        }
    }
    out() << items.join(u';') << Qt::endl;
}

// The set-up requests: the state a test then works with the mouse.
void set_up(const QByteArray& line)
{
    const QList<QByteArray> words = line.split(' ');
    MOT_CHILD_FRM* frame = motion_window();
    MOTION_DOC* document = frame ? frame->MotionDocument() : nullptr;
    if (words[0] == "word" && document && document->GetObjectCount() >= 2) {
        document->SelectObject(1, nullptr, false);
        auto* copy = static_cast<SPLINE_MOTION_DESC*>(document->GetCurrentObject()->GetMotion()->Clone());
        document->ReplaceCurrentObject(
            new WORD_MOTION_OBJ(LAYER_DESC(INT_STRING(1, QString(), INT_STRING::kind_number)), QString(), 0, copy));
    } else if (words[0] == "overlap" && document && words.size() == 2) {
        document->SetOverlap(words[1].toDouble(), nullptr);
    } else if (words[0] == "times" && document && words.size() == 4) {
        MOTION_TIMING* timing = document->GetTiming(words[1].toInt());
        if (timing) {
            timing->start = words[2].toDouble();
            timing->end = words[3].toDouble();
            document->UpdateViews(hint_motion_reloaded, nullptr, false);
        }
    } else if (words[0] == "command" && words.size() == 2) {
        if (MAIN_FRAME* main = get_main_frame())
            main->RunCommand(words[1].toInt());
    } else if (words[0] == "focus") {
        if (CURVE_VIEW* view = curve_view()) {
            if (CHILD_FRAME* child = frame_of_document(get_curve_doc(create_never)))
                child->ActivateFrame();
            view->window()->raise();
            view->window()->activateWindow();
            view->setFocus();
        }
    }
    if (MOT_TIMING_VIEW* timing = timing_of(frame))
        timing->update();
    out() << "done" << Qt::endl;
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
    compose_program();
    const auto qt = make_qt_application(argc, argv);
    VELLASTRO_APP app;
    RATE_HEARD heard;
    rate_heard = &heard;
    RELEASES_SEEN releases;
    releases_seen = &releases;
    qApp->installEventFilter(&releases);
    const peer::COMMAND_READER commands({
        {"places", places},
        {"state", state},
        {"baseline", baseline},
        {"word", [] { set_up("word"); }},
        {"overlap", [](const QByteArray& value) { set_up("overlap " + value); }},
        {"times", [](const QByteArray& values) { set_up("times " + values); }},
        {"command", [](const QByteArray& id) { set_up("command " + id); }},
        {"focus", [] { set_up("focus"); }},
    });
    return app.Run();
}
