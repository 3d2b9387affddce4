// The splash window: the title, the version and the three notices where they belong; and
// the guide that Help > Contents opens through the desktop, the opener's failures named,
// web pages handed to the desktop's opener, the guide's place beside the program. The
// window is kept as a picture in the build folder's test-output for people to look at.
#include "shell/splash_dialog.h"

#include "app/help_commands.h"
#include "shell/about_dialog.h"
#include "core/errors.h"
#include "core/version.h"
#include "platform/app_base.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/main_frame.h"
#include "shell/box_pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace
{
TEST(SplashWindow, ShowsTitleVersionAndThreeNoticesWhereTheyBelong)
{
    SPLASH_DIALOG splash;
    EXPECT_EQ(splash.size(), QSize(500, 360));
    const struct {
        int id, x, y;
        bool shown;
    } items[] = {
        {1513, 34, 210, true}, {1595, 34, 225, true},  {1514, 23, 255, true},  {1581, 23, 275, true},
        {1582, 23, 290, false}, {1583, 23, 305, true}, {1579, 29, 290, false}, {1580, 29, 305, false},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.id);
        STATIC_CLEAR_BGD* control = splash.Item(item.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->pos(), QPoint(item.x, item.y));
        EXPECT_EQ(!control->isHidden(), item.shown);
        EXPECT_EQ(control->text_colour, QColor(0, 0, 0));
    }
    EXPECT_EQ(splash.Item(1513)->Text(), QCoreApplication::applicationName());
    EXPECT_EQ(splash.Item(1595)->Text(), program_version_text());
    EXPECT_EQ(splash.Item(42), nullptr);
    const QImage shown = splash.grab().toImage();
    EXPECT_FALSE(is_blank(shown));
    shown.save(output_path(QStringLiteral("splash_window.png")));
}

class HelpContents : public ::testing::Test {
protected:
    void TearDown() override { help_hooks() = HELP_HOOKS(); }
};

TEST_F(HelpContents, OpensTheGuideThroughTheDesktopAndNotWhenItIsMissing)
{
    QTemporaryDir folder;
    QList<QUrl> opened;
    help_hooks().open_url = [&opened](const QUrl& url) {
        opened << url;
        return true;
    };
    help_hooks().guide_folder = folder.path();
    EXPECT_TRUE(help_guide_path().isEmpty());
    std::unique_ptr<COMMAND_TARGET> commands(make_help_commands());
    COMMAND_UI ui;
    ui.id = id_help_contents;
    ASSERT_TRUE(commands->OnUpdateCommand(ui));
    EXPECT_FALSE(ui.enabled);

    QFile page(folder.filePath("index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html></html>");
    page.close();
    ASSERT_TRUE(commands->OnUpdateCommand(ui));
    EXPECT_TRUE(ui.enabled);
    EXPECT_TRUE(commands->OnCommand(id_help_contents));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QFileInfo(page.fileName()).canonicalFilePath()));
    // Using Help opens the guide at its page on itself; another id is not the help's.
    EXPECT_TRUE(commands->OnCommand(57668));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].toLocalFile(), opened[0].toLocalFile());
    EXPECT_EQ(opened[1].fragment(), QStringLiteral("using-help"));
    EXPECT_FALSE(commands->OnCommand(57667));
}

// Without a hook the guide goes to the desktop's opener; when it is missing or fails, the
// error says which and why, not only that the guide could not be opened.
TEST_F(HelpContents, AnOpenerMissingOrFailingIsNamedWithItsStatus)
{
    QTemporaryDir folder;
    QFile page(folder.filePath("index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html></html>");
    page.close();
    help_hooks().guide_folder = folder.path();
    const QString failing = folder.filePath("failing-opener");
    QFile script(failing);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    struct CASE {
        QString opener;
        bool started;
        QString said;
    };
    const CASE cases[] = {
        {QStringLiteral("vellastro-no-such-opener"), false,
         QStringLiteral("vellastro-no-such-opener, which hands it to the web browser, is not installed.")},
        {failing, true, failing + QStringLiteral(" ended with exit status 3.")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.opener.toStdString());
        set_message_text(QString());
        help_hooks().opener = c.opener;
        EXPECT_EQ(open_help_contents(), c.started);
        // The error is the program's message text (shown in a box where there is a person).
        QElapsedTimer waited;
        waited.start();
        while (current_message_text().isEmpty() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QString said = current_message_text();
        EXPECT_TRUE(said.startsWith(QStringLiteral("Could not open the guide"))) << said.toStdString();
        EXPECT_TRUE(said.endsWith(c.said)) << said.toStdString();
    }
}

// The home pages and Using Help go to the same opener as the guide, looked up on PATH when
// asked for: it gets the address; one missing or failing gives the browser's error, and why.
TEST_F(HelpContents, WebPagesGoToTheDesktopsOpener)
{
    QTemporaryDir folder;
    const QString written = folder.filePath("opened.txt");
    const auto opener = [&folder](const QString& name, const QByteArray& body) {
        // Written under another name and moved into place: never run while open for writing.
        QFile script(folder.filePath(name + ".part"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_TRUE(script.rename(folder.filePath(name)));
        return folder.filePath(name);
    };
    const QString recording = opener("recording-opener", "printf '%s\\n' \"$1\" >> '" + written.toUtf8() + "'");
    const QString failing = opener("failing-opener", "exit 3");
    struct CASE {
        QString opener;
        bool opened;
        QString said; // the message text it leaves, at its end
    };
    const CASE cases[] = {
        {recording, true, QString()},
        {QStringLiteral("vellastro-no-such-opener"), false, QString()},
        {failing, true, failing + QStringLiteral(" ended with exit status 3.")},
    };
    const QUrl address(QStringLiteral("https://vellastro.example/#page"));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.opener.toStdString());
        set_message_text(QString());
        help_hooks().opener = c.opener;
        QString error;
        EXPECT_EQ(open_web_page(address, &error), c.opened);
        EXPECT_EQ(error, c.opened ? QString() : QStringLiteral("Could not run Internet Browser"));
        if (c.said.isEmpty())
            continue;
        QElapsedTimer waited;
        waited.start();
        while (current_message_text().isEmpty() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QString said = current_message_text();
        EXPECT_TRUE(said.startsWith(QStringLiteral("Could not run Internet Browser"))) << said.toStdString();
        EXPECT_TRUE(said.endsWith(c.said)) << said.toStdString();
    }
    // The recording opener ran by itself: its line is there once it has ended.
    QElapsedTimer waited;
    waited.start();
    QByteArray lines;
    while (!lines.endsWith('\n') && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QFile file(written);
        if (file.open(QIODevice::ReadOnly))
            lines = file.readAll();
    }
    EXPECT_EQ(lines, "https://vellastro.example/#page\n");
}

TEST_F(HelpContents, TheGuideStandsBesideTheProgram)
{
    // The build puts it in the build folder, beside VellastroPro (this program is one down).
    help_hooks().guide_folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../help");
    const QString page = help_guide_path();
    ASSERT_FALSE(page.isEmpty());
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Cut, copy and paste"));
}
} // namespace
