/*
 * Shows the events of the sequence as a grid of numbered miniatures and turns clicks, keys, drops
 * and keypad numbers into work on that sequence. Input reaches a button or the view, which
 * converts a cell to an event index with StillAt and passes it to the document. The document puts
 * the sequence cursor on that event and runs a command, then Changed has the views refilled. The
 * sequence cursor is the state they share, so code that acts on a still sets it first. The grid is
 * built once OnInitialUpdate has set m_ready; after that, IdleStep compares m_shown with the
 * sequence to catch changes made elsewhere.
 */
#include "effects/still_window.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/kobj_list.h"
#include "core/memfile.h"
#include "effects/effects_registrations.h"
#include "klang/settings.h"
#include "effects/effect.h"
#include "effects/effect_commands.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "fileio/file_commands.h"
#include "shell/file_list.h"
#include "shell/recorded_calls.h"
#include "klang/execute.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "platform/control_table.h"
#include "shell/browser_source.h"
#include "shell/clipboard.h"
#include "shell/doc_manager.h"
#include "shell/message_policy.h"
#include "shell/read_into_window.h"
#include "shell/status_line.h"
#include "pixels/video_raster.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <utility>

IMPLEMENT_SERIAL_CLASS(STILL_DOC, DIVUD_DOC, 1)

