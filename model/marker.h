// MARKER: an editing overlay that a display node makes for one title view (the text
// cursor, a field's outline, baseline and tab ruler, tab, newline and speed symbols, the
// hatching of selected letters and layers, the safe title lines, the selection handles).
// A marker keeps the node's local rectangle and matrix, derives its outline in client
// pixels from the view's matrix, draws itself with the painter the view hands over, and
// is erased by copying the rendered picture back from the view's display buffer (the
// selection handles by drawing themselves again in exclusive-or). Markers are never
// saved.
//
// MARKER_LIST: the markers of one view. The view refreshes it from its document (each
// node adds its markers), erases what is stale and draws what is not on the screen yet;
// an unchanged overlay is neither rebuilt nor redrawn.
//
// The kinds are in marker_kinds.h, the selection handles in ma_handle.h, what the nodes
// add in node_markers.cpp.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/kobj.h"
#include "klang/action.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class DNODE;
class FIELD;
class KNODE;
class LETTER;
class KGEN_DOC;
class LAYER;
class MA_HANDLE;
class MARKER_LIST;
class QImage;
class QPainter;
namespace marker_draw
{
class SYMBOL_PICTURES;
}

// Client coordinates are held this far inside the 32-bit range, so that a far-off node or
// a huge zoom saturates instead of overflowing when bounds are widened or measured.
inline constexpr int32_t marker_screen_limit = 1 << 29;
// A world-to-client value as a whole pixel: rounded half away from zero, saturated to the
// limit above; not a number gives 0.
int32_t marker_screen_coord(double value);
IPOINT marker_screen_point(const DPOINT& point, const DMATRIX& matrix);

// What a marker list needs of its title view; the view implements it.
class MARKER_VIEW {
public:
    virtual ~MARKER_VIEW();
    // The document the view shows (null: nothing to refresh).
    virtual KGEN_DOC* MarkerDocument() = 0;
    // World to client pixels (y down).
    virtual DMATRIX WorldToClient() = 0;
    virtual INT_RECT ClientRect() = 0;
    // The display buffer: the rendered picture as the client area shows it, without the
    // markers, client pixel (0, 0) at its top left; null when there is none (stale markers
    // cannot be erased then).
    virtual const QImage* DisplayBuffer() = 0;
    // A painter on the client surface for this moment, or null when the view cannot paint
    // now. It must reach every pixel of the client (no clip region) and the surface must
    // be opaque: the selection handles draw in exclusive-or, and only an unclipped draw
    // on opaque pixels is undone exactly by the next one.
    virtual QPainter* MarkerPainter() = 0;
    // The list painted over this area (client pixels) with the painter; the view shows it.
    virtual void MarkersPainted(const INT_RECT& area);
    // A client point in world coordinates; by default through the inverse of WorldToClient.
    virtual DPOINT ClientToWorld(const DPOINT& point);
};

// What markers ask of the tools document and the players. Defaults act as if they were
// not there: arrow mode 0 (move), nothing playing.
class MARKER_HOST_LINK {
public:
    virtual ~MARKER_HOST_LINK();
    // The tools document's arrow mode: 0 move, 1 scale/width, 2 rotate/skew, 3 kern/leading.
    virtual int ArrowMode();
    // A sequence or effect document plays (markers are not refreshed meanwhile).
    virtual bool Playing();
};
// The installed link (the default when none is); the setter returns the previous one.
MARKER_HOST_LINK& marker_host_link();
MARKER_HOST_LINK* set_marker_host_link(MARKER_HOST_LINK* link);

class MARKER : public KOBJ {
    DECLARE_KCLASS(MARKER)

public:
    ~MARKER() override;

    // Markers are never expressed as commands, cloned, rescaled or shared.
    ACTION* GetAction() const override { return nullptr; }
    KOBJ* Clone() const override { return nullptr; }
    RESCALABLE* GetRescalable() override { return nullptr; }
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    // The same object; else the same class, local rectangles equal within the epsilon,
    // the same highlight and object matrices equal within 1e-8 (kinds add their own).
    bool IsEquivalent(const KOBJ* other) const override;

    // Draws onto the painter; clip is the client rectangle being painted.
    virtual void Draw(QPainter& painter, const INT_RECT& clip) = 0;
    // World rectangle, screen matrix, quadrilateral, bounds and axis test from the view's
    // world-to-client matrix.
    virtual void UpdateScreen(const DMATRIX& view);
    // The bounds meet the rectangle (right and bottom exclusive).
    virtual bool Touches(const INT_RECT& rect) const;
    // The client pixels a draw or an erase may change (the pixel bounds; the handles
    // reach beyond theirs).
    virtual INT_RECT PaintArea() const;

    const DRECT& WorldRect() const { return m_world_rect; }
    const DRECT& LocalRect() const { return m_local_rect; }
    const DMATRIX& ObjectMatrix() const { return m_object_matrix; }
    const DMATRIX& ScreenMatrix() const { return m_screen_matrix; }
    bool Highlight() const { return m_highlight != 0; }
    bool IsDrawn() const { return m_drawn != 0; }
    void SetDrawn(bool drawn) { m_drawn = drawn ? 1 : 0; }
    bool InUse() const { return m_in_use != 0; }
    bool IsAxisAligned() const { return m_axis_aligned != 0; }
    bool IsReusable() const { return m_reusable != 0; }
    // {min x, min y, max x, max y} of the quadrilateral, every edge pixel included.
    const INT_RECT& Bounds() const { return m_bounds; }
    // The bounds with the right and bottom edges one past (what erasing copies back).
    INT_RECT PixelBounds() const;
    const QUAD& Quad() const { return m_quad; }
    MARKER_LIST* Owner() const { return m_owner; }
    bool IsHandle() const;

protected:
    MARKER(KCLASS* record, const DRECT& local, const DMATRIX& object, bool highlight, bool reusable);

