// The application object's private state, shared by the files that hold its parts: the
// command line (app_command_line.cpp), the single-instance protocol
// (app_single_instance.cpp), the start-up steps (app_startup_steps.cpp) and the exit steps
// (app_exit_steps.cpp).
#pragma once

#include "app/vellastro_app.h"

#include "app/app_command_line.h"
#include "app/app_single_instance.h"

#include "automation/gpi_trigger.h"
#include "automation/plugin_server.h"
#include "core/log_file.h"
#include "editviews/textinput/keyboard.h"
#include "editviews/titleview/kgen_view.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "model/renderer_link.h"
#include "platform/idle.h"
#include "platform/private_message.h"
#include "render/glyph_manager.h"
#include "shell/clipboard.h"
#include "shell/desktop_manager.h"
#include "shell/desktop_startup.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "shell/splash_dialog.h"
#include "shell/status_line.h"
#include "shell/undoer.h"
#include "video/channel_controller.h"
#include "video/clocks.h"
#include "video/tv_platform.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/utsname.h>
#include <thread>

// Receives the application's own private messages (the macro step, the wake-up) while
// no main frame takes them.
class APP_MESSAGE_TARGET : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == PRIVATE_MESSAGE::EventType()) {
            auto* message = static_cast<PRIVATE_MESSAGE*>(event);
            message->handled = true;
            message->result = 1;
            if (message->number == uint32_t(macro_step_message))
                macro_tick();
            // The wake-up only makes the loop run idle processing again.
            if (IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current())
                idle->Restart();
            return true;
        }
        return QObject::event(event);
    }
};

// Shows a language question through the installed presenter; headless: its default.
inline int ask(const QString& text, int buttons, int icon)
{
    return presenter().MessageBox(text, buttons, icon);
}

// The main frame's plug-in request server: the application's while its hooks reach one.
PLUGIN_REQUEST_SERVER* app_plugin_request_server();

// The window layouts follow the channels and the video standard while the desktop lives.
void follow_layouts(bool on);

class VELLASTRO_APP_PRIVATE {
public:
    explicit VELLASTRO_APP_PRIVATE(VELLASTRO_APP* app) : q(app) {}

    VELLASTRO_APP* q;
    APP_COMMAND_LINE line;
    QString app_name = QString::fromUtf16(app_default_name);
    QString log_name;
    bool headless = true;
    std::vector<STARTUP_STEP_RECORD> record;
    int exit_code = 0;
    bool started = false;
    bool exited = false;

    // Owned singletons (null until their step).
    std::unique_ptr<DOC_MANAGER> doc_manager;
    std::unique_ptr<QLockFile> instance_lock;   // where the lock could not be made aside
    std::unique_ptr<INSTANCE_LOCK_FILE> instance_made_lock;
    std::unique_ptr<QLocalServer> instance_server;
    QStringList instance_files;   // the socket and the lock, removed on an abnormal end too
    // The settings files set aside at start because they could not be parsed.
    QStringList settings_set_aside;
    // What the steps before the log had to say (already on the standard error).
    QStringList notes_for_log;
    // Started without a display only to play the macro file named: the program ends when
    // the macro ends, with status 1 when a language error stopped it.
    bool macro_run = false;
    std::unique_ptr<APP_MESSAGE_TARGET> message_target;
    QPointer<MAIN_FRAME> frame;
    std::unique_ptr<UNDOER> undoer;
    // The undo hooks before start-up added its own, put back when the undoer goes: ours
    // capture this object.
    std::optional<UNDOER_HOOKS> undoer_hooks_before;
    std::unique_ptr<TV_PLATFORM> platform;
    std::unique_ptr<CHANNEL_CONTROLLER> channels;
    std::unique_ptr<PRESENTER> presenter_installed;
    PRESENTER* presenter_before = nullptr;
    bool language_started = false;
    std::unique_ptr<GLYPH_MEMORY_MANAGER> glyph_manager;
    // The settings' screen-size question, answered by the main frame while it lives.
    bool (*screen_size_before)(int* width, int* height) = nullptr;
    bool screen_size_installed = false;
    std::unique_ptr<KEYBOARD> keyboard;
    // The plug-in request server (step 7 to ExitInstance), and the hooks it filled in, so
    // that those set before it (by a test) are put back as they were.
    std::unique_ptr<PLUGIN_SERVER> plugin_server;
    std::optional<APP_HOOKS> app_hooks_before_plugin;
    std::optional<MESSAGE_POLICY_HOOKS> policy_hooks_before_plugin;
    bool graphic_links_filled = false;
    bool channel_hooks_filled = false;
    bool hardware_hooks_filled = false;
    bool template_hooks_filled = false;

