// MAIN_FRAME: the program's one top-level window. It carries the menu bar with its
// accelerators, the ten-pane status bar, the MDI area of the document windows; it takes
// the program's private messages (plug-in requests, macro steps, wake-ups), keeps the
// status bar's clock going with timer 100, and runs the shut-down sequence when it closes.
//
// What belongs to subsystems built later (the title model's layers, the plug-in request
// server, the dedicated keyboard, the window layouts, the menu commands) is reached
// through MAIN_FRAME_HOOKS and PLUGIN_REQUEST_SERVER; an unset hook answers "nothing there".
#pragma once

#include "core/int_rect.h"
#include "platform/frame_window.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QTime>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CHILD_FRAME;
class KBOX;
class QAction;
class QKeyEvent;
class QLabel;
class QMenu;

// The main frame's private messages (the idle loop and the macro player post the last two).
inline constexpr uint32_t plugin_request_message = 0x2420;
inline constexpr uint32_t player_step_message = 0x240A;
inline constexpr uint32_t idle_wake_up_message = 0x240C;
// Timer 100 refreshes the status bar (the clock) about once a minute.
inline constexpr int status_refresh_timer_id = 100;
inline constexpr int status_refresh_interval_ms = 59000;
// An external clip the effect document plays is stopped by the timer after this long.
inline constexpr int64_t external_clip_limit_ms = 50000;

// The status-bar panes, in the order they stand.
enum STATUS_PANE : int {
    pane_message = 0,   // status-line messages and prompts (stretches)
    pane_control = 1,   // the text-control letter at the cursor
    pane_macro = 2,
    pane_layer = 3,
    pane_cursor = 4,
    pane_step = 5,
    pane_typing = 6,
    pane_caps = 7,
    pane_num = 8,
    pane_clock = 9,
    status_pane_count = 10,
};
struct STATUS_PANE_ROW {
    int pane;
    int id;
    const char16_t* sizing_text;   // the widest text the pane must hold
};
extern const STATUS_PANE_ROW status_pane_rows[status_pane_count];

// The current layer of the current graphic, as the layer pane shows it.
struct LAYER_PANE_INFO {
    bool title_document_open = false;
    bool has_layer = false;
    int number = 0;    // 1-based
    int count = 0;
    bool locked = false;
    QString name;       // empty: the layer has no name
    bool clip = false;  // the layer's role is clip
    QString clip_word;  // word 1 of the layer name, shown in the clip mark
};

// The texts of the panes that are computed from the state (exposed for the clock and
// the layer pane; the panes show exactly these).
QString layer_pane_text(const LAYER_PANE_INFO& info);
// "%d:%02d AM|PM", 12-hour (0 shown as 12).
QString clock_pane_text(const QTime& time);

// The plug-in request server of the host-editor link (built later). The frame hands it
// 0x2420 requests and asks it before a close.
class PLUGIN_REQUEST_SERVER {
public:
    virtual ~PLUGIN_REQUEST_SERVER() = default;
    // A request as the plug-in sent it; the result is the message's result.
    virtual intptr_t HandleRequest(intptr_t code, intptr_t parameter) = 0;
    // Settles an active host set-up request before a close; false stops the close.
    virtual bool QueryClose() { return true; }
    // The close was refused: the server serves requests again.
    virtual void SetReady() {}
    // The frame became active: the hidden title document goes unless a request needs it.
    virtual void ReleaseDocument() {}

    // ---- the File menu's host items (the host's set-up is edited in this program)
    // A set-up request of the host is pending (the user edits the host's graphic).
    virtual bool HostSetupPending() const { return false; }
    // The latest request named a second, alternative file: the host items leave the menus.
    virtual bool HostAltFileName() const { return false; }
    // The host's display name ("Editor" when it gave none).
    virtual QString HostDisplayName() const { return QStringLiteral("Editor"); }
    // The host takes preview frames of the graphic being edited.
    virtual bool HostTakesPreviews() const { return false; }
    // F12 and Ctrl+E: the graphic goes back to the host (as a new graphic with as_new).
    virtual void UpdateHostGraphic(bool /*as_new*/) {}
    // F11: the set-up ends without update.
    virtual void ReturnToHost() {}
    // F3 "Take to Video": the host is shown the graphic as it stands.
    virtual void PushHostPreview() {}
    // Whether the host allows graphics of an effect type (14 reveal, 15 roll, 16 crawl).
    virtual bool AllowsEffectType(int32_t /*effect_type*/) const { return true; }
};

