// Fuzz target: arbitrary bytes read as a style file (.sty), the way the style document
// opens one: the common header, then the font, the look and the pre-rendered flag, into a
// fresh document that the style takes over only when the whole file was read. A style that
// was read is written as a memory image (with its current detail) and read back from it.
// Every input must end in success or a refused file, never a crash, a huge allocation or
// a leak.
//
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVELLASTRO_FUZZ=ON
//   cmake --build build-fuzz --target fuzz_style_doc_fuzz
//   build-fuzz/fuzz_style_doc_fuzz fuzz/corpus/style_doc -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "klang/command_language.h"
#include "model/style_doc.h"
#include "platform/archive.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The language makes the preferences a style reads; they come from a folder of the
    // run's own, never the user's.
    static QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toUtf8());
    // Kept to the end of the process: Qt's own teardown at exit must not run it down.
    static QCoreApplication* const application = new QCoreApplication(*argc, *argv);
    (void)application;
    start_command_language();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMFILE file;
    file.SetFileArchiveFlag(1);
    file.Attach(data, int64_t(size));
    {
        STYLE_DOC style;
        if (style.LoadFromFile(QStringLiteral("/fuzz/style.sty"), &file, 1)) {
            try {
                style.GetCurrentDetail();
                MEMFILE image;
                style.StoreToFile(image);
                image.Seek(0);
                STYLE_DOC copy;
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