    // State.
    int close_state = 0;
    bool closing = false;
    bool exit_steps_done = false;
    std::atomic<bool> trigger{true};   // created signalled
    std::unique_ptr<GPI_TRIGGER> gpi;
    bool idle_update_requested = false;
    bool busy = false;
    struct utsname os_version {};

    // The quit watcher.
    std::thread quit_thread;
    std::atomic<bool> quit_thread_stop{false};
    std::mutex quit_thread_mutex;
    std::condition_variable quit_thread_wake;

    // ---- steps ----
    int RunSteps();
    int StepCommandLine();
    int StepRendererName();
    int StepSingleInstance();
    int StepHiddenShow();
    int StepRegistryKey();
    int StepLog();
    int StepComPortList();
    int StepOsVersion();
    int StepAviFile();
    int StepOle();
    int StepVersionResource();
    int StepBanner();
    int StepEnable3d() { return step_done; }   // the toolkit draws its own controls
    int StepKeyboard()
    {
        keyboard = create_keyboard();
        return step_done;
    }
    int StepKeypadLine();
    int StepDisplayCheck();
    // The desktop makes windows by class name: the views built so far become known.
    int StepWindowClasses();
    // The desktop's steps (shell/desktop_startup.h).
    std::unique_ptr<DESKTOP_MANAGER> desktop;
    int StepRecentFiles() { return desktop_step_recent_files(q->ProfileKey()), step_done; }
    int StepTypefaceCheck() { return desktop_step_typeface_check() ? step_done : step_stop; }
    int StepLayoutList() { return desktop_step_layout_list(), step_done; }
    // The clipboard and the Edit menu's items that use it; the Help menu's guide.
    std::unique_ptr<CLIPBOARD> clipboard;
    std::unique_ptr<COMMAND_TARGET> edit_commands;
    std::unique_ptr<COMMAND_TARGET> help_commands;
    std::unique_ptr<COMMAND_TARGET> clip_server_commands;   // 32601, the clip server list
    int StepDesktopManager()
    {
        desktop = desktop_step_manager(frame.data());
        follow_layouts(true);
        glyph_manager = start_program_rendering();
        StartClipboard();
        return step_done;
    }
    void StartClipboard();
    void StopClipboard();
    // The splash window, from its step until the start is through.
    std::unique_ptr<SPLASH_DIALOG> splash;
    int StepSplash();
    int StepSplashClosed()
    {
        splash.reset();
        return step_done;
    }
    int StepStatusText() { return show_status_message(), step_done; }
    int StepShellOpen() { return desktop_step_shell_open(frame.data(), *doc_manager), step_done; }
    int StepFileTypes() { return desktop_step_file_types(*doc_manager), step_done; }
    int StepMenuCleanUp()
    {
        if (frame)
            frame->TrimDefaultMenu();
        return step_done;
    }
    int StepBarsAndLayout() { return desktop_step_bars_and_layout(frame.data()), step_done; }
    int StepDdeMinimised()
    {
        if (frame && line.dde)
            frame->showMinimized();
        return step_done;
    }
    int StepCommandIndex();
    int StepHeapLimit();
    int StepRegisterStop();
    int StepHardware();
    int StepDocumentManager();
    int StepTemplates();
    int StepPreference();
    int StepSettings();
    int StepSafeTitleClamp();
    int StepVideoPlatform();
    int StepImagingRecord();
    int StepPlatformState();
    int StepChannelController();
    int StepChannelUsage();
    int StepPreviewProgramActive();
    int StepWorkingDirectory();
    int StepTriggerEvent();
    int StepGpi();
    void InstallGpiSettings();
    // Something other than a person can still set the trigger or end the wait: the GPI
    // thread, the automation link, a playing sequence or effect, an armed timecode reader,
    // the remote caller whose job waits.
    bool TriggerSourceLive() const;
    void RemoveGpiSettings();
    int StepHiddenDocuments();
    int StepHiddenBrowser();
    int StepApplySettings();
    int StepFolderWatching();
    int StepPresetOne();
    int StepLetterButtonDefaults();
    int StepUndoer();
    int StepPriorities();
    int StepQuitWatcher();
    int StepInitOrFile();

