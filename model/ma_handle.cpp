/*
 * Shows the selection handles, finds what the mouse is over and turns a drag into transform
 * changes. ForNode picks the box and parameters, UpdateScreen places the handle squares for a
 * view, and Draw stores the arrow mode that HitTest, GetCursor and Drag then work with. HitTest
 * keeps its code for the cursor and the drag, and Drag computes a result from the press point
 * before it swaps the outline on screen. Drawing is exclusive-or, so Draw, Erase and Drag share a
 * record of what is visible. The last part makes the mouse cursors, some of them drawn by hand.
 */
#include "model/ma_handle.h"

#include "core/rescalable.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/marker_draw.h"
#include "geometry/tform.h"
#include "model/model_registrations.h"

#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

IMPLEMENT_MARKER_CLASS(MA_HANDLE, MARKER, "mhan")

using namespace marker_draw;

namespace
{
// A drag value to the nearest hundredth, halves away from zero (std::round rounds them
// so); a value that is not finite gives 0.
double hundredths(double value)
{
    // For example, 0.125 becomes 0.13 and -0.125 becomes -0.13.
    if (!std::isfinite(value))
        return 0.0;
    const double scaled = std::round(value * 100.0) / 100.0;
    // Multiplying by 100 can overflow for a huge finite value such as 1e307; the value is then
    // returned unrounded instead of as infinity.
    return std::isfinite(scaled) ? scaled : value;
}

bool moves(int hit)
{
    // This test and the two below depend on the numbering of HIT: edges 1 to 4, corners 5 to 8,
    // side middles 9 to 12, inside 13. Renumbering the codes would change what a drag does.
    return (hit >= MA_HANDLE::hit_left && hit <= MA_HANDLE::hit_right) || hit == MA_HANDLE::hit_inside;
}

bool corner(int hit)
{
    return hit >= MA_HANDLE::hit_top_left && hit <= MA_HANDLE::hit_bottom_left;
}

bool middle(int hit)
{
    return hit >= MA_HANDLE::hit_top_middle && hit <= MA_HANDLE::hit_left_middle;
}

// Scales the parameters by the factors about a point of the local rectangle: the scales
// multiply, and origin and translation move together so that the point stays where it was.
void scale_about(XFORM_PARAMS& params, double fx, double fy, const DPOINT& fixed)
{
    // Must be taken before the scales change. If scaling then carries the point from x 10 to x 15,
    // -5 is added to both ox and tx, which brings it back to 10.
    const DPOINT before = fixed.Transformed(params.ToMatrix());
    params.sx *= fx;
    params.sy *= fy;
    const DPOINT after = fixed.Transformed(params.ToMatrix());
    params.ox += before.x - after.x;
    params.tx += before.x - after.x;
    params.oy += before.y - after.y;
    params.ty += before.y - after.y;
}

// The checkerboard that inverts every other pixel of a handle square.
QBrush checker_brush()
{
    QImage pattern(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y) {
        // The two bit patterns alternate by row, so neighbouring pixels differ both ways. In
        // exclusive-or a white pixel inverts the screen and a black one leaves it alone.
        const unsigned bits = y % 2 == 0 ? 0x55u : 0xAAu;
        for (int x = 0; x < 8; ++x)
            pattern.setPixel(x, y, (bits >> (7 - x)) & 1u ? 0xFFFFFFFFu : 0xFF000000u);
    }
    return QBrush(pattern);
}
} // namespace

// The base receives the parameters and pivot combined into one matrix. They are also kept apart,
// because Drag changes the parameters and has to combine them with the pivot again. Until the
// first drag, DraggedParams equals Params.
MA_HANDLE::MA_HANDLE(const DRECT& local, const XFORM_PARAMS& params, const DMATRIX& pivot, bool highlight,
                     bool outline)
    : MARKER(&kclass_MA_HANDLE, local, params.ToMatrix().Product(pivot), highlight, false), m_params(params),
      m_dragged(params), m_pivot(pivot), m_outline(outline ? 1 : 0)
{
}

