// The program on a real X display (a virtual one, Xvfb): keys typed into its window reach
// the title view as they do headless, and become letters of the title. The program opens
// the lower third ready for editing, xdotool types into the focused window, and a second
// start hands the running program a macro that reports the headline's text in the log.
#include "support/program_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace
{
class DisplayTyping : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (IsSkipped())
            return;
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        m_xdotool = QStandardPaths::findExecutable("xdotool");
        ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is missing (scripts/setup.sh installs it)";
        ASSERT_FALSE(m_xdotool.isEmpty()) << "xdotool is missing (scripts/setup.sh installs it)";
        // A display number nobody uses.
        for (int n = 90 + int(QCoreApplication::applicationPid() % 100); n < 400; ++n)
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                m_display = QStringLiteral(":%1").arg(n);
                m_socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
                break;
            }
        ASSERT_FALSE(m_display.isEmpty());
        m_xvfb.setProgram(xvfb);
        m_xvfb.setArguments({m_display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        m_xvfb.start();
        ASSERT_TRUE(m_xvfb.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(m_socket) && clock.elapsed() < 60000)
            QThread::msleep(50);
        ASSERT_TRUE(QFileInfo::exists(m_socket)) << "Xvfb did not start on " << m_display.toStdString();
        m_env.insert("DISPLAY", m_display);
        m_env.remove("QT_QPA_PLATFORM");
        m_env.remove("WAYLAND_DISPLAY");
    }

    void TearDown() override
    {
        ProgramRun::TearDown();
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000))
                m_xvfb.kill();
        }
    }

    // xdotool on the test's display; its exit status.
    int XdoTool(const QStringList& arguments)
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_display);
        tool.setProcessEnvironment(environment);
        tool.start(m_xdotool, arguments);
        if (!tool.waitForFinished(20000))
            return -1;
        return tool.exitCode();
    }

    // Waits until the log holds the text at least `count` times (the limit only guards a hang).
    bool WaitForLog(const QString& text, int count = 1)
    {
        QElapsedTimer clock;
        clock.start();
        while (Log().count(text) < count) {
            if (clock.elapsed() > 120000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    QProcess m_xvfb;
    QString m_xdotool;
    QString m_display;
    QString m_socket;
};

TEST_F(DisplayTyping, KeysTypedIntoTheWindowBecomeLettersOfTheTitle)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program));
    // The sample has built the lower third with the cursor at the headline's end.
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}), 0);
    ASSERT_EQ(XdoTool({"type", "--delay", "40", " TONIGHT"}), 0);

    // The keys reach the program through the display, the report through its socket: it
    // asks again until the last key has arrived, however slowly the program takes them.
    const QString expected = "Typed: BREAKING NEWS: CITY COUNCIL TONIGHT";
    const QString report = WriteMacro("report.mcr", "select field\n"
                                                    "message (\"Typed: \" %% @selected)\n");
    QElapsedTimer clock;
    clock.start();
    for (int reports = 1; !Log().contains(expected) && clock.elapsed() < 120000; ++reports) {
        ExpectCleanExit(Start({report}));
        ASSERT_TRUE(WaitForLog("Typed: ", reports)) << Log().toStdString();
    }
    EXPECT_TRUE(Log().contains(expected)) << Log().toStdString();
    ExpectCleanExit(Start({WriteMacro("quit.mcr", "shutdown\n")}));
    ExpectCleanExit(program);
}
} // namespace
