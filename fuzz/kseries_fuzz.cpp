// Fuzz target: arbitrary bytes read as a K-Series picture: the machine type measured, the
// addresses held to the file, the palette to its table and every run to its line.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_kseries fuzz/corpus/kseries -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/kseries.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    KSERIES_INFO info;
    QString error;
    if (!kseries_read_header(file, info, error))
        return 0;
    try {
        KPTR<FBUF> frame(new FBUF(info.width, info.height));
        frame->Fill(0);
        kseries_read_image(file, *frame);
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
