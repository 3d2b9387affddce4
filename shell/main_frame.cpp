#include "shell/main_frame.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/kframe.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "platform/idle.h"
#include "shell/child_frame.h"
#include "shell/status_line.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/playback_buttons.h"
#include "shell/frame_commands.h"
#include "shell/idle_loop.h"
#include "shell/message_policy.h"
#include "shell/undoer.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QStatusBar>
#include <algorithm>
#include <cstdlib>

namespace
{
MAIN_FRAME* g_main_frame = nullptr;

// ---- the cursor while something plays
// The "no" cursor is an application override cursor, set while the mouse is over a
// window of the main frame that waits for the run, and taken away over the windows that
// take input while it plays and when the run ends. The window under the mouse is followed
// through enter, leave and move events; the play state is looked at before each idle
// pass. There is one main frame, so the state is the program's.
struct PLAY_CURSOR {
    QPointer<QWidget> under;   // the window under the mouse; null: none of the program's
    bool playing = false;      // the play state last looked at
    bool shown = false;        // the override cursor is set
};

PLAY_CURSOR& play_cursor()
{
    static PLAY_CURSOR state;
    return state;
}

// The transport controls of the sequence window.
constexpr int sequence_transport_ids[] = {1114, 1115, 1128};

void show_no_cursor(bool show)
{
    PLAY_CURSOR& state = play_cursor();
    if (show == state.shown)
        return;
    state.shown = show;
    if (show) {
        QApplication::setOverrideCursor(QCursor(Qt::ForbiddenCursor));
        return;
    }
    // Only ours is taken away, should another have been set on top of it since.
    if (const QCursor* cursor = QApplication::overrideCursor(); cursor && cursor->shape() == Qt::ForbiddenCursor)
        QApplication::restoreOverrideCursor();
}

// While the document plays, the window keeps the normal cursor: the motion and cast
// windows, the playing sequence's transport controls, the playing effect's RUN, PAWS and
// STOP.
bool normal_cursor_while_playing(const QWidget* window, DIVUD_DOC* playing)
{
    const CHILD_FRAME* frame = nullptr;
    int transport = 0;
    for (const QWidget* widget = window; widget && !frame; widget = widget->parentWidget()) {
        if ((frame = qobject_cast<const CHILD_FRAME*>(widget)))
            break;
        const int id = dlg_item_id(widget);
        if (std::find(std::begin(sequence_transport_ids), std::end(sequence_transport_ids), id) !=
            std::end(sequence_transport_ids))
            transport = id;
    }
    if (const DIVUD_DOC* document = frame ? frame->Document() : nullptr;
        document && (document->GetKind() == kind_motion || document->GetKind() == kind_cast))
        return true;
    if (!playing)
        return false;
    if (const auto* buttons = dynamic_cast<const PLAYBACK_BUTTONS*>(playing))
        return buttons->IsPlaybackButton(window) != 0;
    if (playing->GetKind() != kind_sequence || !transport || !frame)
        return false;
    if (frame->Document() == playing)
        return true;
    const std::vector<CHILD_FRAME*> frames = frames_of_document(playing);
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

// The cursor for the window under the mouse in the play state given.
void decide_play_cursor(const QWidget* main_frame, bool playing)
{
    PLAY_CURSOR& state = play_cursor();
    state.playing = playing;
    const QWidget* under = state.under.data();
    show_no_cursor(playing && under && under->window() == main_frame &&
                   !normal_cursor_while_playing(under, idle_loop().PlayingDocument()));
}

// The window under the mouse changed with the event: true when it did.
bool follow_mouse(QWidget* widget, QEvent* event)
{
    PLAY_CURSOR& state = play_cursor();
    QWidget* under = widget;
    if (event->type() == QEvent::Leave) {
        // Into the parent, or a sibling whose enter event follows.
        under = widget->isWindow() ? nullptr : widget->parentWidget();
    } else if (event->type() == QEvent::MouseMove) {
        // Moves come to the deepest window first and go up when it ignores them.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (QWidget* child = widget->childAt(at))
            under = child;
    }
    if (under == state.under.data())
        return false;
    state.under = under;
    return true;
}

// A letter typed where no window took it (it came up past every widget it was offered to
// and reached the main window itself): the status line says so, for a desk that hears no
// beep. Keys with Ctrl or Alt are commands, not typing.
bool letter_went_nowhere(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() && !c.isSpace(); }))
        return false;
    status_message_text(QStringLiteral("Nothing here takes typing"));
    error_beep();
    return true;
}
} // namespace

