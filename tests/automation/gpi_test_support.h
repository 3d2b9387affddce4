// What the GPI tests put in place of a cable and a clock: modem lines the test sets and
// reads (as a switcher at the other end would), and a pace that lets the GPI thread make
// one poll at a time, so the tests count polls and never time them. Both are installed
// for the life of a GPI_FAKES object.
#pragma once

#include "automation/gpi_trigger.h"
#include "devices/serial_port.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The far end of the cable: the lines as both sides see them.
struct GPI_WIRE {
    std::atomic<uint32_t> lines{0};
    std::atomic<bool> broken{false};   // every line operation fails from now on

    bool Has(uint32_t line) const { return (lines.load() & line) != 0; }
    void Raise(uint32_t line) { lines.fetch_or(line); }
    void Lower(uint32_t line) { lines.fetch_and(~line); }
};

class WIRED_LINES final : public SERIAL_MODEM_LINES {
public:
    explicit WIRED_LINES(std::shared_ptr<GPI_WIRE> wire) : m_wire(std::move(wire)) {}
    bool GetLines(uint32_t* lines) override
    {
        if (Broken())
            return false;
        *lines = m_wire->lines.load();
        return true;
    }
    bool SetDtr(bool high) override { return Set(dtr, high); }
    bool SetRts(bool high) override { return Set(rts, high); }

private:
    bool Broken()
    {
        if (!m_wire->broken.load())
            return false;
        m_last_error = EIO;
        return true;
    }
    bool Set(uint32_t line, bool high)
    {
        // Lowering still reaches the wire, so a test sees what the thread left behind.
        if (high && Broken())
            return false;
        high ? m_wire->Raise(line) : m_wire->Lower(line);
        return !Broken() || !high;
    }
    std::shared_ptr<GPI_WIRE> m_wire;
};

// The GPI thread's polls, one at a time: a poll runs up to its pause and parks there until
// the test lets it go on.
struct GPI_STEPPER {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t parked = 0;     // pauses entered
    int64_t released = 0;   // pauses the test has let end
    bool interrupted = false;
    std::vector<int64_t> pauses;   // the length of each pause asked for, in ms
};

class STEPPED_PACE final : public GPI_TRIGGER::PACE {
public:
    explicit STEPPED_PACE(std::shared_ptr<GPI_STEPPER> stepper) : m_stepper(std::move(stepper)) {}
    void Wait(int64_t milliseconds) override
    {
        std::unique_lock lock(m_stepper->mutex);
        m_stepper->pauses.push_back(milliseconds);
        const int64_t mine = ++m_stepper->parked;
        m_stepper->changed.notify_all();
        m_stepper->changed.wait(lock, [&] { return m_stepper->interrupted || m_stepper->released >= mine; });
    }
    void Interrupt() override
    {
        std::lock_guard lock(m_stepper->mutex);
        m_stepper->interrupted = true;
        m_stepper->changed.notify_all();
    }

private:
    std::shared_ptr<GPI_STEPPER> m_stepper;
};

class GPI_FAKES {
public:
    // Guards against a hang only: a poll takes microseconds.
    static constexpr auto hang_guard = std::chrono::seconds(120);

    explicit GPI_FAKES(bool stepped = true)
    {
        set_modem_lines_factory([wire = wire](int) { return std::make_unique<WIRED_LINES>(wire); });
        if (stepped)
            m_pace_before = GPI_TRIGGER::SetPaceFactory(
                [stepper = stepper] { return std::make_unique<STEPPED_PACE>(stepper); });
        m_stepped = stepped;
    }
    ~GPI_FAKES()
    {
        set_modem_lines_factory({});
        if (m_stepped)
            GPI_TRIGGER::SetPaceFactory(m_pace_before);
    }
    GPI_FAKES(const GPI_FAKES&) = delete;
    GPI_FAKES& operator=(const GPI_FAKES&) = delete;

    // Waits until the thread is parked in its n-th pause (true), or has ended.
    bool Parked(const GPI_TRIGGER& gpi, int64_t n)
    {
        std::unique_lock lock(stepper->mutex);
        const auto deadline = std::chrono::steady_clock::now() + hang_guard;
        while (stepper->parked < n && !gpi.HasEnded() && std::chrono::steady_clock::now() < deadline)
            stepper->changed.wait_for(lock, std::chrono::milliseconds(5));
        return stepper->parked >= n;
    }
    // Lets the parked poll go on and waits until the next one parks; false when the
    // thread ended instead.
    bool Step(const GPI_TRIGGER& gpi)
    {
        int64_t next = 0;
        {
            std::lock_guard lock(stepper->mutex);
            stepper->released = stepper->parked;
            next = stepper->parked + 1;
            stepper->changed.notify_all();
        }
        return Parked(gpi, next);
    }
    int64_t LastPause()
    {
        std::lock_guard lock(stepper->mutex);
        return stepper->pauses.empty() ? -1 : stepper->pauses.back();
    }
    int64_t ParkedCount()
    {
        std::lock_guard lock(stepper->mutex);
        return stepper->parked;
    }

    std::shared_ptr<GPI_WIRE> wire = std::make_shared<GPI_WIRE>();
    std::shared_ptr<GPI_STEPPER> stepper = std::make_shared<GPI_STEPPER>();

private:
    GPI_TRIGGER::PACE_FACTORY m_pace_before;
    bool m_stepped = true;
};
