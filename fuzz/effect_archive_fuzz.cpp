// Fuzz target: arbitrary bytes read as an effect held by a sequence or an effect file: the
// class record and the effect's body at every level (dip, dissolve, cut, transition, effect
// schemas 1 to 6, the legacy DVE record of schema 5; command and repeat-through events; a
// plug-in event's schemas 0 to 2 with their DVE records), as a file of a document so that
// graphic names are looked up. An effect that was read computes its frame count, is
// written again and read back. The bytes are also read as a time code's text. Every input
// must end in an effect or a refused archive, never a crash, a huge allocation or a leak.
#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "effects/effect.h"
#include "fuzz/fuzz_language.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "video/timecode_value.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    start_fuzz_language(argc, argv);
    set_current_raster(VIDEO_RASTER(vs_ntsc), vs_ntsc);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)TIMECODE_VALUE::Parse(QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size)));
    MEMFILE file;
    file.SetFileArchiveFlag(1);
    file.Attach(data, int64_t(size));
    {
        KGEN_DOC document;
        document.SetPathText(QStringLiteral("/fuzz/show.seq"));
        try {
            KPTR<EFFECT> effect;
            {
                ARCHIVE archive(&file, ARCHIVE::load, &document);
                effect.Serialize(archive);
            }
            if (effect) {
                (void)effect->ComputeFrameCount();
                (void)effect->GetTypeKeyword();
                MEMFILE image;
                {
                    ARCHIVE out(&image, ARCHIVE::store);
                    effect.Serialize(out);
                }
                image.Seek(0);
                KPTR<EFFECT> back;
                ARCHIVE in(&image, ARCHIVE::load);
                back.Serialize(in);
            }
        } catch (const ARCHIVE_ERROR&) {
        } catch (const DIVUD_EXCEPTION&) {
        }
    }
    KOBJ::FreeTempList();
    return 0;
}
