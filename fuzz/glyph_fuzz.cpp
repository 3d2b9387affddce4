// Fuzz target: arbitrary bytes read as glyph archives the way the program meets them. The
// first byte chooses the reader: 0 an undo or clipboard image (a memory archive holding the
// descriptor's glyph), 1 a title document's file (the descriptor's record offset, the quality
// of a file), 2 a glyph record on its own (a GLYPH and its pictures). Every input must end
// in loaded objects or a refusal, never a crash, a read outside the data or a huge
// allocation; a loaded descriptor is then matched, built (its source is gone: an empty
// glyph) and stored again. Seeds: corpus/glyph/ (a shape's descriptor with its glyph, a
// letter's with its font and glyph, the shape's in a title file, a glyph record), each read
// whole in tests/model/glyph_fuzz_seed_test.cpp.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_glyph fuzz/corpus/glyph -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "platform/file_error.h"
#include "render/glyph.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] % 3;
    MEMFILE file;
    file.Attach(data + 1, int64_t(size - 1));
    if (mode == 1)
        file.SetFileArchiveFlag(1);
    KGEN_DOC document;
    try {
        ARCHIVE reader(&file, ARCHIVE::load, mode == 1 ? &document : nullptr);
        if (mode == 2) {
            KPTR<GLYPH> glyph(static_cast<GLYPH*>(reader.ReadObject(GLYPH::StaticSerialClass())));
            if (glyph)
                glyph->RecomputeSize();
        } else {
            KPTR<GLYPH_DESC> descriptor(static_cast<GLYPH_DESC*>(reader.ReadObject(GLYPH_DESC::StaticSerialClass())));
            if (descriptor) {
                descriptor->Matches(descriptor.get());
                descriptor->HasGlyph();
                if (!descriptor->HasGlyph() && descriptor->GetState() == 0) {
                    descriptor->CreateGlyph();
                    for (int step = 0; step < 100 && descriptor->HasWorkData(); ++step)
                        descriptor->RenderStep(true);
                }
                MEMFILE out;
                ARCHIVE writer(&out, ARCHIVE::store);
                writer.WriteObject(descriptor.get());
            }
        }
    } catch (const ARCHIVE_ERROR&) {
    } catch (const FILE_ERROR&) {
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
