// The on-air clock on a time the test moves: the texts of every format with signs, tenths
// and the limit under which tenths show, a time of day with its offset across midnight, a
// countdown that stops itself at zero, one of 600 hours, and the running state through
// pause, resume and reset.
#include "clock_fake_time.h"

#include "video/clock.h"

#include <gtest/gtest.h>

namespace
{
// One row of the countdown and countup table: the clock's settings, how long it runs and the text
// expected then. The rows fill it by position, so a field that is added or moved shifts the values
// of every row.
struct TEXT_CASE {
    const char* name;
    int32_t type;
    // 0 shows hours, minutes and seconds, 1 hours and minutes, 2 minutes and seconds, 3 seconds
    // alone. A number with no format, such as the 7 in one row, gives an empty text.
    int32_t format;
    // The time the clock starts from. It may be negative: a countdown from -5 seconds counts up
    // towards zero and shows "-:04" after one second.
    int32_t hours, minutes, seconds;
    const char* hour_separator;
    const char* minute_separator;
    bool leading_zeros;
    bool plus, minus;
    bool tenths, only_under;
    // These matter only when both tenths and only_under are set. With a limit of 30 seconds, 70
    // seconds left shows "1:10" and 25 seconds left shows ":25.0".
    int32_t limit_minutes, limit_seconds;
    // False in the rows that run past zero, because Text() itself pauses a countdown that reaches
    // zero with this set.
    bool stop_at_zero;
    int64_t run_ms;   // how long the clock has run
    const char* text;
};

// Returns a clock that is set up but not started. The 12/24 hour and AM/PM settings keep their
// defaults, as the table has no column for them.
CClock make_clock(const TEXT_CASE& c)
{
    CClock clock(0, c.hours, c.minutes, c.seconds);
    CClock::CONFIG config;
    config.type = c.type;
    config.format = c.format;
    config.hour_separator = QString::fromLatin1(c.hour_separator);
    config.minute_separator = QString::fromLatin1(c.minute_separator);
    config.leading_zeros = c.leading_zeros;
    config.plus_sign = c.plus;
    config.minus_sign = c.minus;
    config.tenths = c.tenths;
    config.tenths_only_under = c.only_under;
    config.limit_minutes = c.limit_minutes;
    config.limit_seconds = c.limit_seconds;
    config.stop_at_zero = c.stop_at_zero;
    clock.SetConfig(config);
    return clock;
}

constexpr int32_t down = CClock::countdown;
constexpr int32_t up = CClock::countup;
} // namespace

