// Views attached to documents. A DOC_VIEW is a widget that shows one document; it knows
// the document through VIEW_DOCUMENT, the small interface every document of the program
// offers this layer (the shell's document base has the same members, so it implements it
// by deriving from it). A view adds itself to its document when attached and removes
// itself when detached or destroyed; update_all_views reaches every view of a document.
#pragma once

#include "platform/private_message.h"
#include "platform/view_document.h"
#include "platform/window_timers.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class DOC_VIEW;
class QPainter;


class DOC_VIEW : public QWidget, public WINDOW_TIMER_OWNER {
    Q_OBJECT

public:
    explicit DOC_VIEW(QWidget* parent = nullptr);
    ~DOC_VIEW() override;

    // Attaches to a document (null detaches); the document learns of it through AddView
    // and of the old one's loss through RemoveView.
    void AttachDocument(VIEW_DOCUMENT* document);
    VIEW_DOCUMENT* GetDocument() const { return m_document; }

    // Called once after the view is attached and placed in its frame.
    virtual void OnInitialUpdate();
    // The document changed; `sender` is the view that caused it (null: the document).
    // Default: repaint.
    virtual void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object);
    // The view became (or stopped being) the active view of the active frame.
    virtual void OnActivateView(bool active);
    // Draws the view (paint events come here). Default: nothing.
    virtual void OnDraw(QPainter& painter);

    // Private messages: the handler table first, then OnPrivateMessage.
    PRIVATE_MESSAGE_TABLE& Messages() { return m_messages; }
    virtual intptr_t OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled);

    // Timers by id.
    bool SetTimer(int id, int interval_ms) { return m_timers.Set(id, interval_ms); }
    bool KillTimer(int id) { return m_timers.Kill(id); }
    virtual void OnTimer(int id);
    int WindowTimerId(int qt_timer_id) const override { return m_timers.IdOf(qt_timer_id); }

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class VIEW_DOCUMENT;

    VIEW_DOCUMENT* m_document = nullptr;
    PRIVATE_MESSAGE_TABLE m_messages;
    WINDOW_TIMERS m_timers{this};
};

// Every live view attached to the document, in order of attachment.
std::vector<DOC_VIEW*> views_of_document(const VIEW_DOCUMENT* document);
// Tells every view of the document but `sender` that it changed (OnUpdate).
void update_all_views(const VIEW_DOCUMENT* document, DOC_VIEW* sender = nullptr, intptr_t hint = 0,
                      void* hint_object = nullptr);
// Detaches every view from a document that is going away (the views stay, without one).
void detach_all_views(VIEW_DOCUMENT* document);
