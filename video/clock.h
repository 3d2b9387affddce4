// CClock: one on-air clock of the clocks window: a time of day with an offset, a countdown
// or a countup, its display settings, its running state and the text it shows now.
//
// Time comes from CLOCK_TIME, which tests replace: ticks are 64-bit monotonic milliseconds,
// and the wall clock gives the local time of day and the milliseconds since the epoch (the
// file keeps its ticks on the wall clock, so a running clock keeps counting across runs).
// Values are 64-bit: a countdown of 600 hours does not fit 32 bits of milliseconds.
#pragma once

#include <QString>
#include <cstdint>

class ARCHIVE;

// Where the clocks read the time. The default reads the machine's clocks.
class CLOCK_TIME {
public:
    virtual ~CLOCK_TIME();
    // Monotonic milliseconds (never 32-bit, never going back).
    virtual int64_t TickMs();
    // Milliseconds of the local wall-clock time since midnight (0 to 86399999).
    virtual int64_t LocalDayMs();
    // Milliseconds of the wall clock since 1970 (UTC).
    virtual int64_t EpochMs();
};
// The installed source (the machine's when none is); the setter returns the previous one.
// Not owned.
CLOCK_TIME& clock_time();
CLOCK_TIME* set_clock_time(CLOCK_TIME* source);

// What the clock shows, taken at one instant.
struct CLOCK_READING {
    int64_t value_ms = 0;    // GetValueMs
    int64_t seconds = 0;     // GetSeconds
    int tenths = 0;          // GetTenths (signed as the value)
    int64_t Hours() const { return seconds / 3600; }
    int64_t MinutesInHour() const { return (seconds / 60) % 60; }
    int64_t TotalMinutes() const { return seconds / 60; }
    int64_t SecondsInMinute() const { return seconds % 60; }
};

class CClock {
public:
    enum TYPE : int32_t { time_of_day = 0, countdown = 1, countup = 2 };
    static constexpr int64_t day_ms = 86400000;

    // The configuration as the dialog edits it.
    struct CONFIG {
        int32_t format = 0;
        int32_t type = time_of_day;
        QString hour_separator;
        QString minute_separator;
        bool leading_zeros = false;
        bool am_pm = false;
        bool hours_24 = false;   // false: 12-hour format
        bool stop_at_zero = true;
        bool plus_sign = false;
        bool minus_sign = true;
        bool tenths = false;
        bool tenths_only_under = false;
        int32_t limit_minutes = 0;
        int32_t limit_seconds = 0;
        bool operator==(const CONFIG&) const = default;
    };

    // A new clock: paused, not started, every setting 0 and every text empty.
    CClock(int unused = 0, int32_t hours = 0, int32_t minutes = 0, int32_t seconds = 0);

    void SetTime(int32_t hours, int32_t minutes, int32_t seconds);
    int32_t Hours() const { return m_hours; }
    int32_t Minutes() const { return m_minutes; }
    int32_t Seconds() const { return m_seconds; }
    int64_t TimeValue() const { return m_time_value; }

    void SetConfig(const CONFIG& config);
    CONFIG GetConfig() const;
    int32_t Type() const { return m_type; }
    int32_t Format() const { return m_format; }
    bool StopAtZero() const { return m_stop_at_zero; }
    const QString& KeptText() const { return m_kept_text; }

    void Start();
    void Pause();
    void Resume();
    void Reset();
    bool IsPaused() const { return m_paused; }
    bool IsRunning() const { return !m_paused; }
    bool IsStarted() const { return m_started; }

    int64_t GetValueMs() const;
    int64_t GetSeconds() const { return Read().seconds; }
    int GetTenths() const { return Read().tenths; }
    // The limit of "display only under", in seconds.
    int64_t LimitSeconds() const { return int64_t(m_limit_minutes) * 60 + m_limit_seconds; }
    CLOCK_READING Read() const;
    // Hours, minutes, seconds and tenths all 0, with stop at zero on and a time that is not
    // 0: where a running clock stops itself.
    bool IsAtZero(const CLOCK_READING& reading) const;

    // The text the clock shows now. A running clock that reaches zero with stop at zero on
    // pauses itself first; stopped says so.
    QString Text(bool* stopped = nullptr);

    // The archive form of the clocks file: 32-bit time value and ticks, texts in the
    // archive's string form. Ticks are written on the wall clock; the time value read back
    // is made again from hours, minutes and seconds (the stored 32 bits wrap).
    void Serialize(ARCHIVE& archive);

private:
    int64_t Now() const;

    int64_t m_start_tick = 0;   // monotonic; meaningful while started
    mutable int64_t m_pause_tick = 0;
    int64_t m_time_value = 0;
    int32_t m_hours = 0;
    int32_t m_minutes = 0;
    int32_t m_seconds = 0;
    int64_t m_paused_time = 0;
    bool m_paused = true;
    bool m_started = false;
    int32_t m_format = 0;
    int32_t m_type = time_of_day;
    QString m_kept_text;
    QString m_hour_separator;
    QString m_minute_separator;
    bool m_leading_zeros = false;
    bool m_hours_24 = false;
    bool m_stop_at_zero = false;
    bool m_plus_sign = false;
    bool m_minus_sign = false;
    bool m_am_pm = false;
    bool m_tenths = false;
    bool m_tenths_only_under = false;
    int32_t m_limit_minutes = 0;
    int32_t m_limit_seconds = 0;
};

// The texts of the type list and of the format lists.
QString clock_type_text(int32_t type);
// The formats a type offers: two for a time of day, four for the others.
int clock_format_count(int32_t type);
QString clock_format_text(int32_t format);
