// Fuzz target: arbitrary bytes read as a JPEG picture the way the import reads one with
// the imaging library off: the header measured, the picture decoded into a frame buffer
// of that size, and the same bytes packed into the rows of a videoDesigner frame. Every
// refusal is an error thrown, never a crash, a leak or a picture filled out with grey.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_jpeg fuzz/corpus/jpeg -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/jpeg_import.h"
#include "fileio/picture_import.h"
#include "platform/byte_file.h"
#include "render/fbuf.h"

#include <cstddef>
#include <cstdint>

namespace
{
// Larger pictures are refused by the import before their pixels are read; the fuzzer
// keeps to a size it can decode many times a second.
constexpr int64_t max_pixels = int64_t(1) << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    try {
        PICTURE_IMPORT record;
        if (jpeg_read_header(record, file) && record.Width() > 0 && record.Height() > 0 &&
            int64_t(record.Width()) * record.Height() <= max_pixels) {
            KPTR<FBUF> frame(new FBUF(record.Width(), record.Height()));
            frame->Fill(0);
            file.Seek(0);
            jpeg_read_image(file, *frame);
        }
    } catch (const DIVUD_EXCEPTION&) {
    }
    KPTR<FBUF> samples(new FBUF(760, 486));
    samples->Fill(0);
    file.Seek(0);
    QString error;
    jpeg_decode_packed(file, *samples, false, error);
    KOBJ::FreeTempList();
    return 0;
}
