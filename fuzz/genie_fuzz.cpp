// Fuzz target: arbitrary bytes read as a GENIE picture: the header checked and the rows
// read into a frame buffer of the header's size, never past the file's end.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_genie fuzz/corpus/genie -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/genie.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    GENIE_HEADER header;
    QString error;
    if (!genie_read_header(file, header, error))
        return 0;
    try {
        KPTR<FBUF> frame(new FBUF(int(header.width), int(header.height)));
        frame->Fill(0);
        if (genie_read_image(file, *frame)) {
            MEMORY_FILE out;
            genie_write_image(out, *frame, 32);
        }
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
