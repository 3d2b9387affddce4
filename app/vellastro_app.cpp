// The application object: its state and accessors, and the file it opens for the command
// line and a second start. Its parts are in files of their own: app_command_line.cpp,
// app_single_instance.cpp, app_startup_steps.cpp and app_exit_steps.cpp; its hooks and
// names, which the floors below reach, are shell/divud_app.cpp's.
#include "app/vellastro_app.h"

#include "app/vellastro_app_private.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "core/notification.h"
#include "fileio/file_road.h"
#include "klang/macro_files.h"
#include "klang/macro_player.h"
#include "platform/guarded_application.h"
#include "platform/process_end.h"
#include "shell/idle_loop.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

namespace
{

// Posted notifications wait in their queue until the message loop's next turn delivers
// them, however many were posted meanwhile (main thread only, as the channels are).
bool g_notification_delivery_queued = false;
void queue_notification_delivery()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (g_notification_delivery_queued || !application)
        return;
    g_notification_delivery_queued = true;
    QMetaObject::invokeMethod(
        application,
        [] {
            g_notification_delivery_queued = false;
            deliver_posted_notifications();
        },
        Qt::QueuedConnection);
}
} // namespace

// ---------------------------------------------------------------------------------------
// VELLASTRO_APP

namespace
{
GUARDED_APPLICATION::REPORT g_report_before = nullptr;

// What the event loop's last guard caught goes into the program's log, and on to where it
// went before (the standard error, or a test's own report).
void report_to_log(const QString& text)
{
    log_write(text + QLatin1Char('\n'));
    if (g_report_before)
        g_report_before(text);
}
} // namespace

VELLASTRO_APP::VELLASTRO_APP() : d(std::make_unique<VELLASTRO_APP_PRIVATE>(this))
{
    g_report_before = GUARDED_APPLICATION::SetReport(report_to_log);
    SetAppName(d->app_name);
    QCoreApplication::setOrganizationName(QString::fromUtf16(app_company_name));
    d->headless = app_running_headless();
    set_divud_app(this);
    set_notification_post_waker(&queue_notification_delivery);
}

VELLASTRO_APP::~VELLASTRO_APP()
{
    if (!d->exited && d->started)
        ExitInstance();
    d->StopQuitWatcher();
    delete d->frame.data();
    if (get_divud_app() == this) {
        set_divud_app(nullptr);
        set_notification_post_waker(nullptr);
        GUARDED_APPLICATION::SetReport(std::exchange(g_report_before, nullptr));
    }
}

VELLASTRO_APP* get_vellastro_app()
{
    return dynamic_cast<VELLASTRO_APP*>(get_divud_app());
}

bool VELLASTRO_APP::InitInstance()
{
    d->started = true;
    // A processor fault is logged and ends the program without leaving its files behind;
    // a stop asked by the system goes through the normal close; a save past a file-size
    // limit is a failed save, told as such.
    install_fault_handler();
    install_stop_signal_handler([this](int signal) { d->StopSignalled(signal); });
    install_file_size_limit_handler();
    d->InstallHosts();
    d->starting_up = true;
    const bool started = d->RunSteps() == step_done;
    d->EndStartUpServing();
    return started;
}

bool VELLASTRO_APP::OnIdle(int64_t count)
{
    const int clamped = count > 1000000 ? 1000000 : int(count);
    return idle_loop().OnIdle(clamped) != 0;
}

QWidget* VELLASTRO_APP::MainFrame() const
{
    return d->frame.data();
}

const APP_COMMAND_LINE& VELLASTRO_APP::CommandLine() const
{
    return d->line;
}

bool VELLASTRO_APP::IsRendererMode() const
{
    return d->line.renderer;
}

bool VELLASTRO_APP::IsVerbose() const
{
    return d->line.verbose;
}

bool VELLASTRO_APP::IsHeadless() const
{
    return d->headless;
}

QString VELLASTRO_APP::GetMainClassName() const
{
    return QString::fromUtf16(d->line.renderer ? app_renderer_class_name : app_main_class_name);
}

QString VELLASTRO_APP::GetHiddenFrameClassName() const
{
    return d->line.renderer ? QString::fromUtf16(app_renderer_hidden_class_name) : QString();
}

QString VELLASTRO_APP::ProfileKey() const
{
    return QStringLiteral("Software\\%1\\%2").arg(QString::fromUtf16(app_company_name), d->app_name);
}

QString VELLASTRO_APP::LogFileName() const
{
    return d->log_name;
}

const std::vector<STARTUP_STEP_RECORD>& VELLASTRO_APP::StartupRecord() const
{
    return d->record;
}

void VELLASTRO_APP::SetTriggerEvent()
{
    d->trigger = true;
}

void VELLASTRO_APP::ResetTriggerEvent()
{
    d->trigger = false;
}

bool VELLASTRO_APP::IsTriggerPending() const
{
    return !d->trigger;
}

bool VELLASTRO_APP::IdleUpdateRequested() const
{
    return idle_loop().IdleUpdateRequested();
}

void VELLASTRO_APP::SetIdleUpdateRequested(bool requested)
{
    if (requested)
        idle_loop().RequestIdleUpdate();
}

void VELLASTRO_APP::SetBusy(bool busy)
{
    idle_loop().SetBusy(busy, true);
}

bool VELLASTRO_APP::IsBusy() const
{
    return idle_loop().IsBusy();
}

bool VELLASTRO_APP::OpenFile(const QString& path)
{
    if (app_hooks().open_file)
        return app_hooks().open_file(path);
    // A macro file named on the command line is played, as a shell user expects of
    // `VellastroPro job.mcr`; File > Open puts one in the macro window instead. Every other
    // file goes the file commands' road and a failure is reported to the operator.
    if (path.endsWith(QString::fromUtf16(macro_file_extension), Qt::CaseInsensitive)) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (!QFileInfo::exists(absolute)) {
            report_error(QStringLiteral("File not found: %1").arg(path));
            return false;
        }
        // The file as it is on disk: a macro window's copy of it is not what was named.
        return play_macro_file(absolute, true) != 0;
    }
    return open_file_from_outside(path);
}

