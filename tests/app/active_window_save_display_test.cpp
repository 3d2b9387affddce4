// Save goes to the document of the window worked in, whatever its kind, on a real X display
// (a virtual one, Xvfb, with no window manager) worked with xdotool's keys; the program runs
// in desk_window_peer, which tells what the windows hold and which dialog or menu is up:
// - the motion window: its Motion menu's four rows, Append to Motion through the program's
//   open dialog, and Ctrl+S writing the motion to its own .mot file (not the program
//   graphic's), read back by the program;
// - the effect window: File > Save Effect As and then Ctrl+S write the effect file.
// The pictures of the screen are kept in the build folder's test-output.
#include "desk_window_display.h"

#include <QFile>

namespace
{
class ActiveWindowSave : public DeskWindowDisplay {
protected:
    // A name typed into the program's file dialog over the one it proposes, then Enter.
    void AnswerDialog(const QString& path)
    {
        ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+a"}));
        ASSERT_EQ(XdoTool({"type", "--delay", "20", path}), 0);
        ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
        ASSERT_TRUE(WaitForTheDesk());
    }
};

TEST_F(ActiveWindowSave, TheMotionWindowAppendsAMotionFileAndSavesItsOwnMotion)
{
    const QString base = Dir() + QStringLiteral("/base.mot"), extra = Dir() + QStringLiteral("/extra.mot");
    // A title on the program (untitled, so that a save of it would ask for a name), a
    // motion of three objects saved as extra.mot, then base.mot's two in the motion window.
    ASSERT_NO_FATAL_FAILURE(StartDesk(
        WriteMacro(QStringLiteral("motions.mcr"),
                   QStringLiteral("view_show program\n@root = root\n"
                                  "field box=(fbox -108 -150 -282 290) string=\"ON AIR\"\n"
                                  "view_show motion\nfile_save_as \"%1\"\nmotion_list insert\nfile_save_as \"%2\"\n"
                                  "file_open \"%1\"\nview_show motion\nmessage \"Desk: ready\"\n")
                       .arg(base, extra)),
        QStringLiteral("Desk: ready")));
    STATE state = WaitForState([](const STATE& s) { return s.value("kind") == "16"; });
    ASSERT_EQ(state.value("kind").toStdString(), "16") << "the motion window is not the one worked in";
    ASSERT_EQ(state.value("motion_objects").toStdString(), "2");
    ASSERT_EQ(state.value("motion_path").toStdString(), base.toStdString());

    // The Motion menu's four rows; Append to Motion asks for the file to append.
    const QStringList rows = OpenMenu(QStringLiteral("alt+m"));
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("motion_window_motion_menu.png"))));
    EXPECT_EQ(rows.join(" | ").toStdString(), "App&end to Motion | &Clear Motion | &Insert action | &Delete action");
    ASSERT_NO_FATAL_FAILURE(ChooseRow(rows, QStringLiteral("App&end to Motion")));
    EXPECT_EQ(WaitForDialog().toStdString(), "Append Motion");
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("motion_window_append_dialog.png"))));
    ASSERT_NO_FATAL_FAILURE(AnswerDialog(extra));
    state = WaitForState([](const STATE& s) { return s.value("motion_objects") == "5"; });
    EXPECT_EQ(state.value("motion_objects").toStdString(), "5") << "extra.mot's three objects were not appended";

    // The File menu offers the motion's own Save rows.
    const QStringList file_rows = OpenMenu(QStringLiteral("alt+f"));
    EXPECT_TRUE(file_rows.contains(QStringLiteral("&Save Motion"))) << file_rows.join(" | ").toStdString();
    EXPECT_TRUE(file_rows.contains(QStringLiteral("Save Motion &As..."))) << file_rows.join(" | ").toStdString();
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape", "Escape"}));
    ASSERT_TRUE(WaitForTheDesk());

    // Ctrl+S writes the motion to its own file, at once: no dialog offers another name.
    ASSERT_TRUE(QFile::remove(base));
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+s"}));
    EXPECT_GT(WaitForFile(base), 0) << Log().toStdString();
    state = State();
    EXPECT_EQ(state.value("dialog").toStdString(), std::string());
    EXPECT_EQ(state.value("motion_path").toStdString(), base.toStdString());
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("motion_window_saved.png"))));

    // The file, read back into the window, holds the five objects.
    ExpectCleanExit(Start({WriteMacro(QStringLiteral("reopen.mcr"),
                                      QStringLiteral("clear motion\nfile_open \"%1\"\nmessage \"Desk: reopened\"\n").arg(base))}));
    ASSERT_TRUE(WaitForLog(QStringLiteral("Desk: reopened"))) << Log().toStdString();
    state = WaitForState([](const STATE& s) { return s.value("motion_objects") == "5"; });
    EXPECT_EQ(state.value("motion_objects").toStdString(), "5");
}

TEST_F(ActiveWindowSave, TheEffectWindowsSaveAsAndSaveWriteTheEffectFile)
{
    const QString saved = Dir() + QStringLiteral("/wipe.efx");
    ASSERT_NO_FATAL_FAILURE(StartDesk(
        WriteMacro(QStringLiteral("effect.mcr"),
                   QStringLiteral("window select \"Effect - Untitled\"\nmessage \"Desk: ready\"\n")),
        QStringLiteral("Desk: ready")));
    STATE state = WaitForState([](const STATE& s) { return s.value("kind") == "17"; });
    ASSERT_EQ(state.value("kind").toStdString(), "17") << "the effect window is not the one worked in";

    // File > Save Effect As...: the program's save dialog, and the file under the name given.
    const QStringList rows = OpenMenu(QStringLiteral("alt+f"));
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("effect_window_file_menu.png"))));
    EXPECT_TRUE(rows.contains(QStringLiteral("&Save Effect"))) << rows.join(" | ").toStdString();
    ASSERT_NO_FATAL_FAILURE(ChooseRow(rows, QStringLiteral("Save Effect &As...")));
    EXPECT_FALSE(WaitForDialog().isEmpty());
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("effect_window_save_as.png"))));
    ASSERT_NO_FATAL_FAILURE(AnswerDialog(saved));
    const qint64 size = WaitForFile(saved);
    ASSERT_GT(size, 0) << Log().toStdString();
    EXPECT_EQ(State().value("path").toStdString(), saved.toStdString());

    // Ctrl+S: the effect file again, at once.
    ASSERT_TRUE(QFile::remove(saved));
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+s"}));
    EXPECT_EQ(WaitForFile(saved), size) << Log().toStdString();
    EXPECT_EQ(State().value("dialog").toStdString(), std::string());
}
} // namespace
