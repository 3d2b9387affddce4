// The two browsers played headless by the real program: with either the window worked in,
// `file_new` is refused by name and ends the macro with status 1 (no second browser is
// made), and `file_save_as` saves the title behind it, which a second run opens.
#include "support/program_run.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace
{
// Each case plays three macros, each in its own start of the program: one that must fail, one that
// draws and saves, one that reads the save back. The .kvo file in Dir() carries the result from
// the second run to the third. Outcomes are judged by exit status and by the text found in the
// log.
class BrowserToolWindowsMacro : public ProgramRun {};

TEST_F(BrowserToolWindowsMacro, NewIsRefusedAndSaveAsSavesTheTitle)
{
    struct CASE {
        const char* window;
        const char* refusal;
    };
    const CASE cases[] = {
        {"browser", "Cannot create a new Browser window"},
        {"layer_browser", "Cannot create a new Layers window"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.window);
        const QString window = QString::fromLatin1(c.window);
        // The message_box line is a marker: its text can reach the log only if the macro goes on
        // past file_new.
        const QString refused = WriteMacro(window + "_new.mcr", "view_show " + window + "\n"
                                                                "file_new\n"
                                                                "message_box \"New was made\"\n"
                                                                "shutdown\n");
        EXPECT_EQ(ExitCode(Start({refused})), std::optional<int>(1)) << Log().toStdString();
        EXPECT_TRUE(Log().contains(QString::fromLatin1(c.refusal))) << Log().toStdString();
        EXPECT_FALSE(Log().contains("New was made")) << Log().toStdString();

        // The window's name is part of the path, so the layer_browser case cannot pass on the file
        // the browser case left.
        const QString path = Dir() + "/saved_from_" + window + ".kvo";
        // The second view_show puts the browser in front again after the drawing lines, right
        // before file_save_as runs.
        const QString saved = WriteMacro(
            window + "_save.mcr", "global $saved\n"
                                  "view_show " + window + "\n"
                                  "@root = root\n"
                                  "rectangle box=(fbox 100 -100 -200 200) layer_name=\"Saved\"\n"
                                  "view_show " + window + "\n"
                                  "$saved = file_save_as \"" + path + "\"\n"
                                  "message_box (\"Saved from the browser: \" %% $saved)\n"
                                  "shutdown\n");
        ExpectCleanExit(Start({saved}));
        EXPECT_TRUE(Log().contains("Saved from the browser: 1")) << Log().toStdString();
        // Fatal, since the third run would have nothing to open.
        ASSERT_TRUE(QFileInfo(path).isFile());
        const QString opened = WriteMacro(window + "_open.mcr", "global $read\n"
                                                                 "$read = file_open \"" + path + "\"\n"
                                                                 "layer_select which=last\n"
                                                                 "message_box (\"Read back: \" %% $read %% \" \" %% @layer:layer_name)\n"
                                                                 "shutdown\n");
        ExpectCleanExit(Start({opened}));
        // The 1 is file_open's result; "Saved" is the layer name given to the rectangle in the run
        // before, so the title's content was written.
        EXPECT_TRUE(Log().contains("Read back: 1 Saved")) << Log().toStdString();
    }
}
} // namespace
