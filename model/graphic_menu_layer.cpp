// The graphic window's Layer menu (properties, the Add boxes, order, selection, the layer
// list under Delete Layer, baseline, background and full screen) with the layer browser's
// automation entries, and the record stubs of the layer commands they run.
#include "model/graphic_menu.h"
#include "model/graphic_menu_private.h"

#include "klang/debug_options.h"
#include "core/notification.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "klang/undo_link.h"
#include "model/field.h"
#include "model/graphic_edit.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/model_hints.h"
#include "model/shape.h"
#include "model/title_render_view.h"
#include "render/texture.h"
#include "shell/desktop_manager.h"
#include "shell/main_frame.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

using namespace graphic_menu_detail;

namespace
{
// Both indexes are zero-based, one less than the layer numbers used elsewhere here. The old index
// travels as an unsigned value, so callers must not pass a negative one.
void notify_layer_moved(int old_index, int new_index)
{
    graphic_notifier().Notify(nullptr, uint16_t(HINT_LAYER_MOVED), uintptr_t(old_index), new_index,
                              NOTIFY_CHANNEL::mode_post, nullptr);
}

// The layer's automation number, name or string changes as one undo step of the layers.
template <class EDIT>
void edit_layers(KGEN_DOC* document, const QString& title, EDIT edit)
{
    // The link is asked for only when undo is available. Without a link, or when BeginStep
    // refuses, the edits still run, but no step is titled, committed or aborted here.
    UNDO_LINK* link = undo_available() ? undo_link() : nullptr;
    const bool step = link && link->BeginStep(false, false);
    if (step)
        link->SetStepTitle(title);
    try {
        // Layer numbers start at 1. A number that yields no layer is skipped without shifting the
        // numbers passed for later layers.
        for (int n = 1; n <= document->GetLayerCount(); ++n)
            if (LAYER* layer = document->GetLayer(n))
                edit(layer, n);
    } catch (...) {
        // A throwing edit drops the open step and passes the exception on, so neither the modified
        // mark nor the list hint below is reached.
        if (step)
            link->AbortStep();
        throw;
    }
    if (step)
        link->CommitStep();
    document->SetModified(true);
    post_graphic_hint(HINT_LAYER_LIST_CHANGED, 9);
}

// The layer list of the popup that holds Delete Layer: the first nine layers and, with
// more, "&More Layers...".
void rebuild_layer_list(QMenu* menu, KGEN_DOC* document)
{
    if (!menu)
        return;
    // Qt's actions() returns a list by value, so removing entries from the menu does not disturb
    // this loop.
    for (QAction* action : menu->actions()) {
        // An action without data reads as 0, so only entries whose id lies in the layer range,
        // "More Layers" included, are taken out. The fixed entries of the popup stay.
        const int id = action->data().toInt();
        if (id >= id_layer_item_first && id <= id_more_layers) {
            menu->removeAction(action);
            // The entry leaves the menu at once, but the object lives until control returns to the
            // event loop, in case it is still in use further up the call.
            action->deleteLater();
        }
    }
    const int count = document ? document->GetLayerCount() : 0;
    // The text is a placeholder: update_layer_entry finds the layer from the id and sets the real
    // label. With 12 layers this adds nine items, layer 3 getting id_layer_item_first + 2, and
    // then "More Layers". Exactly nine layers get no extra entry, and without a document the list
    // stays empty.
    for (int i = 1; i <= std::min(count, 9); ++i)
        menu->addAction(QStringLiteral("? - LAYER"))->setData(id_layer_item_first + i - 1);
    if (count > 9)
        menu->addAction(QStringLiteral("&More Layers..."))->setData(id_more_layers);
}
} // namespace

