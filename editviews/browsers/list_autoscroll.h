// LIST_AUTOSCROLL: scrolls a list while something dragged is held past its top or bottom
// edge. While it runs, a 150 ms timer hands the owning window the cursor position (in the
// list viewport's coordinates) as a tick; the window's drag handling answers each tick with
// Step, which scrolls one more stretch or says where the cursor is. The list scrolls by
// pixels: the distance of the cursor beyond the edge.
#pragma once

#include <QPoint>
#include <QPointer>
#include <functional>

class QAbstractScrollArea;
class QScrollBar;
class QTimer;
class QWidget;

class LIST_AUTOSCROLL {
public:
    // What Step found.
    enum STEP_RESULT : int { step_scrolled = 0, step_inside = 1, step_at_top = 2, step_at_bottom = 3 };
    static constexpr int timer_id = 107;
    static constexpr int tick_ms = 150;

    // The tick goes to `on_tick` with the cursor position in the list viewport's
    // coordinates; the cursor is read through `cursor` (default: the pointer's global
    // position), so a test hands in its own.
    using TICK = std::function<void(QPoint viewport_point)>;
    using CURSOR = std::function<QPoint()>;
    explicit LIST_AUTOSCROLL(QAbstractScrollArea* list, TICK on_tick, CURSOR cursor = nullptr);
    // A list that draws its own rows and keeps its own scroll bar: `viewport` is the area
    // the rows show in, `bar` the vertical bar whose value is the list's top.
    LIST_AUTOSCROLL(QWidget* viewport, QScrollBar* bar, TICK on_tick, CURSOR cursor = nullptr);
    ~LIST_AUTOSCROLL();
    LIST_AUTOSCROLL(const LIST_AUTOSCROLL&) = delete;
    LIST_AUTOSCROLL& operator=(const LIST_AUTOSCROLL&) = delete;

    // A point (viewport coordinates) between the viewport's top and bottom stops the
    // scroller and gives false; above or below scrolls by its distance beyond the edge,
    // starts the timer and gives true.
    bool Start(QPoint point);
    // 1 inside; above: 2 when already at the top, else scrolls and 0; below: 3 when at the
    // bottom, else scrolls and 0.
    int Step(QPoint point);
    void Stop();
    bool IsRunning() const;
    // One timer tick at once: what the timer does every 150 ms (the tests' clock).
    void Tick();

private:
    void ScrollBy(int pixels);

    QPointer<QWidget> m_viewport;
    QPointer<QScrollBar> m_bar;
    TICK m_on_tick;
    CURSOR m_cursor;
    QTimer* m_timer = nullptr;   // owned; parented to nothing so the list's end cannot free it twice
};
