// Fuzz target: arbitrary bytes read as a profile file (the video boards' dvr.ini) and one
// value set in it. Every input must end in a text that holds the value, never a read
// outside the input; a second set of the same value changes nothing.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_profile_file fuzz/corpus/profile_file -max_total_time=60
#include "video/profile_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(profile_file_limit))
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString section = QStringLiteral("VideoOutput 1");
    const QString key = QStringLiteral("Mode");
    const QByteArray once = profile_text_set(text, section, key, QStringLiteral("KVEPCRGB.MOD"));
    if (profile_text_get(once, section, key) != QStringLiteral("KVEPCRGB.MOD"))
        std::abort();
    if (profile_text_set(once, section, key, QStringLiteral("KVEPCRGB.MOD")) != once)
        std::abort();
    return 0;
}
