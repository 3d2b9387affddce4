// The commands that change the current style: their glue, bound by name to the rows of
// the table of styles, the commands themselves and their record stubs.
#include "editviews/style/style_commands.h"

#include "core/errors.h"
#include "editviews/editviews_registrations.h"
#include "klang/preference.h"
#include "editviews/style/style_doc.h"
#include "klang/command_handlers.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "render/details.h"
#include "render/font.h"
#include "shell/doc_manager.h"

namespace
{
using glue::int_arg;

// The index of `index` among the parameters of "detail_edit" (errors name it).
constexpr int detail_edit_index_param = 0;

// Edits the object with the values of the running command's list.
void edit_with_list(KOBJ* object, int n)
{
    // The object is changed in place, so callers fetch it after BeginStyleChange, when it is the
    // style's own copy and no longer shared.
    cmd_edit(object, n, 0, 0, 0, 0, nullptr, 0);
}

// The open title document's current layer took a change of the style.
void post_current_layer_changed()
{
    if (KGEN_DOC* document = get_kgen_doc_if_open())
        post_graphic_hint(HINT_LAYER_TEXT_CHANGED, document->GetCurrentLayerNumber());
}

// How many details of a kind a look may hold while the preference restricts it.
int restricted_detail_limit(uint32_t kind)
{
    // One face and one underline, but two of any other kind.
    return kind == kclass_code("face") || kind == kclass_code("ulin") ? 1 : 2;
}

QString detail_kind_name(uint32_t kind)
{
    if (kind == kclass_code("face"))
        return QStringLiteral("face");
    if (kind == kclass_code("ulin"))
        return QStringLiteral("underline");
    if (kind == kclass_code("edg "))
        return QStringLiteral("edge");
    if (kind == kclass_code("shad"))
        return QStringLiteral("shadow");
    if (kind == kclass_code("frm "))
        return QStringLiteral("frame");
    // The name goes into an error text that adds an "s", so it must read well in the plural:
    // "shadow" gives "Too many shadows!".
    return QStringLiteral("detail");
}

// ---- glue ----

void glue_font_edit(KVAL*, int list_count)
{
    cmd_font_edit(list_count);
}

void glue_look_replace(KVAL* cells, int)
{
    cmd_look_replace(k_object_or_null(cells[0]));
}

void glue_look_edit(KVAL*, int list_count)
{
    cmd_look_edit(list_count);
}

void glue_detail_set(KVAL* cells, int)
{
    cmd_detail_set(int_arg(cells[0], 1));
}

void glue_detail_edit(KVAL* cells, int list_count)
{
    cmd_detail_edit(int_arg(cells[0], 1), list_count);
}

void glue_detail_insert(KVAL* cells, int)
{
    cmd_detail_insert(k_object_or_null(cells[0]), int_arg(cells[1], 1));
}

void glue_detail_delete(KVAL* cells, int)
{
    cmd_detail_delete(k_int(cells[0]));
}

// clang-format off
const COMMAND_HANDLER style_handlers[] = {
    COMMAND_HANDLER_ROW(u"font_edit", glue_font_edit, cmd_font_edit),
    COMMAND_HANDLER_ROW(u"look_replace", glue_look_replace, cmd_look_replace),
    COMMAND_HANDLER_ROW(u"look_edit", glue_look_edit, cmd_look_edit),
    COMMAND_HANDLER_ROW(u"detail_set", glue_detail_set, cmd_detail_set),
    COMMAND_HANDLER_ROW(u"detail_edit", glue_detail_edit, cmd_detail_edit),
    COMMAND_HANDLER_ROW(u"detail_insert", glue_detail_insert, cmd_detail_insert),
    COMMAND_HANDLER_ROW(u"detail_delete", glue_detail_delete, cmd_detail_delete),
    {},
};
// clang-format on

} // namespace

// ---------------------------------------------------------------------------------------
// The commands

int32_t cmd_font_edit(int n)
{
    // The order matters. BeginStyleChange replaces the held font with a copy, so the font is
    // fetched after it. EndStyleChange compares pointers, and a font fetched earlier would not be
    // recognised as the style's, leaving the selection without the change.
    STYLE_DOC* style = require_style_doc();
    style->BeginStyleChange();
    FONT* font = style->GetFont();
    edit_with_list(font, n);
    style->EndStyleChange(font, true);
    post_current_layer_changed();
    return 1;
}

