// The command line as a windowed program of this kind reads it: flags ("-name", "--name",
// or "/name" where no such file exists, so POSIX paths stay file names) and parameters.
// COMMAND_LINE_INFO::ParseParam sees each argument in turn; a program's own record
// overrides it, takes its own flags, and passes the rest on to the base, whose rules are
// the usual ones: "dde", "embedding", "automation", "register"/"regserver",
// "unregister"/"unregserver", "p" and "pt" set the shell command; the first parameter is
// the file name; after the last argument a file name makes the start an "open" and the
// splash is off for embedded and automated starts. An argument a program handles itself
// skips that end-of-line step (so a line that ends with a program flag stays "new").
#pragma once

#include <QString>
#include <QStringList>

class COMMAND_LINE_INFO {
public:
    enum SHELL_COMMAND {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        FileNothing,
    };

    virtual ~COMMAND_LINE_INFO();

    // One argument: its text without the flag marker, whether it was a flag, and whether
    // it is the last argument.
    virtual void ParseParam(const QString& param, bool flag, bool last);

    SHELL_COMMAND shell_command = FileNew;
    QString file_name;
    QString printer_name;
    QString driver_name;
    QString port_name;
    bool show_splash = true;
    bool run_embedded = false;
    bool run_automated = false;
    // Every flag seen (without marker) and every parameter, in order, for diagnostics.
    QStringList flags;
    QStringList parameters;

protected:
    void ParseParamFlag(const QString& param);
    void ParseParamNotFlag(const QString& param);
    void ParseLast(bool last);
};

// Splits one argument into its flag name; false when it is not a flag.
bool command_line_flag(const QString& argument, QString* name);
// Feeds the arguments (without the program name) to the record.
void parse_command_line(COMMAND_LINE_INFO& info, const QStringList& arguments);
