// Playing a sequence from its idle work against an injected clock: a run that plays its
// events and ends with the interface and undo given back, a delay that hands the time
// back until it is due, a pause resumed by sequence_resume, a stop event, a run that
// cannot start, and an exception in a step reported once.
#include "seq_fixture.h"

#include "core/errors.h"
#include "effects/null_effect.h"
#include "effects/trans_effect.h"
#include "shell/undoer.h"
#include "support/language_support.h"

namespace
{
// An event whose load throws.
class THROWING_EFFECT : public CUT_EFFECT {
public:
    void AfterGraphicLoaded() override { throw DIVUD_EXCEPTION(QStringLiteral("the graphic broke"), 0); }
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
} // namespace
