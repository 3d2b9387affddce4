#include "model/title_undo_items.h"

#include "core/knode.h"
#include "core/uint_array.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/model_hints.h"
#include "model/tablist.h"
#include "pixels/shader.h"
#include "platform/archive.h"
#include "shell/divud_doc.h"
#include "shell/undoer.h"

DEFINE_CHECKPOINT_ITEM_KIND(KGEN_DATA_CHECKPOINT_ITEM)
DEFINE_CHECKPOINT_ITEM_KIND(SAVED_LAYERS_CHECKPOINT_ITEM)
DEFINE_CHECKPOINT_ITEM_KIND(SELECTED_CHECKPOINT_ITEM)
DEFINE_CHECKPOINT_ITEM_KIND(SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM)
DEFINE_CHECKPOINT_ITEM_KIND(TABLIST_CHECKPOINT_ITEM)
DEFINE_CHECKPOINT_ITEM_KIND(CURSOR_CHECKPOINT_ITEM)

void register_title_undo_items()
{
    REGISTER_CHECKPOINT_ITEM_KIND(KGEN_DATA_CHECKPOINT_ITEM, "ck14");
    REGISTER_CHECKPOINT_ITEM_KIND(SAVED_LAYERS_CHECKPOINT_ITEM, "ck17");
    REGISTER_CHECKPOINT_ITEM_KIND(SELECTED_CHECKPOINT_ITEM, "ckp2");
    REGISTER_CHECKPOINT_ITEM_KIND(SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM, "ck10");
    REGISTER_CHECKPOINT_ITEM_KIND(TABLIST_CHECKPOINT_ITEM, "ck16");
    REGISTER_CHECKPOINT_ITEM_KIND(CURSOR_CHECKPOINT_ITEM, "ckp1");
}

