// Fuzz target: the answer a plug-in reads back from its request block, as the program (or
// anything else of the same user) may have left it. The first bytes choose the request that
// was sent (set-up or execute, the raster, the length of the clip's record, which places the
// areas); the rest is the mapping's first bytes as the peer wrote them: the status, flags and
// error text a poll reads, the areas' offsets and sizes, the record the program returned and
// its name, the text area. Whatever the client accepts must lie inside what it sent; whatever
// it refuses is refused with one of its texts.
//
//   make fuzz FUZZ_SECONDS=60      (this one is build-san/fuzz_plugin_answer)
#include "plugins/client/plugin_client.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace plugin_block;
using namespace plugin_client;

static void check_utf8(const std::string& text)
{
    std::u16string ignored = utf16_from_utf8(text);
    (void)ignored;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    PLUGIN_GLOBALS::SENT_REQUEST sent;
    sent.code = (data[0] & 1) ? request_setup : request_execute;
    sent.width = 1 + (data[1] & 15);
    sent.height = 1 + (data[1] >> 4);
    const uint32_t record_size = 64 + uint32_t(data[2]) * 2;   // 64 to 574: both layouts
    const AREA_LAYOUT layout = area_layout(record_size);
    sent.text_offset = layout.text_offset;
    sent.text_size = usual_text_size;
    const bool frame = sent.code == request_execute || (data[3] & 1);
    sent.frame_offset = frame ? layout.frame_offset : 0;
    sent.frame_size = frame ? uint32_t(sent.width) * uint32_t(sent.height) * 4 : 0;
    const uint64_t mapping_size = layout.mapping_size(sent.frame_size);
    data += 4;
    size -= 4;

    // The mapping's first bytes as the peer left them; the rest of it zero.
    std::vector<uint8_t> mapping(size_t(mapping_size), 0);
    std::memcpy(mapping.data(), data, std::min<size_t>(size, mapping.size()));

    POLL_RESULT poll;
    poll.status = read_i32(mapping.data(), status_at);
    read_poll_fields(mapping.data(), &poll);
    if (poll.text.size() > error_text_bytes * 3)
        std::abort();   // a 256-byte field gives at most three bytes of UTF-8 a byte
    check_utf8(poll.text);

    const uint64_t copy = uint64_t(sent.text_offset) + sent.text_size;
    REQUEST_ANSWER answer;
    int text_id = 0;
    if (!parse_request_answer(mapping.data(), copy, sent, mapping_size, &answer, &text_id)) {
        if (text_id != text_read_error && text_id != text_bad_parameters && text_id != text_parameters_too_large)
            std::abort();
        return 0;
    }
    // Accepted: the record within its room, its name within the record, the frame as sent.
    if (!answer.record.empty()) {
        const uint64_t room_end = std::min<uint64_t>(sent.text_offset, frame ? sent.frame_offset : sent.text_offset);
        if (answer.record.size() < record_head_size || record_at + answer.record.size() > room_end)
            std::abort();
    } else if (sent.code == request_setup) {
        std::abort();
    }
    if (answer.frame_bytes != sent.frame_size || answer.width != sent.width || answer.height != sent.height)
        std::abort();
    check_utf8(answer.error_text);
    check_utf8(answer.layer_name);
    check_utf8(answer.text);
    check_utf8(answer.record_file_name);

    // The frame copied into a host's rows, at a stride wider than a row.
    if (frame) {
        answer.frame = mapping.data() + sent.frame_offset;
        const uint64_t stride = uint64_t(sent.width) * 4 + (data[0] & 7);
        std::vector<uint8_t> host(size_t(stride * uint64_t(sent.height)));
        if (!copy_answer_frame(answer, host.data(), stride))
            std::abort();
    }
    return 0;
}
