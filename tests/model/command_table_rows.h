// What the tests of the command tables' rows share: the table a row stands in.
#pragma once

#include "klang/command_registry.h"
#include "klang/command_table.h"

namespace command_rows
{
// The table a row stands in, by the registered tables; 0 where none holds it.
inline int table_of(const COMMAND_TABLE_ENTRY* row)
{
    for (const COMMAND_TABLE_REF& table : registered_command_tables())
        for (const COMMAND_TABLE_ENTRY* at = table.rows; at && at->name; ++at)
            if (at == row)
                return table.number;
    return 0;
}
} // namespace command_rows
