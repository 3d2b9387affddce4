// MOT_SELECT_LISTVIEW: the motion window's first pane, the motion objects in playing order,
// one row of motion_row_height pixels each (the timing view's pitch): a picture of the
// motion kind, the object and preview or program, and a label. A click makes an object
// current; dragging one onto another moves it to that place, the others keeping their
// order (Escape or the right button ends a drag without moving anything); Insert and
// Delete run the window's action commands. The list drags by its own mouse events; held
// past the top or bottom edge, a drag scrolls the list a stretch every tick of its
// auto-scroller. The timing view scrolls with the list.
#pragma once

#include "core/notification.h"
#include "platform/view_window.h"

#include <QString>
#include <memory>
#include <vector>

class LIST_AUTOSCROLL;
class MOTION_DOC;
class QScrollBar;
class MOTION_OBJ;

// What a row shows of a motion object.
struct MOTION_OBJ_DESC {
    int object_kind = 0;
    int motion_kind = 0;
    int output_channel = 0; // 0 preview, 1 program
    int plugin_number = -1;
};

// The row's label: motion kind, object kind, the layer reference resolved on its channel
// ("(12)", "\n(All Remaining)", "(*..)", "(??)"), then "Prv" or "Pgm".
QString motion_object_label(const MOTION_OBJ& object);

class MOT_SELECT_LISTVIEW : public DOC_VIEW, public NOTIFY_TARGET {
    Q_OBJECT
public:
    explicit MOT_SELECT_LISTVIEW(QWidget* parent = nullptr);
    ~MOT_SELECT_LISTVIEW() override;

    MOTION_DOC* Document() const;
    int ItemCount() const { return int(m_labels.size()); }
    QString ItemLabel(int item) const;
    int SelectedItem() const { return m_selected; }
    // The row's rectangle in the view (scrolled).
    QRect ItemRect(int item) const;
    bool IsDragging() const { return m_dragging; }
    // Edit Copy, and Paste: the current object goes to the clipboard; an object read whole
    // from it is appended (a damaged one is refused with a message, nothing changed).
    void CopyObject();
    bool PasteObject();
    int DropTarget() const { return m_target; }
    // The list's top in pixels of its rows; ScrollTo moves it there (kept within the rows)
    // and the timing view with it.
    int ScrollPosition() const { return m_scroll; }
    void ScrollTo(int position);
    QScrollBar* ScrollBar() const { return m_bar; }
    // The auto-scroller of the drag under way (null between drags) and whether it runs; its
    // Tick is what its timer does, so a test can step it without waiting.
    LIST_AUTOSCROLL* AutoScroller() const { return m_autoscroller.get(); }
    bool IsAutoScrolling() const { return m_autoscrolling; }

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnDraw(QPainter& painter) override;
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Refill();
    int ItemAt(int y) const;
    void EndDrag();
    void Drop();
    void RunFrameCommand(int id);
    void UpdateScrollRange();
    void EnsureVisible(int item);
    void OnScrolled(int position);
    void OnAutoScrollTick(QPoint point);

    std::vector<QString> m_labels;
    std::vector<int> m_outputs;
    int m_selected = -1;
    int m_scroll = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_drag_ran = false;
    QPoint m_press_point;
    int m_dragged = -1;
    int m_target = -1;
    QScrollBar* m_bar = nullptr;
    std::unique_ptr<LIST_AUTOSCROLL> m_autoscroller;
    bool m_autoscrolling = false;
    QPoint m_cursor; // the last place the held mouse was seen (the auto-scroller's cursor)
};
