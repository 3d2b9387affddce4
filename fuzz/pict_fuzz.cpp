// Fuzz target: arbitrary bytes read as a PICT file: the opcodes walked to the pixel maps,
// rows unpacked into a frame buffer of the picture frame's size (and into a smaller one,
// so that bands outside it are cut), never a read or write outside a buffer; a picture
// that was read is written again.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_pict fuzz/corpus/pict -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/pict.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    PICT_INFO info;
    if (!pict_read_info(file, info) || info.width <= 0 || info.height <= 0 ||
        int64_t(info.width) * info.height > (1 << 20))
        return 0;
    try {
        KPTR<FBUF> frame(new FBUF(info.width, info.height));
        frame->Fill(0);
        if (pict_read_image(file, *frame)) {
            MEMORY_FILE out;
            pict_write_image(out, *frame, 32);
        }
        KPTR<FBUF> small(new FBUF(3, 2));
        small->Fill(0);
        pict_read_image(file, *small);
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
