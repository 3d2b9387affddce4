// The motion window's object list and timing view in a process of their own, for the tests
// that read their clipboard blocks with outside tools on an X display and paste them back.
// The views are the program's own, given keys as the operator gives them; the motion is the
// one samples/motion_window.mcr builds (three objects, the third from 0.25 to 0.75).
//   motion_clipboard_peer copy object|timing   Ctrl+C on the list (third object) or on the
//                                              timing view (third object's timing); prints
//                                              "copied" and keeps the clipboard until its
//                                              input closes
//   motion_clipboard_peer paste object|timing  Ctrl+V on the list (the object appended) or
//                                              on the timing view (onto the first object);
//                                              prints "pasted <objects> <class> <start> <end>"
//                                              of the object pasted or pasted onto
//   motion_clipboard_peer paste curve          the Edit menu's Paste on the opacity graph of
//                                              the third object; prints "pasted <keyframes>
//                                              <first time> <last time>" of its curve
// A paste that is refused prints "refused <what the operator was told>" when the motion is
// as it was before (every object, its timing and curves, and not marked modified), and
// "changed" when it is not.
#include "app/install_subsystems.h"
#include "klang/presenter.h"
#include "geometry/curve.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/graphs/mot_graph_view_base.h"
#include "motionedit/window/mot_select_listview.h"
#include "motionedit/window/mot_timing_view.h"
#include "motionedit/window/motion_choice_lists.h"
#include "shell/child_frame.h"

#include "core/errors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTextStream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
void press(QWidget* view, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(view, &event);
}

// The boxes of a refusal answered as a headless run answers them, their text kept.
class TOLD : public HEADLESS_PRESENTER {
public:
    int MessageBox(const QString& text, int buttons, int icon) override
    {
        told = text;
        return HEADLESS_PRESENTER::MessageBox(text, buttons, icon);
    }
    QString told;
};

// Copies of the motion's objects, to tell whether a paste changed any of them.
std::vector<KPTR<MOTION_OBJ>> snapshot(const MOTION_DOC& motion)
{
    std::vector<KPTR<MOTION_OBJ>> objects;
    for (int i = 0; i < motion.GetObjectCount(); ++i)
        objects.emplace_back(static_cast<MOTION_OBJ*>(motion.GetMotionObj(i)->Clone()));
    return objects;
}

bool unchanged(const MOTION_DOC& motion, const std::vector<KPTR<MOTION_OBJ>>& before)
{
    if (motion.IsModified() || motion.GetObjectCount() != int(before.size()))
        return false;
    for (int i = 0; i < motion.GetObjectCount(); ++i)
        if (!motion.GetMotionObj(i)->IsEquivalent(before[size_t(i)].get()))
            return false;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream out(stdout);
    const QString action = arguments.value(1);
    const QString kind = arguments.value(2);
    const bool curve = kind == QLatin1String("curve");
    if ((action != QLatin1String("copy") && action != QLatin1String("paste")) ||
        (kind != QLatin1String("object") && kind != QLatin1String("timing") && !(curve && action == QLatin1String("paste")))) {
        out << "usage: motion_clipboard_peer copy|paste object|timing, or paste curve" << Qt::endl;
        return 2;
    }
    TOLD told;
    const PRESENTER_SCOPE answering(&told);
    MOTION_DOC motion;
    MOT_SELECT_LISTVIEW list;
    MOT_TIMING_VIEW timing;
    list.AttachDocument(&motion);
    timing.AttachDocument(&motion);
    list.OnInitialUpdate();
    timing.OnInitialUpdate();
    if (motion.GetObjectCount() == 0)
        motion.MakeDefaultObjects();
    while (motion.GetObjectCount() < 3)
        motion.AppendObject(nullptr);
    MOTION_TIMING& third = motion.GetMotionObj(2)->GetMotion()->timing;
    third.start = 0.25;
    third.end = 0.75;
    QWidget* view = kind == QLatin1String("object") ? static_cast<QWidget*>(&list) : static_cast<QWidget*>(&timing);

    if (action == QLatin1String("copy")) {
        motion.SelectObject(2, nullptr, false);
        press(view, Qt::Key_C);
        out << "copied" << Qt::endl;
        // The X clipboard is served by its owner: stay until told to go.
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                app.quit();
        });
        return app.exec();
    }
    motion.SelectObject(0, nullptr, false);
    std::unique_ptr<DOC_VIEW> made;
    if (curve) {
        // The opacity channel's graph, as the motion window shows it for the first object.
        motion.SetCurrentChannel(channel_opacity, nullptr, false);
        made.reset(make_registered_view(QStringLiteral("MOT_OPACITY_GRAPH_VIEW"), nullptr));
        auto* graph = dynamic_cast<MOT_GRAPH_VIEW_BASE*>(made.get());
        if (!graph || graph->ClipKind() != curve_clip_opacity) {
            out << "no opacity graph" << Qt::endl;
            return 2;
        }
        graph->AttachDocument(&motion);
        graph->OnInitialUpdate();
        graph->resize(640, 200);
        view = graph;
    }
    motion.SetModified(false);
    const std::vector<KPTR<MOTION_OBJ>> before = snapshot(motion);
    if (curve)
        static_cast<MOT_GRAPH_VIEW_BASE*>(view)->OnPaneCommand(id_graph_paste);
    else
        press(view, Qt::Key_V);
    if (unchanged(motion, before)) {
        const QString why = !told.told.isEmpty() ? told.told : current_message_text();
        out << "refused " << why.simplified() << Qt::endl;
        return 0;
    }
    if (curve) {
        const CURVE* pasted = motion.GetCurrentCurve();
        out << "pasted " << pasted->Count() << ' ' << pasted->GetPoint(0)->x << ' '
            << pasted->GetPoint(pasted->Count() - 1)->x << Qt::endl;
        return 0;
    }
    const bool object = kind == QLatin1String("object");
    const int at = object ? motion.GetObjectCount() - 1 : 0;
    if (object ? motion.GetObjectCount() != int(before.size()) + 1 : motion.GetStart(0) == before[0]->GetMotion()->timing.start) {
        out << "changed" << Qt::endl;
        return 0;
    }
    const MOTION_OBJ* found = motion.GetMotionObj(at);
    out << "pasted " << motion.GetObjectCount() << ' ' << found->GetClassName() << ' '
        << motion.GetStart(at) << ' ' << motion.GetEnd(at) << Qt::endl;
    return 0;
}
