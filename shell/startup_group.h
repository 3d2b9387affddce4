// The program's place among the programs the desktop starts when the user logs in: an
// XDG autostart entry ("<config home>/autostart/vellastro-pro.desktop"). Automatic
// logon turned on adds it and turned off removes it; the system's own log-on is never
// touched.
#pragma once

#include <QString>

class STARTUP_GROUP_CLIENT {
public:
    // The folder of autostart entries: $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
    static QString AutostartFolder();
    // The entry this program writes there.
    static QString EntryPath();

    // Writes the entry that starts the command line in the folder under the title. 1 on
    // success; 0 (with a message) when it could not be written or a value cannot be
    // carried by a desktop entry (a line break).
    int AddItem(const QString& title, const QString& command_line, const QString& directory);
    // Removes the entry; 1 when it is gone afterwards (an entry already absent included).
    int DeleteItem();
    // The entry is there.
    static bool HasItem();

    // The entry's text (tests read what AddItem writes); empty when a value cannot be
    // written.
    static QString EntryText(const QString& title, const QString& command_line, const QString& directory);
};

// The language's start-up entry hooks (klang/preference.h) answered by this start-up group:
// the part of the program's composition that the document framework owns.
void install_startup_group_hooks();
