// The mouse side of the title view: a click places the text cursor or selects a layer,
// a drag selects text or draws the rubber band of a drawing tool that becomes a new
// field, rectangle or ellipse.
#include "editviews/titleview/kgen_view.h"

#include "core/math_builtins.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "editviews/style/style_view.h"
#include "editviews/titleview/kgen_view_press.h"
#include "editviews/titleview/view_commands.h"
#include "editviews/titleview/view_input.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/ma_handle.h"
#include "shell/checkpoint.h"
#include "shell/message_policy.h"
#include "pixels/video_raster.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace
{
// "select": what.
enum : int32_t { select_word = 23, select_row = 24, select_nomore = 27, select_more = 28 };
// Commands from a handle drag act on the selection.
constexpr int32_t what_selected_scope = 31;
// The command takes world x and y and then a flag: 1 selects up to that place, 0 just moves the
// cursor there.
constexpr int32_t cursor_nearest = 19;
// Client points become world points on a grid of this many steps per power of ten of the
// world height.
constexpr int32_t world_grid_steps = 10000;

// The auto_size of new text fields from the preference default_scaling: off, scale to fit,
// shrink to fit (1, 2, 3); any other value is off.
int32_t field_auto_size()
{
    // Missing preferences count as 0 and so as off. The field's numbers lie one above the
    // preference's: 1 becomes 2 and 2 becomes 3.
    const PREFERENCE* preference = GetPreferences();
    switch (preference ? preference->default_scaling : 0) {
    case 1: return 2;
    case 2: return 3;
    default: return 1;
    }
}

// The event handlers below run their work through this, because an exception must not pass through
// Qt's event loop. A std::exception is reported and the handler then returns normally.
template <class FUNCTION>
void reported(FUNCTION&& function)
{
    try {
        function();
    } catch (const std::exception& error) {
        process_message_exception(&error, 0, false);
    }
}
} // namespace


DPOINT KGEN_VIEW::ClientToWorld(const QPoint& point) const
{
    // The two directions round differently, this one to the world grid and WorldToClient to whole
    // pixels, so a point sent there and back need not return to exactly the same place.
    const DPOINT world = DPOINT(point.x(), point.y()).Transformed(m_client_to_world);
    return DPOINT(round_to_line_grid(world.x, world_grid_steps), round_to_line_grid(world.y, world_grid_steps));
}

QPoint KGEN_VIEW::WorldToClient(const DPOINT& point) const
{
    const DPOINT client = point.Transformed(m_world_to_client);
    return QPoint(int(std::lround(client.x)), int(std::lround(client.y)));
}

// ---------------------------------------------------------------------------------------
// Events

void KGEN_VIEW::mousePressEvent(QMouseEvent* event)
{
    // An ignored event goes on to the parent widget, so other buttons stay free for it.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    reported([&] { OnLButtonDown(event->position().toPoint(), event->modifiers()); });
}

void KGEN_VIEW::mouseMoveEvent(QMouseEvent* event)
{
    // For a move, Qt reports the held buttons in buttons(), while button() is empty. Moves also
    // come here without a press, as the cursor shape depends on them.
    reported([&] {
        OnMouseMove(event->position().toPoint(), event->modifiers(), (event->buttons() & Qt::LeftButton) != 0);
    });
}

void KGEN_VIEW::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    reported([&] { OnLButtonUp(event->position().toPoint()); });
}

void KGEN_VIEW::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Qt sends this event in place of the second press, so OnLButtonDown does not run for that
    // click. A third click comes as an ordinary press again, and that is where the triple click is
    // recognised.
    reported([&] { OnLButtonDblClk(event->position().toPoint()); });
}

// ---------------------------------------------------------------------------------------
// Button down and moves