MA_HANDLE* MA_HANDLE::ForNode(DNODE* node)
{
    const DNODE* parent = as_dnode(node->GetParent());
    const DMATRIX parent_world = parent ? parent->WorldMatrix() : DMATRIX();
    auto* field = dynamic_cast<FIELD*>(node);
    // A field that is itself selected skips this branch and is handled like any other layer, with
    // its whole box.
    if (field && !field->IsSelected()) {
        LETTER* first = field->GetFirstSelectedLetter();
        if (!first)
            return nullptr;
        DRECT box;
        bool any = false;
        // Starts at the first selected letter and passes over unselected ones, yet the joined box
        // covers the gap: letters from 0 to 10 and from 20 to 35 give a box from 0 to 35. Y runs
        // upwards, so the top takes the larger value and the bottom the smaller.
        for (LETTER* at = first; at; at = at->GetNextLetter()) {
            if (!at->IsSelected())
                continue;
            DRECT bounds;
            at->GetParentBounds(bounds);
            // The first box is taken as it is, so that the default rectangle does not get merged
            // into the union.
            if (!any)
                box = bounds;
            else
                box = DRECT(std::min(box.left, bounds.left), std::max(box.top, bounds.top),
                            std::max(box.right, bounds.right), std::min(box.bottom, bounds.bottom));
            any = true;
        }
        XFORM_PARAMS params;
        // Only the origin is set, and the other parameters keep their defaults. This origin is the
        // point a rotation turns about and where the centre mark is drawn.
        params.ox = first->GetPlacedX(true);
        params.oy = first->GetPlacedY(true);
        return new MA_HANDLE(box, params, field->WorldMatrix(), false, false);
    }
    const TFORM* xform = node->GetTform(false);
    return new MA_HANDLE(node->GetBox(), xform ? xform->Values() : XFORM_PARAMS(), parent_world, node->IsSelected(),
                         field == nullptr);
}

bool MA_HANDLE::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    // Has to come first, because the cast below relies on it to turn away objects of other
    // classes.
    if (!MARKER::IsEquivalent(other))
        return false;
    const auto* handle = static_cast<const MA_HANDLE*>(other);
    return handle->m_params == m_params && handle->m_pivot.NearlyEquals(m_pivot) && handle->m_outline == m_outline;
}

void MA_HANDLE::UpdateScreen(const DMATRIX& view)
{
    // The base call comes first, since the lines below adjust m_bounds and use m_screen_matrix.
    MARKER::UpdateScreen(view);
    m_view = view;
    m_bounds = INT_RECT(m_bounds.left - 6, m_bounds.top - 6, m_bounds.right + 2, m_bounds.bottom + 2);
    // d: five client pixels as a world distance at the view's scale.
    DMATRIX back = view;
    // Stays 0 when the view cannot be inverted. At two pixels per world unit, five pixels give a d
    // of 2.5.
    double d = 0.0;
    if (back.Invert()) {
        DPOINT five(5.0, 0.0);
        five.TransformVector(back);
        d = std::hypot(five.x, five.y);
    }
    const DRECT& r = m_local_rect;
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    // Handles lie d outside the box, but at least 3d from its centre, so they do not crowd
    // together on a small one. For a box from 0 to 2d, left is min(-d, -2d) = -2d and right is
    // max(3d, 4d) = 4d.
    const double left = std::min(r.left - d, cx - 3.0 * d), right = std::max(r.right + d, cx + 3.0 * d);
    const double top = std::max(r.top + d, cy + 3.0 * d), bottom = std::min(r.bottom - d, cy - 3.0 * d);
    // Listed in the order of HANDLE, because m_handles is indexed by those names elsewhere.
    const DPOINT at[handle_count] = {{left, top},    {cx, top},       {right, top},   {left, cy},
                                     {right, cy},    {left, bottom},  {cx, bottom},   {right, bottom}};
    for (int i = 0; i < handle_count; ++i) {
        const IPOINT p = marker_screen_point(at[i], m_screen_matrix);
        m_handles[i] = INT_RECT(p.x - 4, p.y - 4, p.x + 4, p.y + 4);
    }
    // The origin is already in the pivot's space, so it goes through pivot and view without the
    // object's own matrix.
    m_centre = marker_screen_point(DPOINT(m_params.ox, m_params.oy), m_pivot.Product(view));
}

