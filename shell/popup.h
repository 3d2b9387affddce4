// POPUP: a borderless pop-up that borrows a window (a list, a chooser) while it is shown
// and gives it back to its parent when it closes. Keys and mouse events inside it go to
// a POPUP_CLIENT first, whose answer decides whether they are eaten or end the pop-up
// (accepted or cancelled); Escape cancels, and so does activating another window. The
// pop-up deletes itself once closed.
#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

// A client's answer to a key or mouse event.
enum POPUP_ANSWER : int {
    popup_not_handled = 0,   // the event goes on as usual
    popup_handled = 1,       // eaten
    popup_accept = 2,        // eaten, the pop-up ends accepted
    popup_cancel = 3,        // eaten, the pop-up ends cancelled
};

class POPUP_CLIENT {
public:
    virtual ~POPUP_CLIENT() = default;
    // False refuses the pop-up.
    virtual bool CanShow() { return true; }
    virtual void OnShown() {}
    virtual void OnClosed(bool cancelled, QWidget* owner) { (void)cancelled, (void)owner; }
    virtual int OnKeyDown(int key, Qt::KeyboardModifiers modifiers) { return (void)key, (void)modifiers, popup_not_handled; }
    // Positions are in the coordinates of the widget the event is for.
    virtual int OnLButtonDown(Qt::KeyboardModifiers modifiers, QPoint at) { return (void)modifiers, (void)at, popup_not_handled; }
    virtual int OnLButtonUp(Qt::KeyboardModifiers modifiers, QPoint at) { return (void)modifiers, (void)at, popup_not_handled; }
    virtual int OnMouseMove(Qt::KeyboardModifiers modifiers, QPoint at) { return (void)modifiers, (void)at, popup_not_handled; }
    // The client for events of another window inside the pop-up; null: they go on as usual.
    virtual POPUP_CLIENT* ClientForWindow(QWidget* window) { return (void)window, nullptr; }
};

class POPUP : public QWidget {
    Q_OBJECT

public:
    // Shows the window in a new pop-up under the anchor (global coordinates), sized as the
    // size rectangle or the window. Null (and nothing shown) for a null window or a client
    // that refuses.
    static POPUP* Show(QWidget* window, QWidget* owner, const QRect& anchor, POPUP_CLIENT* client,
                       const QRect* size = nullptr);
    // result 0 accepted, 1 cancelled; with focus the owner window gets the focus back.
    void Close(int result, bool focus);
    bool IsClosed() const { return m_closed; }
    QWidget* Borrowed() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    POPUP() = default;
    ~POPUP() override;
    // A window of its own among its children (a dialog made on it).
    bool HoldsAWindow() const;

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_owner;
    POPUP_CLIENT* m_client = nullptr;
    QPointer<QWidget> m_old_parent;
    QRect m_old_geometry;
    bool m_was_visible = false;
    bool m_closed = false;
    QList<QPointer<QWidget>> m_awaited;   // windows whose end lets a due deletion go on
};

// Where a pop-up of the size goes for the anchor on a screen: under the anchor, flipped
// to the anchor's right edge or above it when it would pass the screen, then kept on it.
QPoint popup_position(const QRect& anchor, const QSize& size, const QRect& screen);
