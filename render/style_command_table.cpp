// The command table of styles as data: the value commands that make fonts, looks and
// look details, the style and shader presets, picking a style from the text, and the
// commands that edit the current style and layer. Each row binds to its routines by name
// (klang/command_handlers.h): the fonts and details here in render/, the look and the
// style editing commands in the title model, the presets with the style windows.
#include "core/choice.h"
#include "core/fstring.h"
#include "core/math_builtins.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/kval.h"
#include "render/details.h"
#include "render/font.h"
#include "render/render_registrations.h"

#include <QString>
#include <iterator>

namespace
{
// ---- validators ----

// The blur of every detail.
int blur_valid(KVAL& value, KPARAM*)
{
    // The limits live in validator_percent, and P_BLUR is the one row that names this routine, so
    // a change here reaches all five detail tables at once.
    return param_in_range(validator_percent, value);
}

// The priority of every detail, and height and width of an underline.
int priority_valid(KVAL& value, KPARAM*)
{
    // Moving the range of validator_priority also moves the accepted height and width of
    // underlines. The frame's height and width rows name no validator and are not affected.
    return param_in_range(validator_priority, value);
}

// Answers 1 to accept and 0 to reject, and unlike keyboard_valid sets no error text of its own.
// The table's default of 50 lies inside the range.
int filter_scale_valid(KVAL& value, KPARAM*)
{
    // Anything that is not a number is accepted unjudged, so k_real below is applied to an INT or
    // a DOUBLE and to nothing else.
    if (value.type != KT::INT && value.type != KT::DOUBLE)
        return 1;
    // Reading both number types as a double lets 250 and 250.0 take the same test.
    const double number = k_real(value);
    // Both ends belong to the range: 1.0 and 250.0 pass, 0.5 and 250.5 do not. A NaN fails both
    // comparisons and gives 0.
    return number >= 1.0 && number <= 250.0 ? 1 : 0;
}

// Accepts a value that is not a string, an empty name and a name font_keyboard_loadable agrees to.
// For any other name the result is whatever set_param_error_s returns after being handed the
// message.
int keyboard_valid(KVAL& value, KPARAM*)
{
    if (value.type != KT::STRING)
        return 1;
    const QString name = k_text(value);
    // The empty test stands first, so font_keyboard_loadable is not asked about an empty name.
    if (name.isEmpty() || font_keyboard_loadable(name))
        return 1;
    return set_param_error_s(QStringLiteral("Illegal keyboard name \"%1\"").arg(name));
}

// ---- defaults by routine ----

void default_typeface(KVAL& value, KPARAM*)
{
    // The name is asked for each time the routine runs, which a constant in the parameter row
    // could not do.
    k_set_string(default_font_name(), value);
}

// The default follows the keyboard that is current when the routine runs, so two fonts made at
// different times without a keyboard argument can get different names.
void default_keyboard(KVAL& value, KPARAM*)
{
    k_set_string(font_current_keyboard_name(), value);
}

// Carries no default flag: a REAL row names a default routine instead of a constant. The font's
// size is the exception and adds PAR_CONST_DEFAULT itself.
constexpr uint32_t REAL = PT_REAL;
// PAR_CONST_DEFAULT is built in, so each CHOICE row gives its default as a number in
// PARAM_DEFAULT. That number has to be one found in the second column of the row's choice table.
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
// A switch is an integer row whose constant default is 0 or 1 in the tables below.
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
// The default of a shader is written as text, such as u"white", not as an object, since no shader
// object exists at the time these tables are set up.
constexpr uint32_t SHADER_OBJ = PT_OBJECT | PAR_TEXT_DEFAULT;
constexpr uint32_t TEXT = PT_TEXT;
constexpr uint32_t INT_CONST = PT_INT | PAR_CONST_DEFAULT;
// Has to stay ahead of the parameter tables: their shader rows copy this value when they are
// initialized, and within one source file that follows the order of definition.
const uint32_t shader_class = kclass_code("shdr");

// clang-format off
const CHOICE_TABLE_ENTRY export_choices[] = {
    {u"previous", 0, u"Export the shape exported from the previous detail", 0},
    {u"this", 1, u"Export this detail's shape only", 0},
    {u"merged", 2, u"Export the shape exported from the previous detail, merged with this detail's shape", CHOICE_LAST},
};
// No count goes with a choice table, so the final entry must carry CHOICE_LAST. When an entry is
// appended, the flag has to move to it. The same holds for every choice table here.
const CHOICE_TABLE_ENTRY import_choices[] = {
    {u"previous", 0, u"Import the shape exported by the previous detail", 0},
    {u"face", 1, u"Import the shape exported by the previous face", 0},
    {u"underline", 2, u"Import the shape exported by the previous underline", 0},
    {u"frame", 3, u"Import the shape exported by the last frame", CHOICE_LAST},
};
// Numbering starts at 1, unlike the import and export choices, so 0 is not a shape.
const CHOICE_TABLE_ENTRY underline_shape_choices[] = {
    {u"square", 1, u"Underline has squared ends", 0},
    {u"round", 2, u"Underline has rounded ends", CHOICE_LAST},
};
// Uses the numbers of the underline shapes but stays a table of its own because the help texts
// differ.
const CHOICE_TABLE_ENTRY frame_shape_choices[] = {
    {u"square", 1, u"Frame has squared ends", 0},
    {u"round", 2, u"Frame has rounded ends", CHOICE_LAST},
};
// The numbers run the other way round from the underline and frame shapes: here round is 1 and
// square is 2, there square is 1 and round is 2. A shape number must not be carried from one kind
// of detail to another.
const CHOICE_TABLE_ENTRY edge_shape_choices[] = {
    {u"round", 1, nullptr, 0},
    {u"square", 2, nullptr, CHOICE_LAST},
};
// The default 1 in edge_params selects filled, the one type whose help text includes the interior.
const CHOICE_TABLE_ENTRY edge_type_choices[] = {
    {u"filled", 1, u"Edge from character outline outward, fill interior", 0},
    {u"outer", 2, u"Edge from character outline outward", 0},
    {u"inner", 3, u"Edge from character outline inward", 0},
    {u"border", 4, u"Outer edge plus inner edge", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY shadow_type_choices[] = {
    {u"drop", 1, u"Standard drop shadow", 0},
    {u"deep", 2, u"Deep shadow (extruded shadow)", CHOICE_LAST},
};
// Starts at 0, so the default 0 in font_params means proportional.
const CHOICE_TABLE_ENTRY spacing_choices[] = {
    {u"proportional", 0, u"Characters have variable widths", 0},
    {u"monospace", 1, u"All characters have the same width", 0},
    {u"digits", 2, u"All digits have the same width. Other character widths vary.", CHOICE_LAST},
};
// The smallcaps choice exists beside the separate small_cap switch of font_params. Both are
// parameters of the same command, so a change to small caps has to consider the two together.
const CHOICE_TABLE_ENTRY capitalization_choices[] = {
    {u"normal", 0, u"Normal typing", 0},
    {u"smallcaps", 1, u"Lower case characters in small caps", 0},
    {u"allcaps", 2, u"All characters uppercased", 0},
    {u"allsmalls", 3, u"All characters lowercased", 0},
    {u"words", 4, u"Capitalize first letter of each word", CHOICE_LAST},
};
// The last entry combines two flags. Dropping CHOICE_SECRET to show custom must leave CHOICE_LAST
// in place, or the table loses its end mark.
const CHOICE_TABLE_ENTRY filter_choices[] = {
    {u"hard", 0, nullptr, 0},
    {u"medium", 1, nullptr, 0},
    {u"soft", 2, nullptr, 0},
    {u"very_soft", 3, nullptr, 0},
    {u"custom", 4, nullptr, CHOICE_SECRET | CHOICE_LAST},
};
// The four narrow filters repeat the order of the four wide ones, so a narrow number is the wide
// one plus 4: gauss_wide is 3 and gauss_narrow is 7. The default in font_params is 3.
const CHOICE_TABLE_ENTRY filter_type_choices[] = {
    {u"box_wide", 1, nullptr, 0},
    {u"tent_wide", 2, nullptr, 0},
    {u"gauss_wide", 3, nullptr, 0},
    {u"nice2_wide", 4, nullptr, 0},
    {u"box_narrow", 5, nullptr, 0},
    {u"tent_narrow", 6, nullptr, 0},
    {u"gauss_narrow", 7, nullptr, 0},
    {u"nice2_narrow", 8, nullptr, CHOICE_LAST},
};
// Numbers start at 1, and the default 1 in font_params is left_to_right.
const CHOICE_TABLE_ENTRY orientation_choices[] = {
    {u"left_to_right", 1, u"Characters type left to right", 0},
    {u"right_to_left", 2, u"Characters type right to left", 0},
    {u"top_to_bottom", 3, u"Characters type top to bottom", 0},
    {u"top_to_bottom_rotated", 4, u"Characters type top to bottom, rotated 90 degrees", CHOICE_LAST},
};

// EXTRA is ORed into the flags so that one detail can differ from the rest: the underline passes
// PAR_ALWAYS_WRITTEN, the other four pass 0.
#define P_SHADER(DEFAULT, HELP, EXTRA) {u"shader", HELP, SHADER_OBJ | (EXTRA), nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), shader_class, nullptr, nullptr}
// The default comes from a routine, so the constant column stays empty.
#define P_BLUR {u"blur", u"Blur amount (0-100)", REAL, blur_valid, nullptr, param_default_real_0, {}, 0, nullptr, nullptr}
#define P_HIDE {u"hide", u"Hide this detail?", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr}
// DEF is the name of a default routine, not a number. default_detail_priority finds this row by
// the name "priority" and calls that routine, so the name and the routine column must both be
// kept.
#define P_PRIORITY(DEF) {u"priority", u"Priority for rendering", REAL, priority_valid, nullptr, DEF, {}, 0, nullptr, nullptr}
// PAR_LAST is part of the macro, so this has to be the final row of a detail table. A row placed
// after it would lie beyond the point where a walk that stops at IsLast ends.
#define P_EXPORT(DEF) {u"export", u"Shape to export to next detail", CHOICE | PAR_LAST, nullptr, export_choices, nullptr, PARAM_DEFAULT(DEF), 0, nullptr, nullptr}
// Used by edge and shadow, the two details that start from a shape handed to them. The default 0
// is "previous".
#define P_IMPORT {u"import", u"Shape to import for this detail", CHOICE, nullptr, import_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr}

// Holds nothing but the rows shared with the other details. Its priority routine,
// param_default_real_10, is also what default_detail_priority runs for the class code "face".
const PARAMETER_TABLE_ENTRY face_params[] = {
    P_SHADER(u"white", u"Shader used to render this detail", 0),
    P_BLUR,
    P_HIDE,
    P_PRIORITY(param_default_real_10),
    P_EXPORT(1),
};

// The one detail table whose export defaults to 2, merged: the next detail then imports the
// earlier shape together with the bar. The other four default to 1, their own shape.
const PARAMETER_TABLE_ENTRY underline_params[] = {
    P_SHADER(u"underline_shader", u"Shader for rendering", PAR_ALWAYS_WRITTEN),
    P_BLUR,
    {u"shape", u"Shape", CHOICE, nullptr, underline_shape_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"height", u"Height (percent of default)", REAL, priority_valid, nullptr, param_default_real_100, {}, 0, nullptr, nullptr},
    {u"width", u"Extra width (font units)", REAL, priority_valid, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"offset", u"Vertical offset from default position (font units)", REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"hzoffset", u"Horizontal offset from default position (font units)", REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"spaces", u"Underline space characters?", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    P_HIDE,
    P_PRIORITY(param_default_real_20),
    P_EXPORT(2),
};

// Height, width and both offsets name no validator, so this table sets no range for them, while
// the underline's height and width go through priority_valid.
const PARAMETER_TABLE_ENTRY frame_params[] = {
    P_SHADER(u"blue", u"Shader used to render this detail", 0),
    P_BLUR,
    {u"shape", u"Shape", CHOICE, nullptr, frame_shape_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"descender", u"Extend frame down to include descenders?", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"height", u"Height (font units)", REAL, nullptr, nullptr, param_default_real_140, {}, 0, nullptr, nullptr},
    {u"width", u"Extra width (font units)", REAL, nullptr, nullptr, param_default_real_20, {}, 0, nullptr, nullptr},
    {u"hzoffset", u"Horizontal offset (font units)", REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"vtoffset", u"Vertical offset (font units)", REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"spaces", u"Frame spaces between characters?", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    P_HIDE,
    P_PRIORITY(param_default_real_50),
    P_EXPORT(1),
};

// Type and shape are separate choices with separate numbering, and both default to 1, which gives
// a filled edge with the round shape. P_IMPORT must come before P_EXPORT, which closes the table.
const PARAMETER_TABLE_ENTRY edge_params[] = {
    P_SHADER(u"black", u"Shader used to render this detail", 0),
    P_BLUR,
    {u"shape", u"Shape", CHOICE, nullptr, edge_shape_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"type", u"Type", CHOICE, nullptr, edge_type_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"size", u"Size (font units)", REAL, nullptr, nullptr, param_default_real_4, {}, 0, nullptr, nullptr},
    P_HIDE,
    P_PRIORITY(param_default_real_30),
    P_IMPORT,
    P_EXPORT(1),
};

// Direction and distance together describe the displacement and apply to both shadow types.
// Neither names a validator, so the table itself does not limit them.
const PARAMETER_TABLE_ENTRY shadow_params[] = {
    P_SHADER(u"black", u"Shader used to render this detail", 0),
    P_BLUR,
    {u"type", u"Type", CHOICE, nullptr, shadow_type_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"direction", u"Direction of shadow (degrees)", REAL, nullptr, nullptr, param_default_real_135, {}, 0, nullptr, nullptr},
    {u"distance", u"Distance (font units)", REAL, nullptr, nullptr, param_default_real_10, {}, 0, nullptr, nullptr},
    P_HIDE,
    P_PRIORITY(param_default_real_40),
    P_IMPORT,
    P_EXPORT(1),
};

// Typeface and keyboard take their defaults from routines because the values are known at run time
// and not when the table is built. The closing flag PAR_LAST sits on contextual_quotes; a new
// parameter added behind it has to take the flag over.
const PARAMETER_TABLE_ENTRY font_params[] = {
    {u"typeface", u"Name of TYPEFACE", TEXT | PAR_FILE, nullptr, nullptr, default_typeface, {}, 0, nullptr, nullptr},
    {u"xform", u"Transform (note: no longer used)", PT_OBJECT | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), kclass_code("xfrm"), nullptr, nullptr},
    // One text line: a constant default of a size in lines is scaled to world units.
    {u"size", u"Size (in screen units)", REAL | PAR_LINES | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"width", u"Width (compression percentage)", REAL, nullptr, nullptr, param_default_real_100, {}, 0, nullptr, nullptr},
    {u"kerning", u"Extra horizontal spacing (in font units)", REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"leading", u"Extra vertical spacing (in font units)", REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"spacing", u"Letter spacing", CHOICE, nullptr, spacing_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"small_cap", u"Use small caps in place of lower case letters", SWITCH | PAR_SECRET, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"capitalization", u"Letter spacing", CHOICE, nullptr, capitalization_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"ligature", u"Create ligatures (ae, fi, fl, oe, ...)", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"capsize", u"Archaic parameter maintained for compatibility", SWITCH | PAR_SECRET, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"xresolution", u"Horizontal subpixel resolution", INT_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"yresolution", u"Vertical subpixel resolution", INT_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"filter", u"Filter type", CHOICE, nullptr, filter_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"charlist", u"Pre-rendered characters", TEXT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"accent", u"Include accent characters in pre-rendered font", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"name", u"Font name", TEXT | PAR_FILE | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"filtertype", u"Filter type", CHOICE | PAR_SECRET, nullptr, filter_type_choices, nullptr, PARAM_DEFAULT(3), 0, nullptr, nullptr},
    {u"filterscale", u"Filter scale (percent)", INT_CONST | PAR_SECRET, filter_scale_valid, nullptr, nullptr, PARAM_DEFAULT(50), 0, nullptr, nullptr},
    {u"bold", u"Use bold version of font", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"italic", u"Use italic version of font", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"rotate", u"Rotation amount", REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"skew", u"Skew amount", REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"keyboard", u"Keyboard layout", TEXT, keyboard_valid, nullptr, default_keyboard, {}, 0, nullptr, nullptr},
    {u"orientation", u"Typing orientation", CHOICE | PAR_SECRET, nullptr, orientation_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"contextual_quotes", u"Opening and closing quotes from context", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

// PAR_LAST is included, so a parameter with these flags ends its table. Any other parameter of the
// command has to stand in front of it, as index does in detail_edit_params.
constexpr uint32_t AS_WRITTEN_LIST = PT_ANY | PAR_LIST | PAR_AS_GIVEN | PAR_LAST;

// The default is text, as with the shaders, so a look called without arguments starts from the
// name whiteface.
const PARAMETER_TABLE_ENTRY look_params[] = {
    {u"details", u"List of details for this LOOK", PT_ANY | PAR_LIST | PAR_TEXT_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"whiteface"), 0, nullptr, nullptr},
};
// Shared by set_style_preset and select_style_preset; a change to the row changes both commands.
const PARAMETER_TABLE_ENTRY style_preset_params[] = {
    {u"number", u"Preset number (1-8)", INT_CONST | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// Shared by set_shader_preset and select_shader_preset, and kept apart from the style presets
// because the range in the help text differs.
const PARAMETER_TABLE_ENTRY shader_preset_params[] = {
    {u"number", u"Preset number (1-18)", INT_CONST | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// Shared by layer_edit, font_edit and look_edit. The row gives no default for the list.
const PARAMETER_TABLE_ENTRY edit_list_params[] = {
    {u"params", u"New parameter value", AS_WRITTEN_LIST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
// The size differs from the one in font_params: it has no PAR_LINES and takes its default from a
// routine, so the scaling of a one-line default does not apply here.
const PARAMETER_TABLE_ENTRY font_change_params[] = {
    {u"name", u"Name of TYPEFACE", TEXT | PAR_FILE | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"size", u"Size (in screen units)", REAL | PAR_LAST, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
};
// The class code narrows the object to a look, and the row offers no default to fall back on.
const PARAMETER_TABLE_ENTRY look_replace_params[] = {
    {u"look", u"Look to use", PT_OBJECT | PAR_LAST, nullptr, nullptr, nullptr, {}, kclass_code("look"), nullptr, nullptr},
};
// Positions count from 1, as the help text of detail_delete states, so the default is the first
// detail.
const PARAMETER_TABLE_ENTRY detail_set_params[] = {
    {u"index", u"Position of detail to set as current", INT_CONST | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};
// The index comes first because the list after it carries PAR_LAST.
const PARAMETER_TABLE_ENTRY detail_edit_params[] = {
    {u"index", u"Position of detail to edit", INT_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"params", u"New parameter value", AS_WRITTEN_LIST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
// The detail has neither a default nor a default routine, while the position falls back to 1, the
// front of the look.
const PARAMETER_TABLE_ENTRY detail_insert_params[] = {
    {u"detail", u"Detail to insert", PT_OBJECT, nullptr, nullptr, nullptr, {}, kclass_code("detl"), nullptr, nullptr},
    {u"index", u"Position to insert new detail", INT_CONST | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};
// Unlike the index of detail_set, detail_edit and detail_insert, this one has no default of 1, so
// the row does not quietly point a deletion at the first detail.
const PARAMETER_TABLE_ENTRY detail_delete_params[] = {
    {u"index", u"Index of detail to delete (1 is first detail)", PT_INT | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};

// The type code is cast because a parameter row keeps its flags in 32 bits and these command flags
// are 16 bits wide.
constexpr uint16_t OBJECT_VALUE = uint16_t(PT_OBJECT) | CMD_VALUE;
// The three constants from here on build on each other, so a flag added to this one reaches every
// editing command in the table, but not the seven commands that make objects.
constexpr uint16_t UNDOABLE = uint16_t(PT_INT) | CMD_UNDOABLE | CMD_OWN_RESULT;
constexpr uint16_t UNDOABLE_VALUE = UNDOABLE | CMD_VALUE;
// For commands whose parameters end in, or consist of, a list to apply; detail_set uses it as
// well, although its single parameter is an index.
constexpr uint16_t EDIT_LIST = UNDOABLE_VALUE | CMD_LIST_POSITIONAL;

// The last column is the undo title: each row with UNDOABLE in its flags has one, and the rows
// that create objects have null. The names of the five detail commands are also looked up as text
// by default_detail_priority, so renaming one here without changing it there makes that detail's
// priority come back as 0.0. The pick commands have no parameter table at all.
const COMMAND_DATA style_commands[] = {
    {u"font", u"Create a FONT", font_params, OBJECT_VALUE, nullptr},
    {u"look", u"Create a LOOK", look_params, OBJECT_VALUE, nullptr},
    {u"face", u"Create a FACE detail", face_params, OBJECT_VALUE, nullptr},
    {u"underline", u"Create an UNDERLINE detail", underline_params, OBJECT_VALUE, nullptr},
    {u"frame", u"Create a FRAME detail", frame_params, OBJECT_VALUE, nullptr},
    {u"edge", u"Create an EDGE detail", edge_params, OBJECT_VALUE, nullptr},
    {u"shadow", u"Create a SHADOW detail", shadow_params, OBJECT_VALUE, nullptr},
    {u"set_style_preset", u"Set one of the style presets to the current style", style_preset_params, UNDOABLE, u"style preset"},
    {u"select_style_preset", u"Set the current style from one of the style presets", style_preset_params, UNDOABLE, u"style preset"},
    {u"pick_style", u"Set the current style from the selected character", nullptr, UNDOABLE, u"style"},
    {u"pick_font", u"Set the current font from the selected character", nullptr, UNDOABLE, u"font"},
    {u"pick_look", u"Set the current look from the selected character", nullptr, UNDOABLE, u"look"},
    {u"pick_presets", u"Set the Style Presets from the current graphic", nullptr, UNDOABLE, u"style presets"},
    {u"set_shader_preset", u"Set one of the shader presets to the current shader", shader_preset_params, UNDOABLE, u"shader preset"},
    {u"select_shader_preset", u"Set the current shader from one of the shader presets", shader_preset_params, UNDOABLE | CMD_UNDO_MACRO, u"shader preset"},
    {u"layer_edit", u"Edit the current layer", edit_list_params, EDIT_LIST, u"layer change"},
    {u"font_change", u"Change name or size of font", font_change_params, UNDOABLE_VALUE, u"font change"},
    {u"font_edit", u"Edit the current font", edit_list_params, EDIT_LIST, u"font change"},
    {u"look_replace", u"Replace the current look", look_replace_params, UNDOABLE_VALUE, u"look replace"},
    {u"look_edit", u"Edit the current look", edit_list_params, EDIT_LIST, u"look change"},
    {u"detail_set", u"Set current detail", detail_set_params, EDIT_LIST, u"detail set"},
    {u"detail_edit", u"Edit current detail", detail_edit_params, EDIT_LIST, u"detail change"},
    {u"detail_insert", u"Insert a detail into the current look", detail_insert_params, UNDOABLE, u"detail insertion"},
    {u"detail_delete", u"Delete a detail from the current look", detail_delete_params, UNDOABLE, u"detail deletion"},
};
// clang-format on
#undef P_SHADER
#undef P_BLUR
#undef P_HIDE
#undef P_PRIORITY
#undef P_EXPORT
#undef P_IMPORT

// The table's rows, made on first use; the undo titles take the string ids from 4850 on.
COMMAND_TABLE_ENTRY* style_rows()
{
    // A local static is built once, on the first call. Registration and default_detail_priority
    // can therefore come in either order and still work on the same rows.
    static COMMAND_TABLE_ENTRY* const rows = make_command_rows(style_commands, std::size(style_commands), 4850);
    return rows;
}
} // namespace

// Reads the default priority of a detail class out of the command table, so the number is kept in
// one place. The class code is turned into a command name, the row of that name is found, and the
// default routine of its priority parameter is run. For example "ulin" becomes "underline", whose
// row names param_default_real_20. An unknown class gives 0.0.
double default_detail_priority(uint32_t class_code)
{
    // Stays null for a code that is not one of the five details. The codes are four characters
    // long, so "frm " and "edg " need their trailing blank to match.
    const char16_t* name = nullptr;
    if (class_code == kclass_code("face"))
        name = u"face";
    else if (class_code == kclass_code("ulin"))
        name = u"underline";
    else if (class_code == kclass_code("frm "))
        name = u"frame";
    else if (class_code == kclass_code("edg "))
        name = u"edge";
    else if (class_code == kclass_code("shad"))
        name = u"shadow";
    // Leaves before style_rows is called, so an unknown class does not cause the table to be
    // built.
    if (!name)
        return 0.0;
    // The loop stops at a row with a null name. style_commands has no such row, so the end mark
    // has to come from make_command_rows.
    for (const COMMAND_TABLE_ENTRY* row = style_rows(); row->name; ++row) {
        // Compares the text, not the pointers, since equal literals need not share an address.
        // Skipping here also keeps the walk below away from the pick commands, whose parameter
        // table is null.
        if (QStringView(row->name) != QStringView(name))
            continue;
        // There is no bound in the loop head: the walk relies on the table being present and on
        // its final row being marked as last.
        for (const PARAMETER_TABLE_ENTRY* p = row->parameters;; ++p) {
            // The default routine is required as well as the name. If the priority row were given
            // a constant default instead, it would be passed over and the function would return
            // 0.0.
            if (QStringView(p->name) == QStringView(u"priority") && p->default_routine) {
                KVAL cell;
                // The routine is called with a null KPARAM, so a default routine used for a
                // priority must not depend on that argument.
                p->default_routine(cell, nullptr);
                return k_real(cell);
            }
            // Tested after the name, so that the last row is examined too before the walk ends.
            if (p->IsLast())
                break;
        }
    }
    // Reached when the command or a usable priority row is not found. The caller cannot tell this
    // from an unknown class, which gives the same value.
    return 0.0;
}

void register_style_command_table()
{
    // Hands over the shared rows themselves, the same ones default_detail_priority searches.
    register_command_table(CT_STYLES, style_rows());
}