namespace
{
// Command text of a file name: quoted, inner quotes doubled.
QString quoted_still_name(const QString& text)
{
    // The copy matters because replace works in place. A name such as a"b comes out as "a""b", so
    // a quote inside it does not end the argument early.
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The paths of the local files a drop carries, in its order.
QStringList dropped_paths(const QMimeData* data)
{
    QStringList paths;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    return paths;
}

// A command the window runs for the operator: its failure is reported like any command's.
template <class FUNCTION>
void run_still_command(FUNCTION&& function)
{
    // The exception stops here instead of passing through a Qt event handler, and the caller goes
    // on with its next line, so a grid is still refreshed after a failed command.
    try {
        function();
    } catch (const std::exception& error) {
        process_message_exception(&error, 0, true);
    }
}

double current_screen_aspect()
{
    const double aspect = current_raster().aspect;
    // An aspect of zero or less would give BuildGrid miniatures without a usable width, so 4:3
    // stands in.
    return aspect > 0.0 ? aspect : aspect_4x3;
}
} // namespace

// ---------------------------------------------------------------------------------------
// STILL_DOC

STILL_DOC::STILL_DOC() = default;

STILL_DOC::~STILL_DOC() = default;

STILL_DOC* get_still_doc(int create_mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    // The cast also gives null when the manager returns no document or one of another class, so
    // callers have to test the result.
    return manager ? dynamic_cast<STILL_DOC*>(manager->GetDocument(kind_stills, create_mode)) : nullptr;
}

void STILL_DOC::Serialize(ARCHIVE&)
{
    // The stills are the sequence's: nothing of this document is kept.
}

int STILL_DOC::GetCurrentIndex() const
{
    const SEQ_DOC* sequence = get_seq_doc(false);
    // The cursor is passed on as it stands and is not checked against the event count; GetName and
    // CopyFormat do their own range checks.
    return sequence ? sequence->GetCursor() : 0;
}

int STILL_DOC::GetCount() const
{
    const SEQ_DOC* sequence = get_seq_doc(false);
    return sequence ? sequence->GetEventCount() : 0;
}

QString STILL_DOC::GetName(int index) const
{
    SEQ_DOC* sequence = get_seq_doc(false);
    // The range is tested before GetEvent because the cursor or a grid cell can lie past the last
    // event; both then read as an empty name.
    const EFFECT* event = sequence && index >= 0 && index < sequence->GetEventCount() ? sequence->GetEvent(index)
                                                                                       : nullptr;
    return event ? event->GetName() : QString();
}

QString STILL_DOC::GetCurrentName() const
{
    return GetName(GetCurrentIndex());
}

void STILL_DOC::Changed()
{
    // Each grid on this document refills through STILL_VIEW::OnUpdate. Methods here call this
    // last, when the sequence already has its new state.
    update_all_views(this);
}

void STILL_DOC::SetCurrentIndex(int index)
{
    index = std::max(index, 0);
    // The sequence itself is tested first because GetCurrentIndex also answers 0 when there is
    // none, which would look like a match for index 0.
    if (get_seq_doc(false) && index == GetCurrentIndex())
        return;
    // The command counts events from 1 while indexes here count from 0, so index 4 is sent as 5.
    call_sequence_cursor(EXEC_RUN, cursor_goto_event, index + 1);
}

void STILL_DOC::ReplaceStill(int index, const QStringList& names)
{
    if (names.isEmpty())
        return;
    // Asked for with true, unlike in the reading methods, because the files need a sequence to go
    // into.
    get_seq_doc(true);
    SetCurrentIndex(index);
    // Each file is inserted at the same place, the last first, so they end in the order
    // given; the whole drop is one step to undo.
    QString text;
    // For the files A and B dropped at index 3, B is inserted at 3 first, then A at 3, which
    // pushes B to 4. Walking the list forwards would leave them reversed.
    for (auto name = names.crbegin(); name != names.crend(); ++name)
        text += QStringLiteral("sequence_list insert\nsequence_replace (efx_cut name=%1 control=pause -noinsert)\n")
                    .arg(quoted_still_name(*name));
    // One text holding the whole batch is run in a single call; a call per file would split the
    // drop into several undo steps.
    run_still_command([&] { execute_command_undoable(text); });
    Changed();
}

void STILL_DOC::DeleteStill(int index)
{
    // The Delete key can pass the index of an empty cell, since StillAt may lie past the end.
    // Nothing is deleted then.
    if (index < 0 || index >= GetCount())
        return;
    // The delete command is given no index, so the cursor has to stand on the still beforehand.
    SetCurrentIndex(index);
    call_sequence_list(EXEC_RUN, sequence_list_delete);
    Changed();
}

int STILL_DOC::KeypadStill(bool mark_taken)
{
    KEYPAD_LINE* keypad = get_keypad_line();
    // The entry is read before MarkTaken is called, and it is marked even when the number turns
    // out to be invalid.
    const QString entry = keypad ? keypad->GetEntry(-1, false).trimmed() : QString();
    if (keypad && mark_taken)
        keypad->MarkTaken();
    bool number = false;
    const int n = entry.toInt(&number);
    // Text that is not a number is reported as still 0. With 10 stills, an entry of 12 is reported
    // as still 12, and both cases return 0 to the caller.
    if (!number || n < 1 || n > GetCount()) {
        report_error(QStringLiteral("There is no still %1.").arg(number ? n : 0));
        return 0;
    }
    return n;
}

void STILL_DOC::ReadKeypadStill()
{
    // The entry is not marked as taken here, unlike in OpenKeypadStill and TextureKeypadStill.
    const int n = KeypadStill(false);
    if (n == 0)
        return;
    // The keypad number is 1-based and the index 0-based, so still 1 is index 0. The cursor stays
    // on the still even when it has no name or there is no graphic to apply it to.
    SetCurrentIndex(n - 1);
    const QString name = GetCurrentName();
    if (KGEN_DOC* graphic = name.isEmpty() ? nullptr : find_current_kgen_doc(false))
        graphic->ApplyBrowserItem(name, browse_graphics);
    Changed();
}

void STILL_DOC::OpenKeypadStill(int channel)
{
    const int n = KeypadStill(true);
    if (n == 0)
        return;
    SetCurrentIndex(n - 1);
    const QString name = GetCurrentName();
    if (name.isEmpty())
        return;
    const SETTINGS* settings = GetSettings();
    // The routine is called as a command with the name, the channel, two zeros and the two
    // settings for foreign pictures; without settings these last two are 0.
    call_routine_as_command(EXEC_RUN, cmd_file_open,
                            {K_ARG(name), K_ARG(int32_t(channel)), K_ARG(int32_t(0)), K_ARG(int32_t(0)),
                             K_ARG(settings ? settings->nonnative_aspect : 0),
                             K_ARG(settings ? settings->unknown_resolution : 0)});
    Changed();
}

void STILL_DOC::TextureKeypadStill(int channel)
{
    const int n = KeypadStill(true);
    if (n == 0)
        return;
    SetCurrentIndex(n - 1);
    const QString name = GetCurrentName();
    if (!name.isEmpty())
        call_replace_texture(EXEC_RUN, name, channel);
    Changed();
}

bool STILL_DOC::CanCopyFormat(int format)
{
    // Only the format and the count are judged here. A playing sequence is refused later, in
    // CopyFormat.
    return format == clip_format_events && GetCount() > 0;
}

bool STILL_DOC::CanPasteFormat(int format)
{
    return format == clip_format_events;
}

bool STILL_DOC::CopyFormat(int format, bool cut, ARCHIVE& archive, QString& text)
{
    SEQ_DOC* sequence = get_seq_doc(false);
    if (format != clip_format_events || !sequence || sequence->IsPlaying() || sequence->GetEventCount() == 0)
        return false;
    // The marked events; with none marked the current still, the one this window selects.
    const bool marked = sequence->HasMarked();
    // The cursor can stand past the last event; with 5 events a cursor of 5 becomes 4, the last
    // one. The early return above guarantees at least one event, so the clamp has a valid range.
    const int current = std::clamp(sequence->GetCursor(), 0, sequence->GetEventCount() - 1);
    KOBJ_LIST taken;
    for (int i = 0; i < sequence->GetEventCount(); ++i)
        if (marked ? sequence->IsMarked(i) : i == current) {
            EFFECT* event = sequence->GetEvent(i);
            taken.AddTail(event);
            // The text form gets one command per line, in sequence order, beside the binary form
            // in the archive.
            text += event->ToCommandText() + QStringLiteral("\r\n");
        }
    // The archive has to be written before a cut removes the events that the list was filled from.
    taken.Serialize(archive);
    if (cut) {
        if (marked)
            sequence->DeleteMarked();
        else
            sequence->DeleteEvent(current);
        // The events were deleted directly on the sequence and not by a command, so the modified
        // state is set by hand.
        sequence->SetModified(true);
    }
    Changed();
    return true;
}

bool STILL_DOC::PasteFormat(int format, ARCHIVE& archive)
{
    SEQ_DOC* sequence = get_seq_doc(true);
    if (format != clip_format_events || !sequence || sequence->IsPlaying())
        return false;
    // The events go in as the sequence takes its own clipboard data: in place of the
    // marked ones, else before the cursor event.
    KOBJ_LIST pasted;
    // The events are loaded from the clipboard archive and stored again into memory, because
    // PasteEvents takes its input as QMimeData under the sequence's own type.
    pasted.Serialize(archive);
    MEMFILE image;
    {
        // The inner scope ends the storing archive before the bytes of the image are read below.
        ARCHIVE again(&image, ARCHIVE::store);
        pasted.Serialize(again);
    }
    QMimeData data;
    data.setData(QString::fromLatin1(SEQ_DOC::mime_type),
                 QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length())));
    const bool done = sequence->PasteEvents(data);
    Changed();
    return done;
}

