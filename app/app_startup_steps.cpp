// The start-up steps of the application object, in their fixed order, and the hosts it
// installs for the language, the idle loop, errors and the main frame.
#include "app/help_commands.h"
#include "app/macro_editor_errors.h"
#include "app/vellastro_app_private.h"
#include "automation/clip_server_dialog.h"
#include "core/fstring.h"
#include "core/resource_strings.h"
#include "editviews/browsers/browser_doc.h"
#include "editviews/browsers/look_browser_dialog.h"
#include "editviews/kedit/kedit_doc.h"
#include "editviews/style/letter_button.h"
#include "editviews/style/preset_macros_dialog.h"
#include "editviews/style/presets_doc.h"
#include "editviews/style/style_view.h"
#include "editviews/textbar/text_bar.h"
#include "effects/effects_start.h"
#include "effects/seq_doc.h"
#include "shell/command_bar/command_bar.h"
#include "shell/command_bar/command_dialog.h"
#include "shell/controls/prompt_dialogs.h"

#include "automation/automation_link.h"
#include "automation/auto_doc.h"
#include "automation/automation_server.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/memory.h"
#include "core/remote_log.h"
#include "core/version.h"
#include "devices/comm_channel.h"
#include "devices/comport_reservations.h"
#include "editviews/textinput/keyboard.h"
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/spell_check.h"
#include "editviews/titleview/tools_doc.h"
#include "fileio/file_options_dialogs.h"
#include "fileio/file_road.h"
#include "fileio/picture_filters.h"
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/macro_files.h"
#include "klang/macro_player.h"
#include "klang/preference.h"
#include "klang/presenter.h"
#include "klang/remote_caller.h"
#include "klang/settings.h"
#include "model/renderer_link.h"
#include "platform/bare_display.h"
#include "platform/command_line.h"
#include "platform/frame_window.h"
#include "platform/gui_presenter.h"
#include "platform/idle.h"
#include "platform/private_message.h"
#include "platform/process_end.h"
#include "platform/regular_file.h"
#include "platform/settings_store.h"
#include "render/glyph_manager.h"
#include "pixels/warper.h"
#include "shell/desktop_manager.h"
#include "shell/desktop_startup.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "shell/preference_sheet.h"
#include "shell/status_line.h"
#include "shell/undoer.h"
#include "shell/window_layout.h"
#include "video/channel_controller.h"
#include "video/hardware.h"
#include "video/tv_platform.h"
#include "pixels/video_raster.h"

#include <optional>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace
{
struct STARTUP_STEP;

// Texts that controls and prompts name by number come from the program's string table.
void install_string_table()
{
    FSTRING_HOOKS hooks = fstring_hooks();
    hooks.load_string = &resource_string;
    set_fstring_hooks(hooks);
}

// The language's questions as the window layer's dialogs. When nobody can answer (no
// display, renderer mode) the headless answers are given and logged, as before windows.
class APP_PRESENTER : public HEADLESS_PRESENTER {
public:
    APP_PRESENTER(QMainWindow* frame, bool unattended, bool log_status) : m_frame(frame), m_log_status(log_status)
    {
        m_gui.SetUnattended(unattended);
        m_gui.SetOwner(frame);
        m_gui.SetLog([](const QString& line) { log_write(line + QLatin1Char('\n')); });
    }

    int MessageBox(const QString& text, int buttons, int icon) override
    {
        if (m_gui.AnswersByDefault())
            return HEADLESS_PRESENTER::MessageBox(text, buttons, icon);
        // A warning or an error is in the log from the moment its box is up: a box left
        // open (behind which handed-over files wait) or never answered is still on record.
        if (icon == MB_ICON_STOP || icon == MB_ICON_EXCLAMATION)
            log_box_as_shown(text);
        return m_gui.MessageBox(text, buttons + icon);
    }
    std::optional<QString> AskString(const QString& prompt, const QString& initial, const QString& title) override
    {
        if (m_gui.AnswersByDefault())
            return HEADLESS_PRESENTER::AskString(prompt, initial, title);
        return m_gui.AskText(prompt, initial, title);
    }
    // The number and colour prompts are the program's own dialogs. Without a person the
    // dialog is still built (its items set up as for a person) and the default is kept.
    std::optional<double> AskNumber(const NUMBER_REQUEST& request) override
    {
        GET_NUMBER_DIALOG dialog(request, m_gui.Owner());
        if (m_gui.AnswersByDefault()) {
            log_write(QStringLiteral("%1: the number dialog was not shown (nobody to ask)\n").arg(request.title));
            return HEADLESS_PRESENTER::AskNumber(request);
        }
        if (m_gui.RunDialog(dialog) != QDialog::Accepted)
            return std::nullopt;
        return dialog.Value();
    }
    std::optional<COLOR_PERCENTS> AskColor(const QString& prompt, const COLOR_PERCENTS& initial,
                                           const QString& title) override
    {
        GET_COLOR_DIALOG dialog(prompt, initial, title, m_gui.Owner());
        if (m_gui.AnswersByDefault()) {
            log_write(QStringLiteral("%1: the colour dialog was not shown (nobody to ask)\n").arg(title));
            return HEADLESS_PRESENTER::AskColor(prompt, initial, title);
        }
        if (m_gui.RunDialog(dialog) != QDialog::Accepted)
            return std::nullopt;
        return dialog.Value();
    }
    bool AnswersByDefault() const override { return m_gui.AnswersByDefault(); }
    void ShowStatus(const QString& text) override
    {
        HEADLESS_PRESENTER::ShowStatus(text);
        if (m_frame)
            m_frame->statusBar()->showMessage(text);
        // With `verbose` the status texts go to the log too.
        if (m_log_status && !text.isEmpty())
            log_write(QStringLiteral("Status: %1\n").arg(text));
    }

private:
    GUI_PRESENTER m_gui;
    QPointer<QMainWindow> m_frame;
    bool m_log_status;
};
} // namespace

