// The automation link driven by the real program headless: samples/automation_link.mcr
// opens the automation window and its link on a pipe, and samples/automation_peer.py speaks I.I.I. to it as a
// newsroom system would: a stored message and its update, the reply codes of bad
// messages, two effects answered at their end, text for the preview, a call that ends
// and comes again, and a K command that ends the run. The same over a socat pty pair as
// COM7 (automation_link_com7.mcr); an EMEM controller learning a register; a PEGS keypad
// (socat on the pipe) recalling the macro 1005, and the same recall reaching a program with
// nothing running, whose macro runs at once.
#include "support/program_run.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

namespace
{
class AutomationLinkMacro : public ProgramRun {
protected:
    // The newsroom's messages are stored in the operator's graphics folder, where the
    // peer may write (the program's working folder, which holds its settings, is none).
    void SetUp() override
    {
        ProgramRun::SetUp();
        const QString graphics = Dir() + QStringLiteral("/news");
        ASSERT_TRUE(QDir().mkpath(graphics));
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Software/Quorvale Systems/Vellastro Pro/preference/graphic_dir"),
                          QStringLiteral("sz:\"%1\"").arg(graphics));
    }

    // Runs the peer on the port and waits for it; its log of exchanges. A peer still
    // waiting after the program has gone is ended.
    QString RunPeer(QProcess* program, const QString& port, const QString& role = QString())
    {
        QProcess peer;
        QStringList arguments{sample_file(QStringLiteral("automation_peer.py")), port, Dir() + QStringLiteral("/peer.log")};
        if (!role.isEmpty())
            arguments << role;
        pin_tool_locale(peer);
        peer.start(QStringLiteral("/usr/bin/python3"), arguments);
        // Only a guard against a hang: the peer waits for each reply in turn.
        while (!peer.waitForFinished(100) && peer.state() != QProcess::NotRunning)
            if (program->state() == QProcess::NotRunning && !peer.waitForFinished(30000)) {
                ADD_FAILURE() << "the program ended before its peer";
                peer.kill();
                peer.waitForFinished();
                break;
            }
        QFile log(Dir() + QStringLiteral("/peer.log"));
        EXPECT_TRUE(log.open(QIODevice::ReadOnly)) << peer.readAllStandardError().toStdString();
        const QString exchanges = QString::fromUtf8(log.readAll());
        EXPECT_EQ(peer.exitCode(), 0) << exchanges.toStdString() << peer.readAllStandardError().toStdString();
        return exchanges;
    }

    // What the I.I.I. run leaves: the stored message, the text of the preview and the
    // automation window's log, which a headless program writes to its own log.
    void ExpectTheNewsroomRun(const QString& exchanges, bool called_again)
    {
        EXPECT_EQ(exchanges.count(QStringLiteral("DIFFERS")), 0) << exchanges.toStdString();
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

        const QString log = Log();
        EXPECT_TRUE(log.contains(QStringLiteral("Preview text: [Breaking news"))) << log.toStdString();
        // Each connection is told once when it comes and once when it ends (the last one
        // may end before or after the run closes the link).
        QStringList told;
        static const QRegularExpression connection(QStringLiteral("Automation: Connection (established|terminated)\\."));
        for (auto match = connection.globalMatch(log); match.hasNext();)
            told << match.next().captured(1);
        QStringList expected{QStringLiteral("established")};
        if (called_again)
            expected << QStringLiteral("terminated") << QStringLiteral("established");
        if (told.size() == expected.size() + 1)
            expected << QStringLiteral("terminated");
        EXPECT_EQ(told, expected) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Automation: Got: V\\5\\3\\1\\automation_news.qvx\\\\")));
        EXPECT_TRUE(log.contains(QStringLiteral("Automation: Sent: *V\\01\\\\")));
        EXPECT_EQ(log.count(QStringLiteral("Automation: Automation closed.")), 1);
    }