int STILL_DOC::OnIdleWork()
{
    // Counts the grids that want more time, so two busy grids give 2 and zero means that idle work
    // is finished. Hidden grids are passed over and catch up when they are visible again.
    int more = 0;
    for (DOC_VIEW* view : views_of_document(this))
        if (auto* grid = qobject_cast<STILL_VIEW*>(view); grid && grid->isVisible())
            more += grid->IdleStep() ? 1 : 0;
    return more;
}

// ---------------------------------------------------------------------------------------
// STILL_BUTTON

STILL_BUTTON::STILL_BUTTON(STILL_VIEW* view, int cell, QWidget* parent)
    : MINIPIC_BUTTON(parent), m_view(view), m_cell(cell)
{
    setObjectName(QStringLiteral("still_%1").arg(cell));
}

void STILL_BUTTON::mousePressEvent(QMouseEvent* event)
{
    m_press = event->position().toPoint();
    m_dragging = false;
    MINIPIC_BUTTON::mousePressEvent(event);
    // MoveStill takes the selected cell as its source, so a drag depends on the press having
    // selected this cell first.
    if (event->button() == Qt::LeftButton)
        m_view->SelectCell(m_cell);
}

void STILL_BUTTON::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        MINIPIC_BUTTON::mouseMoveEvent(event);
        return;
    }
    // Below the start distance the move still counts as a click. With a distance of 10, 6 pixels
    // across and 4 down are enough. Once begun, the drag lasts until the release, even if the
    // pointer comes back.
    if (!m_dragging &&
        (event->position().toPoint() - m_press).manhattanLength() >= QApplication::startDragDistance())
        m_dragging = true;
    if (m_dragging) {
        // The move shape over the grid, the plain drag shape elsewhere.
        const QPoint in_view = mapTo(m_view, event->position().toPoint());
        setCursor(m_view->rect().contains(in_view) ? Qt::DragMoveCursor : Qt::ClosedHandCursor);
    }
    MINIPIC_BUTTON::mouseMoveEvent(event);
}

