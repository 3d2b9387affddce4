// A sequence played by the real program: samples/sequence_play.mcr saves two cards as
// graphics, builds a sequence that cuts to the first (blue) and dissolves to the second
// (red), saves it, opens it again and plays it. Run as a process it reports the second card
// on program and nothing playing. Run inside this process on a step clock the test moves,
// the program window is grabbed while the dissolve plays (its card neither blue nor red)
// and after it (red), and at every step of the clock: it never shows the red card before
// the first mix; the bars and undo come back; a click on another window while it plays
// beeps and goes nowhere. The grabs are kept in the build folder's test-output.
#include "editviews/titleview/kgen_view.h"
#include "effects/effect.h"
#include "effects/effect_commands.h"
#include "effects/effect_thread.h"
#include "effects/program_output.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "effects/seq_frame.h"
#include "effects/seq_frame_commands.h"
#include "klang/kframe.h"
#include "platform/frame_window.h"
#include "platform/view_window.h"
#include "shell/child_frame.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"
#include "shell/undoer.h"
#include "saved_pictures.h"
#include "sequence_windows.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "video/channel_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMdiArea>
#include <QPushButton>
#include <QMenuBar>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <string>

namespace
{
QString seed_file()
{
    return sample_file(QStringLiteral("sequence_new.seq"));
}

class SequenceMacro : public ProgramRun {};

TEST_F(SequenceMacro, BuildsSavesReopensAndPlaysACutAndADissolve)
{
    ASSERT_TRUE(QFile::copy(seed_file(), Dir() + "/sequence_new.seq"));
    ExpectCleanExit(Start({SamplePath("sequence_play.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Sequence: saved 1, opened 1, on program G2 card, playing 0, paused 0"))
        << log.toStdString();
    EXPECT_TRUE(QFile::exists(Dir() + "/cut_dissolve.seq"));
}

class SequenceWindows : public SequenceWindowsTest {
protected:
    static QString PreparedSample(const QString& name = QStringLiteral("sequence_play.mcr"))
    {
        return SequenceWindowsTest::PreparedSample(name);
    }
};

bool mostly_blue(const QColor& c)
{
    return c.blue() > 120 && c.red() < 40;
}

bool mostly_red(const QColor& c)
{
    return c.red() > 120 && c.blue() < 40;
}

TEST_F(SequenceWindows, TheProgramWindowShowsTheDissolveAndTheInterfaceComesBack)
{
    int beeps = 0;
    const STATUS_LINE_HOOKS status_before = status_line_hooks();
    const QString macro = PreparedSample();
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));
    STATUS_LINE_HOOKS counting = status_line_hooks();
    counting.beep = [&beeps](int, int) { ++beeps; };
    set_status_line_hooks(counting);

    UNDOER* undoer = get_undoer();
    const bool undo_before = undoer && undoer->IsEnabled();
    std::vector<QImage> during;
    bool clicked = false;
    bool locked_seen = false;
    const auto dissolve = [](const EFFECT& effect) { return effect.GetType() == effect_dissolve; };
    const bool ended = play_sequence_fields({&Advance, dissolve}, [&](const PROGRAM_FIELD& field) {
        locked_seen = locked_seen || (get_main_frame() && !get_main_frame()->menuBar()->isEnabled());
        if (during.size() < 40)
            during.push_back(Grab(field.program.GetView(), QStringLiteral("sequence_dissolve_%1.png").arg(during.size())));
        CHANNEL_CONTROLLER& channels = field.channels;
        if (!clicked && channels.FindPreviewDocument() && channels.FindPreviewDocument()->GetView()) {
            // A click on the preview window while the sequence plays goes nowhere.
            clicked = true;
            QTest::mouseClick(channels.FindPreviewDocument()->GetView(), Qt::LeftButton);
            if (MAIN_FRAME* frame = get_main_frame())
                frame->grab().save(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                   "/../test-output/sequence_playing.png"),
                                   "PNG");
        }
    });
    set_status_line_hooks(status_before);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(clicked);
    EXPECT_GE(beeps, 1);
    EXPECT_TRUE(locked_seen);
    ASSERT_FALSE(during.empty());

