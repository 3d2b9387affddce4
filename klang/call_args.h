// Call arguments and parameter checks: the run-time side of a call. The values a bound
// action carries are matched to the command's parameters, completed with defaults,
// converted to each parameter's type, checked, and stored in the calling frame's argument
// slots, where the called program reads them ($name and $1.. refer to its parameters).
//
// Also here: the least of the parameter defaults and choice lookups a call needs (the
// shared default routines of parameter rows); the parameter and choice statements build
// on these later.
#pragma once

#include "core/fstring.h"

#include <QString>
#include <cstdint>

struct KVAL;
struct CHOICE_TABLE_ENTRY;
enum VALIDATOR : int;
class ACTION;
class KFRAME;
class KPARAM;
class VAR;

// Flag of a value that came from a default rather than from the caller.
inline constexpr uint8_t KV_FROM_DEFAULT = 0x40;
// The param byte of the one empty cell that stands for a list given no values.
inline constexpr uint8_t empty_list_param = 255;
// The integer and real that mark an argument as not given.
inline constexpr int32_t unset_int = int32_t(0x80000000u);
inline constexpr double unset_real = 123987654332465.84;

// ---- binding a call ----
// Fills the current frame's argument and list slots for a call of the action's command:
// one argument slot per parameter in parameter order, supplied values converted and
// checked, missing ones defaulted (or, with kind bit 0x20, taken from the parameter's
// kept value). A user choice parameter's integer becomes its keyword text.
void bind_call_arguments(ACTION* action);
// Releases the argument and variable slots of frames that have left the stack (done
// lazily at the next call otherwise); their values may hold objects of the index.
void release_departed_frame_slots();

// ---- defaults ----
// Puts the parameter's default into the value: the kept value (PAR_KEEP), the row's
// text (PAR_TEXT_DEFAULT: an expression when it holds ':' or '[', else a system-variable
// name), the row's constant (PAR_CONST_DEFAULT) or the row's default routine; else empty.
// The value is marked KV_FROM_DEFAULT with the parameter's index. A constant or text
// default of a PAR_LINES parameter is scaled from text lines to world units; a default
// routine already gives world units.
void set_param_default(KPARAM* param, KVAL& value);
// The parameter's own kept value when it has one, else its default.
void bind_routine_param_default(KPARAM* param, KVAL& value);
// The height of one text line in world units (world height / 6).
double text_line_height();

// ---- conversion and checks ----
// Converts a supplied value for the parameter into value: choice keywords (exact, else a
// unique prefix) become their integer; other values are resolved (variables, system
// variables, expressions) and converted to the parameter's value type, unless the row
// takes the value as given. Errors name the parameter.
void convert_argument(KPARAM* param, const KVAL& supplied, KVAL& value);
// Clears the parameter-error text, validates, and raises a language error about the
// parameter on failure (the error text, or "Parameter has invalid value").
void check_param_value(KPARAM* param, KVAL& value);
// 1 valid, 0 invalid with the reason in the parameter-error text.
int validate_param_value(KPARAM* param, KVAL& value);
// The check of a parameter row that names one of the range validators of the math
// built-ins: a number is taken as a real and refused (0) outside the range; a value the
// validator changed (the percent range clamps while a spline is evaluated) is written back.
// A value that is no number passes (1): the type check reports it.
int param_in_range(VALIDATOR id, KVAL& value);

// The parameter-error text: why the last validation failed (also used by file-name and
// keyboard-name checks elsewhere). set_param_error formats it and gives 0.
const QString& param_error_text();
void clear_param_error();
int set_param_error_s(const QString& text);
template <class... ARGS>
int set_param_error(const char* format, const ARGS&... args)
{
    FSTRING text;
    text.Format(format, args...);
    return set_param_error_s(text);
}

// ---- choice lists ----
// The choice table of a choice parameter (its row's table), or null.
const CHOICE_TABLE_ENTRY* param_choice_table(const KPARAM* param);
// The choice row a keyword names: exact first, else the only keyword it begins. Null
// with *ambiguous set when it begins several, null with it cleared when it fits none.
const CHOICE_TABLE_ENTRY* find_param_choice(const CHOICE_TABLE_ENTRY* table, const QString& text,
                                            bool* ambiguous);

