#include "editviews/titleview/kgen_frame.h"

#include "editviews/editviews_registrations.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/tools_doc.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/ma_handle.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

namespace
{
constexpr int32_t select_clear = 29;
constexpr int tool_select = 0;
} // namespace

KGEN_FRAME::KGEN_FRAME(QWidget* parent) : CHILD_FRAME(parent)
{
    if (MAIN_FRAME* main = get_main_frame())
        join_graphic_window(main);
    // The cursor pane waits while a title view is busy.
    GRAPHIC_MENU_LINKS& links = graphic_menu_links();
    if (!links.view_busy)
        links.view_busy = [](KGEN_DOC* document) {
            const auto* view = document ? dynamic_cast<const KGEN_VIEW*>(document->GetView()) : nullptr;
            return view && view->IsBusy();
        };
    // Presses on the view reach the frame's click rule first.
    qApp->installEventFilter(this);
}

KGEN_FRAME::~KGEN_FRAME()
{
    qApp->removeEventFilter(this);
}

void KGEN_FRAME::OnActivate(bool active)
{
    if (active) {
        // Only one graphic keeps a selection: the one being worked in.
        DOC_ITERATOR graphics(kind_graphic, 0, channel_any, false);
        while (DIVUD_DOC* each = graphics.Next())
            if (auto* title = dynamic_cast<KGEN_DOC*>(each); title && title != Document() && title->HasSelection())
                title->SelectByWhat(select_clear);
        // A press on the view activates the frame (through the focus) before the press
        // itself arrives: until the event loop runs again the press is the activating one.
        m_click_state = 2;
        QTimer::singleShot(0, this, [this]() { m_click_state = 0; });
    }
    show_graphic_window_menus(get_main_frame(), active);
    CHILD_FRAME::OnActivate(active);
}

QRect KGEN_FRAME::AspectRect(const QRect& frame) const
{
    const QWidget* view = widget();
    if (!view)
        return frame;
    const double world_h = world_height();
    const double aspect = world_h > 0 ? world_width() / world_h : 4.0 / 3.0;
    // The border and caption around the client area stay as they are.
    const int extra_width = width() - view->width();
    const int extra_height = height() - view->height();
    const int client_width = std::max(frame.width() - extra_width, 1);
    const int client_height = std::max(int(client_width / aspect + 0.5), 1);
    return QRect(frame.topLeft(), QSize(frame.width(), client_height + extra_height));
}

void KGEN_FRAME::KeepAspect()
{
    if (m_fitting || !widget() || isMinimized() || isMaximized())
        return;
    m_fitting = true;
    const QRect fitted = AspectRect(geometry());
    if (fitted != geometry())
        setGeometry(fitted);
    m_fitting = false;
}

void KGEN_FRAME::changeEvent(QEvent* event)
{
    CHILD_FRAME::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Restored from maximised or minimised: the picture at the video aspect again, once the
    // area has placed the frame.
    if (!isMaximized() && !isMinimized() && (change->oldState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        QTimer::singleShot(0, this, [this]() { KeepAspect(); });
}

namespace
{
// Whether a press falls on a selection handle of the view's current object; the handle
// keeps the hit code it had (the view's own press asks again).
bool press_on_selection_handle(QWidget* widget, const QMouseEvent* press)
{
    auto* view = dynamic_cast<KGEN_VIEW*>(widget);
    MA_HANDLE* handle = view ? view->GetHandleMarker() : nullptr;
    if (!handle)
        return false;
    const QPoint at = view->mapFromGlobal(press->globalPosition().toPoint());
    const int kept = handle->HitCode();
    const bool hit = handle->HitTest(IPOINT(at.x(), at.y())) != MA_HANDLE::hit_none;
    handle->SetHitCode(kept);
    return hit;
}
} // namespace

bool KGEN_FRAME::eventFilter(QObject* watched, QEvent* event)
{
    // The frame watches the whole application for presses on its view; everything else
    // is for the frame's own filters only.
    auto* target = qobject_cast<QWidget*>(watched);
    const bool own = target && (target == this || isAncestorOf(target));
    if (!own)
        return false;
    if (event->type() != QEvent::MouseButtonPress || !widget() ||
        (target != widget() && !widget()->isAncestorOf(target)))
        return CHILD_FRAME::eventFilter(watched, event);
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton)
        return CHILD_FRAME::eventFilter(watched, event);
    // While something plays the main frame decides about presses (its filter may come
    // after this one).
    if (MAIN_FRAME* main = get_main_frame(); main && main->FilterClickDuringPlay(target))
        return true;
    const bool activating = active_child_frame() != this || m_click_state == 2;
    const PREFERENCE* preference = GetPreferences();
    const bool remember = !preference || preference->remember_cursor_posn != 0;
    if (!activating || !remember) {
        m_click_state = 0;
        return CHILD_FRAME::eventFilter(watched, event);
    }
    // The press activates the frame; with the select tool it does nothing else, so the
    // cursor stays where it was when the operator comes back to the graphic. A press on a
    // selection handle of the current object still goes on to the view, to start its drag.
    if (active_child_frame() != this) {
        m_click_state = 1;
        ActivateFrame();
    }
    const bool eaten = tools_current_tool() == tool_select && !press_on_selection_handle(widget(), press);
    m_click_state = 0;
    widget()->setFocus();
    return eaten || CHILD_FRAME::eventFilter(watched, event);
}

void register_kgen_frame()
{
    register_frame_class(QStringLiteral("KGEN_FRAME"), []() -> CHILD_FRAME* { return new KGEN_FRAME; });
}
