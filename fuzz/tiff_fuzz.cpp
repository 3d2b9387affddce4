// Fuzz target: arbitrary bytes read as a TIFF file. Every input ends in a picture or a
// refusal, never a read or write outside a buffer; a picture that was read is written
// again at both depths.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_tiff fuzz/corpus/tiff -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/tiff.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    TIFF_INFO info;
    QString error;
    if (!read_tiff_header(file, info, error))
        return 0;
    // Pictures are imported at 3000 pixels a side at most; the fuzzer keeps to smaller ones.
    if (int64_t(info.width) * info.height > (1 << 20))
        return 0;
    try {
        KPTR<FBUF> frame(new FBUF(info.width, info.height));
        frame->Fill(0);
        if (read_tiff(file, *frame, error)) {
            MEMORY_FILE out;
            write_tiff(out, *frame, 32);
            MEMORY_FILE out24;
            write_tiff(out24, *frame, 24);
        }
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
