// Fuzz target: what another program may put on the clipboard, pasted into a graphic. The
// first byte chooses the format as the clipboard target's seeds do (its number less 2,
// folded into the ten program formats; 0xFF is the still name); the rest is the block as
// the clipboard holds it: the envelope with its length, then the archive image, handed to
// the title document's paste of that format, which reads the payload whole, checks it and
// only then changes the graphic. A pasted graphic is laid out and written again. Every
// input must end in a refusal, an archive error or the payload pasted, never a crash, a
// huge allocation or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_kgen_paste fuzz/corpus/kgen_paste -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "fuzz/fuzz_language.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "shell/clipboard.h"
#include "shell/clipboard_envelope.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    start_fuzz_language(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int format = data[0] == 0xFF ? 12 : clip_format_graphic + data[0] % 10;
    const QByteArray block(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    {
        MEMFILE image(32768);
        image.Reset(1);
        image.SetGlyphRecordFlag(0);
        image.SetFileArchiveFlag(0);
        if (unpack_clipboard_envelope(block, image)) {
            KGEN_DOC document;
            document.OnNewDocument();
            try {
                bool pasted = false;
                {
                    ARCHIVE archive(&image, ARCHIVE::load, &document);
                    pasted = document.PasteFormat(format, archive);
                }
                if (pasted) {
                    document.UpdateLayoutIfNeeded();
                    MEMFILE again;
                    document.StoreToFile(again);
                }
            } catch (const ARCHIVE_ERROR&) {
            } catch (const DIVUD_EXCEPTION&) {
            }
        }
    }
    KOBJ::FreeTempList();
    return 0;
}
