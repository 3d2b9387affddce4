// The exit steps of the application object: the close the operator makes (questions,
// saves, exit steps), stop signals, ExitInstance and the "shutdown" command.
#include "app/vellastro_app_private.h"

#include "app/app_registrations.h"
#include "automation/automation_link.h"
#include "automation/automation_server.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "core/remote_log.h"
#include "klang/settings.h"
#include "editviews/style/style_view.h"
#include "fileio/picture_filters.h"
#include "fileio/file_options_dialogs.h"
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kframe.h"
#include "klang/remote_caller.h"
#include "platform/process_end.h"
#include "shell/divud_doc.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"
#include "shell/message_policy.h"
#include "shell/window_layout.h"
#include "video/hardware.h"
#include "pixels/video_raster.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>

bool VELLASTRO_APP_PRIVATE::QueryClose()
{
    if (close_state == 2)
        return false;
    if (app_hooks().plugin_query_close && !app_hooks().plugin_query_close())
        return false;
    if (close_state != -1) {
        PREFERENCE* preferences = current_preferences();
        if (preferences && preferences->prompt_if_exiting && questions_reach_a_person()) {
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

void VELLASTRO_APP_PRIVATE::OnClose()
{
    q->RunExitSteps();
    if (doc_manager)
        doc_manager->CloseAllDocumentsNow();
}

void VELLASTRO_APP_PRIVATE::StopSignalled(int signal)
{
    const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
    log_write(QStringLiteral("%1 received: closing\n").arg(QLatin1String(name)));
    // Another process asks for the end: nobody at the screen answers for it, so no save
    // question is put, as for any close another process asks for. A close that still
    // does not happen (a plug-in holding the program) leaves the next signal to try again.
    const UNATTENDED_CLOSE_SCOPE unattended;
    if (!q->CloseMainWindow())
        rearm_stop_signals();
}

int VELLASTRO_APP::ExitInstance()
{
    if (d->exited)
        return d->exit_code != 0 ? d->exit_code : ExitCode();
    d->exited = true;
    // The plug-in request server goes first; the document manager only once the main
    // frame is gone.
    d->EndPluginServer();
    d->StopQuitWatcher();
    uninstall_picture_library_hooks();
    if (d->channels) {
        install_channel_controller(nullptr);
        d->channels.reset();
    }
    if (d->platform) {
        set_platform(nullptr);
        d->platform.reset();
    }
    uninstall_message_policy();
    uninstall_file_dialogs();
    uninstall_file_options_dialogs();
    if (d->presenter_installed) {
        set_presenter(d->presenter_before);
        d->presenter_installed.reset();
    }
    // The desktop manager lets go of the frame before it goes.
    if (d->desktop)
        follow_layouts(false);
    d->desktop.reset();
    d->StopClipboard();
    d->splash.reset();
    desktop_shutdown();
    if (d->frame) {
        d->close_state = d->frame->CloseState();
        d->closing = d->frame->IsClosingFlag();
        SetMainWindow(nullptr);
        // Let go of the frame before it goes: what its windows do as they close (a field
        // that loses the keyboard applies its text, and the status line is told) must not
        // find a main frame half destroyed.
        MAIN_FRAME* frame = d->frame.data();
        d->frame.clear();
        delete frame;
    }
    if (d->screen_size_installed) {
        SETTINGS_HOOKS settings = settings_hooks();
        settings.screen_size = d->screen_size_before;
        set_settings_hooks(settings);
        d->screen_size_installed = false;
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
    // The GPI thread reads the trigger event: it ends before the event does.
    StopGpi();
    d->RemoveGpiSettings();
    d->trigger = false;
    // The bus name goes and the queued jobs with it, before the language they ran in.
    stop_automation_server();
    if (d->language_started) {
        stop_command_language();
        d->language_started = false;
    }
    release_hardware();
    reset_video_world();
    // In the reverse of their start: the clocks' link sits on the title views'.
    style_view_links().view_clocks = nullptr;
    uninstall_clocks();
    remove_title_views();
    d->instance_server.reset();
    d->instance_lock.reset();
    d->instance_made_lock.reset();
    for (const QString& path : d->instance_files)
        remove_abnormal_end_file(path);
    d->instance_files.clear();
    log_write(QStringLiteral("%1 shutting down\n").arg(d->app_name));
    remote_log_stop();
    uninstall_file_size_limit_handler();
    uninstall_stop_signal_handler();
    uninstall_fault_handler();
    return d->exit_code != 0 ? d->exit_code : ExitCode();
}

// While the main frame exists it keeps the close state and runs the close; without a
// window (a run on a core application) the application keeps them itself.
int VELLASTRO_APP::CloseState() const
{
    return d->frame ? d->frame->CloseState() : d->close_state;
}

void VELLASTRO_APP::SetCloseState(int state)
{
    d->close_state = state;
    if (d->frame)
        d->frame->SetCloseState(state);
}

bool VELLASTRO_APP::IsClosing() const
{
    return d->frame ? d->frame->IsClosingFlag() : d->closing;
}

void VELLASTRO_APP::BeginClosing()
{
    if (d->frame) {
        d->frame->BeginClosing();
        return;
    }
    d->closing = true;
    if (d->close_state != -1)
        d->close_state = 1;
}

bool VELLASTRO_APP::CloseMainWindow()
{
    if (d->frame)
        return d->frame->CloseFrame();
    if (!d->QueryClose())
        return false;
    d->OnClose();
    Quit(d->exit_code);
    return true;
}

void VELLASTRO_APP::PostCloseRequest()
{
    QObject* target = d->message_target ? static_cast<QObject*>(d->message_target.get())
                                        : QCoreApplication::instance();
    QMetaObject::invokeMethod(
        target,
        []() {
            // Asked for by command text, a plug-in or another process: nobody to answer.
            const UNATTENDED_CLOSE_SCOPE unattended;
            if (DIVUD_APP* app = get_divud_app())
                app->CloseMainWindow();
        },
        Qt::QueuedConnection);
}

void VELLASTRO_APP::RunExitSteps()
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

void VELLASTRO_APP_PRIVATE::EmptyPlayingDocuments()
{
    // The automation link closes; playing sequences and effects are emptied.
    close_automation_link();
    if (doc_manager) {
        for (int kind : {int(kind_sequence), int(kind_effect)}) {
            DOC_ITERATOR documents(kind, 0, channel_any, false);
            documents.Start();
            while (DIVUD_DOC* document = documents.Next())
                document->DeleteContents();
        }
    }
}

void VELLASTRO_APP_PRIVATE::FinishExitSteps()
{
    if (undoer)
        undoer->Disable();
    if (language_started)
        kframe_pop_to(bottom_kframe());
    log_write(QStringLiteral("Exit steps done\n"));
}

void VELLASTRO_APP::ClosePlatform()
{
    if (!d->platform)
        return;
    // The views let go of the channels first: closing the platform frees them.
    if (d->channels)
        d->channels->ReleaseOutputs();
    d->platform->Close();
}

// ---------------------------------------------------------------------------------------
// The "shutdown" command: the same path as closing the main window by hand.

void cmd_shutdown()
{
    // A remote caller may end the program; the log says which one did.
    if (const QString caller = running_remote_caller(); !caller.isEmpty()) {
        const QString line = QStringLiteral("Shutdown asked for by a remote caller: %1").arg(caller);
        log_line(line);
        remote_log(line);
    }
    DIVUD_APP* app = get_divud_app();
    if (!app)
        return;
    if (!close_asked_at_the_desk()) {
        app->PostCloseRequest();
        return;
    }
    // Typed, played or handed over by a second start at the desk: the person there is
    // asked about modified titles as for File > Exit, and may keep the program.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        []() {
            const PERSON_CLOSE_SCOPE person;
            if (DIVUD_APP* running = get_divud_app(); running && !running->CloseMainWindow())
                log_write(QStringLiteral("Shutdown refused at the desk\n"));
        },
        Qt::QueuedConnection);
}

namespace
{
// clang-format off
COMMAND_TABLE_ENTRY app_command_rows[] = {
    {u"shutdown", u"Shut down Kavo", nullptr, k_implementation(cmd_shutdown), nullptr, CMD_OWN_RESULT, 0, 0, 0, 0,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
} // namespace

void register_app_exit_steps()
{
    // clang-format on
    register_command_rows(CT_FILES_WINDOWS, app_command_rows);
}
