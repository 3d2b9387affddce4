// The command table of the title model as data: every command that builds and edits a
// graphic, with its parameters, defaults, flags, undo title and help text, in the table's
// own order. Each row binds to its routines by name (klang/command_handlers.h), wherever
// they are implemented; a name whose routines are still to come binds to its placeholder.
// Also the rows of the files table that replace parts of a graphic from files.
#include "core/choice.h"
#include "core/kobj.h"
#include "core/math_builtins.h"
#include "klang/settings.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/layer.h"
#include "model/model_registrations.h"
#include "render/char_class.h"
#include "shell/doc_template.h"

#include <iterator>

namespace
{
// These type words join a parameter's type with the flag that tells how its default is stored.
// INT, TEXT, CHOICE and SWITCH go with a constant default.
constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;
// REAL has no default flag because the P_REAL rows get their default from a routine. That also
// makes it fit for P_REQUIRED rows, which have no default at all.
constexpr uint32_t REAL = PT_REAL;
constexpr uint32_t TEXT = PT_TEXT | PAR_CONST_DEFAULT;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
// A switch is an integer with PAR_SWITCH added, so its defaults in the tables below are written as
// 0 or 1.
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
// The default of an object is written as text, such as u"identity" or u"red", and PAR_TEXT_DEFAULT
// marks it as such.
constexpr uint32_t OBJECT = PT_OBJECT | PAR_TEXT_DEFAULT;
constexpr uint32_t ALWAYS = PAR_ALWAYS_WRITTEN;
// Marks the row that ends a parameter array. A command row names its array without a count, so the
// mark has to move along when a parameter is added after the present last one.
constexpr uint32_t LAST = PAR_LAST;

// A parameter row with a constant (or text) default, one whose default is a routine, and
// one without a default (required).
#define P(NAME, HELP, FLAGS, CHOICES, DEFAULT) \
    {NAME, HELP, FLAGS, nullptr, CHOICES, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}
// Like P, with a second name for the parameter in the ninth slot: auto_size, for example, also has
// the name autosize.
#define P_ALT(NAME, HELP, FLAGS, CHOICES, DEFAULT, ALTERNATIVE) \
    {NAME, HELP, FLAGS, nullptr, CHOICES, nullptr, PARAM_DEFAULT(DEFAULT), 0, ALTERNATIVE, nullptr}
// REAL is added here, so FLAGS takes just the extras, such as LAST or PAR_LINES, and 0 when there
// are none. The constant default stays empty and the routine fills the sixth slot.
#define P_REAL(NAME, HELP, FLAGS, ROUTINE) {NAME, HELP, REAL | (FLAGS), nullptr, nullptr, ROUTINE, {}, 0, nullptr, nullptr}
// The validator goes in the fourth slot, which the other macros leave null. It must have the
// signature of percent_valid below.
#define P_REAL_VALID(NAME, HELP, FLAGS, VALIDATOR, ROUTINE) \
    {NAME, HELP, REAL | (FLAGS), VALIDATOR, nullptr, ROUTINE, {}, 0, nullptr, nullptr}
// P_REAL with a second name, as in extra_space, which also has the name spacejustify.
#define P_REAL_ALT(NAME, HELP, FLAGS, ROUTINE, ALTERNATIVE) \
    {NAME, HELP, REAL | (FLAGS), nullptr, nullptr, ROUTINE, {}, 0, ALTERNATIVE, nullptr}
// TAG is a four-character string that is turned into a class code here. A shorter name needs a
// trailing space to fill it, as "tab " shows.
#define P_OBJECT(NAME, HELP, FLAGS, DEFAULT, TAG) \
    {NAME, HELP, OBJECT | (FLAGS), nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), kclass_code(TAG), nullptr, nullptr}
// P_OBJECT with a second name; the colors of the ramp use it for their other spellings.
#define P_OBJECT_ALT(NAME, HELP, FLAGS, DEFAULT, TAG, ALTERNATIVE) \
    {NAME, HELP, OBJECT | (FLAGS), nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), kclass_code(TAG), ALTERNATIVE, nullptr}
// TYPE goes in unchanged, so a caller passes PT_TEXT or PT_CHOICE and not TEXT or CHOICE, which
// would announce a constant default that the row doesn't have. TAG differs from that of P_OBJECT:
// it is a finished class code, or 0 when the parameter isn't an object of a given class.
#define P_REQUIRED(NAME, HELP, TYPE, CHOICES, TAG) \
    {NAME, HELP, TYPE, nullptr, CHOICES, nullptr, {}, TAG, nullptr, nullptr}

// ---- range checks ----

int percent_valid(KVAL& value, KPARAM*)
{
    // A validator slot takes a plain function, so each range gets a small wrapper that names its
    // range and passes the result of param_in_range on unchanged. The KPARAM argument isn't needed
    // for that.
    return param_in_range(validator_percent, value);
}

int offset_1000_valid(KVAL& value, KPARAM*)
{
    // Checks the tx and ty adjustments of a texture, which are percentages and not distances.
    return param_in_range(validator_offset_1000, value);
}

int offset_200_valid(KVAL& value, KPARAM*)
{
    // Checks the sx and sy scaling of a texture. It is separate from percent_valid, which checks
    // the opacity.
    return param_in_range(validator_offset_200, value);
}

// clang-format off

// ---- choice lists ----

const CHOICE_TABLE_ENTRY string_usage_choices[] = {
    {u"none", usage_none, u"No automatic text updating", 0},
    {u"string", usage_string, u"String is text to initialize the field with", 0},
    {u"clock", usage_clock, u"String is a clock or timer", 0},
    {u"macro", usage_macro, u"String is macro that returns text for field", 0},
    {u"query", usage_query, u"String is automation field name. Automation server is queried when page is recalled", 0},
    {u"replace", usage_replace, u"String is automation field name. Use this for template fields", 0},
    {u"sql", usage_sql, u"String is an SQL request. Database is queried when page is recalled", CHOICE_LAST},
};

// The justifications a new field can be made with. There is no unchanged entry, since a field
// being created has no earlier setting to keep; justify_horizontal_choices adds it for the justify
// command.
const CHOICE_TABLE_ENTRY horizontal_choices[] = {
    {u"left", just_left, nullptr, 0},
    {u"right", just_right, nullptr, 0},
    {u"center", just_center, nullptr, 0},
    {u"full", just_full, nullptr, 0},
    {u"spread", just_spread, nullptr, 0},
    {u"off", just_off, nullptr, CHOICE_LAST},
};

// The vertical counterpart for new fields. It has baseline where the horizontal list has spread,
// so the two lists can't be exchanged.
const CHOICE_TABLE_ENTRY vertical_choices[] = {
    {u"top", just_top, nullptr, 0},
    {u"bottom", just_bottom, nullptr, 0},
    {u"center", just_center, nullptr, 0},
    {u"full", just_full, nullptr, 0},
    {u"baseline", just_baseline, nullptr, 0},
    {u"off", just_off, nullptr, CHOICE_LAST},
};

// Repeats horizontal_choices and adds unchanged, the default of the justify command. A
// justification added to one of the two lists has to be added to the other by hand to be offered
// in both places.
const CHOICE_TABLE_ENTRY justify_horizontal_choices[] = {
    {u"left", just_left, nullptr, 0},
    {u"right", just_right, nullptr, 0},
    {u"center", just_center, nullptr, 0},
    {u"full", just_full, nullptr, 0},
    {u"spread", just_spread, nullptr, 0},
    {u"off", just_off, nullptr, 0},
    {u"unchanged", just_unchanged, nullptr, CHOICE_LAST},
};

// Repeats vertical_choices with unchanged added, for the same use as the horizontal list above.
const CHOICE_TABLE_ENTRY justify_vertical_choices[] = {
    {u"top", just_top, nullptr, 0},
    {u"bottom", just_bottom, nullptr, 0},
    {u"center", just_center, nullptr, 0},
    {u"full", just_full, nullptr, 0},
    {u"baseline", just_baseline, nullptr, 0},
    {u"off", just_off, nullptr, 0},
    {u"unchanged", just_unchanged, nullptr, CHOICE_LAST},
};

// A new field starts with off, the default that field_params gives to auto_size.
const CHOICE_TABLE_ENTRY auto_size_choices[] = {
    {u"off", auto_size_off, nullptr, 0},
    {u"scale_to_fit", auto_size_scale, nullptr, 0},
    {u"shrink_to_fit", auto_size_shrink, nullptr, CHOICE_LAST},
};

