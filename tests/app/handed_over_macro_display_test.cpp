// A macro handed to the running program by a second start, as a person at the desk hands one
// over (the program runs on a display, a virtual one, with no window manager), then edited on
// disk and handed over again: the running copy plays the file as it is on disk each time,
// the edit included, though its macro window holds the file's first text.
#include "virtual_display.h"

#include <csignal>

namespace
{
class HandedOverMacro : public VirtualDisplayRun {
protected:
    void SetUp() override
    {
        VirtualDisplayRun::SetUp();
        if (IsSkipped())
            return;
        StartDisplay(QStringLiteral("1280x1024"));
    }
};

TEST_F(HandedOverMacro, AnEditedMacroHandedOverAgainPlaysTheEdit)
{
    const char* const texts[] = {"First text of the macro", "Second text, edited on disk", "Third text, edited again"};
    // The running copy holds the macro open in its macro window, as the person who wrote it
    // left it there.
    const QString handed =
        WriteMacro(QStringLiteral("handed.mcr"), QStringLiteral("message \"%1\"\n").arg(QString::fromLatin1(texts[0])));
    const QString open = WriteMacro(QStringLiteral("open.mcr"),
                                    QStringLiteral("file_open \"%1\"\nmessage \"The macro is open\"\n").arg(handed));
    QProcess* running = Start({QStringLiteral("verbose"), open});
    ASSERT_TRUE(WaitForInstance(QStringLiteral("VellastroMainClass"), running)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog(QStringLiteral("The macro is open"))) << Log().toStdString();
    const qsizetype opened = Log().count(QString::fromLatin1(texts[0]));
    int round = 0;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ++round;
        // The same file each time, as an editor outside the program saves it.
        const QString path =
            WriteMacro(QStringLiteral("handed.mcr"), QStringLiteral("message \"%1\"\n").arg(QString::fromLatin1(text)));
        ExpectCleanExit(Start({path}));
        ASSERT_TRUE(WaitForLog(QString::fromLatin1(text))) << Log().toStdString();
        // No earlier text played instead.
        for (int earlier = 0; earlier + 1 < round; ++earlier)
            EXPECT_EQ(Log().count(QString::fromLatin1(texts[earlier])), (earlier == 0 ? opened : 0) + 1)
                << Log().toStdString();
    }
    ASSERT_EQ(::kill(pid_t(running->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(running), std::optional<int>(0)) << Log().toStdString();
}
} // namespace
