// DIVUD_APP: the program's one application object. It reads the command line, keeps the
// program to one running instance per user (a second start hands its file over and
// ends), runs the start-up steps in their fixed order, owns the program-wide singletons
// until ExitInstance frees them, and takes quit requests from outside through the main
// window's normal close path (questions and saves), never a bare exit.
//
// The single-instance channel is a local socket in the user's runtime directory named
// after the main window class (mode 0600). A message on it is a number with two
// parameters and an optional text, answered by one 64-bit result.
#pragma once

#include "platform/app_base.h"

#include <QWidget>   // app_base.h returns QPointer<QWidget>::data() inline

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DIVUD_DOC;
class DOC_MANAGER;
struct FILE_SAVE_ARGS;

// ---- command line ----
struct APP_COMMAND_LINE {
    // The program's own flags (case-insensitive; written as "-name", "/name" or the bare word).
    bool f = false;
    bool i = false;
    bool register_option = false;
    bool renderer = false;
    bool verbose = false;
    // The starts the shell and the editor plug-ins make.
    bool dde = false;
    bool automation = false;
    bool embedding = false;
    QString host_language;   // the four hex digits of "/hostlang=", empty when absent
    QString file;            // the file named, empty when none
    QStringList ignored;     // a "/hostlang=" whose value is not four hex digits: left alone
    QStringList unknown;     // flags nobody knows: the start is refused
    bool help = false;       // "help", "h" or "?": the usage is shown and nothing starts
    // A named file turns the start into "open"; without one the INIT macro plays.
    bool OpensFile() const { return !file.isEmpty(); }
    bool HiddenStart() const { return dde || automation || embedding; }
};
// The arguments after the program name.
APP_COMMAND_LINE parse_app_command_line(const QStringList& arguments);
// What --help prints: the options and what they do.
QString app_usage_text();
// The exit status of a start refused for its command line (an unknown option).
inline constexpr int app_usage_exit_code = 2;

// ---- names ----
inline constexpr char16_t app_main_class_name[] = u"VellastroMainClass";
inline constexpr char16_t app_renderer_class_name[] = u"VellastroRendererClass";
inline constexpr char16_t app_renderer_hidden_class_name[] = u"VellastroRendererHiddenClass";
inline constexpr char16_t app_graphic_class_name[] = u"KavoNoCursor";
inline constexpr char16_t app_default_name[] = u"Vellastro Pro";
inline constexpr char16_t app_company_name[] = u"Quorvale Systems";
// The named event another program raises to have this one quit; here a POSIX semaphore
// whose name carries the user id and a checksum of the user's runtime directory.
inline constexpr char16_t quit_event_name[] = u"RuvazUvevovur Quit Imminent";
QString quit_semaphore_name();

// The user's runtime directory ($XDG_RUNTIME_DIR, else a private folder Qt makes).
QString app_runtime_dir();
// "<runtime dir>/<class name>": the socket a running instance listens on.
QString instance_socket_path(const QString& class_name);

// ---- single-instance messages ----
enum INSTANCE_MESSAGE : uint32_t {
    instance_activate = 0x0006,         // bring the main window to the front
    instance_open_file = 0x004A,        // activate and open the absolute path in the text
    instance_syscommand = 0x0112,       // wParam SC_CLOSE: close through the normal path
    instance_plugin_request = 0x2420,   // a plug-in request; wParam the request code
};
inline constexpr int64_t instance_sc_close = 0xF060;
// A path longer than this is not a path.
inline constexpr int instance_max_text = 4096;

struct INSTANCE_REQUEST {
    uint32_t message = 0;
    int64_t wparam = 0;
    int64_t lparam = 0;
    QString text;
};
QByteArray encode_instance_request(const INSTANCE_REQUEST& request);
// Reads one request from the front of the bytes. 1: a request, consumed set; 0: more
// bytes needed; -1: not a valid request (error says why); the connection is then dropped.
int decode_instance_request(const QByteArray& bytes, INSTANCE_REQUEST& request, int& consumed, QString* error);
// Sends one request to the instance whose main class is given and waits for its answer;
// nothing when no instance answers in time.
std::optional<int64_t> send_instance_request(const QString& class_name, const INSTANCE_REQUEST& request,
                                             int timeout_ms = 5000);