namespace graphic_menu_detail
{
// The Layer menu's entries and the layer browser's. Each returns false for an entry of another menu.
bool run_layer_entry(const GRAPHIC_MENU_ROW& row, int id, KGEN_DOC* document)
{
    switch (row.run) {
    case run_layer_properties:
        // The current layer is selected by its number before the view is shown. Without a document
        // the number passed is 0.
        call_layer_select(EXEC_RUN, layer_which_layer, document ? document->GetCurrentLayerNumber() : 0);
        call_view_show(EXEC_RUN, view_style_document, 0, channel_current, false, true);
        if (const auto& first_page = graphic_menu_links().style_view_first_page)
            first_page();
        return true;
    case run_add_field: add_text_field(document); return true;
    case run_add_rectangle: add_shape(document, false); return true;
    case run_add_ellipse: add_shape(document, true); return true;
    case run_layer_delete: call_layer_delete(EXEC_RUN); return true;
    case run_layer_position: {
        // The index is taken before the command runs, because afterwards the current number may
        // already be the new one. -1 stands for no current layer: the command still runs, but no
        // move is announced.
        const int old_index = document && document->GetCurrentLayer() ? document->GetCurrentLayerNumber() - 1 : -1;
        call_layer_position(EXEC_RUN, row.a, unset_int);
        if (old_index < 0)
            return true;
        // The new index is worked out from the old one, not read back. In a document of four
        // layers, layer 3 has old index 2: to front posts 0, to back posts 3, forward posts 1.
        switch (row.a) {
        case position_to_front: notify_layer_moved(old_index, 0); break;
        case position_to_back: notify_layer_moved(old_index, document->GetLayerCount() - 1); break;
        case position_forward:
            // The frontmost layer has nowhere further to go, so nothing is posted and an index of
            // -1 never goes out.
            if (old_index != 0)
                notify_layer_moved(old_index, old_index - 1);
            break;
        default: notify_layer_moved(old_index, old_index + 1); break;
        }
        return true;
    }
    case run_reorder_layers: call_reorder_layers(EXEC_RUN, row.a); return true;
    case run_layer_step: {
        LAYER* layer = document ? document->GetCurrentLayer() : nullptr;
        // If the current layer is not selected, the first step only selects it. With layer 4
        // current but unselected, one press selects layer 4, and the next press, with it selected,
        // steps by row.a.
        if (layer && !layer->IsSelected())
            call_layer_select(EXEC_RUN, layer_which_layer, document->GetCurrentLayerNumber());
        else
            call_layer_select(EXEC_RUN, row.a, unset_int);
        const DEBUG_OPTIONS* options = GetDebugOptions();
        // The view is refreshed here only when idle_slice is 0, and after the selection command,
        // so that it draws the new state.
        if (options && options->idle_slice == 0 && document)
            if (TITLE_RENDER_VIEW* view = document->GetRenderView())
                view->RefreshNow();
        return true;
    }
    // The item's id is turned into a one-based layer number: id 33021 selects layer 3.
    case run_layer_item: call_layer_select(EXEC_RUN, layer_which_layer, id - 33018); return true;
    case run_more_layers:
        // not_available does not return, so the call below is reached only with a dialog
        // installed.
        if (!graphic_menu_links().select_layer_dialog)
            not_available("The \"Select a Layer\" dialog");
        graphic_menu_links().select_layer_dialog(document);
        return true;
    case run_edit_baseline: call_view_show(EXEC_RUN, view_curve_document, 0, channel_current, false, true); return true;
    case run_automation_copy:
        if (document)
            edit_layers(document, QStringLiteral("automation numbers"), [](LAYER* layer, int n) {
                // The undo record is taken before the change, so it holds the old number. Each
                // layer then gets its own position as its number, layer 3 getting 3.
                layer->RecordUndo();
                layer->SetAutomationId(uint32_t(n));
            });
        return true;
    case run_automation_clear:
        if (document)
            edit_layers(document, QStringLiteral("automation numbers"), [](LAYER* layer, int) {
                layer->RecordUndo();
                layer->SetAutomationId(0);
            });
        return true;
    case run_names_from_strings:
        if (document)
            edit_layers(document, QStringLiteral("layer names"), [](LAYER* layer, int) {
                // This return leaves only the lambda, so the loop in edit_layers goes on with the
                // next layer. Layers with another string usage keep their names.
                if (layer->StringUsage() != usage_query && layer->StringUsage() != usage_replace)
                    return;
                layer->RecordUndo();
                layer->SetLayerName(layer->String());
            });
        return true;
    case run_layers_to_bgd: call_named(EXEC_RUN, u"layers_to_bgd", {}); return true;
    case run_bgd_to_layer: call_named(EXEC_RUN, u"bgd_to_layer", {}); return true;
    case run_full_screen:
        // The cast gives null both for no selected node and for a node of another type, and the
        // command is then not run.
        if (document && dynamic_cast<RECTANGLE*>(document->GetFirstSelectedNode()))
            call_full_screen(EXEC_RUN);
        return true;
    // False tells the caller that the row belongs to another menu. The cases above return true
    // even when they had nothing to do.
    default: return false;
    }
}

// The Layer menu's entries and its list of layers.
bool update_layer_entry(const GRAPHIC_MENU_ROW& row, COMMAND_UI& ui, KGEN_DOC* document)
{
    switch (row.update) {
    case update_layer_list: rebuild_layer_list(ui.menu, document); return true;
    case update_layer_item: {
        // This reverses the id given in rebuild_layer_list: id_layer_item_first + 2 is layer 3.
        const int number = ui.id - id_layer_item_first + 1;
        LAYER* layer = document ? document->GetLayer(number) : nullptr;
        ui.Enable(layer != nullptr);
        if (!layer)
            return true;
        QString name;
        document->GetLayerName(number, name);
        // A layer without a document-level name shows the first 12 characters of its own GetName()
        // text instead.
        if (name.isEmpty())
            name = layer->GetName().left(12);
        ui.SetText(layer_item_text(number, name, layer->IsLocked()));
        ui.SetCheck(document->GetCurrentLayer() == layer);
        return true;
    }
    case update_more_layers:
        ui.Enable(true);
        // The check mark shows that the current layer is beyond the nine listed ones.
        ui.SetCheck(document && document->GetCurrentLayerNumber() > 9);
        return true;
    case update_edit_baseline:
        ui.Enable(document && dynamic_cast<FIELD*>(document->GetCurrentLayer()));
        return true;
    // Copy and clear test the same condition in opposite senses, so with a document exactly one of
    // them is enabled.
    case update_automation_copy: ui.Enable(document && !document->HasAutomationLayers()); return true;
    case update_automation_clear: ui.Enable(document && document->HasAutomationLayers()); return true;
    case update_names_from_strings:
        ui.Enable(document && !document->HasNamedLayer() && document->HasAutomationFields());
        return true;
    case update_bgd_to_layer: {
        SHADER* shader = document ? document->GetBackgroundShader() : nullptr;
        const auto* texture = dynamic_cast<const TEXTURE*>(shader);
        // A shader that is no texture makes the cast null and passes the last test. Only a texture
        // taken from the frame buffer is ruled out by it.
        ui.Enable(shader && !document->IsBackgroundHidden() && !(texture && texture->IsFromFrameBuffer()));
        return true;
    }
    case update_full_screen:
        // Exactly one node must be selected, and it must be a rectangle. The run entry checks only
        // the type of the first selected node.
        ui.Enable(document && document->GetSelectedCount() == 1 &&
                  dynamic_cast<RECTANGLE*>(document->GetFirstSelectedNode()));
        return true;
    default: return false;
    }
}
} // namespace graphic_menu_detail