void STILL_BUTTON::mouseReleaseEvent(QMouseEvent* event)
{
    // Saved before m_dragging is cleared, since the flag must be down before the base class and
    // MoveStill run.
    const bool dragged = m_dragging && event->button() == Qt::LeftButton;
    const QPoint at = event->position().toPoint();
    m_dragging = false;
    unsetCursor();
    MINIPIC_BUTTON::mouseReleaseEvent(event);
    // Letting go over the miniature itself cancels the move. The point is converted to the view's
    // coordinates, which MoveStill expects.
    if (dragged && !rect().contains(at))
        m_view->MoveStill(mapTo(m_view, at));
}

void STILL_BUTTON::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_view->ApplyCell(m_cell);
    else
        MINIPIC_BUTTON::mouseDoubleClickEvent(event);
}

void STILL_BUTTON::keyPressEvent(QKeyEvent* event)
{
    // After a key press the focus sits on a button, so the grid's keys arrive here first and are
    // handed to the view.
    if (!m_view->HandleKey(event->key(), event->modifiers()))
        MINIPIC_BUTTON::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------
// STILL_VIEW

STILL_VIEW::STILL_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("STILL_VIEW"));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    m_grid = new QWidget(this);
    m_grid->setObjectName(QStringLiteral("still_grid"));
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName(QStringLiteral("still_scroll"));
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Movements by the user come in through this signal. The view sets the bar's value under a
    // QSignalBlocker, otherwise each correction would call ScrollTo again.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int row) { ScrollTo(row); });
    // The program's default face at 12 pixels; the toolkit's own face when there is none.
    const QString face = default_font_name();
    m_label_font = face.isEmpty() || face == QLatin1String("Arial") ? QApplication::font() : QFont(face);
    // A default face of Arial is treated like having none: the application font is used, at 11
    // pixels instead of 12.
    m_label_font.setPixelSize(face.isEmpty() || face == QLatin1String("Arial") ? 11 : 12);
    // The scroll bar must exist by now, because resizeEvent lays it out.
    resize(SizeFor(m_columns, m_rows));
}

STILL_VIEW::~STILL_VIEW() = default;

STILL_DOC* STILL_VIEW::Document() const
{
    return dynamic_cast<STILL_DOC*>(GetDocument());
}

QSize STILL_VIEW::SizeFor(int columns, int rows)
{
    return QSize(columns * cell_width + QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                 rows * cell_height);
}

STILL_BUTTON* STILL_VIEW::Button(int cell) const
{
    return cell >= 0 && cell < CellCount() ? m_buttons[size_t(cell)] : nullptr;
}

QLabel* STILL_VIEW::Label(int cell) const
{
    return cell >= 0 && cell < int(m_labels.size()) ? m_labels[size_t(cell)] : nullptr;
}

void STILL_VIEW::OnInitialUpdate()
{
    // Set first because SnapGrid and ShowStill return early while it is false.
    m_ready = true;
    SnapGrid();
    BuildGrid();
    DOC_VIEW::OnInitialUpdate();
    STILL_DOC* document = Document();
    const int current = document ? document->GetCurrentIndex() : 0;
    m_first_row = 0;
    ShowStill(std::min(current, m_columns * m_rows - 1));
}

void STILL_VIEW::OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object)
{
    // Before the first update there are no cells to fill. Neither call moves the sequence cursor,
    // so following a change does not cause another one.
    if (m_ready) {
        FillGrid();
        UpdateScroll();
    }
    DOC_VIEW::OnUpdate(sender, hint, hint_object);
}

void STILL_VIEW::OnActivateView(bool active)
{
    DOC_VIEW::OnActivateView(active);
    if (!active) {
        show_idle_status_message();
        return;
    }
    // The current still is selected again, so that the status line names its file.
    if (STILL_DOC* document = Document(); document && m_ready) {
        // With 8 columns and first row 1, still 20 is cell 12. A current still outside the visible
        // rows is left alone, so activating the window neither scrolls nor moves the cursor.
        const int cell = document->GetCurrentIndex() - m_first_row * m_columns;
        if (cell >= 0 && cell < m_columns * m_rows)
            SelectCell(cell);
    }
}

