// Scrolling of rolling and crawling graphics: the view always shows one world screen and
// only moves its origin through the graphic's scroll extent.
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/kgen_view_press.h"

#include "klang/preference.h"
#include "editviews/titleview/view_commands.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/ma_handle.h"
#include "model/root.h"
#include "render/kgen_renderer.h"
#include "shell/checkpoint.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace
{
constexpr int bar_extent = 16;
// "text_cursor" to the point in the middle of what the window shows.
constexpr int32_t cursor_scroll = 41;
} // namespace

bool KGEN_VIEW::ScrollsVertically() const
{
    const KGEN_DOC* document = Document();
    return document && document->IsVerticalScroll();
}

bool KGEN_VIEW::ScrollsHorizontally() const
{
    const KGEN_DOC* document = Document();
    return document && document->IsHorizontalScroll();
}

DRECT KGEN_VIEW::ScrollExtent()
{
    const DRECT world = render_world_box();
    DRECT extent = world;
    KGEN_DOC* document = Document();
    ROOT* root = document ? document->GetRootIfAny() : nullptr;
    if (!root)
        return extent;
    document->UpdateLayoutIfNeeded();
    double lowest = world.bottom;
    double rightmost = world.left;
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        DNODE* node = as_dnode(at);
        if (!node || node == root)
            continue;
        DRECT bounds;
        node->GetFreshWorldBounds(bounds);
        if (bounds.IsEmpty())
            continue;
        // A field's text may run on below its box.
        if (dynamic_cast<FIELD*>(node) || dynamic_cast<LETTER*>(node))
            lowest = std::min(lowest, bounds.bottom);
        if (dynamic_cast<LETTER*>(node))
            rightmost = std::max(rightmost, bounds.right);
    }
    if (ScrollsVertically() && lowest < world.bottom) {
        // The last row ends as high above the bottom as the safe title area does.
        const PREFERENCE* preference = GetPreferences();
        const double margin = preference ? world.Height() * preference->safe_bottom / 100.0 : 0.0;
        extent.bottom = lowest - margin;
    }
    if (ScrollsHorizontally() && world.Width() > 0) {
        const double screens = std::ceil((rightmost - world.left) / world.Width());
        extent.right = std::max(world.right, world.left + screens * world.Width());
    }
    return extent;
}

void KGEN_VIEW::UpdateScrollSizes()
{
    const bool vertical = ScrollsVertically();
    const bool horizontal = ScrollsHorizontally();
    if (!vertical && !horizontal && !BarShown(m_vertical_bar) && !BarShown(m_horizontal_bar)) {
        if (m_scroll_position != QPoint(0, 0))
            ResetScrollPosition();
        return;
    }
    const DRECT world = render_world_box();
    const DRECT extent = ScrollExtent();
    const double scale_x = world.Width() > 0 ? m_client_rect.Width() / world.Width() : 0.0;
    const double scale_y = world.Height() > 0 ? m_client_rect.Height() / world.Height() : 0.0;
    const int total_height = vertical ? int(std::lround(std::max(world.Height(), extent.top - extent.bottom) * scale_y))
                                      : m_client_rect.Height();
    const int total_width = horizontal ? int(std::lround(std::max(world.Width(), extent.Width()) * scale_x))
                                       : m_client_rect.Width();
    m_setting_bars = true;
    m_vertical_bar->setVisible(vertical);
    m_horizontal_bar->setVisible(horizontal);
    LayoutScrollBars();
    const int page_y = std::max(1, m_client_rect.Height());
    const int page_x = std::max(1, m_client_rect.Width());
    m_vertical_bar->setRange(0, std::max(0, total_height - page_y));
    m_vertical_bar->setPageStep(page_y);
    m_vertical_bar->setSingleStep(std::max(1, page_y / 10));
    m_horizontal_bar->setRange(0, std::max(0, total_width - page_x));
    m_horizontal_bar->setPageStep(page_x);
    m_horizontal_bar->setSingleStep(std::max(1, page_x / 10));
    if ((vertical || horizontal) && m_scroll_steps_rect != m_client_rect)
        RecountScrollPosition();
    m_setting_bars = false;
    if (!vertical && !horizontal) {
        ResetScrollPosition();
        return;
    }
    ScrollBarMoved();
}

QPoint KGEN_VIEW::StepsOf(const DPOINT& origin) const
{
    const DPOINT at = origin.Transformed(m_world_to_scroll);
    return QPoint(BarShown(m_horizontal_bar) ? int(std::lround(at.x)) : 0,
                  BarShown(m_vertical_bar) ? int(std::lround(at.y)) : 0);
}

