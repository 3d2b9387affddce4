// The application object: command line, single instance, the start-up steps in their
// order, the close path and ExitInstance.
#include "shell/vellastro_app.h"

#include "automation/comm_channel.h"
#include "automation/comport_reservations.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/memory.h"
#include "core/preference.h"
#include "core/settings.h"
#include "core/version.h"
#include "editviews/textinput/keyboard.h"
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/tools_doc.h"
#include "fileio/file_road.h"
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/macro_files.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "platform/command_line.h"
#include "platform/frame_window.h"
#include "platform/gui_presenter.h"
#include "platform/idle.h"
#include "platform/local_socket_path.h"
#include "platform/private_message.h"
#include "platform/process_end.h"
#include "platform/settings_store.h"
#include "shell/desktop_manager.h"
#include "shell/desktop_startup.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/idle_loop.h"
#include "render/glyph_manager.h"
#include "render/renderer_link.h"
#include "render/warper.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "shell/status_line.h"
#include "shell/undoer.h"
#include "video/channel_controller.h"
#include "video/hardware.h"
#include "video/tv_platform.h"
#include "video/video_raster.h"
#include "shell/window_layout.h"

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
DIVUD_APP* g_app = nullptr;
APP_HOOKS g_hooks;

bool same_word(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
} // namespace

void set_app_hooks(const APP_HOOKS& hooks)
{
    g_hooks = hooks;
}

const APP_HOOKS& app_hooks()
{
    return g_hooks;
}

// ---------------------------------------------------------------------------------------
// Command line

namespace
{
// The program's own flags on top of the shell's: f, i, register, renderer, verbose (the
// last three also as bare words) and the plug-ins' "/hostlang=".
class APP_COMMAND_LINE_RECORD : public COMMAND_LINE_INFO {
public:
    APP_COMMAND_LINE line;

    void ParseParam(const QString& param, bool flag, bool last) override
    {
        const bool own_word = same_word(param, "register") || same_word(param, "renderer") || same_word(param, "verbose");
        if (flag || own_word) {
            if (param == QLatin1String("f") || param == QLatin1String("F"))
                line.f = true;
            else if (param == QLatin1String("i") || param == QLatin1String("I"))
                line.i = true;
            else if (same_word(param, "register"))
                line.register_option = true;
            else if (same_word(param, "renderer"))
                line.renderer = true;
            else if (same_word(param, "verbose"))
                line.verbose = true;
            else if (param.startsWith(QLatin1String("hostlang="), Qt::CaseInsensitive))
                HostLanguage(param);
            else if (same_word(param, "help") || same_word(param, "h") || param == QLatin1String("?"))
                line.help = true;
            else {
                if (!ShellFlag(param))
                    line.unknown << param;
                COMMAND_LINE_INFO::ParseParam(param, flag, last);
                return;
            }
            // The end-of-line step still runs after one of our own flags, so a named file
            // is opened wherever the flags stand.
            ParseLast(last);
            return;
        }
        COMMAND_LINE_INFO::ParseParam(param, flag, last);
    }

private:
    // The flags the shell's own parsing takes (starts by the desktop, other programs and
    // the editor plug-ins).
    static bool ShellFlag(const QString& param)
    {
        for (const char* word : {"dde", "automation", "embedding", "p", "pt", "regserver", "unregister", "unregserver"})
            if (same_word(param, word))
                return true;
        return false;
    }

    void HostLanguage(const QString& param)
    {
        // Four hex digits, as the plug-ins write them; anything else is ignored.
        const QString digits = param.mid(9);
        bool ok = false;
        digits.toUInt(&ok, 16);
        if (ok && digits.size() == 4)
            line.host_language = digits.toLower();
        else
            line.ignored << param;
    }
};
} // namespace

APP_COMMAND_LINE parse_app_command_line(const QStringList& arguments)
{
    APP_COMMAND_LINE_RECORD record;
    parse_command_line(record, arguments);
    APP_COMMAND_LINE line = record.line;
    line.dde = record.shell_command == COMMAND_LINE_INFO::FileDDE;
    line.embedding = record.run_embedded;
    line.automation = record.run_automated;
    if (record.shell_command == COMMAND_LINE_INFO::FileOpen || record.shell_command == COMMAND_LINE_INFO::FileDDE)
        line.file = record.file_name;
    return line;
}

QString app_usage_text()
{
    return QStringLiteral(
        "Usage: VellastroPro [options] [file]\n"
        "Starts Vellastro Pro. A named file is opened (a macro file is played); without one\n"
        "the INIT macro is played. When the program already runs, the file is handed to it.\n"
        "Without a display the program runs headless and writes its messages to the log.\n"
        "\n"
        "Options (written -name, --name, /name or the bare word for the first three):\n"
        "  verbose          status texts go to the log too\n"
        "  renderer         run as the renderer instance, with its own name, profile and window\n"
        "  register         set up what a registration run sets up, then exit\n"
        "  dde, automation, embedding\n"
        "                   started by the desktop or another program: the window stays hidden\n"
        "  hostlang=XXXX    the host editor's language (four hex digits), from the editor plug-ins\n"
        "  f, i             accepted; no effect\n"
        "  help, h, ?       show this text and exit\n");
}

// ---------------------------------------------------------------------------------------
// Names and the runtime directory

QString quit_semaphore_name()
{
    // POSIX semaphore names take one leading '/' and no other; blanks are fine. The user id
    // and the user's runtime directory make it one per user session.
    const QByteArray runtime = app_runtime_dir().toUtf8();
    return QStringLiteral("/%1 %2-%3")
        .arg(QString::fromUtf16(quit_event_name))
        .arg(uint(getuid()))
        .arg(uint(qChecksum(runtime)), 4, 16, QLatin1Char('0'));
}

