// What command text from a remote caller (the automation link, the session bus, a
// plug-in's macro) may do to files and settings, and where a name given with a folder may
// lead.
//
// Who is calling is a mark the work carries: each transport opens a REMOTE_CALLER_SCOPE
// naming itself and its peer around everything it handles, a thread started under a mark
// opens one with the mark it was handed, and the language answers for text that goes on
// running later in frames named after their caller. Local text the operator did not write
// (a preset, a layer's macro) carries an "untrusted" mark and is guarded alike.
//
// The file layer (platform/regular_file.h) asks the judge installed here about every path
// it opens, to read or to change: for a remote caller the way from the data folder the path
// lies in (or, with remote_files on, from the root), part by part, following no symbolic
// link, and only a file without a second hard link; for every caller, never a settings file
// itself, whatever name leads to it.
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

#include "core/errors.h"
#include "klang/remote_mark.h"

#include <QString>
#include <QStringList>

// The file layer's words (platform/regular_file.h).
enum class FILE_ACCESS;
enum class FILE_FINDING;
struct FILE_WAY;

// The path as the system reaches it: absolute, cleaned, every symbolic link of the part
// that exists resolved; the part that does not exist yet is appended as it stands.
QString resolved_path(const QString& path);
// True when the resolved path lies below the resolved folder (the folder itself is not
// below itself).
bool resolved_path_is_below(const QString& path, const QString& folder);

// The name made absolute against the folder; a name that leads out of the folder (by
// "..", through a symbolic link, or as an absolute name elsewhere) raises "The name '%1' leads outside the folder '%2'".
// Used wherever a command takes a folder for its names, in every frame.
QString path_inside_folder(const QString& name, const QString& folder);

// True when the operator allows remote callers to change files anywhere ("remote_files"
// is "1" in the settings).
bool remote_files_allowed();

// Marks the work this thread does while the scope stands (scopes nest; the innermost
// counts). An empty mark leaves the current one as it is.
class REMOTE_CALLER_SCOPE {
public:
    explicit REMOTE_CALLER_SCOPE(const REMOTE_MARK& mark);
    REMOTE_CALLER_SCOPE(const REMOTE_CALLER_SCOPE&) = delete;
    REMOTE_CALLER_SCOPE& operator=(const REMOTE_CALLER_SCOPE&) = delete;
    ~REMOTE_CALLER_SCOPE();

private:
    REMOTE_MARK m_previous;
    bool m_opened = false;
};

// A name is judged where it is opened, whenever that is. An object that keeps a name for
// later (a texture's picture, an effect's graphic or motion, a graphic's associated effect
// and clip) keeps with it the mark of whoever gave the name, taken when it was given
// (current_remote_mark()), and copies of the object keep it too; every open of the name
// stands in a REMOTE_CALLER_SCOPE of that mark, so a name a remote caller gave is opened
// the judged way even when the operator's work opens it later (a swatch painted, an event
// played). A name the operator gives (types again) keeps the operator's empty mark and
// opens as it stands. Where the open is for a drawing nobody waits on, the refusal is
// noted (the caller named in the logs) and the picture drawn as missing.
//
// Work a remote caller set going that goes on after its call (a sequence it started,
// playing events the operator made) is done on its errand: the names open as whoever gave
// them, but the program keeps none of it as the operator's own (the recent files and the
// settings that hold them).
class REMOTE_ERRAND_SCOPE {
public:
    explicit REMOTE_ERRAND_SCOPE(const REMOTE_MARK& mark);
    REMOTE_ERRAND_SCOPE(const REMOTE_ERRAND_SCOPE&) = delete;
    REMOTE_ERRAND_SCOPE& operator=(const REMOTE_ERRAND_SCOPE&) = delete;
    ~REMOTE_ERRAND_SCOPE();

private:
    bool m_opened = false;
};
// True while a remote caller's work runs (remote_caller_running()) or work on its errand.
bool remote_errand_running();
// The one question every guard asks: does a remote caller's (or untrusted) work run here?
bool remote_caller_running();
// The remote caller the log names (untrusted local text names none); empty when none.
QString running_remote_caller();
// The language's answer for the frames on the stack (main thread only); installed once.
void set_remote_frame_mark(REMOTE_MARK (*frames)());

// Every refusal of a remote caller passes here: logged with the caller's name, then
// returned (for roads that answer with a code) or raised as the language's error, shown
// as throw_error shows it. Raised, it is a REMOTE_REFUSAL: work that catches what it did
// not expect (a sequence's step) can tell the judge's answer, which names its reason,
// from a fault.
QString note_remote_refusal(const QString& text);
[[noreturn]] void refuse_remote_caller(const QString& text);
class REMOTE_REFUSAL : public DIVUD_EXCEPTION {
public:
    explicit REMOTE_REFUSAL(const QString& text) : DIVUD_EXCEPTION(text, already_reported) {}
};
// The folders a remote caller may write into (resolved), in the order given above.
QStringList remote_data_folders();
// The settings files (the user's, and the machine's), by name.
QStringList settings_files();
// The folder of the settings files (the user's, and the machine's), resolved.
QStringList settings_folders();
// True when the path is one of them or lies below one.
bool path_in_settings_folders(const QString& path);

// Whether a remote caller may write, create or delete the path; false with the reason
// when not ("the setting remote_files is off", or what the path holds).
bool remote_write_allowed(const QString& path, QString* reason = nullptr);
// Nothing outside remote text; in it, a path it may not write raises
// "A remote caller may not write '%1' (%2)" with the reason. The file layer's judge.
void check_remote_write(const QString& path);
// The same refusal, noted and returned instead of raised (empty when the path may be
// written), for roads that answer with a code.
QString remote_write_refusal(const QString& path);
// Whether a remote caller may read the file or list the folder: inside the data folders, or
// right in a macro folder (where it runs macros by their plain names), or anywhere when
// remote_files allows; never in the settings folder.
bool remote_read_allowed(const QString& path, QString* reason = nullptr);
// Nothing outside remote text; in it, a name it may not read raises
// "A remote caller may not read '%1' (%2)".
void check_remote_read(const QString& path);
QString remote_read_refusal(const QString& path);
// The file layer's judge: nothing for the operator's own work (the name as it stands); for
// a remote caller the path judged (raising as check_remote_read or check_remote_write) and
// the way to it from the folder it was judged in.
FILE_WAY remote_file_way(const QString& path, FILE_ACCESS access);
// The refusal of what the layer found: for a remote caller, "A remote caller may not read
// '%1' (it is a settings file)" ("it has another hard link", "a symbolic link stood on the
// way to it"; "write" for a change); for the operator, a settings file only: "'%1' is a
// settings file: only the settings themselves are kept in it".
void refuse_file_finding(const QString& path, FILE_ACCESS access, FILE_FINDING finding);
// A remote caller changes no folder of the preferences (they decide which folders are
// data folders and where macros, layer macros and command events are trusted from)
// unless remote_files allows; raises "A remote caller may not change the folder
// preference '%1' (the setting remote_files is off)".
void check_remote_folder_change(const QString& what);
// The settings are the operator's: a remote caller (or untrusted local text) changes or
// saves none of them, whatever remote_files says: they are saved whole, so a value kept
// for the run would reach the file at the next save, and they decide who reaches the
// program and where trusted macros come from. Raises "A remote caller may not change the settings (they are the operator's)".
void check_remote_settings_change();