// While the desktop lives its window layouts follow the channels and the video standard:
// a new channel usage rebuilds them and places the preview windows; a standard put out
// rebuilds them and puts every window back where the current layout wants it.
void follow_layouts(bool on)
{
    CHANNEL_CONTROLLER_HOOKS channels = channel_controller_hooks();
    HARDWARE_HOOKS hardware = hardware_hooks();
    channels.layouts_changed = nullptr;
    hardware.reset_layouts = nullptr;
    if (on) {
        channels.layouts_changed = [] {
            if (LAYOUT_LIST* list = rebuild_layout_lists(true))
                list->PlaceDocWindow(select_preview, layout_channel_any, 1, true);
        };
        hardware.reset_layouts = [] {
            rebuild_layout_lists(true);
            call_window(EXEC_RUN | EXEC_NO_LEARN, window_reset_layout, QString());
        };
    }
    set_channel_controller_hooks(channels);
    set_hardware_hooks(hardware);
}

namespace
{
using STEP_ROUTINE = int (VELLASTRO_APP_PRIVATE::*)();

struct STARTUP_STEP {
    int number;
    const char* name;
    STEP_ROUTINE routine;   // null: the subsystem that does it is not built yet
};

// The start-up sequence in its order. A step whose subsystem is not built yet has no
// routine: it is logged as skipped, and the work that builds the subsystem fills it in.
const STARTUP_STEP startup_steps[] = {
    {1, "command line", &VELLASTRO_APP_PRIVATE::StepCommandLine},
    {2, "renderer name", &VELLASTRO_APP_PRIVATE::StepRendererName},
    {3, "single instance", &VELLASTRO_APP_PRIVATE::StepSingleInstance},
    {4, "hidden show command", &VELLASTRO_APP_PRIVATE::StepHiddenShow},
    {5, "registry key", &VELLASTRO_APP_PRIVATE::StepRegistryKey},
    {6, "log", &VELLASTRO_APP_PRIVATE::StepLog},
    {7, "plug-in request server", &VELLASTRO_APP_PRIVATE::StepPluginServer},
    {8, "COM-port list", &VELLASTRO_APP_PRIVATE::StepComPortList},
    {9, "operating-system version", &VELLASTRO_APP_PRIVATE::StepOsVersion},
    {10, "version resource", &VELLASTRO_APP_PRIVATE::StepVersionResource},
    {11, "start banner", &VELLASTRO_APP_PRIVATE::StepBanner},
    {12, "dedicated keyboard", &VELLASTRO_APP_PRIVATE::StepKeyboard},
    {13, "splash", &VELLASTRO_APP_PRIVATE::StepSplash},
    {14, "3-D controls", &VELLASTRO_APP_PRIVATE::StepEnable3d},
    {15, "display check", &VELLASTRO_APP_PRIVATE::StepDisplayCheck},
    {16, "window classes", &VELLASTRO_APP_PRIVATE::StepWindowClasses},
    {17, "recent-file list", &VELLASTRO_APP_PRIVATE::StepRecentFiles},
    {18, "OLE", &VELLASTRO_APP_PRIVATE::StepOle},
    {19, "AVIFile", &VELLASTRO_APP_PRIVATE::StepAviFile},
    {20, "command-name index", &VELLASTRO_APP_PRIVATE::StepCommandIndex},
    {21, "heap limit", &VELLASTRO_APP_PRIVATE::StepHeapLimit},
    {22, "register option", &VELLASTRO_APP_PRIVATE::StepRegisterStop},
    {23, "HARDWARE", &VELLASTRO_APP_PRIVATE::StepHardware},
    {24, "document manager", &VELLASTRO_APP_PRIVATE::StepDocumentManager},
    {25, "document templates", &VELLASTRO_APP_PRIVATE::StepTemplates},
    {26, "PREFERENCE", &VELLASTRO_APP_PRIVATE::StepPreference},
    {27, "main frame", &VELLASTRO_APP_PRIVATE::StepMainFrame},
    {28, "SETTINGS", &VELLASTRO_APP_PRIVATE::StepSettings},
    {29, "required-typeface check", &VELLASTRO_APP_PRIVATE::StepTypefaceCheck},
    {30, "video platform", &VELLASTRO_APP_PRIVATE::StepVideoPlatform},
    {31, "main window", &VELLASTRO_APP_PRIVATE::StepMainWindow},
    {32, "imaging record", &VELLASTRO_APP_PRIVATE::StepImagingRecord},
    {33, "platform state", &VELLASTRO_APP_PRIVATE::StepPlatformState},
    {34, "safe-title clamp", &VELLASTRO_APP_PRIVATE::StepSafeTitleClamp},
    {35, "channel controller", &VELLASTRO_APP_PRIVATE::StepChannelController},
    {36, "working directory", &VELLASTRO_APP_PRIVATE::StepWorkingDirectory},
    {37, "layout list", &VELLASTRO_APP_PRIVATE::StepLayoutList},
    {38, "desktop manager, glyph memory manager and clipboard", &VELLASTRO_APP_PRIVATE::StepDesktopManager},
    {39, "main frame placement and show", &VELLASTRO_APP_PRIVATE::StepShowMainFrame},
    {40, "status text", &VELLASTRO_APP_PRIVATE::StepStatusText},
    {41, "shell open and file types", &VELLASTRO_APP_PRIVATE::StepShellOpen},
    {42, "DDE keys", &VELLASTRO_APP_PRIVATE::StepFileTypes},
    {43, "trigger event", &VELLASTRO_APP_PRIVATE::StepTriggerEvent},
    {44, "GPI", &VELLASTRO_APP_PRIVATE::StepGpi},
    {45, "hidden start-up documents", &VELLASTRO_APP_PRIVATE::StepHiddenDocuments},
    {46, "channel usage", &VELLASTRO_APP_PRIVATE::StepChannelUsage},
    {47, "menu clean-up", &VELLASTRO_APP_PRIVATE::StepMenuCleanUp},
    {48, "hidden browser document", &VELLASTRO_APP_PRIVATE::StepHiddenBrowser},
    {49, "settings applied to presets and shaders", &VELLASTRO_APP_PRIVATE::StepApplySettings},
    {50, "folder watching", &VELLASTRO_APP_PRIVATE::StepFolderWatching},
    {51, "preset 1", &VELLASTRO_APP_PRIVATE::StepPresetOne},
    {52, "preview and program made active", &VELLASTRO_APP_PRIVATE::StepPreviewProgramActive},
    {53, "splash closed", &VELLASTRO_APP_PRIVATE::StepSplashClosed},
    {54, "bars, preview window and saved layout", &VELLASTRO_APP_PRIVATE::StepBarsAndLayout},
    {55, "UNDOER", &VELLASTRO_APP_PRIVATE::StepUndoer},
    {56, "DDE start minimised", &VELLASTRO_APP_PRIVATE::StepDdeMinimised},
    {57, "letter-button defaults and heap compaction", &VELLASTRO_APP_PRIVATE::StepLetterButtonDefaults},
    {58, "priorities", &VELLASTRO_APP_PRIVATE::StepPriorities},
    {59, "quit watcher", &VELLASTRO_APP_PRIVATE::StepQuitWatcher},
    {60, "plug-in server ready", &VELLASTRO_APP_PRIVATE::StepPluginServerReady},
    {61, "INIT macro or the named file", &VELLASTRO_APP_PRIVATE::StepInitOrFile},
    {63, "keypad line", &VELLASTRO_APP_PRIVATE::StepKeypadLine},
};
} // namespace

