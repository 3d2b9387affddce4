// The evaluator: runs an EXPRESSION action (postfix cells from the parser) on the current
// call frame's value stack and leaves the value of the top cell in the frame's result.
// Variables are pushed as references to their value records so that assignments can store
// into them; values are fetched from references, system variables and nested actions
// (groups, embedded commands, member reads) only when an operator needs them. Also member
// access on objects (MEMBER actions), sparse arrays of VAR elements, and the cell helpers
// that commands taking lists use.
//
// Integer arithmetic is defined for every input: sums, differences and products wrap at
// 32 bits, INT_MIN / -1 is INT_MIN, INT_MIN % -1 is 0, shift counts use their low 5 bits,
// and a zero divisor is the language error "Divide by zero".
#pragma once

#include <cstdint>

struct KVAL;
class ACTION;
class KOBJ;
class VAR;

// The EXPRESSION executor (kind 4): evaluates the cells in order, then moves the value of
// the top cell into the current frame's result.
void run_expression_action(ACTION* action);
// The MEMBER executor (kind 8): reads the member of the object (cells: object, member name
// marked as a keyword, subscript, spare) and leaves it in the current frame's result.
void run_member_action(ACTION* action);

// Turns a cell into a plain value in place, keeping its position and parameter index: a
// reference to a variable gives the variable's value, an action (a group, an embedded
// command, a member read) is run and gives its result, a system variable gives its
// current value. An UNDEF value passes; anything else that is not INT, DOUBLE, STRING or
// OBJ raises "Value required".
void eval_value(KVAL& cell);
// Stack operations on the current frame's value stack (grown as needed). push_value copies
// the cell as an alias; a reference to a VAR, KSYM or KPARAM is pushed as a reference to
// its value record. pop_value releases the top cell.
void push_value(const KVAL& cell);
void pop_value();

// The element of an array variable with the index, created (in index order) when absent.
VAR* element_of(VAR* variable, int32_t index);
// The element with the index among the elements from start (the first element when start
// is null), or null.
VAR* find_element(VAR* variable, VAR* start, int32_t index);

// The cell becomes the texts of the running command's list values joined, with one blank
// between values when asked.
void join_list_strings(KVAL& cell, bool with_blanks);
// a becomes the text of a, a blank when asked, and the text of b.
void concat_strings(KVAL& a, const KVAL& b, bool with_blank);

// What member access needs of object editing, built later. Unset: member reads and member
// assignments raise "member access is not available yet" at the member name.
struct EVALUATE_HOOKS {
    // `extract`: leaves the value of the named member (with the subscript; 0 when none) in
    // the current frame's result.
    void (*extract_member)(KOBJ* object, const KVAL& name, int32_t subscript) = nullptr;
    // `edit`: changes the named member of the object to the value, with the subscript.
    void (*edit_member)(KOBJ* object, const KVAL& name, const KVAL& value, int32_t subscript) = nullptr;
};
void set_evaluate_hooks(const EVALUATE_HOOKS& hooks);
const EVALUATE_HOOKS& evaluate_hooks();

// Registers the EXPRESSION and MEMBER executors and the call frames' member hook. Done at
// start-up; call again after replacing the action executors or the frame hooks wholesale.
void install_evaluator();