MAIN_FRAME* get_main_frame()
{
    return g_main_frame;
}

bool main_window_exists()
{
    return g_main_frame != nullptr;
}

// --- construction ---------------------------------------------------------------------

MAIN_FRAME::MAIN_FRAME(const QString& window_class, const MAIN_FRAME_HOOKS& hooks, QWidget* parent)
    : MAIN_FRAME_WINDOW(window_class, parent), m_hooks(hooks)
{
    setWindowTitle(QCoreApplication::applicationName());
    // The desktop's background is the workspace colour.
    MdiArea()->setBackground(palette().brush(QPalette::Dark));
    BuildStatusBar();
    BuildMenus();
    m_frame_commands = make_frame_commands(this);
    m_targets.push_back(m_frame_commands);
    g_main_frame = this;
    RefreshStatusBar();
    // Presses anywhere in the program's windows pass the filter while something plays.
    qApp->installEventFilter(this);
}

MAIN_FRAME::~MAIN_FRAME()
{
    qApp->removeEventFilter(this);
    if (play_cursor().under && play_cursor().under->window() == this) {
        play_cursor().under = nullptr;
        show_no_cursor(false);
    }
    // The child frames go with the desktop; their documents must not reach back here.
    if (g_main_frame == this)
        g_main_frame = nullptr;
    m_targets.clear();
    delete m_frame_commands;
    if (m_hidden_holder) {
        setParent(nullptr);
        delete m_hidden_holder;
    }
}

// --- idle and macro messages ----------------------------------------------------------

void MAIN_FRAME::RefreshMacroPane(bool only_if_changed)
{
    // The quiet pass that refreshes the pane comes after the run has ended.
    if (play_cursor().shown && !Playing())
        decide_play_cursor(this, false);
    if (!only_if_changed) {
        RefreshStatusBar();
        statusBar()->repaint();
        return;
    }
    // Every render turns the pane's busy text on and off again, several times in one pass of
    // the event loop while typing: the change test and the repaint wait for the pass's end and
    // run once, with the state the pass left. (A queued call does not wake the idle loop.)
    if (m_macro_refresh_queued)
        return;
    m_macro_refresh_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_macro_refresh_queued = false;
            if (MacroPaneChanged()) {
                RefreshStatusBar();
                statusBar()->repaint();
            } else {
                RefreshCursorPane();
            }
        },
        Qt::QueuedConnection);
}

void MAIN_FRAME::RequestIdleUpdate()
{
    // The loop's flag keeps a second wake-up out of the queue until the next pass.
    idle_loop().RequestIdleUpdate();
}

void MAIN_FRAME::ForceIdle()
{
    // A value the pane never shows, so the next change test fires.
    m_macro_cache = QStringLiteral("blabla");
    if (idle_hooks().base_idle)
        idle_hooks().base_idle(0);
    RefreshStatusBar();
    PostPlayerStep();
}

void MAIN_FRAME::PostPlayerStep()
{
    post_private_message(this, player_step_message);
}

bool MAIN_FRAME::StatusBarShown() const
{
    return statusBar() && !statusBar()->isHidden();
}

bool MAIN_FRAME::InputAllowedWhilePlaying(QWidget* target) const
{
    if (m_hooks.click_allowed_while_playing)
        return m_hooks.click_allowed_while_playing(target);
    DIVUD_DOC* playing = idle_loop().PlayingDocument();
    for (QWidget* widget = target; widget; widget = widget->parentWidget())
        if (auto* frame = qobject_cast<CHILD_FRAME*>(widget)) {
            const DIVUD_DOC* document = frame->Document();
            if (document && (document == playing || document->GetKind() == 16 || document->GetKind() == 26))
                return true;
            break;
        }
    // A frame whose document is the playing one holds no view of it (the sequence's).
    if (playing)
        for (CHILD_FRAME* frame : frames_of_document(playing))
            if (frame == target || frame->isAncestorOf(target))
                return true;
    return false;
}