// ---- the shared default routines parameter rows name ----
void param_default_unset_int(KVAL& value, KPARAM* param);
void param_default_unset_real(KVAL& value, KPARAM* param);
void param_default_real_0(KVAL& value, KPARAM* param);
void param_default_real_0_01(KVAL& value, KPARAM* param);
void param_default_real_0_25(KVAL& value, KPARAM* param);
void param_default_real_1(KVAL& value, KPARAM* param);
void param_default_real_2(KVAL& value, KPARAM* param);
void param_default_real_4(KVAL& value, KPARAM* param);
void param_default_real_6(KVAL& value, KPARAM* param);
void param_default_real_10(KVAL& value, KPARAM* param);
void param_default_real_20(KVAL& value, KPARAM* param);
void param_default_real_30(KVAL& value, KPARAM* param);
void param_default_real_40(KVAL& value, KPARAM* param);
void param_default_real_45(KVAL& value, KPARAM* param);
void param_default_real_50(KVAL& value, KPARAM* param);
void param_default_real_100(KVAL& value, KPARAM* param);
void param_default_real_135(KVAL& value, KPARAM* param);
void param_default_real_140(KVAL& value, KPARAM* param);

// ---- frame slots ----
// The argument slots of a frame (one per parameter of the command it last bound), its
// list slots and its own variable slots. Slots go when a frame leaves the stack (they are
// dropped at the next allocation or lookup) or when release_frame_slots is called.
int frame_argument_count(KFRAME* frame);
VAR* frame_argument(KFRAME* frame, int index);   // null outside the slots
int frame_list_count(KFRAME* frame);
KVAL* frame_list_value(KFRAME* frame, int index);   // null outside the slots
// Allocates count variable slots for the program a frame runs; slots already present
// raise "Frame variables already allocated!!".
void allocate_frame_variables(KFRAME* frame, int count);
VAR* frame_variable(KFRAME* frame, int index);
void release_frame_slots(KFRAME* frame);
// The value record a symbol or parameter refers to in a frame (the hook of klang/ksym.h):
// a parameter's record is the caller's argument slot of that index (the caller linked by
// link_caller_arguments, else the frame's own caller); a local's is the frame's variable
// slot.
VAR* frame_value_record(KFRAME* frame, bool parameter, int index);
// Makes the called frame read its parameters from the caller's argument slots.
void link_caller_arguments(KFRAME* called, KFRAME* caller);
// Installs frame_value_record as the symbols' frame_record hook, keeping the others.
void install_call_args_hooks();

// ---- list access for implementations written in C, on the current frame ----
// The next list value (from the explicit array when one is set); "No more items in list"
// at the end of the list slots.
KVAL* next_list_value();
int32_t next_list_int();
QString next_list_string();
void rewind_list();
// Reads values from the array instead (no end test: the caller knows the count).
void set_explicit_list(KVAL* values);

// ---- list access for built-in functions: the nearest frame outward from the caller of
// the current frame that holds list values ----
// "No list parameters" when there is none.
KVAL* take_list_value();
int list_value_count();   // 0 when none
void rewind_list_frame();

// What the call side needs of the executor and of user parameters, built beside and after
// it. Unset: a default text that is an expression leaves the value empty, and no
// parameter has a user choice list.
struct CALL_ARGS_HOOKS {
    // Runs the text as an internal command string and copies its value into result.
    void (*evaluate_text)(const QString& text, KVAL& result) = nullptr;
    // The choice list a user parameter was given (its `choice` option), or null. A
    // called program sees such a parameter's value as the keyword text.
    const CHOICE_TABLE_ENTRY* (*user_choice_table)(const KPARAM* param) = nullptr;
};
void set_call_args_hooks(const CALL_ARGS_HOOKS& hooks);
const CALL_ARGS_HOOKS& call_args_hooks();
