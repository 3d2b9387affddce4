/*
 * Keeps a map from a window's own timer ids to the ids Qt hands out, so that timers start, restart
 * and stop by fixed numbers and a Qt timer event can be traced back to its number.
 */
#include "platform/window_timers.h"

#include <QEvent>
#include <QObject>
#include <QTimerEvent>

WINDOW_TIMERS::~WINDOW_TIMERS()
{
    KillAll();
}

bool WINDOW_TIMERS::Set(int id, int interval_ms)
{
    if (!m_owner || interval_ms < 0 || id == -1)
        return false;
    // Without this the old Qt timer would run on with no entry left to stop it. If the new start
    // fails, the id stays unset.
    Kill(id);
    const int qt_id = m_owner->startTimer(interval_ms);
    if (qt_id == 0)
        return false;
    m_qt_ids[id] = qt_id;
    return true;
}

bool WINDOW_TIMERS::Kill(int id)
{
    const auto found = m_qt_ids.find(id);
    if (found == m_qt_ids.end())
        return false;
    if (m_owner)
        m_owner->killTimer(found->second);
    m_qt_ids.erase(found);
    return true;
}

void WINDOW_TIMERS::KillAll()
{
    if (m_owner)
        for (const auto& [id, qt_id] : m_qt_ids)
            m_owner->killTimer(qt_id);
    m_qt_ids.clear();
}

bool WINDOW_TIMERS::IsSet(int id) const
{
    return m_qt_ids.count(id) != 0;
}

int WINDOW_TIMERS::IdOf(int qt_timer_id) const
{
    for (const auto& [id, qt_id] : m_qt_ids)
        if (qt_id == qt_timer_id)
            return id;
    return -1;
}

int WINDOW_TIMERS::IdOf(const QTimerEvent* event) const
{
    return event ? IdOf(event->timerId()) : -1;
}

WINDOW_TIMER_OWNER::~WINDOW_TIMER_OWNER() = default;

int window_timer_id(QObject* receiver, const QEvent* event)
{
    if (!receiver || !event || event->type() != QEvent::Timer)
        return -1;
    // The owner interface is no QObject, so the cast goes across the receiver's base classes at
    // run time.
    const auto* owner = dynamic_cast<const WINDOW_TIMER_OWNER*>(receiver);
    if (!owner)
        return -1;
    return owner->WindowTimerId(static_cast<const QTimerEvent*>(event)->timerId());
}
