/*
 * Turns a point held beyond a list's top or bottom edge into scroll bar movement. Start scrolls at
 * once and sets the timer going; each Tick gives the callback a fresh cursor position, and Step
 * does the later scrolling. Step leaves the timer running, so the run lasts until Stop, or until
 * Start gets a point inside.
 */
#include "editviews/browsers/list_autoscroll.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QScrollBar>
#include <QTimer>

LIST_AUTOSCROLL::LIST_AUTOSCROLL(QAbstractScrollArea* list, TICK on_tick, CURSOR cursor)
    : LIST_AUTOSCROLL(list ? list->viewport() : nullptr, list ? list->verticalScrollBar() : nullptr,
                      std::move(on_tick), std::move(cursor))
{
}

LIST_AUTOSCROLL::LIST_AUTOSCROLL(QWidget* viewport, QScrollBar* bar, TICK on_tick, CURSOR cursor)
    : m_viewport(viewport), m_bar(bar), m_on_tick(std::move(on_tick)), m_cursor(std::move(cursor))
{
    m_timer = new QTimer;
    m_timer->setInterval(tick_ms);
    // The timer is also the connection's context, so deleting it in the destructor ends the calls
    // into this object.
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { Tick(); });
}

LIST_AUTOSCROLL::~LIST_AUTOSCROLL()
{
    delete m_timer;
}

bool LIST_AUTOSCROLL::Start(QPoint point)
{
    if (!m_viewport || !m_bar)
        return false;
    const int bottom = m_viewport->height();
    if (point.y() >= 0 && point.y() < bottom) {
        Stop();
        return false;
    }
    // In a viewport 200 high, y = 200 scrolls by 1 and y = -5 by -5; the bar clamps the result to
    // its range.
    ScrollBy(point.y() < 0 ? point.y() : point.y() - bottom + 1);
    m_timer->start();
    return true;
}

int LIST_AUTOSCROLL::Step(QPoint point)
{
    if (!m_viewport || !m_bar)
        return step_inside;
    QScrollBar* bar = m_bar;
    const int bottom = m_viewport->height();
    if (point.y() < 0) {
        if (bar->value() <= bar->minimum())
            return step_at_top;
        ScrollBy(point.y());
        return step_scrolled;
    }
    if (point.y() < bottom)
        return step_inside;
    // The scroll bar's maximum is the last top position: the page already counts.
    if (bar->value() >= bar->maximum())
        return step_at_bottom;
    ScrollBy(point.y() - bottom + 1);
    return step_scrolled;
}

void LIST_AUTOSCROLL::Stop()
{
    m_timer->stop();
}

bool LIST_AUTOSCROLL::IsRunning() const
{
    return m_timer->isActive();
}

void LIST_AUTOSCROLL::Tick()
{
    // The guarded pointers turn null when their widgets are destroyed, so a late tick does
    // nothing.
    if (!m_viewport || !m_bar || !m_on_tick)
        return;
    const QPoint global = m_cursor ? m_cursor() : QCursor::pos();
    m_on_tick(m_viewport->mapFromGlobal(global));
}

void LIST_AUTOSCROLL::ScrollBy(int pixels)
{
    m_bar->setValue(m_bar->value() + pixels);
}
