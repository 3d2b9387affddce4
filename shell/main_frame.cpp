#include "shell/main_frame.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "core/preference.h"
#include "core/settings.h"
#include "fileio/file_road.h"
#include "klang/kframe.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/idle_loop.h"
#include "shell/undoer.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QThread>
#include <cstdlib>
#include <string_view>

namespace
{
MAIN_FRAME* g_main_frame = nullptr;

// The string-table texts the panes show.
constexpr char16_t text_layer_format[] = u"Layer %1 of %2 %3";
constexpr char16_t text_locked[] = u"LOCKED";
constexpr char16_t text_clip[] = u"Clip";
constexpr char16_t text_rendering[] = u"Rendering";
constexpr char16_t text_coarse[] = u"Coarse";
constexpr char16_t text_fine[] = u"Fine";
constexpr char16_t text_insert[] = u"INS";
constexpr char16_t text_overtype[] = u"OVR";

// Menu command ids shared with the document templates' menus.
enum MENU_COMMAND : int {
    cmd_file_new = 57600,
    cmd_file_open = 57601,
    cmd_app_exit = 57665,
    cmd_edit_undo = 57643,
    cmd_edit_redo = 57644,
    cmd_enable_undoer = 33108,
    cmd_next_window = 33271,
    cmd_look_browser = 33584,
    cmd_window_cascade = 32916,
    cmd_window_tile = 32917,
    cmd_app_about = 57664,
};

struct MENU_ROW {
    const char16_t* popup;   // a new top-level menu starts with its title, items follow with null
    int command;
    const char16_t* text;
};
// The frame's default menu (the one shown while no document is open). The fourth
// top-level entry is the Options menu that start-up removes.
// clang-format off
const MENU_ROW default_menu_rows[] = {
    {u"&File", 0, nullptr},
    {nullptr, cmd_file_new, u"&New\tCtrl+N"},
    {nullptr, cmd_file_open, u"&Open...\tF9"},
    {nullptr, cmd_app_exit, u"E&xit"},
    {u"&Edit", 0, nullptr},
    {nullptr, cmd_edit_undo, u"&Undo\tCtrl+Z"},
    {nullptr, cmd_edit_redo, u"Red&o\tCtrl+Y"},
    {nullptr, cmd_enable_undoer, u"Enable Undoer"},
    {u"&View", 0, nullptr},
    {nullptr, cmd_look_browser, u"&Look Browser"},
    {u"&Options", 0, nullptr},
    {nullptr, cmd_enable_undoer, u"Enable Undoer"},
    {u"&Window", 0, nullptr},
    {nullptr, cmd_window_cascade, u"&Cascade"},
    {nullptr, cmd_window_tile, u"&Tile"},
    {u"&Help", 0, nullptr},
    {nullptr, cmd_app_about, u"&About Vellastro Pro..."},
};
// clang-format on

// The accelerator table; an empty key marks an entry the dedicated keyboard assigns.
struct ACCEL_ROW {
    int command;
    const char16_t* key;
};
const ACCEL_ROW accelerator_rows[] = {
    {cmd_file_new, u"Ctrl+N"},  {cmd_file_open, u"F9"}, {cmd_edit_undo, u"Ctrl+Z"}, {cmd_edit_redo, u"Ctrl+Y"},
    {cmd_next_window, u"Ctrl+Tab"},
    // The dedicated keyboard's keys.
    {33469, u""}, {33543, u""}, {33545, u""}, {33547, u""}, {33549, u""}, {57603, u""}, {57604, u""},
};
} // namespace

// clang-format off
const STATUS_PANE_ROW status_pane_rows[status_pane_count] = {
    {pane_message, 0, u""},
    {pane_control, 33239, u"Pause Immed."},
    {pane_macro, 33236, u"Macro: XXXXXXXX"},
    {pane_layer, 33226, u"Layer xx of xx XXXXXXX XXXXXXXXXXXX"},
    {pane_cursor, 33224, u" Ln 8888, Dot 8888   "},
    {pane_step, 33235, u"Coarse"},
    {pane_typing, 33221, u"OVR"},
    {pane_caps, 59137, u"CAP"},
    {pane_num, 59138, u"NUM"},
    {pane_clock, 33223, u" 88:88 PM "},
};
// clang-format on

