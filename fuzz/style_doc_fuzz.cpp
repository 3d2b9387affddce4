// Fuzz target: arbitrary bytes read as a style file (.sty), the way the style window opens
// one: the common header, the schema, the font, the look, the pre-rendered flag and the
// glyph table that the glyph cache takes, into a fresh document that the style takes over
// only when the whole file was read. A style that was read is written as a memory image
// (with its detail index, as undo keeps it) and read back from it. Every input must end
// in success or a refused file, never a crash, a huge allocation or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_style_doc fuzz/corpus/style_doc -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "editviews/style/style_doc.h"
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
        STYLE_DOC style;
        style.SetKind(3);
        if (style.LoadFromFile(QStringLiteral("/fuzz/style.sty"), &file, 0)) {
            try {
                MEMFILE image;
                style.StoreToFile(image);
                image.Seek(0);
                STYLE_DOC copy;
                copy.SetKind(3);
                ARCHIVE archive(&image, ARCHIVE::load, &copy);
                copy.Serialize(archive);
            } catch (const ARCHIVE_ERROR&) {
            } catch (const DIVUD_EXCEPTION&) {
            }
        }
    }
    // The glyph sets read go with the input.
    {
        GLYPH_MANAGER_LOCK lock;
        get_glyph_manager()->Flush();
    }
    KOBJ::FreeTempList();
    return 0;
}
