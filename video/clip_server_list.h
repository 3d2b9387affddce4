// The configured clip servers (the user settings key "...\ClipServer": groups of values
// "ServerId<n>", "Name<n>", "Input<n>", "Protocol<n>" for n = 0, 1, ... up to the first
// group that is incomplete), a cache of that list kept until it is invalidated, and the
// lookups between server numbers and protocol class ids.
//
// A server is a component of its protocol: the program's own maker makes it from the
// clip-server components in the clip-server folders (video/clip_server_components.h);
// no code is ever loaded by a name found in the settings. Tests may install another maker.
#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CLIP_EDIT;

// The settings key of the list, below the user root.
inline constexpr char16_t clip_server_key[] = u"Software\\Quorvale Systems\\Vellastro Pro\\ClipServer";

// The class ids the program knows.
inline constexpr char16_t clip_server_category_text[] = u"{2F8E50E0-D0E8-11D0-A267-00A0C0255A81}";
inline constexpr char16_t external_clip_protocol_text[] = u"{3005B344-45BF-11D3-A48E-00104B2530AB}";
inline constexpr char16_t second_clip_protocol_text[] = u"{B4A58CD3-EE80-11D5-AD20-00104BDBAA05}";
QUuid external_clip_protocol();
QUuid second_clip_protocol();

// Reads the configuration and appends each complete group to the lists given (any may be
// null). A number stored as text is read as a number.
void clip_server_config(std::vector<int32_t>* numbers, QStringList* names, QStringList* protocols);
// Fills the cache when it is not valid.
void clip_server_list_load();
// The next lookup reads the configuration again.
void invalidate_clip_server_list();
// The number of the first configured server of the protocol, -1 when none.
int32_t clip_server_find_by_protocol(const QUuid& protocol);
// The protocol of the last configured server of that number, null when none.
QUuid clip_server_protocol_of(int32_t number);
// The protocols installed on this machine, with their display names.
void clip_server_protocols_installed(QStringList* names, QStringList* protocols);
// The display name of a protocol's component; the name is left as it was when there is none.
void clip_server_protocol_name(const QUuid& protocol, QString* name);
// A component of the protocol, or null with *message set.
std::unique_ptr<CLIP_EDIT> clip_server_create(const QUuid& protocol, QString* message);

// What makes components: null with a message when it cannot. Returns the previous maker;
// an empty maker makes none.
struct CLIP_SERVER_MAKER {
    std::function<std::unique_ptr<CLIP_EDIT>(const QUuid& protocol, QString* message)> create;
    // The protocols it can make, with their display names.
    std::function<void(QStringList* names, QStringList* protocols)> installed;
};
CLIP_SERVER_MAKER set_clip_server_maker(CLIP_SERVER_MAKER maker);
