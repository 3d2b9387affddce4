// The program's command line (app/app_command_line.h) and the start-up step that reads it.
#include "app/app_command_line.h"

#include "app/vellastro_app_private.h"

#include "platform/command_line.h"

#include <cstdio>

namespace
{
bool same_word(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Command line

namespace
{
// The program's own flags on top of the shell's: f, i, register, renderer, verbose (the
// last three also as bare words) and the plug-ins' "/hostlang=".
class APP_COMMAND_LINE_RECORD : public COMMAND_LINE_INFO {
public:
    APP_COMMAND_LINE line;

    void ParseParam(const QString& param, bool flag, bool last) override
    {
        const bool own_word = same_word(param, "register") || same_word(param, "renderer") || same_word(param, "verbose");
        if (flag || own_word) {
            if (param == QLatin1String("f") || param == QLatin1String("F"))
                line.f = true;
            else if (param == QLatin1String("i") || param == QLatin1String("I"))
                line.i = true;
            else if (same_word(param, "register"))
                line.register_option = true;
            else if (same_word(param, "renderer"))
                line.renderer = true;
            else if (same_word(param, "verbose"))
                line.verbose = true;
            else if (param.startsWith(QLatin1String("hostlang="), Qt::CaseInsensitive))
                HostLanguage(param);
            else if (same_word(param, "help") || same_word(param, "h") || param == QLatin1String("?"))
                line.help = true;
            else {
                if (!ShellFlag(param))
                    line.unknown << param;
                COMMAND_LINE_INFO::ParseParam(param, flag, last);
                return;
            }
            // The end-of-line step still runs after one of our own flags, so a named file
            // is opened wherever the flags stand.
            ParseLast(last);
            return;
        }
        COMMAND_LINE_INFO::ParseParam(param, flag, last);
    }

private:
    // The flags the shell's own parsing takes (starts by the desktop, other programs and
    // the editor plug-ins).
    static bool ShellFlag(const QString& param)
    {
        for (const char* word : {"dde", "automation", "embedding", "p", "pt", "regserver", "unregister", "unregserver"})
            if (same_word(param, word))
                return true;
        return false;
    }

    void HostLanguage(const QString& param)
    {
        // Four hex digits, as the plug-ins write them; anything else is ignored.
        const QString digits = param.mid(9);
        bool ok = false;
        digits.toUInt(&ok, 16);
        if (ok && digits.size() == 4)
            line.host_language = digits.toLower();
        else
            line.ignored << param;
    }
};
} // namespace

APP_COMMAND_LINE parse_app_command_line(const QStringList& arguments)
{
    APP_COMMAND_LINE_RECORD record;
    parse_command_line(record, arguments);
    APP_COMMAND_LINE line = record.line;
    line.dde = record.shell_command == COMMAND_LINE_INFO::FileDDE;
    line.embedding = record.run_embedded;
    line.automation = record.run_automated;
    if (record.shell_command == COMMAND_LINE_INFO::FileOpen || record.shell_command == COMMAND_LINE_INFO::FileDDE)
        line.file = record.file_name;
    return line;
}

QString app_usage_text()
{
    return QStringLiteral(
        "Usage: VellastroPro [options] [file]\n"
        "Starts Vellastro Pro. A named file is opened (a macro file is played); without one\n"
        "the INIT macro is played. When the program already runs, the file is handed to it.\n"
        "Without a display the program runs headless and writes its messages to the log.\n"
        "\n"
        "Options (written -name, --name, /name or the bare word for the first three):\n"
        "  verbose          status texts go to the log too\n"
        "  renderer         run as the renderer instance, with its own name, profile and window\n"
        "  register         set up what a registration run sets up, then exit\n"
        "  dde, automation, embedding\n"
        "                   started by the desktop or another program: the window stays hidden\n"
        "  hostlang=XXXX    the host editor's language (four hex digits), from the editor plug-ins\n"
        "  f, i             accepted; no effect\n"
        "  help, h, ?       show this text and exit\n");
}

int VELLASTRO_APP_PRIVATE::StepCommandLine()
{
    line = parse_app_command_line(q->Arguments());
    if (!line.unknown.isEmpty()) {
        std::fprintf(stderr, "VellastroPro: unknown option '%s' (--help lists the options)\n",
                     qPrintable(line.unknown.first()));
        exit_code = app_usage_exit_code;
        return step_stop;
    }
    if (line.help) {
        std::fputs(qPrintable(app_usage_text()), stdout);
        std::fflush(stdout);
        return step_stop;
    }
    return step_done;
}

