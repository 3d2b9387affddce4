// A title through the file commands, played by the real program: samples/title_file.mcr
// types a title, saves it, changes it, reads the saved file back over the change and
// saves it again; the two files hold the same bytes and the change is gone.
#include "support/program_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
class TitleFileMacro : public ProgramRun {};

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(TitleFileMacro, TypesSavesReadsBackAndSavesTheSameBytes)
{
    QProcess* process = Start({SamplePath("title_file.mcr")});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Title: saved 11, read 1, layers 1, rows after the edit 2, row now 1"))
        << log.toStdString();
    const QByteArray first = bytes_of(Dir() + "/evening.kvo");
    const QByteArray second = bytes_of(Dir() + "/evening_again.kvo");
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith("kavo"));
    EXPECT_EQ(second, first);
}
} // namespace