// The host items' commands (File menu) and the texts their buttons take.
enum HOST_ITEM_COMMAND : int {
    id_update_host = 33502,
    id_return_to_host = 33503,
    id_save_as_new_to_host = 33599,
    id_take_to_video = 33504,
};

// A menu item or accelerator as its update handler sees it: enabled, checked, its text
// (with the accelerator label after a tab), shown or hidden for now, or taken out of its
// menu for good.
struct COMMAND_UI {
    int id = 0;
    QAction* action = nullptr;   // the menu item; null for a command without one
    QMenu* menu = nullptr;       // the menu that holds it
    bool enabled = true;
    bool checked = false;
    bool text_set = false;
    QString text;
    bool row_shown_set = false;
    bool row_shown = true;
    bool remove = false;

    void Enable(bool on) { enabled = on; }
    void SetCheck(bool on) { checked = on; }
    void SetText(const QString& new_text) { text = new_text, text_set = true; }
    void ShowRow(bool on) { row_shown = on, row_shown_set = true; }
};

// Where menu commands go: the frame's own commands and the application's, the desktop
// manager, and later the bars and the channel controller, in the order they were added.
// A command nobody handles is disabled in its menu.
class COMMAND_TARGET {
public:
    virtual ~COMMAND_TARGET() = default;
    // Runs the command; false when this target does not handle it.
    virtual bool OnCommand(int id) = 0;
    // Sets the item's state; false when this target does not handle the command.
    virtual bool OnUpdateCommand(COMMAND_UI& ui) = 0;
    // A menu is about to open (index: its place among the top-level menus, else -1).
    virtual void OnInitMenuPopup(QMenu*, int) {}
};

struct MAIN_FRAME_HOOKS {
    // ---- status panes
    // Fills the layer pane's information. Unset: no title document open.
    std::function<void(LAYER_PANE_INFO&)> layer_info;
    // The local time for the clock pane. Unset: the system clock.
    std::function<QTime()> local_time;
    // The macro pane's text. Unset: "Rendering" while the idle loop is busy, else a blank.
    std::function<QString()> macro_pane_text;
    // The cursor position of the active title document or editor view; empty: none.
    std::function<QString()> cursor_position;
    // The tools document's step size: -1 no tools document, 0 coarse, 1 fine.
    std::function<int()> step_size;
    // The title document's typing mode: -1 no title document, 0 overtype, 1 insert.
    std::function<int()> insert_mode;
    // Caps Lock and Num Lock; unset: off.
    std::function<bool()> caps_lock;
    std::function<bool()> num_lock;

    // ---- playing sequences and effects
    // Something plays (the playing sequence or effect). Unset: the idle loop's answer.
    std::function<bool()> playing;
    // While something plays, whether a press on the widget may go through. Unset: the
    // windows of the playing document and of the motion and cast documents.
    std::function<bool(QWidget* target)> click_allowed_while_playing;
    // Alt+Enter or a right press while something plays: the paused document goes on;
    // non-zero when it did (the key or press is then used up). Escape or Ctrl+Break: the
    // run is cancelled. Unset: resume_playing_doc and cancel_playing_doc.
    std::function<int()> resume_playing;
    std::function<void()> cancel_playing;
    // The Pause key while something plays: true when it was used up. Unset:
    // pause_key_during_play.
    std::function<bool()> pause_key;
    // Milliseconds the effect document's external clip has played; -1 when none plays.
    std::function<int64_t()> external_clip_ms;
    std::function<void()> stop_external_clip;
    // Renderer mode keeps the status bar from the refresh timer. Unset: the application's.
    std::function<bool()> renderer_mode;

    // ---- menus and accelerators
    // A menu or accelerator command by id; false when nobody took it. Its state, when it
    // is one the hook runs: false for the others (a command no one answers is disabled).
    std::function<bool(int command)> run_command;
    std::function<bool(COMMAND_UI& ui)> update_command;
    // The key of an accelerator the dedicated keyboard assigns (the table marks such
    // entries with no key). Unset or empty: the entry stays without a key.
    std::function<QString(int command)> dedicated_key;