    DRECT m_world_rect;
    DRECT m_local_rect;
    DMATRIX m_object_matrix;
    DMATRIX m_screen_matrix;
    uint32_t m_highlight = 0;
    uint32_t m_drawn = 0;
    uint32_t m_in_use = 0;
    uint32_t m_axis_aligned = 0;
    uint32_t m_reusable = 0;
    INT_RECT m_bounds;
    QUAD m_quad;
    MARKER_LIST* m_owner = nullptr;

private:
    friend class MARKER_LIST;
};

// What the nodes read while they add their markers: taken once when a refresh begins.
struct MARKER_CONTEXT {
    KGEN_DOC* document = nullptr;
    DNODE* current_node = nullptr;
    LAYER* current_layer = nullptr;
    FIELD* current_field = nullptr;   // the document's current field, none made
    bool has_selection = false;
    bool cache_refresh_pending = false;
    DMATRIX view;                     // world to client
    DRECT world_rect;                 // the world the client area shows (y up)
    // Display switches of the preferences.
    bool field_box = true;
    bool tab_stops = true;
    bool hard_return = true;
    bool safe_title = true;
    bool text_cursor = true;
    bool ibeam = true;
    DRECT safe_rect;
    double world_height = 0.0;
};

class MARKER_LIST {
public:
    explicit MARKER_LIST(MARKER_VIEW* view);
    ~MARKER_LIST();
    MARKER_LIST(const MARKER_LIST&) = delete;
    MARKER_LIST& operator=(const MARKER_LIST&) = delete;

    MARKER_VIEW* View() const { return m_view; }

    // The marker that stays in the list for the given one: itself, or an equivalent
    // reusable one already there (the given one is then let go by the caller). Null for
    // none or while the debug option "markers" is off. A marker that another view's list
    // holds is given back as it is, not taken (a node keeps one marker of a kind).
    MARKER* Add(MARKER* marker);
    // Claims the markers of every node of the view's document again and works out the
    // stale area. Skipped while a sequence or effect plays.
    void Refresh();
    // Erases the markers no longer in use (and the selection handles, so that they can
    // be drawn last again) and drops them from the list. With a rectangle the caller is
    // about to paint the picture over it: the markers there count as not drawn, and stale
    // ones wholly inside it are left for the picture to cover. False when the view could
    // not paint.
    bool EraseStale(const INT_RECT* rect);
    // Draws the markers that are not on the screen yet or that the stale area or the
    // rectangle (widened by 4 pixels) touches; the selection handles last. The count of
    // markers drawn.
    int Draw(const INT_RECT* rect);
    // Every marker lets go of the list; the list empties (nothing is erased).
    void Clear();
    // The selection-handle marker that is (or is not) in use; null when none.
    MA_HANDLE* FindHandles(bool in_use) const;

    // The union of the pixel bounds of the markers on the screen but no longer in use.
    const INT_RECT& StaleArea() const { return m_stale; }
    // What the next EraseStale and Draw will paint: the stale area and the bounds of the
    // markers not yet drawn.
    INT_RECT PendingArea() const;
    // The area a caller is about to paint the picture over, widened by the stale markers
    // that reach out of it, as long as it stays within twice its size: painting their few
    // pixels more with the area costs less than copying the picture back under each.
    INT_RECT WithStaleAround(const INT_RECT& area) const;
    int Count() const { return int(m_markers.size()); }
    MARKER* At(int index) const { return m_markers[size_t(index)]; }

    // The refresh's snapshot of the document and the preferences (Refresh takes it; the
    // node pointers in it are meant for the refresh only).
    const MARKER_CONTEXT& Context() const { return m_context; }
    void TakeContext();
    bool Enabled() const { return m_enabled; }
    // The pictures of symbols the list's markers copy onto the view (marker_draw.h).
    marker_draw::SYMBOL_PICTURES& Symbols();

private:
    void Remove(MARKER* marker);
    void ComputeStaleArea();
    void Painted(const INT_RECT& area);
    // Asks the run of letters without children that starts at the letter; returns the
    // node the refresh goes on with.
    KNODE* AskLetters(LETTER* first, const KNODE* root);

    MARKER_VIEW* m_view = nullptr;   // not owned
    // Counted: each element holds one reference. Reusable markers stand at the head.
    std::deque<MARKER*> m_markers;
    INT_RECT m_stale;
    MARKER_CONTEXT m_context;
    // The world rectangle of the last view matrix and client area that could be inverted.
    bool m_world_known = false;
    DMATRIX m_world_view;
    INT_RECT m_world_client;
    DRECT m_world_rect;
    bool m_enabled = true;
    INT_RECT m_painted;
    // The parents of letters that held a marker after the last refresh, and those of this
    // one: the letters of other parents are not asked while they cannot show one.
    std::vector<const KNODE*> m_letter_parents;
    std::vector<const KNODE*> m_letter_parents_next;
    std::unique_ptr<marker_draw::SYMBOL_PICTURES> m_symbols;
};
