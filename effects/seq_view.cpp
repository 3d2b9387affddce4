/*
 * Shows a sequence document's events as an editable table and turns presses, keys and typed cells
 * into sequence commands. The model holds just the row count, the column list and the lock; cell
 * text is fetched from the document through CellText when asked for. Input runs the other way: the
 * press filter and the current-row signal move the cursor, and the delegate passes values through
 * setData to EditCell, which puts the cursor on the row before it edits. Document changes return
 * through OnUpdate, which queues one Refresh, and m_following keeps that refresh from being taken
 * for a key press.
 */
#include "effects/seq_view.h"

#include "core/errors.h"
#include "effects/effect.h"
#include "effects/effect_commands.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "shell/child_frame.h"
#include "video/tv_platform.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace
{
// The command parameter each editable column edits; the Effect column replaces the event.
struct COLUMN_ROW {
    SEQ_COLUMN column;
    const char16_t* parameter;
    const CHOICE_TABLE_ENTRY* choices;   // null: a number or a text
};
// clang-format off
const COLUMN_ROW column_rows[] = {
    {seq_column_control, u"control", effect_control_choices},
    {seq_column_time, u"time", nullptr},
    {seq_column_channel, u"channel", effect_channel_choices},
    {seq_column_layers, u"components", effect_components_choices},
    {seq_column_name, u"name", nullptr},
    {seq_column_rate, u"rate", nullptr},
    {seq_column_units, u"units", rate_unit_choices},
    {seq_column_in_time, u"intime", nullptr},
    {seq_column_out_time, u"outtime", nullptr},
};
// clang-format on

const COLUMN_ROW* row_of(SEQ_COLUMN column)
{
    // The event and effect columns have no row here, so they get null. EditCell therefore has to
    // deal with the effect column before it looks for a parameter.
    for (const COLUMN_ROW& row : column_rows)
        if (row.column == column)
            return &row;
    return nullptr;
}

// Ten significant digits without trailing zeros: 2.0 gives "2" and 0.1 + 0.2 gives "0.3". EditCell
// compares the typed text with this same form, so closing an untouched cell does not write the
// rounded number back.
QString number_text(double value)
{
    return QString::number(value, 'g', 10);
}

// The effect types an event can be given: those the factory makes.
const QStringList& effect_type_keywords()
{
    // Built once, on the first call, by asking the factory for each type that is not secret; later
    // calls return the same list.
    static const QStringList keywords = [] {
        QStringList made;
        for (const CHOICE_TABLE_ENTRY* row = effect_type_choices;; ++row) {
            if (!(row->flags & CHOICE_TABLE_ENTRY::secret_flag) && create_effect_by_type(nullptr, row->value))
                made << QString::fromUtf16(row->keyword);
            // The end flag sits on the last real row, so it is tested after that row has been
            // handled. Testing it first would lose the last type.
            if (row->flags & CHOICE_TABLE_ENTRY::end_flag)
                break;
        }
        return made;
    }();
    return keywords;
}

// What the operator did, reported as every action's failure is; false when it failed.
bool guarded(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const DIVUD_EXCEPTION& error) {
        // An error marked as already reported is not shown a second time, but the action still
        // counts as failed.
        if (error.Code() != DIVUD_EXCEPTION::already_reported)
            report_error(error.Text());
    } catch (const std::exception& error) {
        report_error(QString::fromUtf8(error.what()));
    }
    return false;
}

// Makes a parameter name into a keyword argument. In the lists EditCell builds, each such cell is
// followed by its value as a plain argument, so the pairs must stay in order.
K_ARG keyword_cell(const QString& keyword)
{
    KVAL cell;
    k_set_string(keyword, cell);
    cell.marks = KM_KEYWORD;
    return K_ARG::Cell(cell);
}

// Works on the cursor event, not on a given row, so the caller must have moved the cursor first,
// as EditCell does. The command runs as undoable.
void replace_cursor_event(EFFECT* effect)
{
    call_routine_as_command(EXEC_RUN | EXEC_UNDOABLE, cmd_sequence_replace, {K_ARG(static_cast<KOBJ*>(effect))});
}
} // namespace

