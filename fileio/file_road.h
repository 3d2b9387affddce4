// The one road by which every document reaches the disk and comes back: opening finds the
// file, decides which document (and so which window) receives it and reads it; saving
// decides the kind, folder and extension of the target name, checks that they fit the
// document, hands a graphic its save options and runs the document's native save. The
// commands file_open, file_save and file_save_as, the command line, a file handed over by
// a second start, the automation link and the File menu all come through here. Load and
// save warnings are cleared before and reported once after.
//
// Paths are POSIX; a Windows-form name in command text is translated through the drive
// map, and a drive letter without a separator after it is refused.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class DIVUD_DOC;
class DOC_TEMPLATE;

// What the road asks of the parts built later. Unset members do nothing (the automation
// record refuses with a message).
struct FILE_ROAD_HOOKS {
    // Messages queued during start-up are shown at the next idle pass.
    std::function<void()> show_startup_messages_soon;
    // The E-MEM register list, when one is open, hears of a file opened or saved (the path
    // and the document's kind), and of a graphic cleared (an empty path and what was erased).
    static constexpr int erased_layers = 2;
    static constexpr int erased_background = 3;
    static constexpr int erased_all = 4;
    std::function<void(const QString& path, int kind)> emem_file_used;
    // A graphic saved under an automation name (".atx") is written as an automation record.
    std::function<bool(DIVUD_DOC* graphic, const QString& path)> save_automation_record;
    // A document recorded at another video standard is converted to the current one.
    std::function<void(DIVUD_DOC* document)> convert_video_standard;
    // A motion document announces its rate, channel and playback option again.
    std::function<void(DIVUD_DOC* document)> announce_motion;
    // Whether the document's frame is the main window's active child. Unset: the desk's
    // answer (shell/desktop_manager.h: false while no desktop runs).
    std::function<bool(DIVUD_DOC* document)> is_active_frame;
    // The File menu's open dialog: a file name, or empty when cancelled. Unset: the
    // program's own dialog while installed (shell/file_dialog.h), else a file dialog when
    // there is a display, else nothing.
    std::function<QString(const QString& folder, const QString& filters)> choose_file_to_open;
};
void set_file_road_hooks(const FILE_ROAD_HOOKS& hooks);
const FILE_ROAD_HOOKS& file_road_hooks();

// The arguments of a save, in the order of the command.
struct FILE_SAVE_ARGS {
    QString name;
    QString comment;
    int type = 0;             // a document kind or selector; 0 the last active document
    int glyphs = 2;
    int bitmap = 0;
    int auto_comment = 0;
    int compress = 1;
    int screen_width = 0;
    int screen_height = 0;
    int export_key = 1;
    int quiet = 0;
    int selection = 0;
    QString category, title, user, memo;   // still-store texts (this system has no still store)
    int bmp_bits = 0;         // the depth of a BMP picture; 0: 24, or 32 with the key
};

// Opening. target: the document to read into, or null to let the name decide. keep_open:
// a document already holding the file is returned unread. searchpath: a file not found
// where the name points is looked for along the kind's search path. The fit choices go
// to a graphic before the read; no_conversion keeps a graphic of another standard as it is.
// The document that received the file, or null (reported unless quiet).
DIVUD_DOC* open_document_file(const QString& name, int quiet, DIVUD_DOC* target, int keep_open, int searchpath,
                              int nonnative_aspect, int unknown_resolution, int no_conversion);
// A file opened by name (File > Open, the recent files, the command line, file_open)
// shows and raises the window of the document that received it, whatever its kind, so
// that the operator sees what he asked for. A macro that was played instead (the macro
// window kept its own file) leaves the window as it was.
void show_window_of_opened_file(DIVUD_DOC* document, const QString& path);
// The document a file goes to without a target; path gets the completed path, already_open
// whether that document holds the file now, reason why there is none.
DIVUD_DOC* choose_document_for_file(const QString& name, QString& path, bool& already_open, bool keep_open,
                                    QString& reason);
// The first template, in registration order, that accepts the name (completed with the
// kind's extension when it has none and that file exists); path gets the completed path.
DOC_TEMPLATE* find_template_for_file(const QString& name, QString& path);
// Finds a file a document names: an absolute existing file as it is, else through the
// kind its name belongs to (".jpg" first in the working folder), its folder and, with
// search set, its search path.
bool locate_document_file(const QString& name, QString& path, bool search);

// Saving; 1 when the document was saved, else 0 (reported unless quiet).
int save_document_file(const FILE_SAVE_ARGS& args);
// file_save: the document of the type under its own name and comment.
int save_selected_document(const FILE_SAVE_ARGS& args);

// A file named on the command line or handed over by a second start; false when it could
// not be opened (reported through the message presenter).
bool open_file_from_outside(const QString& path);
// The File menu's Open: the dialog, then the file read. False when nothing was opened.
bool open_file_from_menu();
// The open dialog in the template's folder (null: the last active kind's); the chosen
// name, or empty when cancelled or when there is nobody to ask.
QString ask_file_to_open(const DOC_TEMPLATE* doc_template);
// The open dialog's file types: first (and chosen at the start) every kind the program
// opens, then each document kind's own, then all files.
QStringList open_dialog_filters();