void KGEN_VIEW::OnLButtonDown(const QPoint& point, Qt::KeyboardModifiers modifiers)
{
    KGEN_DOC* document = Document();
    if (!document)
        return;
    // A new press ends the keeping of a selection for the next typed key.
    m_selection_kept = false;
    // The third click of a triple click selects the row.
    if (m_double_click_tick != 0 && tick_count_ms() - m_double_click_tick < QApplication::doubleClickInterval()) {
        // The tick is cleared so that a fourth click is an ordinary press. With an interval of 400
        // ms, a double click at 1000 and a press at 1300 select the row. No drag is started, so
        // the release that follows does nothing.
        m_double_click_tick = 0;
        run_view_command(u"select", {K_ARG(int32_t(select_row))});
        RefreshNow();
        return;
    }
    m_press_point = point;
    m_last_point = point;
    m_drag_state = drag_pressed;
    // The band starts without width or height. DrawRubberBand skips an empty band, so the erasing
    // call of the first move leaves no mark.
    m_rubber = INT_RECT(point.x(), point.y(), point.x(), point.y());
    m_rubber_drawn = false;
    // Tool 0 is the selecting tool. With a drawing tool the old selection is dropped and the press
    // only marks where the band begins.
    if (view_current_tool() == 0)
        SelectToolPress(point, (modifiers & Qt::ControlModifier) != 0);
    else
        document->SelectAll(false);
}

void KGEN_VIEW::SelectToolPress(const QPoint& point, bool ctrl)
{
    // A press ends in one of three ways: on a handle, on a layer, or in text. Only the last sets
    // m_anchor, and OnMouseMove and FinishSelectTool go by that to tell a text selection from a
    // handle drag.
    KGEN_DOC* document = Document();
    // A press on a selection handle starts the handle's drag and nothing else.
    if (MA_HANDLE* handle = GetHandleMarker(); handle && handle->HitTest(IPOINT(point.x(), point.y())) != 0)
        return;
    const DPOINT world = ClientToWorld(point);
    // An earlier click's layer must be forgotten here, or Esc would later go to a place that this
    // press has nothing to do with.
    m_clicked_layer = nullptr;
    if (ctrl)
        run_view_command(u"select", {K_ARG(int32_t(select_more))});
    DNODE* hit = document->HitTest(world, nullptr, nullptr, true, false);
    // A locked layer is not selected; the press then goes on to place the text cursor. With Ctrl,
    // selecting more is switched on before the layer command and off right after it, so that the
    // layer is added to the selection.
    if (auto* layer = dynamic_cast<LAYER*>(hit); layer && !layer->IsLocked()) {
        run_view_command(u"layer_select", {K_ARG(int32_t(0)), K_ARG(int32_t(document->GetLayerNumber(layer)))});
        if (ctrl)
            run_view_command(u"select", {K_ARG(int32_t(select_nomore))});
        // A click in a text's free space over a panel selects the panel; Esc goes on to
        // the text there.
        if (!dynamic_cast<FIELD*>(layer)) {
            m_clicked_layer = layer;
            m_clicked_point = world;
        }
        RefreshNow();
        return;
    }
    // The field is noted before the command moves the cursor. If the press led into another field,
    // valid is set, and ExtendTextSelection then restores the anchor and stops: such a press
    // places the cursor, but dragging from it selects nothing.
    FIELD* field_before = document->GetCurrentField(KGEN_DOC::field_look);
    run_view_command(u"text_cursor", {K_ARG(cursor_nearest), K_ARG(world.x), K_ARG(world.y), K_ARG(int32_t(0))});
    AnchorSelection();
    if (m_anchor && document->GetCurrentField(KGEN_DOC::field_look) != field_before)
        m_anchor->valid = true;
    RefreshNow();
}