QString layer_pane_text(const LAYER_PANE_INFO& info)
{
    if (!info.title_document_open)
        return QStringLiteral(" ");
    if (!info.has_layer)
        return QString();
    QString text = QString::fromUtf16(text_layer_format)
                       .arg(info.number)
                       .arg(info.count)
                       .arg(info.locked ? QString::fromUtf16(text_locked) : QStringLiteral(" "));
    // The name and the clip mark are separate arguments so that '%' in a name stays text.
    if (!info.name.isEmpty())
        text += QLatin1Char(' ') + info.name;
    if (info.clip)
        text += QStringLiteral(" [") + QString::fromUtf16(text_clip) + QLatin1Char('-') + info.clip_word +
                QLatin1Char(']');
    return text;
}

QString clock_pane_text(const QTime& time)
{
    const int hour = time.hour();
    int shown = hour > 12 ? hour - 12 : hour;
    if (shown == 0)
        shown = 12;
    return QStringLiteral("%1:%2 %3")
        .arg(shown)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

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
    BuildStatusBar();
    BuildMenus();
    g_main_frame = this;
    RefreshStatusBar();
}

MAIN_FRAME::~MAIN_FRAME()
{
    if (g_main_frame == this)
        g_main_frame = nullptr;
}

void MAIN_FRAME::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("status_bar"));
    for (const STATUS_PANE_ROW& row : status_pane_rows) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("pane_%1").arg(row.pane));
        m_panes[size_t(row.pane)].label = label;
        if (row.pane == pane_message) {
            bar->addWidget(label, 1);
            continue;
        }
        // Each pane is as wide as its sizing text, as the string table sized it.
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        const int width = QFontMetrics(label->font()).horizontalAdvance(QString::fromUtf16(row.sizing_text));
        label->setMinimumWidth(width + 8);
        bar->addPermanentWidget(label);
    }
    // Whoever writes to the bar's own message line (the presenter) reaches pane 0.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty() || m_in_message_bridge)
            return;
        m_in_message_bridge = true;
        SetStatusText(text);
        statusBar()->clearMessage();
        m_in_message_bridge = false;
    });
}

void MAIN_FRAME::BuildMenus()
{
    QMenu* popup = nullptr;
    for (const MENU_ROW& row : default_menu_rows) {
        if (row.popup) {
            popup = menuBar()->addMenu(QString::fromUtf16(row.popup));
            if (row.popup == std::u16string_view(u"&Options"))
                m_options_menu = popup;
            continue;
        }
        // The accelerator label after the tab is shown by the action's own shortcut.
        const QString text = QString::fromUtf16(row.text).section(QLatin1Char('\t'), 0, 0);
        QAction* action = popup->addAction(text);
        action->setData(row.command);
        const int command = row.command;
        connect(action, &QAction::triggered, this, [this, command]() { RunCommand(command); });
    }

    // The accelerators: entries without a key take the dedicated keyboard's key.
    for (const ACCEL_ROW& row : accelerator_rows) {
        QString key = QString::fromUtf16(row.key);
        if (key.isEmpty() && m_hooks.dedicated_key)
            key = m_hooks.dedicated_key(row.command);
        if (key.isEmpty())
            continue;
        m_accelerators.emplace_back(row.command, key);
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setData(row.command);
        const int command = row.command;
        connect(action, &QAction::triggered, this, [this, command]() { RunCommand(command); });
        addAction(action);
    }
}

// --- status bar -----------------------------------------------------------------------

void MAIN_FRAME::SetPane(int pane, const QString& text, bool enabled)
{
    PANE& entry = m_panes[size_t(pane)];
    entry.text = text;
    entry.enabled = enabled;
    // A disabled pane hides its text.
    const QString shown = enabled ? text : QString();
    if (entry.label->text() != shown)
        entry.label->setText(shown);
    entry.label->setEnabled(enabled);
}

QString MAIN_FRAME::PaneText(int pane) const
{
    if (pane < 0 || pane >= status_pane_count)
        return QString();
    const PANE& entry = m_panes[size_t(pane)];
    return entry.enabled ? entry.text : QString();
}

bool MAIN_FRAME::PaneEnabled(int pane) const
{
    return pane >= 0 && pane < status_pane_count && m_panes[size_t(pane)].enabled;
}

void MAIN_FRAME::SetStatusText(const QString& text)
{
    // The bar belongs to the main thread; a text from elsewhere is handed over.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, text]() { SetStatusText(text); }, Qt::QueuedConnection);
        return;
    }
    SetPane(pane_message, text, true);
    m_panes[pane_message].label->repaint();
}

void MAIN_FRAME::SetControlPaneText(const QString& text)
{
    m_control_text = text;
    RefreshStatusBar();
}

