// The title document's current field, its scroll state, the blank test and the flush of
// its stale area to the views.

#include "model/kgen_doc.h"
#include "model/title_render_view.h"
#include "render/kgen_renderer.h"

#include "core/rescalable.h"
#include "klang/settings.h"
#include "klang/command_registry.h"
#include "model/doc_links.h"
#include "model/field.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/title_undo_items.h"
#include "platform/view_window.h"
#include "render/char_class.h"
#include "render/font.h"
#include "shell/checkpoint.h"

#include <cmath>

namespace
{
constexpr uint32_t letter_class_code = kclass_code("tltr");

// The layer after `from` in pre-order through the whole tree, as LAYER::GetNextLayer finds
// it without wrapping; a letter is passed by its class code and a layer told by its virtual
// answer, not by a class search at every letter on the way.
LAYER* following_layer(const KNODE* from)
{
    for (KNODE* at = next_in_preorder(from, nullptr); at; at = next_in_preorder(at, nullptr))
        if (at->ClassCode() != letter_class_code)
            if (LAYER* layer = as_layer(at))
                return layer;
    return nullptr;
}

bool is_exactly(const KNODE* node, const SERIAL_CLASS* runtime_class)
{
    return node && node->GetSerialClass() == runtime_class;
}

bool within(double value, double tolerance)
{
    return -tolerance <= value && value <= tolerance;
}

} // namespace

FIELD* KGEN_DOC::GetCurrentField(int flags)
{
    DNODE* attach = GetAttachNode();
    // Typing goes on in the field of the letter being typed at, whatever is asked.
    if (is_exactly(attach, SERIAL_CLASS_OF(LETTER)))
        if (FIELD* field = static_cast<LETTER*>(attach)->GetField())
            return field;

    if (flags & field_place_cursor)
        flags |= 1;
    if (flags & 1)
        flags |= field_create;
    KPTR<DNODE> entry(attach);
    if (!attach && (flags & field_create))
        SetAttachNode(GetRoot());

    FIELD* field = nullptr;
    if (is_exactly(GetAttachNode(), SERIAL_CLASS_OF(FIELD)))
        field = static_cast<FIELD*>(GetAttachNode());
    else if (entry)
        field = static_cast<FIELD*>(entry->GetNodeOfClass(SERIAL_CLASS_OF(FIELD), 'n', false));
    if (!field)
        field = GetField(1);
    if (!field) {
        if (!(flags & field_create))
            return nullptr;
        KPTR<FIELD> made(new FIELD(nullptr, nullptr, nullptr, FIELD_SETTINGS(), 0, 1, 0, 0, nullptr, QString(),
                                   usage_none, 0.0, 0, QString()));
        GetRoot()->AttachUndoable(made.get(), 'd');
        field = made.get();
    }
    if (!(flags & field_place_cursor))
        return field;
    LETTER* cursor = field->GetCursorLetter();
    if (!cursor || cursor->GetParent() != field)
        cursor = field->GetFirstLetter(true);
    // A cursor letter that is current already stays so: made current again it would lose
    // the click offset that places the cursor in the free space after its row.
    if (cursor && cursor != GetCurrentNode())
        cursor->MakeCurrent(false);
    return field;
}

FIELD* KGEN_DOC::GetField(int n) const
{
    ROOT* root = GetRootIfAny();
    auto* field = root ? static_cast<FIELD*>(root->GetNodeOfClass(SERIAL_CLASS_OF(FIELD), 'n', false)) : nullptr;
    for (int i = 1; field && i < n; ++i)
        field = field->GetNextField(false);
    return field;
}

LETTER* KGEN_DOC::GetCursorLetter()
{
    FIELD* field = GetCurrentField(field_place_cursor);
    return field ? field->GetCursorLetter() : nullptr;
}

DRECT KGEN_DOC::GetViewWorldRect() const
{
    if (TITLE_RENDER_VIEW* view = m_render_view ? m_render_view : m_made_view.get())
        return view->GetViewWorldRect();
    DRECT rect;
    if (title_doc_link().ViewWorldRect(const_cast<KGEN_DOC*>(this), &rect))
        return rect;
    return render_world_box();
}

// ---------------------------------------------------------------------------------------
// Scrolling

bool KGEN_DOC::SetScrollBit(uint8_t bit, int on)
{
    record_kgen_data_checkpoint();
    const bool changed = ((m_scroll_flags & bit) != 0) != (on != 0);
    if (changed)
        m_scroll_flags = on ? uint8_t(m_scroll_flags | bit) : uint8_t(m_scroll_flags & ~bit);
    return changed;
}

void KGEN_DOC::SetHorizontalScroll(int on)
{
    if (SetScrollBit(scroll_horizontal, on)) {
        // The next crawl composed takes the operator's last choice.
        if (m_graphic_type == graphic_crawl && command_index())
            if (SETTINGS* settings = GetSettings())
                settings->crawl_compose_horizontal = on ? 1 : 0;
        SetModified(true);
    }
    TakeChangeStamp();
}

void KGEN_DOC::SetVerticalScroll(int on)
{
    if (SetScrollBit(scroll_vertical, on))
        SetModified(true);
    TakeChangeStamp();
}

// ---------------------------------------------------------------------------------------
// The blank graphic

