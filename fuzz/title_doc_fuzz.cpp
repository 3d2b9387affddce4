// Fuzz target: arbitrary bytes read as a title document's native file, the way a graphic
// window opens one: the common header, the body with its roll information, save options,
// tree, background and associations, into a fresh document that the graphic takes over
// only when the whole file was read. A graphic that was read is laid out, written as a
// memory image (with its current node and text cursor) and read back from it. Every
// input must end in success or a refused file, never a crash, a huge allocation or a
// leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_title_doc fuzz/corpus/title_doc -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "fuzz/fuzz_language.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"

#include <cstddef>
#include <cstdint>
#include <exception>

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
        KGEN_DOC document;
        if (document.LoadFromFile(QStringLiteral("/fuzz/title.kvo"), &file, 1)) {
            try {
                document.UpdateLayoutIfNeeded();
                MEMFILE image;
                document.StoreToFile(image);
                image.Seek(0);
                KGEN_DOC copy;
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