    CHANNEL_CONTROLLER* channels = get_channel_controller();
    DIVUD_DOC* program = channels->FindProgramDocument();
    ASSERT_TRUE(program && program->GetView());
    QWidget* view = program->GetView();
    const QPoint card = view->mapTo(child_frame_of(view), QPoint(view->width() / 10, view->height() * 35 / 100));
    int mixed = 0;
    for (const QImage& shot : during) {
        const QColor colour = shot.pixelColor(card);
        mixed += !mostly_blue(colour) && !mostly_red(colour) && colour.red() > 20 && colour.blue() > 20;
    }
    EXPECT_GT(mixed, 0);
    const QImage after = Grab(view, QStringLiteral("sequence_after.png"));
    EXPECT_TRUE(mostly_red(after.pixelColor(card))) << after.pixelColor(card).name().toStdString();

    // The bars, the menus and undo are back; nothing plays.
    EXPECT_TRUE(get_main_frame()->menuBar()->isEnabled());
    if (undoer)
        EXPECT_EQ(undoer->IsEnabled(), undo_before);
    EXPECT_EQ(get_playing_doc(), nullptr);
    EXPECT_TRUE(read_program_log().contains("on program G2 card, playing 0, paused 0"));
}

// The sample's sequence with a second dissolve, back to the blue card: a cut and two
// dissolves, after which the program window is the one that last drew the red card itself,
// before the run. Before the first dissolve's first mix the program window shows what is on
// air, the first card: its picture on the screen, read at every step of the clock while the
// sequence plays over the whole card, never shows the incoming red card before one shows the
// mix (on air that would be a flash of the graphic to come), nor, once the first card is on
// air, anything that is neither card nor mix (an empty window, or the green card the program
// window showed before the run); once the last mix is over, and after the run until the
// window has drawn its own graphic by itself, it shows blue.
TEST_F(SequenceWindows, TheProgramWindowNeverShowsTheIncomingCardBeforeTheFirstMix)
{
    const QString macro = PreparedSample();
    ASSERT_FALSE(macro.isEmpty());
    {
        // A green card on program before the run: a window that kept what it showed then
        // shows it again, not what is on air. The desk laid out for playback, as the
        // operator has it.
        QFile file(macro);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        // A second dissolve, back to the blue card, behind the first (and a third event
        // cleared before the saved sequence is opened again).
        const QString dissolve = QStringLiteral("dissolve name=$g2 rate=1 units=seconds\n");
        const QString clear = QStringLiteral("sequence_list delete\n");
        ASSERT_EQ(text.count(dissolve), 1);
        ASSERT_EQ(text.count(clear), 2);
        text.replace(dissolve, dissolve + QStringLiteral("sequence_cursor down\n") +
                                   QString(dissolve).replace(QStringLiteral("$g2"), QStringLiteral("$g1")));
        text.replace(text.indexOf(clear), clear.size(), clear + clear);
        const qsizetype play = text.indexOf(QStringLiteral("sequence_play event=1"));
        ASSERT_GE(play, 0);
        // The operator plays it with RUN, below; nothing after the run (the sample's own
        // report would show the program window again and so draw it anew, where on the desk
        // nobody touches anything once RUN is pressed).
        text.truncate(play);
        text += QStringLiteral("@root = root\nbackground_shader (rgb 0 65 0)\n"
                               "window load_layout \"Sequence Playback\"\nview_show program\n"
                               "view_show sequence\nsequence_cursor top\n");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    ASSERT_TRUE(Start({macro}));
    ASSERT_TRUE(run_events_until([] { return current_kframe() == bottom_kframe(); }, 120000));
    ASSERT_TRUE(WaitUntilSettled());
    SEQ_DOC* played = get_seq_doc(false);
    ASSERT_NE(played, nullptr);
    ASSERT_EQ(played->GetEventCount(), 3);
    auto* window = qobject_cast<SEQ_FRAME*>(frame_of_document(played));
    ASSERT_TRUE(window && window->Bar());
    QPushButton* run = window->Bar()->Button(sequence_run_id);
    ASSERT_NE(run, nullptr);
    // RUN in the sequence window, as the operator plays it from the desk.
    QTest::mouseClick(run, Qt::LeftButton);
    enum LOOK { blue, red, mixed, other };
    const auto look_of = [](const QColor& colour) {
        return mostly_blue(colour)                                                  ? blue
               : mostly_red(colour)                                                 ? red
               : colour.red() > 20 && colour.blue() > 20 && colour.green() < 40 ? mixed
                                                                                   : other;
    };
    std::vector<LOOK> seen;
    std::vector<QImage> grabs;
    bool run_over = false;
    const auto look_at = [&] {
        SEQ_DOC* sequence = get_seq_doc(false);
        CHANNEL_CONTROLLER* channels = get_channel_controller();
        DIVUD_DOC* program = channels ? channels->FindProgramDocument() : nullptr;
        if (!sequence || !(run_over || sequence->IsPlaying()) || !program || !program->GetView())
            return;
        QWidget* view = program->GetView();
        // What was painted last is what the screen shows.
        QCoreApplication::sendPostedEvents();
        const QImage shot = screen_picture(view, QRect());
        if (shot.isNull())
            return;
        // Points all over the card: a picture is one card when every point shows it, a mix
        // when it shows the mix or both cards, and "other" when any point shows neither.
        bool any[4] = {false, false, false, false};
        for (const double x : {0.2, 0.35, 0.5, 0.65, 0.8})
            for (const double y : {0.4, 0.5, 0.6})
                any[look_of(shot.pixelColor(int(shot.width() * x), int(shot.height() * y)))] = true;
        const LOOK look = any[other]                           ? other
                          : any[mixed] || (any[blue] && any[red]) ? mixed
                          : any[red]                              ? red
                                                                  : blue;
        if (seen.empty() || seen.back() != look) {
            seen.push_back(look);
            grabs.push_back(shot);
        }
    };
    // Every step of the clock the sequence plays on, and every field shown.
    const bool ended = play_sequence_fields({[&] {
                                                 look_at();
                                                 Advance();
                                             }},
                                            [&](const PROGRAM_FIELD&) { look_at(); });
    ASSERT_TRUE(ended);
    // Once the run is over the window goes on showing what is on air until it has drawn its
    // own graphic, by itself (nobody touches the desk): the blue card, never an earlier one
    // or an empty window.
    run_over = true;
    const auto settled = [] {
        CHANNEL_CONTROLLER* channels = get_channel_controller();
        DIVUD_DOC* program = channels ? channels->FindProgramDocument() : nullptr;
        auto* view = program ? dynamic_cast<KGEN_VIEW*>(program->GetView()) : nullptr;
        return view && !view->HasRenderWorkDue() && !view->PlayedPicture();
    };
    EXPECT_TRUE(run_events_until(
        [&] {
            look_at();
            Advance();
            return settled();
        },
        120000))
        << "the program window never drew its own graphic after the run";
    look_at();
    std::string order;
    for (const LOOK look : seen)
        order += "brmo"[look];
    for (size_t i = 0; i < grabs.size(); ++i)
        grabs[i].save(test_output_path(QStringLiteral("sequence_flash_%1.png").arg(i)), "PNG");
    const auto first_mix = std::find(seen.begin(), seen.end(), mixed);
    ASSERT_NE(first_mix, seen.end()) << "no picture of the mix; looks in order: " << order;
    EXPECT_EQ(std::find(seen.begin(), first_mix, red), first_mix) << "looks in order: " << order;
    EXPECT_NE(std::find(seen.begin(), first_mix, blue), first_mix) << "looks in order: " << order;
    // Before the first cut nothing is on air; from the first card on, never an empty window.
    const auto first_card = std::find_if(seen.begin(), seen.end(), [](LOOK look) { return look != other; });
    EXPECT_EQ(std::find(first_card, seen.end(), other), seen.end()) << "looks in order: " << order;
    EXPECT_EQ(seen.back(), blue) << "looks in order: " << order;
    // Both mixes are seen, the red card on air between them.
    const auto last_mix = std::find(seen.rbegin(), seen.rend(), mixed).base() - 1;
    EXPECT_NE(std::find(first_mix, last_mix, red), last_mix) << "looks in order: " << order;
    // Once the last mix is over the window shows the blue card and nothing else (not the
    // red card it drew itself before the run).
    EXPECT_TRUE(std::all_of(last_mix + 1, seen.end(), [](LOOK look) { return look == blue; }))
        << "looks in order: " << order;
    // Drawn by itself, the window shows the blue card the run left on program, whole: not a
    // field of the mix kept from the run, nor anything else kept from before.
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    DIVUD_DOC* program = channels ? channels->FindProgramDocument() : nullptr;
    ASSERT_TRUE(program && program->GetView());
    QCoreApplication::sendPostedEvents();
    const QImage shown = screen_picture(program->GetView(), QRect());
    ASSERT_FALSE(shown.isNull());
    shown.save(test_output_path(QStringLiteral("sequence_flash_settled.png")), "PNG");
    const QColor card = QColor::fromRgb(0, 0, 204);
    for (const double x : {0.2, 0.5, 0.8})
        for (const double y : {0.4, 0.6}) {
            const QColor at = shown.pixelColor(int(shown.width() * x), int(shown.height() * y));
            EXPECT_LE(std::max({std::abs(at.red() - card.red()), std::abs(at.green() - card.green()),
                                std::abs(at.blue() - card.blue())}),
                      3)
                << "at " << x << "," << y << " the program window shows " << at.name().toStdString()
                << ", not the blue card; see sequence_flash_settled.png";
        }
}

// samples/sequence_window.mcr builds three cuts, the second and third with a pause, and
// plays them: the program window comes up; Alt+Enter goes on from the first pause and a
// right press from the second; played again, Escape cancels the run at its pause. The
// sequence window's Insert Event and the Delete key work on the real document once the
// run is over, and wait while it plays.
TEST_F(SequenceWindows, TheOperatorResumesAndCancelsARunFromTheKeyboardAndTheMouse)
{
    const QString macro = PreparedSample(QStringLiteral("sequence_window.mcr"));
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));
    const auto paused = [] {
        Advance();
        SEQ_DOC* sequence = get_seq_doc(false);
        return sequence && sequence->IsPlaying() && sequence->IsPaused();
    };
    const auto ended = [] {
        Advance();
        SEQ_DOC* sequence = get_seq_doc(false);
        return sequence && !sequence->IsPlaying() && current_kframe() == bottom_kframe();
    };
    ASSERT_TRUE(run_events_until(paused, 120000));
    SEQ_DOC* sequence = get_seq_doc(false);
    MAIN_FRAME* frame = get_main_frame();
    ASSERT_TRUE(sequence && frame);
    ASSERT_EQ(sequence->GetEventCount(), 3);
    // The run brought the program window up.
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    DIVUD_DOC* program = channels ? channels->FindProgramDocument() : nullptr;
    ASSERT_TRUE(program && program->GetView());
    EXPECT_TRUE(program->GetView()->isVisible());
    auto* window = qobject_cast<SEQ_FRAME*>(frame_of_document(sequence));
    ASSERT_NE(window, nullptr);
    // The preview window waits with the not-allowed cursor; the sequence window's
    // transport keeps the arrow.
    DIVUD_DOC* preview = channels->FindPreviewDocument();
    ASSERT_TRUE(preview && preview->GetView());
    MDI_CHILD_WINDOW* preview_frame = child_frame_of(preview->GetView());
    ASSERT_NE(preview_frame, nullptr);
    EXPECT_EQ(preview_frame->cursor().shape(), Qt::ForbiddenCursor);
    EXPECT_EQ(window->Bar()->Button(sequence_run_id)->cursor().shape(), Qt::ArrowCursor);

    QKeyEvent alt_enter(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
    QCoreApplication::sendEvent(frame, &alt_enter);
    EXPECT_FALSE(sequence->IsPaused());
    ASSERT_TRUE(run_events_until(paused, 120000));
    // While it plays the sequence window's editing waits.
    EXPECT_FALSE(frame->UpdateCommand(id_sequence_insert).enabled);
    QTest::mousePress(window->Bar(), Qt::RightButton);
    QTest::mouseRelease(window->Bar(), Qt::RightButton);
    EXPECT_FALSE(sequence->IsPaused());
    ASSERT_TRUE(run_events_until(ended, 120000));

    // Played again, Escape cancels it at its pause.
    call_sequence_play(EXEC_RUN, 1, 1);
    ASSERT_TRUE(sequence->IsPlaying());
    ASSERT_TRUE(run_events_until(paused, 120000));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &escape);
    ASSERT_TRUE(run_events_until(ended, 120000));
    EXPECT_EQ(get_playing_doc(), nullptr);
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    EXPECT_NE(preview_frame->cursor().shape(), Qt::ForbiddenCursor);

    // The window's commands, from the window.
    frame->MdiArea()->setActiveSubWindow(window);
    ASSERT_EQ(active_child_frame(), window);
    EXPECT_TRUE(frame->UpdateCommand(id_sequence_insert).enabled);
    EXPECT_TRUE(frame->RunCommand(id_sequence_insert));
    EXPECT_EQ(sequence->GetEventCount(), 4);
    sequence->MarkEvent(0, true);
    EXPECT_TRUE(frame->RunCommand(id_sequence_delete_marked));
    EXPECT_EQ(sequence->GetEventCount(), 3);
}
} // namespace
