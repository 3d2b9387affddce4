// What command text from a remote caller (the automation link, the session bus, a
// plug-in's macro) may do to files, and where a name given with a folder may lead.
//
// A remote caller writes, moves and deletes only inside the user's data folders (the
// program's data folder and the folders the preferences name for documents), never the
// settings folder, never a hidden file or folder there and never a macro in them, unless
// the operator set the value "remote_files" of the settings to "1". The settings folder
// stays the operator's even then: no remote caller can switch a guard on for itself.
//
// Paths are compared as the system reaches them: "." and ".." taken out and symbolic
// links resolved as far as the path exists, so a link inside a folder cannot lead out.
#pragma once

#include <QString>
#include <QStringList>

// The path as the system reaches it: absolute, cleaned, every symbolic link of the part
// that exists resolved; the part that does not exist yet is appended as it stands.
QString resolved_path(const QString& path);
// True when the resolved path lies below the resolved folder (the folder itself is not
// below itself).
bool resolved_path_is_below(const QString& path, const QString& folder);

// The name made absolute against the folder; a name that leads out of the folder (by
// "..", or through a symbolic link) raises "The name '%1' leads outside the folder '%2'".
// Used wherever a command takes a folder for its names, in every frame.
QString path_inside_folder(const QString& name, const QString& folder);

// True when the operator allows remote callers to change files anywhere ("remote_files"
// is "1" in the settings).
bool remote_files_allowed();
// True while text of a remote caller runs (the language answers through the test it
// installs; without one, never).
bool remote_caller_running();
void set_remote_caller_test(bool (*running)());
// The folders a remote caller may write into (resolved), in the order given above.
QStringList remote_data_folders();
// The folder of the settings files (the user's, and the machine's), resolved.
QStringList settings_folders();
// True when the path is one of them or lies below one.
bool path_in_settings_folders(const QString& path);

// Whether a remote caller may write, create or delete the path; false with the reason
// when not ("the setting remote_files is off", or what the path holds).
bool remote_write_allowed(const QString& path, QString* reason = nullptr);
// Nothing outside remote text; in it, a path it may not write raises
// "A remote caller may not write '%1' (%2)" with the reason.
void check_remote_write(const QString& path);
// A remote caller changes no folder of the preferences (they decide which folders are
// data folders and where macros, layer macros and command events are trusted from)
// unless remote_files allows; raises "A remote caller may not change the folder
// preference '%1' (the setting remote_files is off)".
void check_remote_folder_change(const QString& what);
