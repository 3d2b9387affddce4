/*
 * Keeps one owned clip server per number in a map and remembers which number is current. Requests
 * by number go through FindOrCreateClipServer, which looks the number up, builds the server if
 * allowed and, on success, makes the number current; a failed request leaves the map and the
 * current number alone. The other queries start from the current number or first find a number by
 * protocol. The pointers handed out are borrowed: releasing a server destroys it under whoever
 * still holds one.
 */
#include "video/clip_server_registry.h"

#include "klang/presenter.h"
#include "platform/wait_cursor.h"
#include "video/clip_edit.h"
#include "video/clip_server_list.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStringList>
#include <QUuid>
#include <utility>
#include <vector>

APP_CLIP_SERVERS::APP_CLIP_SERVERS() = default;
APP_CLIP_SERVERS::~APP_CLIP_SERVERS() = default;

CLIP_SERVER* APP_CLIP_SERVERS::FindOrCreateClipServer(int32_t number, QString* error, bool create)
{
    QString text;
    CLIP_SERVER* result = nullptr;
    if (number < 0) {
        text = QStringLiteral("No clip server selected");
    } else if (auto found = m_servers.find(number); found != m_servers.end()) {
        // A plain lookup also moves the current number, so asking for server 3 with create off
        // changes what CurrentClipServer answers.
        m_current = number;
        result = found->second.get();
    } else if (!create) {
        text = QStringLiteral("Clip server %1 has not been previously initialized.").arg(number);
    } else {
        const WAIT_CURSOR wait;
        QString message;
        std::unique_ptr<CLIP_EDIT> edit = clip_server_create(clip_server_protocol_of(number), &message);
        if (!edit) {
            text = QStringLiteral("Clip server could not be created.");
        } else {
            auto server = std::make_unique<CLIP_SERVER_WRAPPER>(std::move(edit));
            // A server that is not ready is destroyed at the end of this branch and not stored, so
            // the next request with create set starts again from nothing.
            if (!server->IsReady()) {
                text = QStringLiteral("Clip server %1 failed to initialize.\n %2").arg(number).arg(server->GetErrorText());
            } else {
                // Taken before the move empties the local pointer; the object itself stays where
                // it is, so the address remains good once the map owns it.
                result = server.get();
                m_servers[number] = std::move(server);
                m_current = number;
            }
        }
    }
    if (error)
        *error = text;
    return result;
}

CLIP_SERVER* APP_CLIP_SERVERS::GetClipServerByNumber(int32_t number, bool report, bool create)
{
    QString error;
    CLIP_SERVER* server = FindOrCreateClipServer(number, &error, create);
    if (!server && report && !error.isEmpty())
        presenter().MessageBox(error, MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
    return server;
}

CLIP_SERVER* APP_CLIP_SERVERS::CurrentClipServer()
{
    const auto found = m_servers.find(m_current);
    return found != m_servers.end() ? found->second.get() : nullptr;
}

bool APP_CLIP_SERVERS::CurrentClipPosition(int32_t channel, int32_t* position)
{
    auto* server = dynamic_cast<CLIP_SERVER_WRAPPER*>(CurrentClipServer());
    return server && server->CurrentClipPosition(channel, position);
}

void APP_CLIP_SERVERS::ShutdownClipServers(int32_t number, int32_t flag)
{
    ReleaseClipServers(number, flag != 0);
}

void APP_CLIP_SERVERS::ReleaseClipServers(int32_t number, bool)
{
    if (number == -1) {
        m_servers.clear();
        return;
    }
    // m_current keeps the released number; CurrentClipServer looks it up afresh and answers null
    // until that number is made again.
    m_servers.erase(number == -2 ? m_current : number);
}

bool APP_CLIP_SERVERS::IsClipServerState2()
{
    CLIP_SERVER* server = CurrentClipServer();
    return server && server->GetKind() == 2;
}

CLIP_SERVER* APP_CLIP_SERVERS::GetActiveClipServer()
{
    CLIP_SERVER* server = CurrentClipServer();
    if (!server)
        return nullptr;
    const int32_t kind = server->GetKind();
    return kind == 2 || kind == 4 ? server : nullptr;
}

CLIP_SERVER* APP_CLIP_SERVERS::GetProtocolClipServer(bool create)
{
    const int32_t number = clip_server_find_by_protocol(external_clip_protocol());
    CLIP_SERVER* server = GetClipServerByNumber(number, false, create);
    return server && server->GetKind() == 3 ? server : nullptr;
}

CLIP_SERVER* APP_CLIP_SERVERS::FindConfiguredClipServer(bool* found, bool report, bool create)
{
    std::vector<int32_t> numbers;
    QStringList names;
    QStringList protocols;
    clip_server_config(&numbers, &names, &protocols);
    const QUuid external = external_clip_protocol();
    const QUuid second = second_clip_protocol();
    if (found)
        *found = false;
    CLIP_SERVER* last = nullptr;
    for (size_t i = 0; i < numbers.size(); ++i) {
        const QString text = qsizetype(i) < protocols.size() ? protocols[qsizetype(i)] : QString();
        const QUuid protocol = QUuid::fromString(QStringView(text).left(80));
        if (protocol == external || protocol == second)
            continue;
        if (found)
            *found = true;
        // A fetch that succeeds also becomes the current server, while last takes the result even
        // of a failed one. *found tells that such a server is configured, not that it could be
        // fetched.
        last = GetClipServerByNumber(numbers[i], report, create);
    }
    return last;
}

APP_CLIP_SERVERS& app_clip_servers()
{
    static APP_CLIP_SERVERS servers;
    return servers;
}

void play_external_clip_on_server(const QString& clip)
{
    const int32_t number = clip_server_find_by_protocol(external_clip_protocol());
    CLIP_SERVER* server = app_clip_servers().GetProtocolClipServer(true);
    // A negative number ends here too, as the registry answers null for it, so the narrowing below
    // is not reached with one.
    if (!server)
        return;
    CLIP_REQUEST request;
    request.server = uint16_t(number);
    request.clip_name = clip;
    server->SendRequest(request, 1, 0, 0);
    server->Run();
}
