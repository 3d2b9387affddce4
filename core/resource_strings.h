// The program's string resources by id: texts that tables name by number (the titles of
// undo steps in the command rows). Each folder registers its own rows from a static
// initialiser; ids are unique across the program.
#pragma once

#include <QString>
#include <cstddef>

struct RESOURCE_STRING {
    unsigned id;
    const char16_t* text;
};

// Rows registered earlier keep their id: a later row of the same id is ignored.
void register_resource_strings(const RESOURCE_STRING* rows, size_t count);
// The text of an id; null when no row has it.
QString resource_string(unsigned id);
