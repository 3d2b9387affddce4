#include "platform/idle.h"

#include "platform/private_message.h"
#include "platform/window_timers.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QThread>
#include <atomic>
#include <chrono>
#include <exception>

namespace
{
IDLE_PROCESSOR* g_current = nullptr;
std::function<bool()> g_probe;
std::atomic<bool> g_input_seen{false};
QPointF g_last_mouse(-1e9, -1e9);
bool g_last_move_was_new = true;   // the verdict on the mouse move being delivered

QEvent::Type idle_event_type()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A modal dialog runs its own loop; the program's idle work waits until it is gone, as it
// would with a message pump that runs OnIdle only from the main loop.
bool modal_dialog_active()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget();
}

bool is_mouse_move(const QEvent* event)
{
    return event->type() == QEvent::MouseMove || event->type() == QEvent::NonClientAreaMouseMove;
}

// A mouse move counts only when the pointer went somewhere: Qt (like the window system
// before it) repeats moves to the same place when windows appear or scroll.
bool mouse_moved(const QEvent* event)
{
    const QPointF where = static_cast<const QMouseEvent*>(event)->globalPosition();
    if (where == g_last_mouse)
        return false;
    g_last_mouse = where;
    return true;
}
}   // namespace

// --- IDLE_PROCESSOR ---------------------------------------------------------------------

IDLE_PROCESSOR::IDLE_PROCESSOR()
{
    m_previous = g_current;
    g_current = this;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &IDLE_PROCESSOR::OnAboutToBlock);
    }
}

IDLE_PROCESSOR::~IDLE_PROCESSOR()
{
    if (g_current == this) {
        g_current = m_previous;
    } else {
        for (IDLE_PROCESSOR* p = g_current; p; p = p->m_previous)
            if (p->m_previous == this) {
                p->m_previous = m_previous;
                break;
            }
    }
}

IDLE_PROCESSOR* IDLE_PROCESSOR::Current()
{
    return g_current;
}

void IDLE_PROCESSOR::Restart()
{
    m_count = 0;
    Kick();
}

void IDLE_PROCESSOR::Kick()
{
    m_wanted = true;
    // Wakes a loop that is blocked waiting; it comes back through aboutToBlock.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        dispatcher->wakeUp();
}

void IDLE_PROCESSOR::Suspend()
{
    ++m_suspended;
}

void IDLE_PROCESSOR::Resume()
{
    if (m_suspended > 0 && --m_suspended == 0 && m_wanted)
        Kick();
}

bool IDLE_PROCESSOR::RunPass()
{
    if (m_in_pass || m_suspended > 0 || !m_handler)
        return false;
    m_in_pass = true;
    g_input_seen = false;
    const int64_t count = m_count++;
    ++m_passes;
    bool more = false;
    try {
        more = m_handler(count);
    } catch (const std::exception& error) {
        // Nothing may leave a pass into Qt's event delivery; the program's own handler
        // reports its errors, this is the last guard.
        qWarning("idle pass %lld: uncaught exception: %s", static_cast<long long>(count), error.what());
    } catch (...) {
        qWarning("idle pass %lld: uncaught exception", static_cast<long long>(count));
    }
    m_in_pass = false;
    if (!more)
        m_wanted = false;
    return more;
}

void IDLE_PROCESSOR::NoteEvent(QObject* receiver, QEvent* event)
{
    if (!event || event->type() == idle_event_type())
        return;
    if (is_mouse_move(event))
        g_last_move_was_new = mouse_moved(event);
    if (is_input_event(event) && (!is_mouse_move(event) || g_last_move_was_new))
        g_input_seen = true;
    // Events delivered inside a pass (sent by the pass itself, or pumped by a nested loop)
    // do not restart it: the pump restarts idle work only between its own events.
    if (m_in_pass)
        return;
    bool restart;
    if (m_restart_test)
        restart = m_restart_test(receiver, event);
    else
        restart = is_default_idle_restart(receiver, event);
    if (restart) {
        m_count = 0;
        m_wanted = true;
    }
}

bool IDLE_PROCESSOR::eventFilter(QObject* watched, QEvent* event)
{
    if (g_current == this)
        NoteEvent(watched, event);
    return false;
}

void IDLE_PROCESSOR::customEvent(QEvent* event)
{
    if (event->type() != idle_event_type())
        return;
    m_queued = false;
    if (m_wanted && !modal_dialog_active())
        RunPass();
}

void IDLE_PROCESSOR::OnAboutToBlock()
{
    if (g_current != this || !m_wanted || m_queued || m_in_pass || m_suspended > 0 || !m_handler)
        return;
    if (modal_dialog_active())
        return;
    QueuePass();
}

void IDLE_PROCESSOR::QueuePass()
{
    m_queued = true;
    // Low priority: the pass comes after every event already queued.
    QCoreApplication::postEvent(this, new QEvent(idle_event_type()), Qt::LowEventPriority);
}

// --- Suspension -------------------------------------------------------------------------

IDLE_SUSPEND::IDLE_SUSPEND() : m_processor(IDLE_PROCESSOR::Current())
{
    if (m_processor)
        m_processor->Suspend();
}

IDLE_SUSPEND::~IDLE_SUSPEND()
{
    // The processor may have gone while the scope was open (a test's teardown).
    if (m_processor && IDLE_PROCESSOR::Current() == m_processor)
        m_processor->Resume();
}

// --- Rules ------------------------------------------------------------------------------

bool is_input_event(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool is_default_idle_restart(QObject* receiver, QEvent* event)
{
    if (!event)
        return false;
    const QEvent::Type type = event->type();
    if (type == PRIVATE_MESSAGE::EventType())
        return true;
    if (type == QEvent::Timer)
        return window_timer_id(receiver, event) >= 0;
    if (is_mouse_move(event))
        return g_last_move_was_new;
    if (is_input_event(event))
        return true;
    switch (type) {
    case QEvent::Close:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::FileOpen:
    case QEvent::Quit:
        return true;
    default:
        return false;
    }
}

// --- Input pending ----------------------------------------------------------------------

bool input_pending()
{
    if (g_input_seen.load())
        return true;
    return g_probe && g_probe();
}

void set_input_pending_probe(std::function<bool()> probe)
{
    g_probe = std::move(probe);
}

void note_input_arrived()
{
    g_input_seen = true;
}

// --- Slices -----------------------------------------------------------------------------

int64_t monotonic_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

IDLE_SLICE::IDLE_SLICE(int64_t budget_ms) : m_start(monotonic_ms()), m_budget(budget_ms)
{
}

bool IDLE_SLICE::Expired() const
{
    return TimeUsedUp() || input_pending();
}

bool IDLE_SLICE::TimeUsedUp() const
{
    return ElapsedMs() >= m_budget;
}

int64_t IDLE_SLICE::ElapsedMs() const
{
    return monotonic_ms() - m_start;
}