INT_RECT MA_HANDLE::PaintArea() const
{
    // Takes in all eight squares and the centre mark whatever the mode. The outline counts only
    // while it is drawn, so the area must be taken before an erase to include the old one.
    INT_RECT area = PixelBounds();
    for (const INT_RECT& handle : m_handles)
        area.UnionWith(handle);
    area.UnionWith(INT_RECT(m_centre.x - 4, m_centre.y - 4, m_centre.x + 5, m_centre.y + 5));
    if (m_outline_drawn)
        area.UnionWith(INT_RECT(m_last_outline.GetBounds().left, m_last_outline.GetBounds().top,
                                m_last_outline.GetBounds().right + 1, m_last_outline.GetBounds().bottom + 1));
    return area;
}

// For modes 0 to 3 these are the same handles that HitTest answers for, so the two must be changed
// together. An unknown mode shows none.
bool MA_HANDLE::Shows(int mode, int handle)
{
    switch (mode) {
    case 0:
    case 1: return true;
    case 2: return handle == top_right;
    case 3: return handle == top_middle || handle == middle_left || handle == middle_right || handle == bottom_middle;
    default: return false;
    }
}

void MA_HANDLE::InvertHandles(QPainter& painter, int mode, const INT_RECT& clip) const
{
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(Qt::NoPen);
    const QBrush checker = checker_brush();
    for (int i = 0; i < handle_count; ++i) {
        if (!Shows(mode, i))
            continue;
        // A copy is cut to the clip and the stored square stays whole. The checker is laid out
        // from the brush origin and not from the square, so cutting does not shift the pattern.
        INT_RECT square = m_handles[i];
        if (square.IntersectWith(clip))
            painter.fillRect(QRect(square.left, square.top, square.Width(), square.Height()), checker);
    }
    // The centre mark, circles of radius 1 and 3, belongs to the rotation mode. It is drawn whole
    // as soon as it meets the clip, whereas the squares are cut to it.
    if (mode == 2 && meets(INT_RECT(m_centre.x - 4, m_centre.y - 4, m_centre.x + 5, m_centre.y + 5), clip)) {
        QPen pen = solid_white();
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPoint(m_centre.x, m_centre.y), 1, 1);
        painter.drawEllipse(QPoint(m_centre.x, m_centre.y), 3, 3);
    }
    painter.restore();
}

void MA_HANDLE::DrawOutline(QPainter& painter, const QUAD& quad, bool dotted, const INT_RECT& clip) const
{
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(dotted ? dotted_white() : solid_white());
    painter.setBrush(Qt::NoBrush);
    outline(painter, quad, clip);
    painter.restore();
}

void MA_HANDLE::Draw(QPainter& painter, const INT_RECT& clip)
{
    if (m_bounds.IsEmpty())
        return;
    // The mode is stored here and reused by HitTest, GetCursor and Drag, so a change of arrow mode
    // reaches them with the next draw that gets this far.
    m_tool_mode = uint32_t(marker_host_link().ArrowMode());
    // Drawing twice in exclusive-or would hide the handles, hence the flag. The mode and clip are
    // noted so that Erase can repeat exactly this drawing.
    if (!m_handles_shown) {
        InvertHandles(painter, int(m_tool_mode), clip);
        m_handles_shown = 1;
        m_shown_mode = m_tool_mode;
        m_shown_clip = clip;
    }
    // A layer that is highlighted gets a solid outline and selected letters get a dotted one. A
    // selected text field, with highlight on and m_outline 0, gets none.
    if (!m_outline_drawn && !(m_outline == 0 && Highlight())) {
        const bool dotted = !Highlight();
        DrawOutline(painter, m_quad, dotted, clip);
        m_last_outline = m_quad;
        m_outline_dotted = dotted ? 1 : 0;
        m_outline_drawn = 1;
        m_outline_clip = clip;
    }
    m_drawn = 1;
}