void KGEN_VIEW::RecountScrollPosition()
{
    // The window changed size: the bars stand on the new size's step nearest the place
    // shown, and the position is counted there, so the next scroll goes on from that place
    // (left in the old size's steps it jumped). The place shown stays exactly where it was:
    // a window made smaller or larger shows the same part of the graphic, between two steps
    // if it falls there. Only a place past the end of the new range moves, to its end.
    m_scroll_steps_rect = m_client_rect;
    // The shown rectangle, not the origin last scrolled to: a new window shows the world
    // screen without having scrolled.
    const DPOINT shown(m_visible_world.left, m_visible_world.top);
    const QPoint nearest = StepsOf(shown);
    const QPoint position(std::clamp(nearest.x(), m_horizontal_bar->minimum(), m_horizontal_bar->maximum()),
                          std::clamp(nearest.y(), m_vertical_bar->minimum(), m_vertical_bar->maximum()));
    m_horizontal_bar->setValue(position.x());
    m_vertical_bar->setValue(position.y());
    m_scroll_position = position;
    if (position == nearest)
        return;
    DPOINT origin = DPOINT(double(position.x()), double(position.y())).Transformed(m_scroll_to_world);
    if (position.x() == nearest.x())
        origin.x = shown.x;
    if (position.y() == nearest.y())
        origin.y = shown.y;
    ShowWorldFrom(origin);
}

void KGEN_VIEW::ShowPlaceOfCopy(const DPOINT& place)
{
    // The bars stand on whole steps, but the source may show a place between two (its window
    // was resized there): the copy shows that very place, its bars on the nearest step.
    ScrollToWorldPoint(place);
    ScrollBarMoved();
    if (StepsOf(place) != m_scroll_position)
        return;
    DPOINT origin(m_visible_world.left, m_visible_world.top);
    const DPOINT before = origin;
    if (BarShown(m_horizontal_bar))
        origin.x = place.x;
    if (BarShown(m_vertical_bar))
        origin.y = place.y;
    if (origin.x != before.x || origin.y != before.y)
        ShowWorldFrom(origin);
}

bool KGEN_VIEW::BarShown(const QScrollBar* bar) const
{
    // isVisible() is false for every child of a hidden window.
    return bar && !bar->isHidden();
}

INT_RECT KGEN_VIEW::ClientRectNow() const
{
    return INT_RECT(0, 0, std::max(0, width() - (BarShown(m_vertical_bar) ? bar_extent : 0)),
                    std::max(0, height() - (BarShown(m_horizontal_bar) ? bar_extent : 0)));
}

void KGEN_VIEW::LayoutScrollBars()
{
    const bool vertical = BarShown(m_vertical_bar);
    const bool horizontal = BarShown(m_horizontal_bar);
    m_vertical_bar->setGeometry(width() - bar_extent, 0, bar_extent, height() - (horizontal ? bar_extent : 0));
    m_horizontal_bar->setGeometry(0, height() - bar_extent, width() - (vertical ? bar_extent : 0), bar_extent);
    if (ClientRectNow() != m_client_rect)
        SyncClientRect();
}

void KGEN_VIEW::ResetScrollPosition()
{
    m_setting_bars = true;
    m_vertical_bar->setValue(0);
    m_horizontal_bar->setValue(0);
    m_setting_bars = false;
    m_scroll_offset = QPoint();
    const DRECT world = render_world_box();
    if (m_scroll_position == QPoint() && m_visible_world == world)
        return;
    m_scroll_position = QPoint();
    ShowWorldFrom(DPOINT(world.left, world.top));
}

void KGEN_VIEW::ScrollBarMoved()
{
    if (m_setting_bars)
        return;
    const QPoint wanted(BarShown(m_horizontal_bar) ? m_horizontal_bar->value() : 0,
                        BarShown(m_vertical_bar) ? m_vertical_bar->value() : 0);
    if (SetScrollOffset(wanted.x() - m_scroll_position.x(), wanted.y() - m_scroll_position.y()))
        FollowScrollWithCursor();
}

bool KGEN_VIEW::SetScrollOffset(int dx, int dy)
{
    const QPoint position = m_scroll_position + QPoint(dx, dy);
    if (position == m_scroll_position)
        return false;
    m_scroll_position = position;
    ShowWorldFrom(DPOINT(double(position.x()), double(position.y())).Transformed(m_scroll_to_world));
    return true;
}

void KGEN_VIEW::ShowWorldFrom(const DPOINT& origin)
{
    const DRECT world = render_world_box();
    m_scroll_origin = origin;
    m_visible_world = DRECT(origin.x, origin.y, origin.x + world.Width(), origin.y - world.Height());
    m_rebuild_forced = true;
    ComputeMatrices();
    if (KGEN_DOC* document = Document()) {
        document->SetChangeLevel(2);
        document->InvalidateRect(m_visible_world);
    }
    // The markers are made again for the new place, unless a handle is being dragged.
    const MA_HANDLE* handle = GetHandleMarker();
    if (!(m_drag_state == drag_pressed && handle && handle->HitCode() != 0))
        m_markers->Clear();
}

