// The real program, run inside a process of its own on an X display, for the tests that
// work the desk's windows, menus and status line with xdotool: the window system's events
// reach the program as an operator's do. It is started as the program is, with a macro to
// play, and answers the test on its standard input and output, one line each way:
//   places  the screen rectangles "name x y w h" of what the test reads off the screen, then
//           "end": message (the status line's message pane), cursor (the cursor pane)
//   zero    from now on the layout requests the main window takes are counted, from 0
//           (answered "zeroed")
//   state   one line "key=value;key=value..." of what the program holds now: message (the
//           status line's text), layouts (the main window's layout requests counted since
//           "zero"; -1 before), kind and path (the document of the window worked in), windows
//           (the document windows shown), text
//           (the current title's field), motion_objects and motion_path (the motion
//           window's motion; -1 and empty without one), box (the text of a message box that
//           is up), dialog (the title of another dialog that is up), menu (the rows of the
//           menu open with their '&' marks, joined by '|'), browser_selected (the name of
//           the file the file browser has selected)
//   frames  the screen rectangles of the desk (the main window's area for its windows, as
//           "desk") and of every document window it shows, each named by its title with
//           '_' for a space, then "end"
//   form <folder>  the window worked in and each control of its form: each control drawn by
//           itself into <folder>/control_<n>.png, then the places window (the window),
//           shown (the part of the screen that shows its form), control_<n> (each control of
//           the form, labels included), then "end"
// The program's own log and message texts go where the program writes them.
#include "editviews/browsers/browser_doc.h"
#include "editviews/browsers/browser_view.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "motion/motion_doc.h"
#include "shell/child_frame.h"
#include "shell/main_frame.h"
#include "support/window_peer.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>

namespace
{
using peer::out;
using peer::current_field_text;
using peer::place;

// Counts the layout requests the main window takes (posted to it whenever something inside
// it asks for the window to be laid out again).
class LAYOUT_COUNTER : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest && watched == get_main_frame())
            ++count;
        return false;
    }
    int count = 0;
};

LAYOUT_COUNTER*& layout_counter()
{
    static LAYOUT_COUNTER* counter = nullptr;
    return counter;
}

void places()
{
    if (MAIN_FRAME* main = get_main_frame()) {
        place(QStringLiteral("message"), main->PaneLabel(pane_message));
        place(QStringLiteral("cursor"), main->PaneLabel(pane_cursor));
    }
    out() << "end" << Qt::endl;
}

void frames()
{
    if (MAIN_FRAME* main = get_main_frame()) {
        if (QWidget* desk = main->MdiArea())
            place(QStringLiteral("desk"), desk);
        for (CHILD_FRAME* frame : desktop_frames_top_down())
            place(frame->windowTitle().replace(u' ', u'_'), frame);
    }
    out() << "end" << Qt::endl;
}

void zero()
{
    MAIN_FRAME* main = get_main_frame();
    if (!layout_counter() && main) {
        layout_counter() = new LAYOUT_COUNTER;
        main->installEventFilter(layout_counter());
    }
    if (layout_counter())
        layout_counter()->count = 0;
    out() << "zeroed" << Qt::endl;
}

// The controls of a form: its labels, buttons, boxes and edits (an edit inside a box is the
// box's own part).
bool is_control(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget))
        return !qobject_cast<const QComboBox*>(widget->parentWidget()) &&
               !qobject_cast<const QAbstractSpinBox*>(widget->parentWidget());
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

void form(const QByteArray& folder)
{
    if (CHILD_FRAME* frame = active_child_frame()) {
        place(QStringLiteral("window"), frame);
        QScrollArea* scroller = frame->FormScroller();
        QWidget* view = scroller ? scroller->widget() : frame->widget();
        if (scroller)
            place(QStringLiteral("shown"), scroller->viewport());
        else
            place(QStringLiteral("shown"), frame, frame->contentsRect());
        int n = 0;
        for (QWidget* control : view ? view->findChildren<QWidget*>() : QList<QWidget*>()) {
            if (!control->isVisibleTo(view) || !is_control(control))
                continue;
            control->grab().save(QDir(QString::fromUtf8(folder)).filePath(QStringLiteral("control_%1.png").arg(n)));
            place(QStringLiteral("control_%1").arg(n), control);
            ++n;
        }
    }
    out() << "end" << Qt::endl;
}

// No line breaks or separators of the answer inside a value.
QString flat(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char(';'), QLatin1Char(','));
}

void state()
{
    QStringList items;
    const auto add = [&items](const char* key, const QString& value) {
        items << QString::fromLatin1(key) + u'=' + flat(value);
    };
    MAIN_FRAME* main = get_main_frame();
    add("message", main ? main->PaneText(pane_message) : QString());
    add("layouts", QString::number(layout_counter() ? layout_counter()->count : -1));
    const CHILD_FRAME* frame = active_child_frame();
    const DIVUD_DOC* document = frame ? frame->Document() : nullptr;
    add("kind", QString::number(document ? document->GetKind() : 0));
    int windows = 0;
    CHILD_FRAME_ITER shown(nullptr, false, false, true);
    while (shown.Next())
        ++windows;
    add("windows", QString::number(windows));
    add("path", document ? document->GetPathName() : QString());
    add("text", current_field_text());
    MOTION_DOC* motion = get_motion_doc(0);
    add("motion_objects", QString::number(motion ? motion->GetObjectCount() : -1));
    add("motion_path", motion ? motion->GetPathName() : QString());
    QWidget* modal = QApplication::activeModalWidget();
    auto* box = qobject_cast<QMessageBox*>(modal);
    add("box", box ? box->text() : QString());
    add("dialog", modal && !box ? modal->windowTitle() : QString());
    QStringList rows;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        for (QAction* action : menu->actions())
            if (action->isVisible() && !action->isSeparator())
                rows << action->text().section(QLatin1Char('\t'), 0, 0);
    add("menu", rows.join(u'|'));
    const BROWSER_DOC* files = get_browser_doc(false);
    const BROWSER_VIEW* browser = files ? files->View() : nullptr;
    add("browser_selected", browser ? QFileInfo(browser->SelectedPath()).fileName() : QString());
    out() << items.join(u';') << Qt::endl;
}
} // namespace

int main(int argc, char** argv)
{
    const int result = peer::run_program(argc, argv,
                                         {
                                             {"places", places},
                                             {"zero", zero},
                                             {"state", state},
                                             {"form", form},
                                             {"frames", frames},
                                         });
    delete layout_counter();
    layout_counter() = nullptr;
    return result;
}
