// The document and file commands of the files, windows and system table: clear, file_append,
// render, file_delete, mkdir, cd, shell, readtext and writetext. Their rows stand in
// files_table_rows.cpp; the routines register themselves by name.
//
// shell runs no command interpreter: a program is started with the parameters as separate
// arguments, and documents and folders are handed to xdg-open. cd changes the folder a
// document kind works in, never the process's working directory. writetext writes a whole
// new file (replace, before) beside the target and renames it into place.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class DIVUD_DOC;

// The `clear` choices.
enum CLEAR_TYPE : int32_t {
    clear_current = 0, clear_graphic = 1, clear_layers = 2, clear_background = 3, clear_macro = 4,
    clear_shader_presets = 5, clear_style_presets = 6, clear_style = 7, clear_curve = 8, clear_sequence = 9,
    clear_motion = 10,
};
// The `writetext` places.
enum WRITE_WHERE : int32_t { write_replace = 0, write_after = 1, write_before = 2 };
// The `shell` operations.
enum SHELL_OPERATION : int32_t { shell_open = 0, shell_play = 1, shell_print = 2, shell_printto = 3, shell_explore = 4 };

void cmd_clear(int32_t type, int32_t document);

// How `clear` empties the documents of kinds built above the file layer. Each such kind
// adds its routines beside its class, when its code is loaded; a routine that is given a
// document of another kind does nothing and answers false. Unset members do nothing.
struct DOCUMENT_CLEARING {
    // A graphic: `is_graphic` tells one (asked before the question whether it may be
    // cleared); `clear_layers` and `clear_background` empty those parts of it, each
    // saving what it empties for undo first.
    std::function<bool(DIVUD_DOC& document)> is_graphic;
    std::function<void(DIVUD_DOC& document)> clear_layers;
    std::function<void(DIVUD_DOC& document)> clear_background;
    // Empties the whole document without asking whether it may (a curve, a motion list).
    std::function<bool(DIVUD_DOC& document)> clear_unasked;
    // Empties the whole document, once it may be cleared, in place of starting it again
    // as new (a sequence).
    std::function<bool(DIVUD_DOC& document)> clear_asked;
};
void add_document_clearing(const DOCUMENT_CLEARING& clearing);
int32_t cmd_file_append(const QString& name, int32_t type);
void cmd_render(int32_t type);
int32_t cmd_file_delete(const QString& name, bool quiet, bool confirm);
int32_t cmd_mkdir(const QString& name, bool quiet);
void cmd_cd(const QString& name, int32_t type);
int32_t cmd_shell(int32_t operation, const QString& name, const QString& directory, bool quiet,
                  const QStringList& parameters);
QString cmd_readtext(const QString& name, const QString& directory);
int32_t cmd_writetext(const QString& name, const QStringList& list, bool crlf, int32_t where, bool unicode, bool macro,
                      const QString& directory);

// The shell's failure texts by the codes of the shell call (any other code: "Unexpected
// error returned from shell").
QString shell_error_text(int code);

// How `shell` starts what it starts; tests put in their own and put it back. Unset: a
// detached process. program: the file to run; arguments: one argv entry each; false with
// the system's error number when it could not be started.
// Whether text a remote caller sent may start programs: the "remote_shell" value of the
// program's settings key, "1" to allow; off unless set.
bool remote_shell_allowed();

struct SHELL_HOOKS {
    bool (*start)(const QString& program, const QStringList& arguments, const QString& directory,
                  int* error) = nullptr;
};
SHELL_HOOKS& shell_hooks();
