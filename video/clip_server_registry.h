// APP_CLIP_SERVERS: the application's clip servers by number, each made from its configured
// protocol on first request and kept until released; one number is the current one. It is
// the registry the clip commands, the clip go-to and a transfer's external clip reach.
#pragma once

#include "video/clip_server.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>

class APP_CLIP_SERVERS : public CLIP_SERVER_REGISTRY {
public:
    APP_CLIP_SERVERS();
    ~APP_CLIP_SERVERS() override;

    // The server of the number (made when create is set); null with *error the reason:
    // "No clip server selected", "Clip server %d has not been previously initialized.",
    // "Clip server could not be created." or "Clip server %d failed to initialize.\n %s".
    CLIP_SERVER* FindOrCreateClipServer(int32_t number, QString* error, bool create);
    // As above; a failure is shown to the operator when report is set.
    CLIP_SERVER* GetClipServerByNumber(int32_t number, bool report, bool create) override;
    // The server of the current number, never made and never reported.
    CLIP_SERVER* CurrentClipServer() override;
    bool CurrentClipPosition(int32_t channel, int32_t* position) override;
    void ShutdownClipServers(int32_t number, int32_t flag) override;
    // -1 every server, -2 the current one, else that number. The clip-edit windows would
    // close first (unless keep_clip_edit); this program has none yet.
    void ReleaseClipServers(int32_t number, bool keep_clip_edit);
    // The current server answers kind 2.
    bool IsClipServerState2();
    // The current server when it is of kind 2 or 4.
    CLIP_SERVER* GetActiveClipServer();
    // The server configured for the external-clip protocol, made when asked, when its kind
    // is 3; null otherwise. Nothing is reported.
    CLIP_SERVER* GetProtocolClipServer(bool create);
    // Every configured server that is not of the external-clip or the second protocol,
    // fetched in the list's order (*found set when there is one); the last one fetched.
    CLIP_SERVER* FindConfiguredClipServer(bool* found, bool report, bool create);
    int32_t CurrentNumber() const { return m_current; }
    int32_t Count() const { return int32_t(m_servers.size()); }

private:
    std::map<int32_t, std::unique_ptr<CLIP_SERVER>> m_servers;
    int32_t m_current = -1;
};

// The program's registry (what clip_server_registry answers unless another is installed).
APP_CLIP_SERVERS& app_clip_servers();
// A transfer's external clip: one request (1, 0, 0) and a run on the server of the
// external-clip protocol; nothing without one.
void play_external_clip_on_server(const QString& clip);
