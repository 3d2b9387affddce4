// Fuzz target: arbitrary bytes read as an Aston picture file (block table and coded rows),
// as a logo typeface whose every letter is read, and as one coded row decoded into a
// narrow glyph; never past the bytes given nor past a row or the picture.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_aston_picture fuzz/corpus/aston_picture -max_total_time=60
#include "core/kobj.h"
#include "fileio/aston_picture.h"
#include "platform/byte_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    {
        ASTON_PICTURE picture;
        picture.ReadPicture(file);
    }
    {
        ASTON_PICTURE glyph;
        for (int letter = 'A'; letter <= 'Z'; ++letter)
            glyph.ReadGlyph(file, letter);
    }
    {
        ASTON_PICTURE row;
        if (row.Create(size > 0 ? 1 + data[0] % 64 : 1, 2)) {
            decode_aston_row(row, data, int64_t(size));
            decode_aston_row(row, data, int64_t(size));
            decode_aston_row(row, data, int64_t(size));
        }
    }
    KOBJ::FreeTempList();
    return 0;
}
