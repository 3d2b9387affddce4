// The command registry: the fourteen command tables, the sorted name index built once at
// start-up (COMMAND_INDEX), and the lookups the language uses: a command by name (exact,
// or the nearest name after or before one, for stepping through names in the command
// bar), by implementation routine, the display name that titles a command's undo step,
// the command bar's line runner and the release of a held working action (do_btn).
//
// Names compare with natural_compare_nocase: case-insensitive, digit runs by value, so
// "x2" sorts before "x10". Each table registers itself from its floor's registrations; a
// row whose routines a floor above brings binds, until they come, to the routines of
// awaited_routines.cpp, which answer "command '<name>' is not available yet".
#pragma once

#include "klang/command_table.h"

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

class KNODE;
class KCOMMAND;

// The fourteen command tables, in the order of the table list (the order in which the
// lookup by routine walks them).
enum COMMAND_TABLE_NUMBER : int {
    CT_CUSTOM_TYPEFACE = 1,   // custom typeface utility
    CT_BASELINE_CURVES = 2,
    CT_EFFECTS = 3,           // effects, sequences and motions
    CT_AUTOMATION = 4,        // automation and database link
    CT_MACRO_SYSTEM = 5,      // macro language and system
    CT_TITLE_MODEL = 6,
    CT_HARDWARE = 7,          // hardware settings
    CT_GEOMETRY = 8,          // geometry objects
    CT_FILES_WINDOWS = 9,     // files, windows and system
    CT_PREFERENCE = 10,       // preference object
    CT_FILE_UTILITIES = 11,   // file and drive utilities
    CT_STYLES = 12,
    CT_UNDO = 13,
    CT_FUNCTIONS = 14,        // colours, numbers and diagnostics
};
inline constexpr int command_table_count = 14;

// Called once per table, from the registrations of the table's floor. A second
// table for the same number is reported when the index is built.
void register_command_table(int number, COMMAND_TABLE_ENTRY* rows);
// A further block of rows of a table whose rows live in several source files (the
// macro and system table grows with every part of the language). Blocks follow the
// table's own rows, ordered by the name of their first row so the order never depends
// on the order in which files register.
void register_command_rows(int number, COMMAND_TABLE_ENTRY* rows);

// One table as the index build takes it. Placeholder rows give way to a real row of the
// same name; two real rows of one name are a program error.
struct COMMAND_TABLE_REF {
    int number = 0;
    COMMAND_TABLE_ENTRY* rows = nullptr;   // ends with a row whose name is null
    bool placeholder = false;
};
// The registered tables in table order, each table's placeholder rows after its own.
std::vector<COMMAND_TABLE_REF> registered_command_tables();
// The number of the registered table that holds the row (a block of rows counts with its
// table, placeholder rows too); 0 for a row of no table (a user command's own).
int command_table_of(const COMMAND_TABLE_ENTRY* row);

// The placeholder rows of a table (ending in a row whose name is null), or null.
COMMAND_TABLE_ENTRY* unavailable_command_rows(int number);
// A row that stands in its table with its real parameters but whose routines are still to
// come binds to the placeholder routines of its name: false when the list awaits no such
// name. The placeholder routines raise "command '<name>' is not available yet".
bool awaited_routine(const char16_t* name, K_GLUE* glue, K_IMPLEMENTATION* implementation);
bool is_awaited_routine(K_IMPLEMENTATION routine);

// The sorted index of every built-in row, with the built-in command list: a KNODE whose
// children are the KCOMMANDs of all rows in index order, each with one KPARAM child per
// parameter row. Rows kept as data are bound to their routines by name first
// (command_handlers.h). Faulty tables (duplicate names, a row without name or implementation, a
// parameter table without its last row within 255 rows) are a program error.
class COMMAND_INDEX {
public:
    // The list is the node that receives the commands; null: the index makes its own.
    explicit COMMAND_INDEX(const std::vector<COMMAND_TABLE_REF>& tables, KNODE* list = nullptr);
    ~COMMAND_INDEX();
    COMMAND_INDEX(const COMMAND_INDEX&) = delete;
    COMMAND_INDEX& operator=(const COMMAND_INDEX&) = delete;

    // direction 0: the command of exactly that name. 1 or 2: the first command not secret
    // whose name sorts after the name; -1 or -2: the last not secret one before it. With
    // 2 and -2 a name that is in the index is stepped over; 1 and -1 return it as found.
    // An empty name: 0 nothing, 2 the first command, -2 the last, -1 at most row 0.
    KCOMMAND* Find(const QString& name, int direction) const;
    // The command of the first row, in table order, whose implementation is the routine.
    KCOMMAND* FindByRoutine(K_IMPLEMENTATION routine) const;
    // Takes the rows' routines again after a row was bound to another one (the lookup by
    // routine reads them from a copy sorted by routine).
    void RoutinesChanged();