void STILL_VIEW::BuildGrid()
{
    for (STILL_BUTTON* button : m_buttons)
        delete button;
    for (QLabel* label : m_labels)
        delete label;
    m_buttons.clear();
    m_labels.clear();
    // The miniature keeps the cell's height and takes the screen's shape, centred.
    const int button_width = std::min(cell_width - 4, int(button_height * current_screen_aspect() + 0.5));
    const int button_left = (cell_width - button_width) / 2;
    // A tall window can ask for more cells than the limit: 8 columns by 11 rows is 88, but 81 are
    // built. CellCount may therefore be smaller than columns times rows.
    const int cells = std::min(m_columns * m_rows, max_cells);
    for (int c = 0; c < cells; ++c) {
        // Cells are numbered along the rows: with 8 columns, cell 10 is column 2 of row 1 and
        // starts at (208, 92).
        const QPoint origin((c % m_columns) * cell_width, (c / m_columns) * cell_height);
        auto* label = new QLabel(m_grid);
        label->setFont(m_label_font);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(QRect(origin + QPoint(2, label_top), QSize(cell_width - 4, label_height)));
        set_dlg_item_id(label, first_label_id + c);
        m_labels.push_back(label);
        // The plain button carries the control id that SubclassItem looks for. When that fails, it
        // is deleted and the miniature gets the id directly, so two controls do not share it.
        auto* placeholder = new QPushButton(m_grid);
        set_dlg_item_id(placeholder, first_button_id + c);
        auto* button = new STILL_BUTTON(this, c, m_grid);
        if (!button->SubclassItem(first_button_id + c, m_grid,
                                  OWNERDRAW_BUTTON::own_check_state | OWNERDRAW_BUTTON::keeps_focus |
                                      OWNERDRAW_BUTTON::checked_border)) {
            delete placeholder;
            set_dlg_item_id(button, first_button_id + c);
        }
        button->SetDoubleClickCommand(first_double_click_id + c);
        button->setGeometry(QRect(origin + QPoint(button_left, button_top), QSize(button_width, button_height)));
        m_buttons.push_back(button);
    }
    m_grid->setGeometry(0, 0, m_columns * cell_width, m_rows * cell_height);
    // The new grid may have fewer cells than the old one, so the selection is brought back inside
    // it.
    m_selected = std::clamp(m_selected, 0, std::max(0, cells - 1));
    FillGrid();
}

void STILL_VIEW::FillGrid()
{
    STILL_DOC* document = Document();
    const int count = document ? document->GetCount() : 0;
    for (int c = 0; c < CellCount(); ++c) {
        const int still = StillAt(c);
        STILL_BUTTON* button = m_buttons[size_t(c)];
        QLabel* label = m_labels[size_t(c)];
        // Cells past the end are hidden, not just emptied, because SelectCell finds the last still
        // by looking for buttons that are not hidden.
        if (still >= count) {
            button->hide();
            button->SetFile(QString());
            label->clear();
            label->hide();
            continue;
        }
        const QString name = document->GetName(still);
        button->SetFile(name);
        button->SetCheck(c == m_selected ? 1 : 0);
        button->show();
        label->setText(QStringLiteral("%1: ").arg(still + 1) + QFileInfo(name).fileName());
        label->show();
    }
    // Recorded after every fill; without it IdleStep would see a difference each time and refill
    // endlessly.
    m_shown = ShownState();
}

QStringList STILL_VIEW::ShownState() const
{
    QStringList state;
    STILL_DOC* document = Document();
    const int count = document ? document->GetCount() : 0;
    // The count goes in as well, so that events added or removed below the visible cells are
    // noticed and the scroll range follows.
    state << QString::number(count);
    for (int c = 0; c < CellCount() && StillAt(c) < count; ++c)
        state << document->GetName(StillAt(c));
    return state;
}

void STILL_VIEW::UpdateScroll()
{
    STILL_DOC* document = Document();
    const int count = document ? document->GetCount() : 0;
    // Rounds up: 17 stills in 8 columns make 3 rows. The largest first row is then 2, so the last
    // row can be scrolled to the top.
    const int rows = (count + m_columns - 1) / m_columns;
    m_largest_first_row = std::max(0, rows - 1);
    const QSignalBlocker quiet(m_scroll);
    m_scroll->setRange(0, m_largest_first_row);
    m_scroll->setPageStep(m_rows);
    m_scroll->setSingleStep(1);
    // Fewer stills can pull the first row back after the cells were filled. ShownState then reads
    // from the new row and differs from m_shown, so the next IdleStep refills the grid.
    m_first_row = std::clamp(m_first_row, 0, m_largest_first_row);
    m_scroll->setValue(m_first_row);
}