QString app_runtime_dir()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir;
}

QString instance_socket_path(const QString& class_name)
{
    return app_runtime_dir() + QLatin1Char('/') + class_name;
}

bool app_running_headless()
{
    return APP_BASE::IsHeadless() || !display_available();
}

DIVUD_APP* get_divud_app()
{
    return g_app;
}

// ---------------------------------------------------------------------------------------
// Single-instance messages: "VINS", message u32, wParam i64, lParam i64, text length u32
// (UTF-16 units), the text as UTF-16LE. The answer: "VANS", result i64. Little-endian.

namespace
{
constexpr uint32_t request_magic = 0x534E4956;   // "VINS"
constexpr uint32_t answer_magic = 0x534E4156;    // "VANS"
constexpr int request_head = 4 + 4 + 8 + 8 + 4;
constexpr int answer_size = 4 + 8;

template <class T>
void put(QByteArray& bytes, T value)
{
    char buffer[sizeof(T)];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, sizeof(T));
}

template <class T>
T get(const char* at)
{
    return qFromLittleEndian<T>(at);
}
} // namespace

QByteArray encode_instance_request(const INSTANCE_REQUEST& request)
{
    QByteArray bytes;
    put<uint32_t>(bytes, request_magic);
    put<uint32_t>(bytes, request.message);
    put<int64_t>(bytes, request.wparam);
    put<int64_t>(bytes, request.lparam);
    put<uint32_t>(bytes, uint32_t(request.text.size()));
    for (QChar c : request.text)
        put<uint16_t>(bytes, c.unicode());
    return bytes;
}

int decode_instance_request(const QByteArray& bytes, INSTANCE_REQUEST& request, int& consumed, QString* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        return -1;
    };
    consumed = 0;
    if (bytes.size() >= 4 && get<uint32_t>(bytes.constData()) != request_magic)
        return fail("not a request of this program");
    if (bytes.size() < request_head)
        return 0;
    const char* p = bytes.constData();
    const uint32_t message = get<uint32_t>(p + 4);
    const uint32_t length = get<uint32_t>(p + 24);
    if (length > uint32_t(instance_max_text))
        return fail("text too long");
    switch (message) {
    case instance_activate:
    case instance_open_file:
    case instance_syscommand:
    case instance_plugin_request:
        break;
    default:
        return fail("unknown message");
    }
    const qsizetype total = request_head + qsizetype(length) * 2;
    if (bytes.size() < total)
        return 0;
    INSTANCE_REQUEST out;
    out.message = message;
    out.wparam = get<int64_t>(p + 8);
    out.lparam = get<int64_t>(p + 16);
    out.text.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t unit = get<uint16_t>(p + request_head + 2 * i);
        if (unit == 0)
            return fail("text holds a NUL");
        out.text[i] = QChar(unit);
    }
    if (message == instance_open_file && (out.text.isEmpty() || !QDir::isAbsolutePath(out.text)))
        return fail("the file to open is not an absolute path");
    request = out;
    consumed = int(total);
    return 1;
}

std::optional<int64_t> send_instance_request(const QString& class_name, const INSTANCE_REQUEST& request,
                                             int timeout_ms)
{
    QLocalSocket socket;
    socket.connectToServer(instance_socket_path(class_name));
    if (!socket.waitForConnected(timeout_ms))
        return std::nullopt;
    socket.write(encode_instance_request(request));
    if (!socket.waitForBytesWritten(timeout_ms))
        return std::nullopt;
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (answer.size() < answer_size) {
        const int left = int(timeout_ms - clock.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            break;
        answer += socket.readAll();
    }
    if (answer.size() < answer_size || get<uint32_t>(answer.constData()) != answer_magic)
        return std::nullopt;
    return get<int64_t>(answer.constData() + 4);
}

// ---------------------------------------------------------------------------------------
// The application's private state

namespace
{
struct STARTUP_STEP;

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
        return m_gui.MessageBox(text, buttons + icon);
    }
    std::optional<QString> AskString(const QString& prompt, const QString& initial, const QString& title) override
    {
        if (m_gui.AnswersByDefault())
            return HEADLESS_PRESENTER::AskString(prompt, initial, title);
        return m_gui.AskText(prompt, initial, title);
    }
    std::optional<double> AskNumber(const NUMBER_REQUEST& request) override
    {
        if (m_gui.AnswersByDefault())
            return HEADLESS_PRESENTER::AskNumber(request);
        const int decimals = request.type == NUMBER_FLOAT ? 2 : 0;
        return m_gui.AskNumber(request.prompt, request.initial, request.minimum, request.maximum, decimals,
                               request.title);
    }
    std::optional<COLOR_PERCENTS> AskColor(const QString& prompt, const COLOR_PERCENTS& initial,
                                           const QString& title) override
    {
        if (m_gui.AnswersByDefault())
            return HEADLESS_PRESENTER::AskColor(prompt, initial, title);
        auto unit = [](double percent) { return std::clamp(percent / 100.0, 0.0, 1.0); };
        const QColor start = QColor::fromRgbF(float(unit(initial.red)), float(unit(initial.green)),
                                              float(unit(initial.blue)), float(unit(initial.opacity)));
        const std::optional<QColor> chosen = m_gui.AskColor(prompt, start, title);
        if (!chosen)
            return std::nullopt;
        return COLOR_PERCENTS{chosen->redF() * 100.0, chosen->greenF() * 100.0, chosen->blueF() * 100.0,
                              chosen->alphaF() * 100.0};
    }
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

// Shows a language question through the installed presenter; headless: its default.
int ask(const QString& text, int buttons, int icon)
{
    return presenter().MessageBox(text, buttons, icon);
}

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
} // namespace

class DIVUD_APP_PRIVATE {
public:
    explicit DIVUD_APP_PRIVATE(DIVUD_APP* app) : q(app) {}

