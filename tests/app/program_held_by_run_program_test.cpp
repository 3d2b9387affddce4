// While a sequence waits at a pause in the running program, the program graphic is the
// run's: the commands that would change it from outside the run (an edit of the current
// graphic, a field, a new tree, a file read into it, its layers replaced from a file, its
// background cleared, the next file read, a paste or a cut with its window worked in, an undo
// or a redo) are
// refused, by the operator's macro with the reason on the status line and in the log, by a
// remote caller as its error. The program graphic saved as a Targa keeps its bytes, unmodified,
// and the run stays at its event; while the run plays, a transfer is refused too. The run itself
// keeps the sequence window worked in, while its command events still work on the program
// graphic; once the run is over the program graphic is edited as before.
#include "effects/seq_doc.h"
#include "klang/kframe.h"
#include "klang/remote_caller.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"
#include "shell/undoer.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "support/program_folders.h"
#include "support/test_env.h"
#include "video/channel_controller.h"

#include <QFile>
#include <QTemporaryDir>

namespace
{
const QString held = QStringLiteral("Cannot change the program graphic while a sequence plays or is paused");

class ProgramHeldByRun : public ProgramInProcess {
protected:
    void SetUp() override
    {
        m_folder = make_short_folder();
        ASSERT_TRUE(m_folder && m_folder->isValid());
        const QString sequence = Path(QStringLiteral("held.seq"));
        ASSERT_TRUE(QFile::copy(sample_file(QStringLiteral("sequence_new.seq")), sequence));
        ASSERT_TRUE(Start({}));
        ASSERT_TRUE(WaitUntilSettled());
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        ASSERT_NE(main, nullptr);
        // The cards, the red one on air, and the sequence open in its window.
        QString macro = QStringLiteral("view_show preview\n");
        for (const auto& [name, colour] : {std::pair{"red", "80 0 0"}, std::pair{"blue", "0 0 80"},
                                           std::pair{"green", "0 65 0"}})
            macro += QStringLiteral("@root = root\nbackground_shader (rgb %1)\nfile_save_as \"%2\" \"%3\"\n")
                         .arg(QLatin1String(colour), Card(name), QLatin1String(name));
        macro += QStringLiteral("file_open \"%1\"\ntransfer preview_to_program\nfile_open \"%2\"\nview_show sequence\n")
                     .arg(Card("red"), sequence);
        Run(macro);
        ASSERT_TRUE(WaitUntilSettled());
        channels = get_channel_controller();
        ASSERT_NE(channels, nullptr);
        ASSERT_NE(channels->FindProgramDocument(), nullptr);
    }
    void TearDown() override
    {
        // Nothing left waiting for a release.
        if (SEQ_DOC* sequence = get_seq_doc(false); sequence && sequence->IsPlaying()) {
            ktest::run_text(QStringLiteral("sequence_cancel"));
            run_events_until([sequence] { return !sequence->IsPlaying(); }, 120000);
        }
        ProgramInProcess::TearDown();
    }