bool MAIN_FRAME::FilterClickDuringPlay(QWidget* target)
{
    if (!target || !Playing() || InputAllowedWhilePlaying(target))
        return false;
    error_beep();
    return true;
}

bool MAIN_FRAME::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseMove:
        if (watched->isWidgetType() && follow_mouse(static_cast<QWidget*>(watched), event))
            decide_play_cursor(this, Playing());
        break;
    default:
        // The run starts and ends between idle passes.
        if (watched == IDLE_PROCESSOR::Current() && Playing() != play_cursor().playing)
            decide_play_cursor(this, Playing());
        break;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this && (FilterHelpEvent(widget, event) || FilterPlayInput(widget, event)))
        return true;
    if (watched == this && letter_went_nowhere(event))
        return true;
    return MAIN_FRAME_WINDOW::eventFilter(watched, event);
}

bool MAIN_FRAME::Playing() const
{
    if (m_hooks.playing)
        return m_hooks.playing();
    return idle_loop().PlayingDocument() != nullptr;
}

void MAIN_FRAME::ArmRefreshTimer()
{
    const bool renderer = m_hooks.renderer_mode && m_hooks.renderer_mode();
    const bool clip_playing = m_hooks.external_clip_ms && m_hooks.external_clip_ms() >= 0;
    if ((renderer || !StatusBarShown() || isMinimized()) && !clip_playing)
        return;
    // The idle loop arms the timer after every pass: restarting a running one would hold
    // the clock back for as long as the operator keeps working, so it is left to run out.
    if (!IsTimerSet(status_refresh_timer_id))
        SetTimer(status_refresh_timer_id, status_refresh_interval_ms);
    // The clock pane catches up at the end of a pass whose minute it does not show yet.
    if (!renderer && StatusBarShown() && !Playing() && m_close_state == 0 && !m_closing_flag) {
        const QString clock = clock_pane_text(m_hooks.local_time ? m_hooks.local_time() : QTime::currentTime());
        if (PaneText(pane_clock) != clock)
            SetPane(pane_clock, clock, true);
    }
}

void MAIN_FRAME::OnTimer(int id)
{
    if (id != status_refresh_timer_id) {
        MAIN_FRAME_WINDOW::OnTimer(id);
        return;
    }
    KillTimer(status_refresh_timer_id);
    if (m_hooks.external_clip_ms && m_hooks.external_clip_ms() > external_clip_limit_ms && m_hooks.stop_external_clip)
        m_hooks.stop_external_clip();
    if (!Playing() && StatusBarShown()) {
        RefreshStatusBar();
        statusBar()->repaint();
    }
}

intptr_t MAIN_FRAME::OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled)
{
    // An exception must not leave a message handler unseen: it is reported like one that
    // reaches the idle loop (shown, or logged in an unattended run).
    QString failure;
    try {
        return HandleMessage(number, first, second, handled);
    } catch (const std::exception& error) {
        if (idle_hooks().report_exception) {
            idle_hooks().report_exception(&error);
            handled = true;
            return 0;
        }
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    log_write(QStringLiteral("Message 0x%1: %2\n").arg(number, 0, 16).arg(failure));
    report_error(failure);
    handled = true;
    return 0;
}

intptr_t MAIN_FRAME::HandleMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled)
{
    handled = true;
    switch (number) {
    case plugin_request_message: {
        PLUGIN_REQUEST_SERVER* server = m_hooks.plugin_server ? m_hooks.plugin_server() : nullptr;
        // Codes outside the server's range are not requests.
        if (!server || first < 3 || first > 20)
            return 0;
        return server->HandleRequest(first, second);
    }
    case player_step_message:
        macro_tick();
        return 1;
    case idle_wake_up_message:
        // Nothing: the message only wakes the loop so that idle processing runs again.
        return 1;
    default:
        return MAIN_FRAME_WINDOW::OnPrivateMessage(number, first, second, handled);
    }
}

