#include "shell/popup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>

QPoint popup_position(const QRect& anchor, const QSize& size, const QRect& screen)
{
    const int screen_right = screen.x() + screen.width();
    const int screen_bottom = screen.y() + screen.height();
    const int anchor_right = anchor.x() + anchor.width();
    const int anchor_bottom = anchor.y() + anchor.height();
    int left = anchor.x();
    int top = anchor_bottom;
    if (left + size.width() > screen_right)
        left = anchor_right - size.width();
    if (top + size.height() > screen_bottom)
        top = anchor.y() - size.height();
    left = std::min(left, screen_right - size.width());
    top = std::min(top, screen_bottom - size.height());
    left = std::max({left, screen.x(), 0});
    top = std::max({top, screen.y(), 0});
    return QPoint(left, top);
}

POPUP* POPUP::Show(QWidget* window, QWidget* owner, const QRect& anchor, POPUP_CLIENT* client, const QRect* size)
{
    if (!window)
        return nullptr;
    if (client && !client->CanShow())
        return nullptr;
    auto* popup = new POPUP;
    popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    popup->setAttribute(Qt::WA_DeleteOnClose, false);
    popup->m_window = window;
    popup->m_owner = owner;
    popup->m_client = client;
    popup->m_old_parent = window->parentWidget();
    popup->m_old_geometry = window->geometry();
    popup->m_was_visible = window->isVisible();

    if (size)
        window->setGeometry(*size);
    const QSize extent = size ? size->size() : window->size();
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    popup->setGeometry(QRect(popup_position(anchor, extent, area), extent));

    window->setParent(popup);
    window->move(0, 0);
    window->show();
    qApp->installEventFilter(popup);
    popup->show();
    if (client)
        client->OnShown();
    return popup;
}

POPUP::~POPUP()
{
    qApp->removeEventFilter(this);
}

void POPUP::Close(int result, bool focus)
{
    const bool first = !m_closed;
    m_closed = true;
    qApp->removeEventFilter(this);
    if (first && m_client)
        m_client->OnClosed(result != 0, m_owner);
    hide();
    // The borrowed window goes back where it came from.
    if (m_window && m_window->parentWidget() == this) {
        m_window->hide();
        m_window->setParent(m_old_parent);
        m_window->setGeometry(m_old_geometry);
        m_window->setVisible(m_was_visible);
    }
    if (first)
        deleteLater();
    if (focus && m_owner)
        m_owner->setFocus();
}

bool POPUP::HoldsAWindow() const
{
    for (QObject* child : children()) {
        if (const auto* widget = qobject_cast<QWidget*>(child); widget && widget->isWindow())
            return true;
    }
    return false;
}

bool POPUP::event(QEvent* event)
{
    // A dialog opened while the pop-up was the active window is the pop-up's child, and it
    // lives on the stack of whoever runs it: deleting the pop-up under it (its deletion comes
    // due inside the dialog's own event loop) would delete the running dialog too. The
    // deletion waits for the pop-up's last window to go.
    if (event->type() == QEvent::DeferredDelete && HoldsAWindow()) {
        for (QObject* child : children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget || !widget->isWindow() || m_awaited.contains(widget))
                continue;
            m_awaited << widget;
            // Not deleteLater() again: Qt drops a second request for an object whose first
            // one it has seen. The application deletes the pop-up, on the event loop's next
            // turn, once the pop-up holds no window.
            connect(widget, &QObject::destroyed, this, [popup = QPointer<POPUP>(this)] {
                QMetaObject::invokeMethod(
                    qApp,
                    [popup] {
                        if (popup && !popup->HoldsAWindow())
                            delete popup.data();
                    },
                    Qt::QueuedConnection);
            });
        }
        return true;
    }
    // A pop-up that loses the screen to another window (or a click outside it) ends
    // cancelled; the owner gets the focus when its window is the one activated.
    if ((event->type() == QEvent::Close || event->type() == QEvent::WindowDeactivate) && !m_closed) {
        const QWidget* active = QApplication::activeWindow();
        const bool to_owner = m_owner && active && m_owner->window() == active;
        Close(1, to_owner);
        if (event->type() == QEvent::Close) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool POPUP::eventFilter(QObject* watched, QEvent* event)
{
    if (m_closed)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseMove)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Close(1, true);
        return true;
    }
    POPUP_CLIENT* client = nullptr;
    if (m_client)
        client = widget == m_window ? m_client : m_client->ClientForWindow(widget);
    if (!client)
        return false;
    int answer = popup_not_handled;
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        answer = client->OnKeyDown(key->key(), key->modifiers());
    } else {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (type == QEvent::MouseMove)
            answer = client->OnMouseMove(mouse->modifiers(), at);
        else if (mouse->button() == Qt::LeftButton)
            answer = type == QEvent::MouseButtonPress ? client->OnLButtonDown(mouse->modifiers(), at)
                                                      : client->OnLButtonUp(mouse->modifiers(), at);
    }
    switch (answer) {
    case popup_handled:
        return true;
    case popup_accept:
        Close(0, true);
        return true;
    case popup_cancel:
        Close(1, true);
        return true;
    default:
        return false;
    }
}
