// The statements of the macro and system command table: the control statements and the
// variable declarations, which the compiler runs while it compiles (CMD_STATEMENT). Their
// glue hands the bound cells to the compile-time routines (klang/compiler.h, klang/ksym.h).
// The other rows of the table come with their implementations.
#include "klang/builtins.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/execute.h"
#include "klang/action.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/klang_registrations.h"
#include "klang/ksym.h"
#include "klang/macro_player.h"
#include "klang/object_text.h"
#include "klang/kval.h"
#include "klang/kparam.h"
#include "klang/user_commands.h"

#include <QStringList>

namespace
{
// Connects the keywords of the macro language to the routines that carry them out. A row of
// macro_system_rows pairs a keyword with a glue function, a routine address, a parameter table and
// flags; the glue converts the bound cells and calls the routine. Control statements receive
// ACTION pointers taken from the cells, while `global`, `local` and `scope` collect names and meet
// in declare_variables. register_statement_commands hands the table over first and then installs
// declaration_action, which looks up `scope` in the registry when it is asked for an action.
constexpr uint16_t STATEMENT = CMD_STATEMENT | CMD_OWN_RESULT | uint16_t(PT_INT);

// A value that came from the parameter's default carries this flag.
constexpr uint8_t default_value_flag = 0x40;

// An argument taken as written: the action it refers to, or null when it was left out.
ACTION* given_action(const KVAL& cell)
{
    // A parameter left out still has a cell, filled from its default, so this test comes before
    // the type is looked at. A bare `return` has the default 0 and gives null here, whatever the
    // cell holds.
    if (cell.flags & default_value_flag)
        return nullptr;
    // The operands must stay in this order: payload.obj has a meaning for an OBJ cell alone, and
    // IsKindOf needs a non-null object. A cell of another kind also gives null, so the compile_
    // routines cannot tell it from an argument left out.
    if (cell.type != KT::OBJ || !cell.payload.obj || !cell.payload.obj->IsKindOf(SERIAL_CLASS_OF(ACTION)))
        return nullptr;
    return static_cast<ACTION*>(cell.payload.obj);
}

QStringList names_of(const KVAL* cells, int count)
{
    QStringList names;
    for (int i = 0; cells && i < count; ++i)
        names.append(k_string(cells[i]));
    return names;
}

void glue_break(KVAL*, int) { compile_break(); }
void glue_continue(KVAL*, int) { compile_continue(); }
void glue_end(KVAL*, int) { compile_end(); }
void glue_noswap(KVAL*, int) { compile_noswap(); }
// cells[0] is read without a look at the cell count. That rests on if_params, which declares
// exactly one parameter, so glue and parameter table must change together.
void glue_if(KVAL* cells, int) { compile_if(given_action(cells[0])); }
void glue_else(KVAL* cells, int) { compile_else(given_action(cells[0])); }
void glue_elseif(KVAL* cells, int) { compile_elseif(given_action(cells[0])); }
// The cell numbers are the positions in for_params: 0 is init, 1 is test, 2 is incr. Each one is
// converted by itself, so one can be null while the others are not.
void glue_for(KVAL* cells, int)
{
    compile_for(given_action(cells[0]), given_action(cells[1]), given_action(cells[2]));
}
void glue_while(KVAL* cells, int) { compile_while(given_action(cells[0])); }
void glue_loop(KVAL* cells, int) { compile_loop(given_action(cells[0])); }
void glue_return(KVAL* cells, int) { compile_return(given_action(cells[0])); }

// Declared ahead because the glue below calls them before their bodies. Both live in the unnamed
// namespace, so no header can declare them, unlike cmd_scope.
void cmd_global(const QStringList& names);
void cmd_local(const QStringList& names);

void glue_global(KVAL* cells, int list_count) { cmd_global(names_of(cells, list_count)); }
void glue_local(KVAL* cells, int list_count) { cmd_local(names_of(cells, list_count)); }
// The range takes cells[0], so the names start one cell later. For the range local and the names a
// and b, list_count is 2, cells[0] holds KSCOPE_LOCAL and the names come from cells[1] and
// cells[2].
void glue_scope(KVAL* cells, int list_count) { cmd_scope(k_int(cells[0]), names_of(cells + 1, list_count)); }

void cmd_global(const QStringList& names)
{
    // The key made from the routine's own address tells declare_variables which command is asking.
    // The last argument, 0, equals the position of `variables` in global_params; cmd_scope passes
    // 1, its names being the second parameter.
    declare_variables(KSCOPE_GLOBAL, names, k_routine_key(&cmd_global), 0);
}
void cmd_local(const QStringList& names)
{
    declare_variables(KSCOPE_LOCAL, names, k_routine_key(&cmd_local), 0);
}

// clang-format off
const CHOICE_TABLE_ENTRY scope_range_choices[] = {
    {u"global", KSCOPE_GLOBAL, nullptr, 0},
    {u"local", KSCOPE_LOCAL, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

// given_action depends on PAR_AS_GIVEN. It accepts nothing but an ACTION object, so an argument
// that arrived as a computed number would be treated as left out.
constexpr uint32_t AS_WRITTEN = PT_INT | PAR_AS_GIVEN;

// The tables are passed on as bare pointers without a count, so PAR_LAST on the final entry marks
// the end. An entry added behind it must take the flag over. The test has no default value, unlike
// the parameters of `else`, `loop` and `return`.
const PARAMETER_TABLE_ENTRY if_params[] = {
    {u"test", u"Test expression", AS_WRITTEN | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY elseif_params[] = {
    {u"test", u"Test expression", AS_WRITTEN | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY while_params[] = {
    {u"test", u"Test expression", AS_WRITTEN | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY else_params[] = {
    {u"command", u"Command to execute", AS_WRITTEN | PAR_SECRET | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr,
     nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY for_params[] = {
    {u"init", u"Initial expression", AS_WRITTEN, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"test", u"Test expression", AS_WRITTEN, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"incr", u"Increment expression", AS_WRITTEN | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
// Leaving the count out does not mean zero repeats at this level: the cell is flagged as a
// default, so compile_loop receives null and not the 0 given here.
const PARAMETER_TABLE_ENTRY loop_params[] = {
    {u"count", u"Number of times to repeat", AS_WRITTEN | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY return_params[] = {
    {u"expression", u"Value to return", AS_WRITTEN | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// PAR_OPTIONAL allows the command without names; names_of then returns an empty list and
// declare_variables is still called with it.
const PARAMETER_TABLE_ENTRY global_params[] = {
    {u"variables", u"Variables to declare", PT_NAME | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr,
     {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY local_params[] = {
    {u"variables", u"Variables to declare", PT_NAME | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr,
     {}, 0, nullptr, nullptr},
};
// The range comes first and has no default. Its keyword is looked up in scope_range_choices, so
// k_int in glue_scope reads KSCOPE_GLOBAL or KSCOPE_LOCAL. declaration_action builds its arguments
// in this same order.
const PARAMETER_TABLE_ENTRY scope_params[] = {
    {u"range", u"Scope of the variables", PT_CHOICE, nullptr, scope_range_choices, nullptr, {}, 0, nullptr, nullptr},
    {u"variables", u"Variables to declare", PT_NAME | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr,
     {}, 0, nullptr, nullptr},
};

// The array has no stored size; the all-null row ends it, so new rows go above that one. The
// routine column also identifies a command: declaration_action finds `scope` by &cmd_scope, and
// the keys given to declare_variables are made from the same addresses as the rows. `free` and
// `system` stand among the statements but lack CMD_STATEMENT. `exit`, `objds` and `play` have no
// parameters and a null glue.
COMMAND_TABLE_ENTRY macro_system_rows[] = {
    COMMAND_ROW(u"break", u"Break out of the current while, for, or loop block", glue_break, &compile_break, nullptr, STATEMENT),
    COMMAND_ROW(u"continue", u"Go to the top of the current while, for or loop block", glue_continue, &compile_continue, nullptr, STATEMENT),
    COMMAND_ROW(u"end", u"End a loop, if, for, while or command block", glue_end, &compile_end, nullptr, STATEMENT),
    COMMAND_ROW(u"noswap", u"Keep a command loaded in memory", glue_noswap, &compile_noswap, nullptr, STATEMENT | CMD_SECRET),
    COMMAND_ROW(u"if", u"Execute a block of commands if test is true (non-zero)", glue_if, &compile_if, if_params, STATEMENT),
    COMMAND_ROW(u"else", u"Execute a block of commands if if condition false", glue_else, &compile_else, else_params, STATEMENT),
    COMMAND_ROW(u"elseif", u"Start a new if block", glue_elseif, &compile_elseif, elseif_params, STATEMENT),
    COMMAND_ROW(u"for", u"Iteratively execute a block of commands", glue_for, &compile_for, for_params, STATEMENT),
    COMMAND_ROW(u"while", u"Loop while a condition is true (non-zero)", glue_while, &compile_while, while_params, STATEMENT),
    COMMAND_ROW(u"loop", u"Repeat a block of commands a fixed number of times", glue_loop, &compile_loop, loop_params, STATEMENT),
    COMMAND_ROW(u"return", u"Stop playback of the current macro or command", glue_return, &compile_return, return_params, STATEMENT),
    COMMAND_ROW(u"command", u"Create a new Kavo command", glue_command, &cmd_command, command_statement_params, STATEMENT),
    COMMAND_ROW(u"parameter", u"Define a parameter to a command", glue_parameter, &parameter_statement_routine, parameter_statement_params, STATEMENT),
    COMMAND_ROW(u"choice", u"Define a choice list", glue_choice, &choice_statement_routine, choice_statement_params, STATEMENT),
    COMMAND_ROW(u"global", u"Declare global variables", glue_global, &cmd_global, global_params, STATEMENT),
    COMMAND_ROW(u"local", u"Declare local variables", glue_local, &cmd_local, local_params, STATEMENT),
    COMMAND_ROW(u"scope", u"Set scope range for a list of variables", glue_scope, &cmd_scope, scope_params, STATEMENT | CMD_SECRET),
    {u"free", u"Free up system memory by deleting macro variables and commands", glue_free, k_implementation(cmd_free),
     free_statement_params, uint16_t(PT_INT) | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {u"system", u"Execute a command string", glue_system, k_implementation(cmd_system), system_command_params,
     uint16_t(PT_ANY) | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    // Built-in functions: strings, conversions, introspection, control and arrays.
    COMMAND_ROW(u"length", u"Return the length (in characters) of a string", glue_length, cmd_length, length_params, CMD_VALUE | PT_INT),
    COMMAND_ROW(u"index", u"Find a sub-string within a text string", glue_index, cmd_index, index_params, CMD_VALUE | PT_INT),
    COMMAND_ROW(u"substr", u"Return the sub-string at a given position in a string", glue_substr, cmd_substr, substr_params, CMD_VALUE | PT_TEXT),
    COMMAND_ROW(u"lower", u"Return lower case version of a string", glue_lower, cmd_lower, case_params, CMD_VALUE | PT_TEXT),
    COMMAND_ROW(u"upper", u"Return upper case version of a string", glue_upper, cmd_upper, case_params, CMD_VALUE | PT_TEXT),
    COMMAND_ROW(u"integer", u"Convert a real number or expression to an integer", glue_integer, cmd_integer, integer_params, CMD_VALUE | PT_INT),
    COMMAND_ROW(u"str2num", u"Convert a string to its numeric equivalent", glue_str2num, cmd_str2num, str2num_params, CMD_VALUE | PT_ANY),
    COMMAND_ROW(u"num2str", u"Convert a number to a string", glue_num2str, cmd_num2str, num2str_params, CMD_VALUE | PT_TEXT),
    COMMAND_ROW(u"str2ascii", u"Convert a string (of up to 4 characters) to its ASCII code", glue_str2ascii, cmd_str2ascii, str2ascii_params, CMD_VALUE | PT_INT),
    COMMAND_ROW(u"ascii2str", u"Convert an ASCII code (up to 4 characters) to a string", glue_ascii2str, cmd_ascii2str, ascii2str_params, CMD_VALUE | PT_TEXT),
    COMMAND_ROW(u"vartype", u"Return a string indicating a variable's type", glue_vartype, cmd_vartype, vartype_params, CMD_VALUE | PT_TEXT),
    COMMAND_ROW(u"objinfo", u"Return information about an OBJECT", glue_objinfo, cmd_objinfo, objinfo_params, CMD_VALUE | CMD_SECRET | PT_ANY),
    COMMAND_ROW(u"objtype", u"Return a string indicating an OBJECT's type", glue_objtype, cmd_objtype, objtype_params, CMD_VALUE | PT_TEXT),
    COMMAND_ROW(u"exists", u"Return TRUE if variable is defined", glue_exists, cmd_exists, exists_params, CMD_VALUE | PT_INT),
    COMMAND_ROW(u"equivalent", u"Return TRUE if two variables are equivalent", glue_equivalent, cmd_equivalent, equivalent_params, CMD_VALUE | CMD_SECRET | PT_INT),
    COMMAND_ROW(u"cmd", u"Find COMMAND object", glue_cmd, cmd_cmd, cmd_params, CMD_VALUE | CMD_SECRET | PT_OBJECT),
    COMMAND_ROW(u"param", u"Find a PARAM object", glue_param, cmd_param, param_params, CMD_VALUE | CMD_SECRET | PT_OBJECT),
    COMMAND_ROW(u"enum_index", u"Return a parameter's enum index", glue_enum_index, cmd_enum_index, enum_index_params, CMD_VALUE | CMD_SECRET | PT_INT),
    COMMAND_ROW(u"enum_name", u"Return a parameter's enum name", glue_enum_name, cmd_enum_name, enum_name_params, CMD_VALUE | CMD_SECRET | PT_TEXT),
    COMMAND_ROW(u"enum_secret", u"Return 1 if a parameter's enum is secret", glue_enum_secret, cmd_enum_secret, enum_secret_params, CMD_VALUE | CMD_SECRET | PT_INT),
    COMMAND_ROW(u"execute", u"Invoke command with current parameter values", glue_execute, cmd_execute, execute_params, CMD_SECRET | CMD_OWN_RESULT | CMD_LIST_POSITIONAL),
    COMMAND_ROW(u"exit", u"Exit currently executing macro, and terminate playback of all macros", nullptr, cmd_exit, nullptr, CMD_VALUE | CMD_OWN_RESULT),
    COMMAND_ROW(u"exit_option", u"Control under what conditions macro execution will stop", glue_exit_option, cmd_exit_option, exit_option_params, CMD_VALUE | CMD_OWN_RESULT),
    COMMAND_ROW(u"sort", u"Sort an array", glue_sort, sort_array_indices, sort_params, CMD_VALUE | CMD_OWN_RESULT),
    COMMAND_ROW(u"strparse", u"Parse a string into an array of characters", glue_strparse, cmd_strparse, strparse_params, CMD_VALUE | PT_INT),
    COMMAND_ROW(u"table", u"Parse a table (from a macro file) into an array", glue_table, cmd_table, table_params, CMD_VALUE | PT_INT),
    COMMAND_ROW(u"array_join", u"Combine two 2-D arrays into a third 2-D array", glue_array_join, cmd_array_join, array_join_params, CMD_VALUE | PT_INT),
    // Object editing and object text.
    {u"obj2str", u"Return an OBJECT expressed as a Kavo command", glue_obj2str, k_implementation(cmd_obj2str),
     obj2str_params, uint16_t(PT_TEXT) | CMD_VALUE, 0, 0, 0, 0, nullptr},
    {u"extract", u"Extract a parameter value from an OBJECT", glue_extract, k_implementation(cmd_extract),
     extract_params, uint16_t(PT_ANY) | CMD_VALUE, 0, 0, 0, 0, nullptr},
    {u"edit", u"Edit an existing OBJECT", glue_edit, k_implementation(cmd_edit), edit_params,
     uint16_t(PT_OBJECT) | CMD_SECRET | CMD_VALUE | CMD_LIST_POSITIONAL, 0, 0, 0, 0, nullptr},
    {u"unique", u"Make a unique copy of an OBJECT within an OBJECT", glue_unique, k_implementation(cmd_unique),
     unique_params, uint16_t(PT_OBJECT) | CMD_SECRET | CMD_VALUE, 0, 0, 0, 0, nullptr},
    {u"objds", u"Display a summary of all allocated OBJECTs", nullptr, k_implementation(cmd_objds), nullptr,
     CMD_SECRET | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {u"wait", u"Wait the specified time before proceeding", glue_wait, k_implementation(cmd_wait),
     wait_command_params, uint16_t(PT_INT) | CMD_VALUE | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {u"play", u"Play the current macro", nullptr, k_implementation(macro_continue), nullptr,
     uint16_t(PT_INT) | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

// Only global and local symbols have a `scope` range that declares them again.
ACTION* declaration_action(int scope, const QString& name)
{
    // Null tells the caller that no action was made: for another scope, for an empty name, or
    // while `scope` is not registered. The registry is asked last, after the cheap tests.
    if ((scope != KSCOPE_GLOBAL && scope != KSCOPE_LOCAL) || name.isEmpty() || !find_command_by_routine(&cmd_scope))
        return nullptr;
    // For KSCOPE_LOCAL and the name a, this makes a call of `scope` with two arguments: the range,
    // and a list that holds a.
    K_ARGS args;
    args.emplace_back(int32_t(scope));
    args.push_back(K_ARG::List({K_ARG(name)}));
    return make_routine_action(&cmd_scope, args);
}

} // namespace

void cmd_scope(int range, const QStringList& names)
{
    declare_variables(range, names, k_routine_key(&cmd_scope), 1);
}

void install_declaration_action_hook()
{
    // Copies the present hooks, changes one member and sets the whole structure again. Starting
    // from an empty KSYM_HOOKS would wipe hooks that other code has set.
    KSYM_HOOKS hooks = ksym_hooks();
    hooks.declaration_action = declaration_action;
    set_ksym_hooks(hooks);
}

void register_statement_commands()
{
    // The table goes in before the hook, so `scope` has been handed to the registry by the time
    // declaration_action can be asked for an action.
    register_command_table(CT_MACRO_SYSTEM, macro_system_rows);
    install_declaration_action_hook();
}
