// Playing a sequence from its idle work against an injected clock: a run that plays its
// events and ends with the interface and undo given back, a delay that hands the time
// back until it is due, a pause resumed by sequence_resume, a stop event, a run that
// cannot start, and an exception in a step reported once (a single frame's load that read
// into the title being edited lets the undo history go all the same); what a run tells the
// rest of the program: the motion windows, the status line, the screen saver, the Pause key.
#include "seq_fixture.h"

#include "core/errors.h"
#include "core/notification.h"
#include "effects/null_effect.h"
#include "effects/trans_effect.h"
#include "klang/kframe.h"
#include "editviews/style/style_doc.h"
#include "platform/screen_saver.h"
#include "platform/view_window.h"
#include "shell/checkpoint.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"
#include "shell/undoer.h"
#include "support/hint_listener.h"
#include "support/language_scope.h"
#include "support/language_support.h"
#include "support/undo_scope.h"

#include <QTemporaryDir>
#include <optional>
#include <vector>

namespace
{
// An event whose load throws.
class THROWING_EFFECT : public CUT_EFFECT {
public:
    void AfterGraphicLoaded() override { throw DIVUD_EXCEPTION(QStringLiteral("the graphic broke"), 0); }
};

// An event that waits for its speed while its rate is 0.
class SPEEDLESS_EFFECT : public CUT_EFFECT {
public:
    bool WaitsForSpeed() const override { return true; }
};

// The texts the status bar of a main window would show, in order.
class STATUS_BAR_RECORDER {
public:
    STATUS_BAR_RECORDER() : m_previous(status_line_hooks())
    {
        STATUS_LINE_HOOKS hooks = m_previous;
        hooks.main_window_exists = [] { return true; };
        hooks.set_status_text = [this](const QString& text) { texts << text; };
        set_status_line_hooks(hooks);
        clear_status_message();
        texts.clear();
    }
    ~STATUS_BAR_RECORDER() { set_status_line_hooks(m_previous); }
    QStringList texts;

private:
    STATUS_LINE_HOOKS m_previous;
};

class SeqPlaybackTest : public SeqTest {
protected:
    void Add(EFFECT* event)
    {
        KPTR<EFFECT> hold(event);
        seq->Events().AddTail(event);
    }
    static EFFECT* Cut(int32_t control = control_none, double time = 0.0)
    {
        EFFECT_SETTINGS settings;
        settings.control = control;
        settings.delay = time;
        return new CUT_EFFECT(settings);
    }
    int Count(const QString& text) const { return int(shown.filter(text).size()); }
};

TEST_F(SeqPlaybackTest, ARunPlaysItsEventsAndGivesTheInterfaceBack)
{
    Add(Cut());
    Add(Cut());
    Run(QStringLiteral("sequence_play"));
    EXPECT_TRUE(seq->IsPlaying());
    EXPECT_TRUE(output.locked);
    EXPECT_EQ(seq->GetPlayState(), 1);
    EXPECT_EQ(ktest::run_text(QStringLiteral("@effect_playing")).value.payload.i, 1);
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(output.transfers, 2);
    EXPECT_FALSE(output.locked);
    EXPECT_EQ(ktest::run_text(QStringLiteral("@effect_playing")).value.payload.i, 0);
    EXPECT_EQ(seq->GetCursor(), 2);   // after the last event played
}

TEST_F(SeqPlaybackTest, ADelayHandsTheTimeBackUntilItIsDue)
{
    Add(Cut(control_delay, 100));
    Add(Cut());
    seq->Play(0, true);
    Drive();
    ASSERT_TRUE(seq->IsPlaying());
    EXPECT_EQ(seq->WakeStep(), 1100);
    EXPECT_EQ(output.transfers, 0);
    now() = 1099;
    Drive();
    EXPECT_TRUE(seq->IsPlaying());
    now() = 1100;
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(output.transfers, 2);

    // ignore_delays plays it at once.
    now() = 2000;
    Run(QStringLiteral("sequence_options ignore_delays=1"));
    seq->Play(0, true);
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
}

TEST_F(SeqPlaybackTest, APauseWaitsUntilSequenceResume)
{
    Add(Cut(control_pause));
    Add(Cut());
    EXPECT_EQ(ktest::run_text(QStringLiteral("sequence_resume")).value.payload.i, 0);
    seq->Play(0, true);
    Drive();
    ASSERT_TRUE(seq->IsPlaying());
    EXPECT_TRUE(seq->IsPaused());
    EXPECT_EQ(seq->WakeStep(), -1);
    EXPECT_EQ(seq->GetPlayState(), 2);
    EXPECT_EQ(ktest::run_text(QStringLiteral("@effect_paused")).value.payload.i, 1);
    EXPECT_EQ(ktest::run_text(QStringLiteral("sequence_resume")).value.payload.i, 1);
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(output.transfers, 2);
}

TEST_F(SeqPlaybackTest, AStopEventEndsTheRunBeforeItAndTheNextRunStartsWithIt)
{
    Add(Cut());
    Add(Cut(control_stop));
    Add(Cut());
    seq->Play(0, true);
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(output.transfers, 1);
    EXPECT_EQ(seq->GetCursor(), 1);
    seq->Play(seq->GetCursor(), true);
    Drive();
    EXPECT_EQ(output.transfers, 3);
}

TEST_F(SeqPlaybackTest, ARunWithNothingToPlayDoesNotStart)
{
    seq->InsertEvent(nullptr);
    Run(QStringLiteral("sequence_play"));
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_FALSE(output.locked);
    EXPECT_EQ(seq->GetPlayState(), 0);
    EXPECT_EQ(output.program_shows, 0);
}

TEST_F(SeqPlaybackTest, AStartingRunShowsTheProgramWindowOnce)
{
    Add(Cut());
    Add(Cut());
    seq->Play(0, true);
    EXPECT_EQ(output.program_shows, 1);
    EXPECT_TRUE(output.program_activated);
    Drive();
    EXPECT_EQ(output.program_shows, 1);
}

TEST_F(SeqPlaybackTest, AnExceptionInAStepIsReportedOnceAndEndsTheRunCleanly)
{
    UNDOER* undoer = get_undoer();
    const bool undo_on = undoer && undoer->IsEnabled();
    Add(new THROWING_EFFECT());
    Add(Cut());
    seq->Play(0, true);
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_FALSE(output.locked);
    EXPECT_EQ(Count(QStringLiteral("Unexpected failure during cut effect. the graphic broke.")), 1)
        << qPrintable(shown.join(u'\n'));
    EXPECT_EQ(output.transfers, 0);
    if (undoer)
        EXPECT_EQ(undoer->IsEnabled(), undo_on);
}

// A run of single frames keeps the operator's history, but not once an event's load has
// read another graphic into the title being edited, even when the load fails after that.
TEST_F(SeqPlaybackTest, ASingleFrameWhoseLoadFailsAfterReadingIntoTheEditedTitleLetsTheHistoryGo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString card = folder.filePath(QStringLiteral("card.kvo"));
    ASSERT_EQ(preview->SaveNative(card, true, false), 1);
    const EDITED_TITLE_MODEL model(preview.get());
    struct CASE {
        const char* name;
        QString graphic;
        bool kept;
    };
    const CASE cases[] = {
        {"the load fails before it reads anything", QString(), true},
        {"the load fails after it read the card", card, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        preview->OnNewDocument();
        UNDO_SCOPE undoer;
        ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
        undoer->SetTitle(QStringLiteral("edit"));
        preview->SetModifiedFlag(true);
        record_doc_modified_checkpoint(preview.get());
        undoer->CommitCheckpoint();
        ASSERT_TRUE(undoer->CanUndo());

        seq->Events().RemoveAll();
        auto* event = new THROWING_EFFECT();
        event->SetName(c.graphic);
        event->SetSingleFrameRequest(true);
        Add(event);
        seq->Play(0, true);
        EXPECT_TRUE(undoer->IsSuspended());
        Drive();
        ASSERT_FALSE(seq->IsPlaying());
        EXPECT_EQ(preview->GetPathName(), c.graphic);
        EXPECT_TRUE(undoer->IsEnabled());
        EXPECT_FALSE(undoer->IsSuspended());
        EXPECT_EQ(undoer->CanUndo(), c.kept);
    }
    EXPECT_EQ(Count(QStringLiteral("the graphic broke")), 2) << qPrintable(shown.join(u'\n'));
}

TEST_F(SeqPlaybackTest, TheMotionWindowsHearWhenARunLocksAndUnlocksTheInterface)
{
    HINT_LISTENER listener({notify_sequence_playing}, motion_notifier());
    // A run with nothing to play unlocks what it locked, and says so.
    seq->InsertEvent(nullptr);
    seq->Play(0, true);
    EXPECT_EQ(listener.Take(), (QStringList{QStringLiteral("9273:1"), QStringLiteral("9273:0")}));
    Add(Cut());
    seq->Play(0, true);
    ASSERT_TRUE(seq->IsPlaying());
    EXPECT_EQ(listener.Take(), QStringList{QStringLiteral("9273:1")});
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(listener.Take(), QStringList{QStringLiteral("9273:0")});
}

TEST_F(SeqPlaybackTest, AnEventWithoutASpeedAsksForOneOnTheStatusLineUntilItIsOver)
{
    STATUS_BAR_RECORDER bar;
    Add(new SPEEDLESS_EFFECT());
    Add(Cut());
    seq->Play(0, true);
    EXPECT_TRUE(seq->NeedsSpeed());
    seq->OnIdleWork();
    EXPECT_EQ(bar.texts.filter(QStringLiteral("Select speed for effect.")).size(), 1)
        << qPrintable(bar.texts.join(u'|'));
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_FALSE(seq->NeedsSpeed());
    ASSERT_FALSE(bar.texts.isEmpty());
    EXPECT_EQ(bar.texts.filter(QStringLiteral("Select speed for effect.")).size(), 1);
    EXPECT_EQ(bar.texts.last(), QString());
}

TEST_F(SeqPlaybackTest, EventsWithASpeedOrNoNeedOfOneLeaveTheStatusLineAlone)
{
    STATUS_BAR_RECORDER bar;
    KPTR<EFFECT> timed(new SPEEDLESS_EFFECT());
    timed->SetRate(2.0);
    Add(timed.get());
    Add(Cut());
    seq->Play(0, true);
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_TRUE(bar.texts.filter(QStringLiteral("Select speed")).isEmpty()) << qPrintable(bar.texts.join(u'|'));
}
// The Pause key while the sequence plays: the macro that runs pauses and goes on at the
// next press, unless an event other than a begun command plays (then the key is left alone).
TEST_F(SeqPlaybackTest, ThePauseKeyReachesARunningMacroOnlyBetweenEvents)
{
    // The gate, the frame's state and the player's resume state are put back however the
    // test ends.
    struct RESTORE {
        PAUSE_KEY_GATE gate = set_pause_key_gate(sequence_lets_pause_key_through);
        KFRAME* frame = current_kframe();
        int32_t state = frame->state;
        int resume = resume_state();
        ~RESTORE()
        {
            frame->state = state;
            set_resume_state(resume);
            set_pause_key_gate(gate);
        }
    } restore;
    KFRAME* frame = restore.frame;

    frame->state = PS_USER;
    EXPECT_FALSE(pause_key_during_play()) << "no macro runs";
    EXPECT_EQ(frame->state, PS_USER);

    frame->state = PS_MACRO;
    Add(new NULL_EFFECT());
    Add(Cut());
    seq->Play(0, true);
    ASSERT_NE(seq->CurrentEffect(), nullptr);
    EXPECT_FALSE(sequence_lets_pause_key_through());
    EXPECT_FALSE(pause_key_during_play()) << "an event plays";
    EXPECT_EQ(frame->state, PS_MACRO);
    Drive();
    ASSERT_FALSE(seq->IsPlaying());

    EXPECT_TRUE(pause_key_during_play());
    EXPECT_EQ(frame->state, PS_PAUSE);
    EXPECT_TRUE(pause_key_during_play());
    EXPECT_EQ(frame->state, PS_MACRO);
}
// A run holds the screen saver off from start to end; where no service answers it plays
// all the same and lets nothing go.
TEST_F(SeqPlaybackTest, ARunHoldsTheScreenSaverOffUntilItEnds)
{
    struct CASE {
        bool service;
        int inhibits;
        int uninhibits;
    };
    for (const CASE& c : {CASE{true, 1, 1}, CASE{false, 1, 0}}) {
        SCOPED_TRACE(c.service ? "with a service" : "without one");
        int inhibits = 0;
        std::vector<uint32_t> let_go;
        SCREEN_SAVER_HOOKS hooks;
        hooks.inhibit = [&](const QString&, const QString& reason, QString* error) -> std::optional<uint32_t> {
            ++inhibits;
            EXPECT_FALSE(reason.isEmpty());
            if (c.service)
                return 77u;
            *error = QStringLiteral("no session bus");
            return std::nullopt;
        };
        hooks.uninhibit = [&](uint32_t cookie) { let_go.push_back(cookie); };
        struct RESTORE {
            SCREEN_SAVER_HOOKS previous;
            ~RESTORE() { set_screen_saver_hooks(previous); }
        } restore{set_screen_saver_hooks(hooks)};

        seq->Events().RemoveAll();
        Add(Cut());
        Add(Cut());
        seq->Play(0, true);
        ASSERT_TRUE(seq->IsPlaying());
        EXPECT_EQ(screen_saver_held(), c.service);
        Drive();
        EXPECT_FALSE(seq->IsPlaying());
        EXPECT_FALSE(screen_saver_held());
        EXPECT_EQ(inhibits, c.inhibits);
        ASSERT_EQ(int(let_go.size()), c.uninhibits);
        if (c.service)
            EXPECT_EQ(let_go[0], 77u);
    }
}
// The current style was not shown while the windows waited: the end of a run shows it.
TEST_F(SeqPlaybackTest, TheEndOfARunRefreshesTheCurrentStyle)
{
    ktest::LANGUAGE_SCOPE documents(true);
    STYLE_DOC* style = get_style_doc(create_hidden);
    ASSERT_NE(style, nullptr);
    struct COUNTING_VIEW : DOC_VIEW {
        void OnUpdate(DOC_VIEW*, intptr_t, void*) override { ++updates; }
        int updates = 0;
    } view;
    view.AttachDocument(style);
    Add(Cut());
    seq->Play(0, true);
    ASSERT_TRUE(seq->IsPlaying());
    const int before_end = view.updates;
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_GT(view.updates, before_end);
    view.AttachDocument(nullptr);
}
} // namespace