    static QString find_file(const QString& folder, const QString& name)
    {
        QDirIterator files(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    }
};
} // namespace

TEST_F(AutomationLinkMacro, APeerStoresUpdatesPlaysEffectsAndEndsTheRun)
{
    QProcess* program = Start({SamplePath("automation_link.mcr")});
    const QString exchanges = RunPeer(program, RuntimeDir() + QStringLiteral("/vellastro-pipe-VELLASTRO_LINK"));
    ExpectCleanExit(program);
    ExpectTheNewsroomRun(exchanges, true);
    EXPECT_TRUE(Log().contains(QStringLiteral("Automation: Server created through \\\\.\\PIPE\\VELLASTRO_LINK")))
        << Log().toStdString();
}

TEST_F(AutomationLinkMacro, TheSameOverASerialLineAsCom7)
{
    // A socat pty pair is the cable: the program opens one end as COM7, the peer the other.
    const QString program_end = Dir() + QStringLiteral("/link-program");
    const QString peer_end = Dir() + QStringLiteral("/link-peer");
    QProcess cable;
    cable.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + program_end,
                                          QStringLiteral("pty,raw,echo=0,link=") + peer_end});
    ASSERT_TRUE(cable.waitForStarted()) << "socat is installed by scripts/setup.sh";
    for (int i = 0; i < 6000 && !(QFileInfo::exists(program_end) && QFileInfo::exists(peer_end)); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(program_end) && QFileInfo::exists(peer_end)) << cable.readAllStandardError().toStdString();
    {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Software/Quorvale Systems/Vellastro Pro/PortMap/COM7"),
                          QStringLiteral("sz:") + program_end);
    }

    QProcess* program = Start({SamplePath("automation_link_com7.mcr")});
    const QString exchanges = RunPeer(program, peer_end);
    ExpectCleanExit(program);
    ExpectTheNewsroomRun(exchanges, false);
    EXPECT_TRUE(Log().contains(QStringLiteral("Automation: Server created through \\\\.\\COM7"))) << Log().toStdString();
    cable.terminate();
    cable.waitForFinished();
}

TEST_F(AutomationLinkMacro, AnEmemControllerLearnsARegister)
{
    QProcess* program = Start({SamplePath("automation_emem.mcr")});
    const QString exchanges =
        RunPeer(program, RuntimeDir() + QStringLiteral("/vellastro-pipe-VELLASTRO_EMEM"), QStringLiteral("emem"));
    // A fresh list learns into its first register.
    EXPECT_TRUE(exchanges.contains(QStringLiteral("c4 5e 01 01"))) << exchanges.toStdString();
    // The run waits for its operator: closing the program ends it cleanly.
    program->terminate();
    ExpectCleanExit(program);
}

