// The main frame's host items: while a host editor's plug-in has its graphic edited here
// (a set-up request), File > Update (F12), Return Without Update (F11), Save as New
// (Ctrl+E) and Take to Video (F3) end the editing or show the host the graphic.
#include "shell/main_frame.h"

#include "shell/status_line.h"

#include <QAction>
#include <QMenu>

PLUGIN_REQUEST_SERVER* MAIN_FRAME::PluginServer() const
{
    return m_hooks.plugin_server ? m_hooks.plugin_server() : nullptr;
}

int MAIN_FRAME::AcceleratorCommand(int command, int host_command) const
{
    if (!host_command)
        return command;
    const PLUGIN_REQUEST_SERVER* server = PluginServer();
    if (!server || !server->HostSetupPending())
        return command;
    if (host_command == id_take_to_video && !server->HostTakesPreviews())
        return command;
    return host_command;
}

bool MAIN_FRAME::RunHostCommand(int command)
{
    switch (command) {
    case id_update_host:
    case id_return_to_host:
    case id_save_as_new_to_host:
    case id_take_to_video:
        break;
    default:
        return false;
    }
    PLUGIN_REQUEST_SERVER* server = PluginServer();
    // Without a set-up to end the commands do nothing (the items stay enabled meanwhile);
    // the status line says why, or the key would seem lost.
    if (!server || !server->HostSetupPending()) {
        status_message_text(QStringLiteral("No host editor is waiting for a graphic."));
        return true;
    }
    switch (command) {
    case id_update_host:
        server->UpdateHostGraphic(false);
        break;
    case id_save_as_new_to_host:
        server->UpdateHostGraphic(true);
        break;
    case id_return_to_host:
        server->ReturnToHost();
        break;
    case id_take_to_video:
        if (server->HostTakesPreviews())
            server->PushHostPreview();
        break;
    }
    return true;
}

bool MAIN_FRAME::UpdateHostCommand(COMMAND_UI& ui)
{
    const char16_t* button_text = nullptr;
    switch (ui.id) {
    case id_update_host:
        button_text = u"&Update %1 with Current Graphic\tF12";
        break;
    case id_return_to_host:
        button_text = u"Return to %1 &Without Update\tF11";
        break;
    case id_save_as_new_to_host:
        button_text = u"Save as n&ew to %1\tCtrl+E";
        break;
    case id_take_to_video: {
        const PLUGIN_REQUEST_SERVER* server = PluginServer();
        ui.Enable(server && server->HostSetupPending() && server->HostTakesPreviews());
        return true;
    }
    default:
        return false;
    }
    const PLUGIN_REQUEST_SERVER* server = PluginServer();
    if (!server) {
        ui.Enable(false);
        return true;
    }
    if (!server->HostAltFileName()) {
        // The menu's own text; the command does nothing unless a set-up is edited.
        ui.Enable(true);
        return true;
    }
    // A host that named an alternative file has buttons of its own for these: the menu
    // items go, and a button says the host's name.
    if (ui.menu) {
        ui.remove = true;
        return true;
    }
    ui.SetText(QString::fromUtf16(button_text).arg(server->HostDisplayName()));
    ui.Enable(server->HostSetupPending());
    return true;
}