void STILL_VIEW::ShowStill(int cell)
{
    if (!m_ready)
        return;
    if (STILL_BUTTON* old = Button(m_selected))
        old->SetCheck(0);
    FillGrid();
    UpdateScroll();
    SelectCell(std::clamp(cell, 0, std::max(0, CellCount() - 1)));
}

void STILL_VIEW::SelectCell(int cell)
{
    // A cell number from the previous, taller shape is still accepted here; the next steps bring
    // it down to a cell that exists.
    if (cell < 0 || cell >= m_columns * std::max(m_rows, m_previous_rows))
        return;
    if (STILL_BUTTON* old = Button(m_selected))
        old->SetCheck(0);
    // From the cell backwards, the first one that shows a still.
    int c = std::min(cell, CellCount() - 1);
    // isHidden reports the button's own state. isVisible would also be false while the whole
    // window is hidden, and then no cell could be selected.
    while (c >= 0 && m_buttons[size_t(c)]->isHidden())
        --c;
    if (c < 0)
        return;
    m_selected = c;
    m_buttons[size_t(c)]->SetCheck(1);
    STILL_DOC* document = Document();
    if (!document)
        return;
    document->SetCurrentIndex(StillAt(c));
    // The cursor has been moved by now; only the message is skipped when the status line is not
    // speaking for this view.
    if (!status_line_speaks_for(this))
        return;
    const QString name = document->GetName(StillAt(c));
    QString information, comment;
    if (!name.isEmpty())
        describe_file(name, information, comment);
    status_message_text(QStringLiteral("%1: %2 %3").arg(StillAt(c) + 1).arg(QFileInfo(name).fileName(), information));
}

void STILL_VIEW::ApplyCell(int cell)
{
    STILL_DOC* document = Document();
    // An empty cell is rejected before SelectCell, which would step back to an earlier still and
    // apply that one instead.
    if (!document || cell < 0 || cell >= CellCount() || StillAt(cell) >= document->GetCount())
        return;
    SelectCell(cell);
    const QString name = document->GetCurrentName();
    if (KGEN_DOC* graphic = name.isEmpty() ? nullptr : find_current_kgen_doc(false))
        run_still_command([&] { graphic->ApplyBrowserItem(name, browse_graphics); });
}

void STILL_VIEW::ScrollTo(int row)
{
    row = std::clamp(row, 0, m_largest_first_row);
    // The bar may have been dragged to a value that clamps to the present row, so it is put back
    // even though the grid stays.
    if (row == m_first_row) {
        const QSignalBlocker quiet(m_scroll);
        m_scroll->setValue(m_first_row);
        return;
    }
    // The same still stays selected while it stays in view.
    const int shifted = m_selected + (m_first_row - row) * m_columns;
    if (STILL_BUTTON* old = Button(m_selected))
        old->SetCheck(0);
    if (shifted >= 0 && shifted < m_columns * m_rows)
        m_selected = shifted;
    m_first_row = row;
    {
        const QSignalBlocker quiet(m_scroll);
        m_scroll->setValue(m_first_row);
    }
    FillGrid();
}

int STILL_VIEW::CellAtPoint(QPoint point) const
{
    if (!rect().contains(point))
        return -1;
    const int row = std::min(point.y() / cell_height, m_rows - 1);
    // The column may equal m_columns, one past the last. With 8 columns, a point right of row 1
    // gives 1 * 8 + 8 = 16, the first cell of row 2, so a drop there lands after the row's last
    // still.
    const int column = std::min(point.x() / cell_width, m_columns);
    return row * m_columns + column;
}

