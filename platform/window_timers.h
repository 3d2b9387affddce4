// Timers by id on a window: SetTimer with the program's id (re)starts a repeating timer,
// KillTimer stops it, and each expiry reaches the window's OnTimer(id). An id is unique per
// window; setting an id again restarts it with the new interval.
#pragma once

#include <cstdint>
#include <map>

class QEvent;
class QObject;
class QTimerEvent;

class WINDOW_TIMERS {
public:
    explicit WINDOW_TIMERS(QObject* owner) : m_owner(owner) {}
    ~WINDOW_TIMERS();
    WINDOW_TIMERS(const WINDOW_TIMERS&) = delete;
    WINDOW_TIMERS& operator=(const WINDOW_TIMERS&) = delete;

    // Starts or restarts timer `id` (any int but -1; interval in ms, 0 or more). False when Qt
    // refuses (no event loop thread, negative interval).
    bool Set(int id, int interval_ms);
    // Stops timer `id`; false when it was not running.
    bool Kill(int id);
    void KillAll();
    bool IsSet(int id) const;
    // The program's id of a Qt timer event of the owner, -1 when it is not one of ours.
    int IdOf(int qt_timer_id) const;
    int IdOf(const QTimerEvent* event) const;

private:
    QObject* m_owner;
    std::map<int, int> m_qt_ids;   // program id -> Qt timer id
};

// Implemented by the windows that own WINDOW_TIMERS, so the idle filter can tell their
// timers from Qt's internal ones.
class WINDOW_TIMER_OWNER {
public:
    virtual ~WINDOW_TIMER_OWNER();
    // The program's id of a Qt timer id of this window, -1 when not one of its timers.
    virtual int WindowTimerId(int qt_timer_id) const = 0;
};

// The program's timer id of a timer event delivered to one of this layer's windows, or
// -1 (not a timer event, not our window, or a Qt-internal timer).
int window_timer_id(QObject* receiver, const QEvent* event);
