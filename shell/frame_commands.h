// The menu commands of the main frame and of the application object that belong to no
// one document: undo and redo through the undo manager, switching undo on and off, New,
// Open, Revert and the recent files, the next window, saving the settings, tool tips,
// About and Exit, and File's Create Directory, Delete File and Information. Most run a
// command of the language through its record stub, so a menu choice is learned and undone
// like the typed command. Commands whose subsystems are not
// built have no handler here, so their menu items stay disabled.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class COMMAND_TARGET;
class DOC_TEMPLATE;
class MAIN_FRAME;

// Menu command ids shared by the menus of every document kind.
enum MENU_COMMAND_ID : int {
    id_file_new = 57600,
    // The E-MEM window's New: a new list, as New makes one while that window is worked in.
    id_new_emem_list = 33395,
    id_file_open = 57601,
    id_file_mru_first = 57616,
    id_file_mru_last = 57631,
    id_app_exit = 57665,
    id_edit_undo = 57643,
    id_edit_redo = 57644,
    id_edit_undo_alt = 33111,
    id_edit_redo_alt = 33112,
    id_enable_undoer = 33108,
    id_next_window = 33271,
    id_fill_screen = 33605,
    id_file_revert = 33501,
    id_create_directory = 33240,
    id_delete_file = 33241,
    id_file_information = 33482,
    id_save_settings_now = 33392,
    id_save_settings_on_exit = 33393,
    id_tool_tips = 33302,
    id_app_about = 57664,
    id_look_browser = 33584,
    id_preferences = 32924,
    id_factory_defaults = 32926,
    id_block_file_utility = 33242,
    id_copy_files = 1942,
    id_copy_directories = 1944,
    id_aston_import = 33591,
};

// File's Copy Files, Copy Directories and Block File Utility, which the file formats
// bring (their dialogs install themselves); an entry without its routine stays disabled.
// The file commands and the title model above the shell put their part here the same way.
struct FRAME_FILE_TOOLS {
    std::function<void()> copy_files;
    std::function<void()> copy_directories;
    std::function<void()> block_file_utility;
    // View > Aston Import: shows or hides the importer's window.
    std::function<void()> aston_import;
    // The file commands' file_open routine, which File > Open, the recent files, Revert, the
    // read-into rows and a dropped file run as a command (learned and undone like the typed
    // one); unset, nothing opens.
    int32_t (*file_open)(const QString& name, int32_t type, bool quiet, bool searchpath, int32_t nonnative_aspect,
                         int32_t unknown_resolution) = nullptr;
    // The open dialog's question for a file of the template's kind (any kind with none);
    // unset, nothing is asked (an empty name).
    std::function<QString(const DOC_TEMPLATE* doc_template)> ask_file_to_open;
    // File > New for the title window: the title model's new untitled title like the preview.
    std::function<void()> new_title_like_preview;
};
FRAME_FILE_TOOLS& frame_file_tools();

// The frame's own command map; the frame owns it.
COMMAND_TARGET* make_frame_commands(MAIN_FRAME* frame);

// "&About " + the application name + "...".
QString about_menu_text();
// The About box's version line: "Version <release>  [ Build <build> ]".
QString about_version_text();

// A new document like the last active one (file_new with its kind and channel); false
// when there is none or it could not be made.
bool new_document_like_active();

// ---- the recent files (four entries, newest first) ----
// Loads the list kept under the profile key ("...\Recent File List", File1..File4); from
// then on every change is stored there.
void recent_files_load(const QString& profile_key, int count = 4);
// Puts the path first; nothing for a remote caller's work (the list is in the settings).
void recent_files_add(const QString& path);
QStringList recent_files();
// Empties the list, where it is kept too.
void recent_files_clear();
// Forgets the list and where it is kept (tests, shut-down).
void recent_files_reset();
