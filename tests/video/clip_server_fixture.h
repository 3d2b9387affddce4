// A clip-server component made by a fake maker (the program itself makes none) and the
// configuration of the servers in the settings: the fixture of the clip servers' tests over
// a base that gives each test fresh program state. The component notes what is asked of it
// in the fixture's log.
#pragma once

#include "platform/settings_store.h"
#include "video/clip_edit.h"
#include "video/clip_server_list.h"
#include "video/clip_server_registry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>

namespace
{
const QString protocol_a = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
const QString protocol_b = QStringLiteral("{66666666-7777-8888-9999-AAAAAAAAAAAA}");

// One component; what is asked of it goes to the shared log.
struct FAKE_CLIP_EDIT : CLIP_EDIT {
    QStringList* log = nullptr;
    int32_t kind = 1;
    bool ready = true;
    QString error;
    QStringList clips;
    bool refuse_delete = false;
    bool keeps_clips = false;   // says a clip was deleted and keeps it
    int next = 0;

    QString ProtocolName() override { return QStringLiteral("fake protocol"); }
    bool Initialize() override { return ready; }
    int32_t Kind() override { return kind; }
    QString FirstClipName() override
    {
        next = 1;
        return clips.isEmpty() ? QString() : clips.first();
    }
    QString NextClipName() override { return next < clips.size() ? clips[next++] : QString(); }
    bool DeleteNamedClip(const QString& name) override
    {
        *log << QStringLiteral("delete ") + name;
        if (refuse_delete)
            return false;
        if (!keeps_clips)
            clips.removeAll(name);
        return true;
    }
    QString ErrorText() override { return error; }
    int32_t SendRequest(const CLIP_REQUEST& request, int32_t a, int32_t b, int32_t c) override
    {
        *log << QStringLiteral("request %1 %2 %3 %4 %5").arg(request.clip_name).arg(request.server).arg(a).arg(b).arg(c);
        return 1;
    }
    int32_t Run() override
    {
        *log << QStringLiteral("run");
        return 1;
    }
    int32_t GoToFrame(int32_t frame, int32_t) override { return frame; }
    int32_t SetPosition(int32_t value) override
    {
        *log << QStringLiteral("position %1").arg(value);
        return 1;
    }
    int32_t Stop(int32_t) override { return 1; }
    int32_t Command(int32_t, const QString&, int32_t, int32_t) override { return 1; }
    int32_t GetStatus() override { return 0x42; }
    int32_t DeleteClip(const CLIP_REQUEST&) override { return 1; }
    bool CurrentClipPosition(int32_t, int32_t* position) override
    {
        *position = 120;
        return true;
    }
};

template <class BASE>
class CLIP_SERVER_FIXTURE : public BASE {
protected:
    void SetUp() override
    {
        BASE::SetUp();
        Reset();
        CLIP_SERVER_MAKER maker;
        maker.create = [this](const QUuid& protocol, QString* message) -> std::unique_ptr<CLIP_EDIT> {
            log << QStringLiteral("create ") + protocol.toString(QUuid::WithBraces).toUpper();
            if (!make) {
                *message = QStringLiteral("no component");
                return nullptr;
            }
            auto edit = std::make_unique<FAKE_CLIP_EDIT>(prototype);
            edit->log = &log;
            made = edit.get();
            return edit;
        };
        previous_maker = set_clip_server_maker(maker);
    }
    void TearDown() override
    {
        Reset();
        set_clip_server_maker(previous_maker);
        BASE::TearDown();
    }
    static void Reset()
    {
        app_clip_servers().ReleaseClipServers(-1, false);
        invalidate_clip_server_list();
    }

    // One group of the configuration; a null field is left out.
    static void Configure(int n, const char* number, const char* name, const QString& protocol)
    {
        SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(clip_server_key), true, false);
        if (number)
            key.SetNumber(QStringLiteral("ServerId%1").arg(n), uint32_t(QByteArray(number).toInt()));
        if (name)
            key.SetText(QStringLiteral("Name%1").arg(n), QString::fromLatin1(name));
        key.SetNumber(QStringLiteral("Input%1").arg(n), 0);
        if (!protocol.isNull())
            key.SetText(QStringLiteral("Protocol%1").arg(n), protocol);
    }

    QStringList log;
    FAKE_CLIP_EDIT prototype;
    FAKE_CLIP_EDIT* made = nullptr;
    bool make = true;
    CLIP_SERVER_MAKER previous_maker;
};
} // namespace
