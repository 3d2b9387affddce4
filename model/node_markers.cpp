// What the display nodes add to a title view's marker list on each refresh: the root its
// safe title lines, a layer its selection handles or its frame, a field its handles, box,
// baseline, tab ruler and text cursor (and the shape of its selection, which its letters
// read), a letter its symbol or hatching. A node keeps its markers between refreshes and
// makes a new one only when the node, its matrix or what the marker shows changed; a new
// marker equal to the one kept keeps the old one, so nothing is drawn again.
#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/ma_handle.h"
#include "model/marker_kinds.h"
#include "model/root.h"
#include "model/tablist.h"
#include "geometry/curve.h"
#include "geometry/tform.h"
#include "render/char_class.h"

#include <algorithm>
#include <initializer_list>

namespace
{
bool older(const KOBJ* marker, std::initializer_list<uint32_t> stamps)
{
    return std::any_of(stamps.begin(), stamps.end(), [marker](uint32_t stamp) { return marker->Serial() < stamp; });
}

MARKER* as_marker(const KPTR<KOBJ>& slot)
{
    return static_cast<MARKER*>(slot.get());
}

// The marker the list keeps for a fresh one: the node's own when the fresh one shows the
// same (it counts as new from now on), else the fresh one or an equal one in the list.
// The node's own stays while another view's list shows it: that view brings it up to date.
MARKER* settle(MARKER_LIST* list, MARKER* kept, MARKER* fresh)
{
    if (kept && kept->Owner() && kept->Owner() != list)
        return kept;
    if (kept && fresh && kept->Owner() == list && kept->IsEquivalent(fresh)) {
        kept->Touch();
        return list->Add(kept);
    }
    return list->Add(fresh);
}

void settle_into(KPTR<KOBJ>& slot, MARKER_LIST* list, MARKER* fresh)
{
    KPTR<MARKER> hold(fresh);
    slot = settle(list, as_marker(slot), fresh);
}

uint32_t serial_of(const KOBJ* object)
{
    return object ? object->Serial() : 0;
}

// Whether the selected letters of a field form one simple block: one unbroken run inside
// one row, or whole consecutive rows, close together. 0 when they do, 1 when not.
uint32_t selection_shape(FIELD* field, const MARKER_CONTEXT& context)
{
    if (field != context.current_field || field->IsSelected())
        return 1;
    bool earlier_rows_selected = false;   // a finished row held a selected letter
    bool blocked = false;                 // a finished row broke the block
    bool row_selected = false, row_unselected = false, gap = false;
    int32_t row = INT32_MIN;
    bool first_selected = true;
    double tx_low = 0.0, tx_high = 0.0, ty_low = 0.0, ty_high = 0.0;
    bool have_tx = false, have_ty = false;
    const auto take = [](double v, bool& have, double& low, double& high) {
        low = have ? std::min(low, v) : v;
        high = have ? std::max(high, v) : v;
        have = true;
    };
    for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter()) {
        if (at->Row() != row) {
            if (row_unselected && (row_selected || earlier_rows_selected))
                blocked = true;
            earlier_rows_selected = earlier_rows_selected || row_selected;
            row = at->Row();
            row_selected = row_unselected = gap = false;
        }
        if (at->IsSelected()) {
            if (gap || blocked)
                return 1;
            row_selected = true;
            if (at->IsAlignCode()) {
                if (first_selected)
                    take(0.0, have_tx, tx_low, tx_high);
            } else {
                take(at->Tx(), have_tx, tx_low, tx_high);
            }
            take(at->Ty(), have_ty, ty_low, ty_high);
            first_selected = false;
        } else {
            if (row_selected) {
                gap = true;
                if (earlier_rows_selected)
                    return 1;
            }
            row_unselected = true;
        }
    }
    const double spread = 0.1 * context.world_height;
    return (have_tx && tx_high - tx_low > spread) || (have_ty && ty_high - ty_low > spread) ? 1 : 0;
}