    QString Path(const QString& name) const { return m_folder->filePath(name); }
    QString Card(const char* name) const { return Path(QLatin1String(name) + QStringLiteral(".kvo")); }
    // The operator's macro text, run as the command bar runs it.
    void Run(const QString& text)
    {
        const QString error = ktest::run_text(text).error;
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // The events given, the cursor on the first, the sequence window worked in; RUN, and
    // waits until the run waits at its first pause.
    void PlayToTheFirstPause(const QString& events)
    {
        Run(QStringLiteral("view_show sequence\nclear sequence\n%1\nsequence_cursor top\nview_show sequence").arg(events));
        ASSERT_TRUE(WaitUntilSettled());
        Run(QStringLiteral("sequence_play"));
        SEQ_DOC* sequence = get_seq_doc(false);
        ASSERT_NE(sequence, nullptr);
        ASSERT_TRUE(run_events_until([sequence] { return sequence->IsPaused(); }, 120000));
    }
    // The program graphic saved as a Targa: its bytes.
    QByteArray ProgramBytes(const QString& name)
    {
        const QString path = Path(name + QStringLiteral(".tga"));
        Run(QStringLiteral("file_save_as \"%1\" type=program").arg(path));
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString StatusText() const { return main->PaneText(pane_message); }
    DIVUD_DOC* Program() const { return channels->FindProgramDocument(); }

    MAIN_FRAME* main = nullptr;
    CHANNEL_CONTROLLER* channels = nullptr;

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

TEST_F(ProgramHeldByRun, AtAPauseWhatWouldChangeTheProgramGraphicIsRefusedAndTheRunStaysAtItsEvent)
{
    ASSERT_NO_FATAL_FAILURE(PlayToTheFirstPause(QStringLiteral("efx_cut name=\"%1\" control=pause\nsequence_cursor down\n"
                                                               "efx_cut name=\"%2\" control=pause")
                                                    .arg(Card("blue"), Card("green"))));
    SEQ_DOC* sequence = get_seq_doc(false);
    const EFFECT* waiting = sequence->CurrentEffect();
    // The run left the keys with the sequence window and made the program graphic the one
    // its command events work on.
    const CHILD_FRAME* active = active_child_frame();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->Document(), sequence);
    EXPECT_EQ(get_doc_manager()->GetDocument(kind_graphic, create_never), Program());
    const QByteArray on_air = ProgramBytes(QStringLiteral("on_air"));
    ASSERT_FALSE(on_air.isEmpty());
    const QString path = Program()->GetPathName();

    struct CASE {
        const char* label;
        QString text;
        bool program_worked_in;   // the program window clicked first (the clipboard's document)
    };
    const CASE cases[] = {
        {"an edit of the current graphic", QStringLiteral("background_shader (rgb 80 15 15)"), false},
        {"a field added to it", QStringLiteral("field box=(fbox -108 -150 -282 290) string=\"NOT ON AIR\""), false},
        {"its tree replaced", QStringLiteral("@root = root"), false},
        {"a file read into the program", QStringLiteral("file_open \"%1\" type=program").arg(Card("green")), false},
        {"a file read into the current graphic", QStringLiteral("file_open \"%1\"").arg(Card("green")), false},
        {"its layers replaced from a file", QStringLiteral("replace_layers \"%1\" type=program").arg(Card("green")),
         false},
        {"its background cleared", QStringLiteral("clear background program"), false},
        {"the next file read", QStringLiteral("read_next \"%1\"").arg(Card("green")), false},
        {"a paste", QStringLiteral("paste"), true},
        {"a cut", QStringLiteral("cut"), true},
        {"an edit with its window worked in", QStringLiteral("background_shader (rgb 80 15 15)"), true},
    };
    for (const bool remote : {false, true})
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (remote ? " (a remote caller)" : ""));
            if (c.program_worked_in)
                frame_of_document(Program())->ActivateFrame();
            else
                frame_of_document(sequence)->ActivateFrame();
            ASSERT_TRUE(run_events_until([] { return active_child_frame() != nullptr; }, 20000));
            clear_status_message();
            const qsizetype logged = read_program_log().count(held);
            if (remote) {
                name_remote_caller(kframe_push(), QStringLiteral("the automation link (a test's peer)"));
                kframe_push();
                const ktest::TEXT_RESULT result = ktest::run_text(c.text);
                kframe_pop_to(bottom_kframe());
                EXPECT_EQ(result.error, held);
            } else {
                const QString error = ktest::run_text(c.text).error;
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                EXPECT_GT(read_program_log().count(held), logged);
            }
            EXPECT_EQ(StatusText(), held);
            ASSERT_TRUE(WaitUntilSettled());
            EXPECT_EQ(ProgramBytes(QStringLiteral("refused")), on_air);
            EXPECT_FALSE(Program()->IsModified());
            EXPECT_EQ(Program()->GetPathName(), path);
            EXPECT_TRUE(sequence->IsPaused());
            EXPECT_EQ(sequence->CurrentEffect(), waiting);
        }

