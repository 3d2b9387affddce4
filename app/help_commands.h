// The Help menu's Contents (the program's own guide, opened in the desktop's browser),
// Using Help (the guide's page on itself), What's This? (the next click opens the guide's
// section for the window clicked), the two home pages and the Software Components box
// (command 4913, which no menu carries).
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class COMMAND_TARGET;

enum HELP_COMMAND_ID : int {
    id_help_contents = 57666,
    id_help_index = 57670,
    id_help_finder = 57671,
    id_help_using = 57668,
    id_help_context = 57669,
    id_maker_home_page = 33304,
    id_product_home_page = 33305,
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
// The guide's first page at a section (an anchor of the page); empty without the guide.
QUrl help_guide_section(const QString& section);

// The profile key of the home pages' settings, maker_home_page and product_home_page:
// each an address; unset or empty, the guide's page on the maker or the product.
inline constexpr char16_t help_settings_key[] = u"Software\\Quorvale Systems\\Vellastro Pro\\Help";
QUrl home_page_address(int command);
// Asks the desktop to open the address in the browser (help_hooks().open_url when set);
// false with the error text: while a host editor's graphic is edited here, or when no
// program opens it.
bool open_web_page(const QUrl& address, QString* error);
// The guide's section for a window of the document kind (its window-kind keyword).
QString help_section_of_kind(int kind);
// Opens the guide; false (and an error shown) when it is missing or cannot be opened. The
// opener runs on: when it fails later, its exit status is shown then.
bool open_help_contents();

// The caller owns the target and adds it to the main frame.
COMMAND_TARGET* make_help_commands();
