// Errors of the command language: one path for every lexical, syntax, argument and
// command error. The message is decorated with its context (command and parameter, the
// program and its file), shown (a message box, or beep, status line and log while a
// remote frame is on the stack), recorded with its source position in the error record,
// and thrown as DIVUD_EXCEPTION code 0 (already reported). None of the raise functions
// returns.
//
// The formats are printf-style (FSTRING::Format): pass "%s" and the text for a message
// that may itself hold a '%'.
#pragma once

#include "core/fstring.h"

#include <QString>
#include <cstdint>
#include <type_traits>

struct KVAL;
class KOBJ;
class KFRAME;

// An implementation routine identifies its command in k_command_error and
// k_param_error; any function pointer (or null) serves as the key.
using K_ROUTINE_KEY = const void*;
template <class ROUTINE>
K_ROUTINE_KEY k_routine_key(ROUTINE routine)
{
    if constexpr (std::is_same_v<ROUTINE, std::nullptr_t>)
        return nullptr;
    else
        return reinterpret_cast<K_ROUTINE_KEY>(routine);
}

// The position errors are reported at: 1-based, in the text being compiled or run.
// Setting 0 is ignored (the position is only ever moved to a real place); it is cleared
// when the call-frame stack returns to the bottom.
void set_error_position(uint32_t position);
uint32_t error_position();
void clear_error_position();

// The parameter being bound or validated (a KPARAM); while set, messages are prefixed
// "[command:parameter]  ". Cleared when compilation starts and at the bottom frame.
void set_current_param(KOBJ* param);
KOBJ* current_param();
void clear_current_param();

// The record of the last error, rewritten by every raise; the application reads it to
// place the user at the error.
struct K_ERROR_RECORD {
    uint32_t show_location = 0;   // 1 when no remote frame is on the stack
    uint8_t mode = 0;             // mode of the program in which it happened; 0 none
    uint8_t frame_state = 0;      // state of the current frame
    QString message;              // the final message
    uint32_t position = 0;        // source position of the error
    int line = 0;                 // its line and column in the program's text (from 1); 0 unknown
    int column = 0;
    QString name;                 // the program's name (the K file name)
    QString file;                 // the program's file
    KOBJ* param = nullptr;        // the current parameter when raised (not counted)
};
const K_ERROR_RECORD& k_error_record();

// The common end of every raise below: decorates, shows, records and throws code 0.
[[noreturn]] void k_raise(const QString& message);
// A message already formatted, at a given place.
[[noreturn]] void k_error_text(const QString& message);
[[noreturn]] void k_error_at_text(uint32_t position, const QString& message);
[[noreturn]] void k_value_error_text(const KVAL& cell, const QString& message);
[[noreturn]] void k_command_error_text(K_ROUTINE_KEY routine, const QString& message);
[[noreturn]] void k_param_error_text(K_ROUTINE_KEY routine, int index, const QString& message);
[[noreturn]] void k_param_context_error_text(KOBJ* param, const QString& message);
// "unexpected %s" with the name of the cell's type code.
[[noreturn]] void k_unexpected(const KVAL& cell);

namespace kerror_detail
{
template <class FORMAT, class... ARGS>
QString format(const FORMAT& format, const ARGS&... args)
{
    FSTRING text;
    text.Format(format, args...);
    return text;
}
} // namespace kerror_detail

// At the current error position.
template <class... ARGS>
[[noreturn]] void k_error(const char* format, const ARGS&... args)
{
    k_error_text(kerror_detail::format(format, args...));
}
template <class... ARGS>
[[noreturn]] void k_error_w(const QString& format, const ARGS&... args)
{
    k_error_text(kerror_detail::format(format, args...));
}
// Moves the error position first.
template <class... ARGS>
[[noreturn]] void k_error_at(uint32_t position, const char* format, const ARGS&... args)
{
    k_error_at_text(position, kerror_detail::format(format, args...));
}
// At the cell's source position (when it has one).
template <class... ARGS>
[[noreturn]] void k_value_error(const KVAL& cell, const char* format, const ARGS&... args)
{
    k_value_error_text(cell, kerror_detail::format(format, args...));
}
template <class... ARGS>
[[noreturn]] void k_value_error_w(const KVAL& cell, const QString& format, const ARGS&... args)
{
    k_value_error_text(cell, kerror_detail::format(format, args...));
}
// At the running action's position; the message becomes "[command]  message" with the
// name of the command whose implementation is the routine (the bare message without one).
template <class ROUTINE, class... ARGS>
[[noreturn]] void k_command_error(ROUTINE routine, const char* format, const ARGS&... args)
{
    k_command_error_text(k_routine_key(routine), kerror_detail::format(format, args...));
}
template <class ROUTINE, class... ARGS>
[[noreturn]] void k_command_error_w(ROUTINE routine, const QString& format, const ARGS&... args)
{
    k_command_error_text(k_routine_key(routine), kerror_detail::format(format, args...));
}
// Blames parameter index (negative counts as 0) of the routine's command: at the
// argument's position when the running action calls that command, with the parameter
// made current; "<message>;invalid param error!!" when there is no such parameter.
template <class ROUTINE, class... ARGS>
[[noreturn]] void k_param_error(ROUTINE routine, int index, const char* format, const ARGS&... args)
{
    k_param_error_text(k_routine_key(routine), index, kerror_detail::format(format, args...));
}
template <class ROUTINE, class... ARGS>
[[noreturn]] void k_param_error_s(ROUTINE routine, int index, const QString& format, const ARGS&... args)
{
    k_param_error_text(k_routine_key(routine), index, kerror_detail::format(format, args...));
}
// The parameter (a KPARAM) becomes current, then the message is raised.
template <class... ARGS>
[[noreturn]] void k_param_context_error(KOBJ* param, const char* format, const ARGS&... args)
{
    k_param_context_error_text(param, kerror_detail::format(format, args...));
}

// After a cancel (level 1) or an error (level 0): unwinds the call frames whose exit
// option allows it. Nothing happens when the current frame's exit option is above the
// level.
void error_unwind(int level);

// What the error path needs of the command tables, the parameters and the programs,
// which are built beside and after it. Unset hooks: no command is known (bare messages),
// no parameter has a name, programs have no mode, name or file.
struct KERROR_HOOKS {
    // The command (a KCOMMAND) whose implementation routine is the key, or null.
    KOBJ* (*command_of_routine)(K_ROUTINE_KEY routine) = nullptr;
    // The implementation routine of a command, to tell whether the running action calls it.
    K_ROUTINE_KEY (*command_routine)(const KOBJ* command) = nullptr;
    QString (*command_name)(const KOBJ* command) = nullptr;
    // The parameter (a KPARAM) of a command with the index, or null.
    KOBJ* (*command_param)(const KOBJ* command, int index) = nullptr;
    QString (*param_name)(const KOBJ* param) = nullptr;
    // True for a list parameter, whose blamed value is the one the list cursor took last.
    bool (*param_is_list)(const KOBJ* param) = nullptr;
    // The command row being run by the macro player is forgotten (unwinding).
    void (*clear_running_row)() = nullptr;
};
void set_kerror_hooks(const KERROR_HOOKS& hooks);
const KERROR_HOOKS& kerror_hooks();
