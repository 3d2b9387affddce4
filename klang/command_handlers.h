// Command rows kept as data and bound to their routines by name. A table that holds its
// rows as data (name, help, parameters, flags, undo title) leaves glue and implementation
// empty; the part that implements a command registers a handler under the command's name,
// and the index build binds each such row to it. A name without a handler binds to its
// entry in the placeholder list, which says that the command is not available yet.
#pragma once

#include "klang/command_table.h"

#include <cstddef>
#include <vector>

// One command's row as data.
struct COMMAND_DATA {
    const char16_t* name;
    const char16_t* help;
    const PARAMETER_TABLE_ENTRY* parameters;   // in parameter order, or null
    uint16_t flags;                            // result type and CMD_* flags
    const char16_t* undo_title;                // the undo step's title; null: the command's name
};

// The routines of one command, found by its name.
struct COMMAND_HANDLER {
    const char16_t* name;
    K_GLUE glue;                       // null: the implementation takes no arguments
    K_IMPLEMENTATION implementation;
};
#define COMMAND_HANDLER_ROW(NAME, GLUE, ROUTINE) {NAME, GLUE, k_implementation(ROUTINE)}

// The rows of a table made from its data, ending in a row whose name is null, with glue
// and implementation left for the binding. Each undo title gets the string id
// first_title_id + its row's index. The rows live for the whole run.
COMMAND_TABLE_ENTRY* make_command_rows(const COMMAND_DATA* data, size_t count, unsigned first_title_id);

// A table's rows made from its data (make_command_rows), registered under the table's
// number (register_command_rows), and the handlers of its commands: what a part that adds
// a table of its own commands registers.
void register_command_table(int number, const COMMAND_DATA* data, size_t count, unsigned first_title_id,
                            const COMMAND_HANDLER* handlers);
template <size_t COUNT>
void register_command_table(int number, const COMMAND_DATA (&data)[COUNT], unsigned first_title_id,
                            const COMMAND_HANDLER* handlers)
{
    register_command_table(number, data, COUNT, first_title_id, handlers);
}

// A block of handlers ending in a row whose name is null; called from the registrations of
// the part that implements the commands (see klang/klang_registrations.h), before the
// language starts.
void register_command_handlers(const COMMAND_HANDLER* handlers);
// The blocks registered so far, in the order they came.
std::vector<const COMMAND_HANDLER*> registered_command_handlers();

// Fills glue and implementation of a row that has none: from the registered handler of
// its name, else from the placeholder awaiting that name. False when there is neither;
// two handlers for one name are a program error.
bool bind_command_row(COMMAND_TABLE_ENTRY& row);
