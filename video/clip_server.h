// CLIP_SERVER: an external clip server as the clip commands drive it (cue, play, stop,
// delete, go to a frame, loop and output modes, status, stored clip names), and
// CLIP_SERVER_REGISTRY, the application's servers by number. The servers themselves are
// outside the program: the program's registry (video/clip_server_registry.h) makes one
// only through an installed maker, and without one every request ends without a server,
// so `clip` gives 0 and `clipinfo` an empty text. A test may install a registry of its own.
#pragma once

#include <QString>
#include <cstdint>

// The record `clip` hands a server to load or delete a clip; the server reads it only
// while the call lasts.
struct CLIP_REQUEST {
    uint16_t server = 0;
    QString clip_name;
    QString second_name;
    int32_t in_point = 0;
    int32_t out_point = 0;
    uint16_t word = 0;
    int32_t value_1 = 0;
    uint8_t flag_1 = 0;
    uint8_t flag_2 = 0;
    QString third_name;
    uint8_t flag_3 = 1;
    int32_t value_2 = 0;
    int32_t value_3 = -1;
    int32_t value_4 = 0;
    int32_t value_5 = 0;
    int32_t value_6 = 8;
};

class CLIP_SERVER {
public:
    virtual ~CLIP_SERVER();

    virtual bool IsReady() = 0;
    // The server's kind (3: the server of the external-clip protocol); 0 when unknown.
    virtual int32_t GetKind() { return 0; }
    // Servers of the player kinds are cued by the graphic, not by `clip load`.
    virtual bool IsPlayerKind() = 0;
    virtual int32_t SendRequest(const CLIP_REQUEST& request, int32_t a, int32_t b, int32_t c) = 0;
    virtual int32_t Run() = 0;
    virtual int32_t GoToFrame(int32_t frame, int32_t value) = 0;
    virtual int32_t SetPosition(int32_t value) = 0;
    virtual int32_t Stop(int32_t value) = 0;
    virtual int32_t Command(int32_t function, const QString& name, int32_t in_point, int32_t out_point) = 0;
    virtual int32_t GetStatus() = 0;
    virtual int32_t DeleteClip(const CLIP_REQUEST& request) = 0;
    virtual int32_t DeleteAllClips() = 0;
    virtual QString FirstClipName() = 0;
    virtual QString NextClipName() = 0;
    virtual QString GetErrorText() = 0;
};

class CLIP_SERVER_REGISTRY {
public:
    virtual ~CLIP_SERVER_REGISTRY();
    // The server of that number (made when create is set; a failure to make one reported
    // when report is set); null when there is none. The registry keeps it.
    virtual CLIP_SERVER* GetClipServerByNumber(int32_t number, bool report, bool create);
    // The server the application uses now, never made for the asking; null when none.
    virtual CLIP_SERVER* CurrentClipServer();
    // The position a channel's current clip record gives a go-to; false without a record.
    virtual bool CurrentClipPosition(int32_t channel, int32_t* position);
    // Lets the servers' interfaces go (`clip shutdown`).
    virtual void ShutdownClipServers(int32_t number, int32_t flag);
};

// The installed registry (the default when none is installed); set returns the previous
// one. Not owned.
CLIP_SERVER_REGISTRY& clip_server_registry();
CLIP_SERVER_REGISTRY* set_clip_server_registry(CLIP_SERVER_REGISTRY* registry);
