// Parameter binding: turns the tokens of a command statement into the call as written (a
// KFILE action: the command word, then one cell per argument) and then, when the command
// is known, converts that action in place into a COMMAND action (built-in command) or a
// KFUNC action (user command) whose cells are the supplied arguments in parameter order,
// each cell's param byte naming its parameter.
//
// Arguments are positional values, keywords ("name=value") and options ("-name" on,
// "-noname" off). Parameter names may be shortened to any unique prefix. Arguments left
// out get no cell here; defaults are filled in when the call runs (klang/call_args.h).
#pragma once

#include <QStringView>
#include <cstdint>

struct KVAL;
class ACTION;
class KCOMMAND;
class KPARAM;

// The binding table's size: a command with more parameters cannot be bound.
inline constexpr int max_bound_params = 192;

// A command the compiler runs with exactly one parameter that is not a list (if, while,
// return ...): its whole argument text, blanks included, is one expression.
bool is_single_argument_form(const KCOMMAND* command);

// The call as written, from tokens[0] (the command word) up to and including the first
// end of statement (an end of text ends it too). Cell 0 is the command word, then the
// arguments (keyword names marked KM_KEYWORD, option names KM_OPTION), then the end of
// statement. Expression arguments become OBJ cells referring to EXPRESSION actions of
// their own. With no command, variable names are resolved at once. The tokens are
// copied, never moved. build_kfile_action leaves the action free; kfile_action appends
// it to the program being compiled (klang/action.h).
ACTION* build_kfile_action(KCOMMAND* command, const KVAL* tokens);
ACTION* kfile_action(KCOMMAND* command, const KVAL* tokens);

// Converts the KFILE action in place and returns it: kind COMMAND for a built-in command,
// KFUNC for a user command; the command reference set; one cell per supplied argument in
// parameter order. flags is reserved (pass 0).
ACTION* bind_command_action(KCOMMAND* command, ACTION* action, int flags = 0);

// Stores one argument for a parameter of the command: variable names resolved (except
// for name-text parameters), a parameter taken as written wrapped into an action, path
// slashes turned into backslashes; the destination's param byte becomes the index.
void bind_value(const KVAL& source, KVAL& destination, KPARAM* param, const KCOMMAND* command);

// Parameter lookup by name (case-sensitive). Exact: the first parameter whose name or
// alternative name equals the text; an empty text gives null.
KPARAM* find_param_exact(const KCOMMAND* command, QStringView name);
// By unique prefix: an exact name or alternative name wins at once; otherwise the one
// parameter whose name or alternative name begins with the text. Two candidates give
// null with *ambiguous set; none gives null with *ambiguous cleared.
KPARAM* find_param_prefix(const KCOMMAND* command, QStringView name, bool* ambiguous = nullptr);
// The parameter with the index, or null.
KPARAM* find_param_by_index(const KCOMMAND* command, int index);

// The first cell from cell on (inclusive) that is a positional value: not a keyword or
// option name, not the value after a keyword name, not a list continuation; null at the
// end of statement.
KVAL* next_positional(KVAL* cell);
