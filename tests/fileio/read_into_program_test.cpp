// Reading files into the program through the file commands: the command that reads is
// learned and the window the operator was in is active again; macro files are played when
// the preference says so, else opened.
#include "../shell/read_into_window_fixture.h"

namespace
{
TEST_F(ReadIntoWindow, ReadingIntoTheProgramLeavesThePreviousWindowActive)
{
    DIVUD_DOC* style = Open(kind_style);
    Program();
    FrameOf(style)->ActivateFrame();
    MakeFile("late.qvx");
    keypad.typed = "LATE.QVX";
    Recording() = true;
    Learned().clear();
    // The file is named by the keypad line; the command that reads it is learned, and the
    // window the operator was in is active again.
    frame->RunCommand(id_read_into_program);
    ASSERT_FALSE(Learned().isEmpty());
    EXPECT_TRUE(Learned().first().startsWith("file_open ")) << Learned().first().toStdString();
    EXPECT_TRUE(Learned().first().contains("late.qvx")) << Learned().first().toStdString();
    EXPECT_EQ(active_child_frame(), FrameOf(style));
}

TEST_F(ReadIntoWindow, MacroFilesPlayWhenThePreferenceSaysSo)
{
    Program();
    const QString macro = MakeFile("opener.mcr", "$x = 1\n");
    keypad.typed = "opener.mcr";
    struct CASE {
        const char* name;
        int32_t autoplay;
        bool plays;
    };
    const CASE cases[] = {{"autoplay on: played", 1, true}, {"autoplay off: opened", 0, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        current_preferences()->autoplay_macros = c.autoplay;
        Recording() = true;
        Learned().clear();
        FindOutput(select_program)->ReadFileIntoProgram();
        const bool running = current_kframe() != bottom_kframe();
        EXPECT_EQ(running, c.plays);
        EXPECT_EQ(Learned().filter("file_open").isEmpty(), c.plays) << Learned().join('|').toStdString();
        if (c.plays) {
            EXPECT_EQ(manager->GetTemplate(kind_graphic)->GetCurrentFile(), macro);
        }
        kframe_pop_to(bottom_kframe());
    }
}
} // namespace
