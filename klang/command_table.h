// The static records of the command tables: the command row (name, help, glue,
// implementation, parameters, flags), the parameter row and the choice row
// (core/choice.h), with every flag bit. Each command table is an array of command rows
// ending in a row whose name is null; each parameter table ends with the row that
// carries PAR_LAST.
//
// Command rows are mutable data: the index build writes their scope and command fields.
#pragma once

#include "core/choice.h"

#include <cstdint>

struct KVAL;
class KCOMMAND;
class KPARAM;
class KOBJ;

// ---- routine types ----

// Unpacks the bound argument cells, calls the implementation and leaves the result in
// cells[0]. list_count is the number of values the list parameter took.
using K_GLUE = void (*)(KVAL* cells, int list_count);
// Implementations have signatures of their own; a row keeps them under one type, and the
// glue (or the executor, for a row without glue) calls them with their real type.
using K_IMPLEMENTATION = void (*)();
template <class ROUTINE>
K_IMPLEMENTATION k_implementation(ROUTINE routine)
{
    return reinterpret_cast<K_IMPLEMENTATION>(routine);
}
// 1 valid, 0 invalid; may replace the value.
using K_VALIDATOR = int (*)(KVAL& value, KPARAM* param);
// Fills the cell with the parameter's default.
using K_DEFAULT_ROUTINE = void (*)(KVAL& value, KPARAM* param);

// ---- value type codes of parameters and command results (bits 0-2) ----
inline constexpr uint32_t PT_INT = 0;
inline constexpr uint32_t PT_REAL = 1;
inline constexpr uint32_t PT_TEXT = 2;
inline constexpr uint32_t PT_CHOICE = 3;
inline constexpr uint32_t PT_OBJECT = 4;
inline constexpr uint32_t PT_ANY = 5;       // the whole cell is handed over
inline constexpr uint32_t PT_NAME = 6;      // text naming something (a new variable...)
inline constexpr uint32_t PT_INVALID = 7;   // "Invalid parameter type!!" when mapped
inline constexpr uint32_t PT_MASK = 0x07;

// ---- command flags ----
inline constexpr uint16_t CMD_SECRET = 0x10;            // not offered when stepping names
inline constexpr uint16_t CMD_UNDOABLE = 0x20;          // a run is one undo step of its own
inline constexpr uint16_t CMD_NO_LEARN = 0x40;          // the command dialog does not learn it
inline constexpr uint16_t CMD_UNDO_MACRO = 0x80;        // the undo step's macro mark
inline constexpr uint16_t CMD_STATEMENT = 0x100;        // run by the compiler while compiling
inline constexpr uint16_t CMD_VALUE = 0x200;            // working action only through its arguments
inline constexpr uint16_t CMD_OWN_RESULT = 0x400;       // manages the frame's result itself
inline constexpr uint16_t CMD_LIST_POSITIONAL = 0x1000; // the list takes keyword and option words too

// ---- parameter type flags ----
inline constexpr uint32_t PAR_SECRET = 0x10;
inline constexpr uint32_t PAR_LINES = 0x20;            // a real in text lines, scaled to world units
inline constexpr uint32_t PAR_ALWAYS_WRITTEN = 0x40;   // written into command text even at its default
inline constexpr uint32_t PAR_LAST = 0x100;            // last row of the parameter table
inline constexpr uint32_t PAR_LIST = 0x200;            // takes a run of values (the first one counts)
inline constexpr uint32_t PAR_SWITCH = 0x400;          // "-name": only 0 or 1
inline constexpr uint32_t PAR_CONST_DEFAULT = 0x800;   // the default is the row's constant
inline constexpr uint32_t PAR_TEXT_DEFAULT = 0x1000;   // the default is the row's text, evaluated
inline constexpr uint32_t PAR_AS_GIVEN = 0x2000;       // taken as written: not evaluated or checked
inline constexpr uint32_t PAR_KEEP = 0x4000;           // the default is the value of the last call
inline constexpr uint32_t PAR_FILE = 0x80000;
inline constexpr uint32_t PAR_LASTFILE = 0x100000;
inline constexpr uint32_t PAR_NEWFILE = 0x200000;
// Where the command dialog puts the parameter (0: the next row down).
inline constexpr uint32_t PAR_POS_NEW_COLUMN = 0x2000000;
inline constexpr uint32_t PAR_POS_NEW_PAGE = 0x4000000;
inline constexpr uint32_t PAR_POS_SKIP_ONE = 0x8000000;
inline constexpr uint32_t PAR_POS_SKIP_TWO = 0xC000000;
inline constexpr uint32_t PAR_POS_MASK = 0xE000000;
inline constexpr uint32_t PAR_OPTIONAL = 0x20000000;
inline constexpr uint32_t PAR_ARRAY = 0x40000000;
inline constexpr uint32_t PAR_DIRECTORY = 0x80000000;