    int Count() const { return int(m_rows.size()); }
    COMMAND_TABLE_ENTRY* Row(int index) const;   // null outside 0..Count()-1
    KNODE* CommandList() const { return m_list; }
    // True for a row that came from the placeholder list or is bound to its routines.
    bool IsPlaceholder(const COMMAND_TABLE_ENTRY* row) const;

private:
    std::vector<COMMAND_TABLE_ENTRY*> m_rows;        // sorted by name
    std::vector<COMMAND_TABLE_ENTRY*> m_table_rows;  // the same rows in table order
    std::vector<const COMMAND_TABLE_ENTRY*> m_placeholders;  // sorted by address
    // Each row's routine with its place in table order, sorted by routine and place.
    std::vector<std::pair<uintptr_t, uint32_t>> m_by_routine;
    KNODE* m_list = nullptr;
    bool m_owns_list = false;
};

// Builds the index from the registered tables (or from the given ones), makes the
// command objects in the static built-in list and installs the error path's command
// lookups. A second call without destroy_command_index does nothing.
void create_command_index();
void create_command_index(const std::vector<COMMAND_TABLE_REF>& tables);
// Frees the index; the commands go with the emptied list.
void destroy_command_index();
// The index; null before create_command_index.
COMMAND_INDEX* command_index();

// The command of the first row whose implementation is the routine, or null.
KCOMMAND* find_command_by_routine(K_IMPLEMENTATION routine);
// Whoever binds a row of the index to another routine (a test's stand-in, and putting the
// program's back) says so here, so that the lookup by routine finds the row by its new one.
void command_routines_changed();
template <class ROUTINE>
KCOMMAND* find_command_by_routine(ROUTINE routine)
{
    return find_command_by_routine(k_implementation(routine));
}

// The nearest command in the direction over the built-in index, the local user commands
// and the global user commands together. For direction 0 a built-in command wins over a
// user command of the same name.
COMMAND_TABLE_ENTRY* find_command_row(const QString& name, int direction);
// The command a name calls: the built-in index, then the local commands of the running
// programs, the global user commands and the loaded K programs; exact, case-insensitive.
KCOMMAND* find_command(const QString& name);
// The undo-step title: the row's display-name string when it has one that is not empty,
// else the command's name; empty when no command has the name.
QString command_display_name(const QString& name);
// The command bar's Page Up/Page Down: the name of find_command_row over the leading run
// of name characters of the text, or empty.
QString step_command_name(const QString& text, int direction);

// The command bar's Enter: a non-empty text becomes the last command line; a non-empty
// last line is learned while recording and run as a command-bar program.
void run_command_line(const QString& text);
QString last_command_line();
// Forgets the last line, as a fresh start has none.
void clear_last_command_line();

// The macro player's step grant: 0 nothing held back, 1 a working action is held back, 2
// the held action is released.
int step_grant();
void set_step_grant(int grant);
// Releases a held working action: grant 0 is the program error "do_btn called
// unexpectedly"; otherwise the grant becomes 2 and the frame's actions run again.
void do_btn();

// The language's value type (KT::INT, DOUBLE, STRING, ENUM, OBJ, KVAL) of a parameter's
// or result's type code; 7 raises "Invalid parameter type!!".
int param_value_type(uint32_t type_flags);

// What the registry needs of the parts built after it: user command lists, learning, the
// compiler and the macro player. Unset: no user commands, nothing learned or run.
struct COMMAND_REGISTRY_HOOKS {
    // The user command of a scope (SCOPE_LOCAL with the outer programs' lists, SCOPE_GLOBAL,
    // SCOPE_K_PROGRAM) by the directions of the list search; null when none.
    KCOMMAND* (*find_user_command)(const QString& name, int scope, int direction) = nullptr;
    bool (*recording)() = nullptr;
    void (*learn_line)(const QString& line) = nullptr;
    // Compiles and starts the text as a command-bar program (mode 1).
    void (*run_command_bar_program)(const QString& text) = nullptr;
    // Runs the current frame's actions again (the macro player's second pass).
    void (*run_frame_actions)() = nullptr;
};
void set_command_registry_hooks(const COMMAND_REGISTRY_HOOKS& hooks);
const COMMAND_REGISTRY_HOOKS& command_registry_hooks();
