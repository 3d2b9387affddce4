#include "platform/view_window.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>

namespace
{
// Every live view, in order of creation; views_of_document filters it. A document's own
// view list is the document's business; this one lets the layer reach views without it.
std::vector<DOC_VIEW*>& all_views()
{
    static std::vector<DOC_VIEW*> views;
    return views;
}
}   // namespace

VIEW_DOCUMENT::~VIEW_DOCUMENT()
{
    // A document that goes first leaves its views without one, never with a dangling
    // pointer. Its own members are gone by now, so it is not called back.
    for (DOC_VIEW* view : all_views())
        if (view->m_document == this)
            view->m_document = nullptr;
}

DOC_VIEW::DOC_VIEW(QWidget* parent) : QWidget(parent)
{
    all_views().push_back(this);
}

DOC_VIEW::~DOC_VIEW()
{
    AttachDocument(nullptr);
    auto& views = all_views();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

void DOC_VIEW::AttachDocument(VIEW_DOCUMENT* document)
{
    if (document == m_document)
        return;
    VIEW_DOCUMENT* old = m_document;
    m_document = document;
    if (old)
        old->RemoveView(this);
    if (document) {
        // Attachment order is creation order among the document's views; a re-attached
        // view moves to the end.
        auto& views = all_views();
        views.erase(std::remove(views.begin(), views.end(), this), views.end());
        views.push_back(this);
        document->AddView(this);
    }
}

void DOC_VIEW::OnInitialUpdate()
{
    OnUpdate(nullptr, 0, nullptr);
}

void DOC_VIEW::OnUpdate(DOC_VIEW*, intptr_t, void*)
{
    update();
}

void DOC_VIEW::OnActivateView(bool active)
{
    if (active && m_document)
        m_document->SetActiveView(this);
}

void DOC_VIEW::OnDraw(QPainter&)
{
}

intptr_t DOC_VIEW::OnPrivateMessage(uint32_t, intptr_t, intptr_t, bool& handled)
{
    handled = false;
    return 0;
}

void DOC_VIEW::OnTimer(int)
{
}

bool DOC_VIEW::event(QEvent* event)
{
    if (event->type() == PRIVATE_MESSAGE::EventType()) {
        auto& message = static_cast<PRIVATE_MESSAGE&>(*event);
        if (!m_messages.Dispatch(message)) {
            bool handled = true;
            message.result = OnPrivateMessage(message.number, message.first, message.second, handled);
            message.handled = handled;
        }
        return true;
    }
    return QWidget::event(event);
}

void DOC_VIEW::timerEvent(QTimerEvent* event)
{
    const int id = m_timers.IdOf(event);
    if (id != -1)
        OnTimer(id);
    else
        QWidget::timerEvent(event);
}

void DOC_VIEW::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnDraw(painter);
}

std::vector<DOC_VIEW*> views_of_document(const VIEW_DOCUMENT* document)
{
    std::vector<DOC_VIEW*> result;
    if (!document)
        return result;
    for (DOC_VIEW* view : all_views())
        if (view->GetDocument() == document)
            result.push_back(view);
    return result;
}

void update_all_views(const VIEW_DOCUMENT* document, DOC_VIEW* sender, intptr_t hint, void* hint_object)
{
    // A copy: an update may close a view.
    for (DOC_VIEW* view : views_of_document(document))
        if (view != sender)
            view->OnUpdate(sender, hint, hint_object);
}

void detach_all_views(VIEW_DOCUMENT* document)
{
    for (DOC_VIEW* view : views_of_document(document))
        view->AttachDocument(nullptr);
}
