// Fuzz target: arbitrary bytes read as the archive form of a pixel array. Every input must
// end in a loaded array or a refusal, never a crash, a read outside the data or a huge
// allocation; a loaded array is then decoded row by row (damaged packets included) and,
// when small, blitted into a frame buffer and stored again.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_pixarr)
#include "core/errors.h"
#include "core/kobj.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    try {
        KPTR<PIXARR> array = new PIXARR;
        ARCHIVE reader(&file, ARCHIVE::load);
        array->Serialize(reader);
        const int32_t width = std::min(array->Width(), 4096);
        std::vector<uint32_t> row(size_t(std::max(width, 1)));
        for (int32_t y = 0; y < std::min(array->Height(), 4096); ++y)
            array->DecodeRow(y, 0, width, row.data());
        if (int64_t(array->Width()) * array->Height() <= 65536 && array->Width() > 0 && array->Height() > 0) {
            KPTR<FBUF> buffer = new FBUF(array->Width(), array->Height());
            array->CopyTo(*buffer);
            array->MaskFbuf(*buffer, true);
        }
        MEMORY_FILE out;
        ARCHIVE writer(&out, ARCHIVE::store);
        array->Serialize(writer);
    } catch (const ARCHIVE_ERROR&) {
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
