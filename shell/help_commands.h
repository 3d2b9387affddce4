// The Help menu's Contents (the program's own guide, opened in the desktop's browser)
// and the Software Components box (command 4913, which no menu carries).
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class COMMAND_TARGET;

enum HELP_COMMAND_ID : int {
    id_help_contents = 57666,
    id_help_index = 57670,
    id_help_finder = 57671,
    id_software_components = 4913,
};

struct HELP_HOOKS {
    // Opens an address; unset: the desktop's opener (below) is started with it.
    std::function<bool(const QUrl&)> open_url;
    // The program that hands an address to the desktop's web browser; empty: xdg-open.
    QString opener;
    // The guide's folder; unset: "help" beside the program file, else the installed
    // share/vellastro-pro/help.
    QString guide_folder;
};
HELP_HOOKS& help_hooks();

// The guide's first page; empty when it is not there.
QString help_guide_path();
// Opens the guide; false (and an error shown) when it is missing or cannot be opened. The
// opener runs on: when it fails later, its exit status is shown then.
bool open_help_contents();

// The caller owns the target and adds it to the main frame.
COMMAND_TARGET* make_help_commands();