TEST_F(AutomationLinkMacro, APegsRecallRunsTheMacroOfItsNumber)
{
    // The macro the keypad recalls, in the program's macro folder.
    const QString macros = Dir() + QStringLiteral("/data/VellastroPro/macros");
    ASSERT_TRUE(QDir().mkpath(macros));
    {
        QFile macro(macros + QStringLiteral("/1005.mcr"));
        ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
        macro.write("global $done\n$done = 1005\n");
    }
    QProcess* program = Start({SamplePath("automation_pegs.mcr")});
    // The keypad is socat on the pipe, as by hand; it is turned away until the pipe is there.
    const QString pipe = RuntimeDir() + QStringLiteral("/vellastro-pipe-VELLASTRO_PEGS");
    bool sent = false;
    while (!sent && program->state() != QProcess::NotRunning) {
        QProcess keypad;
        keypad.start(QStringLiteral("socat"), {QStringLiteral("-"), QStringLiteral("UNIX-CONNECT:") + pipe});
        ASSERT_TRUE(keypad.waitForStarted()) << "socat is installed by scripts/setup.sh";
        keypad.write("\xB3\xC7\xCB\xCB\xC5\xA0");
        keypad.closeWriteChannel();
        ASSERT_TRUE(keypad.waitForFinished(60000));
        sent = keypad.exitStatus() == QProcess::NormalExit && keypad.exitCode() == 0;
        if (!sent)
            QThread::msleep(100);
    }
    EXPECT_TRUE(sent);
    ExpectCleanExit(program);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("PEGS recall ran macro 1005"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Automation: Got: <B3><C7><CB><CB><C5><A0>"))) << log.toStdString();
}

// A recall that reaches a program with nothing running (its start macro has ended, no
// timer of a macro keeps the idle passes going) runs its macro at once: the recall comes
// as a notice from the link's thread, which starts no idle pass of its own, and the player
// asks for its run when it starts. The bound is far below the status bar's refresh, the
// next wake-up an idle program would otherwise get while the caller stays on the line.
TEST_F(AutomationLinkMacro, APegsRecallToAnIdleProgramRunsItsMacroWithoutWaitingForATimer)
{
    constexpr int bound_ms = 15000;
    const QString macros = Dir() + QStringLiteral("/data/VellastroPro/macros");
    ASSERT_TRUE(QDir().mkpath(macros));
    {
        QFile macro(macros + QStringLiteral("/1005.mcr"));
        ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
        macro.write("message_box \"Recalled macro ran\"\nautomation_close\nshutdown\n");
    }
    const QString start = WriteMacro(
        QStringLiteral("link.mcr"),
        QStringLiteral("edit @settings automation_type=2 automation_id=1 automation_enabled=1 "
                       "automation_hostname=\"vellastro_idle\"\nautomation_init \"vellastro_idle\"\n"
                       "message_box \"Link ready\"\n"));
    QProcess* program = Start({start});
    QElapsedTimer clock;
    clock.start();
    // Only a guard against a hang: the start is over when the start macro's last line ran.
    while (!Log().contains(QStringLiteral("Link ready")) && program->state() != QProcess::NotRunning &&
           clock.elapsed() < 120000)
        QThread::msleep(10);
    ASSERT_TRUE(Log().contains(QStringLiteral("Link ready"))) << Log().toStdString();
    // The start's own idle work over: the main thread has used no processor time for a
    // whole second (the automation window's poll of its log costs next to nothing).
    const auto cpu_ticks = [pid = program->processId()] {
        QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields[11] + ' ' + fields[12] : QByteArray();
    };
    for (int still = 0; still < 10 && clock.elapsed() < 120000;) {
        const QByteArray before = cpu_ticks();
        QThread::msleep(100);
        still = !before.isEmpty() && cpu_ticks() == before ? still + 1 : 0;
    }
    QProcess keypad;
    keypad.start(QStringLiteral("socat"), {QStringLiteral("-"), QStringLiteral("UNIX-CONNECT:") + RuntimeDir() +
                                                                   QStringLiteral("/vellastro-pipe-VELLASTRO_IDLE")});
    ASSERT_TRUE(keypad.waitForStarted()) << "socat is installed by scripts/setup.sh";
    // The keypad stays on the line, as a newsroom system does: its hanging up would wake the
    // program on its own.
    keypad.write("\xB3\xC7\xCB\xCB\xC5\xA0");
    ASSERT_TRUE(keypad.waitForBytesWritten(60000));
    clock.restart();
    while (!Log().contains(QStringLiteral("Recalled macro ran")) && clock.elapsed() < bound_ms)
        QThread::msleep(10);
    EXPECT_TRUE(Log().contains(QStringLiteral("Recalled macro ran")))
        << "the recalled macro did not run within " << bound_ms << " ms\n"
        << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("Automation: Connection terminated."))) << Log().toStdString();
    keypad.closeWriteChannel();
    ExpectCleanExit(program);
    ASSERT_TRUE(keypad.waitForFinished(60000));
    EXPECT_TRUE(Log().contains(QStringLiteral("Automation: Got: <B3><C7><CB><CB><C5><A0>"))) << Log().toStdString();
}