// ---- the record stubs ------------------------------------------------------------------

int32_t call_layer_select(uint32_t flags, int32_t which, int32_t number)
{
    return call_routine_as_command(flags, cmd_layer_select, {K_ARG(which), K_ARG(number)});
}

// The arguments are matched by position. The menu passes unset_int as the number, leaving only the
// direction or end to go by.
int32_t call_layer_position(uint32_t flags, int32_t command, int32_t number)
{
    return call_routine_as_command(flags, cmd_layer_position, {K_ARG(command), K_ARG(number)});
}

int32_t call_layer_delete(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_layer_delete, {});
}

// The list is positional, so each skipped argument needs a placeholder. The box comes first, and
// auto_size must stay the eleventh, after nine unset values.
int32_t call_field(uint32_t flags, FBOX* box, int32_t auto_size)
{
    const K_ARG unset;
    return call_routine_as_command(
        flags, cmd_field,
        {K_ARG(static_cast<KOBJ*>(box)), unset, unset, unset, unset, unset, unset, unset, unset, unset,
         K_ARG(auto_size), K_ARG(QString()), K_ARG(int32_t(0)), K_ARG(0.0), K_ARG(int32_t(0)), K_ARG(int32_t(1)),
         K_ARG(int32_t(1)), K_ARG(int32_t(1)), K_ARG(int32_t(0)), K_ARG(int32_t(0)), K_ARG(int32_t(0)), unset,
         K_ARG(int32_t(0)), K_ARG(QString())});
}

