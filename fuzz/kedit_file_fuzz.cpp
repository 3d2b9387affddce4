// Fuzz target: arbitrary bytes read as a macro file into the macro window's text, then
// written back as the window saves it. The text read must come back exactly from the bytes
// written, in whichever form they were written, and the window's limit is never passed.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_kedit_file fuzz/corpus/kedit_file -max_total_time=60
#include "editviews/kedit/kedit_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(kedit_max_size))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const KEDIT_FILE_TEXT read = kedit_text_from_bytes(bytes);
    if (read.text.contains(u'\r'))
        std::abort();
    for (const bool crlf : {false, true}) {
        const QByteArray written = kedit_bytes_from_text(read.text, crlf);
        if (kedit_text_from_bytes(written).text != read.text)
            std::abort();
    }
    return 0;
}