void STILL_VIEW::OnDropFiles(QPoint point, const QStringList& paths)
{
    STILL_DOC* document = Document();
    if (!document)
        return;
    auto* frame = qobject_cast<CHILD_FRAME*>(window() == this ? nullptr : parentWidget());
    for (QWidget* up = parentWidget(); up && !frame; up = up->parentWidget())
        frame = qobject_cast<CHILD_FRAME*>(up);
    // An inactive frame is brought up by its own show command first. Showing it can scroll the
    // grid, so StillAt is asked only afterwards.
    if (frame && active_child_frame() != frame) {
        const QString show = frame->GetShowCommand();
        if (!show.isEmpty())
            run_still_command([&] { execute_command_undoable(show); });
    }
    const int cell = CellAtPoint(point);
    if (cell < 0 || paths.isEmpty())
        return;
    // A drop on an empty cell adds at the end: with 5 stills, cell 20 becomes index 5.
    document->ReplaceStill(std::min(StillAt(cell), document->GetCount()), paths);
    // The selection is limited to the cell of the last still. After two files are added to 5
    // stills by a drop on cell 20 with the first row at 0, cell 6 is selected.
    ShowStill(std::min(cell, document->GetCount() - 1 - m_first_row * m_columns));
}

void STILL_VIEW::MoveStill(QPoint point)
{
    STILL_DOC* document = Document();
    int target = CellAtPoint(point);
    if (!document || target < 0 || target == m_selected)
        return;
    const int from = StillAt(m_selected);
    if (from >= document->GetCount())
        return;
    document->SetCurrentIndex(from);
    run_still_command([] { call_cut(EXEC_RUN, clip_format_events); });
    // The cut closes the gap, so later stills move up by one. Dragging cell 2 onto cell 5 pastes
    // before cell 4, which now shows the still that was dropped on. A move backwards needs no
    // correction.
    if (target > m_selected)
        --target;
    document->SetCurrentIndex(StillAt(target));
    run_still_command([] { call_paste(EXEC_RUN, QString()); });
    ShowStill(target);
}

bool STILL_VIEW::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::AltModifier | Qt::ControlModifier))
        return false;
    STILL_DOC* document = Document();
    // Taken before any scrolling, so Home, End and the page keys keep the place on screen, not the
    // still. With 8 columns and 4 rows, Page Down from row 0 at cell 10 selects still index 42, if
    // the sequence reaches that far.
    int cell = m_selected;
    switch (key) {
    case Qt::Key_Home: ScrollTo(0); break;
    case Qt::Key_End: ScrollTo(m_largest_first_row); break;
    case Qt::Key_PageUp: ScrollTo(m_first_row - m_rows); break;
    case Qt::Key_PageDown: ScrollTo(m_first_row + m_rows); break;
    case Qt::Key_Left: cell = m_selected - 1; break;
    case Qt::Key_Right: cell = m_selected + 1; break;
    case Qt::Key_Up:
        // At the edge the grid moves and the selection keeps its row.
        if (m_selected < m_columns && m_first_row > 0) {
            const int keep = m_selected;
            ScrollTo(m_first_row - 1);
            cell = keep;
        } else {
            cell = m_selected - m_columns;
        }
        break;
    case Qt::Key_Down:
        // True in the bottom row while more rows follow; with 8 rows of 8 that means from cell 56
        // on. Elsewhere the selection itself moves down.
        if (m_selected >= (m_rows - 1) * m_columns && m_first_row < m_largest_first_row) {
            const int keep = m_selected;
            ScrollTo(m_first_row + 1);
            cell = keep;
        } else {
            cell = m_selected + m_columns;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: ApplyCell(m_selected); return true;
    case Qt::Key_Delete:
        if (document)
            document->DeleteStill(StillAt(m_selected));
        // The same cell now shows the still that followed the deleted one. SelectCell below
        // selects it, or steps back when the last still was deleted.
        FillGrid();
        UpdateScroll();
        break;
    default: return false;
    }
    cell = std::clamp(cell, 0, m_columns * m_rows - 1);
    SelectCell(cell);
    // The focus follows the selection, so the next key goes to the selected button and from there
    // back to HandleKey.
    if (STILL_BUTTON* button = Button(m_selected); button && button->isVisible())
        button->setFocus();
    return true;
}

bool STILL_VIEW::IdleStep()
{
    if (!m_ready)
        return false;
    // The sequence changed elsewhere (a command, a macro, the sequence window).
    if (ShownState() != m_shown) {
        FillGrid();
        UpdateScroll();
    }
    QWidget* frame = window();
    // Looks for the nearest enclosing child frame, which can be minimized on its own within the
    // main window; without one the top-level window is tested.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<CHILD_FRAME*>(up)) {
            frame = up;
            break;
        }
    if (!frame || !frame->isVisible() || frame->isMinimized())
        return false;
    bool more = false;
    // The step ends at the first button that asks for more time, which keeps a step short. The
    // others get their turn in later steps.
    for (STILL_BUTTON* button : m_buttons)
        if (button->isVisible() && button->IdleLoad()) {
            more = true;
            break;
        }
    return more;
}