    DIVUD_APP* q;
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
    std::unique_ptr<QLockFile> instance_lock;
    std::unique_ptr<QLocalServer> instance_server;
    QStringList instance_files;   // the socket and the lock, removed on an abnormal end too
    // The settings files set aside at start because they could not be parsed.
    QStringList settings_set_aside;
    // Started without a display only to play the macro file named: a language error that
    // stops it ends the program.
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
    std::unique_ptr<KEYBOARD> keyboard;

    // State.
    int close_state = 0;
    bool closing = false;
    bool exit_steps_done = false;
    std::atomic<bool> trigger{true};   // created signalled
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
    int StepWindowClasses() { return install_title_views(), step_done; }
    // The desktop's steps (shell/desktop_startup.h).
    std::unique_ptr<DESKTOP_MANAGER> desktop;
    int StepRecentFiles() { return desktop_step_recent_files(q->ProfileKey()), step_done; }
    int StepTypefaceCheck() { return desktop_step_typeface_check() ? step_done : step_stop; }
    int StepLayoutList() { return desktop_step_layout_list(), step_done; }
    int StepDesktopManager()
    {
        desktop = desktop_step_manager(frame.data());
        follow_layouts(true);
        glyph_manager = start_program_rendering();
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
    int StepPlatformState();
    int StepChannelController();
    int StepChannelUsage();
    int StepPreviewProgramActive();
    int StepWorkingDirectory();
    int StepTriggerEvent();
    int StepHiddenDocuments();
    int StepHiddenBrowser();
    int StepApplySettings();
    int StepFolderWatching();
    int StepUndoer();
    int StepPriorities();
    int StepQuitWatcher();
    int StepInitOrFile();

    void InstallHosts();
    // Brings the main window to the front (restored when minimised); a hidden renderer
    // or shell start stays hidden.
    void ActivateMainWindow()
    {
        if (g_hooks.activate_main_window) {
            g_hooks.activate_main_window();
            return;
        }
        if (!frame || line.renderer || line.HiddenStart())
            return;
        if (frame->isMinimized())
            frame->showNormal();
        frame->show();
        frame->raise();
        frame->activateWindow();
    }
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
    void StopQuitWatcher();
    // SIGTERM, SIGINT or SIGHUP: the close the operator would make, from the event loop.
    void StopSignalled(int signal);
    // A macro-only run whose macro has stopped on an error ends with status 1.
    void EndFailedMacroRun(const QString& why);
    // The exit steps around the settings save (the frame's close runs them too).
    void EmptyPlayingDocuments();
    void FinishExitSteps();
    void Verbose(const QString& text)
    {
        if (line.verbose)
            log_write(text + QLatin1Char('\n'));
    }
};

namespace
{
using STEP_ROUTINE = int (DIVUD_APP_PRIVATE::*)();

struct STARTUP_STEP {
    int number;
    const char* name;
    STEP_ROUTINE routine;   // null: the subsystem that does it is not built yet
};

// The start-up sequence in its order. A step whose subsystem is not built yet has no
// routine: it is logged as skipped, and the work that builds the subsystem fills it in.
const STARTUP_STEP startup_steps[] = {
    {1, "command line", &DIVUD_APP_PRIVATE::StepCommandLine},
    {2, "renderer name", &DIVUD_APP_PRIVATE::StepRendererName},
    {3, "single instance", &DIVUD_APP_PRIVATE::StepSingleInstance},
    {4, "hidden show command", &DIVUD_APP_PRIVATE::StepHiddenShow},
    {5, "registry key", &DIVUD_APP_PRIVATE::StepRegistryKey},
    {6, "log", &DIVUD_APP_PRIVATE::StepLog},
    {7, "plug-in request server", nullptr},
    {8, "COM-port list", &DIVUD_APP_PRIVATE::StepComPortList},
    {9, "operating-system version", &DIVUD_APP_PRIVATE::StepOsVersion},
    {10, "version resource", &DIVUD_APP_PRIVATE::StepVersionResource},
    {11, "start banner", &DIVUD_APP_PRIVATE::StepBanner},
    {12, "dedicated keyboard", &DIVUD_APP_PRIVATE::StepKeyboard},
    {13, "splash", nullptr},
    {14, "3-D controls", &DIVUD_APP_PRIVATE::StepEnable3d},
    {15, "display check", &DIVUD_APP_PRIVATE::StepDisplayCheck},
    {16, "window classes", &DIVUD_APP_PRIVATE::StepWindowClasses},
    {17, "recent-file list", &DIVUD_APP_PRIVATE::StepRecentFiles},
    {18, "OLE", nullptr},
    {19, "AVIFile", nullptr},
    {20, "command-name index", &DIVUD_APP_PRIVATE::StepCommandIndex},
    {21, "heap limit", &DIVUD_APP_PRIVATE::StepHeapLimit},
    {22, "register option", &DIVUD_APP_PRIVATE::StepRegisterStop},
    {23, "HARDWARE", &DIVUD_APP_PRIVATE::StepHardware},
    {24, "document manager", &DIVUD_APP_PRIVATE::StepDocumentManager},
    {25, "document templates", &DIVUD_APP_PRIVATE::StepTemplates},
    {26, "PREFERENCE", &DIVUD_APP_PRIVATE::StepPreference},
    {27, "main frame", &DIVUD_APP_PRIVATE::StepMainFrame},
    {28, "SETTINGS", &DIVUD_APP_PRIVATE::StepSettings},
    {29, "required-typeface check", &DIVUD_APP_PRIVATE::StepTypefaceCheck},
    {30, "video platform", &DIVUD_APP_PRIVATE::StepVideoPlatform},
    {31, "main window", &DIVUD_APP_PRIVATE::StepMainWindow},
    {32, "imaging record", nullptr},
    {33, "platform state", &DIVUD_APP_PRIVATE::StepPlatformState},
    {34, "safe-title clamp", &DIVUD_APP_PRIVATE::StepSafeTitleClamp},
    {35, "channel controller", &DIVUD_APP_PRIVATE::StepChannelController},
    {36, "working directory", &DIVUD_APP_PRIVATE::StepWorkingDirectory},
    {37, "layout list", &DIVUD_APP_PRIVATE::StepLayoutList},
    {38, "desktop manager, glyph memory manager and clipboard", &DIVUD_APP_PRIVATE::StepDesktopManager},
    {39, "main frame placement and show", &DIVUD_APP_PRIVATE::StepShowMainFrame},
    {40, "status text", &DIVUD_APP_PRIVATE::StepStatusText},
    {41, "shell open and file types", &DIVUD_APP_PRIVATE::StepShellOpen},
    {42, "DDE keys", &DIVUD_APP_PRIVATE::StepFileTypes},
    {43, "trigger event", &DIVUD_APP_PRIVATE::StepTriggerEvent},
    {44, "GPI", nullptr},
    {45, "hidden start-up documents", &DIVUD_APP_PRIVATE::StepHiddenDocuments},
    {46, "channel usage", &DIVUD_APP_PRIVATE::StepChannelUsage},
    {47, "menu clean-up", &DIVUD_APP_PRIVATE::StepMenuCleanUp},
    {48, "hidden browser document", &DIVUD_APP_PRIVATE::StepHiddenBrowser},
    {49, "settings applied to presets and shaders", &DIVUD_APP_PRIVATE::StepApplySettings},
    {50, "folder watching", &DIVUD_APP_PRIVATE::StepFolderWatching},
    {51, "preset 1", nullptr},
    {52, "preview and program made active", &DIVUD_APP_PRIVATE::StepPreviewProgramActive},
    {53, "splash closed", nullptr},
    {54, "bars, preview window and saved layout", &DIVUD_APP_PRIVATE::StepBarsAndLayout},
    {55, "UNDOER", &DIVUD_APP_PRIVATE::StepUndoer},
    {56, "DDE start minimised", &DIVUD_APP_PRIVATE::StepDdeMinimised},
    {57, "letter-button defaults and heap compaction", nullptr},
    {58, "priorities", &DIVUD_APP_PRIVATE::StepPriorities},
    {59, "quit watcher", &DIVUD_APP_PRIVATE::StepQuitWatcher},
    {60, "plug-in server ready", nullptr},
    {61, "INIT macro or the named file", &DIVUD_APP_PRIVATE::StepInitOrFile},
    {63, "keypad line", &DIVUD_APP_PRIVATE::StepKeypadLine},
};
} // namespace

int DIVUD_APP_PRIVATE::RunSteps()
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

int DIVUD_APP_PRIVATE::StepCommandLine()
{
    line = parse_app_command_line(q->Arguments());
    if (!line.unknown.isEmpty()) {
        std::fprintf(stderr, "VellastroPro: unknown option '%s' (--help lists the options)\n",
                     qPrintable(line.unknown.first()));
        exit_code = app_usage_exit_code;
        return step_stop;
    }
    if (line.help) {
        std::fputs(qPrintable(app_usage_text()), stdout);
        std::fflush(stdout);
        return step_stop;
    }
    return step_done;
}

int DIVUD_APP_PRIVATE::StepRendererName()
{
    // The renderer instance has a profile of its own.
    if (line.renderer)
        app_name += QStringLiteral(" Renderer");
    q->SetAppName(app_name);
    return step_done;
}

int DIVUD_APP_PRIVATE::StepSingleInstance()
{
    const QString class_name = q->GetMainClassName();
    const QString path = instance_socket_path(class_name);
    // Without its socket a second start could not find this one and would run a second
    // copy beside it: a path too long for a socket name stops the start. The log is not
    // open yet, so the reason goes to the standard error.
    if (const QString problem = local_socket_path_problem(path); !problem.isEmpty()) {
        std::fprintf(stderr, "%s cannot make its instance socket: %s (set XDG_RUNTIME_DIR to a shorter folder).\n",
                     qPrintable(app_name), qPrintable(problem));
        exit_code = 1;
        return step_stop;
    }
    QDir().mkpath(QFileInfo(path).path());

    // The lock decides which start is the first; the socket is how the second reaches it.
    instance_lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    instance_lock->setStaleLockTime(0);
    if (!instance_lock->tryLock(0)) {
        instance_lock.reset();
        INSTANCE_REQUEST request;
        if (line.OpensFile()) {
            request.message = instance_open_file;
            request.text = QFileInfo(line.file).absoluteFilePath();
        } else {
            request.message = instance_activate;
        }
        // The first instance may still be starting: it listens only after this step.
        std::optional<int64_t> answer;
        for (int attempt = 0; attempt < 50 && !answer; ++attempt) {
            answer = send_instance_request(class_name, request, 2000);
            if (!answer)
                QThread::msleep(100);
        }
        if (answer)
            std::fprintf(stderr, "%s is already running; handed over to it.\n", qPrintable(app_name));
        else {
            std::fprintf(stderr, "%s is already running but does not answer.\n", qPrintable(app_name));
            exit_code = 1;
        }
        return step_stop;
    }

    // A crashed instance leaves its socket file behind.
    QLocalServer::removeServer(path);
    instance_server = std::make_unique<QLocalServer>();
    instance_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!instance_server->listen(path)) {
        std::fprintf(stderr, "Cannot listen on %s: %s\n", qPrintable(path),
                     qPrintable(instance_server->errorString()));
        instance_server.reset();
        return step_done;   // the program still runs; a second start will not find it
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // An end without the shut-down must not leave them to the next start.
    instance_files = {path, path + QStringLiteral(".lock")};
    for (const QString& file : instance_files)
        add_abnormal_end_file(file);
    QObject::connect(instance_server.get(), &QLocalServer::newConnection, instance_server.get(), [this]() {
        while (QLocalSocket* socket = instance_server->nextPendingConnection())
            ServeInstanceConnection(socket);
    });
    return step_done;
}

void DIVUD_APP_PRIVATE::ServeInstanceConnection(QLocalSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A client that sends nothing useful is not kept waiting on.
    QTimer::singleShot(10000, socket, [socket]() { socket->abort(); });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer]() {
        *buffer += socket->readAll();
        for (;;) {
            INSTANCE_REQUEST request;
            int consumed = 0;
            QString error;
            const int got = decode_instance_request(*buffer, request, consumed, &error);
            if (got == 0)
                return;
            if (got < 0) {
                log_write(QStringLiteral("Refused a request on the instance socket: %1\n").arg(error));
                socket->abort();
                return;
            }
            buffer->remove(0, consumed);
            const int64_t result = ServeInstanceRequest(request);
            QByteArray answer;
            put<uint32_t>(answer, answer_magic);
            put<int64_t>(answer, result);
            socket->write(answer);
            socket->flush();
        }
    });
}