bool KGEN_DOC::IsBlank() const
{
    ROOT* root = GetRootIfAny();
    if (!root)
        return true;
    int fields = 0;
    int newlines = 0;
    // Asked several times a key (the menus and the status line): the kinds are told by
    // their class codes (neither class has subclasses), not by casts.
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        if (at->ClassCode() == ROOT::kclass_ROOT.code)
            continue;
        if (at->ClassCode() == FIELD::kclass_FIELD.code) {
            if (++fields > 1)
                return false;
            continue;
        }
        if (!is_exactly(at, SERIAL_CLASS_OF(LETTER)))
            return false;
        auto* letter = static_cast<LETTER*>(at);
        if (letter->Code() != tc_newline || ++newlines > 1 || !within(letter->Ty(), 1e-6))
            return false;
        const FIELD* field = letter->GetField();
        const FONT* own = letter->GetFont();
        const FONT* base = field ? field->GetFont() : nullptr;
        if (own && base && !within(own->leading - base->leading, 1e-6))
            return false;
    }
    return true;
}

void KGEN_DOC::AdoptStyleIfBlank(FONT* font, LOOK* look)
{
    if (this != get_kgen_doc_if_open() || !IsBlank())
        return;
    FIELD* field = GetCurrentField(field_look);
    if (!field)
        return;
    const auto differs = [](const KOBJ* have, const KOBJ* wanted) {
        return have != wanted && !(have && wanted && have->IsEquivalent(wanted));
    };
    // Each change recorded for undo first, then made, then marked.
    const auto adopt = [&](DNODE* node, const FONT* own_font, const auto& set_font) {
        if (differs(own_font, font)) {
            node->RecordUndo();
            set_font();
            node->MarkChanged();
        }
        if (differs(node->GetLook(), look)) {
            node->RecordUndo();
            node->SetLook(look);
            node->MarkChanged();
        }
    };
    adopt(field, field->GetFont(), [&] { field->SetFont(font); });
    LETTER* letter = field->GetFirstLetter(false);
    if (!letter)
        return;
    adopt(letter, letter->GetFont(), [&] { letter->SetFont(font); });
    title_doc_link().CommitCurrentStyle();
}

// ---------------------------------------------------------------------------------------
// Layout and the stale area

void KGEN_DOC::UpdateLayoutIfNeeded()
{
    if (GetChangeLevel() < 2)
        return;
    ServiceTimedUpdates();
    ROOT* root = GetRootIfAny();
    const KGEN_DOC* owner = root ? root->Document() : nullptr;
    // What the letters read of their field, taken again after anything was updated.
    FIELD_SETTLED settled;
    bool settled_fresh = false;
    for (KNODE* at = root; at; at = next_in_preorder(at, root)) {
        DNODE* node = as_dnode(at);
        if (!node)
            continue;
        // A field's layout may add or drop its letters and a layer's update may reach further:
        // those are held through it. A letter's update only refreshes its own caches and
        // marks its area; the hold (a count under the object lock) would cost more than the
        // update of most letters, and most letters, after a change elsewhere in the field,
        // have nothing to update: they are only asked.
        if (at->ClassCode() == letter_class_code) {
            KNODE* parent = at->GetParent();
            if (!settled_fresh || settled.field != parent) {
                FIELD* field = parent && parent->ClassCode() == FIELD::kclass_FIELD.code ? static_cast<FIELD*>(parent)
                                                                                          : nullptr;
                settled = settled_field(field, owner ? owner->GetChangeStamp() : 0);
                settled_fresh = true;
            }
            if (!static_cast<LETTER*>(node)->LayoutIsCurrent(settled)) {
                node->UpdateLayout();
                settled_fresh = false;
            }
            continue;
        }
        settled_fresh = false;
        KPTR<KNODE> hold(at);
        node->UpdateLayout();
    }
    SetChangeLevel(0);
    SetChangeLevel(1);
}

void KGEN_DOC::ServiceTimedUpdates()
{
    // Only a layer with an update due has anything to do here; while there is none in the
    // whole program, the walk past every letter of the tree is left out.
    for (LAYER* layer = LAYER::AnyAutoUpdateDue() ? GetFirstLayer() : nullptr; layer;) {
        KPTR<LAYER> hold(layer);
        layer->CheckAutoUpdate();
        layer = layer->GetParent() ? following_layer(layer) : nullptr;
    }
    title_doc_link().ServiceAutomation(this);
}

void KGEN_DOC::FlushDirtyRegion()
{
    UpdateLayoutIfNeeded();
    // Nothing reaches the views while the graphic waits for its automation data.
    if (m_automation_wait)
        return;
    if (GetChangeLevel() != 0)
        title_doc_link().MakeGlyphRoom();
    else if (m_dirty.IsEmpty())
        return;
    SetChangeLevel(0);
    if (TITLE_RENDER_VIEW* view = GetRenderView())
        view->OnDocumentUpdate(m_dirty);
    update_all_views(this, nullptr, 0, this);
    m_dirty = DRECT();
    m_flush_stamp = next_kobj_serial();
}

void KGEN_DOC::DiscardDirtyRegion()
{
    UpdateLayoutIfNeeded();
    if (!m_dirty.IsEmpty() || GetChangeLevel() != 0)
        m_view_behind = true;
    m_dirty = DRECT();
    SetChangeLevel(0);
}
