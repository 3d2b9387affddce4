// An event's play states, stepped by hand against a sequence of the test's own and an
// injected clock: the order of the states with and without output, the failures that end
// a run (no target, an unreadable graphic, a cancelled load), delays counted in raster
// steps, trigger waits, the tcode in-time adjustment and the end of an idle effect.
#include "effects_fixture.h"

#include "klang/preference.h"
#include "effects/effect_rendering.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "effects/null_effect.h"
#include "effects/trans_effect.h"
#include "klang/macro_player.h"
#include "editviews/titleview/kgen_view.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "pixels/fbuf.h"

#include <atomic>
#include <chrono>
#include <thread>

// Gives a title window an output that shows two graphics, as a roll leaves it.
class KGEN_VIEW_TEST_ACCESS {
public:
    static void SetOutput(KGEN_VIEW& view, MULTI_GRAPHIC* output) { view.m_output = output; }
};

namespace
{
std::atomic<int64_t> g_now{1000};
int64_t test_clock()
{
    return g_now.load();
}

// A sequence with a target and the options and questions the states ask.
class PLAY_SEQUENCE : public TEST_SEQUENCE {
public:
    int LoadEventGraphic(EFFECT*) override { return load_answer; }
    bool HasProgramOutput() override { return output; }
    EFFECT_TARGET* GetTargetBuffer() override { return with_target ? &target : nullptr; }
    void AttachTarget(EFFECT*) override { ++attached; }
    void ShowResult(EFFECT*) override { ++results; }
    bool IgnoresDelays() const override { return ignore_delays; }
    bool IgnoresPauses() const override { return ignore_pauses; }
    // As the document does: a paused sequence pauses no further.
    void Pause() override
    {
        if (paused)
            return;
        paused = true;
        ++pauses;
        reset_trigger_event();
    }
    void Resume() override
    {
        if (!paused)
            return;
        paused = false;
        ++resumes;
    }
    void WaitForTimecode(const TIMECODE_VALUE& time) override { waited_for = time.GetFrames(); }
    EFFECT* CurrentItemEffect() override { return current; }

    int load_answer = 1;
    bool output = true;
    bool with_target = true;
    bool ignore_delays = false;
    bool ignore_pauses = false;
    int attached = 0;
    int results = 0;
    bool paused = false;
    int pauses = 0;
    int resumes = 0;
    int32_t waited_for = -1;
    EFFECT* current = nullptr;
    TEST_TARGET target;
};

class EffectPlaybackTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        g_now = 1000;
        m_previous_clock = set_step_clock(test_clock);
        set_trigger_event();
        MakeSolid(*program, 0xFF0000FF);
        MakeSolid(*preview, 0xFF00FF00);
    }
    void TearDown() override
    {
        set_trigger_event();
        set_intime_adjust(0);
        set_step_clock(m_previous_clock);
        EffectsTest::TearDown();
    }

    // Steps the effect (arming it when it asks) until it finishes, or for the given number
    // of steps (none: until it finishes, a minute at most as a guard against a hang); the
    // states it went through, each once in order.
    static std::vector<int32_t> Walk(EFFECT& effect, int limit = 0)
    {
        std::vector<int32_t> states{effect.GetPlayState()};
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; (limit == 0 || i < limit) && effect.GetPlayStatus() != EFFECT::status_done &&
                        std::chrono::steady_clock::now() < guard;
             ++i) {
            if (effect.GetPlayStatus() == EFFECT::status_unarmed)
                effect.Arm();
            if (effect.PlayStep() == 0)
                break;
            if (states.back() != effect.GetPlayState())
                states.push_back(effect.GetPlayState());
            std::this_thread::yield();
        }
        return states;
    }

    PLAY_SEQUENCE play;

private:
    STEP_CLOCK m_previous_clock = nullptr;
};

