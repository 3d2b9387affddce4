// Fuzz target: arbitrary bytes read as a Targa file. Every input must end in a picture or
// a refusal with a message, never a read or write outside a buffer; a picture that was
// read is written again in both forms, which walks the run-length coder.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_targa fuzz/corpus/targa -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    TARGA_HEADER header;
    QString error;
    if (!read_targa_header(file, header, error))
        return 0;
    // Pictures are at most 3000 pixels a side where they are imported; the fuzzer keeps
    // to smaller ones so that a run stays fast.
    if (header.width == 0 || header.height == 0 || int64_t(header.width) * header.height > (1 << 20))
        return 0;
    try {
        KPTR<FBUF> frame(new FBUF(header.width, header.height));
        frame->Fill(0);
        file.Seek(0);
        if (read_targa(file, *frame, error)) {
            MEMORY_FILE out;
            write_targa(out, *frame, 32, true, 0, 0);
            write_targa(out, *frame, 24, false, 0, 0);
        }
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
