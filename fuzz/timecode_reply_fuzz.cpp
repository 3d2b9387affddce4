// Fuzz target: line bytes from a serial timecode source gathered into replies and decoded,
// as the reader's worker does. The first byte picks the protocol (0 the probe's unknown
// one, 1 or 2) and the rate; the rest is the line. A decoded reply must read back to the
// same digits, stay inside one day, and no reply may grow past its buffer.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_timecode_reply fuzz/corpus/timecode_reply -max_total_time=60
#include "video/timecode_reply.h"
#include "video/timecode_value.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace
{
constexpr int32_t rates[] = {50, 60, 25, 30, 24, 1, 120, 0};

void check(const TIMECODE_REPLY& reply, int32_t rate)
{
    if (reply.Count() < 0 || reply.Count() > TIMECODE_REPLY::buffer_size)
        std::abort();
    const int32_t count = decode_timecode_reply(reply, rate);
    if (count == TIMECODE_VALUE::unset)
        return;
    if (rate <= 0 || count < 0 || int64_t(count) >= int64_t(86400) * rate)
        std::abort();
    const uint8_t* b = reply.Bytes();
    const auto two = [b](int at) { return (b[at] - '0') * 10 + (b[at + 1] - '0'); };
    const int64_t again = ((int64_t(two(0)) * 60 + two(3)) * 60 + two(6)) * rate + two(9) * 2;
    if (again != count || reply.Count() != reply.Expected())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int32_t protocol = data[0] % 3;
    const int32_t rate = rates[(data[0] / 3) % std::size(rates)];
    TIMECODE_REPLY reply;
    reply.Reset(timecode_reply_length(protocol));
    for (size_t i = 1; i < size; ++i) {
        reply.Add(data[i]);
        if (!reply.IsComplete())
            continue;
        // The probe learns the length only after its reply is in, as the reader does.
        if (reply.Expected() == 0)
            reply.SetExpected(timecode_reply_length(1 + int32_t(data[i] & 1)));
        check(reply, rate);
        reply.Reset(timecode_reply_length(protocol));
    }
    check(reply, rate);
    return 0;
}
