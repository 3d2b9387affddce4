/*
 * Turns a list of arguments into a COMMAND_LINE_INFO. Each argument is classed as flag or
 * parameter, listed in the record, and handed to the virtual ParseParam, where a derived record
 * can step in. The base sets fields as arguments arrive and settles the shell command and splash
 * after the last one.
 */
#include "platform/command_line.h"

#include <QFileInfo>

COMMAND_LINE_INFO::~COMMAND_LINE_INFO() = default;

void COMMAND_LINE_INFO::ParseParam(const QString& param, bool flag, bool last)
{
    if (flag)
        ParseParamFlag(param);
    else
        ParseParamNotFlag(param);
    ParseLast(last);
}

void COMMAND_LINE_INFO::ParseParamFlag(const QString& param)
{
    // Compares the whole word without regard to case, so "PT" matches "pt" but never "p". An
    // unknown flag changes no field here.
    const auto is = [&param](const char* name) { return param.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("pt"))
        shell_command = FilePrintTo;
    else if (is("p"))
        shell_command = FilePrint;
    else if (is("register") || is("regserver"))
        shell_command = AppRegister;
    else if (is("unregister") || is("unregserver"))
        shell_command = AppUnregister;
    else if (is("dde"))
        shell_command = FileDDE;
    else if (is("embedding")) {
        run_embedded = true;
        show_splash = false;
    } else if (is("automation")) {
        run_automated = true;
        show_splash = false;
    }
}

void COMMAND_LINE_INFO::ParseParamNotFlag(const QString& param)
{
    // Parameters fill the fields by position: "-pt a.kvo laser drv out" sets file, printer, driver
    // and port. The flag must precede the printer name, because shell_command is checked as each
    // parameter arrives.
    if (file_name.isEmpty())
        file_name = param;
    else if (shell_command == FilePrintTo && printer_name.isEmpty())
        printer_name = param;
    else if (shell_command == FilePrintTo && driver_name.isEmpty())
        driver_name = param;
    else if (shell_command == FilePrintTo && port_name.isEmpty())
        port_name = param;
}

void COMMAND_LINE_INFO::ParseLast(bool last)
{
    if (!last)
        return;
    // Only the default command becomes an open; a print or register command keeps its meaning
    // beside a file name.
    if (shell_command == FileNew && !file_name.isEmpty())
        shell_command = FileOpen;
    show_splash = !run_embedded && !run_automated;
}

bool command_line_flag(const QString& argument, QString* name)
{
    QString flag;
    // Tested before the single dash, which would otherwise match too and leave "-dde" from
    // "--dde".
    if (argument.startsWith(QLatin1String("--")))
        flag = argument.mid(2);
    else if (argument.startsWith(QLatin1Char('-')))
        flag = argument.mid(1);
    else if (argument.startsWith(QLatin1Char('/'))) {
        // "/dde" is a flag, "/home/x/a.kvo" a file: a slash word counts as a flag only
        // when it has no further slash and names no file.
        const QString rest = argument.mid(1);
        if (rest.contains(QLatin1Char('/')) || QFileInfo::exists(argument))
            return false;
        flag = rest;
    } else
        return false;
    // A bare "-" or "--" names no flag and is treated as a parameter.
    if (flag.isEmpty())
        return false;
    if (name)
        *name = flag;
    return true;
}

void parse_command_line(COMMAND_LINE_INFO& info, const QStringList& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name;
        const bool last = i + 1 == arguments.size();
        if (command_line_flag(arguments[i], &name)) {
            // Listed before ParseParam, so a flag that an override keeps to itself is still
            // recorded.
            info.flags.append(name);
            info.ParseParam(name, true, last);
        } else {
            info.parameters.append(arguments[i]);
            info.ParseParam(arguments[i], false, last);
        }
    }
}
