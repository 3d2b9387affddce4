/*
 * Runs a thread that polls a serial port's modem lines, fires the application's event on a contact
 * closure and sends pulses on RTS. Run reserves and opens the port, leaves the work to Poll and
 * gives everything back in reverse order; a failed line operation ends the thread with a log line.
 * Other threads reach it through atomics and the PACE, whose Interrupt lets the destructor join
 * without sitting out a pause.
 */
#include "automation/gpi_trigger.h"

#include "devices/comm_channel.h"
#include "devices/comport_reservations.h"
#include "devices/serial_port.h"
#include "core/log_file.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace
{
// The real clock: a pause that the stop request cuts short.
class CLOCK_PACE final : public GPI_TRIGGER::PACE {
public:
    void Wait(int64_t milliseconds) override
    {
        // The predicate is tested before sleeping, so a wait begun after Interrupt returns at
        // once, and a spurious wake-up does not shorten the pause.
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_interrupted; });
    }
    void Interrupt() override
    {
        {
            // Set under the mutex: otherwise the notice could fall between the waiter's test and
            // its sleep and be lost.
            std::lock_guard lock(m_mutex);
            m_interrupted = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_interrupted = false;
};

std::mutex g_pace_mutex;
GPI_TRIGGER::PACE_FACTORY g_pace_factory;

std::unique_ptr<GPI_TRIGGER::PACE> make_pace()
{
    GPI_TRIGGER::PACE_FACTORY factory;
    {
        // Only the copy is made under the lock, so a factory may itself call SetPaceFactory
        // without a deadlock.
        std::lock_guard lock(g_pace_mutex);
        factory = g_pace_factory;
    }
    std::unique_ptr<GPI_TRIGGER::PACE> pace = factory ? factory() : nullptr;
    return pace ? std::move(pace) : std::make_unique<CLOCK_PACE>();
}

QString error_text(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

void log_end(const QString& port, const QString& why)
{
    log_write(QStringLiteral("GPI on %1: %2\n").arg(port, why));
}
} // namespace

GPI_TRIGGER::PACE_FACTORY GPI_TRIGGER::SetPaceFactory(PACE_FACTORY factory)
{
    std::lock_guard lock(g_pace_mutex);
    return std::exchange(g_pace_factory, std::move(factory));
}

GPI_TRIGGER::GPI_TRIGGER(EVENT event, const QString& port_name)
    : m_event(std::move(event)), m_port_name(port_name.trimmed())
{
    if (m_port_name.isEmpty()) {
        // No thread will run, so the trigger counts as ended from the start.
        m_ended = true;
        return;
    }
    // Must exist before the thread starts, since Poll uses it without a check.
    m_pace = make_pace();
    m_thread = std::thread([this] { Run(); });
}

GPI_TRIGGER::~GPI_TRIGGER()
{
    if (!m_thread.joinable())
        return;
    // The flag goes up before the pause is broken, so the woken loop finds it at its next test.
    m_stop = true;
    m_pace->Interrupt();
    m_thread.join();
}

void GPI_TRIGGER::Run()
{
    ::pthread_setname_np(::pthread_self(), "Gpi Thread");
    // The name the comm channel and the serial commands reserve the same port under.
    const QString port = normalize_port_name(m_port_name);
    COMPORT_RESERVATIONS& reservations = get_comport_reservations();
    if (!reservations.Reserve(port, QString::fromUtf16(owner_name))) {
        log_end(m_port_name, QStringLiteral("the port is in use by %1").arg(reservations.GetOwner(port)));
        m_ended = true;
        return;
    }
    int error = 0;
    const int fd = open_serial_device(serial_device_path(port), &error);
    if (fd < 0) {
        log_end(m_port_name, QStringLiteral("the port could not be opened: %1").arg(error_text(error)));
        reservations.Release(port);
        m_ended = true;
        return;
    }
    if (std::unique_ptr<SERIAL_MODEM_LINES> lines = open_modem_lines(fd)) {
        Poll(*lines);
        // Nothing is left raised for the other side, however the loop ended.
        lines->SetDtr(false);
        lines->SetRts(false);
    }
    ::close(fd);
    // Given back after the close, so the next owner does not meet a device still open here.
    reservations.Release(port);
    m_ended = true;
}

void GPI_TRIGGER::Poll(SERIAL_MODEM_LINES& lines)
{
    auto failed = [&](const char* what) {
        log_end(m_port_name, QStringLiteral("%1 failed: %2").arg(QLatin1String(what), error_text(lines.LastError())));
    };
    // The lines are read on every poll, armed or not, so that an edge is told from a level:
    // a contact already closed when a wait begins does not fire it.
    uint32_t before = 0;
    if (!lines.GetLines(&before))
        return failed("reading the modem lines");
    int last_armed = -1;   // neither state: the first poll sets DTR
    int countdown = 0;     // armed polls left of a pulse
    bool pending = false;  // a pulse raised while not armed
    while (!m_stop) {
        // Sampled once per poll: the poll that fires still takes the armed pause, and DTR drops in
        // the next one.
        const bool armed = !m_event.is_set();
        if (int(armed) != last_armed) {
            last_armed = int(armed);
            if (!lines.SetDtr(armed))
                return failed("setting DTR");
        }
        uint32_t now = 0;
        if (!lines.GetLines(&now))
            return failed("reading the modem lines");
        // A line low at the last poll and high now leaves its bit; one that stays high gives 0 and
        // does not fire again.
        const uint32_t rising = now & ~before & (SERIAL_MODEM_LINES::ring | SERIAL_MODEM_LINES::rlsd);
        before = now;
        if (armed && rising) {
            ++m_fired;
            m_event.fire();
        }
        // Reads and clears in one step; requests made between two polls merge into one pulse.
        const bool pulse = m_pulse_request.exchange(false);
        if (pulse && !lines.SetRts(true))
            return failed("setting RTS");
        if (armed) {
            // A request during a pulse starts the count again at 10, without RTS dropping in
            // between.
            if (pulse)
                countdown = pulse_polls;
            ++m_polls;
            m_pace->Wait(armed_poll_ms);
            if (countdown > 0 && --countdown == 0 && !lines.SetRts(false))
                return failed("clearing RTS");
        } else {
            if (pulse)
                pending = true;
            ++m_polls;
            m_pace->Wait(idle_poll_ms);
            // One idle pause is a whole pulse here. It also ends an armed pulse cut short: with 4
            // of 10 polls left, RTS has been high about 60 ms and drops after 100 ms more.
            if (pending || countdown > 0) {
                pending = false;
                countdown = 0;
                if (!lines.SetRts(false))
                    return failed("clearing RTS");
            }
        }
    }
}