void STILL_VIEW::keyPressEvent(QKeyEvent* event)
{
    if (!HandleKey(event->key(), event->modifiers()))
        DOC_VIEW::keyPressEvent(event);
}

void STILL_VIEW::resizeEvent(QResizeEvent* event)
{
    DOC_VIEW::resizeEvent(event);
    m_scroll->setGeometry(width() - m_scroll->sizeHint().width(), 0, m_scroll->sizeHint().width(), height());
    SnapGrid();
}

void STILL_VIEW::SnapGrid()
{
    const int scroll_width = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // At least one column is kept even when the view is narrower than a cell, since m_columns is
    // used as a divisor.
    const int columns = std::clamp((width() - scroll_width) / cell_width, 1, max_columns);
    const int rows = std::max(1, height() / cell_height);
    // An unchanged shape needs no rebuild, unless the grid has not been built yet.
    if (columns == m_columns && rows == m_rows && !m_buttons.empty())
        return;
    // The selected still stays selected in the new shape.
    const int still = StillAt(m_selected);
    m_previous_rows = m_rows;
    m_columns = columns;
    m_rows = rows;
    if (!m_ready)
        return;
    // The selected still's row becomes the first one: still 20 going from 8 to 6 columns gives
    // first row 3 and cell 2.
    m_first_row = still / m_columns;
    m_selected = still - m_first_row * m_columns;
    BuildGrid();
    UpdateScroll();
    // Worked out again because BuildGrid may clamp the selection and UpdateScroll may lower the
    // first row; the grid is then filled to match.
    m_selected = still - m_first_row * m_columns;
    FillGrid();
    if (STILL_BUTTON* button = Button(m_selected))
        button->SetCheck(1);
}

void STILL_VIEW::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URLs are accepted at this point. dropped_paths later keeps the local files, and a drop
    // without any inserts nothing.
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void STILL_VIEW::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void STILL_VIEW::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    OnDropFiles(event->position().toPoint(), dropped_paths(event->mimeData()));
}

// ---------------------------------------------------------------------------------------
// STILL_FRAME

STILL_FRAME::STILL_FRAME(QWidget* parent) : CHILD_FRAME(parent)
{
    setObjectName(QStringLiteral("STILL_FRAME"));
    setAcceptDrops(true);
}

STILL_VIEW* STILL_FRAME::View() const
{
    return qobject_cast<STILL_VIEW*>(widget());
}

void STILL_FRAME::showEvent(QShowEvent* event)
{
    CHILD_FRAME::showEvent(event);
    // Shown again after hiding: the grid goes to the document's current still once.
    if (std::exchange(m_refresh, false))
        if (STILL_VIEW* view = View(); view && view->Document()) {
            const int current = view->Document()->GetCurrentIndex();
            // Scrolling comes first because ShowStill takes a cell, counted from the first row.
            // With 8 columns, still 20 scrolls to row 2 and is cell 4; if the row was clamped,
            // FirstRow gives the row really reached.
            view->ScrollTo(current / std::max(1, view->Columns()));
            view->ShowStill(current - view->FirstRow() * view->Columns());
        }
}

void STILL_FRAME::hideEvent(QHideEvent* event)
{
    m_refresh = true;
    CHILD_FRAME::hideEvent(event);
}

void STILL_FRAME::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    // The point is converted from the frame's coordinates to the view's. A drop on the frame
    // outside the view gives cell -1 in OnDropFiles and inserts nothing.
    if (STILL_VIEW* view = View())
        view->OnDropFiles(view->mapFrom(this, event->position().toPoint()), dropped_paths(event->mimeData()));
}

void register_still_window()
{
    // The view and the frame are registered by name as factories, and both are created without a
    // parent, so the caller has to place them.
    register_view_class(QStringLiteral("STILL_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new STILL_VIEW; });
    register_frame_class(QStringLiteral("STILL_FRAME"), []() -> CHILD_FRAME* { return new STILL_FRAME; });
}

void register_still_window_classes()
{
    register_class_STILL_DOC();
}
