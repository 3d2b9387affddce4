#include "shell/child_frame.h"

#include "core/errors.h"
#include "klang/settings.h"
#include "klang/command_registry.h"
#include "klang/recorder.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "shell/checkpoint_items.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "shell/undoer.h"
#include "shell/window_layout.h"
#include "platform/view_window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHash>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>

namespace
{
bool g_skip_caption_activation = false;
bool g_skip_activation_record = false;
bool g_view_show_running = false;
bool g_learn_suspended = false;
// Stamps order the frames; they only grow.
uint32_t g_next_stamp = 1;
// The window the operator brought to the top that cannot hold the activation itself.
QPointer<CHILD_FRAME> g_kept_on_top;

QHash<QString, VIEW_FACTORY>& view_classes()
{
    static QHash<QString, VIEW_FACTORY> classes;
    return classes;
}

QHash<QString, FRAME_FACTORY>& frame_classes()
{
    static QHash<QString, FRAME_FACTORY> classes;
    return classes;
}

constexpr uint32_t style_thick_frame = 0x40000;

bool windows_frozen()
{
    const SETTINGS* settings = GetSettings();
    return settings && settings->frozen != 0;
}

bool auto_cascade_on()
{
    const SETTINGS* settings = GetSettings();
    return settings && settings->auto_cascade != 0;
}

// A command the frame runs for the operator: its failure is reported like any command's.
template <class FUNCTION>
void run_reported(FUNCTION&& function)
{
    try {
        function();
    } catch (const std::exception& error) {
        process_message_exception(&error, 0, true);
    }
}
} // namespace

// ---- program-wide flags -----------------------------------------------------------------

void set_skip_next_caption_activation(bool skip)
{
    g_skip_caption_activation = skip;
}

bool take_skip_next_caption_activation()
{
    return std::exchange(g_skip_caption_activation, false);
}

void set_skip_next_activation_record(bool skip)
{
    g_skip_activation_record = skip;
}

bool take_skip_next_activation_record()
{
    return std::exchange(g_skip_activation_record, false);
}

bool view_show_running()
{
    return g_view_show_running;
}

void set_view_show_running(bool running)
{
    g_view_show_running = running;
}

bool learn_suspended()
{
    return g_learn_suspended;
}

bool set_learn_suspended(bool suspended)
{
    // The language's recorder is suspended with it, so that nothing the activation runs is learned.
    set_recording_suspended(suspended);
    return std::exchange(g_learn_suspended, suspended);
}

bool learning_active()
{
    const COMMAND_REGISTRY_HOOKS& hooks = command_registry_hooks();
    if (!hooks.recording || !hooks.recording() || g_learn_suspended)
        return false;
    // A macro or program being played learns nothing of what it does.
    return current_kframe() == bottom_kframe();
}

// ---- CHILD_FRAME ------------------------------------------------------------------------

CHILD_FRAME::CHILD_FRAME(QWidget* parent) : MDI_CHILD_WINDOW(parent), m_stamp(g_next_stamp++)
{
    setAcceptDrops(true);
    if (QMenu* menu = systemMenu())
        connect(menu, &QMenu::aboutToShow, this, &CHILD_FRAME::DisableFrozenMenuItems);
}

CHILD_FRAME::~CHILD_FRAME() = default;

DIVUD_DOC* CHILD_FRAME::Document() const
{
    return dynamic_cast<DIVUD_DOC*>(GetDocument());
}

bool CHILD_FRAME::IsFixedSize() const
{
    return (m_frame_style & style_thick_frame) == 0;
}

void CHILD_FRAME::RenewStamp()
{
    m_stamp = g_next_stamp++;
}

void CHILD_FRAME::SetActiveMark(bool mark)
{
    for (CHILD_FRAME* frame : desktop_frames_top_down())
        frame->m_active_mark = mark && frame == this;
    m_active_mark = mark;
}

