// A run or a render that would read its event's graphic over edits the operator has not
// saved asks first, as File > Open asks: the real program on a virtual display, worked with
// xdotool. RUN in the sequence window, Render Current Effect To TGA Files... and To AVI
// File... each over a modified preview title: the question names the title; Cancel keeps the
// edits and starts nothing; Save writes them to the title's file first; Don't Save goes on
// with the event's file from disk and leaves the title's file as it was. A never-saved title
// is asked about too (its Save asks for a name). Played by a macro without a display the run
// asks nobody, writes nothing and the log names the title whose edits went.
#include "sequence_desk_display.h"

#include <QDir>

namespace
{
const DESK_CARD blue{"e_blue", 0, 0, 80};
const DESK_CARD green{"e_green", 0, 65, 0};
const DESK_CARD red{"e_red", 80, 0, 0};
const DESK_CARD edited{"e_edited", 70, 70, 70};

// The line that edits the preview's title: a second headline.
const QString edit_line = QStringLiteral("field box=(fbox 60 20 -282 290) string=\"NOT YET SAVED\"\n");

class RunOverEdits : public SequenceDeskDisplay {};

TEST_F(RunOverEdits, RunAndRendersOverAModifiedPreviewAskFirstAndEachAnswerDoesWhatItSays)
{
    enum START { run, tga, avi };
    enum ANSWER { cancel, save, dont_save };
    struct CASE {
        const char* label;
        START start;
        ANSWER answer;
        bool untitled;
    };
    const CASE cases[] = {
        {"run_cancel", run, cancel, false},         {"run_save", run, save, false},
        {"run_dont_save", run, dont_save, false},   {"tga_cancel", tga, cancel, false},
        {"tga_save", tga, save, false},             {"tga_dont_save", tga, dont_save, false},
        {"avi_cancel", avi, cancel, false},         {"avi_save", avi, save, false},
        {"avi_dont_save", avi, dont_save, false},   {"untitled_run_cancel", run, cancel, true},
        {"untitled_run_save", run, save, true},     {"untitled_tga_dont_save", tga, dont_save, true},
    };
    // The cards; the sequence: a cut to blue, then one to green.
    const QString macro =
        DeskMacro(QStringLiteral("edits_desk"), {blue, green, red, edited}, QStringLiteral("view_show program\n"),
                  QStringLiteral("efx_cut name=\"%1\"\nsequence_cursor down\nefx_cut name=\"%2\"\n")
                      .arg(CardPath(blue.name), CardPath(green.name)));
    ASSERT_NO_FATAL_FAILURE(StartDesk(macro, QStringLiteral("The desk is ready")));
    const QString title_path = CardPath(edited.name);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.label);
        // Red on air, the title in the preview edited, the sequence window worked in.
        const QString open_title =
            c.untitled ? QStringLiteral("clear graphic preview\n") : QStringLiteral("file_open \"%1\"\n").arg(title_path);
        ASSERT_TRUE(Play(QStringLiteral("%1.mcr").arg(c.label),
                         QStringLiteral("view_show preview\nfile_open \"%1\"\ntransfer preview_to_program\n%2%3"
                                        "view_show sequence\nsequence_cursor top")
                             .arg(CardPath(red.name), open_title, edit_line)))
            << Log().toStdString();
        STATE state = WaitForSettled();
        ASSERT_EQ(state.value("program"), QLatin1String(red.name));
        ASSERT_TRUE(state.value("preview_title").endsWith(u'*')) << state.value("preview_title").toStdString();
        ASSERT_TRUE(state.value("active").startsWith(QLatin1String("Sequence"))) << state.value("active").toStdString();
        const QByteArray title_bytes = file_bytes(title_path);
        ASSERT_FALSE(title_bytes.isEmpty());

        const QString rendered =
            Dir() + QStringLiteral("/%1.%2").arg(QString::fromLatin1(c.label), c.start == avi ? "avi" : "tga");
        const int render_lines = RenderLines();
        if (c.start == run)
            ASSERT_NO_FATAL_FAILURE(Click(Places().value(QStringLiteral("run"))));
        else
            ASSERT_NO_FATAL_FAILURE(StartRender(c.start == avi, rendered));
        // The question comes before anything starts (without it the run or render goes on).
        state = WaitForState([&](const STATE& s) {
            return !s.value("box").isEmpty() || s.value("playing") == "1" || s.value("program") != red.name ||
                   QFile::exists(rendered);
        });
        const QString name = c.untitled ? QStringLiteral("Graphic - Untitled") : title_path;
        ASSERT_TRUE(state.value("box").startsWith(QStringLiteral("Save changes to ") + name))
            << "no question: " << state.value("box").toStdString() << "; " << Log().toStdString();
        ASSERT_TRUE(WaitForDialogKeys(state.value("modal"))) << FocusedName().toStdString();
        const QString saved_as = Dir() + QStringLiteral("/%1_saved.kvo").arg(QString::fromLatin1(c.label));
        switch (c.answer) {
        case cancel: ASSERT_NO_FATAL_FAILURE(Keys({"Escape"})); break;
        case dont_save: ASSERT_NO_FATAL_FAILURE(Keys({"Tab", "Return"})); break;
        case save:
            ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
            if (c.untitled) {
                // A title without a name asks for one.
                const QString asked = WaitForState([](const STATE& s) {
                                          return s.value("box").isEmpty() && !s.value("modal").isEmpty();
                                      }).value("modal");
                ASSERT_FALSE(asked.isEmpty());
                ASSERT_TRUE(WaitForDialogKeys(asked)) << FocusedName().toStdString();
                ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+a"}));
                ASSERT_EQ(XdoTool({"type", "--delay", "20", saved_as}), 0);
                ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
            }
            break;
        }

