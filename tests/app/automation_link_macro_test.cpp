// The automation link driven by the real program headless: samples/automation_link.mcr
// opens the automation window and its link on a pipe, and samples/automation_peer.py speaks I.I.I. to it as a
// newsroom system would: a stored message and its update, the reply codes of bad
// messages, text for the preview, and a K command that ends the run.
#include "support/program_run.h"

#include <QDirIterator>
#include <QFile>

namespace
{
class AutomationLinkMacro : public ProgramRun {};

QString find_file(const QString& folder, const QString& name)
{
    QDirIterator files(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}
} // namespace

TEST_F(AutomationLinkMacro, APeerStoresUpdatesAndEndsTheRun)
{
    QProcess* program = Start({SamplePath("automation_link.mcr")});
    const QString socket = RuntimeDir() + QStringLiteral("/vellastro-pipe-VELLASTRO_LINK");
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {sample_file(QStringLiteral("automation_peer.py")), socket, Dir() + QStringLiteral("/peer.log")});
    // Only a guard against a hang: the peer waits for each reply in turn.
    ASSERT_TRUE(peer.waitForFinished(600000));
    QFile log(Dir() + QStringLiteral("/peer.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << peer.readAllStandardError().toStdString() << Log().toStdString();
    const QString exchanges = QString::fromUtf8(log.readAll());
    EXPECT_EQ(peer.exitCode(), 0) << exchanges.toStdString() << peer.readAllStandardError().toStdString();
    ExpectCleanExit(program);

    const QString stored = find_file(Dir(), QStringLiteral("0012.aut"));
    ASSERT_FALSE(stored.isEmpty());
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The stored message is kept as UTF-16 text: the update replaced field 2 and kept field 1.
    const QString message = QStringLiteral("W\\0012\\NEWS\\Joe\\Jim\\\\");
    const QByteArray wide(reinterpret_cast<const char*>(message.utf16()), message.size() * 2);
    EXPECT_TRUE(bytes.contains(wide)) << bytes.toHex().toStdString();
    EXPECT_FALSE(bytes.contains(QByteArray("S\0m\0i\0t\0h\0", 10)));
}

TEST_F(AutomationLinkMacro, AnEmemControllerLearnsARegister)
{
    QProcess* program = Start({SamplePath("automation_emem.mcr")});
    const QString socket = RuntimeDir() + QStringLiteral("/vellastro-pipe-VELLASTRO_EMEM");
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"), {sample_file(QStringLiteral("automation_peer.py")), socket,
                                                    Dir() + QStringLiteral("/peer.log"), QStringLiteral("emem")});
    // Only a guard against a hang: the peer waits for the link and then for its reply.
    ASSERT_TRUE(peer.waitForFinished(600000));
    QFile log(Dir() + QStringLiteral("/peer.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << peer.readAllStandardError().toStdString();
    const QString exchanges = QString::fromUtf8(log.readAll());
    EXPECT_EQ(peer.exitCode(), 0) << exchanges.toStdString() << peer.readAllStandardError().toStdString();
    // A fresh list learns into its first register.
    EXPECT_TRUE(exchanges.contains(QStringLiteral("c4 5e 01 01"))) << exchanges.toStdString();
    // The run waits for its operator: closing the program ends it cleanly.
    program->terminate();
    ExpectCleanExit(program);
}