// The clip passed in is not used: the pixels to restore are those of the earlier draw, with its
// mode, outline and clip. The handle squares are not remembered separately, so erase before
// UpdateScreen moves them.
void MA_HANDLE::Erase(QPainter& painter, const INT_RECT&)
{
    if (m_handles_shown) {
        InvertHandles(painter, int(m_shown_mode), m_shown_clip);
        m_handles_shown = 0;
    }
    if (m_outline_drawn) {
        DrawOutline(painter, m_last_outline, m_outline_dotted != 0, m_outline_clip);
        m_outline_drawn = 0;
    }
    m_drawn = 0;
}

int MA_HANDLE::HitTest(const IPOINT& point)
{
    const int mode = int(m_tool_mode);
    const auto on = [&](int handle) {
        // The sensitive area is larger than the drawn square. Its left and top edges count as
        // inside, its right and bottom edges do not.
        const INT_RECT near = inflated(m_handles[handle], 8);
        return point.x >= near.left && point.x < near.right && point.y >= near.top && point.y < near.bottom;
    };
    const auto hit = [&](int code) {
        m_hit = uint32_t(code);
        return code;
    };
    // Tested first, as it is the one handle that modes 0, 1 and 2 share. Where enlarged areas
    // overlap, the earlier test wins, so corners go before side middles.
    if (mode != 3 && on(top_right))
        return hit(hit_top_right);
    if (mode != 2 && mode != 3) {
        if (on(top_left))
            return hit(hit_top_left);
        if (on(bottom_left))
            return hit(hit_bottom_left);
        if (on(bottom_right))
            return hit(hit_bottom_right);
    }
    if (mode != 2) {
        if (on(top_middle))
            return hit(hit_top_middle);
        if (on(bottom_middle))
            return hit(hit_bottom_middle);
        if (on(middle_left))
            return hit(hit_left_middle);
        if (on(middle_right))
            return hit(hit_right_middle);
    }
    // This mode works with the four side middles alone, so the box itself gives no hit and cannot
    // be dragged.
    if (mode == 3)
        return hit(hit_none);
    DMATRIX back = m_screen_matrix;
    if (!back.Invert())
        return hit(hit_none);
    const DPOINT local = DPOINT(point.x, point.y).Transformed(back);
    // The edges are caught within 2 percent of the world height, measured in local units. If that
    // is 0.2, a point 0.15 inside the left edge hits the edge and one 0.3 inside hits the
    // interior.
    const double t = 0.02 * world_height();
    const DRECT& r = m_local_rect;
    // Sorted, so the comparisons also hold for a rectangle whose sides are swapped.
    const double left = std::min(r.left, r.right), right = std::max(r.left, r.right);
    const double bottom = std::min(r.top, r.bottom), top = std::max(r.top, r.bottom);
    const bool across = local.x >= left && local.x <= right;
    const bool up = local.y >= bottom && local.y <= top;
    // Edges are tested before the interior, and near a corner the left edge wins over the top one.
    if (std::fabs(local.x - left) <= t && up)
        return hit(hit_left);
    if (std::fabs(local.y - top) <= t && across)
        return hit(hit_top);
    if (std::fabs(local.x - right) <= t && up)
        return hit(hit_right);
    if (std::fabs(local.y - bottom) <= t && across)
        return hit(hit_bottom);
    // Widened by the tolerance, which also catches points just off a corner: they lie outside both
    // spans and so fail all the edge tests above.
    if (local.x >= left - t && local.x <= right + t && local.y >= bottom - t && local.y <= top + t)
        return hit(hit_inside);
    return hit(hit_none);
}

int MA_HANDLE::GetCursor(bool want_default) const
{
    const int code = int(m_hit);
    switch (m_tool_mode) {
    case 0:
    case 1:
        if (moves(code))
            return cursor_move;
        if (code == hit_top_left || code == hit_bottom_right)
            return cursor_size_nwse;
        if (code == hit_top_right || code == hit_bottom_left)
            return cursor_size_nesw;
        if (code == hit_top_middle || code == hit_bottom_middle)
            return cursor_size_ns;
        if (code == hit_right_middle || code == hit_left_middle)
            return cursor_size_we;
        break;
    case 2:
        if (moves(code))
            return cursor_rotate;
        if (code == hit_top_right)
            return cursor_skew;
        break;
    case 3:
        if (code == hit_top_middle || code == hit_bottom_middle)
            return cursor_leading;
        if (code == hit_right_middle || code == hit_left_middle)
            return cursor_kern;
        break;
    default: break;
    }
    // Reached for no hit, and also for a code the current mode has no cursor for, such as a corner
    // in mode 3 set through SetHitCode.
    return want_default ? cursor_default : cursor_arrow;
}

