// Commands whose names are known now and whose implementations come later: the one list
// of them. Each becomes a row of its table that accepts any arguments and raises
// "command '<name>' is not available yet". When a table brings the real row of a name,
// the real row wins and the placeholder steps aside; take the name out of this list then.
//
// The second list names commands whose rows already stand in their tables with their
// real parameters, kept as data, while their routines are still to come: such a row binds
// to the placeholder routines of its name, which raise the same message. When the part
// that implements one registers its handler, the handler wins; take the name out then.
//
// Every placeholder has a glue and an implementation of its own, so the lookup by routine
// tells them apart and each can name itself.
#include "klang/command_registry.h"
#include "klang/kerror.h"
#include "klang/kval.h"

#include <QString>
#include <QStringView>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace
{

struct PLACEHOLDER {
    int table;
    const char16_t* name;
    const char16_t* help;   // where already known
    uint16_t flags;
};

// clang-format off
constexpr PLACEHOLDER placeholders[] = {
    // Custom typeface utility: its real row has come (editviews/face/face_commands.cpp) and
    // wins; the last of the list stays so that the stepping aside stays exercised.
    {CT_CUSTOM_TYPEFACE, u"cface", nullptr, 0},
};

// Rows with their real parameters whose routines are still to come (none at present).
constexpr std::array<const char16_t*, 0> awaited{};
// clang-format on
constexpr size_t placeholder_count = std::size(placeholders);
constexpr size_t awaited_count = std::size(awaited);

// The routines of a placeholder row (ROWS true) or of an awaited name.
template <bool ROWS, size_t INDEX>
[[noreturn]] void raise_not_available()
{
    if constexpr (ROWS)
        k_error("command '%s' is not available yet", QString::fromUtf16(placeholders[INDEX].name));
    else
        k_error("command '%s' is not available yet", QString::fromUtf16(awaited[INDEX]));
}

template <bool ROWS, size_t INDEX>
void placeholder_routine()
{
    raise_not_available<ROWS, INDEX>();
}

template <bool ROWS, size_t INDEX>
void placeholder_glue(KVAL*, int)
{
    raise_not_available<ROWS, INDEX>();
}

template <bool ROWS, size_t... INDEX>
constexpr std::array<K_GLUE, sizeof...(INDEX)> make_glues(std::index_sequence<INDEX...>)
{
    return {&placeholder_glue<ROWS, INDEX>...};
}

template <bool ROWS, size_t... INDEX>
std::array<K_IMPLEMENTATION, sizeof...(INDEX)> make_routines(std::index_sequence<INDEX...>)
{
    return {k_implementation(&placeholder_routine<ROWS, INDEX>)...};
}

const std::array<K_GLUE, awaited_count>& awaited_glues()
{
    static const std::array<K_GLUE, awaited_count> glues = make_glues<false>(std::make_index_sequence<awaited_count>());
    return glues;
}

const std::array<K_IMPLEMENTATION, awaited_count>& awaited_routines()
{
    static const std::array<K_IMPLEMENTATION, awaited_count> routines =
        make_routines<false>(std::make_index_sequence<awaited_count>());
    return routines;
}

// Any arguments at all, taken as written: whatever the call says, it reaches the glue,
// which gives the one message.
const PARAMETER_TABLE_ENTRY placeholder_params[] = {
    {u"arguments", u"Arguments of the command", PT_ANY | PAR_LIST | PAR_OPTIONAL | PAR_AS_GIVEN | PAR_LAST,
     nullptr, nullptr, nullptr, PARAM_DEFAULT(), 0, nullptr, nullptr},
};

struct PLACEHOLDER_TABLES {
    // Per table number, the rows ending in a row whose name is null.
    std::array<std::vector<COMMAND_TABLE_ENTRY>, command_table_count + 1> rows;
};

PLACEHOLDER_TABLES* build_tables()
{
    static const std::array<K_GLUE, placeholder_count> glues =
        make_glues<true>(std::make_index_sequence<placeholder_count>());
    static const std::array<K_IMPLEMENTATION, placeholder_count> routines =
        make_routines<true>(std::make_index_sequence<placeholder_count>());
    // Never freed: commands that outlive the index may still point at their rows at exit.
    auto* tables = new PLACEHOLDER_TABLES;
    for (size_t i = 0; i < placeholder_count; ++i) {
        const PLACEHOLDER& p = placeholders[i];
        COMMAND_TABLE_ENTRY row{};
        row.name = p.name;
        row.help = p.help;
        row.glue = glues[i];
        row.implementation = routines[i];
        row.parameters = placeholder_params;
        row.flags = uint16_t(p.flags | CMD_LIST_POSITIONAL);
        tables->rows[size_t(p.table)].push_back(row);
    }
    for (auto& table : tables->rows)
        if (!table.empty())
            table.push_back(COMMAND_TABLE_ENTRY{});
    return tables;
}
} // namespace

COMMAND_TABLE_ENTRY* placeholder_command_rows(int number)
{
    static PLACEHOLDER_TABLES* const tables = build_tables();
    if (number < 1 || number > command_table_count)
        return nullptr;
    auto& rows = tables->rows[size_t(number)];
    return rows.empty() ? nullptr : rows.data();
}

bool placeholder_handler(const char16_t* name, K_GLUE* glue, K_IMPLEMENTATION* implementation)
{
    if (!name)
        return false;
    for (size_t i = 0; i < awaited_count; ++i) {
        if (QStringView(name) != QStringView(awaited[i]))
            continue;
        *glue = awaited_glues()[i];
        *implementation = awaited_routines()[i];
        return true;
    }
    return false;
}

bool is_placeholder_routine(K_IMPLEMENTATION routine)
{
    const auto& routines = awaited_routines();
    return routine && std::find(routines.begin(), routines.end(), routine) != routines.end();
}
