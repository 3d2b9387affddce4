// Fuzz target: arbitrary bytes read as a style presets file (.pst), the way the presets
// window opens one: the common header, the schema, then eight fonts and looks as
// class-checked references, each look checked for legality, into a fresh document that the
// presets take over only when the whole file was read. Presets that were read are written
// as a memory image (as undo keeps them) and read back from it. Every input must end in
// success or a refused file, never a crash, a huge allocation or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_style_presets fuzz/corpus/style_presets -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "editviews/style/presets_doc.h"
#include "fuzz/fuzz_language.h"
#include "platform/archive.h"
#include "render/glyph_manager.h"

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
        PRESETS_DOC presets;
        presets.SetKind(6);
        if (presets.LoadFromFile(QStringLiteral("/fuzz/presets.pst"), &file, 0)) {
            try {
                MEMFILE image;
                presets.StoreToFile(image);
                image.Seek(0);
                PRESETS_DOC copy;
                copy.SetKind(6);
                ARCHIVE archive(&image, ARCHIVE::load, &copy);
                copy.Serialize(archive);
            } catch (const ARCHIVE_ERROR&) {
            } catch (const DIVUD_EXCEPTION&) {
            }
        }
    }
    {
        GLYPH_MANAGER_LOCK lock;
        get_glyph_manager()->Flush();
    }
    KOBJ::FreeTempList();
    return 0;
}