TEST_F(EffectPlaybackTest, TheStatesOfAnEventFollowTheirOrder)
{
    struct CASE {
        const char* name;
        bool output;
        std::vector<int32_t> states;
    };
    const CASE cases[] = {
        {"a cut with output loads, sets up, renders, takes the target, starts and runs its job", true,
         {1, 2, 3, 4, 5, 6, 8, 11}},
        {"without output it renders what is pending and only waits", false, {1, 2, 3, 8, 11}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        play.output = c.output;
        KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
        cut->BeginPlayback(&play, 0);
        EXPECT_EQ(cut->GetPlayStatus(), EFFECT::status_busy);
        EXPECT_EQ(Walk(*cut), c.states);
        EXPECT_EQ(cut->GetPlayStatus(), EFFECT::status_done);
        cut->Finish();
        EXPECT_EQ(cut->GetPlayState(), EFFECT::play_idle);
        EXPECT_EQ(cut->GetPlayStatus(), EFFECT::status_idle);
    }
    // The target went to the output once, for the run with output.
    EXPECT_EQ(play.attached, 1);
    EXPECT_EQ(play.results, 1);
}

TEST_F(EffectPlaybackTest, FailuresEndTheEventWithTheirMessage)
{
    struct CASE {
        const char* name;
        int load_answer;
        bool with_target;
        int32_t prompt;
        const char* error;
        int32_t end_state;
    };
    const CASE cases[] = {
        {"no target", 1, false, 1, "Missing target fbuf!", EFFECT::play_idle},
        {"an unreadable graphic, asked to prompt", -2, true, 1, "Error reading '' for cut effect!", EFFECT::play_idle},
        {"an unreadable graphic is skipped otherwise", -2, true, 0, "", EFFECT::play_finished},
        {"a graphic not found is skipped", -1, true, 1, "", EFFECT::play_finished},
        {"a cancelled load", 0, true, 1, "Cancelled during cut effect.", EFFECT::play_idle},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        play.load_answer = c.load_answer;
        play.with_target = c.with_target;
        GetPreferences()->prompt_if_file_components_not_found = c.prompt;
        KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
        cut->BeginPlayback(&play, 0);
        Walk(*cut);
        EXPECT_EQ(cut->GetErrorText().toStdString(), c.error);
        EXPECT_EQ(cut->GetPlayState(), c.end_state);
        cut->Finish();
    }
}

TEST_F(EffectPlaybackTest, ADelayHoldsTheEventForItsRasterSteps)
{
    struct CASE {
        const char* name;
        bool ignore_delays;
        int64_t held_until;
    };
    const CASE cases[] = {{"a delay of 100 waits 100 steps", false, 1100}, {"ignore_delays waits none", true, 1000}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        g_now = 1000;
        play.output = false;
        play.ignore_delays = c.ignore_delays;
        EFFECT_SETTINGS settings;
        settings.control = control_delay;
        settings.delay = 100.9;   // a fraction of a step is dropped
        KPTR<NULL_EFFECT> event(new NULL_EFFECT(settings));
        event->BeginPlayback(&play, 0);
        EXPECT_EQ(event->GetDueTime(), c.held_until);
        Walk(*event, 50);
        EXPECT_EQ(event->GetPlayStatus(), c.ignore_delays ? EFFECT::status_done : EFFECT::status_waiting);
        g_now = 1099;
        Walk(*event, 50);
        EXPECT_EQ(event->GetPlayStatus(), c.ignore_delays ? EFFECT::status_done : EFFECT::status_waiting);
        g_now = 1100;
        Walk(*event, 50);
        EXPECT_EQ(event->GetPlayStatus(), EFFECT::status_done);
        event->Finish();
    }
}

TEST_F(EffectPlaybackTest, APauseWaitsForTheTriggerAndResumesTheSequence)
{
    play.output = false;
    EFFECT_SETTINGS settings;
    settings.control = control_pause;
    KPTR<NULL_EFFECT> event(new NULL_EFFECT(settings));
    event->BeginPlayback(&play, 0);
    Walk(*event, 50);
    EXPECT_EQ(play.pauses, 1);
    EXPECT_TRUE(event->IsWaitingForTrigger());
    EXPECT_EQ(event->GetPlayStatus(), EFFECT::status_waiting);
    set_trigger_event();
    Walk(*event, 50);
    EXPECT_FALSE(event->IsWaitingForTrigger());
    EXPECT_EQ(play.resumes, 1);
    EXPECT_EQ(event->GetPlayStatus(), EFFECT::status_done);
    event->Finish();

    // With ignore_pauses the armed pause still pauses, but nothing waits for the trigger.
    play.ignore_pauses = true;
    play.paused = false;
    KPTR<NULL_EFFECT> ignored(new NULL_EFFECT(settings));
    ignored->BeginPlayback(&play, 0);
    Walk(*ignored, 50);
    EXPECT_EQ(ignored->GetPlayStatus(), EFFECT::status_done);
    ignored->Finish();
}

TEST_F(EffectPlaybackTest, ATcodeEventWaitsForItsInTimePlusTheAdjustment)
{
    set_intime_adjust(-2);
    EFFECT_SETTINGS settings;
    settings.control = control_tcode;
    settings.in_time = TIMECODE_VALUE(300);
    KPTR<NULL_EFFECT> event(new NULL_EFFECT(settings));
    event->BeginPlayback(&play, 0);
    event->Arm();
    EXPECT_EQ(play.waited_for, 298);
    EXPECT_TRUE(event->IsArmed());
    event->Finish();
}

TEST_F(EffectPlaybackTest, FinishingAnIdleEffectWithASequenceLeavesItIdle)
{
    KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
    cut->AttachSequence(&play, 0);
    cut->Finish();
    EXPECT_EQ(cut->GetPlayState(), EFFECT::play_idle);
    EXPECT_TRUE(effect_worker()->IsIdle());
}
} // namespace

