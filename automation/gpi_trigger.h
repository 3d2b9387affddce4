// GPI_TRIGGER: the general-purpose input, a contact closure wired to a serial port's modem
// lines, that releases whatever waits for the application's trigger. Its thread ("Gpi
// Thread") holds DTR high exactly while something waits, fires the trigger on a rising
// edge of RI or DCD while armed (once per edge), and sends the `gpi_out` pulse on RTS. The
// lines go through SERIAL_MODEM_LINES, so tests drive them (a pty has none), and the
// pause between polls through PACE, so tests count polls instead of timing them.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class SERIAL_MODEM_LINES;

class GPI_TRIGGER {
public:
    // The application's trigger event as the thread sees it; both are called on the GPI
    // thread.
    struct EVENT {
        std::function<bool()> is_set;   // set: nothing waits for a trigger
        std::function<void()> fire;     // sets it and wakes whoever waits
    };

    // The thread's pause between two polls. Interrupt ends the pause under way and makes
    // every later one return at once: the thread is stopping.
    class PACE {
    public:
        virtual ~PACE() = default;
        virtual void Wait(int64_t milliseconds) = 0;
        virtual void Interrupt() = 0;
    };
    using PACE_FACTORY = std::function<std::unique_ptr<PACE>()>;
    // The pace of the triggers made from now on (an empty factory: the real clock);
    // returns the previous factory.
    static PACE_FACTORY SetPaceFactory(PACE_FACTORY factory);

    static constexpr int64_t armed_poll_ms = 10;
    static constexpr int64_t idle_poll_ms = 100;
    // An armed pulse holds RTS for this many polls (100 ms).
    static constexpr int pulse_polls = 10;
    static constexpr char16_t owner_name[] = u"Gpi Thread";

    // With a port name (a COM name of the port map) the thread starts at once; with an
    // empty one there is none, and pulse requests stay unserved.
    GPI_TRIGGER(EVENT event, const QString& port_name);
    // Stops the thread on its flag and joins it.
    ~GPI_TRIGGER();
    GPI_TRIGGER(const GPI_TRIGGER&) = delete;
    GPI_TRIGGER& operator=(const GPI_TRIGGER&) = delete;

    // `gpi_out`: a pulse on RTS, served at the thread's next poll.
    void RequestPulse() { m_pulse_request = true; }
    bool IsPulseRequested() const { return m_pulse_request.load(); }

    QString PortName() const { return m_port_name; }
    bool HasThread() const { return m_thread.joinable(); }
    // The thread has ended: stopped, or the port was taken, could not be opened or a line
    // operation failed (its ends are logged, never shown).
    bool HasEnded() const { return m_ended.load(); }
    // Polls made so far, and triggers fired.
    int64_t Polls() const { return m_polls.load(); }
    int64_t Fired() const { return m_fired.load(); }

private:
    void Run();
    void Poll(SERIAL_MODEM_LINES& lines);

    EVENT m_event;
    QString m_port_name;
    std::unique_ptr<PACE> m_pace;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_pulse_request{false};
    std::atomic<bool> m_ended{false};
    std::atomic<int64_t> m_polls{0};
    std::atomic<int64_t> m_fired{0};
    std::thread m_thread;
};
