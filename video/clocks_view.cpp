/*
 * Shows the clock list in a table with six buttons, refreshes it from a timer and opens it to the
 * `clock` command and to title layers. Buttons and commands change the list, then bring buttons
 * and timer up to date and save the file. Each tick takes the new texts, fills the changed rows
 * and sends one notice per changed clock; the text can then be fetched through
 * installed_clock_text. A global pointer leads to the newest view, and callers outside the window
 * have the hidden document made when it is null.
 */
#include "video/clocks_view.h"

#include "core/log_file.h"
#include "core/notification.h"
#include "klang/command_handlers.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "klang/presenter.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"
#include "video/clock_dialog.h"
#include "video/video_registrations.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <utility>

IMPLEMENT_SERIAL_CLASS(CLOCKS_DOCUMENT, DIVUD_DOC, 1)

namespace
{
CLOCKS_VIEW* g_view = nullptr;
CLOCKS_VIEW::DIALOG_RUNNER g_dialog_runner;
QString g_file_path;

// The list's columns as shown.
enum COLUMN : int { column_id = 0, column_time = 1, column_type = 2 };

// The `clock` command's actions.
enum CLOCK_ACTION : int { action_start = 0, action_stop = 1, action_pause = 2, action_resume = 3, action_reset = 4 };

// The window of the clocks: shown (made when missing) and brought to the top.
void show_clocks_window()
{
    // Windows come with the desktop's document manager; without one there is nothing to show.
    if (get_doc_manager())
        cmd_view_show(kind_clocks, 0, 2, true, true);
}

// Double-clicks on the list's empty space add a clock.
class EMPTY_SPACE_CLICKS : public QObject {
public:
    EMPTY_SPACE_CLICKS(QTableWidget* table, CLOCKS_VIEW* view) : QObject(table), m_table(table), m_view(view) {}

protected:
    // The filter sits on the viewport because itemAt expects viewport coordinates. FillRow gives
    // each cell an item, so no item under the pointer means no row there. A double-click on a row
    // passes on and reaches Configure through cellDoubleClicked.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            const auto* click = static_cast<QMouseEvent*>(event);
            if (!m_table->itemAt(click->position().toPoint())) {
                m_view->Add();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTableWidget* m_table;
    CLOCKS_VIEW* m_view;
};
} // namespace

// ---------------------------------------------------------------------------------------
// The document

CLOCKS_DOCUMENT::CLOCKS_DOCUMENT()
{
    SetKind(kind_clocks);
}

CLOCKS_DOCUMENT::~CLOCKS_DOCUMENT() = default;

CLOCKS_DOCUMENT* get_clocks_document(int create_mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<CLOCKS_DOCUMENT*>(manager->GetDocument(kind_clocks, create_mode)) : nullptr;
}

// ---------------------------------------------------------------------------------------
// The view

CLOCKS_VIEW::DIALOG_RUNNER CLOCKS_VIEW::SetDialogRunner(DIALOG_RUNNER runner)
{
    return std::exchange(g_dialog_runner, std::move(runner));
}

void CLOCKS_VIEW::SetFilePath(const QString& path)
{
    g_file_path = path;
}

QString CLOCKS_VIEW::FilePath()
{
    // An empty override stands for the user's own file, so SetFilePath with an empty path undoes
    // an earlier one.
    return g_file_path.isEmpty() ? clocks_file_path() : g_file_path;
}

CLOCKS_VIEW* CLOCKS_VIEW::Instance()
{
    return g_view;
}

CLOCKS_VIEW::CLOCKS_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("CLOCKS_VIEW"));
    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("clock_list_4887"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Time"), QStringLiteral("Clock Type")});
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(column_id, 36);
    m_table->setColumnWidth(column_time, 110);
    m_table->setColumnWidth(column_type, 100);
    m_table->viewport()->installEventFilter(new EMPTY_SPACE_CLICKS(m_table, this));

    const struct {
        int id;
        const char* text;
    } buttons[] = {{id_add, "Add"},     {id_delete, "Delete"}, {id_config, "Config"},
                   {id_start, "Start"}, {id_reset, "Reset"},   {id_close, "Close"}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setObjectName(QStringLiteral("clock_button_%1").arg(b.id));
        // All six must be in the map before the first UpdateButtons or resize event, as both use
        // the pointers without a check.
        m_buttons[b.id] = button;
    }
    connect(m_buttons[id_add], &QPushButton::clicked, this, [this] { Add(); });
    connect(m_buttons[id_delete], &QPushButton::clicked, this, [this] { Delete(SelectedRow()); });
    connect(m_buttons[id_config], &QPushButton::clicked, this, [this] { Configure(SelectedRow()); });
    connect(m_buttons[id_start], &QPushButton::clicked, this, [this] { StartPressed(); });
    connect(m_buttons[id_reset], &QPushButton::clicked, this, [this] { ResetPressed(); });
    connect(m_buttons[id_close], &QPushButton::clicked, this, [this] { Close(); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { Configure(row); });

    m_timer = new QTimer(this);
    m_timer->setInterval(refresh_ms);
    connect(m_timer, &QTimer::timeout, this, [this] { Refresh(); });
    resize(300, 260);
    UpdateButtons();
    g_view = this;
}

CLOCKS_VIEW::~CLOCKS_VIEW()
{
    // A list that was never loaded or edited is not written, so a file that Load could not read is
    // not replaced by an empty one on closing.
    if (m_loaded)
        Save();
    m_list.Clear();
    // A newer view may have taken the pointer over, and then it must stay.
    if (g_view == this)
        g_view = nullptr;
}

void CLOCKS_VIEW::OnInitialUpdate()
{
    if (!m_loaded)
        Load();
    DOC_VIEW::OnInitialUpdate();
}

QPushButton* CLOCKS_VIEW::Button(int id) const
{
    const auto at = m_buttons.find(id);
    return at == m_buttons.end() ? nullptr : at->second;
}

void CLOCKS_VIEW::resizeEvent(QResizeEvent* event)
{
    DOC_VIEW::resizeEvent(event);
    const int w = width();
    const int h = height();
    // The lower 44 pixels hold two rows of buttons. At a height of 260 the table gets 216 and the
    // rows start at 218 and 240, each 20 high. In a window lower than 44 the table height stops at
    // 0.
    m_table->setGeometry(0, 0, w, std::max(0, h - 44));
    const int third = w / 3;
    const int columns[] = {0, third + 1, 2 * (third + 1)};
    const int top_row[] = {id_add, id_delete, id_config};
    const int bottom_row[] = {id_start, id_reset, id_close};
    for (int i = 0; i < 3; ++i) {
        m_buttons[top_row[i]]->setGeometry(columns[i], h - 42, third, 20);
        m_buttons[bottom_row[i]]->setGeometry(columns[i], h - 20, third, 20);
    }
}

void CLOCKS_VIEW::showEvent(QShowEvent* event)
{
    DOC_VIEW::showEvent(event);
    KeepRefreshing();
}

void CLOCKS_VIEW::hideEvent(QHideEvent* event)
{
    DOC_VIEW::hideEvent(event);
    // A running clock keeps the timer going while the window is hidden, as title layers still need
    // the notices.
    KeepRefreshing();
}

void CLOCKS_VIEW::FillRow(int row)
{
    const CLOCK_LIST::ROW* at = m_list.Row(row);
    if (!at)
        return;
    // In the order of the COLUMN values. The time is the stored text, not a new reading, so the
    // table agrees with what title layers get.
    const QString texts[] = {QString::number(at->number), at->shown, at->type_text};
    for (int column = 0; column < 3; ++column) {
        QTableWidgetItem* item = m_table->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(column == column_id     ? Qt::AlignCenter
                                   : column == column_time ? Qt::AlignRight | Qt::AlignVCenter
                                                           : Qt::AlignLeft | Qt::AlignVCenter);
            m_table->setItem(row, column, item);
        }
        item->setText(texts[column]);
    }
}

