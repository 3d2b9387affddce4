#include "platform/bare_display.h"

#include "platform/window_manager.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace
{
// Only windows a person works in: menus, tool tips and splash pictures come and go on
// their own.
bool looked_after(const QWidget* window)
{
    if (!window || !window->isWindow())
        return false;
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return !window->testAttribute(Qt::WA_DontShowOnScreen) && !window->testAttribute(Qt::WA_X11DoNotAcceptFocus);
    }
}

// True when the modal box keeps the person from working in the window: any window but
// the box and the windows it owns, or for a box modal to its window only, that window's
// owners.
bool blocked_by_box(const QWidget* window, const QWidget* box)
{
    if (!window || !box || window == box)
        return false;
    for (const QWidget* owner = window->parentWidget(); owner; owner = owner->parentWidget())
        if (owner == box)
            return false;
    if (box->windowModality() != Qt::WindowModal)
        return true;
    for (const QWidget* owner = box->parentWidget(); owner; owner = owner->parentWidget())
        if (owner->window() == window)
            return true;
    return false;
}

// The X input extension's number on the connection: its pointer presses come as its
// generic events. 0 without it.
uint8_t input_extension_opcode()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return 0;
    static const char name[] = "XInputExtension";
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, uint16_t(sizeof name - 1), name), nullptr);
    const uint8_t opcode = reply && reply->present ? reply->major_opcode : 0;
    std::free(reply);
    return opcode;
}

// The window a pointer press from the X server went to; 0 for any other event. The core
// press and the input extension's (its "event" window lies 24 bytes in).
xcb_window_t pressed_window(const xcb_generic_event_t* event, uint8_t input_opcode)
{
    const uint8_t kind = event->response_type & 0x7F;
    if (kind == XCB_BUTTON_PRESS)
        return reinterpret_cast<const xcb_button_press_event_t*>(event)->event;
    if (kind != XCB_GE_GENERIC || input_opcode == 0)
        return 0;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    constexpr uint16_t input_button_press = 4;
    if (generic->extension != input_opcode || generic->event_type != input_button_press)
        return 0;
    xcb_window_t window = 0;
    std::memcpy(&window, reinterpret_cast<const char*>(event) + 24, sizeof window);
    return window;
}

class BARE_DISPLAY_FOCUS : public QObject, public QAbstractNativeEventFilter {
public:
    explicit BARE_DISPLAY_FOCUS(QWidget* main_window) : m_main(main_window), m_input_opcode(input_extension_opcode())
    {
    }

    // The window comes to the front of the program's windows and takes the keyboard, once
    // the events that showed it are through.
    void Activate(QWidget* window, bool raise)
    {
        QPointer<QWidget> target = window;
        QTimer::singleShot(0, this, [target, raise] {
            if (!target || !target->isVisible())
                return;
            if (raise)
                target->raise();
            if (!target->isActiveWindow())
                target->activateWindow();
        });
    }

    // The window that takes over when one goes: the modal box still open, else the owner,
    // else the main window.
    QWidget* Successor(const QWidget* gone) const
    {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != gone && modal->isVisible())
            return modal;
        for (QWidget* owner = gone->parentWidget(); owner; owner = owner->parentWidget())
            if (QWidget* window = owner->window(); looked_after(window) && window->isVisible())
                return window;
        return m_main && m_main->isVisible() ? m_main.data() : nullptr;
    }

    // A press on a window that a modal box blocks. Qt's X layer gives that window the
    // keyboard before it drops the press, and hands it back to the box only once the
    // server has reported the change: a key typed meanwhile goes to the blocked window and
    // is lost (a person clicks the desk and presses Escape for the box: nothing happens).
    // Under a window manager the box keeps the keyboard; here the press goes no further,
    // and the box comes to the front with the keyboard.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !message)
            return false;
        const xcb_window_t window = pressed_window(static_cast<const xcb_generic_event_t*>(message), m_input_opcode);
        if (window == 0 || QApplication::activePopupWidget())
            return false;
        QWidget* box = QApplication::activeModalWidget();
        QWidget* pressed = QWidget::find(WId(window));
        if (!box || !box->isVisible() || !pressed || !blocked_by_box(pressed->window(), box))
            return false;
        Activate(box, true);
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            // A window of its own raised above the one that opened it (a modal box, a dialog).
            if (looked_after(widget))
                Activate(widget, true);
            break;
        case QEvent::Hide:
            if (looked_after(widget) && widget != m_main)
                if (QWidget* next = Successor(widget))
                    Activate(next, false);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
            // A press in a window makes it the one the keys go to, as a click does under a
            // window manager; the window keeps its place (a modal box stays above).
            if (QWidget* window = widget->window(); looked_after(window) && !window->isActiveWindow())
                Activate(window, false);
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_main;
    const uint8_t m_input_opcode;
};

QPointer<BARE_DISPLAY_FOCUS> g_focus;
} // namespace

void install_bare_display_focus(QWidget* main_window)
{
    if (g_focus || !qobject_cast<QApplication*>(QCoreApplication::instance()) || window_manager_running())
        return;
    g_focus = new BARE_DISPLAY_FOCUS(main_window);
    g_focus->setParent(qApp);
    qApp->installEventFilter(g_focus);
    qApp->installNativeEventFilter(g_focus);
    if (main_window && main_window->isVisible())
        g_focus->Activate(main_window, false);
}

void remove_bare_display_focus()
{
    delete g_focus.data();
}

bool bare_display_focus_installed()
{
    return !g_focus.isNull();
}
