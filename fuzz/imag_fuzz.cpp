// Fuzz target: arbitrary bytes read as a videoDesigner "IMAG" picture (.tv): the header,
// coded rows with their row numbers and packets, or the JPEG form, into a 760 x 486 frame
// buffer, in both modes. Nothing is written outside the frame or past a row.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_imag fuzz/corpus/imag -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/imag_picture.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    KPTR<FBUF> frame(new FBUF(IMAG_HEADER::width, IMAG_HEADER::height));
    frame->Fill(0);
    // The mode from a byte the header does not use.
    const int mode = size > 90 ? data[90] & 1 : 0;
    QString error;
    try {
        read_imag_picture(file, *frame, mode, &error);
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
