// The application's GPI input: the GPI object over the application's trigger event, made at
// start-up when gpi_enabled is set and after the GPI settings dialog, the `gpi_out`
// command, and the sequence window's GPI settings command.
#include "app/vellastro_app_private.h"

#include "app/app_registrations.h"
#include "automation/gpi_dialog.h"
#include "automation/auto_doc.h"
#include "automation/gpi_trigger.h"
#include "klang/remote_files.h"
#include "klang/settings.h"
#include "effects/effect_doc.h"
#include "effects/seq_doc.h"
#include "effects/sequence_links.h"
#include "video/timecode_reader.h"
#include "klang/command_handlers.h"
#include "shell/idle_loop.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace
{
void cmd_gpi_out()
{
    // Without a GPI object the pulse goes nowhere; the command still succeeds.
    if (VELLASTRO_APP* app = get_vellastro_app())
        if (GPI_TRIGGER* gpi = app->GetGpi())
            gpi->RequestPulse();
}

// clang-format off
const COMMAND_HANDLER gpi_handlers[] = {
    COMMAND_HANDLER_ROW(u"gpi_out", nullptr, cmd_gpi_out),
    {},
};

// The sequence window's GPI settings: after OK the input follows gpi_enabled.
bool gpi_settings_from_sequence()
{
    if (!run_gpi_dialog())
        return false;
    VELLASTRO_APP* app = get_vellastro_app();
    const SETTINGS* settings = GetSettings();
    if (app && settings && settings->gpi_enabled)
        app->StartGpi();
    else if (app)
        app->StopGpi();
    return true;
}

bool g_gpi_settings_installed = false;
bool (*g_gpi_settings_before)() = nullptr;
} // namespace

void VELLASTRO_APP::StartGpi()
{
    StopGpi();
    const SETTINGS* settings = GetSettings();
    GPI_TRIGGER::EVENT event;
    VELLASTRO_APP_PRIVATE* state = d.get();
    event.is_set = [state] { return state->trigger.load(); };
    event.fire = [state] {
        state->trigger = true;
        // The waiting program sleeps until a message comes: the GPI thread sends one.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application, [] { idle_loop().RequestIdleUpdate(); }, Qt::QueuedConnection);
    };
    d->gpi = std::make_unique<GPI_TRIGGER>(std::move(event), settings ? settings->gpi_comport : QString());
}

void VELLASTRO_APP::StopGpi()
{
    d->gpi.reset();
}

GPI_TRIGGER* VELLASTRO_APP::GetGpi() const
{
    return d->gpi.get();
}

bool VELLASTRO_APP_PRIVATE::TriggerSourceLive() const
{
    // A remote caller's job waits as its caller asked: the caller can end it.
    if (remote_caller_running())
        return true;
    if (gpi && gpi->HasThread() && !gpi->HasEnded())
        return true;
    if (find_automation_doc())
        return true;
    if (SEQ_DOC* sequence = get_seq_doc(false))
        if (sequence->IsPlaying() || sequence->TimecodeReader().IsActive())
            return true;
    const EFFECT_DOC* effect = get_effect_doc(false);
    return effect && effect->IsPlaying();
}

int VELLASTRO_APP_PRIVATE::StepGpi()
{
    InstallGpiSettings();
    const SETTINGS* settings = GetSettings();
    if (settings && settings->gpi_enabled)
        q->StartGpi();
    return step_done;
}

void VELLASTRO_APP_PRIVATE::InstallGpiSettings()
{
    if (g_gpi_settings_installed)
        return;
    SEQUENCE_LINK_HOOKS hooks = sequence_link_hooks();
    g_gpi_settings_before = hooks.gpi_settings;
    hooks.gpi_settings = gpi_settings_from_sequence;
    set_sequence_link_hooks(hooks);
    g_gpi_settings_installed = true;
}

void VELLASTRO_APP_PRIVATE::RemoveGpiSettings()
{
    if (!g_gpi_settings_installed)
        return;
    SEQUENCE_LINK_HOOKS hooks = sequence_link_hooks();
    hooks.gpi_settings = g_gpi_settings_before;
    set_sequence_link_hooks(hooks);
    g_gpi_settings_installed = false;
}

void register_app_gpi()
{
    // clang-format on
    register_command_handlers(gpi_handlers);
}
