// Frames: the main frame (a main window whose centre is an MDI area) and the child frames
// inside it, each holding one view. Both take private messages and timers by id, and both
// close through a path the program can refuse (QueryClose) and extend (OnClose), whether
// the operator clicks the close box or the program asks (CloseFrame).
#pragma once

#include "platform/private_message.h"
#include "platform/window_timers.h"

#include <QMainWindow>
#include <QMdiSubWindow>
#include <QString>
#include <cstdint>
#include <vector>

class DOC_VIEW;
class MDI_CHILD_WINDOW;
class QMdiArea;
class QScrollArea;
class VIEW_DOCUMENT;

class MAIN_FRAME_WINDOW : public QMainWindow, public WINDOW_TIMER_OWNER {
    Q_OBJECT

public:
    // `window_class` names the frame to other processes (the single-instance socket and
    // the plug-ins find the program by it); it is also the object name.
    explicit MAIN_FRAME_WINDOW(const QString& window_class, QWidget* parent = nullptr);
    ~MAIN_FRAME_WINDOW() override;

    const QString& WindowClass() const { return m_window_class; }
    QMdiArea* MdiArea() const { return m_mdi_area; }

    // Child frames. AddChild takes the frame into the MDI area (which then owns it) and
    // shows it unless `show` is false.
    MDI_CHILD_WINDOW* AddChild(MDI_CHILD_WINDOW* child, bool show = true);
    // The active child frame, else null.
    MDI_CHILD_WINDOW* ActiveChild() const;
    // The child frames in order of creation (the MDI area's order), ours only.
    std::vector<MDI_CHILD_WINDOW*> Children() const;
    // The child frames from the most recently activated to the least.
    std::vector<MDI_CHILD_WINDOW*> ChildrenByActivation() const;
    void ActivateChild(MDI_CHILD_WINDOW* child);

    // The close path: QueryClose may refuse (false); OnClose runs once the close is
    // accepted, before the window goes. CloseFrame runs the same path from code and tells
    // whether the frame closed.
    virtual bool QueryClose();
    virtual void OnClose();
    bool CloseFrame();
    bool IsClosing() const { return m_closing; }

    // Private messages: the handler table first, then OnPrivateMessage.
    PRIVATE_MESSAGE_TABLE& Messages() { return m_messages; }
    virtual intptr_t OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled);

    // Timers by id.
    bool SetTimer(int id, int interval_ms) { return m_timers.Set(id, interval_ms); }
    bool KillTimer(int id) { return m_timers.Kill(id); }
    bool IsTimerSet(int id) const { return m_timers.IsSet(id); }
    virtual void OnTimer(int id);
    int WindowTimerId(int qt_timer_id) const override { return m_timers.IdOf(qt_timer_id); }

    // A child frame became active (null: none is).
    virtual void OnChildActivated(MDI_CHILD_WINDOW* child);

signals:
    // The close was accepted and OnClose has run.
    void frameClosed();

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SubWindowActivated(QMdiSubWindow* window);

    QString m_window_class;
    QMdiArea* m_mdi_area = nullptr;
    PRIVATE_MESSAGE_TABLE m_messages;
    WINDOW_TIMERS m_timers{this};
    bool m_closing = false;
    bool m_closed = false;
};

class MDI_CHILD_WINDOW : public QMdiSubWindow, public WINDOW_TIMER_OWNER {
    Q_OBJECT

public:
    // A child frame deletes itself (and its view) when it closes.
    explicit MDI_CHILD_WINDOW(QWidget* parent = nullptr);
    ~MDI_CHILD_WINDOW() override;

    // The view the frame shows; the frame takes ownership. The title follows the view's
    // document.
    void SetView(DOC_VIEW* view);
    DOC_VIEW* GetView() const { return m_view; }
    // The scroll area a form is shown in (null for a view that is no form).
    QScrollArea* FormScroller() const;
    // The least size of the frame that shows its form whole (border and caption
    // included); empty for a view that is no form.
    QSize LeastSize() const;
    VIEW_DOCUMENT* GetDocument() const;
    // Takes the document's title; a frame without a document keeps its own title.
    void UpdateTitle();

    // Visible, neither minimised nor maximised.
    bool IsRestoredAndVisible() const;

    virtual bool QueryClose();
    virtual void OnClose();
    bool CloseFrame();

    PRIVATE_MESSAGE_TABLE& Messages() { return m_messages; }
    virtual intptr_t OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled);

    bool SetTimer(int id, int interval_ms) { return m_timers.Set(id, interval_ms); }
    bool KillTimer(int id) { return m_timers.Kill(id); }
    virtual void OnTimer(int id);
    int WindowTimerId(int qt_timer_id) const override { return m_timers.IdOf(qt_timer_id); }

    // The frame became (or stopped being) the active child: tells its view.
    virtual void OnActivate(bool active);

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    DOC_VIEW* m_view = nullptr;
    PRIVATE_MESSAGE_TABLE m_messages;
    WINDOW_TIMERS m_timers{this};
    bool m_closed = false;
};

// The main frame or child frame that contains a widget, else null.
MAIN_FRAME_WINDOW* main_frame_of(QWidget* widget);
MDI_CHILD_WINDOW* child_frame_of(QWidget* widget);
