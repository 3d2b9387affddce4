// Command execution: the one path by which a command is performed. Command text (the
// command bar, menus, settings, remote clients) is compiled into a program and run in a
// call frame; code calls a command through its record stub with typed arguments. Both
// end in perform_argaction, which checks a bound COMMAND action against the command's
// parameters and calls its glue. Around that call the executor writes the command's text
// (for learning and for redo) and opens and commits its undo step (klang/undo_link.h).
#pragma once

#include "klang/command_table.h"
#include "klang/kval.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

class ACTION;
class KCOMMAND;
class KFRAME;
class KOBJ;
class KPARAM;

// ---- execution flags ----
inline constexpr uint32_t EXEC_RUN = 0x1;              // perform (else only build, text or learn)
inline constexpr uint32_t EXEC_LEARN_ANYWAY = 0x2;     // learning skips its own checks
inline constexpr uint32_t EXEC_NO_LEARN = 0x4;         // never learned, even while recording
inline constexpr uint32_t EXEC_LEARN_ALWAYS = 0x8;     // learned whether recording or not
inline constexpr uint32_t EXEC_CURRENT = 0x10;         // missing arguments take the value last used
inline constexpr uint32_t EXEC_FROM_PROGRAM = 0x20;    // set by the COMMAND executor: the action comes from a program
inline constexpr uint32_t EXEC_ALT_KEYWORDS = 0x8000;  // command text uses alternative keywords
inline constexpr uint32_t EXEC_OUT_TEXT = 0x10000;     // the caller wants the command text
inline constexpr uint32_t EXEC_RAW_SEPARATORS = 0x20000;  // text keeps marker 4 between values
inline constexpr uint32_t EXEC_BY_COMMAND = 0x40000;   // the target is a KCOMMAND
inline constexpr uint32_t EXEC_BY_ACTION = 0x80000;    // the target is a finished ACTION
inline constexpr uint32_t EXEC_BUILD_ONLY = 0x100000;  // build the action, do not run it
inline constexpr uint32_t EXEC_UNDOABLE = 0x200000;    // run inside an undo step of its own

// One argument of a command called from code, in the command's parameter order. An
// argument that is not given takes the parameter's default (or, with EXEC_CURRENT, its
// value last used). The markers of "not given" are those of the language: the integer
// 0x80000000, the unset double, a null text, a null object, and for a choice -1.
// K_ARG::Null() is an explicit null object that no default replaces.
struct K_ARG {
    enum KIND : uint8_t { unset, integer, real, text, object, null_object, cell, list };

    K_ARG() = default;
    K_ARG(std::nullptr_t) {}
    K_ARG(int32_t value) : kind(integer), i(value) {}
    K_ARG(double value) : kind(real), d(value) {}
    K_ARG(const QString& value) : kind(text), s(value) {}
    K_ARG(const char16_t* value) : kind(text), s(value ? QString::fromUtf16(value) : QString()) {}
    K_ARG(KOBJ* value) : kind(object), o(value) {}
    static K_ARG Unset() { return K_ARG(); }
    static K_ARG Null();
    // A whole cell, for a parameter of type any value.
    static K_ARG Cell(const KVAL& value);
    // The values of a list parameter, at the list parameter's own position.
    static K_ARG List(std::vector<K_ARG> values);

    KIND kind = unset;
    int32_t i = 0;
    double d = 0;
    QString s;
    KOBJ* o = nullptr;          // not counted: the caller holds it for the call
    KVAL v;
    std::vector<K_ARG> items;   // list values
};
using K_ARGS = std::vector<K_ARG>;

// ---- running command text ----
// Compiles the text as an internal program (mode 5) in a new frame, runs it to its end
// and returns the calling frame's result cell (the value of the last statement).
// Language errors pass through.
KVAL* execute_command_text(const QString& text);
// The same as one undo step titled with the display name of the text's leading command,
// whose redo text is the text; learned as a line while recording. Markers 4 and 3 in the
// text become a blank and a tab first.
KVAL* execute_command_undoable(const QString& text);
// For remote callers: runs the text in a frame marked remote, so that errors go to the
// status line and the log, never a box. A language error is caught: the frames go back
// to the caller's and its message is left in error_text (emptied first). Any other
// exception unwinds the frames too and passes on.
KVAL* execute_command_guarded(const QString& text, QString& error_text);
// Pushes a frame running an anonymous command whose program holds the text and the mode,
// compiles it and starts it (its first action is next in the frame). The caller runs it
// (run_until_frame) or leaves it to the macro player. job_id: the automation job a mode 9
// program serves. Returns the new frame.
KFRAME* compile_command(const QString& text, int mode, int32_t job_id = 0);

