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
//                                              of the object pasted or pasted onto, or
//                                              "refused"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/window/mot_select_listview.h"
#include "motionedit/window/mot_timing_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTextStream>
#include <unistd.h>

namespace
{
void press(QWidget* view, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(view, &event);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream out(stdout);
    const QString action = arguments.value(1);
    const QString kind = arguments.value(2);
    if ((action != QLatin1String("copy") && action != QLatin1String("paste")) ||
        (kind != QLatin1String("object") && kind != QLatin1String("timing"))) {
        out << "usage: motion_clipboard_peer copy|paste object|timing" << Qt::endl;
        return 2;
    }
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
    const int before = motion.GetObjectCount();
    const double start = motion.GetStart(0);
    press(view, Qt::Key_V);
    const int object = kind == QLatin1String("object") ? motion.GetObjectCount() - 1 : 0;
    const bool pasted = kind == QLatin1String("object") ? motion.GetObjectCount() == before + 1
                                                        : motion.GetStart(0) != start;
    if (!pasted) {
        out << "refused" << Qt::endl;
        return 0;
    }
    const MOTION_OBJ* found = motion.GetMotionObj(object);
    out << "pasted " << motion.GetObjectCount() << ' ' << found->GetClassName() << ' '
        << motion.GetStart(object) << ' ' << motion.GetEnd(object) << Qt::endl;
    return 0;
}
