// Symbols and variables of the command language. A variable is a named symbol (KSYM) in
// a scope: global symbols live for the whole run, local symbols belong to one program and
// have one value per running frame of it, temporary symbols live until the call-frame
// stack returns to the bottom. "$1".."$99" are the positional parameters of the command
// being compiled. The value of a non-local symbol is a VAR, the symbol's first child.
#pragma once

#include "core/knode.h"
#include "klang/action.h"
#include "klang/kerror.h"
#include "klang/kval.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>

class KFRAME;
class KCOMMAND;
class KPARAM;

// Scopes of symbols.
inline constexpr int KSCOPE_GLOBAL = 1;
inline constexpr int KSCOPE_LOCAL = 2;          // one value per frame running the program
inline constexpr int KSCOPE_TEMPORARY = 6;      // until the bottom frame is current again
inline constexpr int KSCOPE_COMPILE_LOCAL = 8;  // dropped when the program's locals are numbered

// A named variable. Lists of symbols are KNODE lists kept sorted by name (UTF-16 units).
class KSYM : public KNODE {
    DECLARE_KCLASS(KSYM)

public:
    KSYM();
    KSYM(const QString& name, int scope);
    ~KSYM() override;

    // The call of the `scope` command that declares the symbol (through the hooks).
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;

    // The value record of a non-local symbol (its first child), or null.
    class VAR* Var() const;

    uint16_t index = 0;   // position among the program's locals, numbered after compiling
    uint8_t scope = 0;
    QString name;         // with its "$" (or "@")
};

// One value cell. When the object it holds names this record as its naming link,
// destroying the record clears that link. A VAR's child VARs are its array elements, kept
// in ascending index order.
class VAR : public KNODE {
    DECLARE_KCLASS(VAR)

public:
    VAR();
    ~VAR() override;
    KOBJ* Clone() const override;
    bool IsVariable() const override { return true; }

    KVAL value;
    int32_t index = 0;   // an array element's index among its parent VAR's children
};

// ---- symbol lists ----
KNODE* global_symbol_list();
KNODE* temporary_symbol_list();
// 1 the global list; 2 the local list of the program being compiled (null when there is
// none). Any other scope is the program error "Bad call to head_symlist()!!".
KNODE* head_symlist(int scope);
// The symbol named so in a sorted list, or null (a null list holds nothing).
KSYM* find_in_list(QStringView name, const KNODE* list);
KSYM* find_symbol(QStringView name, int scope);
// A new symbol in its scope's list, in name order: 2 and 8 go to the compiled program's
// locals (2 also counts a local), 6 to the temporary list, any other to the global list.
// Every scope but 2 gets a VAR child. A name already present is the program error
// "Duplicate symbol name inserted!!". A local with no program to hold it is temporary.
KSYM* insert_symbol(const QString& name, int scope);

// ---- variables ----
// The symbol or parameter a name stands for: the compiled program's locals; for a "$"
// name a parameter of the compiled command by name or alternative name; inside a system
// command string the locals of the calling programs, outward; the globals; the
// temporaries. Else null.
KOBJ* find_variable(QStringView name);
// find_variable; else "$1".."$99" (one or two digits, at least 1) the positional
// parameter; else a new symbol in the scope (0: local for "$0", otherwise the running
// command's default scope).
KOBJ* lookup_or_create_variable(const QString& name, int scope);
// Makes sure the compiled command has parameters "1".."n" and returns parameter n.
KPARAM* positional_parameter(int n);
// 1..99 for "$1".."$99" (one or two digits), else 0.
int positional_number(QStringView name);
// The scope new variables of the running command go to: its row's definition scope;
// local without a running command (or a row that sets none).
int running_default_scope();

// The value record of a symbol: a non-local's VAR; for a local the record in the frame
// that runs its program ("Missing local variable %s" when there is none).
VAR* symbol_value(KSYM* symbol);
// A VAR itself; a KSYM's value record; a KPARAM's record in the nearest frame running its
// command (null when the bottom is reached first; "Missing parameter variable" without a
// parameter array); an array parameter's record must hold a VAR ("No array supplied").
// Any other object gives null.
VAR* value_of_reference(KOBJ* object);

// ---- lifetime ----
// Empties the temporary list (run when the bottom call frame is current again).
void free_temporary_symbols();
// Empties the global list.
void free_global_symbols();
// Numbers the scope-2 symbols of a local list 0, 1, ... in list order and drops the
// scope-8 ones; returns the number of locals.
int number_locals(KNODE* list);

// ---- declarations ----
// global / local / scope: without names the running command's default scope becomes the
// scope; with names (only in compile state 0) each must begin with "$" or "@" ("Variable
// required", blamed on the routine's parameter param_index when a routine is given) and
// is created in the scope unless it is there already.
void declare_variables(int scope, const QStringList& names, K_ROUTINE_KEY routine = nullptr,
                       int param_index = 0);
// The `scope` statement: declare_variables for the range (1 global, 2 local), blaming
// its names parameter (klang/statement_commands.cpp).
void cmd_scope(int range, const QStringList& names);
// Fills the declaration_action hook with the `scope` call, keeping the other hooks. Done
// at start-up; call again after replacing the hooks wholesale.
void install_declaration_action_hook();

enum : int {
    FREE_COMMANDS = 0x1,
    FREE_VARIABLES = 0x2,
    FREE_SYSVARS = 0x4,
    FREE_PARAMS = 0x8,
    FREE_ALL = 0xF,
};
// free: the options, then each name cell (a command word, a "$" or an "@" name; anything
// else raises "Command or variable required"). Only in compile state 0.
void free_declared(int options, const KVAL* names, int count, K_ROUTINE_KEY routine = nullptr,
                   int param_index = 0);

// What symbols need of the compiler, the programs, the user commands and the macro
// player, built later. Unset hooks: no program is being compiled beyond the current call
// frame's, no program keeps locals (locals become temporaries), no frame has value
// arrays, compile state 0, no user commands.
struct KSYM_HOOKS {
    // The program (PGM) of the current compile frame, or null at the bottom compile frame.
    KOBJ* (*compiling_program)() = nullptr;
    // The command (KCOMMAND) being compiled, or null at the bottom compile frame.
    KOBJ* (*compiling_command)() = nullptr;
    // A program's list of local symbols (made on demand), or null.
    KNODE* (*program_locals)(KOBJ* program) = nullptr;
    // The program counts one more local.
    void (*count_local)(KOBJ* program) = nullptr;
    // A frame's value record for local index (parameter false) or parameter index
    // (parameter true); null when the frame has no such array or record.
    VAR* (*frame_record)(KFRAME* frame, bool parameter, int index) = nullptr;
    // Creates the user parameter named by the digits of n in the command and inserts it
    // among its parameters; returns it.
    KPARAM* (*new_positional_param)(KOBJ* command, int n) = nullptr;
    // The compiler's state (0: not inside a block being compiled).
    int (*compile_state)() = nullptr;
    // The call of `scope` declaring a symbol, for KSYM::GetAction.
    ACTION* (*declaration_action)(int scope, const QString& name) = nullptr;
    // free: empties the user commands; clears every command's saved parameter values.
    void (*free_user_commands)() = nullptr;
    void (*free_saved_params)() = nullptr;
    // free with a command word: 0 no command has the name, 1 freed, 2 it is built-in.
    int (*free_command_named)(const QString& name) = nullptr;
};
void set_ksym_hooks(const KSYM_HOOKS& hooks);
const KSYM_HOOKS& ksym_hooks();