QString CHILD_FRAME::GetShowCommand() const
{
    const DIVUD_DOC* document = Document();
    if (!document)
        return QString();
    int kind = document->GetKind();
    if (kind == kind_graphic) {
        kind = document->GetDisplayKind();
        // Past the first preview the windows are told apart by number, as plain graphics.
        const int number = document->GetNumber();
        bool by_number = number > 2;
        if (number == 2) {
            DOC_ITERATOR previews(select_preview, 0, channel_any, false);
            while (const DIVUD_DOC* preview = previews.Next())
                if (preview->GetNumber() > 2)
                    by_number = true;
        }
        if (by_number)
            kind = kind_graphic;
    }
    const QString keyword = window_kind_keyword(kind);
    if (keyword.isEmpty())
        return QString();
    QString text = QStringLiteral("view_show ") + keyword;
    if (kind != select_preview && kind != select_program && kind != select_render) {
        DOC_MANAGER* manager = get_doc_manager();
        const DIVUD_DOC* of_kind = manager ? manager->GetDocument(kind, create_never) : nullptr;
        if (!of_kind || of_kind->GetNumber() != document->GetNumber())
            text += QLatin1Char(' ') + QString::number(document->GetNumber());
    }
    if (document->GetChannel() == 1)
        text += QStringLiteral(" channel=b");
    return text;
}

void CHILD_FRAME::LearnCommand(const QString& text)
{
    if (text.isEmpty() || g_view_show_running || !learning_active())
        return;
    if (command_registry_hooks().learn_line)
        command_registry_hooks().learn_line(text);
}

void CHILD_FRAME::RecordActivation(const QString& text)
{
    if (text.isEmpty())
        return;
    UNDOER* undoer = get_undoer();
    const MAIN_FRAME* main = get_main_frame();
    if (!undoer || !undoer->IsEnabled() || (main && main->CloseState() != 0) || undoer->IsRestoring())
        return;
    // Inside a command that has its step open, the switch joins that step.
    const bool opened = undoer->BeginCheckpoint(false, false);
    record_active_doc_checkpoint(Document());
    if (!opened)
        return;
    undoer->SetCommandText(text);
    undoer->SetTitle(command_display_name(text.section(QLatin1Char(' '), 0, 0)));
    undoer->CommitCheckpoint();
}

void CHILD_FRAME::PlaceByLayout()
{
    if (!auto_cascade_on())
        return;
    m_in_layout = true;
    SetActiveMark(true);
    if (const DIVUD_DOC* document = Document())
        if (LAYOUT_LIST* list = get_layout_list())
            list->PlaceDocWindow(document->GetDisplayKind(), document->GetChannel(), 1, false);
    SetActiveMark(false);
}

void CHILD_FRAME::ShowFrame(bool visible)
{
    if (visible) {
        UpdateTitle();
        raise();
        if (isMinimized() || isMaximized())
            showNormal();
        show();
        if (QWidget* view = widget())
            view->show();
    } else {
        if (!isHidden())
            showMinimized();
        hide();
        // A hidden window goes below the shown ones, as a minimised one would.
        lower();
    }
}

void CHILD_FRAME::GetPlacementState()
{
    if (isMinimized() || isMaximized())
        showNormal();
}

QRect CHILD_FRAME::NormalRect() const
{
    if ((isMinimized() || isMaximized()) && m_normal_rect.isValid())
        return m_normal_rect;
    return geometry();
}

void CHILD_FRAME::SetNormalRect(const QRect& rect)
{
    m_normal_rect = rect;
}

void CHILD_FRAME::NoteNormalRect()
{
    if (!isMinimized() && !isMaximized())
        m_normal_rect = geometry();
}

void CHILD_FRAME::ActivateFrame(int show_code)
{
    // What the program activates is not a switch the operator made.
    LEARN_SUSPENSION suspension;
    if (isHidden())
        show();
    if (isMinimized())
        showNormal();
    if (MAIN_FRAME* main = get_main_frame())
        main->ActivateChild(this);
    const bool keep_focus = show_code == 0 || show_code == 4 || show_code == 6 || show_code == 7;
    // The view takes the keyboard (not the scroll area a form is shown in).
    QWidget* view = GetView() ? static_cast<QWidget*>(GetView()) : widget();
    if (!keep_focus && view && !isAncestorOf(QApplication::focusWidget()))
        view->setFocus();
}

