// The function table: colours, boxes, trigonometry and numbers, the beep and two
// maintenance entries. The glue unpacks the bound cells and calls the implementations,
// which belong to the colour shader (reached through BUILTIN_HOOKS until it is built),
// the box object and the numeric built-ins of the object core.
#include "klang/builtins.h"

#include "core/math_builtins.h"
#include "core/world_coords.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/klang_registrations.h"
#include "klang/kval.h"

#include <optional>

namespace
{
using glue::store_object;
using glue::switch_arg;

// Reads a cell that may hold no value: an undefined cell, a null one and the integer marker
// unset_int all give nullopt. A plain 0 is a real value and comes back as 0.
std::optional<int32_t> optional_int(const KVAL& cell)
{
    if (cell.type == KT::UNDEF || cell.IsNull())
        return std::nullopt;
    const int32_t value = k_int_or_unset(cell);
    if (value == unset_int)
        return std::nullopt;
    return value;
}

// The callers go on to call through the hook pointer they have just found null, so this must not
// return. That rests on k_error leaving by raising the language error.
[[noreturn]] void not_available(const char* name)
{
    k_error("command '%s' is not available yet", QString::fromLatin1(name));
}

// ---- the numeric functions ----

void glue_sin(KVAL* cells, int) { k_set_real(cmd_sin(k_real(cells[0])), cells[0]); }
// Each numeric glue takes its operands from the leading cells and puts the real result into cell
// 0, over the first operand. The operands are read before the store, as they are arguments of the
// inner call.
void glue_cos(KVAL* cells, int) { k_set_real(cmd_cos(k_real(cells[0])), cells[0]); }
void glue_tan(KVAL* cells, int) { k_set_real(cmd_tan(k_real(cells[0])), cells[0]); }
void glue_asin(KVAL* cells, int) { k_set_real(cmd_asin(k_real(cells[0])), cells[0]); }
void glue_acos(KVAL* cells, int) { k_set_real(cmd_acos(k_real(cells[0])), cells[0]); }
void glue_atan(KVAL* cells, int) { k_set_real(cmd_atan(k_real(cells[0])), cells[0]); }
// The sine is cell 0 and the cosine cell 1, in the order of atan2_params. Swapping them would give
// the angle mirrored about 45 degrees.
void glue_atan2(KVAL* cells, int) { k_set_real(cmd_atan2(k_real(cells[0]), k_real(cells[1])), cells[0]); }
void glue_sqrt(KVAL* cells, int) { k_set_real(cmd_sqrt(k_real(cells[0])), cells[0]); }
void glue_power(KVAL* cells, int) { k_set_real(cmd_power(k_real(cells[0]), k_real(cells[1])), cells[0]); }
void glue_abs(KVAL* cells, int) { k_set_real(cmd_abs(k_real(cells[0])), cells[0]); }

// Shared by asin and acos as the validator in their parameter rows. It returns 1 to accept; a
// refusal hands back what set_param_error returns after recording the message.
int sine_range_valid(KVAL& value, KPARAM*)
{
    if (!param_in_range(validator_sine_range, value))
        return set_param_error("must be between -1 and 1");
    return 1;
}

// Only integer cells are tested; a cell of another type is accepted here. Both limits are allowed:
// 37 and 32767 pass, 36 and 32768 are refused. The default of 500 in beep_params lies inside the
// range.
int beep_frequency_valid(KVAL& value, KPARAM*)
{
    if (value.type == KT::INT && (value.payload.i < 37 || value.payload.i > 32767))
        return set_param_error("must be between 37 and 32767");
    return 1;
}

// The numeric built-ins report through the running command.
void hook_math_command_error(const char* command, const QString& text)
{
    // The built-in gives only its command's name, so the command is looked up to report the error
    // under its routine. The index is tested first because the numeric functions can also be
    // called before it exists.
    KCOMMAND* found = command_index() ? find_command(QString::fromLatin1(command)) : nullptr;
    if (found && found->row && found->row->implementation)
        k_command_error_text(k_routine_key(found->row->implementation), text);
    // This is the plain report for when there is no index, no command of that name, or no
    // implementation in its row to serve as the key.
    k_error_text(text);
}

// ---- rows ----

constexpr uint32_t REAL = PT_REAL;
// The value is the same as REAL, so the name alone sets no default. The 100 comes from
// param_default_real_100, which a row using this must also name.
constexpr uint32_t REAL_100 = PT_REAL;   // default routine: 100
constexpr uint32_t OPTION = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
// The parameter tables here have no closing empty row; the flag on the final entry marks the end.
// A parameter appended to a table must take the flag over from the entry before it. CHOICE_LAST
// does the same for the choice tables.
constexpr uint32_t LAST = PAR_LAST;

// clang-format off
const CHOICE_TABLE_ENTRY hsv_space_choices[] = {
    {u"hsv", 2, u"Hue/saturation/value", 0},
    {u"hsl", 3, u"Hue/saturation/luminance", 0},
    {u"yuv", 4, u"YUV (D-1)", 0},
    {u"ntsc", 5, u"NTSC", CHOICE_LAST},
};
// The numbers, not the positions, are what the component hook receives, so entries may be
// reordered but not renumbered on their own. The listing starts at red with 3, while y, u and v
// hold 0 to 2.
const CHOICE_TABLE_ENTRY component_choices[] = {
    {u"red", 3, nullptr, 0},
    {u"green", 4, nullptr, 0},
    {u"blue", 5, nullptr, 0},
    {u"hue", 6, nullptr, 0},
    {u"saturation", 7, nullptr, 0},
    {u"value", 8, nullptr, 0},
    {u"y", 0, nullptr, 0},
    {u"u", 1, nullptr, 0},
    {u"v", 2, nullptr, 0},
    {u"alpha", 9, u"Opacity amount", CHOICE_LAST},
};
// Codes 2 to 5 mean the same spaces as in hsv_space_choices, so the two tables have to change
// together. Only this one offers "original", with code 0.
const CHOICE_TABLE_ENTRY component_space_choices[] = {
    {u"hsv", 2, u"Hue/saturation/value", 0},
    {u"hsl", 3, u"Hue/saturation/luminance", 0},
    {u"yuv", 4, u"YUV (D-1)", 0},
    {u"ntsc", 5, u"NTSC", 0},
    {u"original", 0, u"The space used originally", CHOICE_LAST},
};

const PARAMETER_TABLE_ENTRY yuv_params[] = {
    {u"y", u"Luminance component Y", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"u", u"Chrominance component U", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"v", u"Chrominance component V", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"opacity", u"Opacity percent", REAL_100, nullptr, nullptr, param_default_real_100, {}, 0, nullptr, nullptr},
    {u"clip", u"Clip parameter values if out of range", OPTION | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// The default of space is the text "colorspace", which is none of the keywords in
// hsv_space_choices, so it is marked as a text default and not a constant code. The clip parameter
// comes after space and so is cell 5 here, but cell 4 for yuv and rgb.
const PARAMETER_TABLE_ENTRY hsv_params[] = {
    {u"hue", u"Hue angle (0-360)", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"saturation", u"Saturation percent", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"value", u"Value percent", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"opacity", u"Opacity percent", REAL_100, nullptr, nullptr, param_default_real_100, {}, 0, nullptr, nullptr},
    {u"space", u"Color space", PT_CHOICE | PAR_TEXT_DEFAULT, nullptr, hsv_space_choices, nullptr, PARAM_DEFAULT(u"colorspace"), 0, nullptr, nullptr},
    {u"clip", u"Clip parameter values if out of range", OPTION | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY rgb_params[] = {
    {u"red", u"Red component (percent)", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"green", u"Green component (percent)", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"blue", u"Blue component (percent)", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"opacity", u"Opacity percent", REAL_100, nullptr, nullptr, param_default_real_100, {}, 0, nullptr, nullptr},
    {u"clip", u"Clip parameter values if out of range", OPTION | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY component_params[] = {
    {u"color", u"Color", PT_OBJECT, nullptr, nullptr, nullptr, {}, kclass_code("colr"), nullptr, nullptr},
    {u"component", u"Desired component", PT_CHOICE, nullptr, component_choices, nullptr, {}, 0, nullptr, nullptr},
    {u"space", u"Color space for hue, sat, val", PT_CHOICE | PAR_TEXT_DEFAULT | LAST, nullptr, component_space_choices, nullptr, PARAM_DEFAULT(u"colorspace"), 0, nullptr, nullptr},
};
// The order is top, bottom, left, right; glue_box and make_box_action both depend on it. The near
// edges default to the constant 0, the far edges to the texts "lines" and "dots".
const PARAMETER_TABLE_ENTRY box_params[] = {
    {u"top", u"Top line", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"bottom", u"Bottom line", PT_INT | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"lines"), 0, nullptr, nullptr},
    {u"left", u"Left dot", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"right", u"Right dot", PT_INT | PAR_TEXT_DEFAULT | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"dots"), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY angle_params[] = {
    {u"angle", u"Angle", REAL | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
// The range check belongs to the parameter, so a bound call is checked before the glue runs. Code
// calling cmd_asin directly does not pass through it.
const PARAMETER_TABLE_ENTRY asin_params[] = {
    {u"sine", u"Sine of angle", REAL | LAST, sine_range_valid, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY acos_params[] = {
    {u"cosine", u"Cosine of angle", REAL | LAST, sine_range_valid, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY atan_params[] = {
    {u"tangent", u"Tangent of angle", REAL | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY atan2_params[] = {
    {u"sine", u"Sine of angle", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"cosine", u"Cosine of angle", REAL | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY sqrt_params[] = {
    {u"input", u"Number", REAL | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY power_params[] = {
    {u"number", u"Number", REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"power", u"Power", REAL | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY abs_params[] = {
    {u"number", u"Number to take absolute value of", REAL | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY beep_params[] = {
    {u"frequency", u"Frequency (37 to 32767 Hz)", PT_INT | PAR_CONST_DEFAULT, beep_frequency_valid, nullptr, nullptr, PARAM_DEFAULT(500), 0, nullptr, nullptr},
    {u"length", u"Length in milliseconds", PT_INT | PAR_CONST_DEFAULT | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(500), 0, nullptr, nullptr},
};

constexpr uint16_t VALUE = CMD_VALUE;
// The result types are narrowed to 16 bits because a row keeps the result type and the command
// flags together in one field, as in VALUE | REAL_RESULT.
constexpr uint16_t OBJ_RESULT = uint16_t(PT_OBJECT);
constexpr uint16_t REAL_RESULT = uint16_t(PT_REAL);
constexpr uint16_t INT_RESULT = uint16_t(PT_INT);

// A row ties a command's name to its glue, implementation and parameters. The glue reads cells by
// number, so changing a parameter table's order means changing the glue and any make function with
// it. The implementation also identifies the command when code calls it by routine. Commands
// without parameters have neither glue nor table, and the empty row closes the list.
COMMAND_TABLE_ENTRY function_rows[] = {
    COMMAND_ROW(u"yuv", u"Create a color using D-1 component values", glue_yuv, cmd_yuv, yuv_params, VALUE | OBJ_RESULT),
    COMMAND_ROW(u"hsv", u"Create a COLOR from hue, saturation and value", glue_hsv, cmd_hsv, hsv_params, VALUE | OBJ_RESULT),
    COMMAND_ROW(u"rgb", u"Create a COLOR from red, green and blue amounts", glue_rgb, cmd_rgb, rgb_params, VALUE | OBJ_RESULT),
    COMMAND_ROW(u"component", u"Return a single component of a COLOR", glue_component, cmd_component, component_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"box", u"Create a BOX object, in dots and lines", glue_box, cmd_box, box_params, VALUE | OBJ_RESULT),
    COMMAND_ROW(u"sin", u"Return the sine of an angle (in degrees)", glue_sin, cmd_sin, angle_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"cos", u"Return the cosine of an angle (in degrees)", glue_cos, cmd_cos, angle_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"tan", u"Return the tangent of an angle (in degrees)", glue_tan, cmd_tan, angle_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"asin", u"Return the angle (-90 to +90 degrees) with specified sine", glue_asin, cmd_asin, asin_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"acos", u"Return the angle (-90 to +90 degrees) with specified cosine", glue_acos, cmd_acos, acos_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"atan", u"Return the angle (-90 to +90 degrees) with specified tangent", glue_atan, cmd_atan, atan_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"atan2", u"Return the angle with specified sine and cosine", glue_atan2, cmd_atan2, atan2_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"sqrt", u"Return the square root of a number", glue_sqrt, cmd_sqrt, sqrt_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"power", u"Return a number raised to a power", glue_power, cmd_power, power_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"abs", u"Return the absolute value of a number", glue_abs, cmd_abs, abs_params, VALUE | REAL_RESULT),
    COMMAND_ROW(u"beep", u"Emit an audible tone", glue_beep, cmd_beep, beep_params, CMD_OWN_RESULT),
    COMMAND_ROW(u"heapdump", u"Do memory heap diagnositics", nullptr, cmd_heapdump, nullptr, INT_RESULT),
    COMMAND_ROW(u"fontlist", u"Make batch file for Truetype to Vovoze Rezuve font conversion", nullptr, cmd_fontlist, nullptr, CMD_OWN_RESULT),
    {},
};
// clang-format on

// The call of the routine's command, built and not run; null before the index exists.
template <class ROUTINE>
ACTION* build_call(ROUTINE routine, const K_ARGS& args)
{
    // Both tests come before make_routine_action because that raises a language error for a
    // routine that is no command's implementation. Here the caller gets null instead and has to
    // check for it.
    if (!command_index() || !find_command_by_routine(routine))
        return nullptr;
    // The action is kept in the current frame's built-action slot, so a frame must be current when
    // this is called.
    return make_routine_action(routine, args);
}
} // namespace

// Hands out the same modifiable array that register_function_commands registers, not a copy, so a
// change made through the pointer changes the rows themselves.
COMMAND_TABLE_ENTRY* function_command_rows()
{
    return function_rows;
}

void install_builtin_math_hooks()
{
    // The current hooks are fetched, one member is changed and the whole set is put back. Starting
    // from an empty MATH_HOOKS would wipe out the hooks others have installed.
    MATH_HOOKS hooks = math_hooks();
    hooks.command_error = hook_math_command_error;
    set_math_hooks(hooks);
}

// ---------------------------------------------------------------------------------------
// Implementations reached through the hooks

KOBJ* cmd_yuv(double y, double u, double v, double opacity, bool clip)
{
    // Without the hook the command ends in a language error, since there is no colour to return.
    // The hsv, rgb and component commands follow the same pattern.
    if (!builtin_hooks().yuv)
        not_available("yuv");
    return builtin_hooks().yuv(y, u, v, opacity, clip);
}

KOBJ* cmd_hsv(double hue, double saturation, double value, double opacity, int space, bool clip)
{
    if (!builtin_hooks().hsv)
        not_available("hsv");
    return builtin_hooks().hsv(hue, saturation, value, opacity, space, clip);
}

KOBJ* cmd_rgb(double red, double green, double blue, double opacity, bool clip)
{
    if (!builtin_hooks().rgb)
        not_available("rgb");
    return builtin_hooks().rgb(red, green, blue, opacity, clip);
}

// Both component and space are the codes from component_choices and component_space_choices and
// reach the hook unchanged. For example, "hue" in "hsl" arrives as 6 and 3.
double cmd_component(KOBJ* color, int component, int space)
{
    if (!builtin_hooks().component)
        not_available("component");
    return builtin_hooks().component(color, component, space);
}

// A tone has no result that a caller could miss, so without a hook the call does nothing, where
// the colour commands raise an error.
void cmd_beep(int32_t frequency, int32_t length)
{
    if (builtin_hooks().beep)
        builtin_hooks().beep(frequency, length);
}

int32_t cmd_heapdump()
{
    return 0;
}

void cmd_fontlist()
{
    if (builtin_hooks().fontlist)
        builtin_hooks().fontlist();
}

// ---------------------------------------------------------------------------------------
// Glue

void glue_yuv(KVAL* cells, int)
{
    // All five cells are read before the new colour goes into cell 0, which held y until then.
    store_object(cmd_yuv(k_real(cells[0]), k_real(cells[1]), k_real(cells[2]), k_real(cells[3]), switch_arg(cells[4])),
                 cells[0]);
}

void glue_hsv(KVAL* cells, int)
{
    store_object(cmd_hsv(k_real(cells[0]), k_real(cells[1]), k_real(cells[2]), k_real(cells[3]), k_int(cells[4]),
                         switch_arg(cells[5])),
                 cells[0]);
}

void glue_rgb(KVAL* cells, int)
{
    store_object(cmd_rgb(k_real(cells[0]), k_real(cells[1]), k_real(cells[2]), k_real(cells[3]), switch_arg(cells[4])),
                 cells[0]);
}

void glue_component(KVAL* cells, int)
{
    // The colour object in cell 0 is replaced by a real number, so the cell changes its type
    // during the call.
    k_set_real(cmd_component(k_object_or_null(cells[0]), k_int(cells[1]), k_int(cells[2])), cells[0]);
}

void glue_box(KVAL* cells, int)
{
    // The optional values let cmd_box tell an edge that was not given from one at 0: a cell
    // holding 0 arrives as 0, an unset one as nullopt.
    store_object(cmd_box(optional_int(cells[0]), optional_int(cells[1]), optional_int(cells[2]),
                         optional_int(cells[3])),
                 cells[0]);
}

void glue_beep(KVAL* cells, int)
{
    // Unlike the other glue here it leaves the cells alone; the command's row has CMD_OWN_RESULT
    // and no value flag.
    cmd_beep(k_int(cells[0]), k_int(cells[1]));
}

// ---------------------------------------------------------------------------------------
// Record stubs

ACTION* make_yuv_action(double y, double u, double v, double opacity, bool clip)
{
    // The arguments follow yuv_params in order. K_ARG has no boolean kind, so clip travels as an
    // integer: true becomes 1. The result is null while the command cannot be found.
    return build_call(cmd_yuv, {y, u, v, opacity, int32_t(clip)});
}

ACTION* make_hsv_action(double hue, double saturation, double value, double opacity, int space, bool clip)
{
    // Here space is the numeric code, such as 3 for "hsl", and not the keyword. It stands before
    // clip, as in hsv_params.
    return build_call(cmd_hsv, {hue, saturation, value, opacity, int32_t(space), int32_t(clip)});
}

ACTION* make_rgb_action(double red, double green, double blue, double opacity, bool clip)
{
    return build_call(cmd_rgb, {red, green, blue, opacity, int32_t(clip)});
}

ACTION* make_box_action(int32_t top, int32_t bottom, int32_t left, int32_t right)
{
    // An edge passed as the integer 0x80000000 counts as not given and takes its parameter's
    // default. With top 0, left 0 and that marker for bottom and right, the far edges come from
    // "lines" and "dots".
    return build_call(cmd_box, {top, bottom, left, right});
}

void register_function_commands()
{
    // The make functions above find their commands through the index, so they can only give an
    // action once these rows are in it.
    register_command_table(CT_FUNCTIONS, function_rows);
}
