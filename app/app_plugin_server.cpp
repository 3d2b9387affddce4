// The plug-in request server in the program: made in start-up step 7 (after the log), told
// it is ready in step 60 (its initialized event is set then), destroyed first when the
// program exits. Through it the main frame answers message 0x2420 and its File menu's host
// items, the message policy keeps boxes from a plug-in's unattended requests, and the
// graphic window consults the host's edit lock.
#include "app/vellastro_app_private.h"

#include "core/log_file.h"
#include "effects/effect_documents.h"
#include "klang/execute.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "shell/child_frame.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"
#include "shell/message_policy.h"
#include "shell/status_line.h"
#include "shell/window_layout.h"
#include "video/hardware.h"

#include <QApplication>

namespace
{
PLUGIN_SERVER* g_plugin_server = nullptr;

// Bytes of the server's private copy of the request block that New Graphic clears while a
// request is served (the word 24 bytes into the host's name, which was taken at acceptance).
constexpr uint32_t new_graphic_cleared_word = plugin_block::host_name_at + 24;

// The main frame's view of the server.
class APP_PLUGIN_SERVER : public PLUGIN_REQUEST_SERVER {
public:
    intptr_t HandleRequest(intptr_t code, intptr_t parameter) override
    {
        return intptr_t(app_hooks().plugin_request ? app_hooks().plugin_request(code, parameter) : 0);
    }
    bool QueryClose() override { return !app_hooks().plugin_query_close || app_hooks().plugin_query_close(); }
    void SetReady() override
    {
        if (g_plugin_server)
            g_plugin_server->SetReady(true);
    }
    void ReleaseDocument() override
    {
        if (g_plugin_server)
            g_plugin_server->ReleaseDocument();
    }
    bool HostSetupPending() const override { return g_plugin_server && g_plugin_server->IsSetupPending(); }
    bool HostAltFileName() const override { return g_plugin_server && g_plugin_server->HasAltFileName(); }
    QString HostDisplayName() const override
    {
        return g_plugin_server ? g_plugin_server->GetHostName() : QStringLiteral("Editor");
    }
    bool HostTakesPreviews() const override
    {
        return HostSetupPending() &&
               (plugin_block::read_u32(g_plugin_server->Copy(), plugin_block::flags_at) &
                plugin_block::flag_preview_push) != 0;
    }
    void UpdateHostGraphic(bool as_new) override
    {
        if (!g_plugin_server)
            return;
        if (as_new)
            g_plugin_server->SaveAsNewToHost();
        else
            g_plugin_server->UpdateHost();
    }
    void ReturnToHost() override
    {
        if (g_plugin_server)
            g_plugin_server->ReturnWithoutUpdate(false);
    }
    void PushHostPreview() override
    {
        if (g_plugin_server)
            g_plugin_server->UpdateHostPreview();
    }
    // The host's latest request says which effect types its graphics may take.
    bool AllowsEffectType(int32_t effect_type) const override
    {
        return !g_plugin_server || g_plugin_server->AllowsEffectType(effect_type);
    }
};
APP_PLUGIN_SERVER g_app_plugin_server;

// A program channel's graphic: 1 program A, 2 program B, 3 the current program channel's.
KGEN_DOC* program_channel_graphic(int which)
{
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    if (!channels)
        return nullptr;
    DIVUD_DOC* document = nullptr;
    if (which == 1 || which == 2)
        document = channels->GetOrCreateDocument(DIVUD_DOC::display_program, which == 1 ? letter_a : letter_b);
    else if (which == 3)
        document = channels->GetProgramDocument();
    return dynamic_cast<KGEN_DOC*>(document);
}

// The graphic's frame activated (else the document made the active one) and the graphic
// attached to its channel.
void activate_and_attach(KGEN_DOC* graphic)
{
    if (!graphic)
        return;
    if (CHILD_FRAME* frame = frame_of_document(graphic))
        frame->ActivateFrame();
    else if (DOC_MANAGER* manager = get_doc_manager())
        manager->SetActiveDocument(graphic, true);
    if (CHANNEL_CONTROLLER* channels = get_channel_controller())
        channels->AttachDocument(graphic);
}

// The open dialog on a graphic's name, with the graphic files' types; the file must exist.
// Where nobody can answer it the dialog is cancelled.
QString browse_for_graphic(const QString& name)
{
    DOC_MANAGER* manager = get_doc_manager();
    FILE_DIALOG dialog(true, 0, false, QApplication::activeWindow());
    dialog.SetMustExist(true);
    QString path = name;
    return dialog.OpenForTemplate(manager ? manager->GetTemplate(kind_graphic) : nullptr, path) ? path : QString();
}
} // namespace

