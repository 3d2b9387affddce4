// Fuzz target: arbitrary bytes read as the spelling check's personal word list. Every word
// kept is whole UTF-8 text within the limits, and the list written back reads back the same.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_personal_words fuzz/corpus/personal_words -max_total_time=60
#include "platform/spell_engine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList words = parse_personal_words(bytes);
    if (words.size() > spell_personal_word_limit)
        std::abort();
    for (const QString& word : words)
        if (word.isEmpty() || word.size() > spell_personal_word_length || word.contains(u'\n') || word.contains(u'\r'))
            std::abort();
    if (parse_personal_words(personal_words_bytes(words)) != words)
        std::abort();
    return 0;
}