void CLOCKS_VIEW::FillTable()
{
    // The selection is kept by row position, not by clock. After the last of three rows is
    // deleted, min(2, 1) selects the row above; in an emptied list the result is -1, which clears
    // the selection.
    const int selected = SelectedRow();
    // Holds back itemSelectionChanged while table and list differ; SelectRow below updates the
    // buttons instead.
    m_table->blockSignals(true);
    m_table->setRowCount(m_list.Count());
    for (int row = 0; row < m_list.Count(); ++row)
        FillRow(row);
    m_table->blockSignals(false);
    SelectRow(std::min(selected, m_list.Count() - 1));
    KeepRefreshing();
}

// Like the three methods after it, this acts only on a row that exists and does not save, which is
// left to the caller.
void CLOCKS_VIEW::StartRow(int row)
{
    if (CClock* clock = m_list.ClockAt(row))
        clock->Start();
    Changed(row);
}

void CLOCKS_VIEW::PauseRow(int row)
{
    if (CClock* clock = m_list.ClockAt(row))
        clock->Pause();
    Changed(row);
}

void CLOCKS_VIEW::ResumeRow(int row)
{
    if (CClock* clock = m_list.ClockAt(row))
        clock->Resume();
    Changed(row);
}

void CLOCKS_VIEW::ResetRow(int row)
{
    if (CClock* clock = m_list.ClockAt(row))
        clock->Reset();
    Changed(row);
}