int64_t DIVUD_APP_PRIVATE::ServeInstanceRequest(const INSTANCE_REQUEST& request)
{
    // Acting happens after the answer has gone, from the event loop, so the sender is
    // never kept waiting on a question or a close.
    switch (request.message) {
    case instance_activate:
        QMetaObject::invokeMethod(message_target.get(), [this]() { ActivateMainWindow(); }, Qt::QueuedConnection);
        return 1;
    case instance_open_file: {
        const QString path = request.text;
        log_write(QStringLiteral("A second start hands over the file %1\n").arg(path));
        QMetaObject::invokeMethod(
            message_target.get(),
            [this, path]() {
                ActivateMainWindow();
                q->OpenFile(path);
                // What the file started (a macro) runs from the idle passes.
                q->Idle().Restart();
            },
            Qt::QueuedConnection);
        return 1;
    }
    case instance_syscommand:
        if (request.wparam != instance_sc_close)
            return 0;
        log_write(QStringLiteral("Close requested from outside\n"));
        q->PostCloseRequest();
        return 1;
    case instance_plugin_request:
        // Through the frame's handler when there is one (it keeps to the server's codes).
        if (frame)
            return int64_t(send_private_message(frame.data(), plugin_request_message, intptr_t(request.wparam), 0));
        return g_hooks.plugin_request ? g_hooks.plugin_request(request.wparam) : 0;
    default:
        return 0;
    }
}

