// What the targets that read document files share: the command language started in a
// folder of the run's own, and one input read the way a window opens a file, into a fresh
// document of the class, then written as a memory image and read back from it.
#pragma once

#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "klang/command_language.h"
#include "platform/archive.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

inline void start_document_fuzzing(int* argc, char*** argv)
{
    // The language makes the preferences and settings a document reads; they come from a
    // folder of the run's own, never the user's.
    static QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toUtf8());
    // Kept to the end of the process: Qt's own teardown at exit must not run it down.
    static QCoreApplication* const application = new QCoreApplication(*argc, *argv);
    (void)application;
    start_command_language();
}

// Reads the bytes as the file at the path; a document that was read gets the check, then
// its memory image is written and read back.
template <class DOCUMENT, class CHECK>
void fuzz_document_file(const uint8_t* data, size_t size, const QString& path, CHECK check)
{
    MEMFILE file;
    file.SetFileArchiveFlag(1);
    file.Attach(data, int64_t(size));
    {
        DOCUMENT document;
        if (document.LoadFromFile(path, &file, 1)) {
            try {
                check(document);
                MEMFILE image;
                document.StoreToFile(image);
                image.Seek(0);
                DOCUMENT copy;
                ARCHIVE archive(&image, ARCHIVE::load, &copy);
                copy.Serialize(archive);
            } catch (const ARCHIVE_ERROR&) {
            } catch (const DIVUD_EXCEPTION&) {
            }
        }
    }
    KOBJ::FreeTempList();
}