// Does not fill the table: a new text arrives with a tick, which also tells the title layers.
void CLOCKS_VIEW::Changed(int row)
{
    if (!m_list.Row(row))
        return;
    UpdateButtons();
    KeepRefreshing();
}

QString CLOCKS_VIEW::TextOfRow(int row)
{
    // Does not store the text as shown, so the next refresh still reports the change.
    return m_list.TextOf(row);
}

void CLOCKS_VIEW::SelectRow(int row)
{
    if (row < 0 || row >= m_list.Count()) {
        m_table->clearSelection();
        m_table->setCurrentItem(nullptr);
    } else {
        m_table->selectRow(row);
    }
    UpdateButtons();
}

int CLOCKS_VIEW::SelectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void CLOCKS_VIEW::UpdateButtons()
{
    QPushButton* start = m_buttons[id_start];
    QPushButton* reset = m_buttons[id_reset];
    const CClock* clock = m_list.ClockAt(SelectedRow());
    if (!clock) {
        start->setEnabled(false);
        reset->setEnabled(false);
        return;
    }
    const bool of_day = clock->Type() == CClock::time_of_day;
    // A clock that stopped itself at zero starts again only after a reset.
    const bool at_zero = clock->IsStarted() && clock->IsAtZero(clock->Read());
    start->setEnabled(!of_day && !at_zero);
    // Tests the same state as StartPressed, so the label names what a press will do.
    start->setText(clock->IsPaused() ? QStringLiteral("Start") : QStringLiteral("Pause"));
    reset->setEnabled(!of_day);
}

bool CLOCKS_VIEW::RunDialog(CLOCK_DIALOG& dialog)
{
    // The order matters: an installed runner answers even when the presenter answers by default.
    // Without a runner that mode counts as a cancel, so nothing waits for a user.
    if (g_dialog_runner)
        return g_dialog_runner(dialog);
    if (presenter().AnswersByDefault())
        return false;
    return dialog.exec() == QDialog::Accepted;
}

bool CLOCKS_VIEW::Add()
{
    // A deleted clock's number is given out again: with 1 and 3 in the list, the new clock is 2.
    const int number = m_list.NewNumber();
    CLOCK_DIALOG dialog(QStringLiteral("Add Clock - Clock Number: %1").arg(number), nullptr, this);
    if (!RunDialog(dialog))
        return false;
    auto clock = std::make_unique<CClock>();
    dialog.Apply(*clock);
    const int row = m_list.Insert(number, std::move(clock));
    m_loaded = true;
    FillTable();
    // FillTable has put the old selection back by position, so the new clock must be selected
    // after it.
    SelectRow(row);
    Save();
    return true;
}

bool CLOCKS_VIEW::Configure(int row)
{
    CLOCK_LIST::ROW* at = m_list.Row(row);
    if (!at)
        return false;
    CLOCK_DIALOG dialog(QStringLiteral("Configure Clock - Clock Number: %1").arg(at->number), at->clock.get(), this);
    if (!RunDialog(dialog))
        return false;
    // The row may have gone while the dialog was open (a command deleted nothing, but a
    // reload could have): look again.
    at = m_list.Row(row);
    if (!at)
        return false;
    dialog.Apply(*at->clock);
    // Apply may have changed the type, and the row keeps its own type text for the table and the
    // file.
    at->type_text = clock_type_text(at->clock->Type());
    // Makes the next refresh report this row even if its text comes out the same; until then the
    // time cell is blank.
    at->shown.clear();
    FillRow(row);
    UpdateButtons();
    KeepRefreshing();
    Save();
    return true;
}

