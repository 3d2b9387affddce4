// Time codes: a count of raster units and its text, read with the rate that holds at each
// use; parsing by groups of digits from the end, the dot of an odd unit, "null", counts
// too large for 32 bits, and the day a count is held to.
#include "video/timecode_value.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <gtest/gtest.h>

namespace
{
class TimecodeValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_video_world();
        set_current_raster(VIDEO_RASTER(vs_ntsc), vs_ntsc);   // 60 units a second
    }
    void TearDown() override { reset_video_world(); }
};

TEST_F(TimecodeValueTest, TextsReadAsCountsOfRasterUnits)
{
    const int32_t unset = TIMECODE_VALUE::unset;
    struct CASE {
        const char* text;
        int32_t count;
    };
    const CASE cases[] = {
        {"", unset},
        {"  ", unset},
        {"null", unset},
        {"NULL", unset},
        {".", 1},
        {"5", 10},
        {"10", 20},
        {"1:00", 60},
        {"01:00:00:00", 3600 * 60},
        {"00:00:01:00.", 61},
        {"1-2/3x4", 3600 * 60 + 2 * 3600 + 3 * 60 + 8},   // any non-digit separates
        {"1:2:3:4:5", unset},                            // a fifth group
        {"99999999999", unset},                          // beyond 32 bits
        {"0:0:0:99999999999999999999", unset},
        {"::", 0},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(TIMECODE_VALUE::Parse(QString::fromLatin1(c.text)), c.count) << c.text;
        EXPECT_EQ(TIMECODE_VALUE(QString::fromLatin1(c.text)).GetFrames(), c.count) << c.text;
    }
}

TEST_F(TimecodeValueTest, CountsFormatAsHoursMinutesSecondsAndFrames)
{
    struct CASE {
        int32_t count;
        const char* text;
    };
    const CASE cases[] = {
        {0, "00:00:00:00"},
        {1, "00:00:00:00."},
        {2 * 60 + 3, "00:00:02:01."},
        {3600 * 60, "01:00:00:00"},
        {TIMECODE_VALUE::unset, ""},
        {-5, ""},
        {30 * 3600 * 60, "06:00:00:00"},   // above 24 hours, 24 are taken off once
    };
    for (const CASE& c : cases)
        EXPECT_EQ(TIMECODE_VALUE::Format(c.count), QString::fromLatin1(c.text)) << c.count;
    // SetText keeps the count; SetFrames holds it to a day.
    TIMECODE_VALUE value;
    value.SetText(QStringLiteral("30:00:00:00"));
    EXPECT_EQ(value.GetFrames(), 30 * 3600 * 60);
    EXPECT_EQ(value.GetText(), QStringLiteral("06:00:00:00"));
    value.SetFrames(30 * 3600 * 60);
    EXPECT_EQ(value.GetFrames(), 86400 * 60);
    EXPECT_EQ(value.GetText(), QStringLiteral("24:00:00:00"));
    value.SetFrames(-3);
    EXPECT_EQ(value.GetFrames(), -3);
}

TEST_F(TimecodeValueTest, TheRateIsReadAtEachUse)
{
    const TIMECODE_VALUE value(QStringLiteral("00:00:01:00"));
    EXPECT_EQ(value.GetFrames(), 60);
    set_current_raster(VIDEO_RASTER(vs_pal), vs_pal);   // 50 units a second
    EXPECT_EQ(value.GetText(), QStringLiteral("00:00:01:05"));
    EXPECT_EQ(TIMECODE_VALUE::Parse(QStringLiteral("00:00:01:00")), 50);
    // Without a rate nothing is formatted and nothing is held to a day.
    reset_video_world();
    EXPECT_EQ(value.GetText(), QString());
    TIMECODE_VALUE free;
    free.SetFrames(0x7FFFFFFF);
    EXPECT_EQ(free.GetFrames(), 0x7FFFFFFF);
    EXPECT_FALSE(TIMECODE_VALUE().IsSet());
}
} // namespace