void KGEN_VIEW::ScrollToTop()
{
    if (!ScrollsVertically())
        return;
    m_vertical_bar->setValue(m_vertical_bar->maximum());
    m_vertical_bar->setValue(0);
    UpdateScrollSizes();
}

void KGEN_VIEW::ScrollToBottom()
{
    if (!ScrollsVertically())
        return;
    m_vertical_bar->setValue(0);
    m_vertical_bar->setValue(m_vertical_bar->maximum());
    UpdateScrollSizes();
}

void KGEN_VIEW::ScrollToLeft()
{
    if (!ScrollsHorizontally())
        return;
    m_horizontal_bar->setValue(0);
}

void KGEN_VIEW::ScrollToWorldPoint(const DPOINT& point)
{
    const DPOINT at = point.Transformed(m_world_to_scroll);
    if (BarShown(m_horizontal_bar))
        m_horizontal_bar->setValue(int(std::lround(at.x)));
    if (BarShown(m_vertical_bar))
        m_vertical_bar->setValue(int(std::lround(at.y)));
    if (!BarShown(m_horizontal_bar) && !BarShown(m_vertical_bar))
        ResetScrollPosition();
}

bool KGEN_VIEW::CursorBounds(DRECT& bounds)
{
    KGEN_DOC* document = Document();
    LETTER* letter = document ? document->GetCursorLetter() : nullptr;
    if (!letter)
        return false;
    letter->GetFreshWorldBounds(bounds);
    return true;
}

void KGEN_VIEW::KeepCursorVisible()
{
    KGEN_DOC* document = Document();
    DRECT bounds;
    if (!document || m_drag_state != drag_none || (!ScrollsVertically() && !ScrollsHorizontally()) ||
        !CursorBounds(bounds) || bounds.IsEmpty())
        return;
    const DRECT& shown = m_visible_world;
    const double world_height = shown.Height();
    const double world_width = shown.Width();
    DPOINT origin(shown.left, shown.top);
    bool move = false;
    if (ScrollsVertically() && (bounds.top > shown.top || bounds.bottom < shown.bottom)) {
        const double visible = std::min(bounds.top, shown.top) - std::max(bounds.bottom, shown.bottom);
        if (visible < bounds.Height() / 6.0 || visible < world_height / 6.0) {
            // Below the window: its bottom a tenth of the screen above the window's bottom;
            // above it: its top a tenth below the window's top.
            if (bounds.bottom < shown.bottom)
                origin.y = bounds.bottom - world_height / 10.0 + world_height;
            else
                origin.y = bounds.top + world_height / 10.0;
            move = true;
        }
    }
    if (ScrollsHorizontally() && (bounds.left < shown.left || bounds.right > shown.right)) {
        origin.x = bounds.left < shown.left ? bounds.left - world_width / 4.0 : bounds.left - world_width * 3.0 / 4.0;
        move = true;
    }
    if (!move)
        return;
    // Never above the top of the graphic nor left of its start.
    const DRECT world = render_world_box();
    origin.y = std::min(origin.y, world.top);
    origin.x = std::max(origin.x, world.left);
    UpdateScrollSizes();
    ScrollToWorldPoint(origin);
}

void KGEN_VIEW::FollowScrollWithCursor()
{
    KGEN_DOC* document = Document();
    if (!document || document != get_kgen_doc_if_open() || document->GetSelectedCount() != 0 ||
        m_drag_state != drag_none)
        return;
    DRECT bounds;
    if (!CursorBounds(bounds))
        return;
    DRECT meet;
    if (!bounds.IsEmpty() && meet.SetIntersection(bounds, m_visible_world))
        return;
    const DPOINT centre = m_visible_world.GetCenter();
    const DPOINT at(ScrollsHorizontally() ? centre.x : bounds.left, ScrollsVertically() ? centre.y : bounds.bottom);
    run_view_command(u"text_cursor", {K_ARG(cursor_scroll), K_ARG(at.x), K_ARG(at.y), K_ARG(int32_t(0))});
}

void KGEN_VIEW::AutoScrollAt(const QPoint& point)
{
    if (ScrollsVertically()) {
        if (point.y() >= m_client_rect.bottom)
            m_vertical_bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (point.y() <= m_client_rect.top)
            m_vertical_bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    }
    if (ScrollsHorizontally()) {
        if (point.x() >= m_client_rect.right)
            m_horizontal_bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (point.x() <= m_client_rect.left)
            m_horizontal_bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    }
}

void KGEN_VIEW::wheelEvent(QWheelEvent* event)
{
    if (BarShown(m_vertical_bar))
        QCoreApplication::sendEvent(m_vertical_bar, event);
    else if (BarShown(m_horizontal_bar))
        QCoreApplication::sendEvent(m_horizontal_bar, event);
    else
        event->ignore();
}

void KGEN_VIEW::resizeEvent(QResizeEvent*)
{
    LayoutScrollBars();
    SyncClientRect();
    UpdateScrollSizes();
}