int DIVUD_APP_PRIVATE::StepHiddenShow()
{
    // Shell and automation starts keep the main window hidden (read by the frame steps).
    return step_done;
}

int DIVUD_APP_PRIVATE::StepRegistryKey()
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

int DIVUD_APP_PRIVATE::StepLog()
{
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    log_start_from_profile(q->ProfileKey(), base.isEmpty() ? QStringLiteral("VellastroPro") : base);
    const QStringList names = get_log_file().FileNames();
    log_name = names.isEmpty() ? QString() : names.first();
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

int DIVUD_APP_PRIVATE::StepComPortList()
{
    get_comport_reservations();
    return step_done;
}

int DIVUD_APP_PRIVATE::StepOsVersion()
{
    uname(&os_version);
    return step_done;
}

int DIVUD_APP_PRIVATE::StepVersionResource()
{
    // The release and build are compiled in (core/version.h).
    return step_done;
}

int DIVUD_APP_PRIVATE::StepBanner()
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

int DIVUD_APP_PRIVATE::StepDisplayCheck()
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

int DIVUD_APP_PRIVATE::StepCommandIndex()
{
    start_command_language();
    install_image_warper();   // frame buffers stretch and convert through it
    language_started = true;
    return step_done;
}

int DIVUD_APP_PRIVATE::StepHeapLimit()
{
    compute_heap_max(1);
    return step_done;
}

int DIVUD_APP_PRIVATE::StepRegisterStop()
{
    if (!line.register_option)
        return step_done;
    log_write(QStringLiteral("Got the 'register' command line option. Exiting...\n"));
    return step_stop;
}

int DIVUD_APP_PRIVATE::StepDocumentManager()
{
    doc_manager = std::make_unique<DOC_MANAGER>();
    set_doc_manager(doc_manager.get());
    return step_done;
}

int DIVUD_APP_PRIVATE::StepTemplates()
{
    register_standard_templates(*doc_manager);
    build_kind_choice_tables(*doc_manager);
    return step_done;
}

int DIVUD_APP_PRIVATE::StepPreference()
{
    GetPreferences();
    return step_done;
}

int DIVUD_APP_PRIVATE::StepSettings()
{
    GetSettings();
    // With a person to see it, the set-aside settings file is named once more in a box
    // (the log has it already).
    if (!headless && !line.renderer)
        for (const QString& text : settings_set_aside)
            presenter().MessageBox(text, MB_BUTTONS_OK, MB_ICON_INFORMATION);
    return step_done;
}

int DIVUD_APP_PRIVATE::StepHardware()
{
    // The standard stored by the last run (or the machine's) gives the raster from here on.
    get_hardware();
    return step_done;
}

int DIVUD_APP_PRIVATE::StepVideoPlatform()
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

int DIVUD_APP_PRIVATE::StepPlatformState()
{
    HARDWARE::InitOutputs();
    return step_done;
}

int DIVUD_APP_PRIVATE::StepChannelController()
{
    channels = std::make_unique<CHANNEL_CONTROLLER>();
    install_channel_controller(channels.get());
    return step_done;
}

int DIVUD_APP_PRIVATE::StepChannelUsage()
{
    int usage = get_channel_usage();
    if (usage == usage_offline && platform && platform->IsOpen())
        usage = usage_online;
    if (channels)
        channels->SetUsage(usage);
    return step_done;
}

int DIVUD_APP_PRIVATE::StepPreviewProgramActive()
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

int DIVUD_APP_PRIVATE::StepSafeTitleClamp()
{
    if (PREFERENCE* preferences = GetPreferences())
        preferences->ClampSafeTitleArea();
    return step_done;
}

int DIVUD_APP_PRIVATE::StepWorkingDirectory()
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
        QDir().mkpath(folder);
    doc_manager->SetCurrentDirectory(folder);
    return step_done;
}

