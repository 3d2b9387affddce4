// The real program, run inside a process of its own on an X display, for the tests that play
// sequences from the desk with xdotool: the click on RUN reaches the sequence window as an
// operator's does, and the program and preview windows paint on the screen the test grabs.
// It is started as the program is, with a macro to play, and answers the test on its
// standard input and output, one line each way:
//   places       the screen rectangles "name x y w h" of the RUN and Browse... buttons
//                (run, browse), of the picture areas of the program and preview windows,
//                and of the graphics browser's cells shown, each as cell_<its label>, then
//                "end"
//   state        one line "key=value;key=value..." of what the windows hold now: playing (1
//                while a sequence plays), paused (1 while it waits for a release), events,
//                event0 (the graphic the first event names), current (the graphic the event
//                playing or waiting names), the file each of program and preview holds and
//                each window's title, drawn (1 when neither window has render work left),
//                settled (drawn, and nothing playing)
//   play <path>  the macro file started (it runs from the idle passes), answered "played",
//                or "failed" when it cannot be
// The program's own log and message texts go where the program writes them.
#include "editviews/browsers/browser_doc.h"
#include "editviews/browsers/browser_view.h"
#include "editviews/titleview/kgen_view.h"
#include "effects/effect.h"
#include "effects/seq_doc.h"
#include "effects/seq_frame.h"
#include "klang/macro_player.h"
#include "shell/child_frame.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "app/vellastro_app.h"
#include "video/channel_controller.h"
#include "support/peer_commands.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QTextStream>

namespace
{
using peer::out;

void place(const QString& name, const QWidget* widget, QRect area)
{
    if (!widget || !widget->isVisible() || area.isEmpty())
        return;
    const QPoint origin = widget->mapToGlobal(area.topLeft());
    out() << name << ' ' << origin.x() << ' ' << origin.y() << ' ' << area.width() << ' ' << area.height() << Qt::endl;
}

QWidget* view_of(DIVUD_DOC* document)
{
    return document ? dynamic_cast<QWidget*>(document->GetView()) : nullptr;
}

// The view's picture, without the scroll bars a rolling graphic's window shows.
QRect picture_area(const QWidget* view)
{
    QRect area = view->rect();
    for (const QScrollBar* bar : view->findChildren<QScrollBar*>())
        if (bar->isVisible()) {
            if (bar->orientation() == Qt::Vertical)
                area.setRight(std::min(area.right(), bar->x() - 1));
            else
                area.setBottom(std::min(area.bottom(), bar->y() - 1));
        }
    return area;
}

void places()
{
    if (SEQ_DOC* sequence = get_seq_doc(false))
        if (auto* frame = qobject_cast<SEQ_FRAME*>(frame_of_document(sequence)); frame && frame->Bar()) {
            if (QPushButton* run = frame->Bar()->Button(sequence_run_id))
                place(QStringLiteral("run"), run, run->rect());
            if (QPushButton* browse = frame->Bar()->Button(sequence_browse_id))
                place(QStringLiteral("browse"), browse, browse->rect());
        }
    if (BROWSER_DOC* files = get_browser_doc(false))
        if (BROWSER_VIEW* view = files->View(); view && view->isVisible())
            for (int i = 0; i < view->Columns() * view->Rows(); ++i)
                if (QWidget* cell = view->CellShown(i) ? view->Cell(i) : nullptr)
                    place(QStringLiteral("cell_") + view->LabelText(i).simplified().replace(u' ', u'_'), cell,
                          cell->rect());
    if (CHANNEL_CONTROLLER* channels = get_channel_controller()) {
        if (QWidget* view = view_of(channels->FindProgramDocument()))
            place(QStringLiteral("program"), view, picture_area(view));
        if (QWidget* view = view_of(channels->FindPreviewDocument()))
            place(QStringLiteral("preview"), view, picture_area(view));
    }
    out() << "end" << Qt::endl;
}

void state()
{
    QStringList items;
    const auto add = [&items](const char* key, const QString& value) {
        items << QString::fromLatin1(key) + u'=' + value;
    };
    SEQ_DOC* sequence = get_seq_doc(false);
    const bool playing = (sequence && (sequence->IsPlaying() || sequence->IsPaused())) || idle_loop().PlayingDocument();
    add("playing", playing ? QStringLiteral("1") : QStringLiteral("0"));
    add("paused", sequence && sequence->IsPaused() ? QStringLiteral("1") : QStringLiteral("0"));
    add("events", QString::number(sequence ? sequence->GetEventCount() : -1));
    const EFFECT* first = sequence ? sequence->GetEvent(0, false) : nullptr;
    add("event0", first ? first->GetName() : QString());
    const EFFECT* current = sequence ? sequence->CurrentEffect() : nullptr;
    add("current", current ? QFileInfo(current->GetName()).completeBaseName() : QString());
    bool drawn = true;
    if (CHANNEL_CONTROLLER* channels = get_channel_controller()) {
        for (const auto& [key, document] : {std::pair{"program", channels->FindProgramDocument()},
                                            std::pair{"preview", channels->FindPreviewDocument()}}) {
            add(key, document ? QFileInfo(document->GetPathName()).completeBaseName() : QString());
            const CHILD_FRAME* frame = document ? frame_of_document(document) : nullptr;
            add(key == std::string("program") ? "program_title" : "preview_title",
                frame ? frame->windowTitle() : QString());
            if (auto* view = document ? dynamic_cast<KGEN_VIEW*>(document->GetView()) : nullptr)
                drawn = drawn && !view->HasRenderWorkDue() && (playing || !view->PlayedPicture());
        }
    }
    add("drawn", drawn ? QStringLiteral("1") : QStringLiteral("0"));
    add("settled", drawn && !playing ? QStringLiteral("1") : QStringLiteral("0"));
    out() << items.join(u';') << Qt::endl;
}

void play(const QString& path)
{
    out() << (play_macro_file(path) ? "played" : "failed") << Qt::endl;
}
} // namespace

int main(int argc, char** argv)
{
    const auto qt = make_qt_application(argc, argv);
    VELLASTRO_APP app;
    const peer::COMMAND_READER commands({
        {"places", places},
        {"state", state},
        {"play", [](const QByteArray& path) { play(QString::fromUtf8(path)); }},
    });
    return app.Run();
}
