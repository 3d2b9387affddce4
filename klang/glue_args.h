// Private to the command tables' glue: reading the bound cells a glue hands on to its
// implementation, storing a new object as the result, and the one shape of a table row.
#pragma once

#include "core/kobj.h"
#include "klang/kval.h"

namespace glue
{
// A switch is on when it was given a non-zero value; an empty cell is off.
inline bool switch_arg(const KVAL& cell)
{
    return cell.type != KT::UNDEF && k_int(cell) != 0;
}

// A cell left empty (its parameter not given and without a default) gives the fallback.
inline int32_t int_arg(const KVAL& cell, int32_t fallback)
{
    return cell.type == KT::UNDEF ? fallback : k_int(cell);
}

inline double real_arg(const KVAL& cell, double fallback)
{
    return cell.type == KT::UNDEF ? fallback : k_real(cell);
}

inline QString text_arg(const KVAL& cell)
{
    return cell.type == KT::UNDEF ? QString() : k_text(cell);
}

// A list parameter takes list_count cells, or one empty cell when it has no values, so
// the parameter after a list that starts at cells[first] is at the index returned.
inline int after_list(int first, int list_count)
{
    return first + (list_count > 0 ? list_count : 1);
}

// A new object as the result: held while the cell lets go of its argument, then kept by
// the cell's count alone.
inline void store_object(KOBJ* object, KVAL& cell)
{
    KPTR<KOBJ> hold(object);
    k_set_object(object, cell);
}
} // namespace glue

// A command row from its glue and routine; title, category and the fields the index
// build sets start at zero.
#define COMMAND_ROW(NAME, HELP, GLUE, ROUTINE, PARAMS, FLAGS) \
    {NAME, HELP, GLUE, k_implementation(ROUTINE), PARAMS, uint16_t(FLAGS), 0, 0, 0, 0, nullptr}
