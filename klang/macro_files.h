// Macro files (.mcr): reading their text and finding one by the name a program calls it
// by. A name is looked for in the open macro editor documents, the current macro folder,
// the folder of the sequence that started the program (only when asked), the macro folder
// setting, and then the macro folders of the search path. Text run for a remote client
// may only name plain files inside the macro folders: no paths, no other folders.
#pragma once

#include <QString>
#include <QStringList>

class QByteArray;

// The extension a macro name without one is completed with.
inline constexpr char16_t macro_file_extension[] = u".mcr";

// The text of a macro file's bytes: UTF-16 after a byte-order mark (FF FE little-endian,
// FE FF big-endian), else UTF-8 with or without its mark when the bytes are valid UTF-8,
// else Windows-1252. Line ends stay as they are: the lexer takes CR, LF and CRLF alike.
QString decode_macro_text(const QByteArray& bytes);
// Reads and decodes a whole macro file; false (text untouched) when it cannot be read.
bool read_macro_file(const QString& path, QString& text);

// What the lookup needs of the document manager, the settings and the macro editor,
// which come later. Unset hooks: no editor documents, no current or sequence folder, the
// default macro folder, no search path.
struct MACRO_FILE_HOOKS {
    // The open macro-editor document whose path is this one: true, with its view's text
    // (empty when it has no view) when text is given.
    bool (*editor_document)(const QString& path, QString* text) = nullptr;
    // The document manager's current folder for macro documents; empty for none.
    QString (*current_folder)() = nullptr;
    // The folder of the sequence that started the calling program (the graphics folder
    // when the sequence has no path); empty for none.
    QString (*sequence_folder)() = nullptr;
    // The macro folder setting; empty or unset: default_macro_folder().
    QString (*macro_folder)() = nullptr;
    // The macro template's search-path folders, searched after the macro folder.
    QStringList (*search_path)() = nullptr;
};
void set_macro_file_hooks(const MACRO_FILE_HOOKS& hooks);
const MACRO_FILE_HOOKS& macro_file_hooks();

// $XDG_DATA_HOME/VellastroPro/macros (the user's data folder).
QString default_macro_folder();
// The macro folder setting, or the default.
QString macro_folder();
// Extra folders searched after the search path (tests, the command line). Adding one
// twice keeps one entry.
void add_macro_folder(const QString& folder);
void remove_macro_folder(const QString& folder);
void clear_added_macro_folders();
// The macro folder, the search path and the added folders in the order searched.
QStringList macro_folders();

// A name a remote client may have looked up: a plain file name (no separator, no drive,
// not "." or "..", no control characters), not empty.
bool is_plain_macro_name(const QString& name);
// True when the lookup runs for a remote client (a remote frame is on the stack).
bool macro_lookup_is_remote();

// The path of the macro file a name calls, first match winning: an open macro-editor
// document (open_in_editor set), the current macro folder, the sequence folder (only with
// search_sequence_folder), the macro folder, then the search path and added folders with
// ".mcr" appended to a name without '.'. In each folder the exact name wins, then a match
// that ignores case. Windows-form names ("C:\macros\x") are translated to POSIX paths.
// For a remote client only plain names in the macro folders are looked up. Not found:
// empty, or with report the K error "Command '%s' not found".
QString find_macro_file(const QString& name, bool search_sequence_folder, bool* open_in_editor, bool report);
