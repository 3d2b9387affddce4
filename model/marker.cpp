/*
 * Keeps a view's editing overlays in step with its document and on the client surface. A refresh
 * takes a snapshot of view, document and preferences, marks the whole list unclaimed and walks the
 * node tree, where nodes hand their markers to Add, which claims them. What stays unclaimed is
 * stale: EraseStale removes it from the surface and the list, then Draw paints what is not shown.
 * The in-use and drawn flags carry this state between the steps, so the order is Refresh,
 * EraseStale, Draw. Painted areas gather in one rectangle that the view is told about at the end
 * of an erase or a draw.
 */
#include "model/marker.h"

#include "klang/debug_options.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/ma_handle.h"
#include "model/marker_draw.h"
#include "model/marker_kinds.h"
#include "model/root.h"
#include "shell/checkpoint.h"
#include "model/model_registrations.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

IMPLEMENT_MARKER_CLASS(MARKER, KOBJ, "makr")

namespace
{
// Stands in while no link is installed, so marker_host_link can return a reference without its
// callers testing for null.
MARKER_HOST_LINK g_default_host;
MARKER_HOST_LINK* g_host = nullptr;
} // namespace

int32_t marker_screen_coord(double value)
{
    // Comparisons with NaN are false, so without this test it would pass both limits and reach the
    // rounding.
    if (std::isnan(value))
        return 0;
    if (value >= double(marker_screen_limit))
        return marker_screen_limit;
    if (value <= -double(marker_screen_limit))
        return -marker_screen_limit;
    return round_half_away(value);
}

IPOINT marker_screen_point(const DPOINT& point, const DMATRIX& matrix)
{
    const DPOINT mapped = point.Transformed(matrix);
    return IPOINT(marker_screen_coord(mapped.x), marker_screen_coord(mapped.y));
}

// ---------------------------------------------------------------------------------------
// The view and the host

MARKER_VIEW::~MARKER_VIEW() = default;

void MARKER_VIEW::MarkersPainted(const INT_RECT&) {}

// A view matrix that can't be inverted, such as a zero scale, gives a default point instead of a
// failure.
DPOINT MARKER_VIEW::ClientToWorld(const DPOINT& point)
{
    DMATRIX inverse = WorldToClient();
    if (!inverse.Invert())
        return DPOINT();
    return point.Transformed(inverse);
}

MARKER_HOST_LINK::~MARKER_HOST_LINK() = default;

int MARKER_HOST_LINK::ArrowMode()
{
    return 0;
}

bool MARKER_HOST_LINK::Playing()
{
    return false;
}

MARKER_HOST_LINK& marker_host_link()
{
    return g_host ? *g_host : g_default_host;
}

// Null brings the default link back. The link is not owned here, so it must outlive its
// installation; the returned pointer is null, not the default link, when none was installed, and
// can be passed back to restore the earlier state.
MARKER_HOST_LINK* set_marker_host_link(MARKER_HOST_LINK* link)
{
    MARKER_HOST_LINK* previous = g_host;
    g_host = link;
    return previous;
}

// ---------------------------------------------------------------------------------------
// MARKER

MARKER::MARKER(KCLASS* record, const DRECT& local, const DMATRIX& object, bool highlight, bool reusable)
    : KOBJ(record), m_local_rect(local), m_object_matrix(object), m_highlight(highlight ? 1 : 0),
      m_reusable(reusable ? 1 : 0)
{
}

MARKER::~MARKER() = default;

// The class codes must match as well as the cast, since the cast alone would accept a marker of a
// derived kind. A null argument fails the cast and gives false.
bool MARKER::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* marker = dynamic_cast<const MARKER*>(other);
    return marker && marker->ClassCode() == ClassCode() && m_local_rect.IsEqual(marker->m_local_rect) &&
           m_highlight == marker->m_highlight && m_object_matrix.NearlyEquals(marker->m_object_matrix);
}