int DIVUD_APP_PRIVATE::StepTriggerEvent()
{
    trigger = true;
    return step_done;
}

int DIVUD_APP_PRIVATE::StepHiddenDocuments()
{
    static const int kinds[] = {kind_sample, kind_style, kind_presets, kind_shader, kind_tools, kind_macro, kind_effect};
    for (int kind : kinds) {
        if (DOC_TEMPLATE* doc_template = doc_manager->GetTemplate(kind))
            doc_template->NewDocument(false, 2, 0);
    }
    return step_done;
}

int DIVUD_APP_PRIVATE::StepHiddenBrowser()
{
    if (DOC_TEMPLATE* doc_template = doc_manager->GetTemplate(kind_browser))
        doc_template->NewDocument(false, 2, 0);
    return step_done;
}

int DIVUD_APP_PRIVATE::StepApplySettings()
{
    if (SETTINGS* settings = GetSettings())
        ApplySettingsPresets(settings);
    return step_done;
}

int DIVUD_APP_PRIVATE::StepFolderWatching()
{
    static const int kinds[] = {kind_graphic, kind_macro, kind_style,    kind_face, kind_presets,
                                kind_shader,  kind_sequence, kind_effect, kind_motion};
    for (int kind : kinds) {
        if (DOC_TEMPLATE* doc_template = doc_manager->GetTemplate(kind)) {
            const QString folder = doc_template->GetFolder();
            if (!folder.isEmpty())
                doc_template->WatchFolder(folder);
        }
    }
    return step_done;
}

int DIVUD_APP_PRIVATE::StepUndoer()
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

int DIVUD_APP_PRIVATE::StepPriorities()
{
    // A high-definition standard wants its own table.
    HARDWARE* settings = peek_hardware();
    apply_standard_priorities(settings && settings->IsHiDef());
    return step_done;
}

int DIVUD_APP_PRIVATE::StepKeypadLine()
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

int DIVUD_APP_PRIVATE::StepQuitWatcher()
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

void DIVUD_APP_PRIVATE::StopQuitWatcher()
{
    {
        std::lock_guard lock(quit_thread_mutex);
        quit_thread_stop = true;
    }
    quit_thread_wake.notify_all();
    if (quit_thread.joinable())
        quit_thread.join();
}

