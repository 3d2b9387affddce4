// A language error in a macro file played by the real program, headless, names the file,
// the line and the column where it was found, in the log as in the message: whether it is
// found reading the file or running it, whatever the lines end with, and in a macro file
// that another one calls (then that file's name).
#include "support/program_run.h"

#include <QDir>
#include <QFile>

namespace
{
class MacroErrorPlace : public ProgramRun {};

TEST_F(MacroErrorPlace, TheLogNamesTheFileTheLineAndTheColumn)
{
    // The macro folder of the program's private data folder, where a called macro is found.
    const QString macros = Dir() + "/data/VellastroPro/macros";
    ASSERT_TRUE(QDir().mkpath(macros));
    struct CASE {
        const char* name;
        QByteArray started;   // the macro the program is started with
        QByteArray called;    // one it calls by name (empty: none)
        QString logged;       // %1: the started macro's path
    };
    const CASE cases[] = {
        {"a value missing while it runs, third line",
         "global $a\n$a = 1\nmessage_box (\"x\" %% $never_set)\nshutdown\n", "",
         "%1, line 3, column 21: Value required"},
        {"a text the reader finds unended, lines ending in CR LF",
         "global $b\r\n\r\n$b = \"abc\r\nshutdown\r\n", "", "%1, line 3, column 6: missing end quote"},
        {"a character the reader refuses", "global $b\n$b = 2 \xc2\xa7 3\nshutdown\n", "",
         "%1, line 2, column 8: unexpected character"},
        {"in a macro another one calls: that file, its line",
         "global $c\n$c = 1\nplace_called\nshutdown\n", "# called\n\n\n  message_box $not_there\n",
         "place_called, line 4, column 15: Missing required parameter"},
    };
    int run = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString called = macros + "/place_called.mcr";
        QFile::remove(called);
        if (!c.called.isEmpty()) {
            QFile file(called);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.called);
        }
        const QString path = Dir() + QStringLiteral("/run%1.mcr").arg(++run);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.started);
        }
        const qsizetype before = Log().size();
        // The macro stops on the error: a headless run then ends with status 1.
        EXPECT_EQ(ExitCode(Start({path})), std::optional<int>(1));
        const QString log = Log().mid(before);
        const QString logged = c.logged.contains(QStringLiteral("%1")) ? c.logged.arg(path) : c.logged;
        EXPECT_EQ(log.count(logged), 1) << log.toStdString();
    }
}
} // namespace