namespace
{
TEST_F(EffectPlaybackTest, AnEventWithOutputIsHeldByItsDelayOnceItsJobHasEnded)
{
    EFFECT_SETTINGS settings;
    settings.control = control_delay;
    settings.delay = 100;
    KPTR<CUT_EFFECT> cut(new CUT_EFFECT(settings));
    cut->BeginPlayback(&play, 0);
    // Until the job has ended (a minute at most, against a hang).
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(cut->GetPlayState() == EFFECT::play_run && effect_worker()->IsIdle() && play.target.Fields().size() == 2) &&
           std::chrono::steady_clock::now() < guard) {
        if (cut->GetPlayStatus() == EFFECT::status_unarmed)
            cut->Arm();
        cut->PlayStep();
        std::this_thread::yield();
    }
    Walk(*cut, 50);
    EXPECT_EQ(cut->GetPlayState(), EFFECT::play_run);
    EXPECT_EQ(cut->GetPlayStatus(), EFFECT::status_waiting);
    EXPECT_EQ(play.target.Fields().size(), 2u);   // the cut's two passes are on air
    g_now = 1100;
    Walk(*cut, 50);
    EXPECT_EQ(cut->GetPlayStatus(), EFFECT::status_done);
    cut->Finish();
}
// A pause or a hold holds the event before it goes to air: its job starts only once the
// trigger releases it, while the preview is shown the incoming picture.
TEST_F(EffectPlaybackTest, AnEventWithOutputWaitingForAReleaseStartsItsJobOnlyOnceReleased)
{
    struct CASE {
        const char* name;
        int32_t control;
    };
    const CASE cases[] = {{"pause", control_pause}, {"hold", control_hold}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        play.paused = false;
        play.results = 0;
        const size_t fields_before = play.target.Fields().size();
        EFFECT_SETTINGS settings;
        settings.control = c.control;
        KPTR<CUT_EFFECT> cut(new CUT_EFFECT(settings));
        cut->BeginPlayback(&play, 0);
        // Until it waits for the trigger (a minute at most, against a hang).
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!cut->IsWaitingForTrigger() && cut->GetPlayStatus() != EFFECT::status_done &&
               std::chrono::steady_clock::now() < guard) {
            if (cut->GetPlayStatus() == EFFECT::status_unarmed)
                cut->Arm();
            cut->PlayStep();
            std::this_thread::yield();
        }
        ASSERT_TRUE(cut->IsWaitingForTrigger());
        EXPECT_EQ(play.pauses, int(&c - cases) + 1);
        EXPECT_EQ(play.target.Fields().size(), fields_before) << "a field went to air before the release";
        EXPECT_EQ(play.results, 1) << "the preview was not shown the incoming picture";
        set_trigger_event();
        Walk(*cut);
        EXPECT_EQ(cut->GetPlayStatus(), EFFECT::status_done);
        EXPECT_EQ(play.target.Fields().size(), fields_before + 2);   // the cut's two passes
        EXPECT_FALSE(cut->IsWaitingForTrigger());
        cut->Finish();
    }
}