    // Once the run is over, the program graphic is edited as before.
    Run(QStringLiteral("sequence_cancel"));
    ASSERT_TRUE(run_events_until([sequence] { return !sequence->IsPlaying(); }, 120000));
    Run(QStringLiteral("view_show program\nbackground_shader (rgb 80 15 15)"));
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_TRUE(Program()->IsModified());
    EXPECT_NE(ProgramBytes(QStringLiteral("edited_after")), on_air);
}

// Undo and redo at a pause, from the sequence window and from the program window clicked, aim at
// the program graphic on air (the current graphic of the run): refused with the reason, before
// the undo stack moves (the run keeps undo switched off meanwhile, which said only "Undo enabled"),
// the Edit menu still naming the same steps and the graphic as it was.
TEST_F(ProgramHeldByRun, AtAPauseUndoAndRedoLeaveTheProgramGraphicAndKeepTheirSteps)
{
    // The program graphic edited last before the run: the step undo would restore.
    ASSERT_NO_FATAL_FAILURE(PlayToTheFirstPause(
        QStringLiteral("efx_cut name=\"%1\" control=pause\nview_show program\nbackground_shader (rgb 10 20 30)")
            .arg(Card("blue"))));
    SEQ_DOC* sequence = get_seq_doc(false);
    ASSERT_TRUE(Program()->IsModified());
    const QByteArray edited = ProgramBytes(QStringLiteral("edited"));
    ASSERT_FALSE(edited.isEmpty());
    UNDOER* undoer = get_undoer();
    ASSERT_NE(undoer, nullptr);
    const QString undo_names = undoer->UndoMenuText();
    const QString redo_names = undoer->RedoMenuText();

    for (const bool program_worked_in : {false, true})
        for (const char* text : {"undo", "redo"}) {
            SCOPED_TRACE(std::string(text) + (program_worked_in ? " (the program window clicked)" : ""));
            frame_of_document(program_worked_in ? Program() : static_cast<DIVUD_DOC*>(sequence))->ActivateFrame();
            ASSERT_TRUE(run_events_until([] { return active_child_frame() != nullptr; }, 20000));
            clear_status_message();
            const qsizetype logged = read_program_log().count(held);
            Run(QString::fromLatin1(text));
            ASSERT_TRUE(WaitUntilSettled());
            EXPECT_EQ(StatusText(), held);
            EXPECT_GT(read_program_log().count(held), logged);
            EXPECT_EQ(ProgramBytes(QStringLiteral("refused")), edited);
            EXPECT_EQ(undoer->UndoMenuText(), undo_names);
            EXPECT_EQ(undoer->RedoMenuText(), redo_names);
            EXPECT_TRUE(sequence->IsPaused());
        }
}

// While the run plays (its event waits for its delay, no release asked for), a transfer is no
// take of the run's: it is refused as the edits are, and the program graphic stays on air.
TEST_F(ProgramHeldByRun, WhileTheRunPlaysNoTransferOrEditReachesTheProgramGraphic)
{
    Run(QStringLiteral("view_show sequence\nclear sequence\nefx_cut name=\"%1\" control=delay time=600\n"
                       "sequence_cursor top\nview_show sequence")
            .arg(Card("blue")));
    ASSERT_TRUE(WaitUntilSettled());
    const QByteArray on_air = ProgramBytes(QStringLiteral("on_air"));
    ASSERT_FALSE(on_air.isEmpty());
    Run(QStringLiteral("sequence_play"));
    SEQ_DOC* sequence = get_seq_doc(false);
    ASSERT_TRUE(sequence && sequence->IsPlaying());
    ASSERT_FALSE(sequence->IsPaused());
    for (const QString& text : {QStringLiteral("transfer preview_to_program"), QStringLiteral("transfer swap"),
                                QStringLiteral("background_shader (rgb 80 15 15)"),
                                QStringLiteral("file_open \"%1\" type=program").arg(Card("green"))}) {
        SCOPED_TRACE(text.toStdString());
        clear_status_message();
        const QString error = ktest::run_text(text).error;
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(StatusText(), held);
        EXPECT_EQ(ProgramBytes(QStringLiteral("refused")), on_air);
        EXPECT_TRUE(sequence->IsPlaying());
        EXPECT_FALSE(sequence->IsPaused());
    }
}

// A command event of the run works on the program graphic, as the run's own step, whichever
// window the run was started from (the preview's graphic, worked in, stays the cued card): its
// edit is on air when the run waits at the pause after it.
TEST_F(ProgramHeldByRun, TheRunsCommandEventsStillWorkOnTheProgramGraphic)
{
    for (const char* worked_in : {"sequence", "preview"}) {
        SCOPED_TRACE(worked_in);
        Run(QStringLiteral("view_show sequence\nclear sequence\n"
                           "efx_cmd name=\"background_shader (rgb 10 20 30)\"\nsequence_cursor down\n"
                           "efx_cut name=\"%1\" control=pause\nsequence_cursor top\nfile_open \"%2\" type=program\n"
                           "file_open \"%3\" type=preview\nview_show %4")
                .arg(Card("blue"), Card("red"), Card("green"), QLatin1String(worked_in)));
        ASSERT_TRUE(WaitUntilSettled());
        const QByteArray before = ProgramBytes(QStringLiteral("before"));
        ASSERT_FALSE(before.isEmpty());
        const QString preview = Path(QStringLiteral("preview_before.tga"));
        Run(QStringLiteral("file_save_as \"%1\" type=preview").arg(preview));
        clear_status_message();
        Run(QStringLiteral("sequence_play"));
        SEQ_DOC* sequence = get_seq_doc(false);
        ASSERT_NE(sequence, nullptr);
        ASSERT_TRUE(run_events_until([sequence] { return sequence->IsPaused(); }, 120000));
        EXPECT_NE(StatusText(), held);
        EXPECT_NE(ProgramBytes(QStringLiteral("commanded")), before);
        EXPECT_TRUE(Program()->IsModified());
        EXPECT_FALSE(channels->GetPreviewDocument()->IsModified());
        Run(QStringLiteral("sequence_cancel"));
        ASSERT_TRUE(run_events_until([sequence] { return !sequence->IsPlaying(); }, 120000));
    }
}
} // namespace
