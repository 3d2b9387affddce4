// User-defined commands: the `command` statement, the three lists user commands live in
// (global, the local list of each program, the loaded K programs) and their searches, and
// `free`. The registry reaches the lists through its find_user_command hook, so a user
// command is called, bound and stepped through like a built-in one.
//
// Lists are KNODEs whose children are KCOMMANDs kept sorted by natural_compare_nocase,
// each name at most once.
#pragma once

#include "klang/command_table.h"

#include <QString>

struct KVAL;
class ACTION;
class KCOMMAND;
class KNODE;
class KOBJ;

// What a user command owns beside the KCOMMAND: its row and the texts the row points
// into. The command's program is its PGM child (klang/pgm.h).
struct USER_COMMAND_RECORD {
    COMMAND_TABLE_ENTRY row{};
    QString name;          // lower-case
    QString description;
};

// 1 and 4 the static lists; 2 the local list of the program of the current frame's
// command (null when the current frame runs no program); any other scope raises the K
// error "Bad call to head_cmdlist()!!".
KNODE* head_cmdlist(int scope);
// The list search: direction 0 exact; 1 and -1 the command itself when present, else
// the nearest after (1) or before (-1); 2 and -2 always step past the name. Null when
// there is none.
KCOMMAND* find_in_command_list(const KNODE* list, const QString& name, int direction);
// Scope 5 the command index; other scopes their list; for 2, when the running program's
// list has nothing, the local lists of the outer program frames, innermost first.
KCOMMAND* find_command_in_scope(const QString& name, int scope, int direction);
// Inserts the command into the scope's list (sorted) and sets its row's scope; a name
// already present raises the K error "Adding duplicate command name!!".
void add_user_command(KCOMMAND* command, int scope);
// Removes the command from its list. A command that only its own body still refers to
// (a recursive one) lets go of its compiled body so that it can go.
void remove_user_command(KCOMMAND* command);
// 1 or 2: the definition scope of the current frame's command; 2 without one.
int definition_scope();

// The `command` statement.
void cmd_command(const QString& name, const QString& description, bool global, bool secret, bool learn,
                 KOBJ* prompt_box);
// `free` with the list and the switches commands, variables, sysvars, params and all.
void cmd_free(const KVAL* names, int count, bool commands, bool variables, bool sysvars, bool params, bool all);
// The `command` call that re-creates a user command.
ACTION* make_command_action(const KCOMMAND* command);

// The rows of table 5 (klang/statement_commands.cpp).
void glue_command(KVAL* cells, int list_count);
void glue_free(KVAL* cells, int list_count);
extern const PARAMETER_TABLE_ENTRY command_statement_params[];
extern const PARAMETER_TABLE_ENTRY free_statement_params[];

// free: every user command of the global and K-program lists goes; every command's kept
// parameter values are cleared; a command word frees the user commands of that name (0
// none, 1 freed, 2 a built-in name).
void free_user_commands();
void free_saved_params();
int free_command_named(const QString& name);
// Empties the K-program list (done whenever the bottom call frame is current again).
void free_k_program_commands();
// Lets go of every command of a list (a program's local commands when it goes).
void release_command_list(KNODE* list);

// Fills the registry's find_user_command hook, the symbols' free hooks and the frames'
// bottom hook, keeping the others. Done at start-up; call again after replacing those
// hooks wholesale.
void install_user_command_hooks();
