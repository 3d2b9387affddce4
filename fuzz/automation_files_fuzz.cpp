// Fuzz target: arbitrary bytes read as the automation link's files, the way the documents
// open them: the first byte picks the kind (a stored message ".aut" with its native header,
// an ".atx" text in UTF-16 or Windows-1252, or an E-MEM list ".emm"), the rest is the file,
// read into a fresh document that is taken over only when the whole file was read. A list
// never holds more than 64 registers; a message that was read is written again and reads
// back the same. Every input ends in success or a refused file, never a crash or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_automation_files fuzz/corpus/automation_files -max_total_time=60
#include "automation/auto_doc.h"
#include "automation/emem_doc.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "fuzz/fuzz_language.h"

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
    if (size == 0)
        return 0;
    MEMFILE file;
    file.SetFileArchiveFlag(1);
    file.Attach(data + 1, int64_t(size - 1));
    switch (data[0] % 3) {
    case 0:
    case 1: {
        const QString path = data[0] % 3 == 0 ? QStringLiteral("/fuzz/message.aut") : QStringLiteral("/fuzz/message.atx");
        AUTO_DOC document;
        if (document.LoadFromFile(path, &file, 0) && !document.LoadedText().isEmpty() &&
            document.LoadedText().size() < (1 << 20)) {
            MEMFILE image;
            image.SetFileArchiveFlag(1);
            AUTO_DOC writer;
            writer.SetLoadedText(document.LoadedText());
            // What was read is written again through the same format and must read back.
            if (writer.StoreMessageTo(image, path, document.LoadedText())) {
                image.Seek(0);
                AUTO_DOC again;
                if (!again.LoadFromFile(path, &image, 0) || again.LoadedText() != document.LoadedText())
                    std::abort();
            }
        }
        break;
    }
    default: {
        EMEM_DOC list;
        if (list.LoadFromFile(QStringLiteral("/fuzz/list.emm"), &file, 0) &&
            (list.Count() < 0 || list.Count() > EMEM_DOC::max_items))
            std::abort();
        break;
    }
    }
    KOBJ::FreeTempList();
    return 0;
}
