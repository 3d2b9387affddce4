// The Clip Server dialog on a display with no window manager, worked with real keys: with
// the tests' clip-server component in the user's clip-server folder, Options > Clip
// Servers... (after its warning) lists the component's protocol; server 1 inserted and OK
// write ServerId0, Name0 and Protocol0; a new process's macro then reaches the server.
#include "saved_pictures.h"
#include "virtual_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <csignal>

namespace
{
const QString component_class_id = QStringLiteral("{6D1C3A52-8E0B-4B7A-9C2E-5F1A0D3B7E41}");

class ClipServerDisplay : public XdotoolDisplayRun {
protected:
    void SetUp() override
    {
        XdotoolDisplayRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString folder = Dir() + QStringLiteral("/data/vellastro-pro/clip-servers");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FILE_CLIP_SERVER), folder + QStringLiteral("/files.so")));
        m_env.insert(QStringLiteral("FILE_CLIP_SERVER_STORE"), Dir() + QStringLiteral("/store"));
    }

    void Keys(const QStringList& keys)
    {
        for (const QString& key : keys) {
            ASSERT_EQ(XdoTool({"key", key}), 0) << qPrintable(key);
            QThread::msleep(400);
        }
    }
    // The settings file's ClipServer values, read afresh.
    QString Setting(const QString& name)
    {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        return settings.value(QStringLiteral("Software/Quorvale Systems/Vellastro Pro/ClipServer/") + name).toString();
    }
};

TEST_F(ClipServerDisplay, TheDialogListsTheComponentAndItsServerIsReachedAfterOK)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program));
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}), 0);

    // Options > Clip Servers..., Yes to the warning.
    ASSERT_TRUE(OpenMenuByKey("alt+o"));
    ASSERT_NO_FATAL_FAILURE(Keys({"c"}));
    ASSERT_TRUE(WaitForProgramWindows("DIALOG", 1)) << "the warning did not come";
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Clip Server"}), 0);
    ASSERT_TRUE(WaitForLog(QStringLiteral("Clip server component ") + Dir() +
                           QStringLiteral("/data/vellastro-pro/clip-servers/files.so: ") + component_class_id))
        << Log().toStdString();

    // Server 1, its name, the protocol, Insert; the list shows it.
    ASSERT_NO_FATAL_FAILURE(Keys({"alt+s"}));
    ASSERT_EQ(XdoTool({"type", "--delay", "40", "1"}), 0);
    ASSERT_NO_FATAL_FAILURE(Keys({"alt+n"}));
    ASSERT_EQ(XdoTool({"type", "--delay", "40", "Files"}), 0);
    ASSERT_NO_FATAL_FAILURE(Keys({"alt+p", "Home", "alt+r"}));
    Screenshot(test_output_path(QStringLiteral("clip_server_dialog_listed.png")));
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));

    QElapsedTimer clock;
    clock.start();
    while (Setting(QStringLiteral("Protocol0")).isEmpty() && clock.elapsed() < 120000)
        QThread::msleep(100);
    EXPECT_EQ(Setting(QStringLiteral("ServerId0")), QStringLiteral("dword:00000001"));
    EXPECT_EQ(Setting(QStringLiteral("Name0")), QStringLiteral("sz:Files"));
    EXPECT_EQ(Setting(QStringLiteral("Protocol0")), QStringLiteral("sz:") + component_class_id);
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();

    // A new process, without a display, reaches server 1.
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ExpectCleanExit(Start({WriteMacro(QStringLiteral("init.mcr"),
                                      QStringLiteral("message_box (\"server \" %% (clip init 1))\nshutdown\n"))}));
    EXPECT_TRUE(Log().contains(QStringLiteral("server 1"))) << Log().toStdString();
}
} // namespace
