// KGEN_FRAME: the frame of a graphic window. While it is active the graphic window's
// menus, keys and status pane are the main frame's; its activation clears the selection
// of every other open graphic. Restored, it keeps its picture at the video aspect; a click
// that activates it with the select tool only activates (the cursor stays where it was)
// when the preference remember_cursor_posn is on.
#pragma once

#include "shell/child_frame.h"

class KGEN_FRAME : public CHILD_FRAME {
    Q_OBJECT

public:
    explicit KGEN_FRAME(QWidget* parent = nullptr);
    ~KGEN_FRAME() override;

    void OnActivate(bool active) override;
    // The frame's rectangle with its client area at the video aspect (its top-left and
    // width kept).
    QRect AspectRect(const QRect& frame) const;
    // The state of a click that activates the frame: 0 none, 1 a press on the view that
    // activates it, 2 the frame was just activated (a press now is the activating one).
    int ClickState() const { return m_click_state; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void KeepAspect();
    int m_click_state = 0;
    bool m_fitting = false;
};
