// The program's command line: its own flags on top of the shell's, the usage text, and
// the exit status of a start refused for its command line.
#pragma once

#include <QString>
#include <QStringList>

struct APP_COMMAND_LINE {
    // The program's own flags (case-insensitive; written as "-name", "/name" or the bare word).
    bool f = false;
    bool i = false;
    bool register_option = false;
    bool renderer = false;
    bool verbose = false;
    // The starts the shell and the editor plug-ins make.
    bool dde = false;
    bool automation = false;
    bool embedding = false;
    QString host_language;   // the four hex digits of "/hostlang=", empty when absent
    QString file;            // the file named, empty when none
    QStringList ignored;     // a "/hostlang=" whose value is not four hex digits: left alone
    QStringList unknown;     // flags nobody knows: the start is refused
    bool help = false;       // "help", "h" or "?": the usage is shown and nothing starts
    // A named file turns the start into "open"; without one the INIT macro plays.
    bool OpensFile() const { return !file.isEmpty(); }
    bool HiddenStart() const { return dde || automation || embedding; }
};
// The arguments after the program name.
APP_COMMAND_LINE parse_app_command_line(const QStringList& arguments);
// What --help prints: the options and what they do.
QString app_usage_text();
// The exit status of a start refused for its command line (an unknown option).
inline constexpr int app_usage_exit_code = 2;