// Before zero the text cuts off the rest: 500 ms left is "00" and 7250 ms is "07.2". Past zero it
// rounds away from zero: 1000 - 1150 = -150 ms shows "-:01", or "-:00.2" in tenths. A start of -5
// s that has run 5200 ms is at +200 ms and shows "+:01". The leading number of formats 2 and 3
// keeps three digits: 1250 s shows "250", and 600 hours less a minute is 35999 minutes, shown as
// "999:00".
TEST(ClockText, CountdownsAndCountupsInEveryFormat)
{
    // clang-format off
    const TEXT_CASE cases[] = {
        // name                         type fmt  h  m   s   sep  sep  zeros  +     -     10th  under lm ls stop   run_ms   text
        {"countdown at its start",      down, 0,  0, 0, 10, ":", ":", false, false, true, false, false, 0, 0, true,  0,       ":10"},
        {"no separators",               down, 0,  0, 0, 10, "",  "",  false, false, true, false, false, 0, 0, true,  3000,    "07"},
        {"half a second left",          down, 0,  0, 0, 10, "",  "",  false, false, true, false, false, 0, 0, true,  9500,    "00"},
        {"tenths",                      down, 0,  0, 0, 10, "",  "",  false, false, true, true,  false, 0, 0, true,  2750,    "07.2"},
        {"minutes and seconds",         down, 0,  0, 2,  5, ":", ":", false, false, true, false, false, 0, 0, true,  0,       "2:05"},
        {"hours make minutes two digits", up, 0,  1, 2,  3, ":", ":", false, false, true, false, false, 0, 0, true,  0,       "1:02:03"},
        {"leading zeros",               up,   0,  0, 0,  0, ":", ":", true,  false, true, false, false, 0, 0, true,  3723000, "01:02:03"},
        {"plus when counting up",       up,   2,  0, 0,  0, ":", ":", false, true,  true, false, false, 0, 0, true,  125000,  "+2:05"},
        {"MMM SS with zeros",           up,   2,  0, 0,  0, ":", ":", true,  false, true, false, false, 0, 0, true,  125000,  "002:05"},
        {"MMM SS under a minute",       up,   2,  0, 0,  0, ":", ":", false, false, true, false, false, 0, 0, true,  7000,    ":07"},
        {"SSS",                         up,   3,  0, 0,  0, ":", ":", false, false, true, false, false, 0, 0, true,  125000,  "125"},
        {"SSS beyond 999",              up,   3,  0, 0,  0, ":", ":", false, false, true, false, false, 0, 0, true,  1250000, "250"},
        {"SSS with zeros and tenths",   up,   3,  0, 0,  0, ":", ":", true,  false, true, true,  false, 0, 0, true,  7300,    "007.3"},
        {"HH MM",                       up,   1,  0, 0,  0, ":", ":", false, false, true, false, false, 0, 0, true,  3723000, "1:02"},
        {"HH MM under an hour",         up,   1,  0, 0,  0, ":", ":", false, false, true, false, false, 0, 0, true,  125000,  "2"},
        {"past zero: minus, away from zero", down, 0, 0, 0, 1, ":", ":", false, false, true, false, false, 0, 0, false, 1150, "-:01"},
        {"past zero in tenths",         down, 0,  0, 0,  1, ":", ":", false, false, true, true,  false, 0, 0, false, 1150,    "-:00.2"},
        {"past zero, no minus sign",    down, 0,  0, 0,  1, ":", ":", false, false, false, false, false, 0, 0, false, 2500,   ":02"},
        {"negative start counts up to zero", down, 0, 0, 0, -5, ":", ":", false, false, true, false, false, 0, 0, true, 1000, "-:04"},
        {"negative start past zero",    down, 0,  0, 0, -5, ":", ":", false, true,  true, false, false, 0, 0, false, 5200,    "+:01"},
        {"tenths only under: above",    down, 0,  0, 1, 10, ":", ":", false, false, true, true,  true,  0, 30, true, 0,       "1:10"},
        {"tenths only under: below",    down, 0,  0, 1, 10, ":", ":", false, false, true, true,  true,  0, 30, true, 45000,   ":25.0"},
        {"a format that is not there",  down, 7,  0, 0, 10, ":", ":", false, false, true, false, false, 0, 0, true,  0,       ""},
        {"600 hours",                   down, 0, 600, 0, 0, ":", ":", false, false, true, false, false, 0, 0, true,  0,       "600:00:00"},
        {"600 hours, one gone",         down, 0, 600, 0, 0, ":", ":", false, false, true, false, false, 0, 0, true,  3600000, "599:00:00"},
        {"600 hours, in minutes",       down, 2, 600, 0, 0, ":", ":", false, false, true, false, false, 0, 0, true,  60000,   "999:00"},
    };
    // clang-format on
    for (const TEXT_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A new time for each row, declared before the clock so that it is installed first and
        // outlives it.
        FAKE_CLOCK_TIME time;
        CClock clock = make_clock(c);
        // Start has to come before the time moves, or run_ms would not count as elapsed.
        clock.Start();
        time.Advance(c.run_ms);
        EXPECT_EQ(clock.Text().toStdString(), c.text);
    }
}

// 600 hours are 2,160,000,000 ms, just over the 2,147,483,647 that a signed 32-bit number holds.
// The LL in the expected values keeps their arithmetic in 64 bits as well.
TEST(ClockText, ASixHundredHourCountdownKeepsItsValueIn64Bits)
{
    FAKE_CLOCK_TIME time;
    CClock clock(0, 600, 0, 0);
    clock.SetConfig({.format = 0, .type = CClock::countdown});
    EXPECT_EQ(clock.TimeValue(), 600LL * 3600 * 1000);
    clock.Start();
    time.Advance(1000);
    EXPECT_EQ(clock.GetValueMs(), 600LL * 3600 * 1000 - 1000);
    EXPECT_EQ(clock.GetSeconds(), 600LL * 3600 - 1);
}

TEST(ClockText, TimeOfDayWithItsOffset)
{
    struct CASE {
        const char* name;
        int now_h, now_m, now_s;
        // Passed as the clock's own hours and minutes, which a time of day adds to the local time
        // instead of counting from them.
        int32_t offset_h, offset_m;
        int32_t format;
        bool hours_24, am_pm, leading_zeros;
        const char* text;
    };
    // clang-format off
    const CASE cases[] = {
        {"an hour on from 23:30 is 12:30 AM", 23, 30, 0, 1, 0, 1, false, true, false, "12:30 AM"},
        {"the same in 24 hours",              23, 30, 0, 1, 0, 1, true,  true, false, "0:30"},
        {"afternoon in 12 hours",             13, 5,  9, 0, 0, 0, false, true, false, "1:05:09 PM"},
        {"24 hours, no suffix",               13, 5,  9, 0, 0, 0, true,  true, false, "13:05:09"},
        {"just after midnight, seconds",      0,  0,  5, 0, 0, 0, false, false, false, "12:00:05"},
        {"leading zeros",                     9,  4,  0, 0, 0, 1, true,  false, true, "09:04"},
        {"an offset back past midnight",      0,  30, 0, -1, 0, 1, true, false, false, "23:30"},
        {"noon is PM",                        11, 59, 0, 0, 1, 1, false, true, false, "12:00 PM"},
    };
    // clang-format on
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FAKE_CLOCK_TIME time;
        // Moves only the local time of day; the tick and the wall clock stay where they were.
        time.SetTimeOfDay(c.now_h, c.now_m, c.now_s);
        // The sum wraps at midnight both ways: 23:30 and 1:00 make 24:30, shown as 0:30 or 12:30
        // AM, and 0:30 with -1:00 makes 23:30.
        CClock clock(0, c.offset_h, c.offset_m, 0);
        CClock::CONFIG config;
        config.type = CClock::time_of_day;
        config.format = c.format;
        config.hour_separator = QStringLiteral(":");
        config.minute_separator = QStringLiteral(":");
        config.hours_24 = c.hours_24;
        config.am_pm = c.am_pm;
        config.leading_zeros = c.leading_zeros;
        clock.SetConfig(config);
        EXPECT_EQ(clock.Text().toStdString(), c.text);
        // A time of day runs without being started, and shows no tenths or signs.
        EXPECT_EQ(clock.GetTenths(), 0);
    }
}

