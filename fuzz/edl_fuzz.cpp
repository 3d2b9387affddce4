// Fuzz target: arbitrary bytes read as an edit decision list, event by event, as the import
// reads it (Windows-1252 text, any line ends). Every call must keep to the text, keep at
// most ten lines of an event, and move on, so that the walk always ends; each event is
// asked whether it is on the graphic's reel both ways.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_edl fuzz/corpus/edl -max_total_time=60
#include "effects/edl_import.h"
#include "platform/codepage.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = cp1252_to_unicode(reinterpret_cast<const char*>(data), qsizetype(size));
    EDL_EVENT records;
    qsizetype position = 0;
    for (;;) {
        const qsizetype before = position;
        const int count = ReadEdl(text, position, records);
        if (count < 0 || count > edl_event_lines || position < before || position > text.size())
            std::abort();
        if (count == 0) {
            if (position != text.size())
                std::abort();
            break;
        }
        if (position == before)
            std::abort();
        (void)edl_has_reel(records.data(), count, QString());
        (void)edl_has_reel(records.data(), count, records[0].reel);
    }
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype before = at;
        (void)edl_next_token(text, at, (before & 1) != 0);
        if (at > text.size() || (at == before && at < text.size()))
            std::abort();
        const qsizetype next = edl_find_event(text, at);
        if (next >= 0 && (next < at || next > text.size()))
            std::abort();
    }
    return 0;
}