void CHILD_FRAME::RaiseByOperator()
{
    // Such a window gives the focus back (its view takes none), and with it the top place
    // would go to the window the focus returns to.
    const QWidget* view = GetView() ? static_cast<QWidget*>(GetView()) : widget();
    const bool holds_no_activation = focusPolicy() == Qt::NoFocus && (!view || view->focusPolicy() == Qt::NoFocus);
    g_kept_on_top = holds_no_activation ? this : nullptr;
    raise();
}

void CHILD_FRAME::KeepRaisedAbove(CHILD_FRAME* activated)
{
    CHILD_FRAME* kept = g_kept_on_top.data();
    if (!kept || kept == activated)
        return;
    // The desktop raises the window it activates once the activation is reported: the
    // kept window goes up again after that.
    QMetaObject::invokeMethod(
        kept,
        [kept]() {
            if (g_kept_on_top == kept && kept->isVisible() && !kept->isMinimized())
                kept->raise();
        },
        Qt::QueuedConnection);
}

CHILD_FRAME* CHILD_FRAME::KeptOnTop()
{
    return g_kept_on_top.data();
}

void CHILD_FRAME::CloseByCommand()
{
    DIVUD_DOC* document = Document();
    if (!document)
        return;
    DOC_MANAGER* manager = get_doc_manager();
    const bool last_active = manager && manager->GetDocument(select_last_active, create_never) == document;
    const int32_t type = last_active ? -1 : document->GetKind();
    const int32_t number = last_active ? 0 : document->GetNumber();
    const int32_t channel = last_active ? layout_channel_current : document->GetChannel();
    run_reported([&] { call_file_close(EXEC_RUN, type, number, channel, 0); });
}

void CHILD_FRAME::DocumentGoing()
{
    // The document's close already asked everything there was to ask.
    m_document_going = true;
    if (DOC_VIEW* view = GetView())
        view->AttachDocument(nullptr);
    hide();
    deleteLater();
}

bool CHILD_FRAME::QueryClose()
{
    if (m_document_going || !Document())
        return true;
    // The close box runs the command, which closes the document and with it the frame.
    CloseByCommand();
    return false;
}

void CHILD_FRAME::OnMdiActivate(CHILD_FRAME* activated, CHILD_FRAME* deactivated)
{
    if (activated) {
        const LAYOUT_LIST* list = get_layout_list();
        if (!list || !list->IsApplying())
            activated->m_in_layout = true;
        activated->m_placement_pending = true;
    }
    if (!activated || !deactivated)
        return;
    if (take_skip_next_activation_record())
        return;
    if (g_learn_suspended)
        return;
    const QString text = activated->GetShowCommand();
    deactivated->RecordActivation(text);
    activated->LearnCommand(text);
}

void CHILD_FRAME::OnActivate(bool active)
{
    if (active)
        if (MAIN_FRAME* main = get_main_frame())
            main->NoteActiveChild(this);
    MDI_CHILD_WINDOW::OnActivate(active);
}

void CHILD_FRAME::mousePressEvent(QMouseEvent* event)
{
    // A press on the caption places a frame waiting for it; other parts of the border
    // only drop the wait.
    if (event->button() == Qt::LeftButton && m_placement_pending) {
        m_placement_pending = false;
        const QWidget* view = widget();
        const bool on_border = view && event->position().y() >= view->geometry().top() &&
                               !view->geometry().contains(event->position().toPoint());
        if (!on_border)
            PlaceByLayout();
    }
    // A press on the caption or the border brings the window up, also one that does not
    // take the activation (it would stay under the window being edited while dragged).
    if (event->button() == Qt::LeftButton) {
        RaiseByOperator();
        // The caption's buttons answer a press where the pointer was last seen moving. A box
        // that held the pointer meanwhile (the close's own question and its Save road) left
        // none seen, and a press made where the pointer already stood would be lost: the
        // press itself tells where it is.
        QMouseEvent seen(QEvent::MouseMove, event->position(), event->globalPosition(), Qt::NoButton, Qt::NoButton,
                         event->modifiers());
        MDI_CHILD_WINDOW::mouseMoveEvent(&seen);
    }
    set_skip_next_activation_record(false);
    MDI_CHILD_WINDOW::mousePressEvent(event);
}

