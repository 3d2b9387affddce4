#include "platform/bare_display.h"

#include "platform/window_manager.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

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

class BARE_DISPLAY_FOCUS : public QObject {
public:
    explicit BARE_DISPLAY_FOCUS(QWidget* main_window) : m_main(main_window) {}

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