// A null look is sent as an unset argument, not as a null object. The list has three empty strings
// before the usage code, which makes it the thirteenth argument.
int32_t call_rectangle(uint32_t flags, FBOX* box, KOBJ* look)
{
    const K_ARG unset;
    return call_routine_as_command(
        flags, cmd_rectangle,
        {K_ARG(static_cast<KOBJ*>(box)), look ? K_ARG(look) : unset, unset, K_ARG(int32_t(0)), K_ARG(int32_t(1)),
         K_ARG(int32_t(1)), K_ARG(int32_t(1)), K_ARG(int32_t(0)), K_ARG(int32_t(0)), K_ARG(QString()),
         K_ARG(QString()), K_ARG(QString()), K_ARG(int32_t(usage_none_code)), K_ARG(0.0), K_ARG(int32_t(0)),
         K_ARG(QString())});
}

// This list is one string shorter than the rectangle's, so the usage code is the twelfth argument
// here. The two lists cannot be swapped.
int32_t call_ellipse(uint32_t flags, FBOX* box, KOBJ* look)
{
    const K_ARG unset;
    return call_routine_as_command(
        flags, cmd_ellipse,
        {K_ARG(static_cast<KOBJ*>(box)), look ? K_ARG(look) : unset, unset, K_ARG(int32_t(0)), K_ARG(int32_t(1)),
         K_ARG(int32_t(1)), K_ARG(int32_t(1)), K_ARG(int32_t(0)), K_ARG(int32_t(0)), K_ARG(QString()),
         K_ARG(QString()), K_ARG(int32_t(usage_none_code)), K_ARG(0.0), K_ARG(int32_t(0)), K_ARG(QString())});
}

// ---- the handlers ------------------------------------------------------------------------

void add_text_field(KGEN_DOC* document)
{
    const FBOX* safe = get_safe_title_box();
    const double offset = document ? scroll_offset(document) : 0.0;
    // The safe title box is copied because the scroll shift below must not alter the shared one.
    // The KPTR holds the copy for the duration of the command.
    KPTR<FBOX> box(new FBOX(*safe));
    // Both edges move by the same amount, so the field keeps its height and lands in the part of
    // the graphic now in view.
    box->rect.top += offset;
    box->rect.bottom += offset;
    const PREFERENCE* preference = GetPreferences();
    const int scaling = preference ? preference->default_scaling : 0;
    // Scaling 1 gives 2 and scaling 2 gives 3. Any other value, and missing preferences, give 1.
    const int32_t auto_size = scaling == 1 ? 2 : scaling == 2 ? 3 : 1;
    call_field(EXEC_RUN, box.get(), auto_size);
}

// The box is a square half as high as the safe title area, centred on x = 0 and moved by the
// scroll. For a safe area from 0.8 down to -0.8, h is 0.4; with an offset of 0.5 the box runs from
// 0.9 down to 0.1.
void add_shape(KGEN_DOC* document, bool ellipse)
{
    const FBOX* safe = get_safe_title_box();
    const double h = (safe->rect.top - safe->rect.bottom) * 0.25;
    const double offset = document ? scroll_offset(document) : 0.0;
    KPTR<FBOX> box(new FBOX(-h, h + offset, h, -h + offset));
    if (ellipse)
        call_ellipse(EXEC_RUN, box.get(), nullptr);
    else
        call_rectangle(EXEC_RUN, box.get(), nullptr);
}

QString layer_item_text(int number, const QString& name, bool locked)
{
    QString text = name;
    // Qt menus take a single "&" as a shortcut mark, so it is doubled to show as itself. A locked
    // layer 2 named "Q&A" becomes "2 - Q&&A", a tab and "LOCKED".
    text.replace(QStringLiteral("&"), QStringLiteral("&&"));
    // Qt menus set the text after a tab in the shortcut column, apart from the name.
    if (locked)
        text += QStringLiteral("\tLOCKED");
    // The name is put in last, so a "%1" within it is not taken for a placeholder.
    return QStringLiteral("%1 - %2").arg(number).arg(text);
}