void CHILD_FRAME::mouseMoveEvent(QMouseEvent* event)
{
    // Frozen windows are neither dragged nor sized.
    if ((event->buttons() & Qt::LeftButton) && windows_frozen()) {
        event->accept();
        return;
    }
    MDI_CHILD_WINDOW::mouseMoveEvent(event);
}

bool CHILD_FRAME::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GetView() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && m_placement_pending) {
            m_placement_pending = false;
            PlaceByLayout();
        }
        set_skip_next_activation_record(false);
    }
    return MDI_CHILD_WINDOW::eventFilter(watched, event);
}

void CHILD_FRAME::DisableFrozenMenuItems()
{
    const bool frozen = windows_frozen();
    for (QAction* action : systemMenu()->actions()) {
        const QString text = action->text().remove(QLatin1Char('&'));
        if (text.startsWith(QLatin1String("Move")) || text.startsWith(QLatin1String("Size")))
            action->setEnabled(!frozen);
    }
}

void CHILD_FRAME::moveEvent(QMoveEvent* event)
{
    MDI_CHILD_WINDOW::moveEvent(event);
    NoteNormalRect();
}

void CHILD_FRAME::resizeEvent(QResizeEvent* event)
{
    MDI_CHILD_WINDOW::resizeEvent(event);
    NoteNormalRect();
}

void CHILD_FRAME::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CHILD_FRAME::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    run_reported([&] {
        // The drop target becomes the active window first, as an undoable step.
        if (active_child_frame() != this) {
            const QString text = GetShowCommand();
            if (!text.isEmpty())
                execute_command_undoable(text);
        }
    });
    open_dropped_files(event->mimeData());
}

void open_dropped_files(const QMimeData* data)
{
    QStringList names;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                names << url.toLocalFile();
    const SETTINGS* settings = GetSettings();
    const int32_t aspect = settings ? settings->nonnative_aspect : 0;
    const int32_t resolution = settings ? settings->unknown_resolution : 0;
    const auto file_open = frame_file_tools().file_open;
    if (!file_open)
        return;
    // One command per file, in the order the drop lists them.
    for (const QString& name : names)
        run_reported([&] {
            call_routine_as_command(EXEC_RUN, file_open,
                                    {K_ARG(name), K_ARG(-1), K_ARG(0), K_ARG(0), K_ARG(aspect), K_ARG(resolution)});
        });
}

// ---- the frames of the desktop ----------------------------------------------------------

std::vector<CHILD_FRAME*> desktop_frames_top_down()
{
    std::vector<CHILD_FRAME*> frames;
    MAIN_FRAME* main = get_main_frame();
    if (!main || !main->MdiArea())
        return frames;
    // Qt lists the stacking order bottom first.
    const QList<QMdiSubWindow*> windows = main->MdiArea()->subWindowList(QMdiArea::StackingOrder);
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if (auto* frame = qobject_cast<CHILD_FRAME*>(*it))
            frames.push_back(frame);
    return frames;
}

CHILD_FRAME* active_child_frame()
{
    MAIN_FRAME* main = get_main_frame();
    return main ? qobject_cast<CHILD_FRAME*>(main->ActiveChild()) : nullptr;
}

CHILD_FRAME_ITER::CHILD_FRAME_ITER(const LAYOUT_ITEM* filter, bool reversed, bool by_stamp, bool visible_only)
{
    std::vector<CHILD_FRAME*> accepted;
    for (CHILD_FRAME* frame : desktop_frames_top_down()) {
        const bool take = filter ? filter->MatchesFrame(frame) : (!visible_only || frame->isVisible());
        if (take)
            accepted.push_back(frame);
    }
    if (by_stamp) {
        // Of equal stamps the one visited later goes nearer the head, or nearer the tail
        // when reversed.
        std::vector<CHILD_FRAME*> sorted;
        for (CHILD_FRAME* frame : accepted) {
            auto at = sorted.begin();
            if (!reversed)
                while (at != sorted.end() && (*at)->Stamp() < frame->Stamp())
                    ++at;
            else
                while (at != sorted.end() && (*at)->Stamp() >= frame->Stamp())
                    ++at;
            sorted.insert(at, frame);
        }
        accepted = std::move(sorted);
    } else if (reversed) {
        std::reverse(accepted.begin(), accepted.end());
    }
    for (CHILD_FRAME* frame : accepted)
        m_frames.emplace_back(frame);
}