void KGEN_VIEW::OnMouseMove(const QPoint& point, Qt::KeyboardModifiers modifiers, bool pressed)
{
    if (m_drag_state == drag_cancelled)
        return;
    // Ctrl is read anew at each move, so it can be pressed or let go during a drag. The release
    // has no modifiers of its own and uses what the last move left here.
    m_constrain = (modifiers & Qt::ControlModifier) != 0;
    const int tool = view_current_tool();
    if (tool == 0) {
        KGEN_DOC* document = Document();
        const bool selection_mode = document && document->GetExtendSelection() != 0;
        if (m_anchor && pressed && m_drag_state == drag_pressed) {
            // FinishSelectTool ends the selection at this point and not where the button came up,
            // so it has to be kept up to date. These moves are sent as not final.
            m_last_point = point;
            ExtendTextSelection(point, false);
            AutoScrollAt(point);
        }
        const IPOINT at(point.x(), point.y());
        if (MA_HANDLE* handle = GetHandleMarker()) {
            // During a drag no new hit test is made: the code found at the press must stay, even
            // when the pointer runs over another handle.
            if (!pressed || m_drag_state == drag_none)
                handle->HitTest(at);
            setCursor(handle_cursor_shape(handle->GetCursor(!(selection_mode || m_constrain))));
            if (pressed && m_drag_state == drag_pressed && !m_anchor && handle->HitCode() != 0) {
                // The handle gets the press point and the present point, so each move is worked
                // out from the start of the drag and rounding does not add up.
                handle->Drag(IPOINT(m_press_point.x(), m_press_point.y()), at, m_constrain);
                EndMarkerPainter();
                update();
                AutoScrollAt(point);
            }
            return;
        }
        setCursor(selection_mode || m_constrain ? Qt::ArrowCursor : Qt::IBeamCursor);
        return;
    }
    setCursor(Qt::CrossCursor);
    // The cross shows as soon as the pointer is over the view; a band is drawn only during a
    // press.
    if (!pressed || m_drag_state != drag_pressed)
        return;
    m_last_point = point;
    // The old band goes (drawn twice it is gone), the new one spans the press and here.
    DrawRubberBand();
    // The ellipse tool spreads its band around the press point, the others from the press point as
    // a corner. Ctrl constrains both.
    if (tool == 3)
        m_rubber.SetFromCenter(m_press_point.x(), m_press_point.y(), point.x(), point.y(), m_constrain);
    else
        m_rubber.SetFromCorners(m_press_point.x(), m_press_point.y(), point.x(), point.y(), m_constrain);
    DrawRubberBand();
}

void KGEN_VIEW::DrawRubberBand()
{
    // The band is drawn with exclusive or, so a second call with the same rectangle and tool
    // brings the old pixels back: 0x00 becomes 0xFF and then 0x00 again. Each change of m_rubber
    // therefore needs one call before it and one after. m_rubber_drawn tells whether the band is
    // on the picture now; an empty band does not flip it.
    if (m_rubber.IsEmpty() || m_screen.isNull())
        return;
    QPainter painter(&m_screen);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel wider and higher than given. For a band from 0
    // to 10 the width 9 covers the columns 0 to 9.
    const QRect rect(m_rubber.left, m_rubber.top, m_rubber.Width() - 1, m_rubber.Height() - 1);
    if (view_current_tool() == 3)
        painter.drawEllipse(rect);
    else
        painter.drawRect(rect);
    painter.end();
    m_rubber_drawn = !m_rubber_drawn;
    // The repainted area is two pixels larger on each side, so that it takes in the outline.
    update(rect.adjusted(-2, -2, 2, 2));
}

// ---------------------------------------------------------------------------------------
// Text selection by dragging

void KGEN_VIEW::AnchorSelection()
{
    // The state right after the press is recorded: current node, place in the row and selected
    // nodes. ExtendTextSelection goes back to it at each move, and a cancelled drag ends with it.
    KGEN_DOC* document = Document();
    m_anchor = std::make_unique<PRESS>();
    DNODE* node = document->GetCurrentNode();
    m_anchor->node = node;
    // The place is kept for a letter only, since the cursor can stand in the free space after one.
    // With the field itself current, position stays as PRESS sets it.
    if (auto* letter = dynamic_cast<LETTER*>(node))
        if (FIELD* field = letter->GetField())
            m_anchor->position = field->GetCursorOffsetAlong();
    m_anchor->selection_mode = document->GetExtendSelection();
    // The root is left out here, so it is not selected again by RestoreAnchor.
    ROOT* root = document->GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (DNODE* each = as_dnode(at); each && each != root && each->IsSelected())
            m_anchor->selected.emplace_back(each);
}

