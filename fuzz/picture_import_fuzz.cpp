// Fuzz target: arbitrary bytes imported as a picture file. The first byte picks the
// extension (Targa, VII, BMP, native graphic, text, TIFF, PICT, FW still, GENIE,
// K-Series), the rest is the file; the import
// measures it, reads it into a premultiplied frame buffer and fits it to a raster. Every
// input ends in a picture or a refusal, never a crash or an access outside a buffer.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_picture_import fuzz/corpus/picture_import -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/picture_import.h"
#include "pixels/fbuf.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const extensions[] = {".tga", ".vii", ".bmp", ".qvx", ".txt",
                                             ".tif", ".pct", ".fw",  ".g",   ".20k"};
    static QTemporaryDir folder(QDir::tempPath() + "/picture-import-fuzz-XXXXXX");
    if (size < 1 || !folder.isValid())
        return 0;
    const QString path = folder.path() + "/input" + extensions[data[0] % 10];
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    try {
        PICTURE_IMPORT record(false, path);
        if (record.Type() != PIC_NONE && int64_t(record.Width()) * record.Height() <= (1 << 20)) {
            KPTR<FBUF> picture(record.ReadImage());
            if (picture)
                picture->IsValidPremultiplied();
        }
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
