// The Save keys write the document of the window worked in, and no other file: the real
// program on a virtual display, each window made the one worked in and the key pressed with
// xdotool. Ctrl+S in the title's window (the preview), the program window, the motion, the
// effect, the macro and the sequence window (once a run of a cut and a dissolve played from it
// swapped preview and program) writes that window's own file; in the style and E-MEM windows Alt+F12 writes
// theirs and Ctrl+S writes the title. Each window's file is saved once beforehand, so a
// write shows as a new time on it, and a Save that would ask for a name instead fails.
#include "sequence_desk_display.h"

#include <QDateTime>
#include <QFileInfo>

namespace
{
class SaveKeyOnDisplay : public SequenceDeskDisplay {
protected:
    QString File(const char* name) const { return Dir() + u'/' + QString::fromLatin1(name); }
    // The times the files were last written.
    QHash<QString, QDateTime> Times(const QStringList& names) const
    {
        QHash<QString, QDateTime> times;
        for (const QString& name : names)
            times.insert(name, QFileInfo(File(name.toLatin1().constData())).lastModified());
        return times;
    }
};

TEST_F(SaveKeyOnDisplay, EachWindowsSaveKeyWritesItsOwnFileAndNoOther)
{
    const QStringList files = {"title.kvo", "program.kvo", "cut.kvo",  "dissolve.kvo", "work.mot",
                               "work.efx",  "work.mcr",    "work.sty", "work.emm",     "work.seq"};
    // A macro file for the macro window, and each window's document saved to its file.
    ASSERT_TRUE(QFile::copy(SamplePath(QStringLiteral("sequence_new.seq")), File("work.seq")));
    {
        QFile macro(File("work.mcr"));
        ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
        macro.write("message \"a macro kept in the macro window\"\n");
    }
    const QString setup = QStringLiteral(
                              "view_show preview\n@root = root\nbackground_shader (rgb 0 0 80)\n"
                              "field box=(fbox -108 -150 -282 290) string=\"CUT\"\nfile_save_as \"%1\" \"cut\"\n"
                              "@root = root\nbackground_shader (rgb 70 70 0)\n"
                              "field box=(fbox -108 -150 -282 290) string=\"DISSOLVE\"\nfile_save_as \"%10\" \"dissolve\"\n"
                              "@root = root\nbackground_shader (rgb 80 0 0)\n"
                              "field box=(fbox -108 -150 -282 290) string=\"ON AIR\"\nfile_save_as \"%2\" \"program\"\n"
                              "transfer preview_to_program\nview_show program\n"
                              "view_show preview\nclear graphic preview\n@root = root\nbackground_shader (rgb 0 65 0)\n"
                              "field box=(fbox -108 -150 -282 290) string=\"TITLE\"\nfile_save_as \"%3\" \"title\"\n"
                              "view_show motion\nfile_save_as \"%4\"\n"
                              "window select \"Effect - Untitled\"\nfile_save_as \"%5\"\n"
                              "view_show style\nfile_save_as \"%6\"\nview_show emem\nfile_save_as \"%7\"\n"
                              "file_open \"%8\"\nview_show sequence\nwindow load_layout \"Sequence Playback\"\n"
                              "clear sequence\nsequence_select 1\nefx_cut name=\"%1\"\nsequence_cursor down\n"
                              "dissolve name=\"%10\" rate=10 units=frames\nsequence_cursor top\n"
                              "file_save_as \"%8\"\nfile_open \"%9\"\nview_show preview\n"
                              "message \"The windows are saved\"\n")
                              .arg(File("cut.kvo"), File("program.kvo"), File("title.kvo"), File("work.mot"),
                                   File("work.efx"), File("work.sty"), File("work.emm"), File("work.seq"),
                                   File("work.mcr"))
                              .arg(File("dissolve.kvo"));
    ASSERT_NO_FATAL_FAILURE(StartDesk(WriteMacro(QStringLiteral("windows.mcr"), setup),
                                      QStringLiteral("The windows are saved")));
    for (const QString& name : files)
        ASSERT_TRUE(QFileInfo::exists(File(name.toLatin1().constData()))) << name.toStdString() << " was not saved";

    struct CASE {
        const char* label;
        const char* worked_in;   // the lines that make the window the one worked in
        bool run;                // then a run played from the sequence window's RUN
        const char* active;      // how the window's title begins
        const char* key;
        const char* written;
    };
    const CASE cases[] = {
        {"title", "view_show preview", false, "Graphic - title.kvo", "ctrl+s", "title.kvo"},
        {"program", "view_show program", false, "Program - program.kvo", "ctrl+s", "program.kvo"},
        {"motion", "view_show motion", false, "Motion - ", "ctrl+s", "work.mot"},
        {"effect", "window select \"Effect - work.efx\"", false, "Effect - ", "ctrl+s", "work.efx"},
        {"macro", "window select \"Macro - work.mcr\"", false, "Macro - ", "ctrl+s", "work.mcr"},
        {"style_own_key", "view_show preview\nview_show style", false, "Style", "alt+F12", "work.sty"},
        {"style_title", "view_show preview\nview_show style", false, "Style", "ctrl+s", "title.kvo"},
        {"emem_own_key", "view_show preview\nview_show emem", false, "EMEM - ", "alt+F12", "work.emm"},
        {"emem_title", "view_show preview\nview_show emem", false, "EMEM - ", "ctrl+s", "title.kvo"},
        {"sequence_after_run", "view_show sequence\nsequence_cursor top", true, "Sequence - ", "ctrl+s", "work.seq"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Play(QStringLiteral("%1.mcr").arg(c.label), QString::fromLatin1(c.worked_in))) << Log().toStdString();
        if (c.run) {
            ASSERT_NO_FATAL_FAILURE(Click(Places().value(QStringLiteral("run"))));
            const STATE ran = WaitForState([](const STATE& s) {
                return s.value("playing") == "0" && s.value("settled") == "1" && s.value("program") == "dissolve";
            });
            ASSERT_EQ(ran.value("program"), "dissolve") << "the run did not play; " << Log().toStdString();
        }
        ASSERT_TRUE(WaitForTheDesk()) << FocusedName().toStdString();
        const STATE state = WaitForState(
            [&](const STATE& s) { return s.value("active").startsWith(QLatin1String(c.active)); });
        ASSERT_TRUE(state.value("active").startsWith(QLatin1String(c.active))) << state.value("active").toStdString();

        const QHash<QString, QDateTime> before = Times(files);
        // A write made now shows as a later time than any the files hold.
        QThread::msleep(50);
        ASSERT_NO_FATAL_FAILURE(Keys({QString::fromLatin1(c.key)}));
        const STATE after = WaitForState([&](const STATE& s) {
            return !s.value("modal").isEmpty() || Times(files) != before;
        });
        const QString asked = after.value("modal");
        if (!asked.isEmpty()) {
            ADD_FAILURE() << c.key << " asked in \"" << asked.toStdString() << "\" instead of saving";
            ASSERT_TRUE(WaitForDialogKeys(asked));
            ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
            ASSERT_TRUE(WaitForTheDesk());
            continue;
        }
        // The file being written may be followed by others only if a key wrote them too:
        // wait for the one expected, then no other may have changed.
        QElapsedTimer clock;
        clock.start();
        while (Times(files).value(QString::fromLatin1(c.written)) == before.value(QString::fromLatin1(c.written)) &&
               clock.elapsed() < 120000)
            QThread::msleep(50);
        const QHash<QString, QDateTime> now = Times(files);
        QStringList written;
        for (const QString& name : files)
            if (now.value(name) != before.value(name))
                written << name;
        EXPECT_EQ(written.join(u' ').toStdString(), c.written) << c.key << " in " << state.value("active").toStdString();
    }
}
} // namespace
