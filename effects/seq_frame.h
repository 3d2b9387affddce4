// The window of the sequence document: SEQ_FRAME, a child frame whose document has no
// view of its own, and the column-header bar SEQ_TITLE_BAR along its top with the RUN,
// PAWS and STOP buttons. While the sequence plays only those three buttons take clicks.
#pragma once

#include "shell/child_frame.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QPushButton;

// The control ids of the transport buttons.
inline constexpr int sequence_stop_id = 1115;
inline constexpr int sequence_pause_id = 1114;
inline constexpr int sequence_run_id = 1128;

// A window of the bar that takes clicks while the sequence plays (RUN, PAWS, STOP).
bool is_live_sequence_control(const QWidget* widget);

class SEQ_TITLE_BAR : public QWidget {
    Q_OBJECT

public:
    // With more than one output channel the bar has a "Channel" column.
    explicit SEQ_TITLE_BAR(bool channel_column, QWidget* parent = nullptr);
    QPushButton* Button(int id) const;
};

class SEQ_FRAME : public CHILD_FRAME {
    Q_OBJECT

public:
    explicit SEQ_FRAME(QWidget* parent = nullptr);
    SEQ_TITLE_BAR* Bar() const { return m_bar; }
    // Its window keeps its size when the windows are arranged.
    bool IsFixedSize() const { return true; }
    // A point of the screen lies on one of the transport buttons.
    bool IsLiveControlAt(const QPoint& global) const;
    // While the sequence plays the window shows the not-allowed cursor everywhere but over
    // the transport buttons.
    void ShowPlayCursor(bool playing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void PlaceBar(QWidget* view);
    QPointer<SEQ_TITLE_BAR> m_bar;
};

// The class is made by name for the template of sequences.
void register_seq_frame();
