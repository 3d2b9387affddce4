// A list of commands whose names are known and whose implementations come later, made
// into rows of their tables: each row accepts any arguments and raises "command '<name>'
// is not available yet". The program makes its rows from its own list
// (awaited_routines.cpp); a list may be empty, and tests make rows from lists of
// their own through the same path.
//
// Every entry has a glue and an implementation of its own (one instance of the templates
// below per entry), so the lookup by routine tells them apart and each can name itself.
#pragma once

#include "klang/command_registry.h"
#include "klang/kerror.h"
#include "klang/kval.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct UNAVAILABLE_COMMAND {
    int table;
    const char16_t* name;
    const char16_t* help;   // where already known
    uint16_t flags;
};

namespace unavailable_detail
{
inline const char16_t* name_of(const UNAVAILABLE_COMMAND& entry)
{
    return entry.name;
}
inline const char16_t* name_of(const char16_t* name)
{
    return name;
}

template <const auto& LIST, size_t INDEX>
[[noreturn]] void raise_not_available()
{
    k_error("command '%s' is not available yet", QString::fromUtf16(name_of(LIST[INDEX])));
}

template <const auto& LIST, size_t INDEX>
void routine()
{
    raise_not_available<LIST, INDEX>();
}

template <const auto& LIST, size_t INDEX>
void glue(KVAL*, int)
{
    raise_not_available<LIST, INDEX>();
}

template <const auto& LIST, size_t... INDEX>
std::array<K_GLUE, sizeof...(INDEX)> make_glues(std::index_sequence<INDEX...>)
{
    return {&glue<LIST, INDEX>...};
}

template <const auto& LIST, size_t... INDEX>
std::array<K_IMPLEMENTATION, sizeof...(INDEX)> make_routines(std::index_sequence<INDEX...>)
{
    return {k_implementation(&routine<LIST, INDEX>)...};
}
} // namespace unavailable_detail

// The glues and routines of the entries of a list (PLACEHOLDERs or bare names), in list
// order.
template <const auto& LIST>
const std::array<K_GLUE, LIST.size()>& unavailable_glues()
{
    static const std::array<K_GLUE, LIST.size()> glues =
        unavailable_detail::make_glues<LIST>(std::make_index_sequence<LIST.size()>());
    return glues;
}

template <const auto& LIST>
const std::array<K_IMPLEMENTATION, LIST.size()>& unavailable_routines()
{
    static const std::array<K_IMPLEMENTATION, LIST.size()> routines =
        unavailable_detail::make_routines<LIST>(std::make_index_sequence<LIST.size()>());
    return routines;
}

// The rows a list makes, per table number.
struct UNAVAILABLE_ROWS {
    // The rows of a table, ending in a row whose name is null; null for a table the list
    // has no entry for, or a number outside the tables.
    COMMAND_TABLE_ENTRY* Rows(int number);

    std::array<std::vector<COMMAND_TABLE_ENTRY>, command_table_count + 1> rows;
};

// The rows of count entries, the i-th with glues[i] and routines[i]. An entry of a table
// number outside the tables is a program error.
UNAVAILABLE_ROWS* make_unavailable_rows(const UNAVAILABLE_COMMAND* list, size_t count, const K_GLUE* glues,
                                        const K_IMPLEMENTATION* routines);

// The rows of a list, made once and never freed: commands that outlive an index may still
// point at their rows at exit.
template <const auto& LIST>
UNAVAILABLE_ROWS* unavailable_rows_of()
{
    static UNAVAILABLE_ROWS* const rows = make_unavailable_rows(LIST.data(), LIST.size(),
                                                                unavailable_glues<LIST>().data(),
                                                                unavailable_routines<LIST>().data());
    return rows;
}
