// Text > Graphic Type on a display with no window manager while a host's set-up refuses some
// graphic types, worked with real keys: a host plug-in (tests/automation/plugin_client_test.py)
// sets up a new graphic refusing the crawl and the reveal; the operator opens Text > Graphic
// Type by its keys and presses the keys of Crawl and Reveal, which choose nothing, then of
// Roll, which is chosen and closes the menus; Update (F12) answers the host with a Roll. The
// open drop-down is kept as a picture in the build folder's test-output.
#include "saved_pictures.h"
#include "virtual_display.h"
#include "support/program_folders.h"
#include "support/tool_locale.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <memory>

namespace
{
class GraphicTypeMenuDisplay : public XdotoolDisplayRun {
protected:
    void TearDown() override
    {
        if (m_host.state() != QProcess::NotRunning) {
            m_host.kill();
            m_host.waitForFinished(10000);
        }
        VirtualDisplayRun::TearDown();
    }

    // The host's lines so far, once one of them is the line wanted (the guard stops a hang).
    bool WaitForHostLine(const QString& line)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_host_output.split(u'\n').contains(line)) {
            if (m_host.state() == QProcess::NotRunning || clock.elapsed() > 120000)
                return false;
            m_host.waitForReadyRead(1000);
            m_host_output += QString::fromUtf8(m_host.readAll());
        }
        return true;
    }

    QProcess m_host;
    QString m_host_output;
};

TEST_F(GraphicTypeMenuDisplay, TheTypesTheHostRefusesChooseNothing)
{
    const int splash = int(Log().count(QStringLiteral("(splash closed): done")));
    QProcess* program = Start({"verbose"});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done", splash + 1)) << Log().toStdString();
    ASSERT_TRUE(WaitForKeyboardIn(QStringLiteral("Vellastro Pro")));

    // The host sets up a new graphic that may be neither a crawl (0x40000) nor a reveal
    // (0x80000); the program opens it for the operator.
    // The host names its file in the set-up's record (259 characters at most): a folder at a
    // short path, whatever TMPDIR is.
    const std::unique_ptr<QTemporaryDir> host_files = make_short_folder();
    ASSERT_TRUE(host_files->isValid());
    m_host.setProcessEnvironment(m_env);
    m_host.setProcessChannelMode(QProcess::MergedChannels);
    pin_tool_locale(m_host);
    m_host.start(QStringLiteral("/usr/bin/python3"),
                 {SamplePath(QStringLiteral("../tests/automation/plugin_client_test.py")), QStringLiteral("--runtime"),
                  RuntimeDir(), QStringLiteral("--folder"), host_files->path(), QStringLiteral("--refused"),
                  QStringLiteral("0xc0000")});
    ASSERT_TRUE(m_host.waitForStarted(10000));
    ASSERT_TRUE(WaitForHostLine(QStringLiteral("taken"))) << m_host_output.toStdString() << Log().toStdString();
    // The program put its window back without a minimise box; with no window manager to
    // give it the keyboard, the operator's click is a focus set on it.
    QString window;
    ASSERT_EQ(OnDisplay("xdotool", {"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}, &window), 0);
    ASSERT_EQ(OnDisplay("xdotool", {"windowfocus", "--sync", window.split(u'\n').value(0).trimmed()}), 0);
    ASSERT_TRUE(WaitForKeyboardIn(QStringLiteral("Vellastro Pro")));
    const std::optional<QStringList> desk = VisibleProgramWindowIds();
    ASSERT_TRUE(desk.has_value());

    // Text > Graphic Type, then the keys of Crawl and Reveal: the menu stays; then Roll's.
    ASSERT_TRUE(OpenMenuByKey("alt+t")) << "the Text menu did not open";
    ASSERT_TRUE(OpenMenuByKey("g")) << "Graphic Type did not open";
    Screenshot(test_output_path(QStringLiteral("graphic_type_menu_restricted.png")));
    for (const char* key : {"c", "e", "r"})
        ASSERT_EQ(OnDisplay("xdotool", {"key", key}), 0) << key;
    // The keys arrive in order: once Roll's has closed the menus, the two before it were
    // handled; had either chosen its type, the menus would have closed before Roll's key,
    // which would then have gone to the title as a letter.
    ASSERT_TRUE(WaitForProgramWindowIds(*desk)) << "the menus did not close";

    // Update: the host's answer names the type the graphic ended with.
    ASSERT_EQ(OnDisplay("xdotool", {"key", "F12"}), 0);
    ASSERT_TRUE(WaitForHostLine(QStringLiteral("answered 0 type 15")))
        << m_host_output.toStdString() << Log().toStdString();
    ASSERT_TRUE(m_host.waitForFinished(120000));
    EXPECT_EQ(m_host.exitCode(), 0) << m_host_output.toStdString();

    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}
} // namespace
