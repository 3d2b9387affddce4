// Fuzz target: arbitrary bytes read as an Aston picture file (block table and coded rows),
// as a logo typeface of which three letters (named by the input) are read, and as one
// coded row decoded into a narrow glyph; never past the bytes given nor past a row or the
// picture. Pictures and glyphs are decoded whole but kept in a raster of 64 x 48: clearing
// and writing the full 720 x 576 for every input (and for each of the three letters) held
// the target to some 40 inputs a second. One input in sixteen also has its picture written
// as Targa and as bitmap (into memory files).
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_aston_picture fuzz/corpus/aston_picture -max_total_time=60
#include "core/kobj.h"
#include "fileio/aston_picture.h"
#include "platform/byte_file.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
void aston_fuzz_save(const ASTON_PICTURE& picture)
{
    const int fd = ::memfd_create("aston_picture_fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return;
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    QString error;
    picture.SaveTarga(path, &error);
    picture.SaveBmp(path, &error);
    ::close(fd);
}

// The raster pictures and glyphs are kept in; the rows and columns past it are decoded all
// the same, and most inputs reach the clipping at its edges.
constexpr int aston_fuzz_raster_width = 64;
constexpr int aston_fuzz_raster_height = 48;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    {
        ASTON_PICTURE picture;
        picture.SetRasterLimit(aston_fuzz_raster_width, aston_fuzz_raster_height);
        if (picture.ReadPicture(file) && size % 16 == 0)
            aston_fuzz_save(picture);
    }
    {
        ASTON_PICTURE glyph;
        glyph.SetRasterLimit(aston_fuzz_raster_width, aston_fuzz_raster_height);
        for (size_t i = 0; i < 3; ++i)
            glyph.ReadGlyph(file, 'A' + (size > i ? data[size - 1 - i] % 26 : int(i)));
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