DPOINT MA_HANDLE::ToWorld(const IPOINT& point) const
{
    const DPOINT client(point.x, point.y);
    // The owner's view converts the point when there is one; otherwise the matrix kept by the last
    // UpdateScreen is inverted. If that fails, the default point is returned.
    if (m_owner && m_owner->View())
        return m_owner->View()->ClientToWorld(client);
    DMATRIX back = m_view;
    return back.Invert() ? client.Transformed(back) : DPOINT();
}

void MA_HANDLE::Drag(const IPOINT& start, const IPOINT& current, bool constrain)
{
    // Each step starts again from the original parameters, so the result is the whole change since
    // the press and rounding does not build up from step to step.
    m_result = DRAG_RESULT();
    m_dragged = m_params;
    const int mode = int(m_tool_mode), code = int(m_hit);
    DMATRIX to_pivot = m_pivot, to_local = m_object_matrix;
    const bool pivot_ok = to_pivot.Invert() != 0, local_ok = to_local.Invert() != 0;
    const DPOINT a_world = ToWorld(start), b_world = ToWorld(current);
    // Moves and angles are measured in the pivot's space, scaling in the object's own. If a matrix
    // cannot be inverted, both of its points get the same default, so the difference is zero.
    const DPOINT a = pivot_ok ? a_world.Transformed(to_pivot) : DPOINT();
    const DPOINT b = pivot_ok ? b_world.Transformed(to_pivot) : DPOINT();
    const DPOINT al = local_ok ? a_world.Transformed(to_local) : DPOINT();
    const DPOINT bl = local_ok ? b_world.Transformed(to_local) : DPOINT();
    const DRECT& r = m_local_rect;
    const double w = r.Width(), h = r.Height();
    const double dx = bl.x - al.x, dy = bl.y - al.y;
    // One axis: the dragged side's factor (never below 0), the opposite side fixed.
    const auto one_axis = [&] {
        // With a height of 100, the top handle dragged up by 50 gives (100 + 50) / 100 = 1.5 with
        // the bottom fixed. The bottom handle dragged down by 50 has dy = -50 and also gives 1.5,
        // with the top fixed. A zero size keeps factor 1 and avoids the division.
        double fx = 1.0, fy = 1.0;
        DPOINT fixed(r.left, r.bottom);
        switch (code) {
        case hit_top_middle: fy = h != 0.0 ? (h + dy) / h : 1.0; break;
        case hit_bottom_middle: fy = h != 0.0 ? (h - dy) / h : 1.0; fixed = DPOINT(r.left, r.top); break;
        case hit_right_middle: fx = w != 0.0 ? (w + dx) / w : 1.0; break;
        case hit_left_middle: fx = w != 0.0 ? (w - dx) / w : 1.0; fixed = DPOINT(r.right, r.bottom); break;
        default: break;
        }
        m_result.scale_x = hundredths(std::max(fx, 0.0));
        m_result.scale_y = hundredths(std::max(fy, 0.0));
        scale_about(m_dragged, m_result.scale_x, m_result.scale_y, fixed);
    };
    if (mode == 0 || mode == 1) {
        if (moves(code)) {
            double mx = b.x - a.x, my = b.y - a.y;
            // With constrain, grabbing the left or right edge moves sideways only and grabbing the
            // top or bottom edge moves up and down only. A drag from the inside stays free.
            if (constrain && (code == hit_left || code == hit_right))
                my = 0.0;
            if (constrain && (code == hit_top || code == hit_bottom))
                mx = 0.0;
            m_result.move_x = hundredths(mx);
            m_result.move_y = hundredths(my);
            // Origin and translation take the same shift, so the rotation centre travels with the
            // object.
            m_dragged.ox += m_result.move_x;
            m_dragged.tx += m_result.move_x;
            m_dragged.oy += m_result.move_y;
            m_dragged.ty += m_result.move_y;
        } else if (corner(code)) {
            double nw = w, nh = h;
            DPOINT fixed;
            switch (code) {
            case hit_top_left: nw = w - dx; nh = h + dy; fixed = DPOINT(r.right, r.bottom); break;
            case hit_top_right: nw = w + dx; nh = h + dy; fixed = DPOINT(r.left, r.bottom); break;
            case hit_bottom_right: nw = w + dx; nh = h - dy; fixed = DPOINT(r.left, r.top); break;
            default: nw = w - dx; nh = h - dy; fixed = DPOINT(r.right, r.top); break;
            }
            // Dragging a corner to or past either opposite side leaves both factors at 0, so the
            // object collapses instead of being mirrored. For a 100 by 50 box, the top right
            // corner dragged by 50 and 10 gives 1.5 and 1.2; constrain takes the larger, 1.5, for
            // both.
            double fx = 0.0, fy = 0.0;
            if (w == 0.0 || h == 0.0) {
                // A box without width or height has no size to scale.
                fx = fy = 1.0;
            } else if (nw > 0.0 && nh > 0.0) {
                fx = nw / w;
                fy = nh / h;
                if (constrain)
                    fx = fy = std::max(fx, fy);
            }
            m_result.scale_x = hundredths(fx);
            m_result.scale_y = hundredths(fy);
            scale_about(m_dragged, m_result.scale_x, m_result.scale_y, fixed);
        } else if (middle(code)) {
            one_axis();
        }
    } else if (mode == 2) {
        if (moves(code)) {
            const DPOINT origin(m_params.ox, m_params.oy);
            // The angle is taken at the original origin, from the press point to the current
            // point, and added to the rotation the object had.
            m_result.rotation = hundredths(origin.AngleTo(a, b));
            m_dragged.rz += m_result.rotation;
        } else if (code == hit_top_right) {
            // The skew pivots on the bottom left corner, which stays in place.
            const DPOINT fixed(r.left, r.bottom);
            const DPOINT pivot = fixed.Transformed(m_params.ToMatrix());
            // The points are passed in the opposite order to the rotation's, from the current
            // point back to the press.
            m_result.shear = hundredths(pivot.AngleTo(b, a));
            m_dragged.kxy += m_result.shear;
            const DPOINT after = fixed.Transformed(m_dragged.ToMatrix());
            const double mx = pivot.x - after.x, my = pivot.y - after.y;
            // Close to a right angle the skew makes this correction enormous. It is then left out,
            // and the shear alone is applied.
            if (std::fabs(mx) < world_width() && std::fabs(my) < world_height()) {
                m_dragged.ox += mx;
                m_dragged.tx += mx;
                m_dragged.oy += my;
                m_dragged.ty += my;
            }
        }
    } else if (mode == 3 && middle(code)) {
        one_axis();
        // The scales from one_axis shape the rubber band, while size carries the plain distance in
        // the pivot's space: pulling the top handle up by 3 gives 3.
        m_result.size = hundredths(code == hit_top_middle || code == hit_bottom_middle ? b.y - a.y : b.x - a.x);
    }

    // The rubber band: the last outline and the handles go, the dragged outline comes.
    QUAD dragged;
    const DMATRIX screen = m_dragged.ToMatrix().Product(m_pivot).Product(m_view);
    const DPOINT corners[4] = {{r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
    for (int i = 0; i < 4; ++i)
        dragged.p[i] = marker_screen_point(corners[i], screen);
    MARKER_VIEW* view = m_owner ? m_owner->View() : nullptr;
    QPainter* painter = view ? view->MarkerPainter() : nullptr;
    // By now the result and the dragged parameters are complete, so a drag without a painter can
    // still be read; just the drawing is skipped.
    if (!painter)
        return;
    const INT_RECT client = view->ClientRect();
    // Taken before the erase and joined with the area after the new drawing, so that the old and
    // new outlines are both reported as painted.
    INT_RECT area = PaintArea();
    Erase(*painter, client);
    DrawOutline(*painter, dragged, false, client);
    // The same record that Draw fills, so the Erase of the next step or of EndDrag removes this
    // outline. The handles stay hidden meanwhile, as their flag is now clear.
    m_last_outline = dragged;
    m_outline_dotted = 0;
    m_outline_drawn = 1;
    m_outline_clip = client;
    area.UnionWith(PaintArea());
    view->MarkersPainted(area);
}

void MA_HANDLE::EndDrag()
{
    MARKER_VIEW* view = m_owner ? m_owner->View() : nullptr;
    QPainter* painter = view ? view->MarkerPainter() : nullptr;
    if (!painter)
        return;
    // Must precede Erase, which clears the outline flag and would leave the rubber band out of the
    // area.
    const INT_RECT area = PaintArea();
    Erase(*painter, view->ClientRect());
    view->MarkersPainted(area);
}

// ---------------------------------------------------------------------------------------
// Cursors

namespace
{
// The strokes of the cursors the system has none for, on a 32 x 32 grid.
struct STROKE {
    int x1, y1, x2, y2;
};
constexpr STROKE rotate_strokes[] = {{24, 8, 24, 14}, {24, 14, 18, 14}};   // and an arc
// The first four strokes form a slanted box, the last two an arrow above it with half a head.
constexpr STROKE skew_strokes[] = {{10, 22, 22, 22}, {22, 22, 26, 10}, {26, 10, 14, 10},
                                   {14, 10, 10, 22}, {4, 5, 28, 5},     {28, 5, 25, 2}};
// Two level bars with a double-headed upright arrow between them; the kern strokes below are the
// same idea turned on its side.
constexpr STROKE leading_strokes[] = {{6, 9, 26, 9},    {6, 23, 26, 23},  {16, 11, 16, 21}, {13, 14, 16, 11},
                                      {19, 14, 16, 11}, {13, 18, 16, 21}, {19, 18, 16, 21}};
constexpr STROKE kern_strokes[] = {{9, 6, 9, 26},     {23, 6, 23, 26},  {11, 16, 21, 16}, {14, 13, 11, 16},
                                   {14, 19, 11, 16}, {18, 13, 21, 16}, {18, 19, 21, 16}};

// Black strokes with a white rim, hot spot in the middle.
template <size_t N>
QCursor drawn_cursor(const STROKE (&strokes)[N], bool arc = false)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is turned into a pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The whole figure is drawn in wide white and then again in thin black. Doing both pens
        // stroke by stroke would let the white of a later stroke cover the black of an earlier
        // one.
        for (const QPen& pen : {QPen(Qt::white, 3), QPen(Qt::black, 1)}) {
            painter.setPen(pen);
            // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock.
            // The arc starts at 30 degrees and spans 300, leaving a gap of 60 on the right, with
            // the arrowhead strokes at its upper end.
            if (arc)
                painter.drawArc(QRect(7, 7, 18, 18), 30 * 16, 300 * 16);
            for (const STROKE& s : strokes)
                painter.drawLine(s.x1, s.y1, s.x2, s.y2);
        }
    }
    return QCursor(QPixmap::fromImage(image), 16, 16);
}
} // namespace

QCursor handle_cursor_shape(int cursor)
{
    switch (cursor) {
    case MA_HANDLE::cursor_move: return QCursor(Qt::SizeAllCursor);
    case MA_HANDLE::cursor_size_nwse: return QCursor(Qt::SizeFDiagCursor);
    case MA_HANDLE::cursor_size_nesw: return QCursor(Qt::SizeBDiagCursor);
    case MA_HANDLE::cursor_size_ns: return QCursor(Qt::SizeVerCursor);
    case MA_HANDLE::cursor_size_we: return QCursor(Qt::SizeHorCursor);
    case MA_HANDLE::cursor_rotate: return drawn_cursor(rotate_strokes, true);
    case MA_HANDLE::cursor_skew: return drawn_cursor(skew_strokes);
    case MA_HANDLE::cursor_leading: return drawn_cursor(leading_strokes);
    case MA_HANDLE::cursor_kern: return drawn_cursor(kern_strokes);
    // Both fallback codes and unknown values end here, so cursor_default and cursor_arrow look the
    // same.
    default: return QCursor(Qt::ArrowCursor);
    }
}

void register_ma_handle_classes()
{
    register_class_MA_HANDLE();
}