// ---- choice row flags (the choice row itself is CHOICE_TABLE_ENTRY, core/choice.h) ----
inline constexpr uint16_t CHOICE_LAST = CHOICE_TABLE_ENTRY::end_flag;
inline constexpr uint16_t CHOICE_SECRET = CHOICE_TABLE_ENTRY::secret_flag;

// ---- scopes of command lists ----
inline constexpr uint8_t SCOPE_GLOBAL = 1;
inline constexpr uint8_t SCOPE_LOCAL = 2;
inline constexpr uint8_t SCOPE_K_PROGRAM = 4;
inline constexpr uint8_t SCOPE_BUILT_IN = 5;

// A parameter's default as the row states it: an integer constant (PAR_CONST_DEFAULT), or
// a text (PAR_TEXT_DEFAULT, or any text parameter): a system-variable name such as
// "@node", an expression, or "null". Either form may be written in a row.
struct PARAM_DEFAULT {
    int32_t value = 0;
    const char16_t* text = nullptr;

    constexpr PARAM_DEFAULT() = default;
    constexpr PARAM_DEFAULT(int32_t constant) : value(constant) {}
    constexpr PARAM_DEFAULT(const char16_t* default_text) : text(default_text) {}
};

// The dialog layout of a user parameter (made by the parameter statement).
struct PARAM_DIALOG_LAYOUT;

struct PARAMETER_TABLE_ENTRY {
    const char16_t* name;               // the keyword of the keyword and option forms
    const char16_t* help;               // the command dialog's prompt
    uint32_t type_flags;                // PT_* in bits 0-2, PAR_* flags
    K_VALIDATOR validator;              // further check after the type checks, or null
    const CHOICE_TABLE_ENTRY* choices;  // the keywords of a choice parameter, or null
    K_DEFAULT_ROUTINE default_routine;  // or null
    PARAM_DEFAULT default_value;
    uint32_t class_code;                // K class tag an object must be a kind of (0 any);
                                        // a user file parameter's file kind
    const char16_t* alternative_name;   // a second keyword, or null
    PARAM_DIALOG_LAYOUT* dialog_layout; // only in rows of user parameters

    uint32_t Type() const { return type_flags & PT_MASK; }
    bool IsLast() const { return (type_flags & PAR_LAST) != 0; }
};

struct COMMAND_TABLE_ENTRY {
    const char16_t* name;               // lower-case letters, digits, '_'; unique over all tables
    const char16_t* help;               // one-line help text
    K_GLUE glue;                        // null: the implementation takes no arguments
    K_IMPLEMENTATION implementation;    // also the key of find_command_by_routine
    const PARAMETER_TABLE_ENTRY* parameters;  // in parameter order, or null
    uint16_t flags;                     // PT_* result type in bits 0-2, CMD_* flags
    uint32_t display_name;              // string id of the undo step's title; 0 none
    uint32_t category;                  // a category bit set; no behaviour
    uint8_t scope;                      // SCOPE_BUILT_IN for static rows, set by the index build
    uint8_t definition_scope;           // where definitions made while it runs go; 0 in static rows
    KCOMMAND* command;                  // the run-time command (not counted), set by the index build

    uint32_t ResultType() const { return flags & PT_MASK; }
    bool IsSecret() const { return (flags & CMD_SECRET) != 0; }
};