CHILD_FRAME* CHILD_FRAME_ITER::Next()
{
    // A frame that went after the snapshot is stepped over.
    while (m_cursor < m_frames.size()) {
        CHILD_FRAME* frame = m_frames[m_cursor++].data();
        if (frame)
            return frame;
    }
    return nullptr;
}

// ---- frames and views by class name ------------------------------------------------------

void register_view_class(const QString& name, VIEW_FACTORY factory)
{
    if (factory)
        view_classes().insert(name, std::move(factory));
    else
        view_classes().remove(name);
}

void register_frame_class(const QString& name, FRAME_FACTORY factory)
{
    if (factory)
        frame_classes().insert(name, std::move(factory));
    else
        frame_classes().remove(name);
}

bool view_class_registered(const QString& name)
{
    return view_classes().contains(name);
}

DOC_VIEW* make_registered_view(const QString& name, DIVUD_DOC* document)
{
    const auto made = view_classes().constFind(name);
    return made != view_classes().constEnd() ? (*made)(document) : nullptr;
}

DOC_VIEW* CHILD_FRAME::CreateClient(DIVUD_DOC*)
{
    return nullptr;
}

bool create_document_frame(DIVUD_DOC* document, bool visible)
{
    MAIN_FRAME* main = get_main_frame();
    if (!document || !main)
        return true;
    const DOC_TEMPLATE* doc_template = document->GetDocTemplate() ? document->GetDocTemplate() : document->FindTemplate();
    const QString frame_class = doc_template ? doc_template->GetFrameClass() : QString();
    const QString view_class = doc_template ? doc_template->GetViewClass() : QString();

    const auto made_frame = frame_classes().constFind(frame_class);
    CHILD_FRAME* frame = made_frame != frame_classes().constEnd() ? (*made_frame)() : new CHILD_FRAME;
    if (!frame)
        return false;
    frame->SetFrameStyle(doc_template ? doc_template->GetFrameStyle() : frame_style_sizable);
    DOC_VIEW* view = frame->CreateClient(document);
    if (!view) {
        view = make_registered_view(view_class, document);
        if (!view)
            view = new BLANK_VIEW;
        view->AttachDocument(document);
    }
    frame->SetView(view);
    view->installEventFilter(frame);

    main->AddChild(frame, false);
    // A new window starts in its kind's default rectangle.
    INT_RECT box;
    if (const LAYOUT_LIST* list = get_layout_list())
        box = list->Rect(layout_entry_of_kind(document->GetKind()));
    if (box.IsEmpty())
        box = INT_RECT(8, 8, 408, 308);
    const QRect rect(box.left, box.top, box.Width(), box.Height());
    frame->setGeometry(rect);
    frame->SetNormalRect(rect);
    view->OnInitialUpdate();
    if (visible)
        frame->ActivateFrame();
    return true;
}

std::vector<CHILD_FRAME*> frames_of_document(const DIVUD_DOC* document)
{
    std::vector<CHILD_FRAME*> frames;
    MAIN_FRAME* main = get_main_frame();
    if (!document || !main)
        return frames;
    for (MDI_CHILD_WINDOW* child : main->Children())
        if (auto* frame = qobject_cast<CHILD_FRAME*>(child); frame && frame->Document() == document)
            frames.push_back(frame);
    return frames;
}

CHILD_FRAME* frame_of_document(const DIVUD_DOC* document)
{
    const std::vector<CHILD_FRAME*> frames = frames_of_document(document);
    return frames.empty() ? nullptr : frames.front();
}

void BLANK_VIEW::OnDraw(QPainter& painter)
{
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const auto* document = dynamic_cast<const DIVUD_DOC*>(GetDocument());
    if (!document)
        return;
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter, document->GetDocName());
}