bool CLOCKS_VIEW::Delete(int row)
{
    const CLOCK_LIST::ROW* at = m_list.Row(row);
    if (!at)
        return false;
    const QString question = QStringLiteral("Are you sure you want to delete clock #%1").arg(at->number);
    if (presenter().MessageBox(question, MB_BUTTONS_YESNO, MB_ICON_EXCLAMATION) != MB_ANSWER_YES)
        return false;
    m_list.Remove(row);
    m_loaded = true;
    FillTable();
    Save();
    return true;
}

void CLOCKS_VIEW::LearnClock(const QString& action, int row)
{
    // Records the row's position counted from 1, not the clock's number, because cmd_clock looks
    // clocks up by position. With clocks 1 and 4, pausing the second gives "pause 2".
    learn_command_args(QStringLiteral("%1 %2").arg(action).arg(row + 1), QStringLiteral("clock"), false);
}

void CLOCKS_VIEW::StartPressed()
{
    const int row = SelectedRow();
    CClock* clock = m_list.ClockAt(row);
    if (!clock)
        return;
    // The button only switches between resume and pause; StartRow is left to the command's start
    // action.
    if (clock->IsPaused()) {
        ResumeRow(row);
        LearnClock(QStringLiteral("resume"), row);
    } else {
        PauseRow(row);
        LearnClock(QStringLiteral("pause"), row);
    }
    Save();
}

void CLOCKS_VIEW::ResetPressed()
{
    const int row = SelectedRow();
    if (!m_list.Row(row))
        return;
    ResetRow(row);
    LearnClock(QStringLiteral("reset"), row);
    Save();
}

void CLOCKS_VIEW::Close()
{
    cmd_view_hide(kind_clocks, 0, 2, true);
}

void CLOCKS_VIEW::Refresh()
{
    std::vector<int> changed;
    std::vector<int> stopped;
    m_list.Refresh(&changed, &stopped);
    for (int row : changed) {
        // The notice counts from zero, as installed_clock_text does: clock 3 is announced as 2.
        // The new text is already stored in the row, so a receiver that asks for it during the
        // notice gets it.
        FillRow(row);
        // Title layers are bound to a clock by its number. Sent, not posted: the refresh
        // runs from the window's timer, and nothing delivers posted notices yet.
        clock_notifier().Notify(nullptr, notify_clock_changed, uintptr_t(m_list.Row(row)->number - 1), 0,
                                NOTIFY_CHANNEL::mode_send, nullptr);
    }
    // Reaching zero brings the window up even when it was hidden. The stop is a change made by the
    // refresh itself, so it is saved here as a button press would be.
    if (!stopped.empty()) {
        show_clocks_window();
        UpdateButtons();
        Save();
    }
    KeepRefreshing();
}

bool CLOCKS_VIEW::RefreshRunning() const
{
    return m_timer->isActive();
}

// Must be called after a change of visibility, of the list or of a clock's state, since the timer
// ticks only while one of these needs it.
void CLOCKS_VIEW::KeepRefreshing()
{
    // A time of day changes without being started: it counts as running.
    bool needed = isVisible() || m_list.AnyRunning();
    for (int row = 0; !needed && row < m_list.Count(); ++row)
        needed = m_list.Row(row)->clock->Type() == CClock::time_of_day;
    // An active timer is not started again, since that would begin its interval anew and put off
    // the next tick.
    if (needed && !m_timer->isActive())
        m_timer->start();
    else if (!needed && m_timer->isActive())
        m_timer->stop();
}

