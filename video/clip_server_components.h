// The clip-server components on this machine: shared libraries in the clip-server folders
// (video/clip_server_component.h says what one exports), scanned once per invalidation of
// the clip-server list. A library that does not load, has no entry, gives no valid table,
// is of another category or repeats a class id seen before is skipped and named in the log.
// The program's clip-server maker (video/clip_server_list.h) makes its servers from them.
#pragma once

#include "video/clip_server_list.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

struct VELLASTRO_CLIP_COMPONENT;

// The folders searched, in order: "clip-servers" beside the program file, the installed
// lib/vellastro-pro/clip-servers beside its bin folder, and the user's data folder's
// vellastro-pro/clip-servers. Never a folder the settings name.
QStringList clip_server_component_folders();
// Tests search their own folders instead (an empty list: the program's again).
void set_clip_server_component_folders(const QStringList& folders);

// What stops the file from being loaded as a component, judged from its bytes before the
// system's loader maps it (a file cut short would fault there): empty when nothing does.
QString clip_component_file_problem(const QByteArray& bytes);
// A component's text, read as UTF-8 (invalid bytes replaced) up to its first NUL, at most
// 64 KiB of it: what a component hands the program is never trusted further.
QString clip_component_text(const char* text);
// What is wrong with a component's table (empty: nothing); on success the class id and the
// display name.
QString check_clip_component(const VELLASTRO_CLIP_COMPONENT* table, QUuid* class_id, QString* name);

// The components found: their class ids (braced text) and names, scanning when the last
// scan was invalidated.
void clip_server_components_installed(QStringList* names, QStringList* protocols);
// The next question scans the folders again (the clip-server list's invalidation calls it).
void invalidate_clip_server_components();
// The maker over the components: what the program installs at start.
CLIP_SERVER_MAKER clip_server_component_maker();