// The codes that text_control can insert. The left, center, right and decimal entries use the same
// tc_ constants as tab_type_choices, while newline, tab, centerrow and speed are offered here
// alone.
const CHOICE_TABLE_ENTRY control_code_choices[] = {
    {u"newline", tc_newline, nullptr, 0},
    {u"tab", tc_tab, nullptr, 0},
    {u"centerrow", tc_centerrow, nullptr, 0},
    {u"left", tc_left, nullptr, 0},
    {u"center", tc_center, nullptr, 0},
    {u"right", tc_right, nullptr, 0},
    {u"decimal", tc_decimal, nullptr, 0},
    {u"speed", tc_speed, nullptr, CHOICE_LAST},
};

// The numbers for letter, word and row are the same as in the selection lists below: 21, 23 and
// 24. Page has a number of its own, 39, that those lists don't use. The default of 21 in
// texture_params and ramp_params therefore means letter.
const CHOICE_TABLE_ENTRY group_choices[] = {
    {u"letter", 21, u"Fill each letter", 0},
    {u"word", 23, u"Fill each word", 0},
    {u"page", 39, u"Fill the whole page", 0},
    {u"row", 24, u"Fill each row", CHOICE_LAST},
};

// Values follow the list order from 0, so the default of 1 in texture_params is center.
const CHOICE_TABLE_ENTRY hgroup_choices[] = {
    {u"left", 0, nullptr, 0},
    {u"center", 1, nullptr, 0},
    {u"right", 2, nullptr, 0},
    {u"left+right", 3, nullptr, CHOICE_LAST},
};

// Here the default of 1 in texture_params is middle. The same number means center in
// hgroup_choices, so a value has to be read with its own list.
const CHOICE_TABLE_ENTRY vgroup_choices[] = {
    {u"top", 0, nullptr, 0},
    {u"middle", 1, nullptr, 0},
    {u"baseline", 2, nullptr, 0},
    {u"bottom", 3, nullptr, CHOICE_LAST},
};

// The three secret rows are second names for values already listed: scale is 1 like fit, clip is 2
// like crop, and pad is 3 like preserve. The public names come first, so a search by value from
// the top meets them before the secret ones. The last row needs both flags, since being secret
// doesn't end the list.
const CHOICE_TABLE_ENTRY autoscale_choices[] = {
    {u"none", 0, u"Picture at its own size", 0},
    {u"fit", 1, u"Picture scaled to fit", 0},
    {u"crop", 2, u"Picture scaled to fill, cropped", 0},
    {u"preserve", 3, u"Picture scaled keeping its aspect", 0},
    {u"scale", 1, nullptr, CHOICE_SECRET},
    {u"clip", 2, nullptr, CHOICE_SECRET},
    {u"pad", 3, nullptr, CHOICE_SECRET | CHOICE_LAST},
};

// The default of 0 in debug_options_params is sometimes, which shows the wire frame after a
// timeout and not at once.
const CHOICE_TABLE_ENTRY wire_choices[] = {
    {u"sometimes", 0, u"Show wire frame if timeout elapses", 0},
    {u"always", 1, u"Show wire frame only", 0},
    {u"never", 2, u"Never show wire frame", CHOICE_LAST},
};

// The value is not the position in the list: 19, 41 and 42 come before 18, which ends it. Values 3
// to 6 are the same left, right, up and down that kern_direction_choices and up_down_choices use,
// and rowend is 10 here as in the selection lists. Renumbering an entry means changing those lists
// too.
const CHOICE_TABLE_ENTRY cursor_direction_choices[] = {
    {u"home", 1, nullptr, 0},
    {u"end", 2, nullptr, 0},
    {u"left", 3, nullptr, 0},
    {u"right", 4, nullptr, 0},
    {u"up", 5, nullptr, 0},
    {u"down", 6, nullptr, 0},
    {u"wordbegin", 7, nullptr, 0},
    {u"wordend", 8, nullptr, 0},
    {u"rowbegin", 9, nullptr, 0},
    {u"rowend", 10, nullptr, 0},
    {u"nextword", 11, nullptr, 0},
    {u"prevword", 12, nullptr, 0},
    {u"nextrow", 13, nullptr, 0},
    {u"prevrow", 14, nullptr, 0},
    {u"nexttab", 15, nullptr, 0},
    {u"prevtab", 16, nullptr, 0},
    {u"insert_row", 17, nullptr, 0},
    {u"nearest", 19, nullptr, 0},
    {u"scroll", 41, nullptr, 0},
    {u"set_position", 42, nullptr, 0},
    {u"goto_row_column", 18, nullptr, CHOICE_LAST},
};

// The selection units: what each text command may work on.
const CHOICE_TABLE_ENTRY select_what_choices[] = {
    {u"none", 20, nullptr, CHOICE_SECRET},
    {u"letter", 21, nullptr, 0},
    {u"node", 22, nullptr, CHOICE_SECRET},
    {u"word", 23, nullptr, 0},
    {u"row", 24, nullptr, 0},
    {u"rowend", 10, nullptr, 0},
    {u"tabend", 33, nullptr, 0},
    {u"field", 25, nullptr, 0},
    {u"all", 26, nullptr, 0},
    {u"letters", 37, nullptr, 0},
    {u"layers", 43, nullptr, 0},
    {u"clear", 29, nullptr, 0},
    {u"font", 34, nullptr, 0},
    {u"look", 35, nullptr, 0},
    {u"style", 36, nullptr, 0},
    {u"more", 28, nullptr, 0},
    {u"nomore", 27, nullptr, 0},
    {u"all_at_tab", 44, nullptr, CHOICE_LAST},
};

// Adds previous (30) and selected (31), which select_what_choices doesn't offer. The units the two
// lists share keep the same numbers, so letter is 21 in both.
const CHOICE_TABLE_ENTRY delete_what_choices[] = {
    {u"letter", 21, nullptr, 0},
    {u"word", 23, nullptr, 0},
    {u"row", 24, nullptr, 0},
    {u"rowend", 10, nullptr, 0},
    {u"tabend", 33, nullptr, 0},
    {u"field", 25, nullptr, 0},
    {u"previous", 30, nullptr, 0},
    {u"all", 26, nullptr, 0},
    {u"selected", 31, nullptr, CHOICE_LAST},
};

// The entry select_or_all, with the value 32, is found in this list alone and is the default of
// the case command. The node entry stays secret, as it is in select_what_choices.
const CHOICE_TABLE_ENTRY case_what_choices[] = {
    {u"selected", 31, nullptr, 0},
    {u"letter", 21, nullptr, 0},
    {u"node", 22, nullptr, CHOICE_SECRET},
    {u"word", 23, nullptr, 0},
    {u"row", 24, nullptr, 0},
    {u"rowend", 10, nullptr, 0},
    {u"field", 25, nullptr, 0},
    {u"all", 26, nullptr, 0},
    {u"select_or_all", 32, nullptr, CHOICE_LAST},
};

// The units of the transform commands and of kerning.
const CHOICE_TABLE_ENTRY transform_what_choices[] = {
    {u"cursor", 38, nullptr, 0},
    {u"selected", 31, nullptr, 0},
    {u"word", 23, nullptr, 0},
    {u"row", 24, nullptr, 0},
    {u"rowend", 10, nullptr, 0},
    {u"tabend", 33, nullptr, 0},
    {u"all", 26, nullptr, 0},
    {u"field", 25, nullptr, 0},
    {u"font", 34, nullptr, 0},
    {u"look", 35, nullptr, 0},
    {u"style", 36, nullptr, CHOICE_LAST},
};

// Counted from 0, so a case command without a function capitalizes.
const CHOICE_TABLE_ENTRY case_func_choices[] = {
    {u"capitalize", 0, nullptr, 0},
    {u"lower", 1, nullptr, 0},
    {u"upper", 2, nullptr, CHOICE_LAST},
};

// Uses the numbers that up and down have in cursor_direction_choices. The two commands with this
// list start differently: leading defaults to 5, up, and row_exchange to 6, down.
const CHOICE_TABLE_ENTRY up_down_choices[] = {
    {u"up", 5, nullptr, 0},
    {u"down", 6, nullptr, CHOICE_LAST},
};

// Right is 4 and left is 3, as in cursor_direction_choices, so the default of 4 in kern_params is
// right.
const CHOICE_TABLE_ENTRY kern_direction_choices[] = {
    {u"right", 4, nullptr, 0},
    {u"left", 3, nullptr, CHOICE_LAST},
};

