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
// The sequence window's list and the browser beside it:
//   places       also names file_browser (the graphics browser's window), event_columns
//                (the list's columns, from the captions over them to the list's foot) and
//                units<n> (the Units cell of event n)
//   state        also tells file_labels (the labels of the browser's cells shown, joined by
//                '|'), and for each event n units<n>_text (what its Units cell says) and
//                units<n>_width (how wide that text is drawn in the cell's font); menus (the
//                menus open), modal (the title of the dialog that is up; empty for none),
//                modal_text (what its field that has the keyboard holds), box (the text of
//                a message box that is up), active (the title of the window worked in),
//                cursor (the sequence's cursor event, from 0) and message (what the status
//                line's message pane says)
// The program's own log and message texts go where the program writes them.
#include "editviews/browsers/browser_doc.h"
#include "editviews/browsers/browser_view.h"
#include "editviews/titleview/kgen_view.h"
#include "effects/effect.h"
#include "effects/seq_doc.h"
#include "effects/seq_frame.h"
#include "effects/seq_view.h"
#include "klang/macro_player.h"
#include "shell/child_frame.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "video/channel_controller.h"
#include "support/window_peer.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextStream>

namespace
{
using peer::out;

// Only a part with an area is placed.
void place(const QString& name, const QWidget* widget, QRect area)
{
    if (!area.isEmpty())
        peer::place(name, widget, area);
}

QWidget* view_of(DIVUD_DOC* document)
{
    return document ? dynamic_cast<QWidget*>(document->GetView()) : nullptr;
}

SEQ_VIEW* sequence_view()
{
    SEQ_DOC* sequence = get_seq_doc(false);
    return sequence ? dynamic_cast<SEQ_VIEW*>(sequence->GetView()) : nullptr;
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
    if (SEQ_VIEW* view = sequence_view(); view && view->isVisible())
        if (auto* frame = qobject_cast<SEQ_FRAME*>(frame_of_document(view->Sequence())); frame && frame->Bar()) {
            QTableView* table = view->Table();
            const int columns = table->model()->columnCount();
            const int right = table->viewport()->mapTo(frame, QPoint(table->columnViewportPosition(columns - 1) +
                                                                         table->columnWidth(columns - 1),
                                                                     0))
                                  .x();
            const QPoint top = frame->Bar()->mapTo(frame, QPoint(0, 0));
            const QPoint foot = table->mapTo(frame, QPoint(0, table->height()));
            place(QStringLiteral("event_columns"), frame, QRect(QPoint(top.x(), top.y()), QPoint(right - 1, foot.y() - 1)));
            const int units = view->TableColumn(seq_column_units);
            for (int row = 0; units >= 0 && row < view->RowCount(); ++row)
                place(QStringLiteral("units%1").arg(row), table->viewport(),
                      table->visualRect(table->model()->index(row, units)));
        }
    if (BROWSER_DOC* files = get_browser_doc(false))
        if (CHILD_FRAME* frame = frame_of_document(files))
            place(QStringLiteral("file_browser"), frame, frame->rect());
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
    const CHILD_FRAME* active = active_child_frame();
    add("active", active ? active->windowTitle() : QString());
    add("cursor", QString::number(sequence ? sequence->GetCursor() : -1));
    add("settled", drawn && !playing ? QStringLiteral("1") : QStringLiteral("0"));
    QStringList labels;
    if (BROWSER_DOC* files = get_browser_doc(false))
        if (BROWSER_VIEW* view = files->View(); view && view->isVisible())
            for (int i = 0; i < view->Columns() * view->Rows(); ++i)
                if (view->CellShown(i))
                    labels << view->LabelText(i);
    add("file_labels", labels.join(u'|'));
    int menus = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        menus += qobject_cast<QMenu*>(widget) && widget->isVisible() ? 1 : 0;
    add("menus", QString::number(menus));
    const QWidget* modal = QApplication::activeModalWidget();
    add("modal", modal && modal->isVisible() ? modal->windowTitle() : QString());
    const auto* typed = modal ? qobject_cast<const QLineEdit*>(modal->focusWidget()) : nullptr;
    add("modal_text", typed ? typed->text() : QString());
    const auto* box = qobject_cast<const QMessageBox*>(modal);
    add("box", box && box->isVisible() ? box->text() : QString());
    const MAIN_FRAME* main = get_main_frame();
    add("message", main ? main->PaneText(pane_message) : QString());
    if (SEQ_VIEW* view = sequence_view())
        if (const int units = view->TableColumn(seq_column_units); units >= 0)
            for (int row = 0; row < view->RowCount(); ++row) {
                const QModelIndex cell = view->Table()->model()->index(row, units);
                const QString text = view->CellText(row, seq_column_units);
                QFont font = view->Table()->font();
                if (const QVariant own = cell.data(Qt::FontRole); own.canConvert<QFont>())
                    font = own.value<QFont>().resolve(font);
                add(QStringLiteral("units%1_text").arg(row).toLatin1().constData(), text);
                add(QStringLiteral("units%1_width").arg(row).toLatin1().constData(),
                    QString::number(QFontMetrics(font).horizontalAdvance(text)));
            }
    out() << items.join(u';') << Qt::endl;
}

void play(const QString& path)
{
    out() << (play_macro_file(path) ? "played" : "failed") << Qt::endl;
}
} // namespace

int main(int argc, char** argv)
{
    return peer::run_program(argc, argv,
                             {
                                 {"places", places},
                                 {"state", state},
                                 {"play", [](const QByteArray& path) { play(QString::fromUtf8(path)); }},
                             });
}