    // ---- closing
    // The plug-in request server; null when none exists.
    std::function<PLUGIN_REQUEST_SERVER*()> plugin_server;
    // Documents are asked to save; false when one refused. Unset: every template's
    // SaveAllModified in the document manager's order.
    std::function<bool()> query_close_documents;
    // Every document is closed. Unset: the document manager closes them all.
    std::function<void()> close_documents;
    // Exit steps that belong to other subsystems: before saving (automation link closed,
    // sequences and effects emptied), and after (undo files deleted, frames unwound).
    // Unset: the sequence and effect documents are emptied / the undoer is disabled and
    // the command frames are popped to the bottom.
    std::function<void()> exit_steps_before_save;
    std::function<void()> exit_steps_after_save;
    // The three savers of the exit steps. Unset: SaveSettings, SavePreferences, nothing
    // (the layout list comes with its subsystem).
    std::function<void()> save_settings;
    std::function<void()> save_preferences;
    std::function<void()> save_layouts;
    // After a refused close in the fatal state: the video platform closes and the
    // process ends. Unset: logged and the process ends.
    std::function<void()> fatal_refused_close;

    // ---- renderer mode
    // The class name of the invisible holder of the main window; empty outside renderer
    // mode (SetHidden then refuses).
    std::function<QString()> hidden_frame_class;
};

class MAIN_FRAME : public MAIN_FRAME_WINDOW {
    Q_OBJECT

public:
    explicit MAIN_FRAME(const QString& window_class, const MAIN_FRAME_HOOKS& hooks = {}, QWidget* parent = nullptr);
    ~MAIN_FRAME() override;

    MAIN_FRAME_HOOKS& Hooks() { return m_hooks; }

    // ---- status bar
    // Pane 0 (the status line); shown at once.
    void SetStatusText(const QString& text);
    // Pane 1: the description of the text-control letter at the cursor.
    void SetControlPaneText(const QString& text);
    // Recomputes every pane from the state; with force it runs while the frame closes too.
    void RefreshStatusBar();
    // At once without only_if_changed; with it, once at the end of the event-loop pass and
    // only when the macro pane's text changed by then (the mouse position pane, which
    // follows the mouse at every idle pass, is brought up to date in any case).
    void RefreshMacroPane(bool only_if_changed);
    // The mouse position pane (the active view's answer) alone.
    void RefreshCursorPane();
    bool MacroPaneChanged() const;
    // What a pane shows now (empty while the pane is disabled) and whether it is enabled.
    QString PaneText(int pane) const;
    bool PaneEnabled(int pane) const;
    QLabel* PaneLabel(int pane) const { return m_panes[size_t(pane)].label; }
    // Hover help (a button's or a menu entry's prompt) on the status line: while it shows
    // it has the whole bar, the other panes come back when it ends (an empty text).
    void ShowHoverHelp(const QString& text);
    bool HoverHelpShown() const { return m_hover_help_shown; }

    // ---- tool tips
    // The bars' tips and their hover help on the status line, on or off.
    void SetToolTips(bool on);
    bool ToolTipsOn() const { return m_tool_tips; }

    // ---- idle and macro messages
    // Asks the idle loop to run again: at most one wake-up waits until the next pass.
    void RequestIdleUpdate();
    // Runs the framework's idle update once and posts a macro step.
    void ForceIdle();
    void PostPlayerStep();
    // Timer 100: armed when the status bar is shown and the clock should move.
    void ArmRefreshTimer();