// The rows as the table reads them: each cell read from the document when it is painted,
// so that only a change of the number of events needs the table built again.
class SEQ_EVENT_MODEL : public QAbstractTableModel {
public:
    explicit SEQ_EVENT_MODEL(SEQ_VIEW* view) : QAbstractTableModel(view), m_view(view) {}

    // The table is flat: a valid parent means a cell is being asked for children, and it has none.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_columns.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.column() >= int(m_columns.size()))
            return {};
        const SEQ_COLUMN column = m_columns[size_t(index.column())];
        const SEQ_DOC* sequence = m_view->Sequence();
        switch (role) {
        case Qt::DisplayRole:
            return m_view->CellText(index.row(), column);
        // The editor gets the event's full name, while the cell shows the shortened one from
        // CellText. Without this split, opening and closing a name cell would cut the path off the
        // name.
        case Qt::EditRole:
            if (column == seq_column_name) {
                EFFECT* event = sequence ? const_cast<SEQ_DOC*>(sequence)->GetEvent(index.row(), false) : nullptr;
                return event ? event->GetName() : QString();
            }
            return m_view->CellText(index.row(), column);
        case Qt::ToolTipRole:
            if (column == seq_column_name) {
                EFFECT* event = sequence ? const_cast<SEQ_DOC*>(sequence)->GetEvent(index.row(), false) : nullptr;
                return event ? event->GetName() : QString();
            }
            return {};
        // Marks live in the document and the table's own selection is off, so marked rows are
        // given the palette's highlight colours here, the brush and the text colour together.
        case Qt::BackgroundRole:
            if (sequence && sequence->IsMarked(index.row()))
                return m_view->palette().brush(QPalette::Highlight);
            return {};
        case Qt::ForegroundRole:
            if (sequence && sequence->IsMarked(index.row()))
                return m_view->palette().brush(QPalette::HighlightedText);
            return {};
        case Qt::FontRole:
            // The cursor's event (the one playing while the sequence plays) stands out.
            if (sequence && sequence->GetCursor() == index.row()) {
                QFont bold = m_view->font();
                bold.setBold(true);
                return bold;
            }
            return {};
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        // The event number comes from the row's position and can't be edited. The other columns
        // can, until the list is locked.
        if (index.isValid() && !m_locked && m_columns[size_t(index.column())] != seq_column_event)
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    // Passes the edit to the view and returns its verdict. No dataChanged is emitted here, in
    // keeping with the rule described at Follow.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        return m_view->EditCell(index.row(), m_columns[size_t(index.column())], value.toString());
    }

    // The index is not checked, so it must come from a valid cell of this model.
    SEQ_COLUMN ColumnAt(int column) const { return m_columns[size_t(column)]; }
    // The enum value and the table position differ once the Channel column is left out: Effect is
    // 4 in the enum but then sits in table column 3, and Channel itself gives -1.
    int TableColumn(SEQ_COLUMN column) const
    {
        const auto found = std::find(m_columns.begin(), m_columns.end(), column);
        return found == m_columns.end() ? -1 : int(found - m_columns.begin());
    }
    void SetColumns(bool channel_column)
    {
        beginResetModel();
        m_columns.clear();
        // The columns take the order of the enum, so reordering SEQ_COLUMN reorders the table.
        // There are 11 columns with Channel and 10 without.
        for (int c = 0; c < seq_column_count; ++c)
            if (c != seq_column_channel || channel_column)
                m_columns.push_back(SEQ_COLUMN(c));
        endResetModel();
    }
    // The rows again when their number changed. Otherwise nothing is said: the cells are
    // read when painted, and a change told to the table would put the document's value
    // back into an editor the operator is typing in.
    bool Follow(int rows)
    {
        if (rows == m_rows)
            return false;
        // The count may change only between these two calls, or the table would work with stale
        // indexes. A reset also clears the current cell, which is why Refresh calls ShowCursorRow
        // afterwards.
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return true;
    }
    void SetLocked(bool locked) { m_locked = locked; }

private:
    SEQ_VIEW* m_view;
    std::vector<SEQ_COLUMN> m_columns;
    int m_rows = 0;
    bool m_locked = false;
};

