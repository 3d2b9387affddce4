// The statements of the macro and system command table: the control statements and the
// variable declarations, which the compiler runs while it compiles (CMD_STATEMENT). Their
// glue hands the bound cells to the compile-time routines (klang/compiler.h, klang/ksym.h).
// The other rows of the table come with their implementations.
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/execute.h"
#include "klang/action.h"
#include "klang/kerror.h"
#include "klang/ksym.h"
#include "klang/kval.h"

#include <QStringList>

namespace
{
constexpr uint16_t STATEMENT = CMD_STATEMENT | CMD_OWN_RESULT | uint16_t(PT_INT);

// A value that came from the parameter's default carries this flag.
constexpr uint8_t default_value_flag = 0x40;

// An argument taken as written: the action it refers to, or null when it was left out.
ACTION* given_action(const KVAL& cell)
{
    if (cell.flags & default_value_flag)
        return nullptr;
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
void glue_if(KVAL* cells, int) { compile_if(given_action(cells[0])); }
void glue_else(KVAL* cells, int) { compile_else(given_action(cells[0])); }
void glue_elseif(KVAL* cells, int) { compile_elseif(given_action(cells[0])); }
void glue_for(KVAL* cells, int)
{
    compile_for(given_action(cells[0]), given_action(cells[1]), given_action(cells[2]));
}
void glue_while(KVAL* cells, int) { compile_while(given_action(cells[0])); }
void glue_loop(KVAL* cells, int) { compile_loop(given_action(cells[0])); }
void glue_return(KVAL* cells, int) { compile_return(given_action(cells[0])); }

void cmd_global(const QStringList& names);
void cmd_local(const QStringList& names);
void cmd_scope(int range, const QStringList& names);

void glue_global(KVAL* cells, int list_count) { cmd_global(names_of(cells, list_count)); }
void glue_local(KVAL* cells, int list_count) { cmd_local(names_of(cells, list_count)); }
void glue_scope(KVAL* cells, int list_count) { cmd_scope(k_int(cells[0]), names_of(cells + 1, list_count)); }

void cmd_global(const QStringList& names)
{
    declare_variables(KSCOPE_GLOBAL, names, k_routine_key(&cmd_global), 0);
}
void cmd_local(const QStringList& names)
{
    declare_variables(KSCOPE_LOCAL, names, k_routine_key(&cmd_local), 0);
}
void cmd_scope(int range, const QStringList& names)
{
    declare_variables(range, names, k_routine_key(&cmd_scope), 1);
}

// clang-format off
const CHOICE_TABLE_ENTRY scope_range_choices[] = {
    {u"global", KSCOPE_GLOBAL, nullptr, 0},
    {u"local", KSCOPE_LOCAL, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

constexpr uint32_t AS_WRITTEN = PT_INT | PAR_AS_GIVEN;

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
const PARAMETER_TABLE_ENTRY loop_params[] = {
    {u"count", u"Number of times to repeat", AS_WRITTEN | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY return_params[] = {
    {u"expression", u"Value to return", AS_WRITTEN | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY global_params[] = {
    {u"variables", u"Variables to declare", PT_NAME | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr,
     {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY local_params[] = {
    {u"variables", u"Variables to declare", PT_NAME | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr,
     {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY scope_params[] = {
    {u"range", u"Scope of the variables", PT_CHOICE, nullptr, scope_range_choices, nullptr, {}, 0, nullptr, nullptr},
    {u"variables", u"Variables to declare", PT_NAME | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr,
     {}, 0, nullptr, nullptr},
};

#define STATEMENT_ROW(NAME, HELP, GLUE, ROUTINE, PARAMS, FLAGS) \
    {NAME, HELP, GLUE, k_implementation(ROUTINE), PARAMS, uint16_t(FLAGS), 0, 0, 0, 0, nullptr}

COMMAND_TABLE_ENTRY macro_system_rows[] = {
    STATEMENT_ROW(u"break", u"Break out of the current while, for, or loop block", glue_break, &compile_break, nullptr, STATEMENT),
    STATEMENT_ROW(u"continue", u"Go to the top of the current while, for or loop block", glue_continue, &compile_continue, nullptr, STATEMENT),
    STATEMENT_ROW(u"end", u"End a loop, if, for, while or command block", glue_end, &compile_end, nullptr, STATEMENT),
    STATEMENT_ROW(u"noswap", u"Keep a command loaded in memory", glue_noswap, &compile_noswap, nullptr, STATEMENT | CMD_SECRET),
    STATEMENT_ROW(u"if", u"Execute a block of commands if test is true (non-zero)", glue_if, &compile_if, if_params, STATEMENT),
    STATEMENT_ROW(u"else", u"Execute a block of commands if if condition false", glue_else, &compile_else, else_params, STATEMENT),
    STATEMENT_ROW(u"elseif", u"Start a new if block", glue_elseif, &compile_elseif, elseif_params, STATEMENT),
    STATEMENT_ROW(u"for", u"Iteratively execute a block of commands", glue_for, &compile_for, for_params, STATEMENT),
    STATEMENT_ROW(u"while", u"Loop while a condition is true (non-zero)", glue_while, &compile_while, while_params, STATEMENT),
    STATEMENT_ROW(u"loop", u"Repeat a block of commands a fixed number of times", glue_loop, &compile_loop, loop_params, STATEMENT),
    STATEMENT_ROW(u"return", u"Stop playback of the current macro or command", glue_return, &compile_return, return_params, STATEMENT),
    STATEMENT_ROW(u"global", u"Declare global variables", glue_global, &cmd_global, global_params, STATEMENT),
    STATEMENT_ROW(u"local", u"Declare local variables", glue_local, &cmd_local, local_params, STATEMENT),
    STATEMENT_ROW(u"scope", u"Set scope range for a list of variables", glue_scope, &cmd_scope, scope_params, STATEMENT | CMD_SECRET),
    {u"system", u"Execute a command string", glue_system, k_implementation(cmd_system), system_command_params,
     uint16_t(PT_ANY) | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

const bool s_registered = (register_command_table(CT_MACRO_SYSTEM, macro_system_rows), true);
} // namespace