void MAIN_FRAME::changeEvent(QEvent* event)
{
    MAIN_FRAME_WINDOW::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        StorePlacement(true);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (PLUGIN_REQUEST_SERVER* server = m_hooks.plugin_server ? m_hooks.plugin_server() : nullptr)
            server->ReleaseDocument();
        if (m_hooks.external_clip_ms && m_hooks.external_clip_ms() >= 0 && m_hooks.stop_external_clip)
            m_hooks.stop_external_clip();
    }
}

// --- closing --------------------------------------------------------------------------

void MAIN_FRAME::BeginClosing()
{
    m_closing_flag = true;
    if (m_close_state != -1)
        m_close_state = 1;
}

void MAIN_FRAME::RunExitSteps()
{
    if (m_close_state == 1)
        m_close_state = 2;
    else if (m_close_state != -1)
        return;
    // The document templates and the window's own close both call this; the steps run once.
    if (m_exit_steps_done)
        return;
    m_exit_steps_done = true;

    if (m_hooks.exit_steps_before_save) {
        m_hooks.exit_steps_before_save();
    } else if (get_doc_manager()) {
        for (int kind : {int(kind_sequence), int(kind_effect)}) {
            DOC_ITERATOR documents(kind, 0, channel_any, false);
            documents.Start();
            while (DIVUD_DOC* document = documents.Next())
                document->DeleteContents();
        }
    }

    if (m_close_state != -1) {
        SETTINGS* settings = GetSettings();
        if (settings && settings->save_settings_on_exit) {
            if (m_hooks.save_settings)
                m_hooks.save_settings();
            else
                SaveSettings();
            if (m_hooks.save_preferences)
                m_hooks.save_preferences();
            else
                SavePreferences();
            if (m_hooks.save_layouts)
                m_hooks.save_layouts();
        }
    }

    if (m_hooks.exit_steps_after_save) {
        m_hooks.exit_steps_after_save();
    } else {
        if (UNDOER* undoer = get_undoer())
            undoer->Disable();
        if (KFRAME* bottom = bottom_kframe())
            kframe_pop_to(bottom);
    }
}

bool MAIN_FRAME::QueryClose()
{
    if (m_close_state == 2)
        return false;
    if (PLUGIN_REQUEST_SERVER* server = m_hooks.plugin_server ? m_hooks.plugin_server() : nullptr)
        if (!server->QueryClose())
            return false;
    if (m_close_state != -1) {
        PREFERENCE* preferences = current_preferences();
        // A close another process or a command asks for is nobody's to confirm.
        if (preferences && preferences->prompt_if_exiting && questions_reach_a_person()) {
            const QString text =
                QStringLiteral("This will end your %1 session.").arg(QCoreApplication::applicationName());
            if (presenter().MessageBox(text, MB_BUTTONS_OKCANCEL, MB_ICON_EXCLAMATION) != MB_ANSWER_OK)
                return false;
        }
    }
    BeginClosing();

    // Documents are asked about saving; each follows prompt_if_closing in its template.
    bool accepted = true;
    if (m_hooks.query_close_documents) {
        accepted = m_hooks.query_close_documents();
    } else if (DOC_MANAGER* manager = get_doc_manager()) {
        for (DOC_TEMPLATE* doc_template : manager->AllTemplates())
            if (!doc_template->SaveAllModified()) {
                accepted = false;
                break;
            }
    }
    if (accepted)
        return true;

    if (m_close_state == -1) {
        // After a fatal error the program cannot go on.
        if (m_hooks.fatal_refused_close) {
            m_hooks.fatal_refused_close();
        } else {
            log_write(QStringLiteral("%1 ends after a fatal error\n").arg(QCoreApplication::applicationName()));
            std::_Exit(3);
        }
        return false;
    }
    m_close_state = 0;
    m_closing_flag = false;
    if (PLUGIN_REQUEST_SERVER* server = m_hooks.plugin_server ? m_hooks.plugin_server() : nullptr)
        server->SetReady();
    return false;
}

void MAIN_FRAME::OnClose()
{
    RunExitSteps();
    if (m_hooks.close_documents)
        m_hooks.close_documents();
    else if (DOC_MANAGER* manager = get_doc_manager())
        manager->CloseAllDocumentsNow();
}
