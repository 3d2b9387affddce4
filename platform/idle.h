// Idle processing over the Qt event loop, as a message pump with OnIdle gives it: while
// no event waits, the idle handler is called with a growing count (0, 1, 2 ...) as long as
// it answers true; an event that counts (input, a private message, a window timer the
// program counts) restarts the count at 0 and idle work resumes once the queue is empty
// again.
//
// The pump: when the main thread's event dispatcher is about to block (its queue is
// empty) and idle work is wanted, one idle event is queued; delivering it runs one pass.
// So every pass runs from ordinary event delivery, after everything already queued, and
// nothing spins once the handler answers false. Passes never nest, and none runs while
// the processor is suspended (IDLE_SUSPEND) or a modal dialog is up.
//
// Main thread only; other threads wake idle work by posting a private message.
//
// Input pending: long idle work (render slices) asks input_pending() and stops early.
// Qt has no look into its queue, so the answer comes from a probe: the display
// connection has unread data (X11), or an input event arrived since the pass began, or
// a test's probe says so (set_input_pending_probe).
#pragma once

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <functional>

class QEvent;

class IDLE_PROCESSOR : public QObject {
    Q_OBJECT

public:
    // The handler: one idle pass with its count; true asks for another pass.
    using HANDLER = std::function<bool(int64_t count)>;
    // Decides whether an event delivered to a receiver restarts the count. Unset: the
    // default rule (is_default_idle_restart).
    using RESTART_TEST = std::function<bool(QObject* receiver, QEvent* event)>;

    // Needs a QCoreApplication; works on the main thread's event loop. At most one
    // processor is installed at a time (the latest one is the current one).
    IDLE_PROCESSOR();
    ~IDLE_PROCESSOR() override;
    IDLE_PROCESSOR(const IDLE_PROCESSOR&) = delete;
    IDLE_PROCESSOR& operator=(const IDLE_PROCESSOR&) = delete;

    // The installed processor, null when there is none.
    static IDLE_PROCESSOR* Current();

    void SetHandler(HANDLER handler) { m_handler = std::move(handler); }
    void SetRestartTest(RESTART_TEST test) { m_restart_test = std::move(test); }

    // Restarts idle processing at count 0, as an event that counts does (a wake-up).
    void Restart();
    // Asks for idle passes again without resetting the count.
    void Kick();
    // True while passes are wanted (the handler has not answered false since the last
    // restart).
    bool IsIdleWanted() const { return m_wanted; }
    // The count the next pass gets.
    int64_t NextCount() const { return m_count; }
    // Passes run since construction (for tests and diagnostics).
    int64_t PassCount() const { return m_passes; }
    // True while a pass runs.
    bool InPass() const { return m_in_pass; }

    // Runs one pass now, outside the event loop (tests, and the modal loops of a host
    // that wants idle work during them). False when none ran (nested, suspended, no
    // handler) or the handler answered false.
    bool RunPass();

    // Suspension: no pass runs while the suspend count is above 0.
    void Suspend();
    void Resume();
    bool IsSuspended() const { return m_suspended > 0; }

    // Called by the application-wide event filter: notes input and restarts the count when
    // the event counts. Public so that a host with its own notify() can call it.
    void NoteEvent(QObject* receiver, QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    void OnAboutToBlock();
    void QueuePass();

    HANDLER m_handler;
    RESTART_TEST m_restart_test;
    IDLE_PROCESSOR* m_previous = nullptr;
    int64_t m_count = 0;
    int64_t m_passes = 0;
    bool m_wanted = true;
    bool m_queued = false;
    bool m_in_pass = false;
    int m_suspended = 0;
};

// Keeps idle passes from running for the life of a scope (modal boxes, nested loops).
class IDLE_SUSPEND {
public:
    IDLE_SUSPEND();
    ~IDLE_SUSPEND();
    IDLE_SUSPEND(const IDLE_SUSPEND&) = delete;
    IDLE_SUSPEND& operator=(const IDLE_SUSPEND&) = delete;

private:
    IDLE_PROCESSOR* m_processor;
};

// The default rule for what restarts the idle count: user input (keys, buttons, wheel,
// touch, tablet, a mouse move to a new place, drag and drop), window activation and
// close requests, private messages, window timers of this layer (frame_window.h,
// view_window.h) and quit requests. Painting, layout, deferred deletes, queued calls,
// socket notifications and Qt's own timers do not count: Qt's internals (animations
// among them) use them all the time, and counting them would restart the rotation of
// idle work many times a second. Program code that gives idle work something to do
// outside these events posts a private message (a wake-up) or calls Restart().
bool is_default_idle_restart(QObject* receiver, QEvent* event);
// True for the event types that are user input.
bool is_input_event(const QEvent* event);

// True when input waits to be handled: the installed probe answers true, or input was
// delivered since the current idle pass began. Cheap; long work calls it often.
bool input_pending();
// Replaces the probe (empty: the built-in one, which polls the X11 display connection
// when there is one). Returns nothing; tests restore it with an empty function.
void set_input_pending_probe(std::function<bool()> probe);
// Marks input as arrived (the event filter does it for delivered input events).
void note_input_arrived();

// A time slice of idle work: expired when its budget in milliseconds has passed, or as
// soon as input is pending.
class IDLE_SLICE {
public:
    explicit IDLE_SLICE(int64_t budget_ms);
    // True when the work should stop and give the loop back.
    bool Expired() const;
    // Why it expired: the budget ran out (false when it stopped for input, or has not
    // expired).
    bool TimeUsedUp() const;
    int64_t ElapsedMs() const;

private:
    int64_t m_start;
    int64_t m_budget;
};

// Milliseconds of a 64-bit monotonic clock.
int64_t monotonic_ms();
