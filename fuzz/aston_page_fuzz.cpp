// Fuzz target: arbitrary bytes as an Aston page: the first two bytes split the rest into a
// "page_header" (colour and font records, the background's name) and a "DC0" (field
// records and text codes). The command lines it makes are never run: each is cut into the
// language's tokens, and must be one statement without a lexical error (a name or a text
// from the page that ended the statement or began another would steer what runs).
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_aston_page fuzz/corpus/aston_page -max_total_time=60
#include "fileio/aston_page.h"
#include "fuzz_statement.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t split = std::min<size_t>(size - 2, size_t(data[0]) << 8 | data[1]);
    const QByteArray header(reinterpret_cast<const char*>(data + 2), qsizetype(split));
    const QByteArray dc0(reinterpret_cast<const char*>(data + 2 + split), qsizetype(size - 2 - split));
    int lines = 0;
    ASTON_PAGE_HOOKS hooks;
    hooks.mapped_typeface = [](const QString& font) { return font; };
    hooks.remember_mapping = [](const QString&, const QString&) {};
    hooks.run_line = [&lines](const QString& line) {
        fuzz_expect_one_statement(line);
        ++lines;
    };
    ASTON_PAGE_CONVERTER converter(hooks);
    converter.ReadHeader(nullptr, header);
    converter.ConvertFields(dc0);
    (void)aston_bare_file_name(converter.BackgroundName());
    return 0;
}