// ---- start-up steps ----
enum STARTUP_STEP_RESULT : int {
    step_done = 0,
    step_skipped = 1,   // its subsystem is not built yet
    step_stop = 2,      // the start ends here (register run, second instance, Cancel, failure)
};
struct STARTUP_STEP_RECORD {
    int number;
    QString name;
    int result;
};

// What start-up and shut-down need of the parts that fill in later (the main frame's
// close path, the plug-in server's questions, file opening). Unset members take the
// behaviour stated.
struct APP_HOOKS {
    // Opens a named file (command line or second start). Unset: a macro file is played,
    // anything else goes the file road (fileio/file_road.h), which reports a failure.
    std::function<bool(const QString& path)> open_file;
    // Brings the main window to the front. Unset: the frame's own activation.
    std::function<void()> activate_main_window;
    // A plug-in request (0x2420) with its code; its result is the message's result. Unset: 0.
    std::function<int64_t(int64_t code)> plugin_request;
    // The plug-in server settles an active host set-up request before a close; false stops
    // the close. Unset: nothing to settle.
    std::function<bool()> plugin_query_close;
};
void set_app_hooks(const APP_HOOKS& hooks);
const APP_HOOKS& app_hooks();

class DIVUD_APP_PRIVATE;

class DIVUD_APP : public APP_BASE {
public:
    // On the Qt application main() made; the arguments are the application's (tests
    // replace them with SetArguments before InitInstance).
    DIVUD_APP();
    ~DIVUD_APP() override;

    // The start-up steps; false ends the program before the event loop.
    bool InitInstance() override;
    // The shut-down sequence after the loop (or after a failed start); the exit code.
    int ExitInstance() override;
    // One pass of the program's idle loop.
    bool OnIdle(int64_t count) override;

    const APP_COMMAND_LINE& CommandLine() const;
    bool IsRendererMode() const;
    bool IsVerbose() const;
    bool IsHeadless() const;
    // "VellastroMainClass", or the renderer's class in renderer mode.
    QString GetMainClassName() const;
    // The renderer's hidden-frame class in renderer mode, else empty.
    QString GetHiddenFrameClassName() const;
    // The profile below the user root: "Software\Quorvale Systems\<application name>".
    QString ProfileKey() const;
    // Where the log goes (empty with logging off).
    QString LogFileName() const;
    // The steps as they ran, in order.
    const std::vector<STARTUP_STEP_RECORD>& StartupRecord() const;

    // ---- the close path of the main window ----
    // 0 open, 1 closing, 2 exit steps done, -1 closing after a fatal error.
    int CloseState() const;
    void SetCloseState(int state);
    bool IsClosing() const;
    // The operator's close (window close, `shutdown`, a quit request): questions, saves,
    // exit steps, windows closed, event loop left. False when the close was refused.
    bool CloseMainWindow();
    // Asks for CloseMainWindow from the event loop (any thread): a close no person asked
    // for, so modified documents are not asked about (see UNATTENDED_CLOSE_SCOPE).
    void PostCloseRequest();
    void BeginClosing();
    // Once: automation link, playing documents, settings saved, undo files deleted,
    // language frames unwound.
    void RunExitSteps();
    // Closes the video platform (the close path and the player's quit step).
    void ClosePlatform();

    // ---- the trigger event (K-program trigger waits) ----
    void SetTriggerEvent();
    void ResetTriggerEvent();
    bool IsTriggerPending() const;
    // ---- the idle loop's flags ----
    bool IdleUpdateRequested() const;
    void SetIdleUpdateRequested(bool requested);
    void SetBusy(bool busy);
    bool IsBusy() const;

    // Opens a file as the command line or a second start names it.
    bool OpenFile(const QString& path);
    // The one road by which documents are opened and saved (fileio/file_road.h).
    DIVUD_DOC* OpenFile(const QString& name, int quiet, DIVUD_DOC* target, int keep_open, int searchpath,
                        int nonnative_aspect, int unknown_resolution, int no_conversion);
    int SaveFile(const FILE_SAVE_ARGS& args);

    // The main frame while it exists.
    QWidget* MainFrame() const;

private:
    friend class DIVUD_APP_PRIVATE;
    std::unique_ptr<DIVUD_APP_PRIVATE> d;
};

// The running application object, or null.
DIVUD_APP* get_divud_app();
// The brief's name for the same class.
using VELLASTRO_APP = DIVUD_APP;
// No display to show windows on (Qt's offscreen platform, or neither DISPLAY nor
// WAYLAND_DISPLAY): questions take their default answers and nothing waits for a click.
bool app_running_headless();
