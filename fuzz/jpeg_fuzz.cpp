// Fuzz target: arbitrary bytes read as a JPEG picture the way the import reads one with
// the imaging library off: the header measured, the picture decoded into a frame buffer
// of that size, and the same bytes packed into the rows of a frame of the videoDesigner
// form (smaller than the real one, whose refusal of larger pictures it shares). Every
// refusal is an error thrown, never a crash, a leak or a picture filled out with grey.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_jpeg fuzz/corpus/jpeg -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/jpeg_import.h"
#include "fileio/picture_import.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <cstddef>
#include <cstdint>

namespace
{
// The decoder's paths do not depend on a picture's size, its time does: a header changed to
// say 1000 x 1000 made each run decode a million pixels (most of them made up for a
// stream that ends early), and CI's two seconds of fuzzing ran a handful of inputs. Larger
// pictures are passed over here (the seeds are at most 48 x 32); the packed frame refuses
// what does not fit it, as the real frame does.
constexpr int64_t max_pixels = int64_t(1) << 16;
constexpr int packed_width = 128;   // a row holds twice as many pixels
constexpr int packed_height = 128;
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
    KPTR<FBUF> samples(new FBUF(packed_width, packed_height));
    samples->Fill(0);
    file.Seek(0);
    QString error;
    jpeg_decode_packed(file, *samples, false, error);
    KOBJ::FreeTempList();
    return 0;
}
