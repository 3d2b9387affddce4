// The timecode source's replies: gathered byte by byte up to CR or their length, and
// decoded only when every digit is a digit and every field in range, so line noise never
// reads as a time.
#include "video/timecode_reply.h"
#include "video/timecode_value.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace
{
// The reply as the reader gathers it from the line.
TIMECODE_REPLY gather(const QByteArray& bytes, int32_t expected)
{
    TIMECODE_REPLY reply;
    reply.Reset(expected);
    for (const char byte : bytes)
        reply.Add(uint8_t(byte));
    return reply;
}
} // namespace

TEST(TimecodeReply, RequestsAndLengthsOfTheTwoProtocols)
{
    EXPECT_EQ(timecode_request(1), QByteArray("\x02" "00" "\x05"));
    EXPECT_EQ(timecode_request(2), QByteArray("\x14"));
    EXPECT_EQ(timecode_request(0), QByteArray());
    EXPECT_EQ(timecode_rm_setup(), QByteArray("RM>0\r\n"));
    EXPECT_EQ(timecode_reply_length(1), 13);
    EXPECT_EQ(timecode_reply_length(2), 12);
    EXPECT_EQ(timecode_reply_length(0), 0);
}

TEST(TimecodeReply, DecodesOnlyWholeReplies)
{
    constexpr int32_t unset = TIMECODE_VALUE::unset;
    const struct {
        const char* name;
        QByteArray line;
        int32_t protocol;
        int32_t rate;
        int32_t count;
    } cases[] = {
        {"protocol 1", "01:02:03:04 \r", 1, 50, ((1 * 60 + 2) * 60 + 3) * 50 + 8},
        {"protocol 2", "00:00:01:00\r", 2, 50, 50},
        {"drop-frame marker", "00:00:01.12\r", 2, 60, 60 + 24},
        {"the last frame of a second", "23:59:59:24\r", 2, 50, 86400 * 50 - 2},
        {"CR as the 12th byte of protocol 1", "01:00:00:00\r", 1, 50, unset},
        {"a short reply", "00:00:0\r", 2, 50, unset},
        {"letters", "0a:00:00:00\r", 2, 50, unset},
        {"a sign", "-1:00:00:00\r", 2, 50, unset},
        {"hours past the day", "24:00:00:00\r", 2, 50, unset},
        {"minutes", "00:60:00:00\r", 2, 50, unset},
        {"seconds", "00:00:60:00\r", 2, 50, unset},
        {"frames past the second", "00:00:00:25\r", 2, 50, unset},
        {"frames at 30 per second", "00:00:00:29\r", 2, 60, 58},
        {"no rate", "00:00:01:00\r", 2, 0, unset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TIMECODE_REPLY reply = gather(c.line, timecode_reply_length(c.protocol));
        EXPECT_TRUE(reply.IsComplete());
        EXPECT_EQ(decode_timecode_reply(reply, c.rate), c.count);
    }
}

TEST(TimecodeReply, EndsAtCrTheLengthOrTheBuffer)
{
    // The probe does not know the length yet: CR ends the reply, or a full buffer.
    TIMECODE_REPLY probe = gather("10:00:00:00 \r", 0);
    EXPECT_TRUE(probe.IsComplete());
    EXPECT_EQ(probe.Count(), 13);
    probe = gather(QByteArray(40, 'x'), 0);
    EXPECT_TRUE(probe.IsComplete());
    EXPECT_EQ(probe.Count(), TIMECODE_REPLY::buffer_size);
    // A known length ends it without CR, and nothing more is taken.
    TIMECODE_REPLY reply = gather("00:00:01:00xyz", 12);
    EXPECT_TRUE(reply.IsComplete());
    EXPECT_EQ(reply.Count(), 12);
    EXPECT_FALSE(reply.Add('z'));
    reply.Reset(12);
    EXPECT_FALSE(reply.IsComplete());
    EXPECT_EQ(reply.Count(), 0);
    EXPECT_EQ(reply.First(), 0);
}