namespace
{
// The choice columns edit in a list of their keywords; the others in a line.
class SEQ_CELL_DELEGATE : public QStyledItemDelegate {
public:
    SEQ_CELL_DELEGATE(SEQ_EVENT_MODEL* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QStringList choices = SEQ_VIEW::ColumnChoices(m_model->ColumnAt(index.column()));
        // An empty list means a free text or number column, which gets Qt's ordinary line editor.
        if (choices.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QComboBox(parent);
        box->addItems(choices);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // findText gives -1 for a keyword that is not in the list, such as a secret one; the
            // box then opens on its first entry instead of blank.
            box->setCurrentIndex(std::max(0, box->findText(index.data(Qt::EditRole).toString())));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // The keyword itself is handed on, not its position in the list, because EditCell
            // works with text.
            model->setData(index, box->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    SEQ_EVENT_MODEL* m_model;
};

// The table, which says whether a cell is being edited.
class SEQ_TABLE : public QTableView {
public:
    using QTableView::QTableView;
    // The view's state() is protected, so only a subclass can tell the rest of the file about it.
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
};

bool editing(const QTableView* table)
{
    // The cast holds because the SEQ_VIEW constructor makes its table as a SEQ_TABLE. A table of
    // another class must not be passed in.
    return static_cast<const SEQ_TABLE*>(table)->IsEditing();
}

// A press on a row moves the cursor or marks, before the table makes the row current.
class ROW_PRESS_FILTER : public QObject {
public:
    explicit ROW_PRESS_FILTER(SEQ_VIEW* view) : QObject(view), m_view(view) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        // The filter is installed on the viewport, so the press position is already in the
        // coordinates indexAt expects. A press below the last row gives -1 and is ignored.
        const int row = m_view->Table()->indexAt(press->position().toPoint()).row();
        if (row >= 0)
            m_view->SelectRow(row, press->modifiers());
        // The press is passed on, so the table still sets its current cell and can start an edit.
        // When SelectRow has already moved the cursor there, the current-row handler finds both
        // equal and runs no second command.
        return false;
    }

private:
    SEQ_VIEW* m_view;
};
} // namespace

SEQ_VIEW::SEQ_VIEW(bool channel_column, QWidget* parent) : DOC_VIEW(parent), m_channel_column(channel_column)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new SEQ_TABLE(this);
    m_table->setObjectName(QStringLiteral("sequence_events"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    // Qt's selection would be a second record of what is marked, next to the document's. The
    // model's colour roles show the marks instead.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_table->setTabKeyNavigation(false);
    m_table->setWordWrap(false);
    m_model = new SEQ_EVENT_MODEL(this);
    m_model->SetColumns(channel_column);
    // Setting the model gives the table a new selection model, so the currentRowChanged connection
    // below has to be made after this line.
    m_table->setModel(m_model);
    m_table->setItemDelegate(new SEQ_CELL_DELEGATE(m_model, m_table));
    m_table->viewport()->installEventFilter(new ROW_PRESS_FILTER(this));
    // The keys move the cursor as the cursor command does.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                SEQ_DOC* sequence = Sequence();
                // The handler stays quiet while ShowCursorRow is setting the row, when a reset
                // leaves no current cell, and when the document's cursor is already there. Without
                // the first test, following the document would send cursor commands back to it.
                if (m_following || !current.isValid() || !sequence || sequence->GetCursor() == current.row())
                    return;
                // Rows count from 0 and the command counts from 1, so row 4 is sent as event 5.
                guarded([&] { call_sequence_cursor(EXEC_RUN, cursor_goto_event, current.row() + 1); });
            });
    layout->addWidget(m_table);
    setFocusProxy(m_table);
}

SEQ_VIEW::~SEQ_VIEW() = default;

SEQ_DOC* SEQ_VIEW::Sequence() const
{
    // Gives null when there is no document or it is not a sequence, so callers test the result
    // before using it.
    return dynamic_cast<SEQ_DOC*>(GetDocument());
}

int SEQ_VIEW::TableColumn(SEQ_COLUMN column) const
{
    return m_model->TableColumn(column);
}

int SEQ_VIEW::RowCount() const
{
    // This is the count the table was last built with. Between a document change and the queued
    // Refresh it can differ from GetEventCount.
    return m_model->rowCount(QModelIndex());
}

QString SEQ_VIEW::CellText(int row, SEQ_COLUMN column) const
{
    SEQ_DOC* sequence = Sequence();
    EFFECT* event = sequence ? sequence->GetEvent(row, false) : nullptr;
    // A row without an event, or a view without a sequence, reads as empty text.
    if (!event)
        return {};
    switch (column) {
    case seq_column_event: return QString::number(row + 1);
    case seq_column_control: return event->GetControlKeyword();
    case seq_column_time: return number_text(event->GetDelay());
    case seq_column_channel: return event->GetChannelKeyword();
    case seq_column_effect: return event->GetTypeKeyword();
    case seq_column_layers: return event->GetComponentsKeyword();
    case seq_column_name:
        // A command event's name is its command text; a graphic shows its file's name.
        return event->GetType() == effect_command ? event->GetName() : QFileInfo(event->GetName()).fileName();
    case seq_column_rate: return number_text(event->GetRate());
    case seq_column_units: return event->GetUnitsKeyword();
    // A time code that is not set shows as an empty cell, and EditCell turns an emptied cell back
    // into "null".
    case seq_column_in_time: return event->GetInTime().IsSet() ? event->GetInTime().GetText() : QString();
    case seq_column_out_time: return event->GetOutTime().IsSet() ? event->GetOutTime().GetText() : QString();
    default: return {};
    }
}

QStringList SEQ_VIEW::ColumnChoices(SEQ_COLUMN column)
{
    if (column == seq_column_effect)
        return effect_type_keywords();
    const COLUMN_ROW* row = row_of(column);
    QStringList keywords;
    // Number and text columns give an empty list, which is what tells the delegate to open a line
    // editor.
    if (!row || !row->choices)
        return keywords;
    for (const CHOICE_TABLE_ENTRY* choice = row->choices;; ++choice) {
        if (!(choice->flags & CHOICE_TABLE_ENTRY::secret_flag))
            keywords << QString::fromUtf16(choice->keyword);
        if (choice->flags & CHOICE_TABLE_ENTRY::end_flag)
            break;
    }
    return keywords;
}

void SEQ_VIEW::SelectRow(int row, Qt::KeyboardModifiers modifiers)
{
    SEQ_DOC* sequence = Sequence();
    // Presses change neither the marks nor the cursor while the sequence runs or is paused.
    if (!sequence || row < 0 || row >= sequence->GetEventCount() || sequence->IsPlaying() || sequence->IsPaused())
        return;
    // Read before anything changes, since it is the fixed end of a Shift range and also decides
    // whether a cursor command is needed.
    const int cursor = sequence->GetCursor();
    // Ctrl is tested first, so it wins when both keys are held. It flips the mark of this row and
    // leaves the others alone.
    if (modifiers & Qt::ControlModifier) {
        sequence->MarkEvent(row, !sequence->IsMarked(row));
    } else if (modifiers & Qt::ShiftModifier) {
        // The range runs in either direction and its end is one past the last row. With the cursor
        // on row 5 and a press on row 2, this calls MarkRange(2, 6, true). The cursor then moves
        // to row 2, so a following Shift press measures from there.
        sequence->MarkRange(std::min(cursor, row), std::max(cursor, row) + 1, true);
    } else if (sequence->HasMarked()) {
        sequence->UnmarkAll();
    }
    if (row != cursor)
        guarded([&] { call_sequence_cursor(EXEC_RUN, cursor_goto_event, row + 1); });
    // Marking runs no command here, so the views are told directly, even when the cursor stays
    // where it was.
    update_all_views(sequence);
}

bool SEQ_VIEW::EditCell(int row, SEQ_COLUMN column, const QString& text)
{
    SEQ_DOC* sequence = Sequence();
    if (!sequence || column == seq_column_event || row < 0 || row >= sequence->GetEventCount() ||
        sequence->IsPlaying() || sequence->IsPaused())
        return false;
    // Unchanged text succeeds without a command, so it leaves no undo step. The name column is
    // exempt because its cell may show just the file name: for "clips/a.tga" the cell reads
    // "a.tga", and typing "a.tga" is a real change.
    if (text == CellText(row, column) && column != seq_column_name)
        return true;
    // The commands edit the cursor event: the row becomes it first.
    if (sequence->GetCursor() != row && !guarded([&] { call_sequence_cursor(EXEC_RUN, cursor_goto_event, row + 1); }))
        return false;
    if (column == seq_column_effect) {
        // The keyword is looked up in the same table that fills the list. Results of zero or less
        // are not taken as a type, and choosing the type the event already has runs no command.
        const int type = choice_value(effect_type_choices, text.trimmed());
        EFFECT* event = sequence->GetEvent(row, false);
        if (!event || type <= 0 || type == event->GetType())
            return type == (event ? event->GetType() : -1);
        return guarded([&] {
            KPTR<EFFECT> made(create_effect_by_type(event, type));
            // Getting nothing, or the same event back, from the factory counts as a refusal. The
            // check stands before the replace command, which needs a different object to put in
            // the event's place.
            if (!made || made.get() == event)
                k_error("An event cannot be made a '%s' effect", text);
            replace_cursor_event(made.get());
        });
    }
    const COLUMN_ROW* edited = row_of(column);
    if (!edited)
        return false;
    const QString parameter = QString::fromUtf16(edited->parameter);
    if (column == seq_column_time || column == seq_column_rate) {
        bool number = false;
        const double value = text.trimmed().toDouble(&number);
        if (!number) {
            report_error(QStringLiteral("'%1' is not a number").arg(text.trimmed()));
            return false;
        }
        // A rate typed is the event's own: no preset's rate stands in its place.
        if (column == seq_column_rate)
            return guarded([&] {
                call_sequence_edit(EXEC_RUN | EXEC_UNDOABLE, {keyword_cell(parameter), K_ARG(value),
                                                             keyword_cell(QStringLiteral("preset")),
                                                             K_ARG(int32_t(EFFECT::custom_preset))});
            });
        return guarded([&] { call_sequence_edit(EXEC_RUN | EXEC_UNDOABLE, {keyword_cell(parameter), K_ARG(value)}); });
    }
    QString value = text.trimmed();
    // An empty time code is none.
    if ((column == seq_column_in_time || column == seq_column_out_time) && value.isEmpty())
        value = QStringLiteral("null");
    // Units chosen keep the rate shown, which becomes the event's own.
    if (column == seq_column_units) {
        // The number is read before the command and sent along with the new units, so a rate of 30
        // is passed on as 30 without conversion here. Units, rate and preset go in one call, not
        // in three separate edits.
        const double rate = sequence->GetEvent(row, false) ? sequence->GetEvent(row, false)->GetRate() : 0.0;
        return guarded([&] {
            call_sequence_edit(EXEC_RUN | EXEC_UNDOABLE,
                               {keyword_cell(parameter), K_ARG(value), keyword_cell(QStringLiteral("rate")), K_ARG(rate),
                                keyword_cell(QStringLiteral("preset")), K_ARG(int32_t(EFFECT::custom_preset))});
        });
    }
    // What is left goes out as text: control, channel, layers, name and the two time codes. Choice
    // columns pass their keyword just as it was picked.
    return guarded([&] { call_sequence_edit(EXEC_RUN | EXEC_UNDOABLE, {keyword_cell(parameter), K_ARG(value)}); });
}

void SEQ_VIEW::SetLocked(bool locked)
{
    m_model->SetLocked(locked);
    if (locked && editing(m_table))
        m_table->setCurrentIndex(m_table->currentIndex());
    // The lock works at two levels: the model's flags stop marking cells as editable, and the
    // triggers stop a double click or the edit key from opening one.
    m_table->setEditTriggers(locked ? QAbstractItemView::NoEditTriggers
                                    : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

void SEQ_VIEW::FollowCaptions(const std::vector<std::pair<int, int>>& spans)
{
    // Each column reaches from its caption to the next one's; the first from the left edge.
    const int columns = m_model->columnCount(QModelIndex());
    // Captions and columns are matched by position, so the spans must come in table order. Extra
    // spans or columns are left alone.
    for (int c = 0; c < columns && c < int(spans.size()); ++c) {
        const int start = c == 0 ? 0 : spans[size_t(c)].first;
        // A span is a start and a width. With spans (4, 40) and (50, 60) for two columns, the
        // first runs from 0 to 50 and is 50 wide; the last has no next caption, so it ends at 50 +
        // 60 and is 60 wide.
        const int end = c + 1 < int(spans.size()) ? spans[size_t(c) + 1].first : spans[size_t(c)].first + spans[size_t(c)].second;
        // Captions that meet or overlap would give a zero or negative width, so a column keeps at
        // least 8 pixels.
        m_table->setColumnWidth(c, std::max(8, end - start));
    }
}

void SEQ_VIEW::OnInitialUpdate()
{
    DOC_VIEW::OnInitialUpdate();
    // The first fill is done at once, not queued, so the rows are there when this returns.
    Refresh();
}

void SEQ_VIEW::OnUpdate(DOC_VIEW*, intptr_t, void*)
{
    // Shown on the next turn of the event loop: a change made while a cell's value is being
    // taken (a record of the document for undo drops a trailing empty event and puts it
    // back) never pulls the editor from under the table.
    if (m_refresh_queued)
        return;
    m_refresh_queued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so an update that arrives during it queues another one
        // instead of being lost. With the view as the timer's context, the call is dropped if the
        // view is destroyed first.
        m_refresh_queued = false;
        Refresh();
    });
}

void SEQ_VIEW::Refresh()
{
    SEQ_DOC* sequence = Sequence();
    // A changed count resets the model, which redraws the table by itself. With the same count the
    // cells may still differ, so the viewport is repainted. No sequence means 0 rows.
    if (!m_model->Follow(sequence ? sequence->GetEventCount() : 0))
        m_table->viewport()->update();
    ShowCursorRow();
}

void SEQ_VIEW::ShowCursorRow()
{
    SEQ_DOC* sequence = Sequence();
    // Moving the current cell would disturb an open editor, so the list does not follow the cursor
    // during an edit.
    if (!sequence || editing(m_table))
        return;
    // Clamped to the rows the table has: a cursor of 5 in a table of 5 rows shows row 4. An empty
    // table gives -1 and nothing is set.
    const int row = std::min(sequence->GetCursor(), RowCount() - 1);
    m_following = true;
    if (row >= 0) {
        // Keeps the column the operator was in. After a reset there is no current cell and
        // column() is -1, which becomes 0.
        const int column = std::max(0, m_table->currentIndex().column());
        const QModelIndex cell = m_model->index(row, column);
        m_table->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        m_table->scrollTo(cell);
    }
    m_following = false;
}

void register_seq_view()
{
    register_view_class(QStringLiteral("SEQ_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* {
        // The Channel column is decided once, when the view is made, because SetColumns is called
        // just from the constructor. A view made without a platform has no Channel column.
        TV_PLATFORM* platform = get_platform();
        return new SEQ_VIEW(platform && platform->GetSecondOutputChannel() != nullptr);
    });
}