namespace
{
// The title document node undo works on, when it is one.
KGEN_DOC* edited_title()
{
    return dynamic_cast<KGEN_DOC*>(node_undo_model().TreeDocument());
}

// The title document of a display selector, never created.
KGEN_DOC* title_of_selector(int selector)
{
    DIVUD_DOC* document = window_undo_state().FindDocument(selector);
    if (!document || document->GetKind() != DIVUD_DOC::kind_graphic)
        return nullptr;
    return dynamic_cast<KGEN_DOC*>(document);
}

// The background item is kept once per step like a whole-document save, but under a key
// of its own: entering the document itself in the step's saved map would stop the node
// records of the rest of the step, and the background item does not hold the nodes.
const void* background_key(const KGEN_DOC* document)
{
    return reinterpret_cast<const char*>(document) + 1;
}

bool is_selected(const KNODE* node)
{
    return node && (node->Flags() & KOBJ::flag_selected);
}

// A display node selects itself; any other node takes the mark, never on a ROOT.
void set_select(KNODE* node, bool selected)
{
    if (DNODE* display = as_dnode(node)) {
        display->SetSelect(selected);
        return;
    }
    if (!node || (selected && !node->GetParent()))
        return;
    if (selected)
        node->SetFlags(KOBJ::flag_selected);
    else
        node->ClearFlags(KOBJ::flag_selected);
}

// The click offset of a letter's field; none for another node.
DPOINT cursor_offset(KNODE* node)
{
    auto* letter = dynamic_cast<LETTER*>(node);
    FIELD* field = letter ? letter->GetField() : nullptr;
    return field ? field->ClickOffset() : DPOINT();
}

// One pre-order walk of the current title document's tree: the indexes of its selected
// nodes, and the index of the node looked for (0xFFFFFFFF when it is not in the tree).
uint32_t take_selection(std::vector<uint32_t>& selected, const KNODE* wanted)
{
    NODE_UNDO_MODEL& model = node_undo_model();
    KNODE* root = model.TreeRoot();
    selected.clear();
    // Nothing selected: the tree's kept numbers give the node's index without a walk.
    if (const KGEN_DOC* title = edited_title(); title && title->GetSelectedCount() == 0) {
        const int64_t index = wanted ? tree_index_of(wanted, root) : -1;
        return index < 0 || index > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(index);
    }
    uint32_t found = UINT32_MAX;
    uint32_t index = 0;
    for (KNODE* node = root; node; node = next_in_tree(node, root), ++index) {
        if (is_selected(node))
            selected.push_back(index);
        if (node == wanted)
            found = index;
    }
    return found;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Layers and background

SAVED_LAYERS_CHECKPOINT_ITEM::SAVED_LAYERS_CHECKPOINT_ITEM() : DOC_IMAGE_CHECKPOINT_ITEM(&kclass_SAVED_LAYERS_CHECKPOINT_ITEM) {}

void SAVED_LAYERS_CHECKPOINT_ITEM::Restore()
{
    KGEN_DOC* document = title_of_selector(selector);
    if (!document)
        return;
    // The background current at the time of the undo stays; held across the read.
    KPTR<SHADER> shader(document->GetBackgroundShader());
    const bool hidden = document->IsBackgroundHidden();
    if (!LoadDocument(document))
        return;
    document->UpdateTitle();
    document->SetBackgroundShader(shader.get(), hidden);
    document->SetChangeLevel(3);
}

void record_saved_layers_checkpoint(KGEN_DOC* document)
{
    if (!checkpoint_begin_whole_save(document))
        return;
    KPTR<SAVED_LAYERS_CHECKPOINT_ITEM> item(new SAVED_LAYERS_CHECKPOINT_ITEM);
    // The layers are written with the background hidden; the flag goes back even when
    // the write fails.
    const bool hidden = document->IsBackgroundHidden();
    document->SetBackgroundHidden(true);
    struct PUT_BACK {
        KGEN_DOC* document;
        bool hidden;
        ~PUT_BACK() { document->SetBackgroundHidden(hidden); }
    } put_back{document, hidden};
    item->StoreDocument(document);
    checkpoint_item_record(item.get());
}

SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM::SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM() : IMAGE_CHECKPOINT_ITEM(&kclass_SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM) {}

void SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM::Restore()
{
    KGEN_DOC* document = title_of_selector(selector);
    if (!document)
        return;
    checkpoint_guarded_restore(document, [&] {
        KPTR<KOBJ> shader(checkpoint_image_object(image, SHADER::StaticSerialClass()));
        document->SetBackgroundShader(dynamic_cast<SHADER*>(shader.get()), hidden != 0);
    });
}

void SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM::SerializeFields(ARCHIVE& archive)
{
    checkpoint_fields(archive, selector, hidden);
}

void record_background_shader_checkpoint(KGEN_DOC* document)
{
    if (!document || !checkpoint_recording_on())
        return;
    UNDOER* undoer = get_undoer();
    if (!undoer || undoer->MarkSaved(background_key(document)))
        return;
    record_doc_modified_checkpoint(document);
    KPTR<SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM> item(new SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM);
    item->selector = document->GetDisplayKind();
    item->hidden = document->IsBackgroundHidden() ? 1 : 0;
    item->image.StoreObjects({document->GetBackgroundShader()});
    checkpoint_item_record(item.get());
}

// ---------------------------------------------------------------------------------------
// Graphic-level data

KGEN_DATA_CHECKPOINT_ITEM::KGEN_DATA_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_KGEN_DATA_CHECKPOINT_ITEM) {}

void KGEN_DATA_CHECKPOINT_ITEM::Fill(const KGEN_DOC& document)
{
    insert_mode = document.GetInsertMode();
    horizontal_scroll = document.IsHorizontalScroll() ? 1 : 0;
    vertical_scroll = document.IsVerticalScroll() ? 1 : 0;
    associated_clip = document.GetAssociatedClip();
    associated_effect = document.GetAssociatedEffect();
    associated_clip_mark = document.GetAssociatedClipMark();
    associated_effect_mark = document.GetAssociatedEffectMark();
}

void KGEN_DATA_CHECKPOINT_ITEM::Restore()
{
    KGEN_DOC* document = edited_title();
    if (!document)
        return;
    document->SetInsertModeValue(insert_mode);
    document->SetHorizontalScroll(int(horizontal_scroll));
    document->SetVerticalScroll(int(vertical_scroll));
    document->SetAssociatedClip(associated_clip, associated_clip_mark);
    document->SetAssociatedEffect(associated_effect, associated_effect_mark);
}

void KGEN_DATA_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    checkpoint_fields(archive, insert_mode, horizontal_scroll, vertical_scroll, associated_clip, associated_effect);
    // The givers go with the step into the undo file, which only this run reads back.
    uint32_t untrusted[2] = {associated_clip_mark.untrusted ? 1u : 0u, associated_effect_mark.untrusted ? 1u : 0u};
    checkpoint_fields(archive, associated_clip_mark.caller, untrusted[0], associated_effect_mark.caller, untrusted[1]);
    associated_clip_mark.untrusted = untrusted[0] != 0;
    associated_effect_mark.untrusted = untrusted[1] != 0;
}

void record_kgen_data_checkpoint()
{
    if (const KGEN_DOC* document = edited_title())
        checkpoint_record<KGEN_DATA_CHECKPOINT_ITEM>([&](KGEN_DATA_CHECKPOINT_ITEM& item) { item.Fill(*document); });
}

// ---------------------------------------------------------------------------------------
// Selection and text cursor

