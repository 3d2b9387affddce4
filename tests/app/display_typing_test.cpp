// The program on a real X display (a virtual one, Xvfb): keys typed into its window reach
// the title view as they do headless, and become letters of the title. The program opens
// the lower third ready for editing, xdotool types into the focused window, and a second
// start hands the running program a macro that reports the headline's text in the log.
#include "virtual_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>

namespace
{
class DisplayTyping : public XdotoolDisplayRun {};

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
    // Another process ends the program (a handed-over "shutdown" would ask the person at
    // the desk about the typed-into title).
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}
} // namespace