TEST_F(EffectPlaybackTest, AJobThatEndedBeforeItsFirstRunStepStillShowsItsResult)
{
    play.output = true;
    KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
    cut->BeginPlayback(&play, 0);
    // Up to the run state, its job submitted; then the job ends before any step looks.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (cut->GetPlayState() != EFFECT::play_run && std::chrono::steady_clock::now() < guard) {
        if (cut->GetPlayStatus() == EFFECT::status_unarmed)
            cut->Arm();
        cut->PlayStep();
    }
    ASSERT_EQ(cut->GetPlayState(), EFFECT::play_run);
    // The gate opened as the first run step opens it, and the job done before the step
    // looks: on a fast worker that is what happens between the two.
    effect_worker()->Resume();
    while (!effect_worker()->IsIdle() && std::chrono::steady_clock::now() < guard)
        std::this_thread::yield();
    ASSERT_TRUE(effect_worker()->IsIdle());
    Walk(*cut);
    EXPECT_EQ(cut->GetPlayStatus(), EFFECT::status_done);
    EXPECT_EQ(play.results, 1);
    cut->Finish();
}
} // namespace

namespace
{
// A roll as set-up sees one: it answers where its scroll stands.
class SCROLLED_CUT : public CUT_EFFECT {
public:
    bool GetScrollValue(double& world_top) const override
    {
        world_top = 123.5;
        return true;
    }
};

TEST_F(EffectPlaybackTest, TheProgramGraphicStandsWhereTheRollOfTheCurrentItemStopped)
{
    struct CASE {
        const char* name;
        int current;   // 0 none, 1 the scrolled effect, 2 a plain cut
        double world_top;
    };
    const CASE cases[] = {
        {"the current item scrolled", 1, 123.5},
        {"the current item does not scroll", 2, 0.0},
        {"no current item", 0, 0.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<SCROLLED_CUT> event(new SCROLLED_CUT());
        KPTR<CUT_EFFECT> plain(new CUT_EFFECT());
        play.current = c.current == 1 ? static_cast<EFFECT*>(event.get()) : c.current == 2 ? plain.get() : nullptr;
        event->BeginPlayback(&play, 0);
        Walk(*event, 3);
        ASSERT_EQ(event->GetPlayState(), EFFECT::play_prerender);
        ASSERT_NE(event->GetProgramRendering(), nullptr);
        EXPECT_EQ(event->GetProgramRendering()->world_top, c.world_top);
        event->Finish();
        play.current = nullptr;
    }
}
} // namespace

namespace
{
TEST_F(EffectPlaybackTest, WindowsLeftShowingTwoGraphicsShowOneWhenTheNextEventSetsUp)
{
    struct CASE {
        const char* name;
        bool program_window;   // else the preview window
        int graphics_before;
        int graphics_after;
    };
    const CASE cases[] = {
        {"the program window with two", true, 2, 1},
        {"the preview window with two", false, 2, 1},
        {"a window with one keeps it", true, 1, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KGEN_DOC* document = c.program_window ? program.get() : preview.get();
        KPTR<FBUF> owner(new FBUF(64, 48));
        KPTR<MULTI_GRAPHIC> output(new MULTI_GRAPHIC(owner.get(), c.graphics_before));
        ASSERT_EQ(output->GetGraphicCount(), c.graphics_before);
        // The preferences are in place before a window is made, as in the program.
        ASSERT_NE(GetPreferences(), nullptr);
        {
            KGEN_VIEW view(nullptr);
            document->AddView(&view);
            KGEN_VIEW_TEST_ACCESS::SetOutput(view, output.get());
            KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
            cut->BeginPlayback(&play, 0);
            Walk(*cut, 3);
            EXPECT_EQ(cut->GetPlayState(), EFFECT::play_prerender);
            EXPECT_EQ(output->GetGraphicCount(), c.graphics_after);
            cut->Finish();
            KGEN_VIEW_TEST_ACCESS::SetOutput(view, nullptr);
            document->RemoveView(&view);
        }
    }
}
} // namespace