TEST(ClockText, ACountdownFromTenSecondsStopsItselfAtZero)
{
    FAKE_CLOCK_TIME time;
    CClock clock(0, 0, 0, 10);
    CClock::CONFIG config;
    config.type = CClock::countdown;
    config.stop_at_zero = true;
    clock.SetConfig(config);
    clock.Start();
    // Starts as true so that the false expected below proves that Text() writes it.
    bool stopped = true;
    time.Advance(9900);   // 100 ms left: a tenth still shows
    EXPECT_EQ(clock.Text(&stopped), QStringLiteral("00"));
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(clock.IsRunning());
    time.Advance(50);
    EXPECT_EQ(clock.Text(&stopped), QStringLiteral("00"));
    // With 50 ms left Text() pauses the clock and reports it, while at 100 ms it did neither. The
    // stop happens in the call for the text, so a clock nobody asks would run on.
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(clock.IsPaused());
    // Stopped, it stays at zero however long it waits.
    time.Advance(60000);
    // The pause keeps the 50 ms that were left; the value is not set to 0, though the text shows
    // "00".
    EXPECT_EQ(clock.GetValueMs(), 50);
    EXPECT_EQ(clock.Text(&stopped), QStringLiteral("00"));
    // The stop is reported once, by the call that made it.
    EXPECT_FALSE(stopped);

    // Without stop at zero it goes on below zero; a time of 0 never stops.
    for (const auto& [stop, seconds] : {std::pair{false, 10}, std::pair{true, 0}}) {
        CClock other(0, 0, 0, seconds);
        config.stop_at_zero = stop;
        other.SetConfig(config);
        other.Start();
        // Both clocks are now at -20 ms: 10000 - 10020 and 0 - 20.
        time.Advance(seconds * 1000 + 20);
        // Without this call the checks below would prove nothing, since a countdown stops only
        // when its text is asked for.
        other.Text(&stopped);
        EXPECT_FALSE(stopped);
        EXPECT_TRUE(other.IsRunning());
    }
}

TEST(ClockText, PauseResumeAndResetKeepTheElapsedTimeRight)
{
    FAKE_CLOCK_TIME time;
    CClock clock;
    clock.SetConfig({.format = 3, .type = CClock::countup});
    // A clock never started counts as paused; IsStarted() tells it from one paused on the way.
    EXPECT_TRUE(clock.IsPaused());
    EXPECT_FALSE(clock.IsStarted());
    // Resuming a clock never started starts it.
    clock.Resume();
    EXPECT_TRUE(clock.IsRunning());
    time.Advance(2000);
    clock.Pause();
    clock.Pause();   // a second pause changes nothing
    time.Advance(5000);
    EXPECT_EQ(clock.GetValueMs(), 2000);
    clock.Resume();
    time.Advance(1000);
    // 8000 ms have passed since the start, less the 5000 spent paused.
    EXPECT_EQ(clock.GetValueMs(), 3000);
    clock.Resume();   // running already
    // No time passes between the two reads, so a difference could only come from the second
    // Resume.
    EXPECT_EQ(clock.GetValueMs(), 3000);
    // Start begins again from the time.
    clock.Start();
    time.Advance(400);
    // The 3000 ms counted before are dropped, though the clock was running when Start was called.
    EXPECT_EQ(clock.GetValueMs(), 400);
    clock.Reset();
    EXPECT_TRUE(clock.IsPaused());
    EXPECT_FALSE(clock.IsStarted());
    time.Advance(1000);
    // Reset took a running clock back to its start time and left it unstarted, so the second that
    // passes is not counted.
    EXPECT_EQ(clock.GetValueMs(), 0);
}