void cmd_look_replace(KOBJ* look)
{
    STYLE_DOC* style = require_style_doc();
    style->BeginStyleChange();
    // SetLook stores a clone, which is why EndStyleChange is given GetLook() and not the argument.
    // An object that is not a LOOK turns into null here and empties the style's look; GetLook then
    // fills it again from the preset, if there is one.
    style->SetLook(dynamic_cast<LOOK*>(look));
    style->EndStyleChange(style->GetLook(), true);
}

void cmd_look_edit(int n)
{
    STYLE_DOC* style = require_style_doc();
    style->BeginStyleChange();
    LOOK* look = style->GetLook();
    edit_with_list(look, n);
    style->EndStyleChange(look, true);
}

void cmd_detail_set(int32_t position)
{
    // Positions count from 1 and indexes from 0. Position 0 becomes index -1, which SetDetailIndex
    // ignores.
    if (STYLE_DOC* style = get_style_doc(create_never))
        style->SetDetailIndex(position - 1);
}

void cmd_detail_edit(int32_t position, int n)
{
    STYLE_DOC* style = require_style_doc();
    // Tested before the change begins, so a wrong position is reported without copying the style.
    // With two details, position 3 becomes index 2, which is past the end and gives null.
    if (!style->GetDetail(position - 1))
        k_param_error(cmd_detail_edit, detail_edit_index_param, "No detail at position %d", position);
    style->BeginStyleChange();
    // The look is a fresh copy now: its detail at the position is the one to edit.
    DETAIL* detail = style->GetDetail(position - 1);
    edit_with_list(detail, n);
    // The detail is neither the font nor the look; EndStyleChange finds it among the look's
    // details and treats the look as changed.
    style->EndStyleChange(detail, true);
    post_current_layer_changed();
}

void cmd_detail_insert(KOBJ* object, int32_t position)
{
    STYLE_DOC* style = require_style_doc();
    auto* detail = dynamic_cast<DETAIL*>(object);
    if (!detail)
        k_param_error(cmd_detail_insert, 0, "Detail required");
    // The limit applies only with preferences that are restricted and a look to count in. The
    // count is taken before the insertion, so it is compared with >=: a look that already has one
    // face (1 >= 1) refuses a second.
    const PREFERENCE* preferences = current_preferences();
    LOOK* look = style->GetLook();
    const uint32_t kind = detail->ClassCode();
    if (preferences && preferences->IsRestricted() && look &&
        int(look->CountOfKind(kind)) >= restricted_detail_limit(kind))
        throw_error(QStringLiteral("Too many %1s!").arg(detail_kind_name(kind)));
    // InsertDetail brackets the change with BeginStyleChange and EndStyleChange itself, so they
    // are not called here. Position 1 becomes index 0.
    style->InsertDetail(detail, position - 1);
    post_graphic_hint(HINT_STYLE_CHANGED, 0);
}

void cmd_detail_delete(int32_t position)
{
    // As with insertion, RemoveDetail begins and ends the style change on its own; only the hint
    // is left to post.
    require_style_doc()->RemoveDetail(position - 1);
    post_graphic_hint(HINT_STYLE_CHANGED, 0);
}

// ---------------------------------------------------------------------------------------
// Record stubs

int32_t call_look_replace(uint32_t flags, KOBJ* look)
{
    // The stubs pass the routine itself with its arguments in the order of its parameters, so a
    // change to a command's signature must be repeated in its stub.
    return call_routine_as_command(flags, cmd_look_replace, {look});
}

int32_t call_detail_set(uint32_t flags, int32_t position)
{
    return call_routine_as_command(flags, cmd_detail_set, {position});
}

int32_t call_detail_insert(uint32_t flags, KOBJ* detail, int32_t position)
{
    return call_routine_as_command(flags, cmd_detail_insert, {detail, position});
}

int32_t call_detail_delete(uint32_t flags, int32_t position)
{
    return call_routine_as_command(flags, cmd_detail_delete, {position});
}

void register_style_commands()
{
    // The array ends with an empty row, so new handlers go in front of that row.
    register_command_handlers(style_handlers);
}
