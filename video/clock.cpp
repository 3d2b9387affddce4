/*
 * Works out what a clock shows from its set time and the ticks passed, and turns that into text or
 * an archive record. GetValueMs gives signed milliseconds, Read rounds them to seconds and tenths,
 * and Text lays those out by format and pauses a clock that has reached zero. The running state is
 * a start tick, a pause tick and the total time paused, which Start, Pause, Resume and Reset keep
 * in step. The time is read through the installed CLOCK_TIME, and Serialize moves the ticks
 * between the monotonic and the wall clock.
 */
#include "video/clock.h"

#include "core/math_builtins.h"
#include "platform/archive.h"

#include <QDateTime>
#include <QTime>
#include <cstdlib>

namespace
{
CLOCK_TIME g_machine_time;
CLOCK_TIME* g_time = nullptr;

// Division rounding down and up (the quotient's sign as the value's).
int64_t floor_div(int64_t value, int64_t unit)
{
    // C++ division cuts toward zero, so a negative value with a remainder needs one less: -1 /
    // 1000 gives 0 and becomes -1.
    const int64_t q = value / unit;
    return (value % unit != 0 && value < 0) ? q - 1 : q;
}

int64_t ceil_div(int64_t value, int64_t unit)
{
    // The mirror case: 1 / 1000 gives 0 and becomes 1, while -1 stays at 0.
    const int64_t q = value / unit;
    return (value % unit != 0 && value > 0) ? q + 1 : q;
}

QString two_digits(int64_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString three_digits(int64_t value)
{
    return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0'));
}

// A monotonic tick as a 32-bit wall-clock millisecond count of the file (0 is "none").
uint32_t file_tick(int64_t tick, int64_t tick_now, int64_t epoch_now)
{
    // With tick 2000, tick_now 5000 and epoch_now 1000000 the result is 997000. A count that
    // happens to be 0 is stored as 1, a millisecond off, because 0 marks a clock that was not
    // started.
    const uint32_t wall = uint32_t(uint64_t(epoch_now - (tick_now - tick)));
    return wall != 0 ? wall : 1;
}

// A file's wall-clock tick back on the monotonic clock: the unsigned difference to now.
int64_t memory_tick(uint32_t stored, int64_t tick_now, int64_t epoch_now)
{
    // Unsigned subtraction stays right when the 32-bit count wraps: a stored 4294967290 and a
    // present 10 are 16 ms apart. It holds for spans below 2^32 ms, about 49 days.
    const uint32_t ago = uint32_t(uint64_t(epoch_now)) - stored;
    return tick_now - int64_t(ago);
}

bool flag(ARCHIVE& archive)
{
    return archive.ReadI32() != 0;
}
} // namespace

CLOCK_TIME::~CLOCK_TIME() = default;

int64_t CLOCK_TIME::TickMs()
{
    return tick_count_ms();
}

int64_t CLOCK_TIME::LocalDayMs()
{
    const QTime now = QTime::currentTime();
    return int64_t(now.msecsSinceStartOfDay());
}

int64_t CLOCK_TIME::EpochMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

CLOCK_TIME& clock_time()
{
    return g_time ? *g_time : g_machine_time;
}

CLOCK_TIME* set_clock_time(CLOCK_TIME* source)
{
    CLOCK_TIME* previous = g_time;
    g_time = source;
    return previous;
}

QString clock_type_text(int32_t type)
{
    switch (type) {
    case CClock::time_of_day: return QStringLiteral("Time of day");
    case CClock::countdown: return QStringLiteral("Countdown");
    case CClock::countup: return QStringLiteral("Countup");
    default: return QStringLiteral("Clock");
    }
}

int clock_format_count(int32_t type)
{
    return type == CClock::time_of_day ? 2 : 4;
}

QString clock_format_text(int32_t format)
{
    static const char* const texts[] = {"HH MM SS", "HH MM", "MMM SS", "SSS"};
    return format >= 0 && format < 4 ? QString::fromLatin1(texts[format]) : QString();
}

CClock::CClock(int, int32_t hours, int32_t minutes, int32_t seconds)
{
    SetTime(hours, minutes, seconds);
}

void CClock::SetTime(int32_t hours, int32_t minutes, int32_t seconds)
{
    m_hours = hours;
    m_minutes = minutes;
    m_seconds = seconds;
    // Widening the hours first keeps the whole product in 64 bits. The parts may differ in sign: 1
    // hour and -30 minutes make 1800000.
    m_time_value = ((int64_t(hours) * 60 + minutes) * 60 + seconds) * 1000;
}

void CClock::SetConfig(const CONFIG& config)
{
    // The set time, the kept text and the running state are not touched, so a running clock can
    // take new settings without a jump.
    m_format = config.format;
    m_type = config.type;
    m_hour_separator = config.hour_separator;
    m_minute_separator = config.minute_separator;
    m_leading_zeros = config.leading_zeros;
    m_am_pm = config.am_pm;
    m_hours_24 = config.hours_24;
    m_stop_at_zero = config.stop_at_zero;
    m_plus_sign = config.plus_sign;
    m_minus_sign = config.minus_sign;
    m_tenths = config.tenths;
    m_tenths_only_under = config.tenths_only_under;
    m_limit_minutes = config.limit_minutes;
    m_limit_seconds = config.limit_seconds;
}

CClock::CONFIG CClock::GetConfig() const
{
    CONFIG config;
    config.format = m_format;
    config.type = m_type;
    config.hour_separator = m_hour_separator;
    config.minute_separator = m_minute_separator;
    config.leading_zeros = m_leading_zeros;
    config.am_pm = m_am_pm;
    config.hours_24 = m_hours_24;
    config.stop_at_zero = m_stop_at_zero;
    config.plus_sign = m_plus_sign;
    config.minus_sign = m_minus_sign;
    config.tenths = m_tenths;
    config.tenths_only_under = m_tenths_only_under;
    config.limit_minutes = m_limit_minutes;
    config.limit_seconds = m_limit_seconds;
    return config;
}

int64_t CClock::Now() const
{
    return clock_time().TickMs();
}

void CClock::Start()
{
    // Reset also pauses the clock and clears its start, so the fields below must be set after it.
    Reset();
    m_start_tick = Now();
    m_started = true;
    m_paused = false;
}

void CClock::Pause()
{
    // A second Pause must not move the pause tick, or the time already spent paused would count as
    // elapsed.
    if (m_paused)
        return;
    m_pause_tick = Now();
    m_paused = true;
}

void CClock::Resume()
{
    if (!m_paused)
        return;
    // A started clock adds the length of this pause to the total. One not yet started begins here,
    // with a paused total that is still 0.
    if (m_started) {
        m_paused_time += std::llabs(Now() - m_pause_tick);
    } else {
        m_start_tick = Now();
        m_started = true;
    }
    m_paused = false;
}

void CClock::Reset()
{
    Pause();
    m_start_tick = 0;
    m_pause_tick = 0;
    m_paused_time = 0;
    m_started = false;
}

int64_t CClock::GetValueMs() const
{
    int64_t elapsed = 0;
    if (m_started) {
        // While running, the pause tick serves as the present moment, which is why it is mutable;
        // while paused it stays put and the value freezes.
        if (!m_paused)
            m_pause_tick = Now();
        // Started at 1000, paused for 2000 in all and read at 10000, the clock has run 7000 ms.
        elapsed = std::llabs(m_pause_tick - m_start_tick) - m_paused_time;
    }
    // A negative set time turns the direction round, so a countdown heads for zero from either
    // side and a countup moves away from it: a countdown from -10 s reads -7 s after 3 s.
    if (m_time_value < 0)
        elapsed = -elapsed;
    switch (m_type) {
    case countdown: return m_time_value - elapsed;
    case countup: return m_time_value + elapsed;
    case time_of_day: break;
    default: return m_time_value;
    }
    // A time of day wraps into one day: a full day reads as 24 hours, and an offset that
    // goes back past midnight reads as the day before.
    int64_t value = m_time_value % day_ms + clock_time().LocalDayMs();
    // At 23:00 an offset of 3 hours gives 26 hours and reads as 2; at 01:00 an offset of -2 hours
    // gives -1 and reads as 23.
    while (value > day_ms)
        value -= day_ms;
    while (value < 0)
        value += day_ms;
    return value;
}

CLOCK_READING CClock::Read() const
{
    CLOCK_READING reading;
    const int64_t v = GetValueMs();
    reading.value_ms = v;
    if (m_type == time_of_day) {
        reading.seconds = v / 1000;
        return reading;
    }
    // Past zero a clock counts whole units away from zero ("-01" as soon as a countdown
    // has passed zero), in tenths when tenths are shown.
    const bool below_zero = m_time_value > 0 && v < 0;
    // A countdown from 10 s that stands at -50 ms reads -1 second, and one from -10 s at 50 ms
    // reads 1. Before zero the value is cut toward zero, so 9950 ms reads 9.
    const bool above_zero = m_time_value < 0 && v > 0;
    const auto units = [&](int64_t unit) {
        return below_zero ? floor_div(v, unit) : above_zero ? ceil_div(v, unit) : v / unit;
    };
    const int64_t tenths = units(100);
    reading.tenths = int(tenths % 10);
    const bool show_tenths = m_tenths && (!m_tenths_only_under || v < LimitSeconds() * 1000);
    // With tenths shown the seconds come from the rounded tenths, so that both digits agree: -1050
    // ms gives -11 tenths and reads -1.1, where rounding to seconds on their own would give -2.
    reading.seconds = show_tenths ? tenths / 10 : units(1000);
    return reading;
}

bool CClock::IsAtZero(const CLOCK_READING& reading) const
{
    // Tenths count even when they are not displayed, so a countdown from 10 s showing 0 seconds
    // runs on until less than 100 ms is left. A set time of 0 is left out, or such a clock would
    // stop as soon as it started.
    return m_type != time_of_day && reading.Hours() == 0 && reading.MinutesInHour() == 0 && reading.SecondsInMinute() == 0 &&
           reading.tenths == 0 && m_stop_at_zero && m_time_value != 0;
}

QString CClock::Text(bool* stopped)
{
    const CLOCK_READING reading = Read();
    if (stopped)
        *stopped = false;
    // The text below is still made from the reading taken before the pause, so it shows the zero
    // that stopped the clock.
    if (IsRunning() && IsAtZero(reading)) {
        Pause();
        if (stopped)
            *stopped = true;
    }
    const bool of_day = m_type == time_of_day;
    // Each part of a negative reading carries the sign, so the parts lose it here and one sign
    // goes in front.
    int64_t h = std::llabs(reading.Hours());
    const int64_t minutes = std::llabs(reading.MinutesInHour());
    const int64_t seconds = std::llabs(reading.SecondsInMinute());
    QString suffix;
    if (of_day) {
        // The suffix must be chosen before the hour is reduced: 15 gives PM and then becomes 3.
        if (m_am_pm && !m_hours_24)
            suffix = h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM");
        if (!m_hours_24 && h > 12)
            h -= 12;
    }
    QString sign;
    if (!of_day) {
        if (reading.value_ms < 0 && m_minus_sign)
            sign = QStringLiteral("-");
        else if (reading.value_ms >= 0 && m_plus_sign)
            sign = QStringLiteral("+");
    }
    QString hours_part;
    // Without leading zeros, hour 0 of a time of day reads "0" or "12", and other clocks drop the
    // hours. The empty part then tells the formats below not to pad the minutes.
    if (m_leading_zeros)
        hours_part = two_digits(h) + m_hour_separator;
    else if (h == 0)
        hours_part = of_day ? (m_hours_24 ? QStringLiteral("0") : QStringLiteral("12")) + m_hour_separator : QString();
    else
        hours_part = QString::number(h) + m_hour_separator;
    QString tenths_part;
    if (!of_day && m_tenths && (!m_tenths_only_under || (h == 0 && reading.seconds < LimitSeconds())))
        tenths_part = QStringLiteral(".%1").arg(std::abs(reading.tenths));
    // Seconds after nothing else get the separator in front (":05"); after minutes they
    // are two digits.
    const auto seconds_after = [&](const QString& minutes_part) {
        return minutes_part.isEmpty() && !m_leading_zeros ? m_minute_separator + two_digits(seconds)
                                                          : two_digits(seconds);
    };
    switch (m_format) {
    case 0: {
        // With ":" separators and no leading zeros, 3665 seconds read "1:01:05", 65 read "1:05"
        // and 5 read ":05".
        QString minutes_part;
        if (m_leading_zeros || !hours_part.isEmpty())
            minutes_part = two_digits(minutes) + m_minute_separator;
        else if (minutes != 0)
            minutes_part = QString::number(minutes) + m_minute_separator;
        return sign + hours_part + minutes_part + seconds_after(minutes_part) + tenths_part + suffix;
    }
    case 1: {
        // The minutes end this format, so they are written even when 0: 40 seconds read "0".
        const QString minutes_part =
            m_leading_zeros || !hours_part.isEmpty() ? two_digits(minutes) : QString::number(minutes);
        return sign + hours_part + minutes_part + suffix;
    }
    case 2: {
        int64_t total = std::llabs(reading.TotalMinutes());
        // Three digits are kept, so 1005 minutes read as 5, or "005" with leading zeros.
        if (total > 999)
            total %= 1000;
        QString minutes_part;
        if (m_leading_zeros)
            minutes_part = three_digits(total) + m_minute_separator;
        else if (total != 0)
            minutes_part = QString::number(total) + m_minute_separator;
        return sign + minutes_part + seconds_after(minutes_part) + tenths_part;
    }
    case 3: {
        int64_t total = std::llabs(reading.seconds);
        if (total > 999)
            total %= 1000;
        return sign + (m_leading_zeros ? three_digits(total) : QString::number(total)) + tenths_part;
    }
    default: return QString();
    }
}

void CClock::Serialize(ARCHIVE& archive)
{
    CLOCK_TIME& time = clock_time();
    // Both clocks are read once, so that the start and the pause are converted against the same
    // moment and their distance is kept.
    const int64_t tick_now = time.TickMs();
    const int64_t epoch_now = time.EpochMs();
    if (archive.IsStoring()) {
        archive.WriteI32(int32_t(uint32_t(uint64_t(m_time_value))));
        archive.WriteI32(m_hours);
        archive.WriteI32(m_minutes);
        archive.WriteI32(m_seconds);
        archive.WriteI32(m_format);
        archive.WriteI32(m_type);
        archive.WriteString(m_kept_text);
        archive.WriteString(m_hour_separator);
        archive.WriteString(m_minute_separator);
        // This order is the record's layout and differs from that of CONFIG; the reading half
        // below must follow it exactly.
        for (bool value : {m_leading_zeros, m_hours_24, m_stop_at_zero, m_plus_sign, m_minus_sign, m_am_pm, m_tenths,
                           m_tenths_only_under})
            archive.WriteI32(value ? 1 : 0);
        archive.WriteI32(m_limit_minutes);
        archive.WriteI32(m_limit_seconds);
        // The time spent paused is not stored: it goes into the start, which leaves the
        // elapsed time as it is.
        uint32_t start = 0;
        uint32_t pause = 0;
        if (m_started) {
            const int64_t pause_tick = m_paused ? m_pause_tick : tick_now;
            // Started at 1000 with 2000 paused and now at 10000, the start is stored as if at
            // 3000, which is still 7000 ms elapsed.
            start = file_tick(m_start_tick + m_paused_time, tick_now, epoch_now);
            pause = file_tick(pause_tick, tick_now, epoch_now);
        }
        archive.WriteU32(start);
        archive.WriteU32(pause);
        archive.WriteI32(m_paused ? 1 : 0);
        return;
    }
    // Reading into a fresh clock leaves nothing of the old one, above all no paused total, which
    // the stored start already contains.
    CClock read;
    archive.ReadI32();   // the time value is made again from its parts
    // Read into locals one by one, since the order in which call arguments are evaluated is not
    // fixed.
    const int32_t hours = archive.ReadI32();
    const int32_t minutes = archive.ReadI32();
    const int32_t seconds = archive.ReadI32();
    read.SetTime(hours, minutes, seconds);
    read.m_format = archive.ReadI32();
    read.m_type = archive.ReadI32();
    read.m_kept_text = archive.ReadString();
    read.m_hour_separator = archive.ReadString();
    read.m_minute_separator = archive.ReadString();
    read.m_leading_zeros = flag(archive);
    read.m_hours_24 = flag(archive);
    read.m_stop_at_zero = flag(archive);
    read.m_plus_sign = flag(archive);
    read.m_minus_sign = flag(archive);
    read.m_am_pm = flag(archive);
    read.m_tenths = flag(archive);
    read.m_tenths_only_under = flag(archive);
    read.m_limit_minutes = archive.ReadI32();
    read.m_limit_seconds = archive.ReadI32();
    const uint32_t start = archive.ReadU32();
    const uint32_t pause = archive.ReadU32();
    read.m_paused = flag(archive);
    read.m_started = start != 0;
    if (read.m_started) {
        // The tick may come out negative if the machine started after the clock did; only
        // differences between ticks are used.
        read.m_start_tick = memory_tick(start, tick_now, epoch_now);
        read.m_pause_tick = pause != 0 ? memory_tick(pause, tick_now, epoch_now) : read.m_start_tick;
    } else {
        // Never started: whatever the flag said, the clock waits to be started.
        read.m_paused = true;
    }
    *this = read;
}
