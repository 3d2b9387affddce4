// The window of the sequence document: SEQ_FRAME, a child frame whose document has no
// view of its own, and the column-header bar SEQ_TITLE_BAR along its top with the RUN,
// PAWS and STOP buttons. While the sequence plays only those three buttons take clicks,
// and the window itself takes no window commands (move, size, minimise, close, its
// window menu).
#pragma once

#include "shell/child_frame.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class COMMAND_TARGET;
class QLabel;
class QPushButton;

// The control ids of the transport buttons and of the bar's two other buttons.
inline constexpr int sequence_stop_id = 1115;
inline constexpr int sequence_pause_id = 1114;
inline constexpr int sequence_run_id = 1128;
inline constexpr int sequence_options_id = 1751;
inline constexpr int sequence_browse_id = 33264;

// A window of the bar that takes clicks while the sequence plays (RUN, PAWS, STOP).
bool is_live_sequence_control(const QWidget* widget);

// Where a point of a window falls on its frame: the border codes the window system uses
// (10 left, 11 right, 12 top, 13 top-left, 14 top-right, 15 bottom, 16 bottom-left,
// 17 bottom-right), 0 inside. `border` is the frame's width, `corner` how far along an edge
// a corner reaches.
enum FRAME_HIT : int {
    hit_inside = 0, hit_left = 10, hit_right = 11, hit_top = 12, hit_top_left = 13, hit_top_right = 14,
    hit_bottom = 15, hit_bottom_left = 16, hit_bottom_right = 17,
};
int frame_border_hit(const QSize& window, const QPoint& point, int border, int corner);

// On a screen of exactly 1024 by 768 pixels the sequence window keeps its width: its left
// and right borders take no presses and show the arrow (the corners too).
bool is_narrow_screen(const QSize& screen);
// The size of the screen the sequence window is on (tests give their own; null: Qt's).
using SCREEN_SIZE_SOURCE = QSize (*)(const QWidget* window);
SCREEN_SIZE_SOURCE set_sequence_screen_size_source(SCREEN_SIZE_SOURCE source);

class SEQ_TITLE_BAR : public QWidget {
    Q_OBJECT

public:
    // With more than one output channel the bar has a "Channel" column. "&Options..." is
    // hidden while the restrict preference is on.
    explicit SEQ_TITLE_BAR(bool channel_column, QWidget* parent = nullptr);
    QPushButton* Button(int id) const;
    // Where each column caption lies along the bar (x and width), in column order.
    std::vector<std::pair<int, int>> CaptionSpans() const;
    // The captions' keys (Alt and the underlined letter) lead to the list.
    void SetCaptionBuddy(QWidget* list);

signals:
    // The captions have their places: the event list lines its columns up with them.
    void CaptionsPlaced();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QPointer<QLabel>> m_captions;
};

class SEQ_FRAME : public CHILD_FRAME {
    Q_OBJECT

public:
    explicit SEQ_FRAME(QWidget* parent = nullptr);
    ~SEQ_FRAME() override;
    SEQ_TITLE_BAR* Bar() const { return m_bar; }
    // Its window keeps its size when the windows are arranged.
    bool IsFixedSize() const override { return true; }
    // A point of the screen lies on one of the transport buttons.
    bool IsLiveControlAt(const QPoint& global) const;
    // While the sequence plays the window shows the not-allowed cursor everywhere but over
    // the transport buttons.
    void ShowPlayCursor(bool playing);
    // The run started or ended: the cursor, and the window's own menu out of reach.
    void LockForPlay(bool playing);
    // The window's border code at a point of the window (see frame_border_hit).
    int BorderHit(const QPoint& point) const;
    // The window is on a 1024 by 768 screen (its side borders are fixed then).
    bool OnNarrowScreen() const;

    // While the sequence plays the close box and the close key do nothing.
    bool QueryClose() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void PlaceBar(QWidget* view);
    // Presses the window takes no notice of: any outside the transport while the sequence
    // plays, and the side borders on a 1024 by 768 screen.
    bool IgnoresPress(const QPoint& local, const QPoint& global) const;
    QPointer<SEQ_TITLE_BAR> m_bar;
    std::unique_ptr<COMMAND_TARGET> m_commands;
    bool m_press_ignored = false;
};

// The class is made by name for the template of sequences.
void register_seq_frame();
