// MOT_SELECT_LISTVIEW: the motion window's first pane, the motion objects in playing order,
// one row of motion_row_height pixels each (the timing view's pitch): a picture of the
// motion kind, the object and preview or program, and a label. A click makes an object
// current; dragging one onto another moves it to that place, the others keeping their
// order (Escape or the right button ends a drag without moving anything); Insert and
// Delete run the window's action commands. The list drags by its own mouse events.
#pragma once

#include "core/notification.h"
#include "platform/view_window.h"

#include <QString>
#include <vector>

class MOTION_DOC;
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

private:
    void Refill();
    int ItemAt(int y) const;
    void EndDrag();
    void Drop();
    void RunFrameCommand(int id);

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
};
