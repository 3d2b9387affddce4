/*
 * Builds the requests of two serial protocols, gathers a reply byte by byte and turns it into a
 * count of units. A reply must be Reset before it takes a new answer, and it is decoded only if
 * its count equals the expected length.
 */
#include "video/timecode_reply.h"

#include "video/timecode_value.h"

#include <cstdint>

namespace
{
constexpr uint8_t dc4 = 0x14;
constexpr uint8_t cr = 0x0D;

// Two decimal digits at the place, or -1.
int two_digits(const uint8_t* bytes, int at)
{
    const uint8_t high = bytes[at];
    const uint8_t low = bytes[at + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9')
        return -1;
    return (high - '0') * 10 + (low - '0');
}
} // namespace

QByteArray timecode_request(int32_t protocol)
{
    switch (protocol) {
    // The literal is split so that the hex escape does not swallow the zeros after it.
    case timecode_protocol_stx: return QByteArray{"\x02" "00" "\x05", 4};
    case timecode_protocol_rm: return QByteArray(1, char(dc4));
    default: return {};
    }
}

QByteArray timecode_rm_setup()
{
    return QByteArrayLiteral("RM>0\r\n");
}

int32_t timecode_reply_length(int32_t protocol)
{
    switch (protocol) {
    case timecode_protocol_stx: return 13;
    case timecode_protocol_rm: return 12;
    default: return 0;
    }
}

void TIMECODE_REPLY::Reset(int32_t expected)
{
    // Old bytes stay in the buffer; m_count alone tells how many are valid.
    m_count = 0;
    m_expected = expected;
    m_complete = false;
}

bool TIMECODE_REPLY::Add(uint8_t byte)
{
    if (m_complete || m_count >= buffer_size)
        return false;
    m_bytes[m_count++] = byte;
    // A source that never sends CR still ends its reply at the buffer's size.
    m_complete = byte == cr || m_count == m_expected || m_count == buffer_size;
    return m_complete;
}

int32_t decode_timecode_reply(const uint8_t* bytes, int32_t count, int32_t expected, int32_t units_per_second)
{
    // The last digit read is byte 10, hence at least 11 bytes. A CR that came early leaves count
    // short and is refused here.
    if (!bytes || expected < 11 || count != expected || units_per_second <= 0)
        return TIMECODE_VALUE::unset;
    const int hours = two_digits(bytes, 0);
    const int minutes = two_digits(bytes, 3);
    const int seconds = two_digits(bytes, 6);
    const int frames = two_digits(bytes, 9);
    if (hours < 0 || minutes < 0 || seconds < 0 || frames < 0)
        return TIMECODE_VALUE::unset;
    // At 50 units per second frame 24 passes (48) and frame 25 does not (50).
    if (hours >= 24 || minutes >= 60 || seconds >= 60 || int64_t(frames) * 2 >= units_per_second)
        return TIMECODE_VALUE::unset;
    // 01:00:00:10 at 50 units gives 3600 * 50 + 20 = 180020.
    const int64_t count_units = ((int64_t(hours) * 60 + minutes) * 60 + seconds) * units_per_second + frames * 2;
    // 24 hours at any rate a standard has stays far inside 32 bits; a silly rate does not.
    if (count_units > INT32_MAX)
        return TIMECODE_VALUE::unset;
    return int32_t(count_units);
}
