// The Help menu's web pages on a display with no window manager, chosen with real keys:
// Help > Quorvale on the Web > Vellastro Home Page and Help > Using Help reach the desktop's
// browser, here a stand-in xdg-open first on the program's PATH that writes down each
// address it is handed. Without settings the addresses are the installed guide's pages;
// with product_home_page set, that address.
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
class HelpPagesDisplay : public XdotoolDisplayRun {
protected:
    void SetUp() override
    {
        XdotoolDisplayRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The stand-in browser: every address it is handed, one a line.
        const QString bin = Dir() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        m_opened = Dir() + QStringLiteral("/opened.txt");
        // Written under another name and moved into place: never run while open for writing.
        QFile script(bin + QStringLiteral("/xdg-open.part"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(m_opened).toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(script.rename(bin + QStringLiteral("/xdg-open")));
        m_env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));
    }


    // The addresses the stand-in got, once there are that many.
    QStringList Opened(int count)
    {
        QElapsedTimer clock;
        clock.start();
        QStringList lines;
        do {
            QFile file(m_opened);
            if (file.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines.size() >= count)
                break;
            QThread::msleep(50);
        } while (clock.elapsed() < 120000);
        return lines;
    }

    // Once the desk holds the keyboard (the program gives its window the focus itself).
    bool WaitForTheDeskToHaveTheKeys() { return WaitForKeyboardIn(QStringLiteral("Vellastro Pro")); }

    // The desk with the lower third, once its splash has gone and the keys are the desk's.
    // The log holds the lines of every start so far: this start's come after them.
    QProcess* StartDesk()
    {
        const int ready = int(Log().count(QStringLiteral("Ready: type into the headline")));
        const int splash = int(Log().count(QStringLiteral("(splash closed): done")));
        QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
        EXPECT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
        EXPECT_TRUE(WaitForLog("Ready: type into the headline", ready + 1)) << Log().toStdString();
        EXPECT_TRUE(WaitForLog("(splash closed): done", splash + 1)) << Log().toStdString();
        EXPECT_TRUE(WaitForTheDeskToHaveTheKeys());
        m_desk = VisibleProgramWindowIds().value_or(QStringList());
        return program;
    }

    // Opens the menus by their keys, each once the drop-down before it holds the keyboard,
    // presses the row's key, and waits for the drop-downs to close, the desk's windows alone
    // on the screen again.
    void Choose(const QStringList& menus, const QString& row)
    {
        for (const QString& menu : menus)
            ASSERT_TRUE(OpenMenuByKey(menu)) << "no drop-down came for " << qPrintable(menu);
        ASSERT_EQ(XdoTool({"key", row}), 0);
        ASSERT_TRUE(WaitForProgramWindowIds(m_desk)) << "the drop-downs did not close";
    }

    QStringList m_desk;
    QString m_opened;
};

TEST_F(HelpPagesDisplay, TheHomePageAndUsingHelpReachTheBrowser)
{
    QProcess* program = StartDesk();

    // Help > Quorvale on the Web > Vellastro Home Page, then Help > Using Help.
    ASSERT_NO_FATAL_FAILURE(Choose({"alt+h", "w"}, "v"));
    const QStringList first = Opened(1);
    if (first.size() != 1)
        Screenshot(test_output_path(QStringLiteral("help_pages_not_opened.png")));
    ASSERT_EQ(first.size(), 1) << Log().toStdString();
    ASSERT_NO_FATAL_FAILURE(Choose({"alt+h"}, "u"));
    const QStringList opened = Opened(2);
    ASSERT_EQ(opened.size(), 2) << Log().toStdString();
    EXPECT_TRUE(opened[0].startsWith("file://") && opened[0].endsWith("/help/index.html#vellastro")) << qPrintable(opened[0]);
    EXPECT_TRUE(opened[1].startsWith("file://") && opened[1].endsWith("/help/index.html#using-help")) << qPrintable(opened[1]);
    Screenshot(test_output_path(QStringLiteral("help_pages_opened.png")));
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();

    // The setting names the product's page.
    {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Software/Quorvale Systems/Vellastro Pro/Help/product_home_page"),
                          QStringLiteral("sz:https://vellastro.example/"));
    }
    program = StartDesk();
    ASSERT_NO_FATAL_FAILURE(Choose({"alt+h", "w"}, "v"));
    const QStringList again = Opened(3);
    ASSERT_EQ(again.size(), 3) << Log().toStdString();
    EXPECT_EQ(again[2], QStringLiteral("https://vellastro.example/"));
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}
} // namespace
