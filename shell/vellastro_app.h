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
#include <string>
#include <vector>

struct APP_COMMAND_LINE;   // app/app_command_line.h
class DIVUD_DOC;
class DOC_MANAGER;
class PLUGIN_SERVER;
class GPI_TRIGGER;
struct FILE_SAVE_ARGS;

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
// The name of one of the plug-in link's shared objects (the request block, its event, the
// initialized event) for this user session: "/<name>-<uid>-<runtime checksum>", so that
// programs of other sessions (or other test runs) of the same user keep to their own.
std::string plugin_object_name(const char* name);

// The user's runtime directory ($XDG_RUNTIME_DIR, else a private folder Qt makes).
QString app_runtime_dir();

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
    // A plug-in request (0x2420) with its code and parameter (the outcome of a continue,
    // code 20); its result is the message's result. Unset: 0. The application fills it in
    // with its request server when nothing else did.
    std::function<int64_t(int64_t code, int64_t parameter)> plugin_request;
    // The plug-in server settles an active host set-up request before a close; false stops
    // the close. Unset: nothing to settle.
    std::function<bool()> plugin_query_close;
};
void set_app_hooks(const APP_HOOKS& hooks);
const APP_HOOKS& app_hooks();

class DIVUD_APP_PRIVATE;

// The object is the top floor's (app/): the floors below see this declaration only, and
// what they ask of the running object (its main frame, its modes, whether it is closing,
// the trigger event) is virtual, so that they call it without linking to the top.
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
    virtual bool IsRendererMode() const;
    virtual bool IsVerbose() const;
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
    virtual bool IsClosing() const;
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
    virtual void SetTriggerEvent();
    void ResetTriggerEvent();
    // True while armed: the event is reset and something waits for a trigger.
    bool IsTriggerPending() const;
    // ---- the GPI input (app/app_gpi.cpp) ----
    // A new GPI object on the port of gpi_comport (a running one is stopped first).
    void StartGpi();
    // Stops and deletes it.
    void StopGpi();
    // The GPI object, or null.
    GPI_TRIGGER* GetGpi() const;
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
    virtual QWidget* MainFrame() const;

private:
    friend class DIVUD_APP_PRIVATE;
    std::unique_ptr<DIVUD_APP_PRIVATE> d;
};

// The running application object, or null. The object is the top's (app/vellastro_app.cpp):
// it puts itself here while it lives, and the floors below reach it only through this
// class's declaration and the hooks above.
DIVUD_APP* get_divud_app();
void set_divud_app(DIVUD_APP* app);
// The running application's plug-in request server, or null (made in start-up step 7).
PLUGIN_SERVER* get_plugin_server();
// The brief's name for the same class.
using VELLASTRO_APP = DIVUD_APP;
// No display to show windows on (Qt's offscreen platform, or neither DISPLAY nor
// WAYLAND_DISPLAY): questions take their default answers and nothing waits for a click.
bool app_running_headless();
