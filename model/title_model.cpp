#include "model/title_model.h"

#include "core/int_string.h"
#include "core/knode.h"
#include "core/memfile.h"
#include "klang/preference.h"
#include "klang/object_text.h"
#include "klang/sysvar.h"
#include "klang/system_commands.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/graphic_edit.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/model_sysvars.h"
#include "model/tablist.h"
#include "model/text_commands.h"
#include "model/root.h"
#include "model/shape.h"
#include "model/title_links.h"
#include "model/title_undo_items.h"
#include "model/typing.h"
#include "platform/archive.h"
#include "render/details.h"
#include "render/font.h"
#include "pixels/shader.h"
#include "shell/checkpoint.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"

#include <algorithm>
#include <exception>

namespace
{
// Each class copies its own values: the source node is of the target node's class.
void copy_node_values(KNODE* target, const KNODE* source)
{
    auto* to = dynamic_cast<DNODE*>(target);
    const auto* from = dynamic_cast<const DNODE*>(source);
    if (!to || !from || !to->IsSameClass(from))
        return;
    if (auto* field = dynamic_cast<FIELD*>(to))
        *field = static_cast<const FIELD&>(*from);
    else if (auto* letter = dynamic_cast<LETTER*>(to))
        *letter = static_cast<const LETTER&>(*from);
    else if (auto* layer = dynamic_cast<LAYER*>(to))
        *layer = static_cast<const LAYER&>(*from);
    else
        *to = *from;
}

// An edited display node takes the values of the one its edited call made.
void move_node_contents(KOBJ* target, KOBJ* source)
{
    copy_node_values(dynamic_cast<KNODE*>(target), dynamic_cast<KNODE*>(source));
}

// What an object writes into a memory image (as undo records keep nodes: with a scratch
// document), which is all it keeps.
QByteArray stored_bytes(const KOBJ* object)
{
    MEMFILE image;
    // A name given by another keeps other values.
    image.SetGiverFlag(1);
    DIVUD_DOC scratch;
    {
        ARCHIVE archive(&image, ARCHIVE::store, &scratch);
        archive.WriteObject(object);
    }
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

// Whether two objects keep the same values (what they would write in a memory image).
bool same_values(const KOBJ* a, const KOBJ* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    try {
        return stored_bytes(a) == stored_bytes(b);
    } catch (const std::exception&) {
        return false;
    }
}

// The object a restored node holds: the one it holds now when that one keeps the same
// values as the copy read back from the undo record, else the copy.
template <class T>
T* held_or_saved(T* held, T* saved)
{
    return held && saved && same_values(held, saved) ? held : saved;
}

// The parts a node shares with its neighbours, for undo (NODE_UNDO_MODEL::SharedParts).
enum : uint32_t {
    shares_font_with_previous = 0x01,
    shares_look_with_previous = 0x02,
    shares_font_with_next = 0x04,
    shares_look_with_next = 0x08,
    shares_font_with_parent = 0x10,
    shares_look_with_parent = 0x20,
};

FONT* font_of(const DNODE* node)
{
    if (const auto* letter = dynamic_cast<const LETTER*>(node))
        return letter->GetFont();
    if (const auto* field = dynamic_cast<const FIELD*>(node))
        return field->GetFont();
    return nullptr;
}

void set_font_of(DNODE* node, FONT* font)
{
    if (auto* letter = dynamic_cast<LETTER*>(node))
        letter->SetFont(font);
    else if (auto* field = dynamic_cast<FIELD*>(node))
        field->SetFont(font);
}

uint32_t shared_parts(const KNODE* node)
{
    const DNODE* display = as_dnode(const_cast<KNODE*>(node));
    if (!display)
        return 0;
    const FONT* font = font_of(display);
    const LOOK* look = display->GetLook();
    uint32_t parts = 0;
    const auto note = [&](const KNODE* other, uint32_t font_bit, uint32_t look_bit) {
        const DNODE* neighbour = as_dnode(const_cast<KNODE*>(other));
        if (!neighbour)
            return;
        if (font && font_of(neighbour) == font)
            parts |= font_bit;
        if (look && neighbour->GetLook() == look)
            parts |= look_bit;
    };
    note(node->GetPrev(), shares_font_with_previous, shares_look_with_previous);
    note(node->GetNext(), shares_font_with_next, shares_look_with_next);
    note(node->GetParent(), shares_font_with_parent, shares_look_with_parent);
    return parts;
}

// A restored node takes the font and look of the neighbours it shared them with, where
// they hold the same values as the copies it was given.
void share_parts(KNODE* node, uint32_t parts)
{
    DNODE* display = as_dnode(node);
    if (!display)
        return;
    const KNODE* neighbours[] = {node->GetPrev(), node->GetNext(), node->GetParent()};
    const uint32_t font_bits[] = {shares_font_with_previous, shares_font_with_next, shares_font_with_parent};
    const uint32_t look_bits[] = {shares_look_with_previous, shares_look_with_next, shares_look_with_parent};
    for (int i = 0; i < 3; ++i) {
        const DNODE* neighbour = as_dnode(const_cast<KNODE*>(neighbours[i]));
        if (!neighbour)
            continue;
        if (parts & font_bits[i]) {
            FONT* font = font_of(neighbour);
            if (font && font_of(display) != font && same_values(font, font_of(display))) {
                set_font_of(display, font);
                parts &= ~(shares_font_with_previous | shares_font_with_next | shares_font_with_parent);
            }
        }
        if (parts & look_bits[i]) {
            LOOK* look = neighbour->GetLook();
            if (look && display->GetLook() != look && same_values(look, display->GetLook())) {
                display->SetLook(look);
                parts &= ~(shares_look_with_previous | shares_look_with_next | shares_look_with_parent);
            }
        }
    }
}

// Undo puts a node's saved values back. The saved node was read from the undo record and
// holds copies of its font and look; a node that still holds objects of those values keeps
// them, and with them the sharing with the other nodes that hold them too (a save writes a
// shared object once and refers to it after).
void restore_node_values(KNODE* target, const KNODE* source)
{
    auto* to = dynamic_cast<DNODE*>(target);
    const auto* from = dynamic_cast<const DNODE*>(source);
    if (!to || !from || !to->IsSameClass(from))
        return;
    KPTR<LOOK> look(held_or_saved(to->GetLook(), from->GetLook()));
    auto* letter = dynamic_cast<LETTER*>(to);
    auto* field = dynamic_cast<FIELD*>(to);
    KPTR<FONT> font;
    if (letter)
        font = held_or_saved(letter->GetFont(), static_cast<const LETTER*>(from)->GetFont());
    else if (field)
        font = held_or_saved(field->GetFont(), static_cast<const FIELD*>(from)->GetFont());
    copy_node_values(target, source);
    if (to->GetLook() != look.get())
        to->SetLook(look.get());
    if (letter && letter->GetFont() != font.get())
        letter->SetFont(font.get());
    if (field && field->GetFont() != font.get())
        field->SetFont(font.get());
}

constexpr uint32_t letter_class_code = kclass_code("tltr");

bool is_letter(const KNODE* node)
{
    return node && node->ClassCode() == letter_class_code;
}

// The 1-based number of the layer the node is or stands in; 0 when none.
int layer_number_of(const KNODE* node)
{
    const KNODE* at = node;
    while (at && !dynamic_cast<const LAYER*>(at))
        at = at->GetParent();
    const auto* layer = static_cast<const LAYER*>(at);
    const KGEN_DOC* document = layer ? layer->GetDocument() : nullptr;
    return document ? document->GetLayerNumber(layer) : 0;
}

// ---- node undo over the current title document ----

class TITLE_NODE_UNDO_MODEL : public NODE_UNDO_MODEL {
public:
    DIVUD_DOC* TreeDocument() override { return get_kgen_doc_if_open(); }
    KNODE* TreeRoot() override
    {
        KGEN_DOC* document = get_kgen_doc_if_open();
        return document ? document->GetRootIfAny() : nullptr;
    }
    DIVUD_DOC* NodeDocument(const KNODE* node) override
    {
        const DNODE* display = node ? dynamic_cast<const DNODE*>(node) : nullptr;
        return display ? display->GetDocument() : nullptr;
    }
    KNODE* CloneNode(const KNODE* node) override { return NODE_UNDO_MODEL::CloneNode(node); }
    uint32_t SharedParts(const KNODE* node) override { return shared_parts(node); }
    void ShareParts(KNODE* node, uint32_t parts) override { share_parts(node, parts); }
    void MarkNodeChanged(KNODE* node) override
    {
        if (DNODE* display = as_dnode(node))
            display->MarkChanged();
    }
    void AttachNode(KNODE* anchor, KNODE* node, int mode) override
    {
        DNODE* to = as_dnode(anchor);
        DNODE* display = as_dnode(node);
        if (to && display)
            to->AttachUndoable(display, mode);
        else
            NODE_UNDO_MODEL::AttachNode(anchor, node, mode);
    }
    // A node taken away by undo changes the graphic as one put back does (the undoable
    // attach marks it): its parent is marked changed, so that a field lays out again and
    // the roll measurement taken after the step is not kept.
    void DetachNode(KNODE* node) override
    {
        KPTR<DNODE> parent(as_dnode(node->GetParent()));
        node->Detach();
        if (parent && parent->GetDocument())
            parent->MarkChanged();
    }
    // A changed node put back tells the views of its layer first.
    void CopyNodeValues(KNODE* live, const KNODE* saved) override
    {
        post_graphic_hint(HINT_LAYER_TEXT_CHANGED, layer_number_of(live));
        restore_node_values(live, saved);
    }
    // Letters taken away tell the views of their layers as they go; layers taken away
    // tell them once they are all gone, by their numbers as they went, each once.
    void DetachNodes(DIVUD_DOC*, const std::vector<KPTR<KNODE>>& nodes) override
    {
        std::vector<int> layers;
        for (const KPTR<KNODE>& node : nodes) {
            if (!node->GetParent())
                continue;
            if (dynamic_cast<const LAYER*>(node.get()))
                layers.push_back(layer_number_of(node.get()));
            else if (is_letter(node.get()))
                post_graphic_hint(HINT_LAYER_TEXT_CHANGED, layer_number_of(node.get()));
            DetachNode(node.get());
        }
        std::sort(layers.begin(), layers.end());
        layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
        for (int layer : layers)
            post_graphic_hint(HINT_LAYERS_DELETED, layer);
    }
    void NodeRestored(DIVUD_DOC*, KNODE* node) override
    {
        if (dynamic_cast<const LAYER*>(node))
            post_graphic_hint(HINT_LAYER_ADDED, layer_number_of(node) - 1);
        else if (is_letter(node))
            post_graphic_hint(HINT_LAYER_TEXT_CHANGED, layer_number_of(node));
    }
    // The item of the selection and the cursor's place. The tree is not numbered for the
    // record: each saved node's place goes into the record beside it, and a node written
    // with the places it was given earlier is written as it is, so that a memory image of
    // the graphic after undo is the image before the step.
    void RecordModelState(DIVUD_DOC*) override { record_selected_and_cursor_checkpoints(); }
};

TITLE_NODE_UNDO_MODEL g_undo_model;

// ---- what was there before ----

struct SAVED {
    bool installed = false;
    KNODE_HOOKS knode;
    TREE_COMMAND_HOOKS tree;
    DETAIL_STYLE_HOOKS detail_style;
    LAYER_LOOKUP_HOOKS layer_lookup;
    NODE_UNDO_MODEL* undo_model = nullptr;
    PREFERENCE_HOOKS preference;
    SYSVAR_ACCESSORS root, layer, layer_number, layer_count, auto_update_result, tablist, selected;
};
SAVED g_saved;

// ---- hooks ----

KNODE* current_node()
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    return document ? document->GetCurrentNode() : nullptr;
}

void set_current_node(KNODE* node)
{
    if (KGEN_DOC* document = get_kgen_doc_if_open())
        document->SetCurrentNode(as_dnode(node));
}

const SERIAL_CLASS* display_node_class()
{
    return SERIAL_CLASS_OF(DNODE);
}

bool document_open()
{
    return get_kgen_doc_if_open() != nullptr;
}

KNODE* attach_node_of_document()
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    return document ? document->GetAttachNode() : nullptr;
}