    // ---- menus
    // The Window menu: scanning the top-level menus from the last, the first that holds
    // the cascade or tile command; null when none does.
    QMenu* GetWindowMenuPopup() const;
    // Removes the fourth top-level entry ("&Options") of the default menu (start-up, once).
    void TrimDefaultMenu();
    // The menu bar of the active window's kind: Options with a document window, and each
    // kind's own menus and entries (Channel with a graphic window, Style with the style
    // window).
    void UpdateMenuBar();
    // A top-level menu is in the menu bar now.
    bool TopMenuShown(const QMenu* menu) const;
    // The shortcut of a command's accelerator; empty when it has none.
    QString AcceleratorOf(int command) const;
    // A menu or accelerator command; false when nobody took it. A failing command is
    // reported like any command error.
    bool RunCommand(int command);
    // The item's state as the command targets set it (disabled when nobody handles it).
    COMMAND_UI UpdateCommand(int command, QAction* action = nullptr, QMenu* menu = nullptr);
    // Runs the update handlers of a menu's items (what opening the menu does).
    void UpdateMenu(QMenu* menu);
    // The top-level menu with that title (mnemonic marks ignored), else null.
    QMenu* TopMenu(const QString& title) const;
    // The item of a command in a menu and its submenus, else null.
    static QAction* FindMenuItem(QMenu* menu, int command);
    // first: asked before the targets already there (a document's own handlers come
    // before the frame's, as the active document's do in the framework's routing).
    void AddCommandTarget(COMMAND_TARGET* target, bool first = false);
    void RemoveCommandTarget(COMMAND_TARGET* target);

    // ---- the desktop
    // The rectangle window layouts place windows in: the desk, the main window's area for
    // child windows, in its own coordinates (its left and top are 0).
    INT_RECT GetLayoutArea() const;
    // Sets the placement from the settings restore_box and startup_window; from then on a
    // move or size of the restored window is kept in them.
    void RestorePlacement();
    // Window > Fill the Screen: whether the window fills its screen (maximised, or given the
    // screen's size where no window manager maximises it), and filling it or bringing it back
    // to its restored place. The state is kept in the settings for the next start.
    bool FillsTheScreen() const;
    void FillTheScreen(bool fill);
    // Hides the bars, then shows the main window (start-up shows the bars as the settings
    // say afterwards).
    void ShowWithoutBars();
    // The window of a bar: -7 the status bar, -8 the text bar, -9 the command bar; null
    // while the subsystem that makes it has not given it (the View menu's entry for it is
    // disabled until then). That subsystem places the bar in the window and owns it.
    QWidget* BarWindow(int selector) const;
    void SetBarWindow(int selector, QWidget* bar);
    // The normal (restored) rectangle as a new box.
    KBOX* GetRestoreBox() const;
    // Renderer mode: hides the main window inside an invisible holder, or gives it back its
    // own top level. Outside renderer mode: true and nothing happens; re-entry: false.
    bool SetHidden(bool hide);
    bool IsHidden() const { return m_hidden; }
    QWidget* HiddenHolder() const { return m_hidden_holder; }

    // ---- closing: 0 open, 1 closing, 2 exit steps done, -1 closing after a fatal error
    int CloseState() const { return m_close_state; }
    void SetCloseState(int state) { m_close_state = state; }
    bool IsClosingFlag() const { return m_closing_flag; }
    void BeginClosing();
    // Once: the automation link, the playing documents, the settings saved when
    // save_settings_on_exit is set, undo files, command frames.
    void RunExitSteps();

