#include "platform/frame_window.h"

#include <QMenu>

#include "platform/view_window.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QScrollArea>
#include <QStyle>
#include <QTimerEvent>
#include <algorithm>

namespace
{
// Private messages reach a window's table first, then its virtual handler.
template <class WINDOW>
void deliver_message(WINDOW& window, PRIVATE_MESSAGE_TABLE& table, PRIVATE_MESSAGE& message)
{
    if (table.Dispatch(message))
        return;
    bool handled = true;
    message.result = window.OnPrivateMessage(message.number, message.first, message.second, handled);
    message.handled = handled;
}
}   // namespace

// --- MAIN_FRAME_WINDOW ------------------------------------------------------------------

MAIN_FRAME_WINDOW::MAIN_FRAME_WINDOW(const QString& window_class, QWidget* parent)
    : QMainWindow(parent), m_window_class(window_class)
{
    setObjectName(window_class);
    m_mdi_area = new QMdiArea(this);
    m_mdi_area->setObjectName(QStringLiteral("mdi_area"));
    setCentralWidget(m_mdi_area);
    connect(m_mdi_area, &QMdiArea::subWindowActivated, this, &MAIN_FRAME_WINDOW::SubWindowActivated);
}

MAIN_FRAME_WINDOW::~MAIN_FRAME_WINDOW()
{
    // The MDI area outlives this part of the frame and still reports activations while
    // its sub-windows go.
    disconnect(m_mdi_area, nullptr, this, nullptr);
    m_timers.KillAll();
}

MDI_CHILD_WINDOW* MAIN_FRAME_WINDOW::AddChild(MDI_CHILD_WINDOW* child, bool show)
{
    if (!child)
        return nullptr;
    m_mdi_area->addSubWindow(child);
    if (show)
        child->show();
    return child;
}

MDI_CHILD_WINDOW* MAIN_FRAME_WINDOW::ActiveChild() const
{
    // The current sub-window stays current while the main window itself is inactive.
    return qobject_cast<MDI_CHILD_WINDOW*>(m_mdi_area->currentSubWindow());
}

std::vector<MDI_CHILD_WINDOW*> MAIN_FRAME_WINDOW::Children() const
{
    std::vector<MDI_CHILD_WINDOW*> result;
    for (QMdiSubWindow* window : m_mdi_area->subWindowList(QMdiArea::CreationOrder))
        if (auto* child = qobject_cast<MDI_CHILD_WINDOW*>(window))
            result.push_back(child);
    return result;
}

std::vector<MDI_CHILD_WINDOW*> MAIN_FRAME_WINDOW::ChildrenByActivation() const
{
    // Qt lists the history from the least recently activated.
    std::vector<MDI_CHILD_WINDOW*> result;
    for (QMdiSubWindow* window : m_mdi_area->subWindowList(QMdiArea::ActivationHistoryOrder))
        if (auto* child = qobject_cast<MDI_CHILD_WINDOW*>(window))
            result.push_back(child);
    std::reverse(result.begin(), result.end());
    return result;
}

void MAIN_FRAME_WINDOW::ActivateChild(MDI_CHILD_WINDOW* child)
{
    m_mdi_area->setActiveSubWindow(child);
}

bool MAIN_FRAME_WINDOW::QueryClose()
{
    return true;
}

void MAIN_FRAME_WINDOW::OnClose()
{
}

bool MAIN_FRAME_WINDOW::CloseFrame()
{
    if (m_closed)
        return true;
    close();
    return m_closed;
}

intptr_t MAIN_FRAME_WINDOW::OnPrivateMessage(uint32_t, intptr_t, intptr_t, bool& handled)
{
    handled = false;
    return 0;
}

void MAIN_FRAME_WINDOW::OnTimer(int)
{
}

void MAIN_FRAME_WINDOW::OnChildActivated(MDI_CHILD_WINDOW*)
{
}

bool MAIN_FRAME_WINDOW::event(QEvent* event)
{
    if (event->type() == PRIVATE_MESSAGE::EventType()) {
        deliver_message(*this, m_messages, static_cast<PRIVATE_MESSAGE&>(*event));
        return true;
    }
    return QMainWindow::event(event);
}

void MAIN_FRAME_WINDOW::timerEvent(QTimerEvent* event)
{
    const int id = m_timers.IdOf(event);
    if (id != -1)
        OnTimer(id);
    else
        QMainWindow::timerEvent(event);
}

void MAIN_FRAME_WINDOW::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    // A close asked for while the close path runs (a question box's own loop, a second
    // click) is refused: the path in progress decides.
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    if (!QueryClose()) {
        m_closing = false;
        event->ignore();
        return;
    }
    OnClose();
    m_closed = true;
    m_timers.KillAll();
    event->accept();
    emit frameClosed();
}

void MAIN_FRAME_WINDOW::SubWindowActivated(QMdiSubWindow* window)
{
    OnChildActivated(qobject_cast<MDI_CHILD_WINDOW*>(window));
}