QString MAIN_FRAME::ComputeMacroPaneText() const
{
    if (m_hooks.macro_pane_text)
        return m_hooks.macro_pane_text();
    return idle_loop().IsBusy() ? QString::fromUtf16(text_rendering) : QStringLiteral(" ");
}

bool MAIN_FRAME::MacroPaneChanged() const
{
    return ComputeMacroPaneText() != m_macro_cache;
}

void MAIN_FRAME::RefreshMacroPane(bool only_if_changed)
{
    if (only_if_changed && !MacroPaneChanged())
        return;
    RefreshStatusBar();
    statusBar()->repaint();
}

void MAIN_FRAME::RefreshStatusBar()
{
    // A closing frame's panes stay as they are.
    if (m_closing_flag || m_close_state != 0)
        return;

    SetPane(pane_control, m_control_text, true);

    m_macro_cache = ComputeMacroPaneText();
    SetPane(pane_macro, m_macro_cache, m_macro_cache != QStringLiteral(" "));

    LAYER_PANE_INFO layer;
    if (m_hooks.layer_info)
        m_hooks.layer_info(layer);
    SetPane(pane_layer, layer_pane_text(layer), layer.title_document_open);

    const QString cursor = m_hooks.cursor_position ? m_hooks.cursor_position() : QString();
    SetPane(pane_cursor, cursor, !cursor.isEmpty());

    const int step = m_hooks.step_size ? m_hooks.step_size() : -1;
    SetPane(pane_step, QString::fromUtf16(step == 1 ? text_fine : text_coarse), step >= 0);

    const int insert = m_hooks.insert_mode ? m_hooks.insert_mode() : -1;
    SetPane(pane_typing, QString::fromUtf16(insert == 1 ? text_insert : text_overtype), insert >= 0);

    SetPane(pane_caps, QStringLiteral("CAP"), m_hooks.caps_lock && m_hooks.caps_lock());
    SetPane(pane_num, QStringLiteral("NUM"), m_hooks.num_lock && m_hooks.num_lock());

    const QTime now = m_hooks.local_time ? m_hooks.local_time() : QTime::currentTime();
    SetPane(pane_clock, clock_pane_text(now), true);
}

// --- idle and macro messages ----------------------------------------------------------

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
    if ((!renderer && StatusBarShown() && !isMinimized()) || clip_playing)
        SetTimer(status_refresh_timer_id, status_refresh_interval_ms);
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
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (PLUGIN_REQUEST_SERVER* server = m_hooks.plugin_server ? m_hooks.plugin_server() : nullptr)
            server->ReleaseDocument();
        if (m_hooks.external_clip_ms && m_hooks.external_clip_ms() >= 0 && m_hooks.stop_external_clip)
            m_hooks.stop_external_clip();
    }
}

// --- menus ----------------------------------------------------------------------------

QMenu* MAIN_FRAME::GetWindowMenuPopup() const
{
    const QList<QAction*> top = menuBar()->actions();
    for (auto it = top.crbegin(); it != top.crend(); ++it) {
        QMenu* menu = (*it)->menu();
        if (!menu)
            continue;
        for (QAction* item : menu->actions()) {
            const int command = item->data().toInt();
            if (command == cmd_window_cascade || command == cmd_window_tile)
                return menu;
        }
    }
    return nullptr;
}

void MAIN_FRAME::TrimDefaultMenu()
{
    const QList<QAction*> top = menuBar()->actions();
    if (top.size() >= 4 && m_options_menu && top[3]->menu() == m_options_menu) {
        menuBar()->removeAction(top[3]);
        m_options_menu = nullptr;
    }
}

QString MAIN_FRAME::AcceleratorOf(int command) const
{
    for (const auto& [id, key] : m_accelerators)
        if (id == command)
            return key;
    return QString();
}

bool MAIN_FRAME::RunCommand(int command)
{
    if (m_hooks.run_command && m_hooks.run_command(command))
        return true;
    switch (command) {
    case cmd_file_open:
        open_file_from_menu();
        return true;
    case cmd_app_exit:
        close();
        return true;
    case cmd_next_window:
        MdiArea()->activateNextSubWindow();
        return true;
    case cmd_window_cascade:
        MdiArea()->cascadeSubWindows();
        return true;
    case cmd_window_tile:
        MdiArea()->tileSubWindows();
        return true;
    default:
        return false;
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
        if (preferences && preferences->prompt_if_exiting) {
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