int DIVUD_APP_PRIVATE::StepInitOrFile()
{
    // Nobody can see a headless run started for a macro: it must not outlive its macro's
    // failure.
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

void DIVUD_APP_PRIVATE::EndFailedMacroRun(const QString& why)
{
    if (!macro_run)
        return;
    macro_run = false;
    log_write(QStringLiteral("Headless macro run: %1; closing with status 1\n").arg(why));
    if (exit_code == 0)
        exit_code = 1;
    q->PostCloseRequest();
}

void DIVUD_APP_PRIVATE::StopSignalled(int signal)
{
    const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
    log_write(QStringLiteral("%1 received: closing\n").arg(QLatin1String(name)));
    // A close the operator refuses (a document not to be lost) leaves the next signal
    // asking again rather than forcing the end.
    if (!q->CloseMainWindow())
        rearm_stop_signals();
}

void DIVUD_APP_PRIVATE::InstallHosts()
{
    message_target = std::make_unique<APP_MESSAGE_TARGET>();
    // Messages go to the main frame once it exists, to the application's own target before.
    auto target = [this]() { return MessageTarget(); };

    MACRO_PLAYER_HOST host = macro_player_host();
    host.post_step_message = [target]() { post_private_message(target(), uint32_t(macro_step_message)); };
    host.trigger_signalled = [this]() { return bool(trigger); };
    host.set_trigger = [this]() { trigger = true; };
    host.reset_trigger = [this]() { trigger = false; };
    host.request_idle_update = []() { idle_loop().RequestIdleUpdate(); };
    host.close_video = [this]() { q->ClosePlatform(); };
    host.status_text = [](const QString& text) { presenter().ShowStatus(text); };
    // The player unwinds after this report: whether the macro stopped shows only then.
    host.report_exception = [this](const QString&, int) {
        if (!macro_run)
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
// hooks stand in for the request server, and the exit steps reach the application's
// documents, undo manager and command frames.

namespace
{
class APP_PLUGIN_SERVER : public PLUGIN_REQUEST_SERVER {
public:
    intptr_t HandleRequest(intptr_t code, intptr_t) override
    {
        return intptr_t(g_hooks.plugin_request ? g_hooks.plugin_request(code) : 0);
    }
    bool QueryClose() override { return !g_hooks.plugin_query_close || g_hooks.plugin_query_close(); }
};
APP_PLUGIN_SERVER g_app_plugin_server;
} // namespace

int DIVUD_APP_PRIVATE::StepMainFrame()
{
    // A program without widgets (a test on a core application) runs without a window.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Verbose(QStringLiteral("No window system: running without a main frame"));
        install_status_line();
        install_message_policy();
        return step_done;
    }
    MAIN_FRAME_HOOKS hooks;
    hooks.plugin_server = []() -> PLUGIN_REQUEST_SERVER* {
        return g_hooks.plugin_request || g_hooks.plugin_query_close ? &g_app_plugin_server : nullptr;
    };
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
    return step_done;
}

int DIVUD_APP_PRIVATE::StepMainWindow()
{
    if (frame)
        q->SetMainWindow(frame);
    return step_done;
}

int DIVUD_APP_PRIVATE::StepShowMainFrame()
{
    if (!frame)
        return step_done;
    frame->RestorePlacement();
    // Shell and automation starts and the renderer keep the window hidden.
    if (!line.HiddenStart() && !line.renderer)
        frame->ShowWithoutBars();
    return step_done;
}

bool DIVUD_APP_PRIVATE::QueryClose()
{
    if (close_state == 2)
        return false;
    if (g_hooks.plugin_query_close && !g_hooks.plugin_query_close())
        return false;
    if (close_state != -1) {
        PREFERENCE* preferences = current_preferences();
        if (preferences && preferences->prompt_if_exiting) {
            const QString text = QStringLiteral("This will end your %1 session.").arg(app_name);
            if (ask(text, MB_BUTTONS_OKCANCEL, MB_ICON_EXCLAMATION) != MB_ANSWER_OK)
                return false;
        }
    }
    q->BeginClosing();

    // Documents are asked about saving, template by template; a refusal keeps the program.
    bool refused = false;
    if (doc_manager) {
        for (DOC_TEMPLATE* doc_template : doc_manager->AllTemplates()) {
            if (!doc_template->SaveAllModified()) {
                refused = true;
                break;
            }
        }
    }
    if (!refused)
        return true;
    if (close_state == -1) {
        // After a fatal error the program cannot go on.
        q->ClosePlatform();
        log_write(QStringLiteral("%1 ends after a fatal error\n").arg(app_name));
        std::_Exit(3);
    }
    close_state = 0;
    closing = false;
    return false;
}

void DIVUD_APP_PRIVATE::OnClose()
{
    q->RunExitSteps();
    if (doc_manager)
        doc_manager->CloseAllDocumentsNow();
}

// ---------------------------------------------------------------------------------------
// DIVUD_APP

DIVUD_APP::DIVUD_APP() : d(std::make_unique<DIVUD_APP_PRIVATE>(this))
{
    SetAppName(d->app_name);
    QCoreApplication::setOrganizationName(QString::fromUtf16(app_company_name));
    d->headless = app_running_headless();
    g_app = this;
}

DIVUD_APP::~DIVUD_APP()
{
    if (!d->exited && d->started)
        ExitInstance();
    d->StopQuitWatcher();
    delete d->frame.data();
    if (g_app == this)
        g_app = nullptr;
}

bool DIVUD_APP::InitInstance()
{
    d->started = true;
    // A processor fault is logged and ends the program without leaving its files behind;
    // a stop asked by the system goes through the normal close.
    install_fault_handler();
    install_stop_signal_handler([this](int signal) { d->StopSignalled(signal); });
    d->InstallHosts();
    return d->RunSteps() == step_done;
}

bool DIVUD_APP::OnIdle(int64_t count)
{
    const int clamped = count > 1000000 ? 1000000 : int(count);
    return idle_loop().OnIdle(clamped) != 0;
}

int DIVUD_APP::ExitInstance()
{
    if (d->exited)
        return d->exit_code != 0 ? d->exit_code : ExitCode();
    d->exited = true;
    // The plug-in server and the imaging record come with their subsystems. The document
    // manager goes only once the main frame is gone.
    d->StopQuitWatcher();
    if (d->channels) {
        install_channel_controller(nullptr);
        d->channels.reset();
    }
    if (d->platform) {
        set_platform(nullptr);
        d->platform.reset();
    }
    uninstall_message_policy();
    if (d->presenter_installed) {
        set_presenter(d->presenter_before);
        d->presenter_installed.reset();
    }
    // The desktop manager lets go of the frame before it goes.
    if (d->desktop)
        follow_layouts(false);
    d->desktop.reset();
    desktop_shutdown();
    if (d->frame) {
        d->close_state = d->frame->CloseState();
        d->closing = d->frame->IsClosingFlag();
        SetMainWindow(nullptr);
        delete d->frame.data();
    }
    if (d->doc_manager) {
        d->doc_manager->CloseAllDocumentsNow();
        if (get_doc_manager() == d->doc_manager.get())
            set_doc_manager(nullptr);
        d->doc_manager.reset();
    }
    // The dedicated keyboard's lamps go off and the start-up keyboard layout is back.
    d->keyboard.reset();
    // Rendering stops once the documents are gone: they give their glyphs back.
    if (d->glyph_manager)
        stop_program_rendering(d->glyph_manager);
    if (d->undoer) {
        set_undoer(nullptr);
        d->undoer.reset();
    }
    if (d->undoer_hooks_before) {
        set_undoer_hooks(*d->undoer_hooks_before);
        d->undoer_hooks_before.reset();
    }
    d->trigger = false;
    if (d->language_started) {
        stop_command_language();
        d->language_started = false;
    }
    release_hardware();
    reset_video_world();
    remove_title_views();
    d->instance_server.reset();
    d->instance_lock.reset();
    for (const QString& path : d->instance_files)
        remove_abnormal_end_file(path);
    d->instance_files.clear();
    log_write(QStringLiteral("%1 shutting down\n").arg(d->app_name));
    uninstall_stop_signal_handler();
    uninstall_fault_handler();
    return d->exit_code != 0 ? d->exit_code : ExitCode();
}

QWidget* DIVUD_APP::MainFrame() const
{
    return d->frame.data();
}

const APP_COMMAND_LINE& DIVUD_APP::CommandLine() const
{
    return d->line;
}

bool DIVUD_APP::IsRendererMode() const
{
    return d->line.renderer;
}

bool DIVUD_APP::IsVerbose() const
{
    return d->line.verbose;
}

bool DIVUD_APP::IsHeadless() const
{
    return d->headless;
}

QString DIVUD_APP::GetMainClassName() const
{
    return QString::fromUtf16(d->line.renderer ? app_renderer_class_name : app_main_class_name);
}

QString DIVUD_APP::GetHiddenFrameClassName() const
{
    return d->line.renderer ? QString::fromUtf16(app_renderer_hidden_class_name) : QString();
}

QString DIVUD_APP::ProfileKey() const
{
    return QStringLiteral("Software\\%1\\%2").arg(QString::fromUtf16(app_company_name), d->app_name);
}

QString DIVUD_APP::LogFileName() const
{
    return d->log_name;
}

const std::vector<STARTUP_STEP_RECORD>& DIVUD_APP::StartupRecord() const
{
    return d->record;
}

// While the main frame exists it keeps the close state and runs the close; without a
// window (a run on a core application) the application keeps them itself.
int DIVUD_APP::CloseState() const
{
    return d->frame ? d->frame->CloseState() : d->close_state;
}

void DIVUD_APP::SetCloseState(int state)
{
    d->close_state = state;
    if (d->frame)
        d->frame->SetCloseState(state);
}

bool DIVUD_APP::IsClosing() const
{
    return d->frame ? d->frame->IsClosingFlag() : d->closing;
}

void DIVUD_APP::BeginClosing()
{
    if (d->frame) {
        d->frame->BeginClosing();
        return;
    }
    d->closing = true;
    if (d->close_state != -1)
        d->close_state = 1;
}

bool DIVUD_APP::CloseMainWindow()
{
    if (d->frame)
        return d->frame->CloseFrame();
    if (!d->QueryClose())
        return false;
    d->OnClose();
    Quit(d->exit_code);
    return true;
}

void DIVUD_APP::PostCloseRequest()
{
    QObject* target = d->message_target ? static_cast<QObject*>(d->message_target.get())
                                        : QCoreApplication::instance();
    QMetaObject::invokeMethod(
        target,
        []() {
            if (DIVUD_APP* app = get_divud_app())
                app->CloseMainWindow();
        },
        Qt::QueuedConnection);
}

void DIVUD_APP::RunExitSteps()
{
    if (d->frame) {
        d->frame->RunExitSteps();
        return;
    }
    if (d->close_state == 1)
        d->close_state = 2;
    else if (d->close_state != -1)
        return;
    if (d->exit_steps_done)
        return;
    d->exit_steps_done = true;
    ClosePlatform();
    d->EmptyPlayingDocuments();
    if (d->close_state != -1) {
        SETTINGS* settings = GetSettings();
        if (settings && settings->save_settings_on_exit) {
            SaveSettings();
            SavePreferences();
            save_user_layouts();
        }
    }
    d->FinishExitSteps();
}

void DIVUD_APP_PRIVATE::EmptyPlayingDocuments()
{
    // The automation link closes with its subsystem. Playing sequences and effects are
    // emptied.
    if (doc_manager) {
        for (int kind : {int(kind_sequence), int(kind_effect)}) {
            DOC_ITERATOR documents(kind, 0, channel_any, false);
            documents.Start();
            while (DIVUD_DOC* document = documents.Next())
                document->DeleteContents();
        }
    }
}

void DIVUD_APP_PRIVATE::FinishExitSteps()
{
    if (undoer)
        undoer->Disable();
    if (language_started)
        kframe_pop_to(bottom_kframe());
    log_write(QStringLiteral("Exit steps done\n"));
}

void DIVUD_APP::ClosePlatform()
{
    if (d->platform)
        d->platform->Close();
}

void DIVUD_APP::SetTriggerEvent()
{
    d->trigger = true;
}

void DIVUD_APP::ResetTriggerEvent()
{
    d->trigger = false;
}

bool DIVUD_APP::IsTriggerPending() const
{
    return d->trigger;
}

bool DIVUD_APP::IdleUpdateRequested() const
{
    return idle_loop().IdleUpdateRequested();
}

void DIVUD_APP::SetIdleUpdateRequested(bool requested)
{
    if (requested)
        idle_loop().RequestIdleUpdate();
}

void DIVUD_APP::SetBusy(bool busy)
{
    idle_loop().SetBusy(busy, true);
}

bool DIVUD_APP::IsBusy() const
{
    return idle_loop().IsBusy();
}

bool DIVUD_APP::OpenFile(const QString& path)
{
    if (g_hooks.open_file)
        return g_hooks.open_file(path);
    // A macro file is played (the macro editor's document is still to come); every other
    // file goes the file commands' road and a failure is reported to the operator.
    if (path.endsWith(QString::fromUtf16(macro_file_extension), Qt::CaseInsensitive)) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (!QFileInfo::exists(absolute)) {
            report_error(QStringLiteral("File not found: %1").arg(path));
            return false;
        }
        return play_macro_file(absolute) != 0;
    }
    return open_file_from_outside(path);
}

// ---------------------------------------------------------------------------------------
// The "shutdown" command: the same path as closing the main window by hand.

void cmd_shutdown()
{
    if (DIVUD_APP* app = get_divud_app())
        app->PostCloseRequest();
}

namespace
{
// clang-format off
COMMAND_TABLE_ENTRY app_command_rows[] = {
    {u"shutdown", u"Shut down Kavo", nullptr, k_implementation(cmd_shutdown), nullptr, CMD_OWN_RESULT, 0, 0, 0, 0,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on
const bool s_registered = (register_command_rows(CT_FILES_WINDOWS, app_command_rows), true);
} // namespace
