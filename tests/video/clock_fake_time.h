// The clocks' time for tests: a monotonic tick, the local time of day and the wall clock
// that move only when the test moves them (all three together).
#pragma once

#include "video/clock.h"

#include <cstdint>

class FAKE_CLOCK_TIME : public CLOCK_TIME {
public:
    // Installed for the life of the object.
    FAKE_CLOCK_TIME() : m_previous(set_clock_time(this)) {}
    ~FAKE_CLOCK_TIME() override { set_clock_time(m_previous); }
    FAKE_CLOCK_TIME(const FAKE_CLOCK_TIME&) = delete;
    FAKE_CLOCK_TIME& operator=(const FAKE_CLOCK_TIME&) = delete;

    int64_t TickMs() override { return tick; }
    int64_t LocalDayMs() override { return ((day % CClock::day_ms) + CClock::day_ms) % CClock::day_ms; }
    int64_t EpochMs() override { return epoch; }

    void Advance(int64_t ms)
    {
        tick += ms;
        day += ms;
        epoch += ms;
    }
    void SetTimeOfDay(int hours, int minutes, int seconds = 0)
    {
        day = ((int64_t(hours) * 60 + minutes) * 60 + seconds) * 1000;
    }

    // Any start: a monotonic count far from 0, a wall clock in 2026.
    int64_t tick = 5000000;
    int64_t day = 0;
    int64_t epoch = 1797000000000;

private:
    CLOCK_TIME* m_previous;
};