// Works out what depends on the view in one go: quadrilateral, bounds and axis flag all come from
// the same matrix and must change together. Nothing is painted and the drawn flag is left alone.
void MARKER::UpdateScreen(const DMATRIX& view)
{
    m_world_rect = m_local_rect;
    m_world_rect.Transform(m_object_matrix);
    // The object matrix comes first, so a local corner goes to world and then to client pixels in
    // one step.
    m_screen_matrix = m_object_matrix.Product(view);
    const DRECT& r = m_local_rect;
    // The corners go round the rectangle, so neighbours in the quadrilateral share an edge;
    // another order would cross its sides.
    const DPOINT corners[4] = {{r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
    for (int i = 0; i < 4; ++i)
        m_quad.p[i] = marker_screen_point(corners[i], m_screen_matrix);
    m_bounds = m_quad.GetBounds();
    // The test sees corners already rounded to pixels, so a rotation too small to move a corner by
    // a pixel still counts as aligned.
    m_axis_aligned = m_quad.IsAxisAligned() ? 1 : 0;
}

bool MARKER::Touches(const INT_RECT& rect) const
{
    return marker_draw::meets(PixelBounds(), rect);
}

INT_RECT MARKER::PaintArea() const
{
    return PixelBounds();
}

// Bounds include their last pixel, while rectangles here end one past it: bounds from 10 to 19
// become 10 to 20, ten pixels wide. The saturation of screen coordinates leaves room for the added
// one.
INT_RECT MARKER::PixelBounds() const
{
    return INT_RECT(m_bounds.left, m_bounds.top, m_bounds.right + 1, m_bounds.bottom + 1);
}

// Callers cast to MA_HANDLE on the strength of this answer, so it compares the exact class code.
bool MARKER::IsHandle() const
{
    return ClassCode() == MA_HANDLE::kclass_MA_HANDLE.code;
}

// ---------------------------------------------------------------------------------------
// MARKER_LIST

MARKER_LIST::MARKER_LIST(MARKER_VIEW* view) : m_view(view) {}

MARKER_LIST::~MARKER_LIST()
{
    Clear();
}

// Fills a local context and stores it whole at the end, so fields without a source this time, such
// as the current nodes when there is no document, fall back to their defaults instead of keeping
// old values.
void MARKER_LIST::TakeContext()
{
    const DEBUG_OPTIONS* options = GetDebugOptions();
    // Without debug options markers are on. When they are off, Add claims nothing, so the next
    // refresh leaves the existing markers stale and they are erased.
    m_enabled = !options || options->markers != 0;
    MARKER_CONTEXT context;
    context.world_height = world_height();
    if (m_view) {
        context.document = m_view->MarkerDocument();
        context.view = m_view->WorldToClient();
        // The world the client area shows: its corners taken back through the view, once
        // for a view and a client area (every key's refresh asks with the same two).
        DMATRIX back = context.view;
        const INT_RECT client = m_view->ClientRect();
        if (m_world_known && client == m_world_client && context.view == m_world_view) {
            context.world_rect = m_world_rect;
        } else if (back.Invert()) {
            const DPOINT corners[4] = {{double(client.left), double(client.top)},
                                       {double(client.right), double(client.top)},
                                       {double(client.right), double(client.bottom)},
                                       {double(client.left), double(client.bottom)}};
            DPOINT low = corners[0].Transformed(back), high = low;
            // All four corners are needed because a rotated view can put an extreme of the world
            // box at any of them.
            for (const DPOINT& corner : corners) {
                const DPOINT world = corner.Transformed(back);
                low = DPOINT(std::min(low.x, world.x), std::min(low.y, world.y));
                high = DPOINT(std::max(high.x, world.x), std::max(high.y, world.y));
            }
            // World y points up, so the largest y is the top. If the view maps (x, y) to (x, -y)
            // and the client is 100 by 50, low is (0, -50), high is (100, 0) and the rectangle is
            // (0, 0, 100, -50).
            context.world_rect = DRECT(low.x, high.y, high.x, low.y);
            m_world_known = true;
            m_world_view = context.view;
            m_world_client = client;
            m_world_rect = context.world_rect;
        } else {
            context.world_rect = current_world_box();
            m_world_known = false;
        }
    }
    if (KGEN_DOC* document = context.document) {
        context.current_node = document->GetCurrentNode();
        context.current_layer = document->GetCurrentLayer();
        context.current_field = document->GetCurrentField(KGEN_DOC::field_look);
        context.has_selection = document->GetSelectedCount() > 0;
        context.cache_refresh_pending = document->IsCacheRefreshPending();
    }
    const PREFERENCE* preferences = GetPreferences();
    context.field_box = preferences->field_box != 0;
    context.tab_stops = preferences->tab_stops != 0;
    context.hard_return = preferences->hard_return != 0;
    context.safe_title = preferences->safe_title != 0;
    context.text_cursor = preferences->text_cursor != 0;
    context.ibeam = preferences->ibeam != 0;
    if (const FBOX* safe = get_safe_title_box())
        context.safe_rect = safe->rect;
    m_context = context;
}

// The caller must go on with the returned marker, which may be another object than the one passed.
// A marker already in this list is just claimed again: its geometry and drawn flag stay, which is
// why an unchanged overlay isn't repainted.
MARKER* MARKER_LIST::Add(MARKER* marker)
{
    if (!marker || !m_enabled)
        return nullptr;
    if (marker->m_owner == this) {
        marker->m_in_use = 1;
        return marker;
    }
    // A marker shows in one view: another view's list leaves it to that one.
    if (marker->m_owner)
        return marker;
    if (marker->m_reusable) {
        // Reusable markers are pushed to the front and the others to the back, so the search can
        // stop at the first one that isn't reusable. Skipping claimed markers keeps one entry from
        // standing for two equal markers in the same refresh.
        for (MARKER* at : m_markers) {
            if (!at->m_reusable)
                break;
            if (!at->m_in_use && at->ClassCode() == marker->ClassCode() && at->IsEquivalent(marker)) {
                // It stands for the new one from now on, so its holder finds it current.
                at->m_in_use = 1;
                at->Touch();
                return at;
            }
        }
    }
    marker->m_in_use = 1;
    marker->m_drawn = 0;
    marker->m_owner = this;
    // The pixel outline comes from the view matrix of the last snapshot, so TakeContext has to run
    // before markers are added.
    marker->UpdateScreen(m_context.view);
    // This is the list's own reference, given back in EraseStale or Clear.
    marker->IncrementCount();
    if (marker->m_reusable)
        m_markers.push_front(marker);
    else
        m_markers.push_back(marker);
    return marker;
}

void MARKER_LIST::Refresh()
{
    if (marker_host_link().Playing())
        return;
    TakeContext();
    // Claims start from nothing: a node that is gone or no longer adds its marker simply leaves it
    // unclaimed. The drawn flags stay, since they tell what is still on the surface.
    for (MARKER* marker : m_markers)
        marker->m_in_use = 0;
    m_letter_parents_next.clear();
    if (KGEN_DOC* document = m_context.document) {
        ROOT* root = document->GetRootIfAny();
        KNODE* at = root;
        while (at) {
            if (at->ClassCode() == LETTER::kclass_LETTER.code && !at->GetFirstChild()) {
                // A run of childless letters is handled as one step; the returned node lies behind
                // the run, so the walk always moves on.
                at = AskLetters(static_cast<LETTER*>(at), root);
                continue;
            }
            if (DNODE* node = as_dnode(at))
                node->AddMarkers(this);
            at = next_in_preorder(at, root);
        }
        // Cleared after the walk; the nodes read the pending state from the snapshot taken before
        // it.
        document->ClearCacheRefresh();
    }
    m_letter_parents.swap(m_letter_parents_next);
    ComputeStaleArea();
}

KNODE* MARKER_LIST::AskLetters(LETTER* first, const KNODE* root)
{
    // A letter shows a marker only when it is selected (and the document counts a
    // selection), or when it is control-like in the current field; one that holds a marker
    // is asked so that it lets go of it. Most letters are neither: they are not asked, and
    // the letters of a parent where none can show one and none held one are only stepped
    // over.
    const KNODE* parent = first->GetParent();
    // Example: after the selection is dropped, the parent is still in the list from the last
    // refresh, so its letters are asked once more and can let go. If none holds a marker then, the
    // parent isn't recorded and the next refresh steps over them. Parents are compared by address
    // and not followed.
    const bool asked = m_context.has_selection || (parent && parent == m_context.current_field) ||
                       std::find(m_letter_parents.begin(), m_letter_parents.end(), parent) != m_letter_parents.end();
    const uint32_t letter_code = LETTER::kclass_LETTER.code;
    KNODE* last = first;
    KNODE* at = first;
    bool holding = false;
    for (; at && at->ClassCode() == letter_code && !at->GetFirstChild(); at = at->GetNext()) {
        last = at;
        auto* letter = static_cast<LETTER*>(at);
        if (!asked || letter->NeedsNoMarker())
            continue;
        letter->AddMarkers(this);
        holding = holding || letter->HoldsMarker();
    }
    if (holding)
        m_letter_parents_next.push_back(parent);
    // When the run ends at the last sibling, the walk goes on from the last letter, without going
    // beyond the root.
    return at ? at : next_in_tree(last, root);
}

// Unclaimed markers that were never drawn have left no pixels, so they add nothing.
void MARKER_LIST::ComputeStaleArea()
{
    m_stale = INT_RECT();
    for (const MARKER* marker : m_markers)
        if (marker->m_drawn && !marker->m_in_use)
            m_stale.UnionWith(marker->PixelBounds());
}

bool MARKER_LIST::EraseStale(const INT_RECT* rect)
{
    // With nothing stale and no rectangle, the handles stay on the surface untouched.
    const bool stale = std::any_of(m_markers.begin(), m_markers.end(), [](const MARKER* m) { return !m->m_in_use; });
    if (!stale && !rect)
        return true;
    QPainter* painter = m_view ? m_view->MarkerPainter() : nullptr;
    // Returning before any flag or entry changes keeps the stale markers in the list, so a later
    // call can still erase them.
    if (!painter)
        return false;
    const INT_RECT client = m_view->ClientRect();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setClipping(false);
    // The handles first, by drawing them again: nothing else may have painted over them.
    for (const bool in_use : {false, true})
        for (MARKER* marker : m_markers)
            if (marker->IsHandle() && marker->m_in_use == uint32_t(in_use)) {
                static_cast<MA_HANDLE*>(marker)->Erase(*painter, client);
                Painted(marker->PaintArea());
                marker->m_drawn = 0;
            }
    const QImage* buffer = m_view->DisplayBuffer();
    INT_RECT erased;
    for (MARKER* marker : m_markers)
        if (!marker->m_in_use && marker->m_drawn) {
            // The picture the caller paints over the rectangle covers a marker inside it:
            // copying it back first would only be painted over (a key's moved cursor and
            // row end lie in the band the key changed).
            if (rect && marker_draw::covers(*rect, marker->PixelBounds())) {
                marker->m_drawn = 0;
                continue;
            }
            marker_draw::copy_back(*painter, buffer, marker->PixelBounds(), client);
            Painted(marker->PixelBounds());
            // Only areas really copied back count, since those are the ones where markers still in
            // use have lost pixels.
            erased.UnionWith(marker->PixelBounds());
            marker->m_drawn = 0;
        }
    painter->restore();
    // What the copies went over is drawn again.
    for (MARKER* marker : m_markers)
        if (marker->m_in_use && !marker->IsHandle() && marker->m_drawn && !erased.IsEmpty()) {
            if (marker->Touches(erased))
                marker->m_drawn = 0;
        }
    std::vector<MARKER*> gone;
    for (MARKER* marker : m_markers)
        if (!marker->m_in_use)
            gone.push_back(marker);
    // The order of the remaining markers is kept, so reusable ones stay at the head. Entries leave
    // the list before their references are released, and it never holds a pointer to a destroyed
    // marker.
    std::erase_if(m_markers, [](const MARKER* m) { return !m->m_in_use; });
    for (MARKER* marker : gone) {
        // Done before the release, which may destroy the marker. If a node still holds it, a later
        // Add finds no owner and takes it in as new.
        marker->m_owner = nullptr;
        KOBJ::Release(marker);
    }
    if (rect) {
        const INT_RECT area = marker_draw::inflated(*rect, 4);
        for (MARKER* marker : m_markers)
            if (!marker->IsHandle() && marker->Touches(area))
                marker->m_drawn = 0;
    }
    m_stale = INT_RECT();
    if (!m_painted.IsEmpty()) {
        m_view->MarkersPainted(m_painted);
        m_painted = INT_RECT();
    }
    return true;
}

// Works in two passes: the first only marks what needs drawing, so that a call with nothing to do
// never asks for a painter; the second draws in a fixed order, safe title lines, other markers,
// handles.
int MARKER_LIST::Draw(const INT_RECT* rect)
{
    const INT_RECT widened = rect ? marker_draw::inflated(*rect, 4) : INT_RECT();
    MARKER* safe = nullptr;
    bool any = false;
    bool under_handle = false;   // something other than the handles is to be drawn
    for (MARKER* marker : m_markers) {
        if (!marker->m_in_use)
            continue;
        if (!marker->m_drawn || (!m_stale.IsEmpty() && marker->Touches(m_stale)) ||
            (!widened.IsEmpty() && marker->Touches(widened))) {
            // A shown handle stays as it is (it draws and erases itself as a pair).
            if (marker->IsHandle() && marker->m_drawn)
                continue;
            // The flag drives the second pass: a marker left at 1 is skipped there, unless the
            // safe title lines are drawn again.
            marker->m_drawn = 0;
            any = true;
            under_handle = under_handle || !marker->IsHandle();
            if (!safe && marker->ClassCode() == MA_SAFE::kclass_MA_SAFE.code)
                safe = marker;
        }
    }
    if (!any)
        return 0;
    QPainter* painter = m_view ? m_view->MarkerPainter() : nullptr;
    if (!painter)
        return 0;
    const INT_RECT client = m_view->ClientRect();
    int count = 0;
    const auto draw = [&](MARKER* marker) {
        marker->Draw(*painter, client);
        marker->m_drawn = 1;
        Painted(marker->PaintArea());
        ++count;
    };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setClipping(false);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Exclusive-or is undone only over the same pixels: a shown handle goes before
    // anything is drawn under it, and comes back last.
    if (under_handle)
        for (MARKER* marker : m_markers)
            if (marker->IsHandle() && marker->m_drawn) {
                static_cast<MA_HANDLE*>(marker)->Erase(*painter, client);
                Painted(marker->PaintArea());
                marker->m_drawn = 0;
            }
    // These lines lie under the other markers, so they go first, and drawing them makes the loop
    // below repeat the other markers in use, even those already shown.
    if (safe)
        draw(safe);
    MARKER* handle = nullptr;
    for (MARKER* marker : m_markers) {
        if (marker == safe || !marker->m_in_use)
            continue;
        if (marker->IsHandle()) {
            // At most one handle marker is drawn, the first in use.
            if (marker->m_in_use && !handle)
                handle = marker;
            continue;
        }
        if (!safe && marker->m_drawn)
            continue;
        // A marker outside the client keeps its drawn flag at 0 and is tried again at the next
        // call. MA_TABLIST is drawn even when its bounds miss the client.
        if (marker->ClassCode() == MA_TABLIST::kclass_MA_TABLIST.code || marker_draw::meets(marker->PixelBounds(), client))
            draw(marker);
    }
    if (handle && !handle->m_drawn)
        draw(handle);
    painter->restore();
    if (!m_painted.IsEmpty()) {
        m_view->MarkersPainted(m_painted);
        m_painted = INT_RECT();
    }
    return count;
}

void MARKER_LIST::Clear()
{
    std::deque<MARKER*> markers;
    // Emptying the member first means that anything a release sets off already sees an empty list.
    markers.swap(m_markers);
    for (MARKER* marker : markers) {
        marker->m_owner = nullptr;
        marker->m_in_use = 0;
        marker->m_drawn = 0;
        KOBJ::Release(marker);
    }
    m_stale = INT_RECT();
}

marker_draw::SYMBOL_PICTURES& MARKER_LIST::Symbols()
{
    if (!m_symbols)
        m_symbols = std::make_unique<marker_draw::SYMBOL_PICTURES>();
    return *m_symbols;
}

MA_HANDLE* MARKER_LIST::FindHandles(bool in_use) const
{
    for (MARKER* marker : m_markers)
        if (marker->IsHandle() && marker->InUse() == in_use)
            return static_cast<MA_HANDLE*>(marker);
    return nullptr;
}

// Example: a 10 by 10 area allows 200 pixels. A stale marker that stretches it to 15 by 10 makes
// 150 and is taken in; one that would then make it 15 by 22 makes 330 and is left out. Markers
// must meet the original area, not the widened one, so growth doesn't spread from marker to
// marker.
INT_RECT MARKER_LIST::WithStaleAround(const INT_RECT& area) const
{
    if (area.IsEmpty())
        return area;
    // Computed in 64 bits because the product of two large sides can exceed 32.
    const int64_t limit = 2 * int64_t(area.Width()) * area.Height();
    INT_RECT widened = area;
    for (const MARKER* marker : m_markers) {
        if (marker->m_in_use || !marker->m_drawn || marker->IsHandle())
            continue;
        const INT_RECT bounds = marker->PixelBounds();
        if (!marker_draw::meets(bounds, area) || marker_draw::covers(widened, bounds))
            continue;
        INT_RECT grown = widened;
        grown.UnionWith(bounds);
        if (int64_t(grown.Width()) * grown.Height() <= limit)
            widened = grown;
    }
    return widened;
}

INT_RECT MARKER_LIST::PendingArea() const
{
    INT_RECT area = m_stale;
    for (const MARKER* marker : m_markers)
        if (!marker->m_drawn && marker->m_in_use)
            area.UnionWith(marker->PaintArea());
    if (m_view)
        area.IntersectWith(m_view->ClientRect());
    return area;
}

// Gathers what was painted, cut to the client; an area wholly outside it, or a list without a
// view, records nothing, so the view isn't notified for it.
void MARKER_LIST::Painted(const INT_RECT& area)
{
    INT_RECT shown = area;
    if (m_view && shown.IntersectWith(m_view->ClientRect()))
        m_painted.UnionWith(shown);
}

void register_marker_classes()
{
    register_class_MARKER();
}