// A field's selected-letters handle must follow the selection, which does not touch the
// field: it is made afresh and compared.
bool handle_is_current(const MARKER* kept, DNODE* node)
{
    const TFORM* xform = node->GetTform(false);
    return kept && kept->IsHandle() && kept->Highlight() == node->IsSelected() &&
           !older(kept, {node->Serial(), node->WorldStamp(), serial_of(xform)});
}
} // namespace

// ---------------------------------------------------------------------------------------
// ROOT

void ROOT::AddMarkers(MARKER_LIST* list)
{
    const MARKER_CONTEXT& context = list->Context();
    if (!context.safe_title) {
        SetSafeMarker(nullptr);
        return;
    }
    auto* kept = static_cast<MARKER*>(SafeMarker());
    if (kept && !older(kept, {Serial(), WorldStamp()}) && kept->LocalRect() == context.safe_rect) {
        SetSafeMarker(list->Add(kept));
        return;
    }
    KPTR<MARKER> fresh(MA_SAFE::ForRoot(this, context.safe_rect));
    SetSafeMarker(settle(list, kept, fresh.get()));
}

// ---------------------------------------------------------------------------------------
// LAYER

void LAYER::AddMarkers(MARKER_LIST* list)
{
    const MARKER_CONTEXT& context = list->Context();
    MARKER* kept = as_marker(m_marker);
    if (kept && older(kept, {Serial(), WorldStamp(), serial_of(GetTform(false))}))
        kept = nullptr;
    const bool selected = IsSelected();
    const bool highlight = selected || context.current_node == this;
    KPTR<MARKER> want;
    if (context.current_layer == this) {
        if (selected && !context.cache_refresh_pending)
            want = handle_is_current(kept, this) ? kept : MA_HANDLE::ForNode(this);
    } else if (selected) {
        const auto* frame = dynamic_cast<MA_MARKED*>(kept);
        want = frame && frame->IsFrame() && frame->Highlight() == highlight ? kept
                                                                           : MA_MARKED::ForNode(this, highlight, true);
    }
    if (!want && GetNameRole() > 0) {
        const auto* frame = dynamic_cast<MA_MARKED*>(kept);
        want = frame && frame->IsFrame() && frame->Highlight() == highlight ? kept
                                                                           : MA_MARKED::ForNode(this, highlight, true);
    }
    m_marker = want.get() == kept ? list->Add(kept) : settle(list, as_marker(m_marker), want.get());
}

// ---------------------------------------------------------------------------------------
// FIELD

void FIELD::AddMarkers(MARKER_LIST* list)
{
    const MARKER_CONTEXT& context = list->Context();
    const uint32_t box_serial = serial_of(GetFbox(false));

    // The selection handles, while the field is the current layer and is selected or
    // holds selected letters.
    MARKER* kept = as_marker(m_marker);
    KPTR<MARKER> handle;
    if (context.current_layer == this && !context.cache_refresh_pending) {
        if (IsSelected())
            handle = handle_is_current(kept, this) ? kept : MA_HANDLE::ForNode(this);
        else if (context.has_selection)
            handle = MA_HANDLE::ForNode(this);
    }
    m_marker = handle.get() == kept ? list->Add(kept) : settle(list, kept, handle.get());

    // The box and the baseline curve.
    if (context.field_box) {
        const DNODE* current = context.current_node;
        const bool highlight = IsSelected() || (context.current_field == this && current &&
                                                (dynamic_cast<const LETTER*>(current) || current == this));
        MARKER* box = as_marker(m_markers[marker_field_box]);
        if (!box || older(box, {Serial(), WorldStamp(), BaselineStamp(), box_serial}) || IsSelected() ||
            box->Highlight() != highlight) {
            settle_into(m_markers[marker_field_box], list, MA_FIELD::ForField(this, highlight));
            settle_into(m_markers[marker_baseline], list, MA_BASELINE::ForField(this, highlight));
        } else {
            m_markers[marker_field_box] = list->Add(box);
            m_markers[marker_baseline] = list->Add(as_marker(m_markers[marker_baseline]));
        }
    } else {
        m_markers[marker_field_box].Reset();
        m_markers[marker_baseline].Reset();
    }

    // The tab ruler.
    if (context.tab_stops && GetTabCount() > 0) {
        MARKER* ruler = as_marker(m_markers[marker_tab_ruler]);
        if (!ruler || older(ruler, {Serial(), WorldStamp(), box_serial, serial_of(GetTabList())}))
            settle_into(m_markers[marker_tab_ruler], list,
                        MA_TABLIST::ForField(this, IsSelected(), context.world_height));
        else
            m_markers[marker_tab_ruler] = list->Add(ruler);
    } else {
        m_markers[marker_tab_ruler].Reset();
    }

    // The text cursor, while its letter is the current node. Its place moves with the
    // field's cursor offsets, which touch nothing: it is made afresh and compared.
    LETTER* cursor = GetCursorLetter();
    if (context.text_cursor && cursor && cursor == context.current_node && cursor->GetParent() == this) {
        const bool highlight = true;   // the cursor letter is the current node
        if (context.ibeam || context.has_selection)
            settle_into(m_markers[marker_cursor], list, MA_IBEAM::ForLetter(cursor, highlight));
        else
            settle_into(m_markers[marker_cursor], list, MA_QUAD::ForLetter(cursor, highlight));
    } else {
        m_markers[marker_cursor].Reset();
    }

    if (context.has_selection)
        SetSelectionShape(selection_shape(this, context));
}