// ---- commands called from code ----
// The record stubs' entry: runs the routine's command with the arguments. With
// EXEC_OUT_TEXT the command text is copied into the buffer, cut to fit with its zero.
int32_t call_routine_as_command(uint32_t flags, K_IMPLEMENTATION routine, const K_ARGS& args,
                                std::span<char16_t> text_buffer = {});
template <class ROUTINE>
int32_t call_routine_as_command(uint32_t flags, ROUTINE routine, const K_ARGS& args,
                                std::span<char16_t> text_buffer = {})
{
    return call_routine_as_command(flags, k_implementation(routine), args, text_buffer);
}
// The COMMAND action of the routine's command from the arguments, not run; kept in the
// current frame's built-action slot. "command: C routine not a command!!!" for a routine
// that is no command's implementation.
ACTION* make_routine_action(K_IMPLEMENTATION routine, const K_ARGS& args);
template <class ROUTINE>
ACTION* make_routine_action(ROUTINE routine, const K_ARGS& args)
{
    return make_routine_action(k_implementation(routine), args);
}

// The central executor. The target is a routine, a command (EXEC_BY_COMMAND is implied)
// or a finished action (EXEC_BY_ACTION is implied; it is completed first). text_out, when
// given, receives the generated command text. Returns the command's integer result;
// with EXEC_BUILD_ONLY the action is left in the frame's built-action slot and 0 returned.
int32_t exec_command(uint32_t flags, QString* text_out, K_IMPLEMENTATION routine, const K_ARGS& args);
template <class ROUTINE>
    requires std::is_function_v<std::remove_pointer_t<ROUTINE>>
int32_t exec_command(uint32_t flags, QString* text_out, ROUTINE routine, const K_ARGS& args)
{
    return exec_command(flags, text_out, k_implementation(routine), args);
}
int32_t exec_command(uint32_t flags, QString* text_out, KCOMMAND* command, const K_ARGS& args);
int32_t exec_command(uint32_t flags, QString* text_out, ACTION* action);
// Performs a bound COMMAND action: checks its cells against the parameters, publishes
// the list argument in the frame, calls the glue and sets the frame's result. The cells
// the glue gets are in parameter order; a list takes one cell per value, or one empty
// cell (param 255) when it has none, so a parameter after it is max(list_count, 1) on.
int32_t perform_argaction(uint32_t flags, ACTION* action);
// The command the current frame performs now (its glue or implementation is running); null
// between commands and for what runs outside the language (a window's own work).
KCOMMAND* performing_command();
// One cell per non-list parameter plus one per list value (an empty list: one empty cell).
ACTION* build_routine_action(uint32_t flags, KCOMMAND* command, const K_ARGS& args);
// Stores one argument for the parameter by its value type; a missing one takes the value
// last used (EXEC_CURRENT: "exec command: unsupplied param '%s'" without one) or the
// default. With EXEC_BUILD_ONLY a choice is stored as its keyword.
void bind_routine_arg(uint32_t flags, const K_ARG& arg, KPARAM* param, KVAL& cell);
// A new COMMAND action with one cell per parameter in order (a list: one per value, or one
// empty cell with param 255), each given value converted and checked, each missing one
// from the value last used (EXEC_CURRENT, or kind bit 0x20) or the default.
ACTION* complete_action(uint32_t flags, ACTION* action);
// The completed action that would re-create the object, or null.
ACTION* object_command_action(KOBJ* object);
// The action as command text; learned when EXEC_LEARN_ALWAYS is set, or while recording
// when EXEC_RUN is set and EXEC_NO_LEARN is not.
QString learn_action(uint32_t flags, ACTION* action);
// The command's name and its values separated by marker 4; false for an action without a
// command.
bool action_to_text(uint32_t flags, ACTION* action, QString& text);

// The executors of COMMAND, KFUNC and (until the macro player brings its own) KFILE
// actions; installed at start-up.
void call_command_action(ACTION* action);
void call_kfunc_action(ACTION* action);
void call_kfile_action(ACTION* action);
void install_execute_executors();

// ---- the `system` command ----
// learn: 0 "no" compiles and starts the string as a system-command program (mode 6) in a
// frame of its own; 1 "yes" and 2 "mode" run it as one undo step.
int32_t cmd_system(const QString& string, int learn);
void glue_system(KVAL* cells, int list_count);
extern const CHOICE_TABLE_ENTRY system_learn_choices[];
extern const PARAMETER_TABLE_ENTRY system_command_params[];