void KGEN_VIEW::RestoreAnchor()
{
    KGEN_DOC* document = Document();
    if (!m_anchor || !document)
        return;
    // An anchor taken out of the tree meanwhile is forgotten instead.
    if (m_anchor->node && !document->ContainsNode(m_anchor->node.get())) {
        // After this m_anchor is null. Callers must test it again after RestoreAnchor, as
        // ExtendTextSelection and FinishSelectTool do.
        ClearAnchor();
        return;
    }
    // The order matters: everything is deselected, the remembered nodes still in the tree are
    // selected, and the count is made again after the nodes have been changed one by one. The
    // current node comes last.
    document->SelectAll(false);
    for (const KPTR<DNODE>& node : m_anchor->selected)
        if (document->ContainsNode(node.get()))
            node->SetSelect(true);
    document->RecountSelection();
    if (m_anchor->node) {
        document->SetCurrentNode(m_anchor->node.get());
        // Making the letter current puts the cursor at its start: the place the press
        // found in the free space after it comes back too.
        if (auto* letter = dynamic_cast<LETTER*>(m_anchor->node.get()); letter && m_anchor->position != 0.0)
            if (FIELD* field = letter->GetField()) {
                // The offset belongs to the axis along the row: 12 becomes (0, 12) in a vertical
                // field and (12, 0) in a horizontal one.
                const double along = m_anchor->position;
                if (field->IsVertical())
                    field->SetCursorOffset(0.0, along);
                else
                    field->SetCursorOffset(along, 0.0);
            }
    }
}

void KGEN_VIEW::ClearAnchor()
{
    m_anchor.reset();
}

void KGEN_VIEW::ExtendTextSelection(const QPoint& point, bool final)
{
    KGEN_DOC* document = Document();
    if (!document || !m_anchor)
        return;
    // The selection is not stretched from the previous move. It is put back to the anchor and then
    // extended once to the point, so dragging back towards the press shrinks it again.
    const DPOINT world = ClientToWorld(point);
    // Where the point falls: a letter and the place past it in the free space after it.
    LETTER* target = nullptr;
    // When selections are being extended, only letters of the current field can be hit; otherwise
    // letters of the whole graphic can.
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
    if (document->GetExtendSelection() && field)
        target = document->HitTestLetter(world, field->GetFirstLetter(false), field->GetLastLetter(false), false);
    else
        target = document->HitTestLetter(world, nullptr, nullptr, false);
    // The letter is held because it is still used after RestoreAnchor has changed the selection
    // and the current node.
    KPTR<LETTER> hold(target);
    // The place within a letter counts only in the current field; a letter of another field is
    // taken at its start. Places are compared with a tolerance that grows with the value: 0.0005
    // at 500, and never below 0.000001.
    const double target_position = target && target->GetField() == field ? target->GetFreeOffset(world) : 0.0;
    const auto same_place = [](double a, double b) { return std::fabs(a - b) < 1e-6 * std::max(1.0, std::fabs(b)); };
    // A press released where it went down (or a move that stays on the same place) leaves
    // the cursor where the press put it, its click position in a row's free space kept.
    DNODE* current = document->GetCurrentNode();
    if (target && current == target && field && target->GetField() == field &&
        same_place(target_position, field->GetCursorOffsetAlong()))
        return;
    // This must be read before RestoreAnchor, which makes the anchor's node current again.
    const bool same_node = current == m_anchor->node.get();
    RestoreAnchor();
    if (!m_anchor)
        return;
    if (same_node && m_anchor->valid)
        return;
    // With no letter under the point, the selection stays as it was at the press.
    if (!target)
        return;
    const bool at_anchor = target == m_anchor->node.get();
    if (at_anchor && same_place(target_position, m_anchor->position))
        return;
    // Back on the anchor's letter, on the other side of its start: nothing to select.
    const bool select = !(at_anchor && ((target_position == 0.0) != (m_anchor->position == 0.0)));
    // With the anchor at offset 0 and the point at 12 on the same letter, the flag is 0 and just
    // the cursor moves; on another letter it is 1. The moves go out as view_not_learned, and only
    // the one at the release as view_learned.
    run_view_command(u"text_cursor",
                     {K_ARG(cursor_nearest), K_ARG(world.x), K_ARG(world.y), K_ARG(int32_t(select ? 1 : 0))},
                     final ? view_learned : view_not_learned);
    RefreshNow();
}

