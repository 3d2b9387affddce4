// VELLASTRO_APP: the program's application object, the one main() builds and runs. The
// floors below call it as a DIVUD_APP (shell/divud_app.h); what only the top and its
// callers use (the command line as read, the GPI input, the plug-in request server) is
// here. Its parts are in files of their own: vellastro_app.cpp, app_command_line.cpp,
// app_single_instance.cpp, app_startup_steps.cpp, app_exit_steps.cpp and app_gpi.cpp.
#pragma once

#include "shell/divud_app.h"

#include <memory>

struct APP_COMMAND_LINE;   // app/app_command_line.h
class GPI_TRIGGER;
class PLUGIN_SERVER;
class VELLASTRO_APP_PRIVATE;

class VELLASTRO_APP : public DIVUD_APP {
public:
    // On the Qt application main() made; the arguments are the application's (tests
    // replace them with SetArguments before InitInstance).
    VELLASTRO_APP();
    ~VELLASTRO_APP() override;

    // The start-up steps; false ends the program before the event loop.
    bool InitInstance() override;
    // The shut-down sequence after the loop (or after a failed start); the exit code.
    int ExitInstance() override;
    // One pass of the program's idle loop.
    bool OnIdle(int64_t count) override;

    const APP_COMMAND_LINE& CommandLine() const;
    bool IsRendererMode() const override;
    bool IsVerbose() const override;
    bool IsHeadless() const override;
    QString GetMainClassName() const override;
    QString GetHiddenFrameClassName() const override;
    QString ProfileKey() const override;
    QString LogFileName() const override;
    const std::vector<STARTUP_STEP_RECORD>& StartupRecord() const override;

    int CloseState() const override;
    void SetCloseState(int state) override;
    bool IsClosing() const override;
    bool CloseMainWindow() override;
    void PostCloseRequest() override;
    void BeginClosing() override;
    void RunExitSteps() override;
    void ClosePlatform() override;

    void SetTriggerEvent() override;
    void ResetTriggerEvent() override;
    bool IsTriggerPending() const override;
    // ---- the GPI input (app/app_gpi.cpp) ----
    // A new GPI object on the port of gpi_comport (a running one is stopped first).
    void StartGpi();
    // Stops and deletes it.
    void StopGpi();
    // The GPI object, or null.
    GPI_TRIGGER* GetGpi() const;

    bool IdleUpdateRequested() const override;
    void SetIdleUpdateRequested(bool requested) override;
    void SetBusy(bool busy) override;
    bool IsBusy() const override;

    bool OpenFile(const QString& path) override;
    QWidget* MainFrame() const override;

private:
    friend class VELLASTRO_APP_PRIVATE;
    std::unique_ptr<VELLASTRO_APP_PRIVATE> d;
};

// The running application object when it is the program's (as it is whenever one runs),
// or null.
VELLASTRO_APP* get_vellastro_app();
// The running application's plug-in request server, or null (made in start-up step 7).
PLUGIN_SERVER* get_plugin_server();