        if (c.answer == cancel) {
            ASSERT_TRUE(WaitForTheDesk()) << FocusedName().toStdString();
            state = WaitForSettled();
            EXPECT_EQ(state.value("program"), QLatin1String(red.name)) << "the run went on air";
            EXPECT_TRUE(state.value("preview_title").endsWith(u'*')) << state.value("preview_title").toStdString();
            EXPECT_EQ(file_bytes(title_path), title_bytes) << "the title's file was written";
            EXPECT_FALSE(QFile::exists(rendered)) << "the render began";
            EXPECT_EQ(RenderLines(), render_lines);
            continue;
        }
        if (c.start == run) {
            state = WaitForState([](const STATE& s) {
                return s.value("playing") == "0" && s.value("settled") == "1" && s.value("program") == green.name;
            });
            EXPECT_EQ(state.value("program"), QLatin1String(green.name)) << "the run did not play; " << Log().toStdString();
        } else {
            ASSERT_NO_FATAL_FAILURE(WaitForRenderDone(render_lines));
            EXPECT_TRUE(QFile::exists(rendered)) << rendered.toStdString();
        }
        // Save wrote the edits first; Don't Save left the file as it was on disk.
        if (c.untitled)
            EXPECT_EQ(QFile::exists(saved_as), c.answer == save) << saved_as.toStdString();
        else if (c.answer == save)
            EXPECT_NE(file_bytes(title_path), title_bytes) << "Save did not write the title";
        else
            EXPECT_EQ(file_bytes(title_path), title_bytes) << "Don't Save wrote the title";
    }
}

// Without a display nobody is asked: the run goes on, writes no file and the log names the
// title whose edits it replaced, titled or never saved.
class RunOverEditsHeadless : public ProgramRun {};

TEST_F(RunOverEditsHeadless, AMacroRunOverEditsWritesNothingAndTheLogNamesTheTitle)
{
    struct CASE {
        const char* label;
        bool untitled;
    };
    const CASE cases[] = {{"titled", false}, {"untitled", true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = Dir() + u'/' + QString::fromLatin1(c.label);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString card = folder + QStringLiteral("/blue.kvo");
        const QString title = folder + QStringLiteral("/title.kvo");
        const QString sequence = folder + QStringLiteral("/run.seq");
        ASSERT_TRUE(QFile::copy(SamplePath(QStringLiteral("sequence_new.seq")), sequence));
        // The cards first, by a run of their own: the title's file as the disk holds it.
        ExpectCleanExit(Start({WriteMacro(
            QStringLiteral("%1_cards.mcr").arg(c.label),
            QStringLiteral("view_show preview\n@root = root\nbackground_shader (rgb 0 0 80)\nfile_save_as \"%1\" \"blue\"\n"
                           "@root = root\nbackground_shader (rgb 70 70 70)\nfile_save_as \"%2\" \"title\"\nshutdown\n")
                .arg(card, title))}));
        const QByteArray title_bytes = file_bytes(title);
        ASSERT_FALSE(title_bytes.isEmpty()) << Log().toStdString();
        const QString open_title =
            c.untitled ? QStringLiteral("clear graphic preview\n") : QStringLiteral("file_open \"%1\"\n").arg(title);
        const QString macro = QStringLiteral("view_show preview\n%1%2file_open \"%3\"\nview_show sequence\nclear sequence\n"
                                             "sequence_select 1\nefx_cut name=\"%4\"\nsequence_cursor top\n"
                                             "sequence_play event=1\nmessage \"The %5 run is over\"\nshutdown\n")
                                  .arg(open_title, edit_line, sequence, card, QString::fromLatin1(c.label));
        ExpectCleanExit(Start({QStringLiteral("verbose"), WriteMacro(QStringLiteral("%1.mcr").arg(c.label), macro)}));
        const QString log = Log();
        ASSERT_TRUE(log.contains(QStringLiteral("The %1 run is over").arg(QString::fromLatin1(c.label)))) << log.toStdString();
        const QString name = c.untitled ? QStringLiteral("Graphic - Untitled") : title;
        EXPECT_TRUE(log.contains(
            QStringLiteral("The sequence run replaces the unsaved changes to %1: they were not saved").arg(name)))
            << log.toStdString();
        // Nothing written: the title's file is as it was, and no file came of the untitled one.
        EXPECT_EQ(file_bytes(title), title_bytes);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name).join(u' ').toStdString(), "blue.kvo run.seq title.kvo");
    }
}
} // namespace