// ---------------------------------------------------------------------------------------
// LETTER

void LETTER::AddMarkers(MARKER_LIST* list)
{
    const MARKER_CONTEXT& context = list->Context();
    FIELD* field = GetField();
    const bool marked = IsSelected() && field && field->GetSelectionShape() != 0;
    if (!marked && !(IsControlLike() && field && field == context.current_field)) {
        if (m_marker)
            m_marker.Reset();
        return;
    }
    // Off the view: a letter's drawn area, a row end's (or an empty area's) pen point.
    const DRECT& view = context.world_rect;
    bool visible;
    if (EndsRow() || IsRowBreak() || m_area.IsEmpty()) {
        const DPOINT pen = DPOINT().Transformed(m_world_matrix);
        visible = pen.x >= view.left && pen.x <= view.right && pen.y >= view.bottom && pen.y <= view.top;
    } else {
        visible = m_area.left < view.right && m_area.right > view.left && m_area.bottom < view.top &&
                  m_area.top > view.bottom;
    }
    uint32_t kind = 0;
    if (visible) {
        if (IsAlignCode())
            kind = context.tab_stops ? MA_TAB::kclass_MA_TAB.code : 0;
        else if (IsNewline())
            kind = context.hard_return ? MA_NEWLINE::kclass_MA_NEWLINE.code : 0;
        else if (m_code == tc_speed)
            kind = MA_SPEED::kclass_MA_SPEED.code;
        else if (marked)
            kind = MA_MARKED::kclass_MA_MARKED.code;
    }
    if (kind == 0) {
        if (m_marker)
            m_marker.Reset();
        return;
    }
    const bool highlight = IsSelected() || context.current_node == this;
    MARKER* kept = as_marker(m_marker);
    const TABLIST* tabs = field ? field->GetTabList() : nullptr;
    if (kept && kept->ClassCode() == kind && kept->Highlight() == highlight &&
        !older(kept, {Serial(), m_world_stamp, MetricStamp(), serial_of(tabs)})) {
        m_marker = list->Add(kept);
        return;
    }
    MARKER* fresh = nullptr;
    if (kind == MA_TAB::kclass_MA_TAB.code)
        fresh = MA_TAB::ForLetter(this, highlight);
    else if (kind == MA_NEWLINE::kclass_MA_NEWLINE.code)
        fresh = MA_NEWLINE::ForLetter(this, highlight);
    else if (kind == MA_SPEED::kclass_MA_SPEED.code)
        fresh = MA_SPEED::ForLetter(this, highlight);
    else
        fresh = MA_MARKED::ForNode(this, highlight, false);
    settle_into(m_marker, list, fresh);
}
