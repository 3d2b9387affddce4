// The menu commands of the sequence window: new, save and append sequences, clear, insert
// and delete events, select all, paste file names as events, and the GPI and timecode
// settings. They act while the sequence window is the one worked in; what they change
// goes through the sequence commands, so it is learned and undone like typed commands.
#pragma once

#include <QString>
#include <memory>

class COMMAND_TARGET;
class SEQ_FRAME;

// The command ids of the sequence window's menus.
enum SEQUENCE_MENU_ID : int {
    id_sequence_new = 33274,
    id_sequence_save = 33276,
    id_sequence_save_as = 33277,
    id_sequence_append = 33133,
    id_sequence_clear = 33279,
    id_sequence_insert = 33280,
    id_sequence_delete = 33281,
    id_sequence_delete_marked = 33107,
    id_sequence_select_all = 57642,
    id_sequence_paste_stops = 1976,
    id_sequence_paste_pauses = 33481,
    id_sequence_gpi = 33379,
    id_sequence_timecode = 1013,
    id_sequence_render_movie = 33777,
    id_sequence_render_pictures = 33778,
};

// The status-line prompt of a command of the sequence window; empty for other ids.
QString sequence_command_prompt(int id);

// The commands of one sequence window, for the main frame's routing.
std::unique_ptr<COMMAND_TARGET> make_sequence_commands(SEQ_FRAME* frame);

// The file to append: "Append Sequence" in the sequences' folder. Tests give their own
// chooser; unset: a file dialog when there is a display, else nothing.
using SEQUENCE_FILE_CHOOSER = QString (*)(const QString& title, const QString& folder, const QString& filter);
SEQUENCE_FILE_CHOOSER set_sequence_file_chooser(SEQUENCE_FILE_CHOOSER chooser);