PLUGIN_SERVER* get_plugin_server()
{
    return g_plugin_server;
}

PLUGIN_REQUEST_SERVER* app_plugin_request_server()
{
    return app_hooks().plugin_request || app_hooks().plugin_query_close ? &g_app_plugin_server : nullptr;
}

int VELLASTRO_APP_PRIVATE::StepPluginServer()
{
    PLUGIN_SERVER_HOOKS hooks;
    hooks.log = [](const QString& line) { log_write(line); };
    hooks.beep = [] { error_beep(); };
    hooks.closing = [this] { return q->IsClosing(); };
    hooks.program_name = app_name;
    hooks.ask = [](const QString& question) {
        switch (ask(question, MB_BUTTONS_YESNOCANCEL, MB_ICON_QUESTION)) {
        case MB_ANSWER_YES:
            return 1;
        case MB_ANSWER_NO:
            return 0;
        default:
            return -1;
        }
    };
    hooks.preview_graphic = [this]() -> KGEN_DOC* { return q->IsClosing() ? nullptr : effect_preview_document(); };
    hooks.channel_graphic = program_channel_graphic;
    hooks.active_graphic = [] { return find_current_kgen_doc(false); };
    hooks.activate_graphic = activate_and_attach;
    hooks.show_preview = [](bool activate) {
        call_view_show(EXEC_RUN, select_preview, 0, layout_channel_current, false, activate);
    };
    hooks.minimise_box = [this](bool shown) {
        if (!frame)
            return;
        // A new window flag takes the window down: a shown one comes back as it was.
        // Without the customised hints the toolkit would put every button back.
        Qt::WindowFlags flags = frame->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
        flags.setFlag(Qt::WindowMinimizeButtonHint, shown);
        if (flags == frame->windowFlags())
            return;
        const bool visible = frame->isVisible();
        frame->setWindowFlags(flags);
        if (visible)
            frame->setVisible(true);
    };
    hooks.minimise = [this] {
        if (!frame)
            return;
        // A hidden window (a renderer or shell start) stays hidden, minimised.
        if (frame->isVisible())
            frame->showMinimized();
        else
            frame->setWindowState(frame->windowState() | Qt::WindowMinimized);
    };
    hooks.browse = browse_for_graphic;
    hooks.set_video_standard = [](int standard) {
        if (CHANNEL_CONTROLLER* channels = get_channel_controller())
            channels->SetVideoStandard(standard, true);
    };
    PLUGIN_SERVER_NAMES names{plugin_object_name(plugin_block::memory_name),
                              plugin_object_name(plugin_block::event_name),
                              plugin_object_name(plugin_block::initialized_event_name)};
    plugin_server = std::make_unique<PLUGIN_SERVER>(std::move(hooks), std::move(names));
    g_plugin_server = plugin_server.get();

    // What others installed before (a test's own hooks) stays; the rest reaches the server.
    APP_HOOKS app = app_hooks();
    app_hooks_before_plugin = app;
    if (!app.plugin_request)
        app.plugin_request = [](int64_t code, int64_t parameter) -> int64_t {
            return g_plugin_server ? int64_t(g_plugin_server->HandleRequest(intptr_t(code), intptr_t(parameter))) : 0;
        };
    if (!app.plugin_query_close)
        app.plugin_query_close = [] { return !g_plugin_server || g_plugin_server->AskSaveOnClose(); };
    set_app_hooks(app);

    MESSAGE_POLICY_HOOKS policy = message_policy_hooks();
    policy_hooks_before_plugin = policy;
    if (!policy.plugin_request_pending)
        policy.plugin_request_pending = [] {
            return g_plugin_server && (g_plugin_server->IsExecutePending() || g_plugin_server->IsMacroPending());
        };
    set_message_policy_hooks(policy);

    // The channels' render slot is the server's hidden graphic, which a change of video
    // standard releases.
    CHANNEL_CONTROLLER_HOOKS channels = channel_controller_hooks();
    if (!channels.plugin_document) {
        channels.plugin_document = []() -> DIVUD_DOC* {
            return g_plugin_server ? g_plugin_server->GetDocument(false) : nullptr;
        };
        set_channel_controller_hooks(channels);
        channel_hooks_filled = true;
    }
    HARDWARE_HOOKS hardware = hardware_hooks();
    if (!hardware.release_plugin_document) {
        hardware.release_plugin_document = [] {
            if (g_plugin_server)
                g_plugin_server->ReleaseDocument();
        };
        set_hardware_hooks(hardware);
        hardware_hooks_filled = true;
    }

    DOC_TEMPLATE_HOOKS templates = doc_template_hooks();
    if (!templates.document_closing) {
        templates.document_closing = [](DIVUD_DOC* document) {
            if (g_plugin_server)
                g_plugin_server->DocumentClosing(document);
        };
        set_doc_template_hooks(templates);
        template_hooks_filled = true;
    }

    GRAPHIC_MENU_LINKS& links = graphic_menu_links();
    if (!links.plugin_edit_locked && !links.plugin_clear_request_field) {
        links.plugin_edit_locked = [] { return g_plugin_server && g_plugin_server->IsEditLocked(); };
        links.plugin_clear_request_field = [] {
            if (!g_plugin_server || g_plugin_server->Result() != -1)
                return;
            // The copy is the server's own, held for the request it serves.
            auto* copy = const_cast<uint8_t*>(g_plugin_server->Copy());
            plugin_block::write_u32(copy, new_graphic_cleared_word, 0);
        };
        graphic_links_filled = true;
    }
    return step_done;
}

