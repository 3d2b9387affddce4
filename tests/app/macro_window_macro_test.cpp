// The macro window played by the real program: samples/macro_window.mcr writes lines into
// the window, saves them, opens the file again, adds a line outside the 8-bit code page,
// saves that as UTF-16 and plays the window's text, all headless.
#include "support/program_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QByteArray utf16_with_mark(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}
class MacroWindowMacro : public ProgramRun {};

TEST_F(MacroWindowMacro, PlaysHeadlessAndLeavesItsFiles)
{
    // The program works in the test's folder: the sample's files are made there.
    ExpectCleanExit(Start({SamplePath("macro_window.mcr")}));
    const QString log = Log();
    const QString root = Dir();
    const QByteArray first("global $mw_count\n$mw_count = $mw_count + 1\n");
    const QString second = QStringLiteral("global $mw_name\n$mw_name = \"\u03A9mega\"\n") + QString::fromLatin1(first);
    EXPECT_EQ(file_bytes(root + "/count.mcr"), first);
    EXPECT_EQ(file_bytes(root + "/count_named.mcr"), utf16_with_mark(second));
    const QString expected = QStringLiteral("Macro window: saved 11, opened 1; played twice, count 2, name \u03A9mega; "
                                            "files of %1 and %2 bytes")
                                 .arg(first.size())
                                 .arg(2 + 2 * second.size());
    EXPECT_TRUE(log.contains(expected)) << log.toStdString();
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
}
} // namespace
