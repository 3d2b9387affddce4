// The command line: flags against POSIX paths, shell commands, the end-of-line rule.
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace
{
// A program's record: takes "verbose" and "register" itself, as flags or bare words.
class PROGRAM_LINE : public COMMAND_LINE_INFO {
public:
    // Takes its own two words with or without a flag marker and returns before the base class sees
    // them. The base class therefore gets no call for such a parameter, not even one carrying the
    // last mark, and that decides the shell command when the word ends the line.
    void ParseParam(const QString& param, bool flag, bool last) override
    {
        // Only this copy is lowered for matching; the base class is handed the parameter as typed,
        // so the case of a file path survives.
        const QString word = param.toLower();
        if (word == QLatin1String("verbose")) {
            verbose = true;
            return;
        }
        if (word == QLatin1String("register")) {
            register_only = true;
            return;
        }
        COMMAND_LINE_INFO::ParseParam(param, flag, last);
    }
    bool verbose = false;
    bool register_only = false;
};
}   // namespace

TEST(CommandLine, FlagMarkers)
{
    struct CASE {
        const char* argument;
        bool flag;
        const char* name;
    };
    // The name is all that follows the marker, a value included, as in hostlang=0409. Two dashes
    // count as one marker. A second slash makes the word a path, and a marker with nothing after
    // it is no flag.
    const CASE cases[] = {
        {"-verbose", true, "verbose"},  {"--renderer", true, "renderer"}, {"/dde", true, "dde"},
        {"/hostlang=0409", true, "hostlang=0409"}, {"/home/x/a.kvo", false, ""}, {"a.kvo", false, ""},
        {"-", false, ""},               {"/", false, ""},                 {"--", false, ""},
    };
    for (const CASE& row : cases) {
        QString name;
        EXPECT_EQ(command_line_flag(QString::fromUtf8(row.argument), &name), row.flag) << row.argument;
        // Rows that are no flag hold an empty name only as a filler; what the function leaves in
        // the name for them is not tested.
        if (row.flag) {
            EXPECT_EQ(name, QString::fromUtf8(row.name)) << row.argument;
        }
    }
}

TEST(CommandLine, ASlashWordThatNamesAnExistingFileIsAFile)
{
    // Folders that exist on every system stand for a file directly under the root.
    QString name;
    // In form this is the same as /dde, one slash and one word, so only the look at the disk can
    // tell the two apart.
    EXPECT_FALSE(command_line_flag(QStringLiteral("/tmp"), &name));
    EXPECT_FALSE(command_line_flag(QStringLiteral("/usr"), &name));
}

TEST(CommandLine, ShellCommandsOfTheBaseRecord)
{
    struct CASE {
        QStringList arguments;
        COMMAND_LINE_INFO::SHELL_COMMAND command;
        const char* file;
        bool splash;
    };
    // The expected file is the first one named: a.kvo followed by b.kvo opens a.kvo. A print flag
    // ahead of the file turns the open into a print, and the two automation flags keep the
    // new-file command but switch the splash off.
    const CASE cases[] = {
        {{}, COMMAND_LINE_INFO::FileNew, "", true},
        {{"title.kvo"}, COMMAND_LINE_INFO::FileOpen, "title.kvo", true},
        {{"/home/op/title.kvo"}, COMMAND_LINE_INFO::FileOpen, "/home/op/title.kvo", true},
        {{"/dde"}, COMMAND_LINE_INFO::FileDDE, "", true},
        {{"/Embedding"}, COMMAND_LINE_INFO::FileNew, "", false},
        {{"-automation"}, COMMAND_LINE_INFO::FileNew, "", false},
        {{"/p", "a.kvo"}, COMMAND_LINE_INFO::FilePrint, "a.kvo", true},
        {{"--unregserver"}, COMMAND_LINE_INFO::AppUnregister, "", true},
        // An unknown flag after a file (the plug-ins' host language) keeps the open.
        {{"a.kvo", "/hostlang=0409"}, COMMAND_LINE_INFO::FileOpen, "a.kvo", true},
        {{"a.kvo", "b.kvo"}, COMMAND_LINE_INFO::FileOpen, "a.kvo", true},
    };
    for (const CASE& row : cases) {
        // Parsing leaves its results in the record, so each row starts from a fresh one.
        COMMAND_LINE_INFO info;
        parse_command_line(info, row.arguments);
        EXPECT_EQ(info.shell_command, row.command) << row.arguments.join(' ').toStdString();
        EXPECT_EQ(info.file_name, QString::fromUtf8(row.file)) << row.arguments.join(' ').toStdString();
        EXPECT_EQ(info.show_splash, row.splash) << row.arguments.join(' ').toStdString();
    }
}

TEST(CommandLine, AProgramFlagAtTheEndKeepsTheStartANewOne)
{
    struct CASE {
        QStringList arguments;
        COMMAND_LINE_INFO::SHELL_COMMAND command;
        bool verbose;
        bool register_only;
    };
    // In the third row a.kvo reaches the base class without the last mark, then -verbose is taken
    // by the program's record, so the open is never settled and the command stays FileNew. In the
    // second row the file comes last, reaches the base class with the mark and is opened.
    const CASE cases[] = {
        {{"register"}, COMMAND_LINE_INFO::FileNew, false, true},
        {{"-Verbose", "a.kvo"}, COMMAND_LINE_INFO::FileOpen, true, false},
        {{"a.kvo", "-verbose"}, COMMAND_LINE_INFO::FileNew, true, false},
        {{"a.kvo", "VERBOSE"}, COMMAND_LINE_INFO::FileNew, true, false},
    };
    for (const CASE& row : cases) {
        PROGRAM_LINE info;
        parse_command_line(info, row.arguments);
        EXPECT_EQ(info.shell_command, row.command) << row.arguments.join(' ').toStdString();
        EXPECT_EQ(info.verbose, row.verbose) << row.arguments.join(' ').toStdString();
        EXPECT_EQ(info.register_only, row.register_only) << row.arguments.join(' ').toStdString();
    }
}