// The order puts on first although its value is 1; P_ON_OFF gives the default by value and not by
// position.
const CHOICE_TABLE_ENTRY on_off_choices[] = {
    {u"on", 1, nullptr, 0},
    {u"off", 0, nullptr, CHOICE_LAST},
};

// The four alignment codes out of control_code_choices. Newline, tab, centerrow and speed are left
// out, as they are no kinds of tab stop.
const CHOICE_TABLE_ENTRY tab_type_choices[] = {
    {u"left", tc_left, nullptr, 0},
    {u"center", tc_center, nullptr, 0},
    {u"right", tc_right, nullptr, 0},
    {u"decimal", tc_decimal, nullptr, CHOICE_LAST},
};

// Corners are numbered counterclockwise from the lower left: sw 0, se 1, ne 2, nw 3. None is -1
// because 0 is already a corner, so a test for a pin can't simply ask whether the value is
// nonzero.
const CHOICE_TABLE_ENTRY pin_choices[] = {
    {u"none", -1, nullptr, 0},
    {u"nw", 3, nullptr, 0},
    {u"ne", 2, nullptr, 0},
    {u"se", 1, nullptr, 0},
    {u"sw", 0, nullptr, CHOICE_LAST},
};

// Values 0 to 4 are for choosing a layer; layer_position_choices goes on from 5.
const CHOICE_TABLE_ENTRY layer_select_choices[] = {
    {u"layer", 0, nullptr, 0},
    {u"next", 1, nullptr, 0},
    {u"previous", 2, nullptr, 0},
    {u"first", 3, nullptr, 0},
    {u"last", 4, nullptr, CHOICE_LAST},
};

