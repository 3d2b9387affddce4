#include "shell/main_frame.h"

#include "klang/settings.h"
#include "core/world_coords.h"
#include "platform/window_manager.h"
#include "shell/child_frame.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiArea>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>

// --- the desktop ----------------------------------------------------------------------

INT_RECT MAIN_FRAME::GetLayoutArea() const
{
    // The desk is the area the child windows live in. The window's layout places it now, so
    // that a bar just shown or a size just set counts before the next event-loop pass; the
    // MDI area's own rectangle is right even while the window is not shown yet.
    if (QLayout* own = layout())
        own->activate();
    const QMdiArea* desk = MdiArea();
    if (!desk)
        return INT_RECT();
    const QRect inside = desk->contentsRect();
    return INT_RECT(0, 0, std::max(inside.width(), 0), std::max(inside.height(), 0));
}

bool main_window_screen_size(int* width, int* height)
{
    const QScreen* screen = nullptr;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const MAIN_FRAME* main = get_main_frame();
        screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    }
    if (!screen || screen->size().isEmpty())
        return false;
    *width = screen->size().width();
    *height = screen->size().height();
    return true;
}

namespace
{
// The restored place the settings keep, brought onto the screen: a place kept from a larger
// screen (or another arrangement of screens) would leave part of the window out of sight.
QRect restored_place(const QScreen* on)
{
    const SETTINGS* settings = GetSettings();
    const auto* box = settings ? dynamic_cast<const KBOX*>(settings->restore_box.get()) : nullptr;
    if (!box)
        return QRect();
    const INT_RECT& r = box->rect;
    QRect place(r.left, r.top, r.Width(), r.Height());
    if (on && !place.isEmpty() && !on->availableGeometry().contains(place)) {
        const QRect area = on->availableGeometry();
        place.setSize(place.size().boundedTo(area.size()));
        place.moveLeft(std::clamp(place.left(), area.left(), area.right() + 1 - place.width()));
        place.moveTop(std::clamp(place.top(), area.top(), area.bottom() + 1 - place.height()));
    }
    return place;
}
} // namespace

void MAIN_FRAME::RestorePlacement()
{
    const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (const QRect place = restored_place(on); !place.isEmpty())
        setGeometry(place);
    // A start is never minimised: the window comes back restored or filling the screen.
    if (StartupShowCommand() == 3)
        FillTheScreen(true);
    else
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    m_placement_tracked = true;
}

bool MAIN_FRAME::FillsTheScreen() const
{
    return isMaximized() || !m_filled_area.isEmpty();
}

void MAIN_FRAME::FillTheScreen(bool fill)
{
    const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (fill) {
        // Without a window manager nobody makes the window as large as the screen: it is
        // given that size itself (its restored place stays the one it had).
        if (on && !window_manager_running())
            m_filled_area = on->availableGeometry();
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        if (!m_filled_area.isEmpty())
            setGeometry(m_filled_area);
    } else {
        // The restored place is read before the window leaves the screen's size: on the way
        // the sizes it passes through are kept as its restored place.
        const QRect place = restored_place(on);
        m_filled_area = QRect();
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        if (!window_manager_running() && !place.isEmpty())
            setGeometry(place);
    }
    StorePlacement(true);
}

void MAIN_FRAME::ShowWithoutBars()
{
    statusBar()->hide();
    show();
}

QWidget* MAIN_FRAME::BarWindow(int selector) const
{
    switch (selector) {
    case -7: return statusBar();
    case -8: return m_text_bar.data();
    case -9: return m_command_bar.data();
    default: return nullptr;
    }
}

void MAIN_FRAME::SetBarWindow(int selector, QWidget* bar)
{
    if (selector == -8)
        m_text_bar = bar;
    else if (selector == -9)
        m_command_bar = bar;
}

KBOX* MAIN_FRAME::GetRestoreBox() const
{
    const QRect r = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    return new KBOX(INT_RECT(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()));
}

void MAIN_FRAME::StorePlacement(bool store_state)
{
    SETTINGS* settings = m_placement_tracked ? GetSettings() : nullptr;
    if (!settings || m_hidden)
        return;
    // Filling the screen in place of a window manager is being maximised, until Fill the
    // Screen is chosen again: the restored place kept is the one the window had before (the
    // sizes the window passes through while it is shown and its bars come are not kept).
    const bool maximised = isMaximized() || !m_filled_area.isEmpty();
    if (!isMinimized() && !maximised)
        settings->restore_box = GetRestoreBox();
    if (store_state)
        settings->startup_window = isMinimized() ? 0 : maximised ? 2 : 1;
}

void MAIN_FRAME::moveEvent(QMoveEvent* event)
{
    MAIN_FRAME_WINDOW::moveEvent(event);
    StorePlacement(false);
}

void MAIN_FRAME::resizeEvent(QResizeEvent* event)
{
    MAIN_FRAME_WINDOW::resizeEvent(event);
    StorePlacement(true);
}

void MAIN_FRAME::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MAIN_FRAME::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    open_dropped_files(event->mimeData());
}

bool MAIN_FRAME::SetHidden(bool hide)
{
    const QString holder_class = m_hooks.hidden_frame_class ? m_hooks.hidden_frame_class() : QString();
    const bool renderer = m_hooks.renderer_mode && m_hooks.renderer_mode();
    if (!renderer)
        return true;
    if (m_in_set_hidden)
        return false;
    if (hide == m_hidden)
        return true;
    m_in_set_hidden = true;
    bool done = true;
    if (hide) {
        if (holder_class.isEmpty()) {
            done = false;
        } else {
            if (!m_hidden_holder) {
                // An invisible tool window holds the main window, so no task bar or window
                // list shows the renderer.
                m_hidden_holder = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
                m_hidden_holder->setObjectName(holder_class);
                m_hidden_holder->setWindowTitle(QStringLiteral("GlimmeraxAuthor Hidden Frame"));
                m_hidden_holder->setAttribute(Qt::WA_TransparentForMouseEvents);
                m_hidden_holder->setGeometry(geometry());
            }
            setParent(m_hidden_holder, Qt::Widget);
            if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
                focus->clearFocus();
            m_hidden = true;
        }
    } else {
        setParent(nullptr, Qt::Window);
        delete m_hidden_holder;
        m_hidden_holder = nullptr;
        setEnabled(true);
        m_hidden = false;
    }
    m_in_set_hidden = false;
    return done;
}
