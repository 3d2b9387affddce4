// Reading files into windows: names from the keypad line, the messages for names that
// match no file, and the dedicated keyboard's keys that mean other commands with the first
// option set. (Reading into the program runs the file commands: the file tests hold those.)
#include "read_into_window_fixture.h"

namespace
{
TEST_F(ReadIntoWindow, NamesThatMatchNoFileShowWhereTheyWereLookedFor)
{
    DIVUD_DOC* style = Open(kind_style);
    struct CASE {
        const char* name;
        const char* typed;
        const char* shown_file;
        const char* message;
    };
    const CASE cases[] = {
        {"no extension: the kind's is added", "evening", "evening.qvx", "File not found."},
        {"the kind's own extension", "evening.qvx", "evening.qvx", "File not found."},
        {"another extension", "evening.txt", "evening.txt", "File not found or could not be read to this view."},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.asked.clear();
        keypad.typed = c.typed;
        style->ReadFileIntoProgram();
        const QString path = QDir(GraphicFolder()).filePath(c.shown_file);
        EXPECT_TRUE(presenter.asked.contains(QStringLiteral("box: %1\n%2 \nPlease verify the correct name was given.")
                                                 .arg(path, c.message)))
            << presenter.asked.join('|').toStdString();
    }
    EXPECT_EQ(keypad.taken, 3);
    EXPECT_EQ(active_child_frame(), FrameOf(style));
}

TEST_F(ReadIntoWindow, KeysWithTheFirstOptionMeanTheTitleDocumentsCommands)
{
    DIVUD_DOC* style = Open(kind_style);
    keypad.typed = "nothing-there";
    struct CASE {
        const char* name;
        int32_t option;
        bool reads;
    };
    const CASE cases[] = {{"option clear: read into the program", 0, true},
                          {"option set: the title document's command", 1, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings()->ZEPHoptions1 = c.option;
        presenter.asked.clear();
        EXPECT_TRUE(style->OnKeyboardCommand(id_key_program));
        EXPECT_EQ(!presenter.asked.filter("File not found.").isEmpty(), c.reads);
    }
    EXPECT_FALSE(style->OnKeyboardCommand(12345));
}

TEST_F(ReadIntoWindow, ATextureNameThatMatchesNothingIsReported)
{
    DIVUD_DOC* style = Open(kind_style);
    FrameOf(style)->ActivateFrame();
    keypad.typed = "marble.bmp";
    presenter.asked.clear();
    frame->RunCommand(id_replace_program_texture);
    // The name shown takes the default extension of the window the operator works in.
    EXPECT_FALSE(presenter.asked.filter("Could not open file 'marble.sty'.").isEmpty())
        << presenter.asked.join('|').toStdString();
}
} // namespace