void set_attach_node_of_document(KNODE* node)
{
    if (KGEN_DOC* document = get_kgen_doc_if_open())
        document->SetAttachNode(as_dnode(node));
}

void make_root()
{
    if (KGEN_DOC* document = get_kgen_doc_if_open())
        document->GetRoot();
}

bool node_in_document(const KNODE* node)
{
    const auto* display = dynamic_cast<const DNODE*>(node);
    return display && display->GetDocument();
}

bool node_made_by_parent(const KNODE* node)
{
    const auto* letter = dynamic_cast<const LETTER*>(node);
    return letter && letter->IsNewline() && letter->IsFieldEnd();
}

bool node_is_text_cursor(const KNODE* node)
{
    const auto* letter = dynamic_cast<const LETTER*>(node);
    return letter && letter->GetField();
}

void attach_undoable(KNODE* anchor, KNODE* node, int mode)
{
    DNODE* to = as_dnode(anchor);
    DNODE* display = as_dnode(node);
    if (to && display)
        to->AttachUndoable(display, mode);
    else
        attach_node(anchor, node, mode);
}

void detach_undoable(KNODE* node)
{
    node->Detach();
}

DETAIL* first_style_detail()
{
    const LOOK* look = title_style_link().CurrentLook();
    return look ? look->DetailAt(0) : nullptr;
}

