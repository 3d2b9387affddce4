// What a serial timecode source says: the requests of its two protocols, the reply as it
// is gathered byte by byte, and the reply decoded into a count of raster units. Plain data
// with no thread or port of its own, so the reader's worker and the fuzz target share it.
#pragma once

#include <QByteArray>
#include <cstdint>

enum TIMECODE_PROTOCOL : int32_t {
    timecode_protocol_unknown = 0,
    timecode_protocol_stx = 1,   // STX "00" ENQ; 13-byte reply
    timecode_protocol_rm = 2,    // DC4 after "RM>0" CR LF; 12-byte reply
};

// The request bytes of a protocol (empty for an unknown one).
QByteArray timecode_request(int32_t protocol);
// The set-up text the probe sends to learn whether the source speaks the RM protocol.
QByteArray timecode_rm_setup();
// The reply length of a protocol; 0 while it is not known (the probe's replies end at CR or
// at the buffer's size).
int32_t timecode_reply_length(int32_t protocol);

class TIMECODE_REPLY {
public:
    static constexpr int32_t buffer_size = 16;

    // Forgets what was gathered; expected is the reply length (0: until CR or a full buffer).
    void Reset(int32_t expected);
    void SetExpected(int32_t expected) { m_expected = expected; }
    // Takes one byte; true when that byte completes the reply. Bytes after completion are
    // refused (false) until the next Reset.
    bool Add(uint8_t byte);
    bool IsComplete() const { return m_complete; }
    int32_t Count() const { return m_count; }
    int32_t Expected() const { return m_expected; }
    const uint8_t* Bytes() const { return m_bytes; }
    uint8_t First() const { return m_count > 0 ? m_bytes[0] : 0; }

private:
    uint8_t m_bytes[buffer_size] = {};
    int32_t m_count = 0;
    int32_t m_expected = 0;
    bool m_complete = false;
};

// The reply's count of raster units at units_per_second (two units per frame), or
// TIMECODE_VALUE::unset unless the reply has the expected length, decimal digits in bytes
// 0-1, 3-4, 6-7 and 9-10, hours under 24, minutes and seconds under 60 and frames that fit
// in a second: a reply spoiled on the line never reads as a time.
int32_t decode_timecode_reply(const uint8_t* bytes, int32_t count, int32_t expected, int32_t units_per_second);
inline int32_t decode_timecode_reply(const TIMECODE_REPLY& reply, int32_t units_per_second)
{
    return decode_timecode_reply(reply.Bytes(), reply.Count(), reply.Expected(), units_per_second);
}
