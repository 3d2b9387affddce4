// The program's one application object (VELLASTRO_APP, the top's: app/vellastro_app.h) and
// what the floors below see of it (DIVUD_APP, here). The object reads the command line, keeps the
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

// What the floors below ask of the running application object: its main frame, its
// modes, its close path, the trigger event, the idle loop's flags. The object itself is
// the top's (VELLASTRO_APP, app/vellastro_app.h): it starts the program, runs the start-up
// and exit steps and keeps the program-wide singletons; this class is the part of it the
// floors below call, so they call it without linking to the top.
class DIVUD_APP : public APP_BASE {
public:
    ~DIVUD_APP() override;

    virtual bool IsRendererMode() const = 0;
    virtual bool IsVerbose() const = 0;
    virtual bool IsHeadless() const = 0;
    // "VellastroMainClass", or the renderer's class in renderer mode.
    virtual QString GetMainClassName() const = 0;
    // The renderer's hidden-frame class in renderer mode, else empty.
    virtual QString GetHiddenFrameClassName() const = 0;
    // The profile below the user root: "Software\Quorvale Systems\<application name>".
    virtual QString ProfileKey() const = 0;
    // Where the log goes (empty with logging off).
    virtual QString LogFileName() const = 0;
    // The steps as they ran, in order.
    virtual const std::vector<STARTUP_STEP_RECORD>& StartupRecord() const = 0;

    // ---- the close path of the main window ----
    // 0 open, 1 closing, 2 exit steps done, -1 closing after a fatal error.
    virtual int CloseState() const = 0;
    virtual void SetCloseState(int state) = 0;
    virtual bool IsClosing() const = 0;
    // The operator's close (window close, `shutdown`, a quit request): questions, saves,
    // exit steps, windows closed, event loop left. False when the close was refused.
    virtual bool CloseMainWindow() = 0;
    // Asks for CloseMainWindow from the event loop (any thread): a close no person asked
    // for, so modified documents are not asked about (see UNATTENDED_CLOSE_SCOPE).
    virtual void PostCloseRequest() = 0;
    virtual void BeginClosing() = 0;
    // Once: automation link, playing documents, settings saved, undo files deleted,
    // language frames unwound.
    virtual void RunExitSteps() = 0;
    // Closes the video platform (the close path and the player's quit step).
    virtual void ClosePlatform() = 0;

    // ---- the trigger event (K-program trigger waits) ----
    virtual void SetTriggerEvent() = 0;
    virtual void ResetTriggerEvent() = 0;
    // True while armed: the event is reset and something waits for a trigger.
    virtual bool IsTriggerPending() const = 0;
    // ---- the idle loop's flags ----
    virtual bool IdleUpdateRequested() const = 0;
    virtual void SetIdleUpdateRequested(bool requested) = 0;
    virtual void SetBusy(bool busy) = 0;
    virtual bool IsBusy() const = 0;

    // Opens a file as the command line or a second start names it.
    virtual bool OpenFile(const QString& path) = 0;

    // The main frame while it exists.
    virtual QWidget* MainFrame() const = 0;

protected:
    DIVUD_APP() = default;
};

// The running application object, or null. The object is the top's (app/vellastro_app.cpp):
// it puts itself here while it lives, and the floors below reach it only through this
// class and the hooks above.
DIVUD_APP* get_divud_app();
void set_divud_app(DIVUD_APP* app);
// No display to show windows on (Qt's offscreen platform, or neither DISPLAY nor
// WAYLAND_DISPLAY): questions take their default answers and nothing waits for a click.
bool app_running_headless();
