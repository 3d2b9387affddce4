// CLIP_EDIT: what a clip-server component offers the program (its protocol's display name,
// the names of the clips it stores, deleting one, its last error text, its kind and the
// operations the clip commands drive), and CLIP_SERVER_WRAPPER, the program's CLIP_SERVER
// over one component: its ready flag and the error text it keeps when an operation fails
// on this side.
#pragma once

#include "video/clip_server.h"

#include <QString>
#include <cstdint>
#include <memory>

class QWidget;

class CLIP_EDIT {
public:
    virtual ~CLIP_EDIT();
    virtual QString ProtocolName() = 0;
    // Brings the component up; false when it could not (its error text tells why).
    virtual bool Initialize() = 0;
    virtual int32_t Kind() = 0;
    virtual QString FirstClipName() = 0;
    virtual QString NextClipName() = 0;
    // True when the clip was deleted.
    virtual bool DeleteNamedClip(const QString& name) = 0;
    virtual QString ErrorText() = 0;
    virtual int32_t SendRequest(const CLIP_REQUEST& request, int32_t a, int32_t b, int32_t c) = 0;
    virtual int32_t Run() = 0;
    virtual int32_t GoToFrame(int32_t frame, int32_t value) = 0;
    virtual int32_t SetPosition(int32_t value) = 0;
    virtual int32_t Stop(int32_t value) = 0;
    virtual int32_t Command(int32_t function, const QString& name, int32_t in_point, int32_t out_point) = 0;
    virtual int32_t GetStatus() = 0;
    virtual int32_t DeleteClip(const CLIP_REQUEST& request) = 0;
    // The position of a channel's current clip; false when it has none.
    virtual bool CurrentClipPosition(int32_t /*channel*/, int32_t* /*position*/) { return false; }
    // The component's own properties window over the parent, handed a value (a server id,
    // or the video standard for some protocols); its result word. Without one: nothing.
    virtual int32_t Properties(QWidget* /*parent*/, int32_t /*value*/) { return 0; }
};

class CLIP_SERVER_WRAPPER : public CLIP_SERVER {
public:
    // Initialises the component at once; IsReady tells whether it came up.
    explicit CLIP_SERVER_WRAPPER(std::unique_ptr<CLIP_EDIT> edit);
    ~CLIP_SERVER_WRAPPER() override;

    bool IsReady() override { return m_edit && m_ready; }
    int32_t GetKind() override;
    // Kinds 2 and 4 play what a graphic cues.
    bool IsPlayerKind() override;
    int32_t SendRequest(const CLIP_REQUEST& request, int32_t a, int32_t b, int32_t c) override;
    int32_t Run() override;
    int32_t GoToFrame(int32_t frame, int32_t value) override;
    int32_t SetPosition(int32_t value) override;
    int32_t Stop(int32_t value) override;
    int32_t Command(int32_t function, const QString& name, int32_t in_point, int32_t out_point) override;
    int32_t GetStatus() override;
    int32_t DeleteClip(const CLIP_REQUEST& request) override;
    // 1 once no clip is left; 0 when not ready, when a deletion is refused, or when the
    // server names again the clip it just deleted (it would otherwise be asked for ever).
    int32_t DeleteAllClips() override;
    QString FirstClipName() override;
    QString NextClipName() override;
    // The component's error text; when it has none, the kept text (which is then emptied).
    QString GetErrorText() override;
    bool CurrentClipPosition(int32_t channel, int32_t* position);

    void SetKeptError(const QString& text) { m_kept_error = text; }
    CLIP_EDIT* Edit() const { return m_edit.get(); }

private:
    std::unique_ptr<CLIP_EDIT> m_edit;
    bool m_ready = false;
    QString m_kept_error;
};