    void InstallHosts();
    // Brings the main window to the front (restored when minimised), or the box open over
    // it: the desk never covers a box that waits for an answer. A hidden renderer or shell
    // start stays hidden.
    void ActivateMainWindow();
    // A file handed over by a second start while a box is open waits until the box is
    // closed and the step it interrupted has ended: opened (or played) from inside the
    // box's loop, it would be taken away by that step's end.
    bool HandOverMustWait() const;
    void OpenHandedOverFile(const QString& path);
    void OpenWaitingHandOvers();
    QStringList waiting_hand_overs;
    std::unique_ptr<QTimer> hand_over_wait;
    // The depth of the command stack when the last waiting file was opened (-1: none).
    int hand_over_depth = -1;
    QObject* MessageTarget() const
    {
        return frame ? static_cast<QObject*>(frame.data()) : static_cast<QObject*>(message_target.get());
    }
    // The main window's close: the questions and saves that may refuse it, then the exit
    // steps once it goes ahead.
    bool QueryClose();
    void OnClose();
    int StepMainFrame();
    int StepMainWindow();
    int StepShowMainFrame();
    void ServeInstanceConnection(QLocalSocket* socket);
    int64_t ServeInstanceRequest(const INSTANCE_REQUEST& request);
    // The instance socket's waiting connections and requests served now (between start-up
    // steps, before the event loop runs): plug-in requests are answered, the others wait.
    void ServeWaitingInstanceRequests();
    // Something takes plug-in requests (the frame's handler or the server's hook).
    bool PluginRequestsServed() const;
    // The start is through: what waited is served from the event loop.
    void EndStartUpServing();
    bool starting_up = false;
    // A plug-in request waits among waiting_instance_work for the request server.
    bool plugin_request_waiting = false;
    std::vector<std::function<void()>> waiting_instance_work;
    std::vector<QPointer<QLocalSocket>> sockets_of_the_start;
    // Start-up step 7: the plug-in request server, and the hooks through which the rest of
    // the program reaches it; step 60: it is ready. Its end (first of the exit steps).
    int StepPluginServer();
    int StepPluginServerReady();
    void EndPluginServer();
    // Before the instance socket listens: the plug-in server's initialized event that a run
    // ended without its shut-down left under this run's names goes.
    void ForgetLeftPluginReadiness();
    void StopQuitWatcher();
    // SIGTERM, SIGINT or SIGHUP: the close the operator would make, from the event loop.
    void StopSignalled(int signal);
    // A macro-only run whose macro has stopped on an error ends with status 1.
    void EndFailedMacroRun(const QString& why);
    // A macro-only run whose macro has come to its end (the player said so: its last
    // line, `exit`, a cancel) ends with its status, unless a door stands open for remote
    // callers: that run stays up until shutdown or a stop signal.
    void MacroRunEnded();
    // The door a remote caller may still come through and be answered (the automation link
    // when it is enabled, the session-bus service, the plug-in server once a plug-in has
    // called), or empty.
    QString OpenRemoteDoor() const;
    // The exit steps around the settings save (the frame's close runs them too).
    void EmptyPlayingDocuments();
    void FinishExitSteps();
    void Verbose(const QString& text)
    {
        if (line.verbose)
            log_write(text + QLatin1Char('\n'));
    }
};