// ---------------------------------------------------------------------------------------
// Button up and double click

void KGEN_VIEW::OnLButtonUp(const QPoint& point)
{
    // A release without a press of its own does nothing. That is the case after a double or triple
    // click, which leave the state at drag_none.
    if (m_drag_state != drag_pressed && m_drag_state != drag_cancelled)
        return;
    const bool cancelled = m_drag_state == drag_cancelled;
    if (!cancelled && m_drag_state == drag_pressed && view_current_tool() != 0) {
        // The band ends where the button came up.
        DrawRubberBand();
        const int tool = view_current_tool();
        if (tool == 3)
            m_rubber.SetFromCenter(m_press_point.x(), m_press_point.y(), point.x(), point.y(), m_constrain);
        else
            m_rubber.SetFromCorners(m_press_point.x(), m_press_point.y(), point.x(), point.y(), m_constrain);
        DrawRubberBand();
    }
    // The band, m_constrain and the drag state are reset only after this call: FinishToolDrag
    // makes its box from m_rubber, and RunHandleCommand reads m_constrain.
    FinishPress(cancelled);
    m_rubber = INT_RECT();
    if (cancelled)
        if (KGEN_DOC* document = Document())
            update_all_views(document);
    // The press must be over before OnIdle runs below.
    m_drag_state = drag_none;
    m_constrain = false;
    // A final paint held for the press goes ahead.
    if (m_state == state_wait_press)
        OnIdle(0);
}

void KGEN_VIEW::FinishPress(bool cancelled)
{
    if (view_current_tool() == 0)
        FinishSelectTool(cancelled);
    else
        FinishToolDrag(cancelled);
}

void KGEN_VIEW::FinishSelectTool(bool cancelled)
{
    KGEN_DOC* document = Document();
    if (!document)
        return;
    if (m_anchor) {
        // The last move has usually left the cursor at m_last_point already, and
        // ExtendTextSelection would return at once for the same place. Going back to the anchor
        // first lets the final, learned command run. When cancelled, this call alone brings back
        // the selection of the press.
        RestoreAnchor();
        if (!cancelled && m_anchor)
            ExtendTextSelection(m_last_point, true);
        ClearAnchor();
        if (m_constrain)
            run_view_command(u"select", {K_ARG(int32_t(select_nomore))});
        return;
    }
    MA_HANDLE* handle = GetHandleMarker();
    if (!handle || handle->HitCode() == 0)
        return;
    // The handle is held because its result is still needed after the drag has ended, while the
    // calls in between may change the view's markers.
    KPTR<MA_HANDLE> hold(handle);
    handle->EndDrag();
    EndMarkerPainter();
    update();
    if (!cancelled)
        RunHandleCommand(*handle);
    document->SetChangeLevel(1);
    RefreshNow();
}

