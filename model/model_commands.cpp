// The command rows of the title model's classes: "root", "rectangle", "ellipse" and the
// layer commands in the title model's table, "node" in the geometry table and "look" in
// the table of styles; their glue and the accessors of the system variables that read
// the current graphic (installed by install_title_model, title_model.cpp).
#include "model/model_sysvars.h"

#include "core/choice.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "motion/tform.h"

namespace
{
// ---- reading cells ----

QString text_arg(const KVAL& cell)
{
    return cell.type == KT::UNDEF ? QString() : k_text(cell);
}

int32_t int_arg(const KVAL& cell, int32_t fallback)
{
    return cell.type == KT::UNDEF ? fallback : k_int(cell);
}

double real_arg(const KVAL& cell, double fallback)
{
    return cell.type == KT::UNDEF ? fallback : k_real(cell);
}

template <class T>
T* object_arg(const KVAL& cell)
{
    return dynamic_cast<T*>(k_object_or_null(cell));
}

void default_real_0(KVAL& value, KPARAM*)
{
    k_set_real(0.0, value);
}

void default_real_4(KVAL& value, KPARAM*)
{
    k_set_real(4.0, value);
}

// ---- glue ----

void glue_root(KVAL* cells, int)
{
    glue::store_object(cmd_root(object_arg<TFORM>(cells[0])), cells[0]);
}

void glue_node(KVAL* cells, int)
{
    glue::store_object(cmd_node(object_arg<TFORM>(cells[0]), glue::switch_arg(cells[1]), glue::switch_arg(cells[2])),
                       cells[0]);
}

void glue_rectangle(KVAL* c, int)
{
    glue::store_object(cmd_rectangle(k_object_or_null(c[0]), k_object_or_null(c[1]), k_object_or_null(c[2]),
                                     glue::switch_arg(c[3]), int_arg(c[4], 1), int_arg(c[5], 1), glue::switch_arg(c[6]),
                                     glue::switch_arg(c[7]), glue::switch_arg(c[8]), text_arg(c[9]), text_arg(c[10]),
                                     text_arg(c[11]), int_arg(c[12], usage_none), real_arg(c[13], 0.0),
                                     int_arg(c[14], 0), text_arg(c[15])),
                       c[0]);
}

void glue_ellipse(KVAL* c, int)
{
    glue::store_object(cmd_ellipse(k_object_or_null(c[0]), k_object_or_null(c[1]), k_object_or_null(c[2]),
                                   glue::switch_arg(c[3]), int_arg(c[4], 1), int_arg(c[5], 1), glue::switch_arg(c[6]),
                                   glue::switch_arg(c[7]), glue::switch_arg(c[8]), text_arg(c[9]), text_arg(c[10]),
                                   int_arg(c[11], usage_none), real_arg(c[12], 0.0), int_arg(c[13], 0),
                                   text_arg(c[14])),
                       c[0]);
}

void glue_field(KVAL* c, int)
{
    glue::store_object(cmd_field(k_object_or_null(c[0]), k_object_or_null(c[1]), k_object_or_null(c[2]),
                                 k_object_or_null(c[3]), k_object_or_null(c[4]), k_object_or_null(c[5]),
                                 int_arg(c[6], just_off), int_arg(c[7], just_off), real_arg(c[8], 4.0),
                                 int_arg(c[9], 1), int_arg(c[10], auto_size_off), text_arg(c[11]),
                                 int_arg(c[12], usage_string), real_arg(c[13], 0.0), glue::switch_arg(c[14]),
                                 int_arg(c[15], 1), int_arg(c[16], 1), glue::switch_arg(c[17]),
                                 glue::switch_arg(c[18]), glue::switch_arg(c[19]), glue::switch_arg(c[20]),
                                 text_arg(c[21]), int_arg(c[22], 0), text_arg(c[23])),
                       c[0]);
}

void glue_justify(KVAL* cells, int)
{
    cmd_justify(int_arg(cells[0], just_unchanged), int_arg(cells[1], just_unchanged));
}

void glue_layer_select(KVAL* cells, int)
{
    cmd_layer_select(k_int(cells[0]), int_arg(cells[1], 0));
}

void glue_layer_position(KVAL* cells, int)
{
    cmd_layer_position(k_int(cells[0]), int_arg(cells[1], 0));
}

void glue_look(KVAL* cells, int list_count)
{
    glue::store_object(cmd_look(cells, list_count), cells[0]);
}

// ---- rows ----

constexpr uint32_t TEXT_EMPTY = PT_TEXT | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t INT_CONST = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t OBJECT_DEFAULT = PT_OBJECT | PAR_TEXT_DEFAULT;

// clang-format off
const CHOICE_TABLE_ENTRY string_usage_choices[] = {
    {u"none", usage_none, u"No automatic text updating", 0},
    {u"string", usage_string, u"String is text to initialize the field with", 0},
    {u"clock", usage_clock, u"String is a clock or timer", 0},
    {u"macro", usage_macro, u"String is macro that returns text for field", 0},
    {u"query", usage_query, u"String is automation field name. Automation server is queried when page is recalled", 0},
    {u"replace", usage_replace, u"String is automation field name. Use this for template fields", 0},
    {u"sql", usage_sql, u"String is an SQL request. Database is queried when page is recalled", CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY layer_select_choices[] = {
    {u"layer", 0, nullptr, 0},
    {u"next", 1, nullptr, 0},
    {u"previous", 2, nullptr, 0},
    {u"first", 3, nullptr, 0},
    {u"last", 4, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY layer_position_choices[] = {
    {u"set", 5, nullptr, 0},
    {u"forward", 6, nullptr, 0},
    {u"backward", 7, nullptr, 0},
    {u"to_front", 8, nullptr, 0},
    {u"to_back", 9, nullptr, CHOICE_LAST},
};

#define P_BOX {u"box", u"Defining box", OBJECT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"safefbox"), kclass_code("fbox"), nullptr, nullptr}
#define P_LOOK {u"look", u"Look", OBJECT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"look"), kclass_code("look"), nullptr, nullptr}
#define P_XFORM(HELP) {u"xform", HELP, OBJECT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"identity"), kclass_code("xfrm"), nullptr, nullptr}
#define P_SWITCH(NAME, HELP, DEFAULT, EXTRA) {NAME, HELP, SWITCH | (EXTRA), nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}
#define P_TEXT(NAME, HELP) {NAME, HELP, TEXT_EMPTY, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr}
#define P_LAYER_HEAD                                                                   \
    P_BOX, P_LOOK, P_XFORM(u"Transform"),                                              \
    P_SWITCH(u"same_priority", u"Same priority as previous layer?", 0, 0),             \
    P_SWITCH(u"show", u"Show?", 1, 0),                                                 \
    P_SWITCH(u"attach", u"Attach?", 1, PAR_SECRET),                                    \
    P_SWITCH(u"add", u"Make this the top layer and select it?", 0, 0),                 \
    P_SWITCH(u"lock", u"Lock this layer?", 0, 0),                                      \
    P_SWITCH(u"keyhole", u"Use this layer as a keyhole?", 0, 0),                       \
    P_TEXT(u"layer_name", u"Name of this layer")
#define P_LAYER_TAIL                                                                                                   \
    P_TEXT(u"string", u"Text, macro or automation id"),                                                                \
    {u"string_usage", u"String usage", CHOICE, nullptr, string_usage_choices, nullptr, PARAM_DEFAULT(usage_none), 0, nullptr, nullptr}, \
    {u"frequency", u"How often to update this field", PT_REAL, nullptr, nullptr, default_real_0, {}, 0, nullptr, nullptr},        \
    {u"automation_id", u"Layer number for automation", INT_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr}, \
    {u"macro_for_autoupdate_result", u"Macro for processing autoupdate results", TEXT_EMPTY | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr}

const PARAMETER_TABLE_ENTRY rectangle_params[] = {
    P_LAYER_HEAD,
    P_TEXT(u"associated", u"Associated ..."),
    P_LAYER_TAIL,
};

const PARAMETER_TABLE_ENTRY ellipse_params[] = {
    P_LAYER_HEAD,
    P_LAYER_TAIL,
};

const CHOICE_TABLE_ENTRY horizontal_choices[] = {
    {u"left", just_left, nullptr, 0},
    {u"right", just_right, nullptr, 0},
    {u"center", just_center, nullptr, 0},
    {u"full", just_full, nullptr, 0},
    {u"spread", just_spread, nullptr, 0},
    {u"off", just_off, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY vertical_choices[] = {
    {u"top", just_top, nullptr, 0},
    {u"bottom", just_bottom, nullptr, 0},
    {u"center", just_center, nullptr, 0},
    {u"full", just_full, nullptr, 0},
    {u"baseline", just_baseline, nullptr, 0},
    {u"off", just_off, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY justify_horizontal_choices[] = {
    {u"left", just_left, nullptr, 0},
    {u"right", just_right, nullptr, 0},
    {u"center", just_center, nullptr, 0},
    {u"full", just_full, nullptr, 0},
    {u"spread", just_spread, nullptr, 0},
    {u"off", just_off, nullptr, 0},
    {u"unchanged", just_unchanged, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY justify_vertical_choices[] = {
    {u"top", just_top, nullptr, 0},
    {u"bottom", just_bottom, nullptr, 0},
    {u"center", just_center, nullptr, 0},
    {u"full", just_full, nullptr, 0},
    {u"baseline", just_baseline, nullptr, 0},
    {u"off", just_off, nullptr, 0},
    {u"unchanged", just_unchanged, nullptr, CHOICE_LAST},
};

const CHOICE_TABLE_ENTRY auto_size_choices[] = {
    {u"off", auto_size_off, nullptr, 0},
    {u"scale_to_fit", auto_size_scale, nullptr, 0},
    {u"shrink_to_fit", auto_size_shrink, nullptr, CHOICE_LAST},
};

const PARAMETER_TABLE_ENTRY field_params[] = {
    P_BOX, P_LOOK, P_XFORM(u"Transform"),
    {u"font", u"Font", OBJECT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"font"), kclass_code("font"), nullptr, nullptr},
    {u"baseline", u"Baseline curve", OBJECT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), kclass_code("curv"), nullptr, nullptr},
    {u"tablist", u"Tab stops", OBJECT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), kclass_code("tab "), nullptr, nullptr},
    {u"horizontal", u"Horizontal justification", CHOICE, nullptr, horizontal_choices, nullptr, PARAM_DEFAULT(just_off), 0, nullptr, nullptr},
    {u"vertical", u"Vertical justification", CHOICE, nullptr, vertical_choices, nullptr, PARAM_DEFAULT(just_off), 0, nullptr, nullptr},
    {u"extra_space", u"Extra justification for spaces", PT_REAL, nullptr, nullptr, default_real_4, {}, 0, u"spacejustify", nullptr},
    {u"wordwrap", u"Word wrap?", PT_INT | PAR_SWITCH | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"@preference:wordwrap"), 0, nullptr, nullptr},
    {u"auto_size", u"Automatic sizing", CHOICE, nullptr, auto_size_choices, nullptr, PARAM_DEFAULT(auto_size_off), 0, u"autosize", nullptr},
    P_TEXT(u"string", u"Text, macro or automation id"),
    {u"string_usage", u"String usage", CHOICE, nullptr, string_usage_choices, nullptr, PARAM_DEFAULT(usage_string), 0, nullptr, nullptr},
    {u"frequency", u"How often to update this field", PT_REAL, nullptr, nullptr, default_real_0, {}, 0, nullptr, nullptr},
    P_SWITCH(u"same_priority", u"Same priority as previous layer?", 0, 0),
    P_SWITCH(u"show", u"Show?", 1, 0),
    P_SWITCH(u"attach", u"Attach?", 1, PAR_SECRET),
    P_SWITCH(u"add", u"Make this the top layer and select it?", 0, 0),
    P_SWITCH(u"maintain_aspect", u"Keep the aspect ratio when sizing automatically?", 0, PAR_SECRET),
    P_SWITCH(u"lock", u"Lock this layer?", 0, 0),
    P_SWITCH(u"keyhole", u"Use this layer as a keyhole?", 0, 0),
    P_TEXT(u"layer_name", u"Name of this layer"),
    {u"automation_id", u"Layer number for automation", INT_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"macro_for_autoupdate_result", u"Macro for processing autoupdate results", TEXT_EMPTY | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY justify_params[] = {
    {u"horizontal", u"Horizontal justification", CHOICE, nullptr, justify_horizontal_choices, nullptr, PARAM_DEFAULT(just_unchanged), 0, nullptr, nullptr},
    {u"vertical", u"Vertical justification", CHOICE | PAR_LAST, nullptr, justify_vertical_choices, nullptr, PARAM_DEFAULT(just_unchanged), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY root_params[] = {
    {u"xform", u"Transform", OBJECT_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"identity"), kclass_code("xfrm"), nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY node_params[] = {
    P_XFORM(u"Transform"),
    P_SWITCH(u"insert", u"Insert above the current node?", 0, 0),
    P_SWITCH(u"attach", u"Attach to the current node?", 1, PAR_LAST),
};

const PARAMETER_TABLE_ENTRY layer_select_params[] = {
    {u"which", u"Which layer", PT_CHOICE, nullptr, layer_select_choices, nullptr, {}, 0, nullptr, nullptr},
    {u"number", u"Layer number", INT_CONST | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY layer_position_params[] = {
    {u"command", u"How to move the layer", PT_CHOICE, nullptr, layer_position_choices, nullptr, {}, 0, nullptr, nullptr},
    {u"number", u"Layer number", INT_CONST | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY look_params[] = {
    {u"details", u"List of details for this LOOK", PT_ANY | PAR_LIST | PAR_TEXT_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"whiteface"), 0, nullptr, nullptr},
};

#undef P_BOX
#undef P_LOOK
#undef P_XFORM
#undef P_SWITCH
#undef P_TEXT
#undef P_LAYER_HEAD
#undef P_LAYER_TAIL

constexpr uint16_t OBJ_RESULT = uint16_t(PT_OBJECT);
constexpr uint16_t NO_RESULT = uint16_t(PT_INT) | CMD_OWN_RESULT;

COMMAND_TABLE_ENTRY model_rows[] = {
    COMMAND_ROW(u"root", u"Create a ROOT node and initialize the hierarchy", glue_root, cmd_root, root_params, OBJ_RESULT | CMD_VALUE),
    COMMAND_ROW(u"rectangle", u"Create a RECTANGLE", glue_rectangle, cmd_rectangle, rectangle_params, OBJ_RESULT | CMD_UNDOABLE | CMD_VALUE),
    COMMAND_ROW(u"ellipse", u"Create an ELLIPSE", glue_ellipse, cmd_ellipse, ellipse_params, OBJ_RESULT | CMD_UNDOABLE | CMD_VALUE),
    COMMAND_ROW(u"field", u"Create a text FIELD", glue_field, cmd_field, field_params, OBJ_RESULT | CMD_UNDOABLE | CMD_VALUE),
    COMMAND_ROW(u"justify", u"Set justification rules for current text field", glue_justify, cmd_justify, justify_params, NO_RESULT | CMD_UNDOABLE | CMD_VALUE),
    COMMAND_ROW(u"layer_select", u"Select a layer", glue_layer_select, cmd_layer_select, layer_select_params, NO_RESULT | CMD_UNDOABLE),
    COMMAND_ROW(u"layer_position", u"Reorder layers", glue_layer_position, cmd_layer_position, layer_position_params, NO_RESULT | CMD_UNDOABLE),
    COMMAND_ROW(u"layer_delete", u"Delete the current layer", nullptr, cmd_layer_delete, nullptr, NO_RESULT | CMD_UNDOABLE),
    {},
};

COMMAND_TABLE_ENTRY node_rows[] = {
    COMMAND_ROW(u"node", u"Create a NODE and attach it to the hierarchy", glue_node, cmd_node, node_params, OBJ_RESULT | CMD_SECRET | CMD_VALUE),
    {},
};

COMMAND_TABLE_ENTRY look_rows[] = {
    COMMAND_ROW(u"look", u"Create a LOOK", glue_look, cmd_look, look_params, OBJ_RESULT | CMD_VALUE),
    {},
};
// clang-format on

const bool s_registered = (register_command_rows(CT_TITLE_MODEL, model_rows),
                           register_command_rows(CT_GEOMETRY, node_rows),
                           register_command_rows(CT_STYLES, look_rows), true);
} // namespace

// ---------------------------------------------------------------------------------------
// System variables

void root_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc();
    k_set_object(document ? document->GetRoot() : nullptr, result);
}

int root_sysvar_set(const KVAL& value, SYSVAR_ROW*)
{
    auto* root = dynamic_cast<ROOT*>(k_object_or_null(value));
    if (!root || root->GetParent())
        return 0;
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return 0;
    // One tree belongs to one graphic: a root another graphic holds stays there.
    if (root->Document() && root->Document() != document)
        return set_sysvar_error_text("the ROOT belongs to another graphic");
    document->SetRoot(root);
    return 1;
}

void layer_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    k_set_object(document ? document->GetCurrentLayer() : nullptr, result);
}

void layer_number_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc();
    k_set_int(document ? document->GetCurrentLayerNumber() : 0, result);
}

int layer_number_sysvar_set(const KVAL& value, SYSVAR_ROW*)
{
    if (value.type != KT::INT)
        return 0;
    const int32_t n = k_int(value);
    KGEN_DOC* document = get_kgen_doc();
    LAYER* layer = document && n >= 0 ? document->GetLayer(n) : nullptr;
    if (!layer)
        return 0;
    document->SetCurrentNode(layer);
    return 1;
}

void layer_count_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    k_set_int(document ? document->GetLayerCount() : 0, result);
}

void auto_update_result_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_string(auto_update_result().isNull() ? QStringLiteral("") : auto_update_result(), result);
}