bool CLOCKS_VIEW::Save()
{
    CLOCK_PLACEMENT placement;
    // Without a frame the rectangle stays all zero, which counts as empty, so a later Load does
    // not move the window.
    if (const CHILD_FRAME* frame = frame_of_document(dynamic_cast<DIVUD_DOC*>(GetDocument()))) {
        const QRect rect = frame->NormalRect();
        // QRect::right is one less than left plus width, so the sum is stored instead. Left 10 and
        // width 300 store 310, and Load gets 310 - 10 = 300 back.
        placement = {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    }
    QString error;
    if (!save_clocks_file(FilePath(), m_list, placement, &error)) {
        log_line(QStringLiteral("Clocks: ") + error);
        return false;
    }
    return true;
}

bool CLOCKS_VIEW::Load()
{
    CLOCK_PLACEMENT placement;
    QString error;
    // A missing file gives an empty list and counts as loaded. A damaged one returns early with
    // the list, the table and m_loaded unchanged, so the next initial update can try again.
    std::unique_ptr<CLOCK_LIST> list = load_clocks_file(FilePath(), &placement, &error);
    if (!list) {
        log_line(QStringLiteral("Clocks: ") + error);
        return false;
    }
    m_list = std::move(*list);
    m_loaded = true;
    if (!placement.IsEmpty())
        if (CHILD_FRAME* frame = frame_of_document(dynamic_cast<DIVUD_DOC*>(GetDocument())))
            frame->SetNormalRect(QRect(QPoint(placement.left, placement.top),
                                       QSize(placement.right - placement.left, placement.bottom - placement.top)));
    FillTable();
    return true;
}

// ---------------------------------------------------------------------------------------
// The command, the texts of clock layers, the installation

namespace
{
// The clocks view, with the clocks document made (hidden) when there is none yet, so the
// list is there to act on.
CLOCKS_VIEW* clocks_view_made()
{
    // The view's constructor sets the pointer while the document is made. Callers must still
    // expect null, for instance when there is no document manager.
    if (!CLOCKS_VIEW::Instance())
        get_clocks_document(create_hidden);
    return CLOCKS_VIEW::Instance();
}

void cmd_clock(int32_t action, int32_t clock)
{
    CLOCKS_VIEW* view = clocks_view_made();
    // The argument is a position counted from 1: with clocks 1 and 4, 2 means clock 4. Zero gives
    // row -1, which is refused below.
    const int row = clock - 1;
    if (!view || !view->List().Row(row))
        return;
    switch (action) {
    case action_start: view->StartRow(row); break;
    case action_stop:
    case action_pause: view->PauseRow(row); break;
    case action_resume: view->ResumeRow(row); break;
    case action_reset: view->ResetRow(row); break;
    // An unknown action changes nothing, so it skips the save too.
    default: return;
    }
    view->Save();
}

void glue_clock(KVAL* cells, int)
{
    // The clock argument may be left out, which means the first row.
    cmd_clock(k_int(cells[0]), cells[1].type == KT::UNDEF ? 1 : k_int(cells[1]));
}

const COMMAND_HANDLER clock_handlers[] = {
    COMMAND_HANDLER_ROW(u"clock", glue_clock, cmd_clock),
    {nullptr, nullptr, nullptr},
};

bool g_installed = false;
} // namespace

void install_clocks()
{
    if (g_installed)
        return;
    g_installed = true;
    register_view_class(QStringLiteral("CLOCKS_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new CLOCKS_VIEW; });
}

void uninstall_clocks()
{
    if (!g_installed)
        return;
    g_installed = false;
    register_view_class(QStringLiteral("CLOCKS_VIEW"), nullptr);
}

bool installed_clock_text(int number, QString* text)
{
    if (!g_installed)
        return false;
    CLOCKS_VIEW* view = clocks_view_made();
    // Layers count from zero, so 0 asks for the clock numbered 1. The caller's text is written
    // only when the result is true.
    const int row = view ? view->List().RowOfNumber(number + 1) : -1;
    if (row < 0)
        return false;
    // What the window shows, as the refresh that announced the change took it; a clock
    // not shown yet is read now.
    const QString& shown = view->List().Row(row)->shown;
    *text = shown.isEmpty() ? view->TextOfRow(row) : shown;
    return true;
}

void view_clocks(int number)
{
    show_clocks_window();
    CLOCKS_VIEW* view = clocks_view_made();
    // Here the number is the clock's own, counted from 1. A number no row has clears the
    // selection, while 0 leaves it as it is.
    if (view && number > 0)
        view->SelectRow(view->List().RowOfNumber(number));
}

void register_clocks_view()
{
    // The command is registered apart from the view class, so uninstall_clocks does not take it
    // back.
    register_command_handlers(clock_handlers);
}

void register_clocks_view_classes()
{
    register_class_CLOCKS_DOCUMENT();
}
