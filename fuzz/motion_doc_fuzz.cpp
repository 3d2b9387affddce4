// Fuzz target: arbitrary bytes opened as a motion file (.mot), the way the motion document
// opens one: the common header, the schema 1..6, the object list (old sprite records in
// schema 1, converted as they are read) and the playback settings, into a fresh document
// that the motion document takes over only when the whole file was read; a refused file
// leaves the default motion with the error kept. A motion that was read is written as a
// memory image and read back. Every input must end in success with every object keeping the
// motion's rules (timing within the motion, curves from time 0 to 1) or in a refused file,
// never a crash, a huge allocation or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_motion_doc fuzz/corpus/motion_doc -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "fuzz/fuzz_language.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/motion_rules.h"
#include "platform/archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
        MOTION_DOC document;
        if (document.LoadFromFile(QStringLiteral("/fuzz/motion.mot"), &file, 0)) {
            for (int i = 0; i < document.GetObjectCount(); ++i)
                if (const MOTION_OBJ* object = document.GetMotionObj(i); !object || !motion_object_fault(*object).isEmpty())
                    std::abort();   // a motion taken keeps the rules
            try {
                MEMFILE image;
                document.StoreToFile(image);
                image.Seek(0);
                MOTION_DOC copy;
                ARCHIVE archive(&image, ARCHIVE::load, &copy);
                copy.Serialize(archive);
            } catch (const ARCHIVE_ERROR&) {
            } catch (const DIVUD_EXCEPTION&) {
            }
        } else if (document.GetLoadWarnings().ErrorText().isEmpty()) {
            std::abort();   // a refused file always says why
        }
    }
    KOBJ::FreeTempList();
    return 0;
}