// --- MDI_CHILD_WINDOW -------------------------------------------------------------------

MDI_CHILD_WINDOW::MDI_CHILD_WINDOW(QWidget* parent) : QMdiSubWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The toolkit's Close of a sub-window answers Ctrl+W and Ctrl+F4, and only while the
    // keyboard is inside the sub-window. Both are keys of the desk's own (Ctrl+F4 closes the
    // window worked in wherever the keyboard is), which would then do nothing at all (two
    // shortcuts of one key fire neither).
    if (QMenu* menu = systemMenu())
        for (QAction* action : menu->actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            const qsizetype removed = keys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_W)) +
                                      keys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_F4));
            if (removed > 0)
                action->setShortcuts(keys);
        }
    connect(this, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates before, Qt::WindowStates now) {
                const bool was = before.testFlag(Qt::WindowActive);
                const bool is = now.testFlag(Qt::WindowActive);
                if (was != is)
                    OnActivate(is);
            });
}

MDI_CHILD_WINDOW::~MDI_CHILD_WINDOW()
{
    // The sub-window base still changes state while it goes: OnActivate must not run.
    disconnect(this, &QMdiSubWindow::windowStateChanged, this, nullptr);
    m_timers.KillAll();
}

void MDI_CHILD_WINDOW::SetView(DOC_VIEW* view)
{
    m_view = view;
    // A form (a view that has a least size, and may grow) fills a frame larger than it and
    // scrolls in a smaller one, rather than being cut. A view of one fixed size sizes its
    // frame itself.
    if (view && !view->minimumSize().isNull() && view->minimumSize() != view->maximumSize()) {
        auto* scroller = new QScrollArea;
        scroller->setObjectName(QStringLiteral("form_scroller"));
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setFocusPolicy(Qt::NoFocus);
        scroller->setWidgetResizable(true);
        scroller->setWidget(view);
        setWidget(scroller);
    } else {
        setWidget(view);
    }
    UpdateTitle();
}

QScrollArea* MDI_CHILD_WINDOW::FormScroller() const
{
    return qobject_cast<QScrollArea*>(widget());
}

QSize MDI_CHILD_WINDOW::LeastSize() const
{
    if (!m_view || !FormScroller())
        return {};
    // The frame's border and caption around the form.
    QMargins around = contentsMargins();
    if (around.isNull()) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        around = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), border, border);
    }
    return m_view->minimumSize().grownBy(around);
}

VIEW_DOCUMENT* MDI_CHILD_WINDOW::GetDocument() const
{
    return m_view ? m_view->GetDocument() : nullptr;
}

void MDI_CHILD_WINDOW::UpdateTitle()
{
    if (VIEW_DOCUMENT* document = GetDocument())
        setWindowTitle(document->GetTitle());
}

bool MDI_CHILD_WINDOW::IsRestoredAndVisible() const
{
    return isVisible() && !isMinimized() && !isMaximized();
}

bool MDI_CHILD_WINDOW::QueryClose()
{
    return true;
}

void MDI_CHILD_WINDOW::OnClose()
{
}

bool MDI_CHILD_WINDOW::CloseFrame()
{
    if (m_closed)
        return true;
    // A closed frame deletes itself later (deleteLater), so it can still be asked.
    close();
    return m_closed;
}

intptr_t MDI_CHILD_WINDOW::OnPrivateMessage(uint32_t, intptr_t, intptr_t, bool& handled)
{
    handled = false;
    return 0;
}

void MDI_CHILD_WINDOW::OnTimer(int)
{
}

void MDI_CHILD_WINDOW::OnActivate(bool active)
{
    if (m_view)
        m_view->OnActivateView(active);
}

bool MDI_CHILD_WINDOW::event(QEvent* event)
{
    if (event->type() == PRIVATE_MESSAGE::EventType()) {
        deliver_message(*this, m_messages, static_cast<PRIVATE_MESSAGE&>(*event));
        return true;
    }
    return QMdiSubWindow::event(event);
}

void MDI_CHILD_WINDOW::timerEvent(QTimerEvent* event)
{
    const int id = m_timers.IdOf(event);
    if (id != -1)
        OnTimer(id);
    else
        QMdiSubWindow::timerEvent(event);
}

void MDI_CHILD_WINDOW::closeEvent(QCloseEvent* event)
{
    if (!m_closed && !QueryClose()) {
        event->ignore();
        return;
    }
    if (!m_closed) {
        OnClose();
        m_closed = true;
        m_timers.KillAll();
    }
    QMdiSubWindow::closeEvent(event);
}

MAIN_FRAME_WINDOW* main_frame_of(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<MAIN_FRAME_WINDOW*>(w))
            return frame;
    return nullptr;
}

MDI_CHILD_WINDOW* child_frame_of(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<MDI_CHILD_WINDOW*>(w))
            return frame;
    return nullptr;
}