int VELLASTRO_APP_PRIVATE::RunSteps()
{
    for (const STARTUP_STEP& step : startup_steps) {
        const QString name = QString::fromLatin1(step.name);
        int result = step_skipped;
        if (step.routine) {
            try {
                result = (this->*step.routine)();
            } catch (const DIVUD_EXCEPTION& e) {
                log_write(QStringLiteral("Start-up step %1 (%2) failed: %3\n").arg(step.number).arg(name, e.Text()));
                result = step_stop;
            } catch (const std::exception& e) {
                log_write(QStringLiteral("Start-up step %1 (%2) failed: %3\n")
                              .arg(step.number)
                              .arg(name, QString::fromLocal8Bit(e.what())));
                result = step_stop;
            }
        }
        record.push_back({step.number, name, result});
        ServeWaitingInstanceRequests();
        if (result == step_skipped)
            log_write(QStringLiteral("Start-up step %1 (%2): skipped, not built yet\n").arg(step.number).arg(name));
        else if (result == step_done)
            Verbose(QStringLiteral("Start-up step %1 (%2): done").arg(step.number).arg(name));
        else {
            // A help request, a register run and a start handed to the running instance end
            // well; a refused command line has set its own status.
            if (step.number != 1 && step.number != 3 && step.number != 22 && exit_code == 0)
                exit_code = 1;
            return step_stop;
        }
    }
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepRendererName()
{
    // The renderer instance has a profile of its own.
    if (line.renderer)
        app_name += QStringLiteral(" Renderer");
    q->SetAppName(app_name);
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepHiddenShow()
{
    // Shell and automation starts keep the main window hidden (read by the frame steps).
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepRegistryKey()
{
    QCoreApplication::setOrganizationName(QString::fromUtf16(app_company_name));
    // A settings file that cannot be parsed would read as all defaults and refuse every
    // save: it is kept aside, before anything writes, and the settings start afresh.
    for (SETTINGS_ROOT root : {user_root, machine_root}) {
        const QString damaged = SETTINGS_STORE::FilePath(root);
        const QString aside = SETTINGS_STORE::SetAsideDamagedFile(root);
        if (!aside.isEmpty())
            settings_set_aside << QStringLiteral("The settings file %1 could not be read; it was kept as %2 "
                                                 "and the settings start from their defaults.")
                                      .arg(damaged, aside);
    }
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepWindowClasses()
{
    install_title_views();
    install_clocks();
    // A clock layer's View Clocks in the style window opens the clocks window.
    style_view_links().view_clocks = &view_clocks;
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepLog()
{
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    log_start_from_profile(q->ProfileKey(), base.isEmpty() ? QStringLiteral("VellastroPro") : base);
    const QStringList names = get_log_file().FileNames();
    log_name = names.isEmpty() ? QString() : names.first();
    remote_log_start(log_name.isEmpty() ? log_folder() : QFileInfo(log_name).path());
    for (const QString& text : notes_for_log)
        log_write(text + QLatin1Char('\n'));
    for (const QString& text : settings_set_aside) {
        log_write(text + QLatin1Char('\n'));
        if (headless)
            std::fprintf(stderr, "%s: %s\n", qPrintable(app_name), qPrintable(text));
    }
    if (headless) {
        if (log_name.isEmpty())
            std::printf("%s: logging is off\n", qPrintable(app_name));
        else
            std::printf("%s: the log is %s\n", qPrintable(app_name), qPrintable(log_name));
        std::fflush(stdout);
    }
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepComPortList()
{
    get_comport_reservations();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepOsVersion()
{
    uname(&os_version);
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepOle()
{
    // Outside programs reach the queued-macro server on the session bus; without a bus
    // (or with the name held by another instance) the program runs on without it.
    start_automation_server();
    install_automation_link();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepAviFile()
{
    // Movies are written through FFmpeg, which needs no set-up and holds nothing to
    // release at exit; the step stays in the log so the order of the start reads whole.
    log_write(QStringLiteral("Start-up step 19 (AVIFile): nothing to set up, movies are written through FFmpeg\n"));
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepVersionResource()
{
    // The release and build are compiled in (core/version.h).
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepBanner()
{
    log_write(QStringLiteral("Starting %1, version %2, build %3%4\n")
                  .arg(app_name, QString::fromLatin1(vellastro_release))
                  .arg(vellastro_build_number)
                  .arg(QString()));
    if (line.verbose) {
        QStringList flags;
        if (line.renderer)
            flags << QStringLiteral("renderer");
        if (line.register_option)
            flags << QStringLiteral("register");
        if (line.dde)
            flags << QStringLiteral("dde");
        if (!line.host_language.isEmpty())
            flags << QStringLiteral("hostlang=") + line.host_language;
        if (!line.ignored.isEmpty())
            flags << QStringLiteral("ignored: ") + line.ignored.join(QLatin1Char(' '));
        Verbose(QStringLiteral("Command line: %1%2")
                    .arg(flags.join(QStringLiteral(", ")),
                         line.file.isEmpty() ? QString() : QStringLiteral("; file ") + line.file));
    }
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepDisplayCheck()
{
    if (line.register_option || line.renderer)
        return step_done;
    if (headless) {
        Verbose(QStringLiteral("No display: the display-size check is skipped"));
        return step_done;
    }
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QScreen* screen = gui ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return step_done;
    const QSize size = screen->size();
    if (size.width() >= 1024 && size.height() >= 720)
        return step_done;
    const QString text =
        QStringLiteral("WARNING! This program requires a 1024 x 768 display card to perform properly."
                       "Use Control Panel Display to change this setting. "
                       "Press OK to continue or CANCEL to terminate the application.");
    if (ask(text, MB_BUTTONS_OKCANCEL, MB_ICON_EXCLAMATION) == MB_ANSWER_CANCEL)
        return step_stop;
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepCommandIndex()
{
    start_command_language();
    install_image_warper();   // frame buffers stretch and convert through it
    language_started = true;
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepHeapLimit()
{
    compute_heap_max(1);
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepRegisterStop()
{
    if (!line.register_option)
        return step_done;
    log_write(QStringLiteral("Got the 'register' command line option. Exiting...\n"));
    return step_stop;
}

int VELLASTRO_APP_PRIVATE::StepDocumentManager()
{
    doc_manager = std::make_unique<DOC_MANAGER>();
    set_doc_manager(doc_manager.get());
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepTemplates()
{
    register_standard_templates(*doc_manager);
    build_kind_choice_tables(*doc_manager);
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepPreference()
{
    install_preference_shell_hooks();
    GetPreferences();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepSettings()
{
    GetSettings();
    // With a person to see it, the set-aside settings file is named once more in a box
    // (the log has it already).
    if (!headless && !line.renderer)
        for (const QString& text : settings_set_aside)
            presenter().MessageBox(text, MB_BUTTONS_OK, MB_ICON_INFORMATION);
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepHardware()
{
    // The standard stored by the last run (or the machine's) gives the raster from here on.
    get_hardware();
    return step_done;
}

// The imaging library's hooks: the library itself is loaded and asked for once, when the
// first picture needs it (a start that reads no such picture never loads it); pictures go to
// it, or to the program's own readers when it is missing.
int VELLASTRO_APP_PRIVATE::StepImagingRecord()
{
    install_picture_library_hooks();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepVideoPlatform()
{
    platform = make_video_platform();
    set_platform(platform.get());
    // The open flag decides, whatever Open answered.
    if (platform)
        platform->Open();
    if (platform && platform->IsOpen())
        return step_done;
    const QString error = platform ? platform->GetErrorText() : QString();
    const QString text = error.isEmpty() ? QStringLiteral("Video initialization failed") : error;
    log_write(text + u'\n');
    presenter().MessageBox(text, MB_BUTTONS_OK, MB_ICON_STOP);
    if (exit_code == 0)
        exit_code = 1;
    return step_stop;
}

int VELLASTRO_APP_PRIVATE::StepPlatformState()
{
    HARDWARE::InitOutputs();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepChannelController()
{
    channels = std::make_unique<CHANNEL_CONTROLLER>();
    install_channel_controller(channels.get());
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepChannelUsage()
{
    int usage = get_channel_usage();
    if (usage == usage_offline && platform && platform->IsOpen())
        usage = usage_online;
    if (channels)
        channels->SetUsage(usage);
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepSplash()
{
    // Not for a renderer, a hidden start or a register run, which show no windows.
    if (line.renderer || line.HiddenStart() || line.register_option || macro_run ||
        !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return step_done;
    splash = std::make_unique<SPLASH_DIALOG>();
    splash->Show();
    return step_done;
}

void VELLASTRO_APP_PRIVATE::StartClipboard()
{
    clipboard = std::make_unique<CLIPBOARD>();
    set_clipboard(clipboard.get());
    edit_commands.reset(make_clipboard_edit_commands());
    help_commands.reset(make_help_commands());
    clip_server_commands.reset(make_clip_server_commands());
    // After the targets already there: a document's own Edit items answer first.
    if (frame) {
        frame->AddCommandTarget(edit_commands.get());
        frame->AddCommandTarget(help_commands.get());
        frame->AddCommandTarget(clip_server_commands.get());
    }
}

void VELLASTRO_APP_PRIVATE::StopClipboard()
{
    if (frame && edit_commands)
        frame->RemoveCommandTarget(edit_commands.get());
    if (frame && help_commands)
        frame->RemoveCommandTarget(help_commands.get());
    if (frame && clip_server_commands)
        frame->RemoveCommandTarget(clip_server_commands.get());
    edit_commands.reset();
    help_commands.reset();
    clip_server_commands.reset();
    if (get_clipboard() == clipboard.get())
        set_clipboard(nullptr);
    clipboard.reset();
}

int VELLASTRO_APP_PRIVATE::StepPreviewProgramActive()
{
    // The program ends up the active title document, the preview made active before it.
    if (!channels)
        return step_done;
    if (DIVUD_DOC* preview = channels->GetPreviewDocument())
        doc_manager->SetActiveDocument(preview, false);
    if (DIVUD_DOC* program = channels->GetProgramDocument())
        doc_manager->SetActiveDocument(program, false);
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepSafeTitleClamp()
{
    if (PREFERENCE* preferences = GetPreferences())
        preferences->ClampSafeTitleArea();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepWorkingDirectory()
{
    // The process's working directory is never changed: the graphics folder becomes the
    // document manager's current folder, made when missing.
    PREFERENCE* preferences = GetPreferences();
    if (!preferences)
        return step_done;
    const QString folder = preferences->GetDefaultDir(kind_graphic);
    if (folder.isEmpty())
        return step_done;
    if (!QFileInfo(folder).isDir())
        make_program_folder_path(folder);
    doc_manager->SetCurrentDirectory(folder);
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepTriggerEvent()
{
    trigger = true;
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepHiddenDocuments()
{
    static const int kinds[] = {kind_sample, kind_style, kind_presets, kind_shader, kind_tools, kind_macro, kind_effect};
    for (int kind : kinds) {
        if (DOC_TEMPLATE* doc_template = doc_manager->GetTemplate(kind))
            doc_template->NewDocument(false, 2, 0);
    }
    // The one sequence document, which its template never makes on request.
    get_seq_doc(true);
    join_effect_doc_to_main_frame();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepHiddenBrowser()
{
    if (DOC_TEMPLATE* doc_template = doc_manager->GetTemplate(kind_browser))
        doc_template->NewDocument(false, 2, 0);
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepApplySettings()
{
    if (SETTINGS* settings = GetSettings()) {
        ApplySettingsPresets(settings);
        if (MAIN_FRAME* frame = get_main_frame())
            frame->SetToolTips(settings->tooltips != 0);
    }
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepFolderWatching()
{
    static const int kinds[] = {kind_graphic, kind_macro, kind_style,    kind_face, kind_presets,
                                kind_shader,  kind_sequence, kind_effect, kind_motion};
    // The kinds with a folder of their own among the preferences start in it (a face folder
    // kept across a restart is where the typefaces are looked for); the others in the one
    // they have.
    PREFERENCE* preferences = GetPreferences();
    for (int kind : kinds) {
        if (DOC_TEMPLATE* doc_template = doc_manager->GetTemplate(kind)) {
            const QString preferred = preferences ? preference_folder_of_kind(*preferences, kind) : QString();
            const QString folder = preferred.isEmpty() ? doc_template->GetFolder() : preferred;
            if (!folder.isEmpty())
                doc_template->WatchFolder(folder);
        }
    }
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepPresetOne()
{
    // The current style starts as preset 1 by its own fallback; the presets find it
    // current. (Selecting it would also make it the style remembered for new text.)
    if (PRESETS_DOC* presets = get_presets_doc(create_never))
        presets->FindCurrentPreset();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepLetterButtonDefaults()
{
    // The heap needs no compaction here; the substitutes of live fills are made, and the
    // main frame's F22 opens the preset macros.
    init_letter_button_defaults();
    join_preset_macros_to_main_frame();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepUndoer()
{
    // Undo files of earlier runs that ended without their shut-down.
    if (const int stale = remove_stale_undo_files(undo_file_folder()))
        log_write(QStringLiteral("Removed %1 undo file(s) left by programs that no longer run\n").arg(stale));
    undoer_hooks_before = undoer_hooks();
    UNDOER_HOOKS hooks = undoer_hooks();
    hooks.renderer_mode = [this]() { return line.renderer; };
    hooks.main_frame_open = [this]() { return close_state == 0; };
    set_undoer_hooks(hooks);
    undoer = std::make_unique<UNDOER>(true);
    set_undoer(undoer.get());
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepPriorities()
{
    // A high-definition standard wants its own table.
    HARDWARE* settings = peek_hardware();
    apply_standard_priorities(settings && settings->IsHiDef());
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepKeypadLine()
{
    // The keyboard was made before the preferences existed: they apply now.
    const PREFERENCE* preferences = current_preferences();
    if (!keyboard || !preferences)
        return step_done;
    if (preferences->kestrelpad_keyboard_lights == 0)
        keyboard->DisableLights();
    if (preferences->enhanced_keypad)
        keyboard->EnableKeypadLine();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepQuitWatcher()
{
    const std::string name = quit_semaphore_name().toStdString();
    quit_thread_stop = false;
    quit_thread = std::thread([this, name]() {
        // The event may be made by the other program at any time: until it exists, look
        // for it again on every turn.
        sem_t* event = SEM_FAILED;
        while (!quit_thread_stop) {
            if (event == SEM_FAILED)
                event = sem_open(name.c_str(), 0);
            if (event == SEM_FAILED) {
                std::unique_lock lock(quit_thread_mutex);
                quit_thread_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return bool(quit_thread_stop); });
                continue;
            }
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 200 * 1000 * 1000;
            if (until.tv_nsec >= 1000000000L)
                until.tv_sec += 1, until.tv_nsec -= 1000000000L;
            if (sem_timedwait(event, &until) == 0) {
                log_write(QStringLiteral("Quit event received\n"));
                q->PostCloseRequest();
                break;
            }
        }
        if (event != SEM_FAILED)
            sem_close(event);
    });
    return step_done;
}

void VELLASTRO_APP_PRIVATE::StopQuitWatcher()
{
    {
        std::lock_guard lock(quit_thread_mutex);
        quit_thread_stop = true;
    }
    quit_thread_wake.notify_all();
    if (quit_thread.joinable())
        quit_thread.join();
}

int VELLASTRO_APP_PRIVATE::StepInitOrFile()
{
    // Nobody can see a headless run started for a macro: it ends with its macro, with the
    // macro's failure too.
    macro_run = headless && line.OpensFile() &&
                line.file.endsWith(QString::fromUtf16(macro_file_extension), Qt::CaseInsensitive);
    bool opened = true;
    try {
        if (line.OpensFile())
            opened = q->OpenFile(line.file);
        else if (!play_macro_file(QStringLiteral("INIT")))
            Verbose(QStringLiteral("No INIT macro"));
    } catch (const DIVUD_EXCEPTION& e) {
        // Whatever raised it has shown it; the start completes.
        log_write(QStringLiteral("Start-up file or macro: %1\n").arg(e.Text()));
        opened = false;
    }
    if (macro_run && !opened)
        EndFailedMacroRun(QStringLiteral("the macro file could not be played"));
    return step_done;
}

void VELLASTRO_APP_PRIVATE::EndFailedMacroRun(const QString& why)
{
    if (!macro_run)
        return;
    macro_run = false;
    log_write(QStringLiteral("Headless macro run: %1; closing with status 1\n").arg(why));
    if (exit_code == 0)
        exit_code = 1;
    q->PostCloseRequest();
}

void VELLASTRO_APP_PRIVATE::MacroRunEnded()
{
    // A program whose event loop is another's (started inside a host's process, which
    // drives it and ends it) is not a run of its own.
    if (!macro_run || !q->IsRunning() || q->IsClosing() || close_state != 0)
        return;
    // Something runs again (a remote caller's job, a file handed over): its end is told
    // when it comes.
    if (current_kframe() != bottom_kframe() || bottom_kframe()->state != PS_USER)
        return;
    macro_run = false;
    if (const QString door = OpenRemoteDoor(); !door.isEmpty()) {
        log_write(QStringLiteral("Headless run stays up: %1 is open\n").arg(door));
        return;
    }
    log_write(QStringLiteral("Headless macro run: the macro has ended; closing with status %1\n").arg(exit_code));
    q->PostCloseRequest();
}

QString VELLASTRO_APP_PRIVATE::OpenRemoteDoor() const
{
    // Only a door that answers: a link a macro opened without enabling it answers nothing.
    if (const AUTO_DOC* automation = find_automation_doc(); automation && automation->IsLinkEnabled())
        return QStringLiteral("the automation link");
    if (automation_server().IsOpen())
        return QStringLiteral("the session-bus service");
    // A plug-in that has called keeps coming back for its frames.
    if (plugin_server && plugin_server->CurrentRequest() != 0)
        return QStringLiteral("the plug-in server");
    return {};
}

void VELLASTRO_APP_PRIVATE::InstallHosts()
{
    message_target = std::make_unique<APP_MESSAGE_TARGET>();
    // Messages go to the main frame once it exists, to the application's own target before.
    auto target = [this]() { return MessageTarget(); };

    MACRO_PLAYER_HOST host = macro_player_host();
    host.post_step_message = [target]() { post_private_message(target(), uint32_t(macro_step_message)); };
    host.trigger_signalled = [this]() { return bool(trigger); };
    host.set_trigger = [this]() { trigger = true; };
    host.reset_trigger = [this]() { trigger = false; };
    host.nobody_at_screen = [this]() { return headless; };
    // The player tells the end from inside its step: the run's end is judged after it.
    host.program_ended = [this]() {
        if (macro_run)
            QMetaObject::invokeMethod(message_target.get(), [this]() { MacroRunEnded(); }, Qt::QueuedConnection);
    };
    host.trigger_source_live = [this]() { return TriggerSourceLive(); };
    host.request_idle_update = []() { idle_loop().RequestIdleUpdate(); };
    host.close_video = [this]() { q->ClosePlatform(); };
    host.status_text = [](const QString& text) { presenter().ShowStatus(text); };
    // The player unwinds after this report: whether the macro stopped shows only then.
    host.report_exception = [this](const QString&, int) {
        // A remote caller's text that fails is the caller's failure, not the macro's.
        if (!macro_run || remote_caller_running())
            return;
        QMetaObject::invokeMethod(
            message_target.get(),
            [this]() {
                if (current_kframe() == bottom_kframe())
                    EndFailedMacroRun(QStringLiteral("the macro stopped on an error"));
            },
            Qt::QueuedConnection);
    };
    set_macro_player_host(host);

    IDLE_HOOKS& hooks = idle_hooks();
    if (!hooks.post_step_message)
        hooks.post_step_message = [target]() { post_private_message(target(), uint32_t(macro_step_message)); };
    if (!hooks.post_wake_up)
        hooks.post_wake_up = [target]() { post_private_message(target(), uint32_t(wake_up_message)); };

    // Error boxes go through the presenter (dialogs, or the log without a display); a
    // fatal error closes through the normal close path in its fatal state.
    ERROR_UI_HOOKS errors = error_ui_hooks();
    errors.message_box = [](const QString& text, int icon) {
        const int box_icon = icon == ERROR_UI_HOOKS::icon_stop          ? MB_ICON_STOP
                             : icon == ERROR_UI_HOOKS::icon_information ? MB_ICON_INFORMATION
                                                                         : MB_ICON_EXCLAMATION;
        presenter().MessageBox(text, MB_BUTTONS_OK, box_icon);
    };
    errors.status_text = [](const QString& text) {
        DIVUD_APP* app = get_divud_app();
        if (auto* window = app ? qobject_cast<QMainWindow*>(app->MainFrame()) : nullptr)
            window->statusBar()->showMessage(text);
    };
    errors.close_main_window_after_fatal = []() {
        DIVUD_APP* app = get_divud_app();
        if (!app || !app->MainFrame())
            return false;
        app->SetCloseState(-1);
        app->PostCloseRequest();
        return true;
    };
    set_error_ui_hooks(errors);

    COMM_CHANNEL_HOOKS comm;
    comm.idle_update = [target]() { post_private_message(target(), uint32_t(wake_up_message)); };
    comm.automation_unicode = []() {
        SETTINGS* settings = GetSettings();
        return settings && settings->automation_unicode != 0;
    };
    set_comm_channel_hooks(comm);
}

// ---------------------------------------------------------------------------------------
// The main frame (shell/main_frame.h) with the application's parts filled in: the plug-in
// request server (app/app_plugin_server.cpp), and the exit steps reach the application's
// documents, undo manager and command frames.

int VELLASTRO_APP_PRIVATE::StepMainFrame()
{
    // A program without widgets (a test on a core application) runs without a window.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Verbose(QStringLiteral("No window system: running without a main frame"));
        install_status_line();
        install_message_policy();
        install_string_table();
        return step_done;
    }
    MAIN_FRAME_HOOKS hooks;
    hooks.plugin_server = app_plugin_request_server;
    hooks.renderer_mode = [this]() { return line.renderer; };
    // Menu commands the frame does not take itself go to the channel controller.
    hooks.run_command = [](int command) {
        CHANNEL_CONTROLLER* controller = get_channel_controller();
        if (!controller)
            return false;
        try {
            return controller->OnCommand(command);
        } catch (const DIVUD_EXCEPTION& e) {
            if (e.Code() != DIVUD_EXCEPTION::already_reported)
                report_error(e.Text());
            return true;
        }
    };
    hooks.update_command = [](COMMAND_UI& ui) {
        CHANNEL_CONTROLLER* controller = get_channel_controller();
        if (!controller)
            return false;
        CHANNEL_MENU_STATE state;
        if (!controller->OnUpdateCommand(ui.id, state, ui.menu))
            return false;
        ui.Enable(state.enabled);
        ui.SetCheck(state.checked);
        return true;
    };
    hooks.query_close_documents = [this]() {
        if (doc_manager)
            for (DOC_TEMPLATE* doc_template : doc_manager->AllTemplates())
                if (!doc_template->SaveAllModified())
                    return false;
        return true;
    };
    hooks.close_documents = [this]() {
        if (doc_manager)
            doc_manager->CloseAllDocumentsNow();
    };
    // The close that goes ahead closes the video platform first.
    hooks.exit_steps_before_save = [this]() {
        q->ClosePlatform();
        EmptyPlayingDocuments();
    };
    hooks.exit_steps_after_save = [this]() { FinishExitSteps(); };
    hooks.fatal_refused_close = [this]() {
        q->ClosePlatform();
        log_write(QStringLiteral("%1 ends after a fatal error\n").arg(app_name));
        std::_Exit(3);
    };
    hooks.save_layouts = []() { save_user_layouts(); };
    hooks.hidden_frame_class = [this]() { return q->GetHiddenFrameClassName(); };
    hooks.dedicated_key = [](int command) { return dedicated_accelerator_text(command); };
    hooks.step_size = []() { return get_tools_doc(create_never) ? tools_step_size() : -1; };
    frame = new MAIN_FRAME(q->GetMainClassName(), hooks);
    // The command bar lives as long as the frame; it is shown by F4, its View entry or a layout.
    create_command_bar(frame)->hide();
    // The text bar stands at the top; start-up shows it as the settings say.
    create_text_bar(frame)->hide();
    install_command_dialog();
    install_file_dialogs();
    install_file_options_dialogs();
    install_macro_editor_errors();
    // What is recorded and learned goes into the macro window, which opens macro files.
    install_macro_editor();
    // Options > Spell Check: the languages, options and custom dictionary.
    join_spell_menu(frame);
    // View > Look Browser and the text bar's Looks: the look samples live with the frame.
    join_look_browser(frame);
    join_browser_keys(frame);
    // The settings, made in the next step, take the main window's size and place from the
    // screen it opens on.
    SETTINGS_HOOKS settings = settings_hooks();
    screen_size_before = settings.screen_size;
    screen_size_installed = true;
    settings.screen_size = main_window_screen_size;
    settings.set_tool_tips = [](bool on) {
        if (MAIN_FRAME* main = get_main_frame())
            main->SetToolTips(on);
    };
    set_settings_hooks(settings);
    // The renderer's main window lives in an invisible holder.
    if (line.renderer)
        frame->SetHidden(true);
    // The idle loop refreshes the status bar and re-arms its timer through the frame; the
    // hooks outlive the application, so they hold the frame weakly.
    IDLE_HOOKS& idle = idle_hooks();
    const QPointer<MAIN_FRAME> weak = frame;
    idle.refresh_status_bar = [weak]() {
        if (weak)
            weak->RefreshMacroPane(true);
    };
    idle.arm_refresh_timer = [weak]() {
        if (weak)
            weak->ArmRefreshTimer();
    };
    frame->setWindowTitle(app_name);
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    presenter_installed = std::make_unique<APP_PRESENTER>(frame, line.renderer, line.verbose);
    presenter_before = set_presenter(presenter_installed.get());
    // The policy wraps the presenter just installed: notices of unattended runs go to the
    // status line and the log.
    install_status_line();
    install_message_policy();
    install_string_table();
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepMainWindow()
{
    if (frame)
        q->SetMainWindow(frame);
    return step_done;
}

int VELLASTRO_APP_PRIVATE::StepShowMainFrame()
{
    if (!frame)
        return step_done;
    frame->RestorePlacement();
    // Shell and automation starts and the renderer keep the window hidden.
    if (!line.HiddenStart() && !line.renderer) {
        frame->ShowWithoutBars();
        // With no window manager the program activates and stacks its windows itself, or
        // no key would reach a shortcut and a box could end up below the desk.
        install_bare_display_focus(frame);
    }
    return step_done;
}