SELECTED_CHECKPOINT_ITEM::SELECTED_CHECKPOINT_ITEM()
    : CHECKPOINT_ITEM(&kclass_SELECTED_CHECKPOINT_ITEM), indexes(std::make_unique<UINT_ARRAY>())
{
}

SELECTED_CHECKPOINT_ITEM::~SELECTED_CHECKPOINT_ITEM() = default;

void SELECTED_CHECKPOINT_ITEM::Snapshot()
{
    const KGEN_DOC* title = edited_title();
    extend_flag = title ? title->GetExtendSelection() : 0;
    take_selection(indexes->values, nullptr);
}

void SELECTED_CHECKPOINT_ITEM::Restore()
{
    KGEN_DOC* title = edited_title();
    KNODE* root = node_undo_model().TreeRoot();
    if (!title || !root)
        return;
    title->SetExtendSelection(0);
    // The list is ascending: each node is selected exactly when its index is the next one.
    const std::vector<uint32_t>& list = indexes->values;
    size_t next = 0;
    uint32_t index = 0;
    for (KNODE* node = root; node; node = next_in_tree(node, root), ++index) {
        const bool selected = next < list.size() && list[next] == index;
        if (selected)
            ++next;
        set_select(node, selected);
    }
    title->SetExtendSelection(extend_flag);
    title->RecountSelection();
    post_graphic_hint(HINT_SELECTION_CHANGED, 0);
}

void SELECTED_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    checkpoint_fields(archive, extend_flag);
    indexes->Serialize(archive);
}

void record_selected_checkpoint()
{
    checkpoint_record<SELECTED_CHECKPOINT_ITEM>();
}

CURSOR_CHECKPOINT_ITEM::CURSOR_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_CURSOR_CHECKPOINT_ITEM) {}

void CURSOR_CHECKPOINT_ITEM::Snapshot()
{
    KGEN_DOC* title = edited_title();
    KNODE* current = title ? title->GetCurrentNode() : nullptr;
    // No current node in the tree: an index that finds no node on restore.
    node = static_cast<uint32_t>(current ? tree_index_of(current, node_undo_model().TreeRoot()) : -1);
    offset = cursor_offset(current);
}

void CURSOR_CHECKPOINT_ITEM::Restore()
{
    KGEN_DOC* title = edited_title();
    KNODE* root = node_undo_model().TreeRoot();
    KNODE* current = title && root ? node_at_tree_index(root, node) : nullptr;
    if (!current)
        return;
    title->SetCurrentNode(as_dnode(current));
    auto* letter = dynamic_cast<LETTER*>(current);
    if (FIELD* field = letter ? letter->GetField() : nullptr)
        field->SetCursorOffset(offset.x, offset.y);
}

void CURSOR_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    checkpoint_fields(archive, node, offset.x, offset.y);
}

void record_cursor_checkpoint()
{
    checkpoint_record<CURSOR_CHECKPOINT_ITEM>();
}

void record_selected_and_cursor_checkpoints()
{
    UNDOER* undoer = get_undoer();
    if (!undoer || !checkpoint_recording_on())
        return;
    KGEN_DOC* title = edited_title();
    KPTR<SELECTED_CHECKPOINT_ITEM> selected(new SELECTED_CHECKPOINT_ITEM);
    selected->extend_flag = title ? title->GetExtendSelection() : 0;
    KPTR<CURSOR_CHECKPOINT_ITEM> cursor(new CURSOR_CHECKPOINT_ITEM);
    KNODE* current = title ? title->GetCurrentNode() : nullptr;
    cursor->node = take_selection(selected->indexes->values, current);
    cursor->offset = cursor_offset(current);
    // Both are what their own snapshots would take: they join the step as they are.
    undoer->AddItem(selected.get());
    undoer->AddItem(cursor.get());
}

// ---------------------------------------------------------------------------------------
// Tab lists

TABLIST_CHECKPOINT_ITEM::TABLIST_CHECKPOINT_ITEM() : IMAGE_CHECKPOINT_ITEM(&kclass_TABLIST_CHECKPOINT_ITEM) {}

void TABLIST_CHECKPOINT_ITEM::Restore()
{
    KGEN_DOC* title = edited_title();
    RestoreObject<TABLIST>(title, [&](TABLIST* list) {
        FIELD* field = title->GetCurrentField(KGEN_DOC::field_look);
        if (!field || !list)
            return;
        // The field's setter records undo for the field itself and marks it changed.
        field->SetTabListUndoable(list);
        set_current_tablist(list);
    });
}

void record_tablist_checkpoint(TABLIST* tablist)
{
    checkpoint_record<TABLIST_CHECKPOINT_ITEM>([&](TABLIST_CHECKPOINT_ITEM& item) {
        item.image.StoreObjects({tablist ? tablist : get_default_tablist()});
    });
}