// Starts at 5, directly after layer_select_choices, so a number from 0 to 9 belongs to one of the
// two lists and not to both. Keep the ranges apart when adding an entry to the list above.
const CHOICE_TABLE_ENTRY layer_position_choices[] = {
    {u"set", 5, nullptr, 0},
    {u"forward", 6, nullptr, 0},
    {u"backward", 7, nullptr, 0},
    {u"to_front", 8, nullptr, 0},
    {u"to_back", 9, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY reorder_choices[] = {
    {u"vertically", 0, nullptr, 0},
    {u"horizontally", 1, nullptr, CHOICE_LAST},
};

// Unchanged is 2 and the default for both directions of the scroll command, so that one direction
// can be given without the other.
const CHOICE_TABLE_ENTRY scroll_choices[] = {
    {u"off", 0, nullptr, 0},
    {u"on", 1, nullptr, 0},
    {u"unchanged", 2, nullptr, CHOICE_LAST},
};

// Shared by nothing but mask_key_luma, whose default of 0 is darker.
const CHOICE_TABLE_ENTRY mask_sense_choices[] = {
    {u"darker", 0, nullptr, 0},
    {u"lighter", 1, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY timer_function_choices[] = {
    {u"enable", 0, u"enable timer to take samples", 0},
    {u"disable", 1, u"disable timer from taking samples", 0},
    {u"clear", 2, u"clear timer samples", 0},
    {u"dump", 3, u"dump timer samples to macro editor", 0},
    {u"sample", 4, u"sample timer now", 0},
    {u"effect", 5, u"enable timer to time an effect", CHOICE_LAST},
};

// ---- shared parameter runs ----

#define P_BOX P_OBJECT(u"box", u"Defining box", 0, u"safefbox", "fbox")
// The defaults of look and font are the texts u"look" and u"font", unlike the xform, which starts
// from u"identity".
#define P_LOOK P_OBJECT(u"look", u"Look", 0, u"look", "look")
#define P_XFORM P_OBJECT(u"xform", u"Transform", 0, u"identity", "xfrm")
#define P_FONT P_OBJECT(u"font", u"Font", 0, u"font", "font")
#define P_SAME_PRIORITY P(u"same_priority", u"Same priority as previous layer?", SWITCH, nullptr, 0)
#define P_SHOW P(u"show", u"Show?", SWITCH, nullptr, 1)
// Secret, with 1 as its default. It ends no list, which is why newline_params spells the same
// parameter out with LAST instead of using this macro.
#define P_ATTACH P(u"attach", u"Attach?", SWITCH | PAR_SECRET, nullptr, 1)
#define P_ADD P(u"add", u"Make this the top layer and select it?", SWITCH, nullptr, 0)
#define P_LOCK P(u"lock", u"Lock this layer?", SWITCH, nullptr, 0)
#define P_KEYHOLE P(u"keyhole", u"Use this layer as a keyhole?", SWITCH, nullptr, 0)
#define P_LAYER_NAME P(u"layer_name", u"Name of this layer", TEXT, nullptr, u"")
#define P_STRING P(u"string", u"Text, macro or automation id", TEXT, nullptr, u"")
// The default is an argument because the users differ: rectangles and ellipses start with
// usage_none, and a field starts with usage_string, so a string given to a field is its initial
// text.
#define P_STRING_USAGE(DEFAULT) P(u"string_usage", u"String usage", CHOICE, string_usage_choices, DEFAULT)
#define P_FREQUENCY P_REAL(u"frequency", u"How often to update this field", 0, param_default_real_0)
#define P_AUTOMATION_ID P(u"automation_id", u"Layer number for automation", INT, nullptr, 0)
// Carries LAST, so it must be the final row wherever it is used, directly in field_params or
// through P_LAYER_TAIL.
#define P_UPDATE_MACRO P(u"macro_for_autoupdate_result", u"Macro for processing autoupdate results", TEXT | LAST, nullptr, u"")
// The rows that rectangles and ellipses begin with. They are kept apart from the tail so that
// rectangle_params can put its associated row between the two.
#define P_LAYER_HEAD P_BOX, P_LOOK, P_XFORM, P_SAME_PRIORITY, P_SHOW, P_ATTACH, P_ADD, P_LOCK, P_KEYHOLE, P_LAYER_NAME
// Ends with P_UPDATE_MACRO and so with LAST. A parameter added to a layer command has to come
// before this run, not after it.
#define P_LAYER_TAIL P_STRING, P_STRING_USAGE(usage_none), P_FREQUENCY, P_AUTOMATION_ID, P_UPDATE_MACRO
// The letter options.
#define P_TX P_REAL(u"tx", u"Horizontal offset", PAR_LINES, param_default_real_0)
// The letter offsets carry PAR_LINES, which the tx and ty of a texture don't, since those are
// percentages.
#define P_TY P_REAL(u"ty", u"Vertical offset", PAR_LINES, param_default_real_0)
// Font, look and offsets come in the same order for letter, text_control and newline, so a change
// here reaches all three commands.
#define P_LETTER_OPTIONS P_FONT, P_LOOK, P_TX, P_TY
// Carries LAST, so letter_params and text_control_params put attach before it.
#define P_CONTROL_INFO P_REAL(u"control_info", u"numeric info", LAST, param_default_real_0)
// A whole parameter array in one row: it carries LAST and defaults to 1, so a command such as bold
// given without an argument means on.
#define P_ON_OFF(NAME, HELP) P(NAME, HELP, CHOICE | ALWAYS | LAST, on_off_choices, 1)
// The default of 31 is selected in transform_what_choices. FLAGS is LAST where this row ends the
// array, as in origin_params, and 0 where pixel or absolute follows.
#define P_TRANSFORM_WHAT(FLAGS) P(u"what", u"What to change", CHOICE | (FLAGS), transform_what_choices, 31)
// The default of -1 is none, so no corner is pinned unless one is named.
#define P_PIN P(u"pin", u"Corner to pin", CHOICE, pin_choices, -1)
// Off by default. FLAGS is LAST except in leading_params, where the individual row follows.
#define P_PIXEL(FLAGS) P(u"pixel", u"Amounts in pixels and scan lines?", SWITCH | (FLAGS), nullptr, 0)
// Two rows with help texts of their own, since x and y are an origin, an amount, a position or a
// column and row, depending on the command. Both default to 0.
#define P_XY(XHELP, YHELP) \
    P_REAL(u"x", XHELP, 0, param_default_real_0), P_REAL(u"y", YHELP, 0, param_default_real_0)
// Each factor defaults to 1, which changes nothing in a multiplication. With sx given as 2 and the
// others left out, s and sy remain 1.
#define P_SCALES \
    P_REAL(u"s", u"XY scale", 0, param_default_real_1), P_REAL(u"sx", u"X scale", 0, param_default_real_1), \
    P_REAL(u"sy", u"Y scale", 0, param_default_real_1)
// Two rows that make up a whole array, since hide carries LAST. The shader defaults to the text
// u"null" and hide to 0, so naming neither still passes values for both.
#define P_SHADER_HIDE(HELP) \
    P_OBJECT(u"shader", HELP, 0, u"null", "shdr"), P(u"hide", u"Hide this detail?", SWITCH | LAST, nullptr, 0)

// ---- creation commands ----

const PARAMETER_TABLE_ENTRY root_params[] = {
    P_OBJECT(u"xform", u"Transform", LAST, u"identity", "xfrm"),
};

// The ellipse parameters with one more row, associated, between the shared runs.
const PARAMETER_TABLE_ENTRY rectangle_params[] = {
    P_LAYER_HEAD,
    P(u"associated", u"Associated ...", TEXT, nullptr, u""),
    P_LAYER_TAIL,
};

// Just the two shared runs, so a change to either run changes ellipses and rectangles together.
const PARAMETER_TABLE_ENTRY ellipse_params[] = {
    P_LAYER_HEAD,
    P_LAYER_TAIL,
};

// Fields list their layer parameters one by one, because the order differs from P_LAYER_HEAD and
// text settings stand between them. The wordwrap row spells its flags out instead of using SWITCH:
// its default is the text u"preference:wordwrap", and SWITCH would mark it as a constant.
const PARAMETER_TABLE_ENTRY field_params[] = {
    P_BOX, P_LOOK, P_XFORM, P_FONT,
    P_OBJECT(u"baseline", u"Baseline curve", 0, u"null", "curv"),
    P_OBJECT(u"tablist", u"Tab stops", 0, u"null", "tab "),
    P(u"horizontal", u"Horizontal justification", CHOICE, horizontal_choices, just_off),
    P(u"vertical", u"Vertical justification", CHOICE, vertical_choices, just_off),
    P_REAL_ALT(u"extra_space", u"Extra justification for spaces", 0, param_default_real_4, u"spacejustify"),
    P(u"wordwrap", u"Word wrap?", PT_INT | PAR_SWITCH | PAR_TEXT_DEFAULT, nullptr, u"preference:wordwrap"),
    P_ALT(u"auto_size", u"Automatic sizing", CHOICE, auto_size_choices, auto_size_off, u"autosize"),
    P_STRING, P_STRING_USAGE(usage_string), P_FREQUENCY,
    P_SAME_PRIORITY, P_SHOW, P_ATTACH, P_ADD,
    P(u"maintain_aspect", u"Keep the aspect ratio when sizing automatically?", SWITCH | PAR_SECRET, nullptr, 0),
    P_LOCK, P_KEYHOLE, P_LAYER_NAME, P_AUTOMATION_ID, P_UPDATE_MACRO,
};

// A letter can be given as text or, for a character outside ASCII, as a number in code. Both have
// defaults, u"" and 0, so either can be left out. Insert defaults to 1, which is insertion and not
// overwriting.
const PARAMETER_TABLE_ENTRY letter_params[] = {
    P(u"character", u"Character", TEXT, nullptr, u""),
    P_LETTER_OPTIONS,
    P(u"code", u"Code for non-ASCII character", INT, nullptr, 0),
    P(u"insert", u"Insert, don't overwrite", SWITCH, nullptr, 1),
    P(u"show", u"Show?", SWITCH, nullptr, 1),
    P_ATTACH,
    P_CONTROL_INFO,
};

// The code has no default, so it must be given. The other rows are those of a letter, without its
// character, code, insert and show rows.
const PARAMETER_TABLE_ENTRY text_control_params[] = {
    P_REQUIRED(u"code", u"Text control code", PT_CHOICE, control_code_choices, 0),
    P_LETTER_OPTIONS,
    P_ATTACH,
    P_CONTROL_INFO,
};

// The attach row is written out because it ends this array and needs LAST, which P_ATTACH doesn't
// carry.
const PARAMETER_TABLE_ENTRY newline_params[] = {
    P_LETTER_OPTIONS,
    P(u"attach", u"Attach?", SWITCH | PAR_SECRET | LAST, nullptr, 1),
};

// The list is required and of PT_ANY, since tab types and positions are mixed in it. The decimal
// character has a text default that names a preference, so its flags are spelled out with
// PAR_TEXT_DEFAULT in place of TEXT.
const PARAMETER_TABLE_ENTRY tablist_params[] = {
    P_REQUIRED(u"list", u"Tab types and positions", PT_ANY | PAR_LIST, nullptr, 0),
    P(u"decimal_tab", u"Decimal tab character", PT_TEXT | PAR_TEXT_DEFAULT | ALWAYS | LAST, nullptr, u"preference:decimal_tab"),
};

// P_REQUIRED takes a finished class code, so kclass_code is called here; P_OBJECT would do that
// itself.
const PARAMETER_TABLE_ENTRY fbuf_to_texture_params[] = {
    P_REQUIRED(u"fbuf", u"Frame Buffer", PT_OBJECT | LAST, nullptr, kclass_code("fbuf")),
};

// The number defaults are read through their lists: group 21 is letter, hgroup 1 is center, vgroup
// 1 is middle and autoscale 1 is fit. Each real parameter has a range check: opacity as a
// percentage, tx and ty through offset_1000_valid, and sx and sy through offset_200_valid.
const PARAMETER_TABLE_ENTRY texture_params[] = {
    P_ALT(u"name", u"Name of graphic file", TEXT | PAR_FILE, nullptr, u"", u"pict_name"),
    P_REAL_VALID(u"opacity", u"Opacity of texture", 0, percent_valid, param_default_real_100),
    P(u"group", u"Group for texture", CHOICE, group_choices, 21),
    P_ALT(u"hgroup", u"Group's horizontal reference point", CHOICE, hgroup_choices, 1, u"hzgroup"),
    P_ALT(u"vgroup", u"Group's vertical reference point", CHOICE, vgroup_choices, 1, u"vtgroup"),
    P_REAL_VALID(u"tx", u"Horizontal adjustment (percent)", 0, offset_1000_valid, param_default_real_0),
    P_REAL_VALID(u"ty", u"Vertical adjustment (percent)", 0, offset_1000_valid, param_default_real_0),
    P(u"nonnative_aspect", u"How to scale image if nonnative screen aspect", CHOICE | ALWAYS, nonnative_aspect_choices, 0),
    P(u"unknown_resolution", u"How to scale image if screen resolution unknown", CHOICE | ALWAYS, unknown_resolution_choices, 0),
    P(u"scale_to_target", u"Scale image to fit onto target?", SWITCH | PAR_SECRET, nullptr, 0),
    P(u"how_to_scale_to_target", u"How to scale image to fit onto target (archaic)", CHOICE | ALWAYS | PAR_SECRET, nonnative_aspect_choices, 0),
    P(u"replaceable", u"Texture name is replaceable", SWITCH, nullptr, 0),
    P_REAL_VALID(u"sx", u"Horizontal scaling (percent)", 0, offset_200_valid, param_default_real_100),
    P_REAL_VALID(u"sy", u"Vertical scaling (percent)", 0, offset_200_valid, param_default_real_100),
    P(u"autoscale", u"Automatically scale image to fit", CHOICE | ALWAYS | LAST, autoscale_choices, 1),
};

// The defaults run from red at the top corners to blue at the bottom ones. The highlight is off by
// default, yet its offsets, direction, thickness and color have usable defaults, so it can be
// turned on with hilight_enabled alone. Second names cover the run-together and hilite spellings.
const PARAMETER_TABLE_ENTRY ramp_params[] = {
    P_OBJECT_ALT(u"top_left", u"Top left color", ALWAYS, u"red", "colr", u"topleftcolor"),
    P_OBJECT_ALT(u"top_right", u"Top right color", ALWAYS, u"red", "colr", u"toprightcolor"),
    P_OBJECT_ALT(u"bottom_left", u"Bottom left color", ALWAYS, u"blue", "colr", u"botleftcolor"),
    P_OBJECT_ALT(u"bottom_right", u"Bottom right color", ALWAYS, u"blue", "colr", u"botrightcolor"),
    P_REAL(u"opacity", nullptr, 0, param_default_real_100),
    P_REAL_ALT(u"vscale", u"Vertical scale (percent)", 0, param_default_real_100, u"vtscale"),
    P_REAL_ALT(u"hscale", u"Horizontal scale (percent)", 0, param_default_real_100, u"htscale"),
    P_ALT(u"hilight_enabled", u"Use highlight?", SWITCH, nullptr, 0, u"hilite_enabled"),
    P_REAL_ALT(u"hilight_hoffset", u"Horizontal offset (percent)", 0, param_default_real_0, u"hilitehzoffset"),
    P_REAL_ALT(u"hilight_voffset", u"Vertical offset (percent)", 0, param_default_real_0, u"hilitevtoffset"),
    P_REAL_ALT(u"hilight_direction", u"Direction of highlight (degrees)", 0, param_default_real_45, u"hilitedirection"),
    P_REAL_ALT(u"hilight_thickness", u"Thickness of highlight (percent)", 0, param_default_real_6, u"hilitethickness"),
    P_OBJECT_ALT(u"hilight_color", u"Highlight color", ALWAYS, u"white", "colr", u"hilitecolor"),
    P(u"group", u"Group for ramp", CHOICE | LAST, group_choices, 21),
};

// The two times are in thousandths of a second: the idle_slice default of 50 is 0.05 seconds, and
// the read_timeout default of 1000 is one second.
const PARAMETER_TABLE_ENTRY debug_options_params[] = {
    P(u"ugly", u"Single buffer for debugging", SWITCH, nullptr, 0),
    P(u"wire_over", u"Display wire frame over fulll render", SWITCH, nullptr, 0),
    P(u"idle_slice", u"Render slice timeout in .001 seconds", INT, nullptr, 50),
    P(u"read_timeout", u"Timeout for going into wire after a read in .001 seconds", INT, nullptr, 1000),
    P(u"gm_trace", u"Glyph Mgr trace", SWITCH, nullptr, 0),
    P(u"gm_sanity", u"Glyph Mgr sanity check", SWITCH, nullptr, 0),
    P(u"fastread", u"Optimize for fast disk reads", SWITCH, nullptr, 0),
    P(u"tvres", u"Force rendering to tv resolution", SWITCH, nullptr, 0),
    P(u"double_buffer", u"Double buffer to tv board", SWITCH, nullptr, 1),
    P(u"render_onboard", u"Render directly on tv board", SWITCH, nullptr, 0),
    P(u"alpha", u"Render with alpha", SWITCH, nullptr, 1),
    P(u"desktop", u"Copy directly to desktop", SWITCH, nullptr, 1),
    P(u"wire", u"Wire frame rendering", CHOICE, wire_choices, 0),
    P(u"cache_size", u"Size of glyph cache (in Megabytes); 0 = use default", INT, nullptr, 0),
    P(u"markers", u"Display markers", SWITCH, nullptr, 1),
    P(u"prompt_if_converting", u"Prompt if converting resolution", SWITCH | LAST, nullptr, 0),
};

// ---- text commands ----

const PARAMETER_TABLE_ENTRY type_params[] = {
    P_REQUIRED(u"list", u"Strings to type", PT_TEXT | PAR_LIST | LAST, nullptr, 0),
};

// The default direction of 1 is home. x and y serve both as a position and as a column and row, as
// their help texts say, and pixel ends the array through its LAST argument.
const PARAMETER_TABLE_ENTRY text_cursor_params[] = {
    P(u"direction", u"Where to move the cursor", CHOICE | ALWAYS, cursor_direction_choices, 1),
    P_XY(u"X position or column", u"Y position or row"),
    P(u"select", u"Select what the cursor passes?", SWITCH, nullptr, 0),
    P_PIXEL(LAST),
};

// The default of 20 is none, a secret entry of select_what_choices.
const PARAMETER_TABLE_ENTRY select_params[] = {
    P(u"what", u"What to select", CHOICE | LAST, select_what_choices, 20),
};

// The default of 21 is letter, so a plain text_delete names the smallest unit in the list.
const PARAMETER_TABLE_ENTRY text_delete_params[] = {
    P(u"what", u"What to delete", CHOICE | ALWAYS | LAST, delete_what_choices, 21),
};

// The defaults are 0, capitalize, and 32, select_or_all; the second value exists in
// case_what_choices alone.
const PARAMETER_TABLE_ENTRY case_params[] = {
    P(u"func", u"Case change", CHOICE | ALWAYS, case_func_choices, 0),
    P(u"what", u"What to change", CHOICE | LAST, case_what_choices, 32),
};

// The amount is required and the direction defaults to 5, up. Going by the help of individual, an
// amount of 6 over three row gaps is 6 for each gap when it is on, and 6 for the three together
// when it is off.
const PARAMETER_TABLE_ENTRY leading_params[] = {
    P_REQUIRED(u"amount", u"Amount to change the row spacing by", REAL, nullptr, 0),
    P(u"direction", u"Direction the rows move", CHOICE | ALWAYS, up_down_choices, 5),
    P(u"select", u"Only the rows of the selected text?", SWITCH, nullptr, 0),
    P_PIXEL(0),
    P(u"individual", u"Amount for each row gap (else the total)?", SWITCH | LAST, nullptr, 1),
};

// The default of 6 is down, the opposite of the default in leading_params, though both use the
// same list.
const PARAMETER_TABLE_ENTRY row_exchange_params[] = {
    P(u"direction", u"Row to exchange the cursor row with", CHOICE | ALWAYS | LAST, up_down_choices, 6),
};

// Replace uses the required form with PAR_OPTIONAL: it has no default, yet it may be left out. A
// search without a replacement thus stays distinct from a replacement by empty text.
const PARAMETER_TABLE_ENTRY text_find_params[] = {
    P_REQUIRED(u"find", u"Text to find", PT_TEXT, nullptr, 0),
    P_REQUIRED(u"replace", u"Replacement text", PT_TEXT | PAR_OPTIONAL, nullptr, 0),
    P(u"match_case", u"Match upper and lower case?", SWITCH, nullptr, 0),
    P(u"whole_word", u"Match whole words only?", SWITCH, nullptr, 0),
    P(u"reverse", u"Search backwards?", SWITCH, nullptr, 0),
    P(u"all", u"Replace every match?", SWITCH, nullptr, 0),
    P(u"quiet", u"Don't display errors or warnings", SWITCH | LAST, nullptr, 0),
};

// The same optional row as in text_find_params, but here it ends the array and so carries LAST.
const PARAMETER_TABLE_ENTRY text_replace_params[] = {
    P_REQUIRED(u"replace", u"Replacement text", PT_TEXT | PAR_OPTIONAL | LAST, nullptr, 0),
};

// A positive amount is up by its help text, and the default is 0. There is no direction parameter
// as in leading_params.
const PARAMETER_TABLE_ENTRY shift_row_params[] = {
    P_REAL(u"amount", u"Amount to move the row up", 0, param_default_real_0),
    P_PIXEL(LAST),
};

// Both defaults are just_unchanged, which is why this command has lists of its own and doesn't use
// those of field_params.
const PARAMETER_TABLE_ENTRY justify_params[] = {
    P(u"horizontal", u"Horizontal justification", CHOICE, justify_horizontal_choices, just_unchanged),
    P(u"vertical", u"Vertical justification", CHOICE | LAST, justify_vertical_choices, just_unchanged),
};

// The amount has no default. The direction defaults to 4, right, and what to 31, the selected
// text.
const PARAMETER_TABLE_ENTRY kern_params[] = {
    P_REQUIRED(u"kern", u"Amount of kerning", REAL, nullptr, 0),
    P(u"direction", u"Direction to kern", CHOICE | ALWAYS, kern_direction_choices, 4),
    P_TRANSFORM_WHAT(0),
    P_PIXEL(LAST),
};

const PARAMETER_TABLE_ENTRY insert_params[] = {
    P_ON_OFF(u"value", u"Insert status (off=typeover)"),
};

// Shared by bold, italic, small_cap and wordwrap, so a change to this row changes all four
// commands.
const PARAMETER_TABLE_ENTRY status_params[] = {
    P_ON_OFF(u"status", u"On or off"),
};

// The same kind of row as status_params, but the parameter is called value, so the two arrays
// can't be merged without renaming it.
const PARAMETER_TABLE_ENTRY center_row_params[] = {
    P_ON_OFF(u"value", u"On or off"),
};

// With the default of 0, convert_run extends its run to the last selected letter of the graphic,
// so a single new field takes all the selected text. With 1 a run ends at a control code or at a
// change of field, and each run gets its own field.
const PARAMETER_TABLE_ENTRY text_to_field_params[] = {
    P(u"multiple", u"One field for each run of selected text?", SWITCH | LAST, nullptr, 0),
};

// The default is given as tc_left, the constant that tab_type_choices uses for left.
const PARAMETER_TABLE_ENTRY tab_set_params[] = {
    P(u"type", u"Type of tab stop", CHOICE | LAST, tab_type_choices, tc_left),
};

// Off by default, so that clearing all the tab stops has to be asked for.
const PARAMETER_TABLE_ENTRY tab_clear_params[] = {
    P(u"all", u"Remove every tab stop?", SWITCH | LAST, nullptr, 0),
};

const PARAMETER_TABLE_ENTRY diddle_params[] = {
    P(u"count", u"Number of cursor moves", INT | LAST, nullptr, 500),
};

// ---- transform and layer commands ----

const PARAMETER_TABLE_ENTRY origin_params[] = {
    P_XY(u"X origin", u"Y origin"),
    P_TRANSFORM_WHAT(LAST),
};

// Used by both translate and move, which therefore take the same arguments. The amounts default to
// 0.
const PARAMETER_TABLE_ENTRY translate_params[] = {
    P_XY(u"X amount", u"Y amount"),
    P_TRANSFORM_WHAT(0),
    P_PIXEL(LAST),
};

// Laid out like translate_params, but x and y are a place to go to and not a distance.
const PARAMETER_TABLE_ENTRY position_params[] = {
    P_XY(u"X position", u"Y position"),
    P_TRANSFORM_WHAT(0),
    P_PIXEL(LAST),
};

// The absolute row decides between replacing and multiplying. By its help text, a scale of 2 on
// something already at 3 gives 6 by default and 2 when absolute is on.
const PARAMETER_TABLE_ENTRY scale_params[] = {
    P_SCALES,
    P_PIN,
    P_TRANSFORM_WHAT(0),
    P(u"absolute", u"Replace the present value (else multiply)?", SWITCH | LAST, nullptr, 0),
};

// The rows of scale_params without absolute, so what takes over LAST here.
const PARAMETER_TABLE_ENTRY size_params[] = {
    P_SCALES,
    P_PIN,
    P_TRANSFORM_WHAT(LAST),
};

// The width is required: unlike a scale factor, it has no neutral value to default to.
const PARAMETER_TABLE_ENTRY width_params[] = {
    P_REQUIRED(u"width", u"New width", REAL, nullptr, 0),
    P_TRANSFORM_WHAT(LAST),
};

const PARAMETER_TABLE_ENTRY height_params[] = {
    P_REQUIRED(u"height", u"New height", REAL, nullptr, 0),
    P_TRANSFORM_WHAT(LAST),
};

// Adds by default: 15 degrees on something already turned by 30 makes 45, and with absolute on the
// result is 15.
const PARAMETER_TABLE_ENTRY rotate_params[] = {
    P_REQUIRED(u"rz", u"Rotation (degrees)", REAL, nullptr, 0),
    P_TRANSFORM_WHAT(0),
    P(u"absolute", u"Replace the present value (else add)?", SWITCH | LAST, nullptr, 0),
};

// Like rotate_params with a pinned corner added; absolute again chooses between adding and
// replacing.
const PARAMETER_TABLE_ENTRY skew_params[] = {
    P_REQUIRED(u"skew", u"Skew (degrees)", REAL, nullptr, 0),
    P_PIN,
    P_TRANSFORM_WHAT(0),
    P(u"absolute", u"Replace the present value (else add)?", SWITCH | LAST, nullptr, 0),
};

// Written with PT_INT and not SWITCH, since the value is required and SWITCH would mark a constant
// default. The same holds for lock_params.
const PARAMETER_TABLE_ENTRY show_params[] = {
    P_REQUIRED(u"visible", u"Show (1) or hide (0)", PT_INT | LAST, nullptr, 0),
};

const PARAMETER_TABLE_ENTRY lock_params[] = {
    P_REQUIRED(u"lock", u"Lock (1) or unlock (0)", PT_INT | LAST, nullptr, 0),
};

// The number has a default, so next, previous, first and last can be given on their own.
const PARAMETER_TABLE_ENTRY layer_select_params[] = {
    P_REQUIRED(u"which", u"Which layer", PT_CHOICE, layer_select_choices, 0),
    P(u"number", u"Layer number", INT | LAST, nullptr, 0),
};

// Has the same two kinds of row as layer_select_params, but the first one is called command here,
// and its values begin at 5.
const PARAMETER_TABLE_ENTRY layer_position_params[] = {
    P_REQUIRED(u"command", u"How to move the layer", PT_CHOICE, layer_position_choices, 0),
    P(u"number", u"Layer number", INT | LAST, nullptr, 0),
};

const PARAMETER_TABLE_ENTRY reorder_layers_params[] = {
    P_REQUIRED(u"direction", u"Reorders layers horizontally or vertically", PT_CHOICE | LAST, reorder_choices, 0),
};

// Both directions default to 2, unchanged, so scroll without arguments asks for no change.
const PARAMETER_TABLE_ENTRY scroll_params[] = {
    P(u"horizontal", u"Horizontal scrolling", CHOICE, scroll_choices, 2),
    P(u"vertical", u"Vertical scrolling", CHOICE | LAST, scroll_choices, 2),
};

// ---- detail shaders, background and test pictures ----

const PARAMETER_TABLE_ENTRY face_shader_params[] = {P_SHADER_HIDE(u"Shader for the face")};
// The details have an array each because the help text is part of the row; apart from that text
// these arrays are alike, and P_SHADER_HIDE keeps them so.
const PARAMETER_TABLE_ENTRY edge_shader_params[] = {P_SHADER_HIDE(u"Shader for the edge")};
const PARAMETER_TABLE_ENTRY shadow_shader_params[] = {P_SHADER_HIDE(u"Shader for the shadow")};
const PARAMETER_TABLE_ENTRY frame_shader_params[] = {P_SHADER_HIDE(u"Shader for the frame")};
const PARAMETER_TABLE_ENTRY underline_shader_params[] = {P_SHADER_HIDE(u"Shader for the underline")};
const PARAMETER_TABLE_ENTRY background_shader_params[] = {P_SHADER_HIDE(u"Shader for the background")};
const PARAMETER_TABLE_ENTRY subbackground_shader_params[] = {P_SHADER_HIDE(u"Shader for the subbackground")};

const PARAMETER_TABLE_ENTRY unshape_params[] = {
    P(u"widen", u"Pixels to widen the key by", INT, nullptr, 0),
    P(u"threshold", u"Key level below which the key is cleared", INT | LAST, nullptr, 0),
};

const PARAMETER_TABLE_ENTRY duplicate_line_params[] = {
    P(u"line", u"Scan line to duplicate", INT | LAST, nullptr, 0),
};

// The defaults keep video field 1 and interpolate the other one.
const PARAMETER_TABLE_ENTRY motion_suppress_params[] = {
    P(u"field_number", u"Video field to keep (1 or 2)", INT, nullptr, 1),
    P(u"interpolate", u"Interpolate the other field?", SWITCH | LAST, nullptr, 1),
};

// The threshold is a color object, black by default, and not a number. The tolerance beside it is
// a plain integer.
const PARAMETER_TABLE_ENTRY mask_key_luma_params[] = {
    P_OBJECT(u"clear_threshold", u"Luminance at which the key is cleared", ALWAYS, u"black", "colr"),
    P(u"tolerance", u"Tolerance", INT, nullptr, 10),
    P(u"mask_sense", u"Clear darker or lighter", CHOICE | ALWAYS | LAST, mask_sense_choices, 0),
};

// Works from one color and a tolerance. There is no mask_sense here, so tolerance ends the array.
const PARAMETER_TABLE_ENTRY mask_key_color_params[] = {
    P_OBJECT(u"color", u"Color at which the key is cleared", ALWAYS, u"black", "colr"),
    P(u"tolerance", u"Tolerance", INT | LAST, nullptr, 10),
};

const PARAMETER_TABLE_ENTRY multiburst_params[] = {
    P(u"key", u"Key the test picture?", SWITCH | LAST, nullptr, 0),
};

// The color ends the array, so LAST goes in through the FLAGS argument of P_OBJECT.
const PARAMETER_TABLE_ENTRY bordertest_params[] = {
    P(u"key", u"Key the test picture?", SWITCH, nullptr, 0),
    P(u"border_size", u"Border size (pixels)", INT, nullptr, 2),
    P_OBJECT(u"border_color", u"Border color", LAST, u"white", "colr"),
};

const PARAMETER_TABLE_ENTRY grab_params[] = {
    P(u"two_frames", u"Grab two frames?", SWITCH | LAST, nullptr, 0),
};

const PARAMETER_TABLE_ENTRY grab_alpha_options_params[] = {
    P(u"in_alpha", u"Grab the alpha channel with the video?", SWITCH, nullptr, 0),
    P(u"in_shaped", u"Video with alpha arrives shaped?", SWITCH | LAST, nullptr, 0),
};

// ---- associations and diagnostics ----

const PARAMETER_TABLE_ENTRY associate_clip_params[] = {
    P(u"name", u"Name of clip", TEXT | PAR_FILE | LAST, nullptr, u""),
};

// Separate from associate_clip_params because of the help text alone: the name is a media ID here.
const PARAMETER_TABLE_ENTRY associate_ext_clip_params[] = {
    P(u"name", u"Media ID of clip", TEXT | PAR_FILE | LAST, nullptr, u""),
};

// The rate defaults to 2 but stands beside override_rate, which is off by default.
const PARAMETER_TABLE_ENTRY associate_effect_params[] = {
    P(u"name", u"Name of effect", TEXT | PAR_FILE, nullptr, u""),
    P(u"override_rate", u"Override rate?", SWITCH, nullptr, 0),
    P_REAL(u"rate", u"Rate", LAST, param_default_real_2),
};

const PARAMETER_TABLE_ENTRY cacheclear_params[] = {
    P(u"force_all", u"Force removal of all objects?", SWITCH | LAST, nullptr, 0),
};

// The default function of 3 is dump, not enable, so a plain timer command asks for the samples.
const PARAMETER_TABLE_ENTRY timer_params[] = {
    P(u"function", u"Timer function", CHOICE | ALWAYS, timer_function_choices, 3),
    P(u"value", u"Timer id to enable", INT | LAST, nullptr, 1),
};

// ---- the files table's commands that replace parts of a graphic ----

#define P_FILE_NAME(NAME, HELP) P_REQUIRED(NAME, HELP, PT_TEXT | PAR_FILE, nullptr, 0)
// FLAGS holds LAST in the arrays that this row ends and 0 in the two where a scaling choice
// follows.
#define P_DOCUMENT_TYPE(FLAGS) P(u"type", u"Document type", CHOICE | (FLAGS), file_kind_choices, -1)

const PARAMETER_TABLE_ENTRY replace_background_params[] = {
    P_FILE_NAME(u"name", u"File name"),
    P_DOCUMENT_TYPE(0),
    P(u"nonnative_aspect", u"How to scale image if nonnative screen aspect", CHOICE, nonnative_aspect_choices, 0),
    P(u"unknown_resolution", u"How to scale image if screen resolution unknown", CHOICE | LAST, unknown_resolution_choices, 0),
};

// Like replace_background_params without unknown_resolution, so LAST moves up to nonnative_aspect.
const PARAMETER_TABLE_ENTRY replace_layers_params[] = {
    P_FILE_NAME(u"name", u"File name"),
    P_DOCUMENT_TYPE(0),
    P(u"nonnative_aspect", u"How to scale image if nonnative screen aspect", CHOICE | LAST, nonnative_aspect_choices, 0),
};

// Shared by replace_bgd_key and replace_texture; a parameter needed by one of them alone calls for
// a separate array.
const PARAMETER_TABLE_ENTRY replace_file_params[] = {
    P_FILE_NAME(u"name", u"File name"),
    P_DOCUMENT_TYPE(LAST),
};

// Both file names are required, the old one first.
const PARAMETER_TABLE_ENTRY replace_texture_by_name_params[] = {
    P_FILE_NAME(u"orig_name", u"Name of the texture file to replace"),
    P_FILE_NAME(u"new_name", u"Name of the new texture file"),
    P_DOCUMENT_TYPE(LAST),
};

#undef P_FILE_NAME
#undef P_DOCUMENT_TYPE

// ---- the rows ----

constexpr uint16_t OBJ = uint16_t(PT_OBJECT);
constexpr uint16_t NONE = uint16_t(PT_INT) | CMD_OWN_RESULT;   // the command sets no result
constexpr uint16_t UNDO = CMD_UNDOABLE;
constexpr uint16_t VALUE = CMD_VALUE;
constexpr uint16_t SECRET = CMD_SECRET;

// Each row holds the command name, its help, its parameter array, the result type joined with the
// command flags, and the undo title. A null array means that the command takes no parameters, as
// with keyhole and full_screen. Rows may share an array, as translate and move do, or an undo
// title, as the typing commands do. No end mark is needed here, since the count comes from
// std::size at registration.
const COMMAND_DATA title_model_commands[] = {
    // Creation commands.
    {u"root", u"Create a ROOT node and initialize the hierarchy", root_params, OBJ | VALUE, nullptr},
    {u"rectangle", u"Create a RECTANGLE", rectangle_params, OBJ | UNDO | VALUE, u"rectangle"},
    {u"ellipse", u"Create an ELLIPSE", ellipse_params, OBJ | UNDO | VALUE, u"ellipse"},
    {u"field", u"Create a text FIELD", field_params, OBJ | UNDO | VALUE, u"text field"},
    {u"letter", u"Add a LETTER to a text field", letter_params, OBJ | UNDO | VALUE, u"typing"},
    {u"text_control", u"Add a text control code to a field", text_control_params, OBJ | UNDO | VALUE, u"typing"},
    {u"newline", u"Add a newline to a field", newline_params, OBJ | UNDO | VALUE, u"typing"},
    {u"tablist", u"Create a TABLIST", tablist_params, OBJ | VALUE, nullptr},
    {u"fbuf_to_texture", u"Create a TEXTURE shader from an FBUF", fbuf_to_texture_params, OBJ | VALUE, nullptr},
    {u"texture", u"Create a TEXTURE shader", texture_params, OBJ | VALUE, nullptr},
    {u"ramp", u"Create a RAMP shader", ramp_params, OBJ | VALUE, nullptr},
    {u"keyhole", u"Create a KEYHOLE shader", nullptr, OBJ | VALUE, nullptr},
    {u"debug_options", u"Debug options for Kavo", debug_options_params, OBJ | SECRET | VALUE, nullptr},

    // Text commands.
    {u"type", u"Type a list of strings", type_params, NONE | UNDO | VALUE, u"typing"},
    {u"text_cursor", u"Move the text cursor", text_cursor_params, NONE | UNDO | VALUE, u"typing"},
    {u"select", u"Select text characters and/or layers in a graphic", select_params, NONE | UNDO | VALUE, u"selecting"},
    {u"text_delete", u"Delete text", text_delete_params, NONE | UNDO, u"typing"},
    {u"case", u"Change text case", case_params, NONE | UNDO, u"typing"},
    {u"leading", u"Ajust character leading (spacing between rows of text)", leading_params, NONE | UNDO, u"leading adjustment"},
    {u"row_exchange", u"Exchange adjacent rows of text", row_exchange_params, NONE | UNDO, u"row exchange"},
    {u"text_find", u"Find and optionally replace text", text_find_params, OBJ | UNDO, u"find/replace"},
    {u"text_replace", u"Replace selected text", text_replace_params, OBJ | UNDO, u"text replace"},
    {u"shift_row", u"Shift the cursor row vertically", shift_row_params, NONE | UNDO | VALUE, u"row shift"},
    {u"justify", u"Set justification rules for current text field", justify_params, NONE | UNDO | VALUE, u"justification"},
    {u"kern", u"Adjust kerning (spacing between letters)", kern_params, NONE | UNDO | VALUE, u"kerning"},
    {u"insert", u"Set insert/typeover status for typing", insert_params, NONE | UNDO, u"insert/typeover"},
    {u"bold", u"Set the current font to bold", status_params, NONE | UNDO, u"bold"},
    {u"italic", u"Set the current font to italic", status_params, NONE | UNDO, u"italic"},
    {u"small_cap", u"Set the current font to display small capital letters in place of lower case letters", status_params, NONE | UNDO, u"small caps"},
    {u"center_row", u"Center the current row of text", center_row_params, NONE | UNDO, u"center row"},
    {u"tabs_to_spacers", u"Convert tabs to spacers", nullptr, NONE | UNDO | SECRET, u"tabs"},
    {u"wordwrap", u"Turn word wrapping on and off", status_params, NONE | UNDO, u"word wrap"},
    {u"text_to_field", u"Put selected text in new field", text_to_field_params, NONE | UNDO, u"text to field"},
    {u"tab_set", u"Add a tab stop at the cursor position", tab_set_params, NONE | UNDO, u"tab"},
    {u"tab_clear", u"Remove the tab stop at the cursor position", tab_clear_params, NONE | UNDO, u"tab clear"},
    {u"diddle", u"Just for testing", diddle_params, NONE | SECRET, nullptr},

    // Transform and layer commands.
    {u"origin", u"Set origin of characters or layers", origin_params, NONE | UNDO | VALUE, u"origin change"},
    {u"translate", u"Translate (move) characters or layers", translate_params, NONE | UNDO | VALUE, u"translation"},
    {u"move", u"Move characters or layers", translate_params, NONE | UNDO | VALUE, u"moving"},
    {u"position", u"Position characters or layers", position_params, NONE | UNDO | VALUE, u"positioning"},
    {u"scale", u"Scale characters or layers", scale_params, NONE | UNDO | VALUE, u"scaling"},
    {u"size", u"Adjust the size of characters or layers", size_params, NONE | UNDO | VALUE, u"sizing"},
    {u"width", u"Set the width of characters or layers", width_params, NONE | UNDO | VALUE, u"width change"},
    {u"height", u"Set the height of characters or layers", height_params, NONE | UNDO | VALUE, u"height change"},
    {u"rotate", u"Rotate characters or layers", rotate_params, NONE | UNDO | VALUE, u"rotation"},
    {u"skew", u"Skew characters or layers", skew_params, NONE | UNDO | VALUE, u"skewing"},
    {u"full_screen", u"Make the current layer full screen size", nullptr, NONE | UNDO | VALUE, u"full screen"},
    {u"show", u"Show/hide selected layers", show_params, NONE | UNDO | VALUE, u"layer change"},
    {u"lock", u"Lock/unlock selected layers", lock_params, NONE | UNDO | VALUE, u"layer change"},
    {u"layer_select", u"Select a layer", layer_select_params, NONE | UNDO, u"layer selection"},
    {u"layer_position", u"Reorder layers", layer_position_params, NONE | UNDO, u"layer order"},
    {u"layer_delete", u"Delete the current layer", nullptr, NONE | UNDO, u"layer deletion"},
    {u"reorder_layers", u"reorder layers in graphic", reorder_layers_params, NONE, nullptr},
    {u"scroll", u"Enable/disable vertical and horizontal scrolling", scroll_params, NONE | UNDO | VALUE, u"scroll status"},

    // Detail shaders, background and test pictures.
    {u"face_shader", u"Change face shader", face_shader_params, NONE | UNDO | VALUE, u"face shader"},
    {u"edge_shader", u"Change edge shader", edge_shader_params, NONE | UNDO | VALUE, u"edge shader"},
    {u"shadow_shader", u"Change shadow shader", shadow_shader_params, NONE | UNDO | VALUE, u"shadow shader"},
    {u"frame_shader", u"Change frame shader", frame_shader_params, NONE | UNDO | VALUE, u"frame shader"},
    {u"underline_shader", u"Change underline shader", underline_shader_params, NONE | UNDO | VALUE, u"underline shader"},
    {u"background_shader", u"Set the background shader", background_shader_params, NONE | UNDO | VALUE, u"background shader"},
    {u"subbackground_shader", u"Set the subbackground shader", subbackground_shader_params, NONE | SECRET | VALUE, nullptr},
    {u"colorbars", u"Create a background of color bars in the current graphic", nullptr, NONE | UNDO, u"color bars"},
    {u"layers_to_bgd", u"Combine all layers, put result into background", nullptr, NONE | UNDO, u"layers to bgd"},
    {u"bgd_to_layer", u"Put background into its own layer", nullptr, NONE | UNDO, u"bgd to layer"},
    {u"unshape", u"Unshape background", unshape_params, NONE | UNDO | SECRET, u"unshaping"},
    {u"duplicate_line", u"Duplicate a scan line", duplicate_line_params, NONE | UNDO | SECRET, u"unshaping"},
    {u"motion_suppress", u"Suppress motion of background", motion_suppress_params, NONE | UNDO, u"motion suppress"},
    {u"mask_key_luma", u"Mask key signal based on luminance", mask_key_luma_params, NONE | UNDO, u"mask key luma"},
    {u"mask_key_color", u"Mask key signal based on color", mask_key_color_params, NONE | UNDO, u"mask key color"},
    {u"multiburst", u"Create a background of multiburst in the current graphic", multiburst_params, NONE | UNDO, u"multiburst"},
    {u"bordertest", u"Create a background showing screen border", bordertest_params, NONE | UNDO | SECRET, u"border test"},
    {u"keyer_test", u"Create a background to adjust the timing, clip and gain of a keyer in the current graphic", nullptr, NONE | UNDO, u"keyer test"},
    {u"grab", u"Grab a frame of input video", grab_params, NONE | UNDO, u"grab"},
    {u"grab_alpha_options", u"Set Alpha and Shaping options for Grab", grab_alpha_options_params, NONE, nullptr},

    // Document associations and diagnostics.
    {u"associate_clip", u"Associate internal clip name with current graphic", associate_clip_params, NONE | UNDO | VALUE, nullptr},
    {u"associate_ext_clip", u"Associate external clip name with current graphic", associate_ext_clip_params, NONE | UNDO | VALUE, nullptr},
    {u"associate_effect", u"Associate effect with current graphic", associate_effect_params, NONE | UNDO | VALUE, nullptr},
    {u"cacheclear", u"Clear the glyph manager cache", cacheclear_params, NONE | SECRET | VALUE, nullptr},
    {u"glyphmgrdump", u"Dump the glyph manager", nullptr, NONE | SECRET | VALUE, nullptr},
    {u"typefacedump", u"Dump the Typeface List", nullptr, NONE | SECRET | VALUE, nullptr},
    {u"timer", u"Debug Timer", timer_params, NONE | SECRET | VALUE, nullptr},
};

// The same type as in NONE but without CMD_OWN_RESULT, so these commands differ from the title
// model's in how their integer result is treated.
constexpr uint16_t INT_RESULT = uint16_t(PT_INT);

// Kept apart from title_model_commands because these rows join the files table and take their undo
// ids from another range.
const COMMAND_DATA graphic_file_commands[] = {
    {u"replace_background", u"Replace the background in the current graphic", replace_background_params, INT_RESULT | UNDO, u"replace bgd"},
    {u"replace_layers", u"Replace the layers in the current graphic", replace_layers_params, INT_RESULT | UNDO, u"replace layers"},
    {u"replace_bgd_key", u"Replace the key of the background for the current graphic", replace_file_params, INT_RESULT | UNDO, u"replace bgd key"},
    {u"replace_texture", u"Replace a replaceable texture the current graphic", replace_file_params, INT_RESULT | UNDO, u"replace texture"},
    {u"replace_texture_by_name", u"Replace all matching textures in the current graphic", replace_texture_by_name_params, INT_RESULT | UNDO, u"replace texture"},
};
// clang-format on

#undef P
#undef P_ALT
#undef P_REAL
#undef P_REAL_ALT
#undef P_OBJECT
#undef P_OBJECT_ALT
#undef P_REQUIRED
#undef P_BOX
#undef P_LOOK
#undef P_XFORM
#undef P_FONT
#undef P_SAME_PRIORITY
#undef P_SHOW
#undef P_ATTACH
#undef P_ADD
#undef P_LOCK
#undef P_KEYHOLE
#undef P_LAYER_NAME
#undef P_STRING
#undef P_STRING_USAGE
#undef P_FREQUENCY
#undef P_AUTOMATION_ID
#undef P_UPDATE_MACRO
#undef P_LAYER_HEAD
#undef P_LAYER_TAIL
#undef P_TX
#undef P_TY
#undef P_LETTER_OPTIONS
#undef P_CONTROL_INFO
#undef P_ON_OFF
#undef P_TRANSFORM_WHAT
#undef P_PIN
#undef P_PIXEL
#undef P_XY
#undef P_SCALES
#undef P_SHADER_HIDE

} // namespace

// Turns the two constant arrays into registry rows and then registers them. The arrays are private
// to this file, so this call is what makes their commands known.
void register_title_command_table()
{
    // The undo titles take the string ids from 4700 on (the title model) and from 4890 on
    // (the files table's rows). The rows live for the whole run.
    COMMAND_TABLE_ENTRY* const title_model_rows =
        make_command_rows(title_model_commands, std::size(title_model_commands), 4700);
    // The title model has the 190 ids from 4700 to 4889 before this range begins. Even at one id
    // for each of its 81 rows it stays clear of 4890.
    COMMAND_TABLE_ENTRY* const graphic_file_rows =
        make_command_rows(graphic_file_commands, std::size(graphic_file_commands), 4890);
    // The title model is registered as a table of its own, while the file commands are handed over
    // as rows for CT_FILES_WINDOWS, so the two calls are not interchangeable.
    register_command_table(CT_TITLE_MODEL, title_model_rows);
    register_command_rows(CT_FILES_WINDOWS, graphic_file_rows);
}
