// SEQ_VIEW: the list of events in the sequence window, one row an event, in the columns of
// the window's header bar (Event, Control, Time, Channel where there are two outputs,
// Effect, Layers, File Name, Rate, Units, In Time, Out Time). The row of the document's
// cursor is the current row and marked events are shown selected. What the operator does
// here goes through the sequence commands, so it is learned, logged and undone like typed
// command text: a click moves the cursor (sequence_cursor), Ctrl and Shift clicks mark
// events, an edited cell edits the cursor event (sequence_edit), a new effect type
// replaces it (sequence_replace). While the sequence plays the list follows the playing
// event and takes no edits.
#pragma once

#include "platform/view_window.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class QTableView;
class SEQ_DOC;
class SEQ_EVENT_MODEL;

// The list's columns; the Channel column is there only with a second output channel.
enum SEQ_COLUMN : int {
    seq_column_event, seq_column_control, seq_column_time, seq_column_channel, seq_column_effect,
    seq_column_layers, seq_column_name, seq_column_rate, seq_column_units, seq_column_in_time,
    seq_column_out_time, seq_column_count,
};

class SEQ_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    explicit SEQ_VIEW(bool channel_column, QWidget* parent = nullptr);
    ~SEQ_VIEW() override;

    SEQ_DOC* Sequence() const;
    QTableView* Table() const { return m_table; }
    // The table column that shows a list column; -1 when it is not shown.
    int TableColumn(SEQ_COLUMN column) const;
    // The text a cell shows (row 0-based), as the operator reads it.
    QString CellText(int row, SEQ_COLUMN column) const;
    int RowCount() const;
    // A change of the document waits to be shown (it is, at the next turn of the loop).
    bool RefreshPending() const { return m_refresh_queued; }

    // The operator's actions on the list, each through its command.
    void SelectRow(int row, Qt::KeyboardModifiers modifiers);
    // A cell takes the text typed or chosen (a choice column takes the keyword); false when
    // the cell cannot be edited or the command refused the value (the refusal is reported).
    bool EditCell(int row, SEQ_COLUMN column, const QString& text);
    // The keywords a choice column offers (empty for the other columns).
    static QStringList ColumnChoices(SEQ_COLUMN column);

    // The run locks the list, and lets it go.
    void SetLocked(bool locked);
    // The header bar's captions decide where each column starts and how wide it is.
    void FollowCaptions(const std::vector<std::pair<int, int>>& spans);

    void OnInitialUpdate() override;

protected:
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;

private:
    void Refresh();
    void ShowCursorRow();

    QTableView* m_table = nullptr;
    SEQ_EVENT_MODEL* m_model = nullptr;
    bool m_channel_column = false;
    bool m_following = false;   // the table is being set from the document
    bool m_refresh_queued = false;
};

// The view class the sequence template names.
void register_seq_view();
