// The rows of the title model's table for tab lists, the text cursor, selection,
// deletion, find and replace, text to field and the transform and layer commands: their
// parameters, their glue and the record stubs of the text commands. The implementations
// are plain functions (text_commands.h, node_commands.h, tablist.h) that a row binds by
// routine.
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/model_titles.h"
#include "model/node_commands.h"
#include "model/tablist.h"
#include "model/text_commands.h"
#include "render/char_class.h"

namespace
{
// ---- reading cells ----

int32_t int_arg(const KVAL& cell, int32_t fallback)
{
    return cell.type == KT::UNDEF ? fallback : k_int(cell);
}

double real_arg(const KVAL& cell, double fallback)
{
    return cell.type == KT::UNDEF ? fallback : k_real(cell);
}

QString text_arg(const KVAL& cell)
{
    return cell.type == KT::UNDEF ? QString() : k_text(cell);
}

// ---- glue ----

void glue_tablist(KVAL* cells, int list_count)
{
    const KVAL& decimal = cells[glue::after_list(0, list_count)];
    glue::store_object(cmd_tablist(cells, list_count, text_arg(decimal)), cells[0]);
}

void glue_tab_set(KVAL* c, int)
{
    cmd_tab_set(int_arg(c[0], tc_left));
}

void glue_tab_clear(KVAL* c, int)
{
    cmd_tab_clear(glue::switch_arg(c[0]));
}

void glue_text_cursor(KVAL* c, int)
{
    cmd_text_cursor(int_arg(c[0], cursor_home), real_arg(c[1], 0.0), real_arg(c[2], 0.0), glue::switch_arg(c[3]),
                    glue::switch_arg(c[4]));
}

void glue_diddle(KVAL* c, int)
{
    cmd_diddle(int_arg(c[0], 500));
}

void glue_select(KVAL* c, int)
{
    cmd_select(int_arg(c[0], KGEN_DOC::what_none));
}

void glue_text_delete(KVAL* c, int)
{
    cmd_text_delete(int_arg(c[0], KGEN_DOC::what_letter));
}

void glue_text_find(KVAL* c, int)
{
    const QString replace = text_arg(c[1]);
    LETTER* last = cmd_text_find(text_arg(c[0]), c[1].type == KT::UNDEF ? nullptr : &replace,
                                 glue::switch_arg(c[2]), glue::switch_arg(c[3]), glue::switch_arg(c[4]),
                                 glue::switch_arg(c[5]), glue::switch_arg(c[6]));
    k_set_object(last, c[0]);
}

void glue_text_replace(KVAL* c, int)
{
    k_set_object(cmd_text_replace(text_arg(c[0])), c[0]);
}

void glue_text_to_field(KVAL* c, int)
{
    cmd_text_to_field(glue::switch_arg(c[0]));
}

void glue_origin(KVAL* c, int)
{
    cmd_origin(real_arg(c[0], 0.0), real_arg(c[1], 0.0), int_arg(c[2], KGEN_DOC::what_selected));
}

void glue_translate(KVAL* c, int)
{
    cmd_translate(real_arg(c[0], 0.0), real_arg(c[1], 0.0), int_arg(c[2], KGEN_DOC::what_selected),
                  glue::switch_arg(c[3]));
}

void glue_move(KVAL* c, int)
{
    cmd_move(real_arg(c[0], 0.0), real_arg(c[1], 0.0), int_arg(c[2], KGEN_DOC::what_selected),
             glue::switch_arg(c[3]));
}

void glue_position(KVAL* c, int)
{
    cmd_position(real_arg(c[0], 0.0), real_arg(c[1], 0.0), int_arg(c[2], KGEN_DOC::what_selected),
                 glue::switch_arg(c[3]));
}

void glue_scale(KVAL* c, int)
{
    cmd_scale(real_arg(c[0], 1.0), real_arg(c[1], 1.0), real_arg(c[2], 1.0), int_arg(c[3], -1),
              int_arg(c[4], KGEN_DOC::what_selected), glue::switch_arg(c[5]));
}

void glue_size(KVAL* c, int)
{
    cmd_size(real_arg(c[0], 1.0), real_arg(c[1], 1.0), real_arg(c[2], 1.0), int_arg(c[3], -1),
             int_arg(c[4], KGEN_DOC::what_selected));
}

void glue_width(KVAL* c, int)
{
    cmd_width(k_real(c[0]), int_arg(c[1], KGEN_DOC::what_selected));
}

void glue_height(KVAL* c, int)
{
    cmd_height(k_real(c[0]), int_arg(c[1], KGEN_DOC::what_selected));
}

void glue_rotate(KVAL* c, int)
{
    cmd_rotate(k_real(c[0]), int_arg(c[1], KGEN_DOC::what_selected), glue::switch_arg(c[2]));
}

void glue_skew(KVAL* c, int)
{
    cmd_skew(k_real(c[0]), int_arg(c[1], -1), int_arg(c[2], KGEN_DOC::what_selected), glue::switch_arg(c[3]));
}

void glue_show(KVAL* c, int)
{
    cmd_show(k_int(c[0]));
}

void glue_lock(KVAL* c, int)
{
    cmd_lock(k_int(c[0]));
}

// ---- rows ----

constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t REAL_CONST = PT_REAL | PAR_CONST_DEFAULT;
constexpr uint32_t INT_CONST = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;

// clang-format off
const CHOICE_TABLE_ENTRY tab_type_choices[] = {
    {u"left", tc_left, nullptr, 0},
    {u"center", tc_center, nullptr, 0},
    {u"right", tc_right, nullptr, 0},
    {u"decimal", tc_decimal, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY direction_choices[] = {
    {u"home", cursor_home, nullptr, 0},
    {u"end", cursor_end, nullptr, 0},
    {u"left", cursor_left, nullptr, 0},
    {u"right", cursor_right, nullptr, 0},
    {u"up", cursor_up, nullptr, 0},
    {u"down", cursor_down, nullptr, 0},
    {u"wordbegin", cursor_wordbegin, nullptr, 0},
    {u"wordend", cursor_wordend, nullptr, 0},
    {u"rowbegin", cursor_rowbegin, nullptr, 0},
    {u"rowend", cursor_rowend, nullptr, 0},
    {u"nextword", cursor_nextword, nullptr, 0},
    {u"prevword", cursor_prevword, nullptr, 0},
    {u"nextrow", cursor_nextrow, nullptr, 0},
    {u"prevrow", cursor_prevrow, nullptr, 0},
    {u"nexttab", cursor_nexttab, nullptr, 0},
    {u"prevtab", cursor_prevtab, nullptr, 0},
    {u"insert_row", cursor_insert_row, nullptr, 0},
    {u"nearest", cursor_nearest, nullptr, 0},
    {u"scroll", cursor_scroll, nullptr, 0},
    {u"set_position", cursor_set_position, nullptr, 0},
    {u"goto_row_column", cursor_goto_row_column, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY select_choices[] = {
    {u"none", KGEN_DOC::what_none, nullptr, CHOICE_SECRET},
    {u"letter", KGEN_DOC::what_letter, nullptr, 0},
    {u"node", KGEN_DOC::what_node, nullptr, CHOICE_SECRET},
    {u"word", KGEN_DOC::what_word, nullptr, 0},
    {u"row", KGEN_DOC::what_row, nullptr, 0},
    {u"rowend", KGEN_DOC::what_rowend, nullptr, 0},
    {u"tabend", KGEN_DOC::what_tabend, nullptr, 0},
    {u"field", KGEN_DOC::what_field, nullptr, 0},
    {u"all", KGEN_DOC::what_all, nullptr, 0},
    {u"letters", KGEN_DOC::what_letters, nullptr, 0},
    {u"layers", KGEN_DOC::what_layers, nullptr, 0},
    {u"clear", KGEN_DOC::what_clear, nullptr, 0},
    {u"font", KGEN_DOC::what_font, nullptr, 0},
    {u"look", KGEN_DOC::what_look, nullptr, 0},
    {u"style", KGEN_DOC::what_style, nullptr, 0},
    {u"more", KGEN_DOC::what_more, nullptr, 0},
    {u"nomore", KGEN_DOC::what_nomore, nullptr, 0},
    {u"all_at_tab", KGEN_DOC::what_all_at_tab, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY delete_choices[] = {
    {u"letter", KGEN_DOC::what_letter, nullptr, 0},
    {u"word", KGEN_DOC::what_word, nullptr, 0},
    {u"row", KGEN_DOC::what_row, nullptr, 0},
    {u"rowend", KGEN_DOC::what_rowend, nullptr, 0},
    {u"tabend", KGEN_DOC::what_tabend, nullptr, 0},
    {u"field", KGEN_DOC::what_field, nullptr, 0},
    {u"previous", KGEN_DOC::what_previous, nullptr, 0},
    {u"all", KGEN_DOC::what_all, nullptr, 0},
    {u"selected", KGEN_DOC::what_selected, nullptr, CHOICE_LAST},
};

// The transform commands' "what".
const CHOICE_TABLE_ENTRY transform_choices[] = {
    {u"cursor", KGEN_DOC::what_cursor, nullptr, 0},
    {u"selected", KGEN_DOC::what_selected, nullptr, 0},
    {u"word", KGEN_DOC::what_word, nullptr, 0},
    {u"row", KGEN_DOC::what_row, nullptr, 0},
    {u"rowend", KGEN_DOC::what_rowend, nullptr, 0},
    {u"tabend", KGEN_DOC::what_tabend, nullptr, 0},
    {u"all", KGEN_DOC::what_all, nullptr, 0},
    {u"field", KGEN_DOC::what_field, nullptr, 0},
    {u"font", KGEN_DOC::what_font, nullptr, 0},
    {u"look", KGEN_DOC::what_look, nullptr, 0},
    {u"style", KGEN_DOC::what_style, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY pin_choices[] = {
    {u"none", -1, nullptr, 0},
    {u"nw", 3, nullptr, 0},
    {u"ne", 2, nullptr, 0},
    {u"se", 1, nullptr, 0},
    {u"sw", 0, nullptr, CHOICE_LAST},
};

#define P_REAL(NAME, HELP, DEFAULT) {NAME, HELP, REAL_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}
#define P_REAL_REQUIRED(NAME, HELP) {NAME, HELP, PT_REAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr}
#define P_SWITCH(NAME, HELP, EXTRA) {NAME, HELP, SWITCH | (EXTRA), nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr}
#define P_WHAT(EXTRA) {u"what", u"What to change", CHOICE | (EXTRA), nullptr, transform_choices, nullptr, PARAM_DEFAULT(KGEN_DOC::what_selected), 0, nullptr, nullptr}
#define P_PIN {u"pin", u"Corner to pin", CHOICE, nullptr, pin_choices, nullptr, PARAM_DEFAULT(-1), 0, nullptr, nullptr}
#define P_PIXEL P_SWITCH(u"pixel", u"Amount specified in frame buffer units?", PAR_LAST)

const PARAMETER_TABLE_ENTRY tablist_params[] = {
    {u"list", u"List of types and values", PT_ANY | PAR_LIST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"decimal_tab", u"Decimal tab alignment character", PT_TEXT | PAR_TEXT_DEFAULT | PAR_ALWAYS_WRITTEN | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"@preference:decimal_tab"), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY tab_set_params[] = {
    {u"type", u"Type of tab stop", CHOICE | PAR_LAST, nullptr, tab_type_choices, nullptr, PARAM_DEFAULT(tc_left), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY tab_clear_params[] = {
    P_SWITCH(u"all", u"Clear all tab stops in the current field", PAR_LAST),
};

const PARAMETER_TABLE_ENTRY text_cursor_params[] = {
    {u"direction", u"Direction", CHOICE | PAR_ALWAYS_WRITTEN, nullptr, direction_choices, nullptr, PARAM_DEFAULT(cursor_home), 0, nullptr, nullptr},
    P_REAL(u"x", u"Horizontal position", 0),
    P_REAL(u"y", u"Vertical position", 0),
    P_SWITCH(u"select", u"Select characters that the cursor moves across", 0),
    P_PIXEL,
};

const PARAMETER_TABLE_ENTRY diddle_params[] = {
    {u"count", u"Count", INT_CONST | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(500), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY select_params[] = {
    {u"what", u"What to select", CHOICE | PAR_LAST, nullptr, select_choices, nullptr, PARAM_DEFAULT(KGEN_DOC::what_none), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY text_delete_params[] = {
    {u"what", u"What to delete", CHOICE | PAR_ALWAYS_WRITTEN | PAR_LAST, nullptr, delete_choices, nullptr, PARAM_DEFAULT(KGEN_DOC::what_letter), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY text_find_params[] = {
    {u"find", u"Find this string", PT_TEXT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"replace", u"Replace with this string", PT_TEXT | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    P_SWITCH(u"match_case", u"Match case", 0),
    P_SWITCH(u"whole_word", u"Match whole words only", 0),
    P_SWITCH(u"reverse", u"Search backwards", 0),
    P_SWITCH(u"all", u"Perform replacement on all matches", 0),
    P_SWITCH(u"quiet", u"Don't put up any error messages", PAR_LAST),
};

const PARAMETER_TABLE_ENTRY text_replace_params[] = {
    {u"replace", u"Replace with this string", PT_TEXT | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY text_to_field_params[] = {
    P_SWITCH(u"multiple", u"Put each run of selected text in a field of its own", PAR_LAST),
};

const PARAMETER_TABLE_ENTRY origin_params[] = {
    P_REAL(u"x", u"Horizontal position", 0),
    P_REAL(u"y", u"Vertical position", 0),
    P_WHAT(PAR_LAST),
};

const PARAMETER_TABLE_ENTRY move_params[] = {
    P_REAL(u"x", u"Horizontal amount", 0),
    P_REAL(u"y", u"Vertical amount", 0),
    P_WHAT(0),
    P_PIXEL,
};

const PARAMETER_TABLE_ENTRY scale_params[] = {
    P_REAL(u"s", u"Scale factor", 1),
    P_REAL(u"sx", u"Horizontal scale factor", 1),
    P_REAL(u"sy", u"Vertical scale factor", 1),
    P_PIN,
    P_WHAT(0),
    P_SWITCH(u"absolute", u"Absolute scale (not relative to the present one)?", PAR_LAST),
};

const PARAMETER_TABLE_ENTRY size_params[] = {
    P_REAL(u"s", u"Size factor", 1),
    P_REAL(u"sx", u"Horizontal size factor", 1),
    P_REAL(u"sy", u"Vertical size factor", 1),
    P_PIN,
    P_WHAT(PAR_LAST),
};

const PARAMETER_TABLE_ENTRY width_params[] = {
    P_REAL_REQUIRED(u"width", u"Width"),
    P_WHAT(PAR_LAST),
};

const PARAMETER_TABLE_ENTRY height_params[] = {
    P_REAL_REQUIRED(u"height", u"Height"),
    P_WHAT(PAR_LAST),
};

const PARAMETER_TABLE_ENTRY rotate_params[] = {
    P_REAL_REQUIRED(u"rz", u"Rotation (degrees)"),
    P_WHAT(0),
    P_SWITCH(u"absolute", u"Absolute rotation (not relative to the present one)?", PAR_LAST),
};

const PARAMETER_TABLE_ENTRY skew_params[] = {
    P_REAL_REQUIRED(u"skew", u"Skew"),
    P_PIN,
    P_WHAT(0),
    P_SWITCH(u"absolute", u"Absolute skew (not relative to the present one)?", PAR_LAST),
};

const PARAMETER_TABLE_ENTRY show_params[] = {
    {u"visible", u"Visible?", PT_INT | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY lock_params[] = {
    {u"lock", u"Locked?", PT_INT | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};

#undef P_REAL
#undef P_REAL_REQUIRED
#undef P_SWITCH
#undef P_WHAT
#undef P_PIN
#undef P_PIXEL

constexpr uint16_t OBJ_RESULT = uint16_t(PT_OBJECT);
constexpr uint16_t NO_RESULT = uint16_t(PT_INT) | CMD_OWN_RESULT;
constexpr uint16_t UNDOABLE = CMD_UNDOABLE;

#define ROW(NAME, HELP, GLUE, ROUTINE, PARAMS, FLAGS, TITLE) \
    {NAME, HELP, GLUE, k_implementation(ROUTINE), PARAMS, uint16_t(FLAGS), TITLE, 0, 0, 0, nullptr}

COMMAND_TABLE_ENTRY edit_rows[] = {
    ROW(u"tablist", u"Create a TABLIST", glue_tablist, cmd_tablist, tablist_params, OBJ_RESULT | CMD_VALUE, 0),
    ROW(u"tab_set", u"Add a tab stop at the cursor position", glue_tab_set, cmd_tab_set, tab_set_params, NO_RESULT | UNDOABLE, title_tab),
    ROW(u"tab_clear", u"Remove the tab stop at the cursor position", glue_tab_clear, cmd_tab_clear, tab_clear_params, NO_RESULT | UNDOABLE, title_tab_clear),
    ROW(u"text_cursor", u"Move the text cursor", glue_text_cursor, cmd_text_cursor, text_cursor_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_typing),
    ROW(u"diddle", u"Just for testing", glue_diddle, cmd_diddle, diddle_params, NO_RESULT | CMD_SECRET, 0),
    ROW(u"select", u"Select text characters and/or layers in a graphic", glue_select, cmd_select, select_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_selecting),
    ROW(u"text_delete", u"Delete text", glue_text_delete, cmd_text_delete, text_delete_params, NO_RESULT | UNDOABLE, title_typing),
    ROW(u"text_find", u"Find and optionally replace text", glue_text_find, cmd_text_find, text_find_params, OBJ_RESULT | UNDOABLE, title_find_replace),
    ROW(u"text_replace", u"Replace selected text", glue_text_replace, cmd_text_replace, text_replace_params, OBJ_RESULT | UNDOABLE, title_text_replace),
    ROW(u"text_to_field", u"Put selected text in new field", glue_text_to_field, cmd_text_to_field, text_to_field_params, NO_RESULT | UNDOABLE, title_text_to_field),
    ROW(u"origin", u"Set origin of characters or layers", glue_origin, cmd_origin, origin_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_origin_change),
    ROW(u"translate", u"Translate (move) characters or layers", glue_translate, cmd_translate, move_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_translation),
    ROW(u"move", u"Move characters or layers", glue_move, cmd_move, move_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_moving),
    ROW(u"position", u"Position characters or layers", glue_position, cmd_position, move_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_positioning),
    ROW(u"scale", u"Scale characters or layers", glue_scale, cmd_scale, scale_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_scaling),
    ROW(u"size", u"Adjust the size of characters or layers", glue_size, cmd_size, size_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_sizing),
    ROW(u"width", u"Set the width of characters or layers", glue_width, cmd_width, width_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_width_change),
    ROW(u"height", u"Set the height of characters or layers", glue_height, cmd_height, height_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_height_change),
    ROW(u"rotate", u"Rotate characters or layers", glue_rotate, cmd_rotate, rotate_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_rotation),
    ROW(u"skew", u"Skew characters or layers", glue_skew, cmd_skew, skew_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_skewing),
    ROW(u"show", u"Show/hide selected layers", glue_show, cmd_show, show_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_layer_change),
    ROW(u"lock", u"Lock/unlock selected layers", glue_lock, cmd_lock, lock_params, NO_RESULT | UNDOABLE | CMD_VALUE, title_layer_change),
    {},
};
// clang-format on
#undef ROW

const bool s_registered = (register_command_rows(CT_TITLE_MODEL, edit_rows), true);
} // namespace

// ---------------------------------------------------------------------------------------
// Record stubs of the text commands

int32_t call_text_cursor(uint32_t flags, int32_t direction, double x, double y, int32_t select, int32_t pixel)
{
    return call_routine_as_command(flags, cmd_text_cursor, {direction, x, y, select, pixel});
}

int32_t call_select(uint32_t flags, int32_t what)
{
    return call_routine_as_command(flags, cmd_select, {what});
}

int32_t call_text_delete(uint32_t flags, int32_t what)
{
    return call_routine_as_command(flags, cmd_text_delete, {what});
}

int32_t call_text_find(uint32_t flags, const QString& find, const QString* replace, int32_t match_case,
                       int32_t whole_word, int32_t reverse, int32_t all, int32_t quiet)
{
    return call_routine_as_command(flags, cmd_text_find,
                                   {find, replace ? K_ARG(*replace) : K_ARG::Unset(), match_case, whole_word, reverse,
                                    all, quiet});
}

int32_t call_text_replace(uint32_t flags, const QString& replace)
{
    return call_routine_as_command(flags, cmd_text_replace, {replace});
}

int32_t call_text_to_field(uint32_t flags, int32_t multiple)
{
    return call_routine_as_command(flags, cmd_text_to_field, {multiple});
}

int32_t call_tab_set(uint32_t flags, int32_t type)
{
    return call_routine_as_command(flags, cmd_tab_set, {type});
}

int32_t call_tab_clear(uint32_t flags, int32_t all)
{
    return call_routine_as_command(flags, cmd_tab_clear, {all});
}
