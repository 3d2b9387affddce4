// Fuzz target: arbitrary bytes read as an effect file (.efx), the way the effect document
// opens one: the common header, the schema and the effect of any class with its archive
// form, into a fresh document that the effect document takes over only when the whole file
// was read. An effect that was read is written as a memory image and read back. Every
// input must end in success or a refused file, never a crash, a huge allocation or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_effect_doc fuzz/corpus/effect_doc -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "effects/effect_doc.h"
#include "fuzz/fuzz_language.h"
#include "platform/archive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    start_fuzz_language(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMFILE file;
    file.SetFileArchiveFlag(1);
    file.Attach(data, int64_t(size));
    {
        EFFECT_DOC document;
        if (document.LoadFromFile(QStringLiteral("/fuzz/effect.efx"), &file, 0)) {
            try {
                MEMFILE image;
                document.StoreToFile(image);
                image.Seek(0);
                EFFECT_DOC copy;
                ARCHIVE archive(&image, ARCHIVE::load, &copy);
                copy.Serialize(archive);
            } catch (const ARCHIVE_ERROR&) {
            } catch (const DIVUD_EXCEPTION&) {
            }
        }
    }
    KOBJ::FreeTempList();
    return 0;
}
