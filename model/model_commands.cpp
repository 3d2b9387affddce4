// The routines of the title model's classes: "root", "rectangle", "ellipse", "field",
// "justify" and the layer commands of the title model's table, "node" of the geometry
// table and "look" of the table of styles, bound by name to their rows; and the accessors
// of the system variables that read the current graphic (installed by
// install_title_model, title_model.cpp).
#include "model/model_sysvars.h"

#include "core/choice.h"
#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/model_registrations.h"
#include "model/root.h"
#include "model/shape.h"
#include "geometry/tform.h"
#include "shell/program_hold.h"

namespace
{
using glue::int_arg;
using glue::real_arg;
using glue::text_arg;

// ---- reading cells ----

template <class T>
T* object_arg(const KVAL& cell)
{
    // dynamic_cast passes a null pointer through as null, so a cell without an object and one that
    // holds an object of another class look the same to the routine.
    return dynamic_cast<T*>(k_object_or_null(cell));
}

// ---- glue ----

void glue_root(KVAL* cells, int)
{
    // The routine has finished before store_object is entered, so cell 0 is read as the argument
    // before the result overwrites it. The other makers here return their object the same way.
    glue::store_object(cmd_root(object_arg<TFORM>(cells[0])), cells[0]);
}

void glue_node(KVAL* cells, int)
{
    glue::store_object(cmd_node(object_arg<TFORM>(cells[0]), glue::switch_arg(cells[1]), glue::switch_arg(cells[2])),
                       cells[0]);
}

void glue_rectangle(KVAL* c, int)
{
    // Cells are read by fixed position: three objects in 0 to 2, switches and numbers in 3 to 8,
    // texts in 9 to 11, then the usage in 12. A parameter inserted in cmd_rectangle moves each
    // later index.
    glue::store_object(cmd_rectangle(k_object_or_null(c[0]), k_object_or_null(c[1]), k_object_or_null(c[2]),
                                     glue::switch_arg(c[3]), int_arg(c[4], 1), int_arg(c[5], 1), glue::switch_arg(c[6]),
                                     glue::switch_arg(c[7]), glue::switch_arg(c[8]), text_arg(c[9]), text_arg(c[10]),
                                     text_arg(c[11]), int_arg(c[12], usage_none), real_arg(c[13], 0.0),
                                     int_arg(c[14], 0), text_arg(c[15])),
                       c[0]);
}

void glue_ellipse(KVAL* c, int)
{
    // An ellipse takes one text less than a rectangle, so the usage is read from cell 11 instead
    // of 12 and the cells after it also sit one lower.
    glue::store_object(cmd_ellipse(k_object_or_null(c[0]), k_object_or_null(c[1]), k_object_or_null(c[2]),
                                   glue::switch_arg(c[3]), int_arg(c[4], 1), int_arg(c[5], 1), glue::switch_arg(c[6]),
                                   glue::switch_arg(c[7]), glue::switch_arg(c[8]), text_arg(c[9]), text_arg(c[10]),
                                   int_arg(c[11], usage_none), real_arg(c[12], 0.0), int_arg(c[13], 0),
                                   text_arg(c[14])),
                       c[0]);
}

void glue_field(KVAL* c, int)
{
    // Six objects come first here, not three, and the usage in cell 12 is paired with usage_string
    // where the shapes use usage_none.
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
    // Both cells are paired with just_unchanged, not with the just_off that a new field gets. No
    // result is stored, so the cells stay as they were.
    cmd_justify(int_arg(cells[0], just_unchanged), int_arg(cells[1], just_unchanged));
}

void glue_layer_select(KVAL* cells, int)
{
    // The first cell is read directly by k_int, with no second value beside it; only the second
    // cell is paired with a 0.
    cmd_layer_select(k_int(cells[0]), int_arg(cells[1], 0));
}

void glue_layer_position(KVAL* cells, int)
{
    cmd_layer_position(k_int(cells[0]), int_arg(cells[1], 0));
}

void glue_look(KVAL* cells, int list_count)
{
    // This routine gets the raw cells and the list count and reads its own arguments; the other
    // glue functions ignore the count.
    glue::store_object(cmd_look(cells, list_count), cells[0]);
}

// ---- handlers ----

// clang-format off
const COMMAND_HANDLER model_handlers[] = {
    COMMAND_HANDLER_ROW(u"root", glue_root, cmd_root),
    COMMAND_HANDLER_ROW(u"rectangle", glue_rectangle, cmd_rectangle),
    COMMAND_HANDLER_ROW(u"ellipse", glue_ellipse, cmd_ellipse),
    COMMAND_HANDLER_ROW(u"field", glue_field, cmd_field),
    COMMAND_HANDLER_ROW(u"justify", glue_justify, cmd_justify),
    COMMAND_HANDLER_ROW(u"layer_select", glue_layer_select, cmd_layer_select),
    COMMAND_HANDLER_ROW(u"layer_position", glue_layer_position, cmd_layer_position),
    COMMAND_HANDLER_ROW(u"layer_delete", nullptr, cmd_layer_delete),
    COMMAND_HANDLER_ROW(u"node", glue_node, cmd_node),
    COMMAND_HANDLER_ROW(u"look", glue_look, cmd_look),
    {},
};
// clang-format on

} // namespace

// ---------------------------------------------------------------------------------------
// System variables

void root_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc();
    // Without a document the variable reads as a null object and raises no error.
    k_set_object(document ? document->GetRoot() : nullptr, result);
}

int root_sysvar_set(const KVAL& value, SYSVAR_ROW*)
{
    auto* root = dynamic_cast<ROOT*>(k_object_or_null(value));
    // A null, an object of another class and a root that hangs under a parent are all turned down
    // with 0 before the document is fetched.
    if (!root || root->GetParent())
        return 0;
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return 0;
    // Refused as a command is where a run holds the program graphic; the macro goes on.
    if (refuse_program_change(document))
        return 1;
    // One tree belongs to one graphic: a root another graphic holds stays there.
    if (root->Document() && root->Document() != document)
        return set_sysvar_error_text("the ROOT belongs to another graphic");
    // Reached by a root without a document and by one that already belongs to this document.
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
    // The type is tested before k_int reads the value, so a value of another type is turned down
    // and not converted.
    if (value.type != KT::INT)
        return 0;
    const int32_t n = k_int(value);
    KGEN_DOC* document = get_kgen_doc();
    // A negative number never reaches GetLayer: -1 gives a null layer and the setter returns 0. A
    // missing document ends the same way, so the document is known to exist below this test.
    LAYER* layer = document && n >= 0 ? document->GetLayer(n) : nullptr;
    if (!layer)
        return 0;
    // Refused as a command is where a run holds the program graphic; the macro goes on.
    if (refuse_program_change(document))
        return 1;
    // The number itself is not stored: the layer found for it becomes the current node.
    document->SetCurrentNode(layer);
    return 1;
}

void layer_count_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    // Without a document the count reads as 0.
    k_set_int(document ? document->GetLayerCount() : 0, result);
}

void auto_update_result_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    // A null QString is replaced by an empty one that is not null, so the variable holds a string
    // even before there is a result.
    k_set_string(auto_update_result().isNull() ? QStringLiteral("") : auto_update_result(), result);
}

void register_model_commands()
{
    // The table is passed without a count and ends in an empty row, so new rows go above that one.
    register_command_handlers(model_handlers);
}
