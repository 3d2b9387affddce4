/*
 * Reads the configured clip servers from the user settings, caches them and answers lookups
 * between server numbers and protocols. Creating a server is a separate path: it goes through a
 * replaceable CLIP_SERVER_MAKER, by default the one over the installed components, and does not
 * consult the configured list. The lookups fill the cache themselves, so a change to the settings
 * shows only after invalidate_clip_server_list, which also makes the components be scanned again.
 */
#include "video/clip_server_list.h"

#include "platform/settings_store.h"
#include "video/clip_edit.h"
#include "video/clip_server_components.h"

#include <optional>
#include <utility>

namespace
{
// Stands for a missing value, so a group that really stores this text also ends the list.
const QString invalid_text = QStringLiteral("%INVALID%");

struct CLIP_SERVER_LIST {
    bool valid = false;
    // The three lists run in parallel: position i in each describes the same group.
    std::vector<int32_t> numbers;
    QStringList names;
    QStringList protocols;
};

CLIP_SERVER_LIST& cached_list()
{
    static CLIP_SERVER_LIST list;
    return list;
}

// The program's own maker makes servers from the clip-server components installed here.
CLIP_SERVER_MAKER& maker()
{
    static CLIP_SERVER_MAKER current = clip_server_component_maker();
    return current;
}

// A stored number is preferred to a text. The text " 7 " gives 7, while "abc" gives missing. A
// stored 4294967295 becomes -1 in the cast, which clip_server_config takes for an absent id.
int32_t read_number(const SETTINGS_KEY& key, const QString& name, int32_t missing)
{
    if (!key.IsOpen())
        return missing;
    if (const std::optional<uint32_t> number = key.GetNumber(name))
        return int32_t(*number);
    if (const std::optional<QString> text = key.GetText(name)) {
        bool ok = false;
        const int32_t value = text->trimmed().toInt(&ok);
        return ok ? value : missing;
    }
    return missing;
}

QString read_text(const SETTINGS_KEY& key, const QString& name, const QString& missing)
{
    if (!key.IsOpen())
        return missing;
    const std::optional<QString> text = key.GetText(name);
    return text ? *text : missing;
}

QUuid protocol_of_text(const QString& text)
{
    return QUuid::fromString(QStringView(text).left(80));
}
} // namespace

QUuid external_clip_protocol()
{
    return QUuid::fromString(QStringView(external_clip_protocol_text));
}

QUuid second_clip_protocol()
{
    return QUuid::fromString(QStringView(second_clip_protocol_text));
}

void clip_server_config(std::vector<int32_t>* numbers, QStringList* names, QStringList* protocols)
{
    const SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(clip_server_key), false, true);
    for (int n = 0;; ++n) {
        const int32_t number = read_number(key, QStringLiteral("ServerId%1").arg(n), -1);
        const QString name = read_text(key, QStringLiteral("Name%1").arg(n), invalid_text);
        read_number(key, QStringLiteral("Input%1").arg(n), -1);   // read with the group, not kept
        const QString protocol = read_text(key, QStringLiteral("Protocol%1").arg(n), invalid_text);
        // The first gap ends the reading: with groups 0 and 2 but no 1, only group 0 is returned.
        // A key that did not open yields the missing values at once, hence an empty list.
        if (number == -1 || name == invalid_text || protocol == invalid_text)
            return;
        if (numbers)
            numbers->push_back(number);
        if (names)
            names->append(name);
        if (protocols)
            protocols->append(protocol);
    }
}

void clip_server_list_load()
{
    CLIP_SERVER_LIST& list = cached_list();
    if (list.valid)
        return;
    // clip_server_config appends, so without clearing, a reload would repeat the old entries.
    list.numbers.clear();
    list.names.clear();
    list.protocols.clear();
    clip_server_config(&list.numbers, &list.names, &list.protocols);
    list.valid = true;
}

void invalidate_clip_server_list()
{
    cached_list().valid = false;
    // The components are looked for again too: one may have been added since.
    invalidate_clip_server_components();
}

int32_t clip_server_find_by_protocol(const QUuid& protocol)
{
    clip_server_list_load();
    const CLIP_SERVER_LIST& list = cached_list();
    // A text that is no class id reads as the null id, which never names a protocol.
    if (protocol.isNull())
        return -1;
    for (size_t i = 0; i < list.numbers.size(); ++i)
        if (protocol_of_text(list.protocols[qsizetype(i)]) == protocol)
            return list.numbers[i];
    return -1;
}

// The loop runs to the end on purpose of its result: a later entry overwrites an earlier one, so
// number 5 listed with protocol A and then B gives B. The search by protocol stops at its first
// match instead.
QUuid clip_server_protocol_of(int32_t number)
{
    clip_server_list_load();
    const CLIP_SERVER_LIST& list = cached_list();
    QUuid found;
    for (size_t i = 0; i < list.numbers.size(); ++i)
        if (list.numbers[i] == number)
            found = protocol_of_text(list.protocols[qsizetype(i)]);
    return found;
}

void clip_server_protocols_installed(QStringList* names, QStringList* protocols)
{
    if (!maker().installed)
        return;
    // Collected locally first, so that a maker giving fewer names than protocols still yields
    // pairs; the missing names become empty.
    QStringList found_names;
    QStringList found_protocols;
    maker().installed(&found_names, &found_protocols);
    for (qsizetype i = 0; i < found_protocols.size(); ++i) {
        if (names)
            names->append(i < found_names.size() ? found_names[i] : QString());
        if (protocols)
            protocols->append(found_protocols[i]);
    }
}

void clip_server_protocol_name(const QUuid& protocol, QString* name)
{
    QString message;
    // Makes a server just to ask its name and destroys it at the end of the statement, without
    // initializing it.
    if (std::unique_ptr<CLIP_EDIT> edit = clip_server_create(protocol, &message); edit && name)
        *name = edit->ProtocolName();
}

std::unique_ptr<CLIP_EDIT> clip_server_create(const QUuid& protocol, QString* message)
{
    QString text;
    std::unique_ptr<CLIP_EDIT> edit;
    if (maker().create && !protocol.isNull())
        edit = maker().create(protocol, &text);
    // The maker's own explanation wins; this general text covers a null protocol, a maker without
    // create and a maker that gave no reason. On success the message is emptied.
    if (!edit && text.isEmpty())
        text = QStringLiteral("Failed to create clip server from class id.");
    if (message)
        *message = edit ? QString() : text;
    return edit;
}

CLIP_SERVER_MAKER set_clip_server_maker(CLIP_SERVER_MAKER maker_in)
{
    // The previous maker is moved out to the caller, who can install it again later. The cached
    // list comes from the settings alone and stays valid.
    return std::exchange(maker(), std::move(maker_in));
}