    // ---- window overrides
    bool QueryClose() override;
    void OnClose() override;
    intptr_t OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled) override;
    void OnTimer(int id) override;
    void OnChildActivated(MDI_CHILD_WINDOW* child) override;
    // A child frame became active: the switch from the one active before is handled once.
    void NoteActiveChild(CHILD_FRAME* activated);
    // A left press while something plays: true when it is swallowed (with an error beep).
    bool FilterClickDuringPlay(QWidget* target);
    // A key while something plays (shortcut_check: the check before shortcuts are looked
    // for): true when it is used up. Alt+Enter resumes a pause, Escape and Ctrl+Break
    // cancel, and the menu keys (Alt and Alt with a letter) wait while a sequence plays.
    bool FilterKeyDuringPlay(const QKeyEvent& key, bool shortcut_check);
    // A right press while something plays: true when it resumed a pause (and is used up).
    bool FilterRightClickDuringPlay();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct PANE {
        QLabel* label = nullptr;
        QString text;
        bool enabled = true;
        qsizetype sizing_length = 0;   // the characters of the text that sized the pane
    };
    intptr_t HandleMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled);
    void BuildStatusBar();
    void BuildMenus();
    void MenuAboutToShow(QMenu* menu);
    void ShowOptionsMenu(bool show);
    void StorePlacement(bool store_state);
    void SetPane(int pane, const QString& text, bool enabled);
    QString ComputeMacroPaneText() const;
    bool StatusBarShown() const;
    bool Playing() const;
    bool FilterPlayInput(QWidget* target, QEvent* event);
    // Tips and hover help of the frame's own widgets (bars, menu bar): true when handled.
    bool FilterHelpEvent(QWidget* target, QEvent* event);
    // While something plays: the window may take input (the playing document's, the
    // motion and cast windows').
    bool InputAllowedWhilePlaying(QWidget* target) const;
    // While something plays the desktop's commands (and the channels') are not asked.
    bool RoutedWhilePlaying(const COMMAND_TARGET* target) const;
    // The host items (main_frame_host.cpp): the server while one exists.
    PLUGIN_REQUEST_SERVER* PluginServer() const;
    // Runs a host item's command; false for other commands.
    bool RunHostCommand(int command);
    // Sets a host item's state; false for other commands.
    bool UpdateHostCommand(COMMAND_UI& ui);
    // The command a key shared with a host item runs now: the host item's while the host's
    // set-up is edited (and, for Take to Video, the host takes previews), else its own.
    int AcceleratorCommand(int command, int host_command) const;
    // A menu item's text with the key label of the entry a shared key runs now.
    QString KeyLabelForNow(int command, const QString& text) const;

    MAIN_FRAME_HOOKS m_hooks;
    std::array<PANE, status_pane_count> m_panes{};
    QString m_control_text;
    QString m_macro_cache = QStringLiteral("Macro: XXXXXXXX");
    bool m_macro_refresh_queued = false;
    int m_close_state = 0;
    bool m_closing_flag = false;
    bool m_exit_steps_done = false;
    bool m_in_message_bridge = false;
    bool m_hover_help_shown = false;
    QPointer<QWidget> m_hover_source;
    bool m_tool_tips = true;
    std::vector<std::pair<int, QString>> m_accelerators;
    QMenu* m_options_menu = nullptr;
    // The entries of one kind's menu bar and that kind.
    std::vector<std::pair<QPointer<QAction>, int>> m_kind_entries;
    bool m_options_trimmed = false;
    std::vector<COMMAND_TARGET*> m_targets;
    COMMAND_TARGET* m_frame_commands = nullptr;   // owned
    QPointer<CHILD_FRAME> m_active_child;
    bool m_placement_tracked = false;
    // The screen area the window filled itself when it started maximised with no window
    // manager (nobody else marks it maximised); empty otherwise.
    QRect m_filled_area;
    bool m_hidden = false;
    bool m_in_set_hidden = false;
    QWidget* m_hidden_holder = nullptr;
    QPointer<QWidget> m_text_bar;
    QPointer<QWidget> m_command_bar;
    // A right press used up by a resume: the window menu it would open stays shut.
    bool m_swallow_context_menu = false;
};

// Of each run of adjacent separators only the lowest stays; those at the ends stay too.
void menu_remove_double_separators(QMenu* menu);
// Ctrl+S saves the document of the window worked in, except in the windows of a kind whose
// own Save key is Alt+F12 (the style and E-MEM windows): there it saves the title.
bool save_key_saves_the_title_in(int document_kind);

// The size of the screen the main window opens on (the primary screen until it exists);
// false without one. The settings' window defaults are made from it.
bool main_window_screen_size(int* width, int* height);

// The document that plays, paused: runs "sequence_resume" (or "effect_resume" for the
// effect document) as a command and answers its result; 0 when nothing waits.
int resume_playing_doc();
// The document that plays: runs "sequence_cancel" (or "effect_cancel").
void cancel_playing_doc();
// Whether the Pause key may reach the macro that runs while a document plays; the
// sequence document installs its answer (unset: it may). Returns the one before.
using PAUSE_KEY_GATE = bool (*)();
PAUSE_KEY_GATE set_pause_key_gate(PAUSE_KEY_GATE gate);
// The Pause key while a document plays: when the gate lets it and a program runs (or is
// paused) in the current command frame, `pause` pauses it or ends its pause, and the key
// is used up (true); otherwise the key is left to the window.
bool pause_key_during_play();

// The main frame while it exists, else null.
MAIN_FRAME* get_main_frame();
bool main_window_exists();