int document_layer_count(const ARCHIVE_DOCUMENT* document)
{
    const auto* title = dynamic_cast<const KGEN_DOC*>(document);
    return title ? title->GetLayerCount() : 0;
}

QString document_layer_name(const ARCHIVE_DOCUMENT* document, int n)
{
    const auto* title = dynamic_cast<const KGEN_DOC*>(document);
    QString name;
    if (title)
        title->GetLayerName(n, name);
    return name;
}

const ARCHIVE_DOCUMENT* channel_document(int selector)
{
    const DOC_MANAGER_HOOKS& hooks = doc_manager_hooks();
    return hooks.output_document ? hooks.output_document(selector, false) : nullptr;
}
} // namespace

void install_title_model()
{
    if (g_saved.installed)
        return;
    g_saved.installed = true;

    g_saved.knode = knode_hooks();
    KNODE_HOOKS knode = g_saved.knode;
    knode.current_node = current_node;
    knode.set_current_node = set_current_node;
    set_knode_hooks(knode);

    g_saved.tree = tree_command_hooks();
    TREE_COMMAND_HOOKS tree;
    tree.display_node_class = display_node_class;
    tree.document_open = document_open;
    tree.attach_node = attach_node_of_document;
    tree.set_attach_node = set_attach_node_of_document;
    tree.make_root = make_root;
    tree.in_document = node_in_document;
    tree.made_by_parent = node_made_by_parent;
    tree.text_cursor = node_is_text_cursor;
    tree.attach_undoable = attach_undoable;
    tree.detach_undoable = detach_undoable;
    set_tree_command_hooks(tree);

    g_saved.detail_style = detail_style_hooks();
    set_detail_style_hooks({first_style_detail});

    g_saved.layer_lookup = layer_lookup_hooks();
    set_layer_lookup_hooks({document_layer_count, document_layer_name, channel_document});

    // Looks and display nodes are edited in place (the command "edit", layer_edit and
    // the style editor).
    register_assignable_class<LOOK>();
    for (const SERIAL_CLASS* node_class : {SERIAL_CLASS_OF(DNODE), SERIAL_CLASS_OF(FIELD), SERIAL_CLASS_OF(LETTER),
                                           SERIAL_CLASS_OF(RECTANGLE), SERIAL_CLASS_OF(ELLIPSE)})
        register_object_contents_mover(node_class, move_node_contents);

    install_typing_variables();
    install_document_variables();
    g_saved.undo_model = set_node_undo_model(&g_undo_model);
    register_title_undo_items();

    g_saved.root = set_sysvar_accessors(u"root", {root_sysvar_get, root_sysvar_set, nullptr});
    g_saved.layer = set_sysvar_accessors(u"layer", {layer_sysvar_get, nullptr, nullptr});
    g_saved.layer_number =
        set_sysvar_accessors(u"layer_number", {layer_number_sysvar_get, layer_number_sysvar_set, nullptr});
    g_saved.layer_count = set_sysvar_accessors(u"layer_count", {layer_count_sysvar_get, nullptr, nullptr});
    g_saved.auto_update_result =
        set_sysvar_accessors(u"auto_update_result", {auto_update_result_sysvar_get, nullptr, nullptr});
    g_saved.tablist = set_sysvar_accessors(u"tablist", {tablist_sysvar_get, tablist_sysvar_set, nullptr});
    g_saved.selected = set_sysvar_accessors(u"selected", {selected_sysvar_get, nullptr, nullptr});
    install_document_pictures();

    // "edit" rebuilds a tab list in place, so that the field holding it sees the change.
    register_assignable_class<TABLIST>();
    g_saved.preference = preference_hooks();
    PREFERENCE_HOOKS preference = g_saved.preference;
    preference.set_default_decimal_tab = [](char16_t decimal) { get_default_tablist()->SetDecimalChar(decimal); };
    set_preference_hooks(preference);
}

