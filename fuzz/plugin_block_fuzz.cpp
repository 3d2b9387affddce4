// Fuzz target: the plug-in request block as the server finds it in a mapping another process
// wrote. The bytes are the whole mapping (their count is the size fstat reports). Whatever the
// checks pass must be safe to read through every offset and size they looked at; whatever they
// refuse must be refused before a byte outside the mapping is read. A host's input frame
// that the checks let through is laid out (packed DIB or bare rows) and read only where the
// layout says its pixels are.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_plugin_block)
#include "core/plugin_request_block.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace plugin_block;

static void check_accepted(const uint8_t* block, uint64_t size, bool raster)
{
    const uint64_t usable_end = lock_offset(size);
    for (uint32_t at : {frame_offset_at, text_offset_at, input_frame_offset_at}) {
        const uint64_t offset = read_u32(block, at);
        const uint64_t bytes = read_u32(block, at + 4);
        if (offset == 0 && bytes != 0)
            std::abort();
        if (offset != 0 && (offset < block_size || offset + bytes > usable_end))
            std::abort();
    }
    const bool wide = (read_u32(block, flags_at) & flag_wide_in) != 0;
    if (!text_terminated(block + host_name_at, host_name_bytes, wide))
        std::abort();
    // The texts the server reads: through their terminators, never past their rooms.
    volatile size_t length = strnlen(reinterpret_cast<const char*>(block + folder_at), folder_bytes);
    (void)length;
    const uint8_t* record = block + record_at;
    const uint32_t record_size = read_u32(record, record_size_at);
    if (record_size != 0) {
        if (record_size < record_head_size || record_size > record_max_size)
            std::abort();
        for (uint32_t pair : {record_script_offset_at, record_archive_offset_at, record_name_offset_at}) {
            const uint64_t offset = read_u32(record, pair);
            const uint64_t bytes = read_u32(record, pair + 4);
            if (offset != 0) {
                volatile uint8_t sum = 0;
                for (uint64_t i = 0; i < bytes; ++i)
                    sum = uint8_t(sum + record[offset + i]);
            }
        }
    }
    if (raster && frame_bytes(read_i32(block, width_at), 1, false) == 0)
        std::abort();
    // The host's frame: its pixels are read only inside its area.
    const uint64_t input = read_u32(block, input_frame_offset_at);
    const uint64_t input_size = read_u32(block, input_frame_size_at);
    if (input != 0) {
        for (bool packed : {false, true}) {
            HOST_FRAME frame;
            if (!host_frame_layout(block + input, input_size, packed, read_i32(block, width_at),
                                   read_i32(block, height_at), &frame))
                continue;
            const uint64_t pixels = uint64_t(frame.width) * uint64_t(frame.height) * 4;
            if (frame.width < 1 || frame.height < 1 || frame.pixels_at + pixels > input_size)
                std::abort();
            volatile uint8_t first = block[input + frame.pixels_at];
            volatile uint8_t last = block[input + frame.pixels_at + pixels - 1];
            (void)first;
            (void)last;
        }
    }
    // The answer's record is written only where it fits.
    const uint64_t text = read_u32(block, text_offset_at);
    for (uint64_t answer = 0; answer <= record_max_size + 1; ++answer)
        if (record_answer_fits(block, size, answer) && text != 0 && record_at + answer > text)
            std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    // As sent, and with total_size made right so that the later checks are reached too.
    std::vector<uint8_t> mapping(data, data + size);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (mapping.size() < 4)
                break;
            write_u32(mapping.data(), total_size_at, uint32_t(mapping.size()));
        }
        // An exact-size copy: the sanitizer sees any read past the mapping's end.
        std::vector<uint8_t> exact(mapping);
        for (bool raster : {false, true}) {
            const CHECK result = check_request(exact.data(), exact.size(), raster);
            if (result == CHECK::ok)
                check_accepted(exact.data(), exact.size(), raster);
            else if (check_name(result)[0] == '?')
                std::abort();
        }
    }
    return 0;
}