void KGEN_VIEW::RunHandleCommand(const MA_HANDLE& handle)
{
    KGEN_DOC* document = Document();
    const int code = handle.HitCode();
    const MA_HANDLE::DRAG_RESULT& drag = handle.Result();
    DNODE* current = document->GetCurrentNode();
    int mode = view_arrow_mode();
    // Mode 1 scales the content and is meant for fields; with another node current the drag acts
    // as in mode 0 and sizes the box.
    if (mode == 1 && !dynamic_cast<FIELD*>(current))
        mode = 0;
    // The handle's code tells its part: 1 to 4 and 13 move, 5 to 8 are the corners, 9 to 12 the
    // edges.
    const bool moves = (code >= 1 && code <= 4) || code == 13;
    const bool corner = code >= 5 && code <= 8;
    const bool edge = code >= 9 && code <= 12;
    if (mode == 0 || mode == 1) {
        const char16_t* sizing = mode == 1 ? u"scale" : u"size";
        if (moves) {
            // A press on the handle without a real move gives zeros and runs no command.
            if (drag.move_x != 0.0 || drag.move_y != 0.0)
                run_view_command(u"position", {K_ARG(drag.move_x), K_ARG(drag.move_y), K_ARG(what_selected_scope), K_ARG(int32_t(0))});
        } else if (corner) {
            // The corner opposite the dragged one stays: nw 3, ne 2, se 1, sw 0.
            static const int32_t opposite[] = {1, 0, 3, 2};
            // An unchanged size returns here, before the style window's fixed aspect is cleared at
            // the end.
            if (drag.scale_x == 1.0 && drag.scale_y == 1.0)
                return;
            double s = 1.0, sx = drag.scale_x, sy = drag.scale_y;
            // Constrained, the horizontal factor serves for both directions: 1.5 and 1.2 become a
            // common 1.5 with 1.0 and 1.0. The factor in the other direction is dropped.
            if (m_constrain) {
                s = sx;
                sx = sy = 1.0;
            }
            run_view_command(sizing, {K_ARG(s), K_ARG(sx), K_ARG(sy), K_ARG(opposite[code - 5]), K_ARG(what_selected_scope)});
        } else if (edge) {
            // The pins use the corner numbers given above: edge 9 keeps sw, 10 and 12 keep ne, 11
            // keeps nw. Edges 9 and 10 change the height, the others the width. A factor of 0.8 at
            // edge 10 sends 1.0, 1.0, 0.8 and pin 2.
            static const int32_t pins[] = {0, 2, 3, 2};
            const bool vertical = code == 9 || code == 10;
            const double factor = vertical ? drag.scale_y : drag.scale_x;
            if (factor == 1.0)
                return;
            run_view_command(sizing, {K_ARG(1.0), K_ARG(vertical ? 1.0 : factor), K_ARG(vertical ? factor : 1.0),
                                      K_ARG(pins[code - 9]), K_ARG(what_selected_scope)});
        }
        // A box scaled or sized by hand no longer keeps the aspect the style window fixed.
        if (corner || edge)
            style_view_clear_fixed_aspect();
        return;
    }
    if (mode == 2) {
        // In this mode the moving handles rotate and corner 6 alone skews; the other handles do
        // nothing.
        if (moves && drag.rotation != 0.0)
            run_view_command(u"rotate", {K_ARG(drag.rotation), K_ARG(what_selected_scope), K_ARG(int32_t(0))});
        else if (code == 6 && drag.shear != 0.0)
            run_view_command(u"skew", {K_ARG(drag.shear), K_ARG(int32_t(0)), K_ARG(what_selected_scope), K_ARG(int32_t(0))});
        return;
    }
    // Mode 3 changes the spacing of text, with the edges only. Which command runs depends on the
    // direction of the text, found below.
    if (mode != 3 || !edge || drag.size == 0.0)
        return;
    bool vertical = false;
    bool on_curve = false;
    if (auto* letter = dynamic_cast<LETTER*>(current)) {
        FIELD* field = letter->GetField();
        // A letter without a field is treated as horizontal text.
        const int orientation = field ? field->GetOrientation() : 1;
        vertical = orientation != 1 && orientation != 2;
        on_curve = field && field->GetBaseline();
    } else if (auto* field = dynamic_cast<FIELD*>(current)) {
        const int orientation = field->GetOrientation();
        vertical = orientation == 3 || orientation == 4;
        on_curve = field->GetBaseline() != nullptr;
    } else {
        return;
    }
    const double amount = drag.size;
    const auto leading = [&](int32_t direction) {
        run_view_command(u"leading", {K_ARG(amount), K_ARG(direction), K_ARG(int32_t(1)), K_ARG(int32_t(0)),
                                      K_ARG(int32_t(0))});
    };
    const auto kern = [&](int32_t direction) {
        run_view_command(u"kern", {K_ARG(amount), K_ARG(direction), K_ARG(what_selected_scope), K_ARG(int32_t(0))});
    };
    // In horizontal text the upper and lower edges change the leading and the side edges the
    // kerning; in vertical text it is the other way round. Edge 9 thus gives leading 5 or kern 5.
    switch (code) {
    case 9: vertical ? kern(5) : leading(5); break;
    case 10: vertical ? kern(6) : leading(6); break;
    case 11: vertical ? leading(5) : kern(4); break;
    // This is edge 12, the one code left after the test above. On a curved baseline it kerns in
    // direction 4, as edge 11 does, instead of 3.
    default: vertical ? leading(3) : kern(on_curve ? 4 : 3); break;
    }
}

