// The library of preset looks: forty groups of eight, named "01-1" to "40-8", each the
// command text of a `look` call. A preset is built by running its text the first time it
// is asked for and kept until the library is released (the main frame's end, the end of
// the run); callers get clones.
#include "model/look.h"
#include "model/look_preset_table.h"

#include "core/errors.h"
#include "klang/execute.h"
#include "klang/kval.h"

#include <array>

namespace
{
constexpr int group_size = 8;

std::array<KOBJ*, preset_look_total>& preset_cache()
{
    static std::array<KOBJ*, preset_look_total> cache{};
    return cache;
}

KOBJ* g_look_library = nullptr;

bool valid_index(int index)
{
    return index >= 0 && index < preset_look_total;
}
} // namespace

int preset_look_count()
{
    return preset_look_total;
}

QString preset_look_name(int index)
{
    if (!valid_index(index))
        return {};
    const int group = index / group_size + 1;
    const int position = index % group_size + 1;
    return QStringLiteral("%1-%2").arg(group, 2, 10, QLatin1Char('0')).arg(position);
}

QString preset_look_text(int index)
{
    return valid_index(index) ? QString::fromUtf16(preset_look_texts[index]) : QString();
}

LOOK* get_preset_look(int index)
{
    if (!valid_index(index))
        return nullptr;
    KOBJ*& cached = preset_cache()[size_t(index)];
    if (!cached) {
        const QString text = preset_look_text(index);
        if (text.isEmpty())
            return nullptr;
        KVAL* result = execute_command_text(text);
        auto* look = result ? dynamic_cast<LOOK*>(k_object_or_null(*result)) : nullptr;
        if (!look)
            return nullptr;
        KOBJ::SetPtr(cached, look);
    }
    auto* copy = static_cast<LOOK*>(cached->Clone());
    copy->AddToTempList();
    return copy;
}

LOOK* find_preset_look(const QString& name)
{
    for (int i = 0; i < preset_look_total; ++i)
        if (preset_look_name(i) == name)
            return get_preset_look(i);
    return nullptr;
}

void release_preset_looks()
{
    for (KOBJ*& cached : preset_cache())
        KOBJ::UnsetPtr(&cached);
    KOBJ::UnsetPtr(&g_look_library);
}

KOBJ* get_look_library()
{
    return g_look_library;
}

void set_look_library(KOBJ* library)
{
    KOBJ::SetPtr(g_look_library, library);
}
