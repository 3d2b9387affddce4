// The desktop played by the real program: samples/desktop.mcr arranges the windows by
// layout, hides and shows a window, and saves a layout of its own, which the program
// keeps in its settings for the next start.
#include "support/program_run.h"

#include <QFile>
#include <gtest/gtest.h>

TEST_F(ProgramRun, TheDesktopMacroArrangesAndKeepsItsLayout)
{
    QProcess* process = Start({SamplePath("desktop.mcr")});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Desktop: layout_list (layout \"Evening News\" -activate (layout_item tools"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
    // The layout is in the settings the next start reads.
    QFile settings(SettingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QString stored = QString::fromUtf8(settings.readAll());
    EXPECT_TRUE(stored.contains("layout_list\\list=")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("Evening News"));
}
