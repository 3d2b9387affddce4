// ACTION: one compiled step of a program, a node holding an array of value cells. A
// program is a list of actions; each kind has an executor that runs it (the evaluator
// for expressions, the macro player for commands, branches and returns).
#pragma once

#include "core/knode.h"

#include <cstdint>

struct KVAL;
class KVAL_PTR;

// Kind byte bit: the action has effects and must run in order (set by the compiler).
inline constexpr uint8_t ACTION_EFFECT = 0x80;

class ACTION : public KNODE {
    DECLARE_KCLASS(ACTION)

public:
    enum KIND : uint8_t {
        NOP = 0,         // does nothing; branch landing point
        COMMAND = 1,     // call of a command with its bound arguments
        KFUNC = 2,       // call that runs a keystroke function
        KFILE = 3,       // command call as written, before binding: name cell, then arguments
        EXPRESSION = 4,  // expression in postfix order; also a plain container of cells
        BRANCH = 5,      // cell 0: target when the frame's result is 0, cell 1 when non-zero
        KEYLIST = 6,     // keystrokes (one STRING); runs as nothing
        PADLIST = 7,     // pad point; runs as nothing
        MEMBER = 8,      // member access on an object
        RETURN = 9,      // end of the current program or command
    };

    ACTION();
    // Allocates the cells the kind needs: count for COMMAND, KFUNC, KFILE, EXPRESSION and
    // MEMBER; 2 for BRANCH; 1 for KEYLIST; none otherwise (values stays null).
    ACTION(int kind, int count);
    ~ACTION() override;

    int Kind() const { return kind & 0x0F; }
    int GetCount() const { return count; }
    // Cells not bound to a parameter (param 0).
    int CountUnboundValues() const;
    // The action itself for a plain COMMAND or KFUNC (the whole kind byte is 1 or 2).
    ACTION* GetAction() const override;
    bool IsProgramStep() const override { return true; }
    // copy_action.
    KOBJ* Clone() const override;

    uint8_t kind = NOP;         // low four bits the kind; ACTION_EFFECT
    uint8_t result_type = 0;    // for a parameter taken as written: the type it expects
    KPTR<KOBJ> command;         // the KCOMMAND a COMMAND action calls
    const void* param_entry = nullptr;  // choice list or validator of that parameter's row
    uint32_t pos = 0;           // source position of the statement or expression
    int32_t count = 0;          // number of cells
    KVAL* values = nullptr;     // owned array of count cells
};

// The action that makes the object (KOBJ::GetAction): the core names it as a node, the
// language's objects make it as an ACTION. Null for none.
inline ACTION* action_of(const KOBJ* object)
{
    return object ? static_cast<ACTION*>(object->GetAction()) : nullptr;
}

// A new action of the same kind (low four bits) and count, its cells k_copy'd.
ACTION* copy_action(const ACTION* action);
// n fresh cells inside a new EXPRESSION action that the holder keeps alive.
KVAL* new_kval_array(int n, KVAL_PTR& holder);

// Appends to the action list of the program being compiled (through the hook below).
ACTION* emit_action(int kind, int count);
ACTION* append_action(ACTION* action);

// The executor of each kind. NOP, KEYLIST and PADLIST do nothing, BRANCH jumps on the
// current frame's result, RETURN ends the current frame's program; the other kinds have
// no executor until the evaluator and the macro player register theirs.
using ACTION_EXECUTOR = void (*)(ACTION* action);
void set_action_executor(int kind, ACTION_EXECUTOR executor);
ACTION_EXECUTOR action_executor(int kind);
// Runs one action through its kind's executor; a kind without one is a program error.
void execute_action(ACTION* action);
void run_branch_action(ACTION* action);
void run_return_action(ACTION* action);

// What emitting needs of the compiler, built later: the node whose children are the
// actions of the program being compiled. Unset: emitting is a program error.
struct ACTION_HOOKS {
    KNODE* (*compile_action_list)() = nullptr;
};
void set_action_hooks(const ACTION_HOOKS& hooks);
ACTION_HOOKS action_hooks();