void remove_title_model()
{
    release_preset_looks();
    set_auto_update_result(QString());
    set_current_tablist(nullptr);
    find_replace_state() = FIND_REPLACE_STATE();
    if (!g_saved.installed)
        return;
    remove_document_pictures();
    PREFERENCE_HOOKS preference = preference_hooks();
    preference.set_default_decimal_tab = g_saved.preference.set_default_decimal_tab;
    set_preference_hooks(preference);
    restore_sysvar_accessors(u"selected", g_saved.selected);
    restore_sysvar_accessors(u"tablist", g_saved.tablist);
    restore_sysvar_accessors(u"auto_update_result", g_saved.auto_update_result);
    restore_sysvar_accessors(u"layer_count", g_saved.layer_count);
    restore_sysvar_accessors(u"layer_number", g_saved.layer_number);
    restore_sysvar_accessors(u"layer", g_saved.layer);
    restore_sysvar_accessors(u"root", g_saved.root);
    set_node_undo_model(g_saved.undo_model);
    remove_document_variables();
    remove_typing_variables();
    set_layer_lookup_hooks(g_saved.layer_lookup);
    set_detail_style_hooks(g_saved.detail_style);
    set_tree_command_hooks(g_saved.tree);
    set_knode_hooks(g_saved.knode);
    g_saved = SAVED();
}