void VELLASTRO_APP_PRIVATE::ForgetLeftPluginReadiness()
{
    // A named event outlives the run that made it: one that was killed leaves it set, and
    // it would say "ready" from the moment our socket listens until the server makes it
    // afresh (not set) in its own step. Until then a plug-in finds no event and waits.
    plugin_block::NAMED_EVENT::Remove(plugin_object_name(plugin_block::initialized_event_name));
}

int VELLASTRO_APP_PRIVATE::StepPluginServerReady()
{
    if (!plugin_server)
        return step_skipped;
    plugin_server->SetReady(true);
    return step_done;
}

void VELLASTRO_APP_PRIVATE::EndPluginServer()
{
    if (!plugin_server)
        return;
    if (graphic_links_filled) {
        graphic_menu_links().plugin_edit_locked = nullptr;
        graphic_menu_links().plugin_clear_request_field = nullptr;
        graphic_links_filled = false;
    }
    if (channel_hooks_filled) {
        CHANNEL_CONTROLLER_HOOKS channels = channel_controller_hooks();
        channels.plugin_document = nullptr;
        set_channel_controller_hooks(channels);
        channel_hooks_filled = false;
    }
    if (template_hooks_filled) {
        DOC_TEMPLATE_HOOKS templates = doc_template_hooks();
        templates.document_closing = nullptr;
        set_doc_template_hooks(templates);
        template_hooks_filled = false;
    }
    if (hardware_hooks_filled) {
        HARDWARE_HOOKS hardware = hardware_hooks();
        hardware.release_plugin_document = nullptr;
        set_hardware_hooks(hardware);
        hardware_hooks_filled = false;
    }
    if (policy_hooks_before_plugin) {
        MESSAGE_POLICY_HOOKS policy = message_policy_hooks();
        policy.plugin_request_pending = policy_hooks_before_plugin->plugin_request_pending;
        set_message_policy_hooks(policy);
        policy_hooks_before_plugin.reset();
    }
    if (app_hooks_before_plugin) {
        APP_HOOKS app = app_hooks();
        app.plugin_request = app_hooks_before_plugin->plugin_request;
        app.plugin_query_close = app_hooks_before_plugin->plugin_query_close;
        set_app_hooks(app);
        app_hooks_before_plugin.reset();
    }
    g_plugin_server = nullptr;
    plugin_server.reset();
}