void KGEN_VIEW::FinishToolDrag(bool cancelled)
{
    const int tool = view_current_tool();
    // The band is taken off the picture before anything else, on a cancelled drag too, while tool
    // and rectangle are still those it was drawn with.
    if (m_rubber_drawn)
        DrawRubberBand();
    // A click without a drag makes no object, and the drawing tool stays chosen, since
    // view_select_tool is reached only after a command.
    if (cancelled || m_rubber.IsEmpty())
        return;
    // The matrix is inverted here for the whole rectangle, so unlike the points from ClientToWorld
    // the box is not rounded to the world grid.
    DMATRIX client_to_world = m_world_to_client;
    client_to_world.Invert();
    DRECT world;
    world.SetFromTransformedRect(m_rubber, client_to_world);
    KPTR<FBOX> box(new FBOX(world));
    // An empty argument leaves the value to the command's default.
    const K_ARG none;
    if (tool == 1) {
        // Justification, word wrap and extra space as the command's defaults give them.
        run_view_command(u"field", {K_ARG(box.get()), none, none, none, none, none, none, none, none, none,
                                    K_ARG(field_auto_size()), K_ARG(QStringLiteral("")), K_ARG(int32_t(0)),
                                    K_ARG(0.0), K_ARG(int32_t(0)), K_ARG(int32_t(1)), K_ARG(int32_t(1)),
                                    K_ARG(int32_t(1)), K_ARG(int32_t(0)), K_ARG(int32_t(0)), K_ARG(int32_t(0)),
                                    K_ARG(QStringLiteral("")), K_ARG(int32_t(0)), K_ARG(QStringLiteral(""))});
    } else {
        // box, look, xform, same_priority, show, attach, add, lock, keyhole, layer_name,
        // (the rectangle's associated text), string, string_usage none, frequency,
        // automation_id, macro.
        K_ARGS args{K_ARG(box.get()), none, none, K_ARG(int32_t(0)), K_ARG(int32_t(1)), K_ARG(int32_t(1)),
                    K_ARG(int32_t(1)), K_ARG(int32_t(0)), K_ARG(int32_t(0)), K_ARG(QStringLiteral(""))};
        // The rectangle command alone has this argument, and arguments go by position, so it must
        // be added between the layer name and the rest.
        if (tool == 2)
            args.push_back(K_ARG(QStringLiteral("")));
        for (K_ARG arg : {K_ARG(QStringLiteral("")), K_ARG(int32_t(6)), K_ARG(0.0), K_ARG(int32_t(0)),
                          K_ARG(QStringLiteral(""))})
            args.push_back(arg);
        run_view_command(tool == 2 ? u"rectangle" : u"ellipse", args);
    }
    // A drawing tool serves for one object; the next press selects again.
    view_select_tool();
    RefreshNow();
}

void KGEN_VIEW::OnLButtonDblClk(const QPoint&)
{
    // The release that follows a double click finds no press and does nothing.
    m_drag_state = drag_none;
    ClearAnchor();
    KGEN_DOC* document = Document();
    if (!document)
        return;
    if (const MA_HANDLE* handle = GetHandleMarker(); handle && handle->HitCode() != 0)
        return;
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
    // A word is selected only where the current field is itself the current layer. The casts bring
    // both pointers to their common base for the comparison.
    if (field && static_cast<DNODE*>(field) == static_cast<DNODE*>(document->GetCurrentLayer())) {
        run_view_command(u"select", {K_ARG(int32_t(select_word))});
        // The time is noted only when a word was selected. A press within the double-click
        // interval from now takes the whole row, in OnLButtonDown.
        m_double_click_tick = tick_count_ms();
        RefreshNow();
    }
}
