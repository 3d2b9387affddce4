// Fuzz target: arbitrary bytes read as an FW still: the header measured, the tables and
// packets decoded into a frame buffer of the header's size, never a read or write outside
// the file, a row or the frame; a still that was read is written again when it is a full
// frame.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_fw_still fuzz/corpus/fw_still -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/fw_still.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    FW_STILL_INFO info;
    QString error;
    if (!read_fw_still_header(file, info, error) || info.width < 1 || info.height < 1 ||
        int64_t(info.width) * info.height > (1 << 20))
        return 0;
    try {
        KPTR<FBUF> frame(new FBUF(info.width, info.height));
        frame->Fill(0);
        if (decode_stil_rows(file, *frame)) {
            MEMORY_FILE out;
            write_fw_still(out, *frame, error);
        }
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
