/*
 * Tests the debug options, their command text and the timing sampler behind the timer command.
 * Commands run as text through the command language, and their effects are seen through hooks that
 * count redraws, reapplied outputs and macro window openings or collect the lines written. Options
 * and sampler are both shared by the whole program, so the fixture resets them before each test
 * and puts a hand-moved clock under the sampler. Options tests go from creation through round trip
 * and editing to replacement; sampler tests go from filters through the ring of slots to the
 * report.
 */
#include "klang/debug_options.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "core/rescalable.h"
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/sysvar.h"
#include "support/language_support.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace
{
// These globals are what the hooks installed in SetUp write to. SetUp empties them, so a test can
// check totals without allowing for earlier ones.
QStringList g_shown;
QStringList g_learned;
int g_redraws = 0;
int g_reapplies = 0;
int g_macro_window_shown = 0;

// A counter the tests move by hand: one tick is one microsecond.
int64_t g_ticks = 0;
int64_t fake_counter()
{
    return g_ticks;
}

// An exception without text comes back as "(error)", so an empty result means that nothing was
// thrown. Only DIVUD_EXCEPTION is caught; another type goes on to the test framework.
QString raised(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DIVUD_EXCEPTION& e) {
        return e.Text().isEmpty() ? QStringLiteral("(error)") : e.Text();
    }
    return QString();
}

class DebugOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Options another test of this program left installed would be taken for this
        // test's: the test starts without any.
        reset_debug_options();
        g_shown.clear();
        g_learned.clear();
        g_redraws = g_reapplies = g_macro_window_shown = 0;
        g_ticks = 0;
        // The hooks are saved before being replaced, and the test's set starts as a copy, so only
        // the message box and the status text are redirected and the other entries stay as they
        // were.
        saved_ui = error_ui_hooks();
        ERROR_UI_HOOKS ui = saved_ui;
        ui.message_box = [](const QString& text, int) { g_shown << text; };
        ui.status_text = [](const QString& text) { g_shown << text; };
        set_error_ui_hooks(ui);
        install_kframe_error_hooks();
        start_command_language();
        install_debug_options_hooks();
        // The registry hooks are read after the language has started and the debug options hooks
        // are in, so entries made by those steps are kept. Only learn_line and recording are
        // replaced.
        COMMAND_REGISTRY_HOOKS registry = command_registry_hooks();
        registry.learn_line = [](const QString& line) { g_learned << line; };
        registry.recording = [] { return false; };
        set_command_registry_hooks(registry);
        DEBUG_OPTIONS_HOOKS hooks;
        hooks.redraw_title_documents = [] { ++g_redraws; };
        hooks.reapply_outputs = [] { ++g_reapplies; };
        hooks.show_macro_window = [] { ++g_macro_window_shown; };
        set_debug_options_hooks(hooks);
        // The second argument is ticks per second: at 1000000, moving g_ticks by 2500 means 2.5
        // ms.
        timer_sampler().SetCounter(fake_counter, 1000000);
        // Disable acts on the filters and Clear on the samples taken, so both are needed to keep
        // one test's sampler state out of the next.
        timer_sampler().Disable();
        timer_sampler().Clear();
    }
    void TearDown() override
    {
        // The options go first, while the counting hooks are still in place, and the language
        // state is reset before the language is stopped. The error hooks come back after that, so
        // errors raised during the shutdown still go to the test's lists.
        reset_debug_options();
        set_debug_options_hooks(DEBUG_OPTIONS_HOOKS());
        timer_sampler().SetCounter(nullptr, 1000000000);
        ktest::reset_language_state();   // a refused statement leaves its frames
        stop_command_language();
        set_error_ui_hooks(saved_ui);
        KOBJ::FreeTempList();
    }

    // The result is null when the command's value is not an object, so callers that cast it must
    // check before reading from it.
    static KOBJ* run_for_object(const QString& text) { return k_object_or_null(*execute_command_text(text)); }

    ERROR_UI_HOOKS saved_ui;
};
} // namespace

// ---------------------------------------------------------------------------------------
// The options object

TEST_F(DebugOptionsTest, FirstUseMakesTheDefaultsAndTheVariableReadsThem)
{
    // current_debug_options only looks, whereas GetDebugOptions makes the object when there is
    // none. The null check therefore has to come before the first GetDebugOptions call.
    EXPECT_EQ(current_debug_options(), nullptr);
    DEBUG_OPTIONS* options = GetDebugOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(GetDebugOptions(), options);
    EXPECT_EQ(run_for_object("@debug_options"), options);

    const DEBUG_OPTIONS defaults;
    EXPECT_TRUE(options->IsEquivalent(&defaults));
    EXPECT_EQ(options->idle_slice, 50);
    EXPECT_EQ(options->read_timeout, 1000);
    EXPECT_EQ(options->double_buffer, 1);
    EXPECT_EQ(options->wire, DEBUG_OPTIONS::wire_sometimes);
    EXPECT_EQ(g_redraws + g_reapplies, 0);   // the first installation applies nothing
}

TEST_F(DebugOptionsTest, CommandTextRoundTripsEveryValueInParameterOrder)
{
    // The two glyph-manager flags are the fifth and sixth parameters, but the last fields.
    KPTR<DEBUG_OPTIONS> made(dynamic_cast<DEBUG_OPTIONS*>(
        run_for_object("debug_options 1 1 20 300 1 0 1 1 0 1 0 0 never 64 0 1")));
    // dynamic_cast gives null for no object as well as for an object of another class, and ASSERT
    // stops before the reads below go through it.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->ugly, 1);
    EXPECT_EQ(made->wire_over, 1);
    EXPECT_EQ(made->idle_slice, 20);
    EXPECT_EQ(made->read_timeout, 300);
    // The first four values, 1 1 20 300, fill ugly to read_timeout; the next two, 1 0, go to the
    // glyph-manager flags; and fastread starts at the seventh value.
    EXPECT_EQ(made->gm_trace, 1);
    EXPECT_EQ(made->gm_sanity, 0);
    EXPECT_EQ(made->fastread, 1);
    EXPECT_EQ(made->tvres, 1);
    EXPECT_EQ(made->double_buffer, 0);
    EXPECT_EQ(made->render_onboard, 1);
    EXPECT_EQ(made->alpha, 0);
    EXPECT_EQ(made->desktop, 0);
    EXPECT_EQ(made->wire, DEBUG_OPTIONS::wire_never);
    EXPECT_EQ(made->cache_size, 64);
    EXPECT_EQ(made->markers, 0);
    EXPECT_EQ(made->prompt_if_converting, 1);
    EXPECT_EQ(current_debug_options(), nullptr);   // the command does not install

    const QString text = cmd_obj2str(made.get(), 0);
    KPTR<DEBUG_OPTIONS> again(dynamic_cast<DEBUG_OPTIONS*>(run_for_object(text)));
    ASSERT_TRUE(again) << text.toStdString();
    EXPECT_TRUE(again->IsEquivalent(made.get())) << text.toStdString();
    // The defaults differ from the made options, for instance in idle_slice (50 against 20), so
    // this shows that IsEquivalent can also say no. It must follow the null check above, as
    // GetDebugOptions installs an object.
    EXPECT_FALSE(again->IsEquivalent(GetDebugOptions()));
}

TEST_F(DebugOptionsTest, EditingTheCurrentOptionsAppliesEachChangeAtOnce)
{
    DEBUG_OPTIONS* options = GetDebugOptions();
    struct CASE {
        const char* edit;
        int redraws;
        int reapplies;
    };
    // Changes to wire and wire_over redraw the title documents; tvres, double_buffer, alpha and
    // render_onboard reapply the outputs; idle_slice and markers do neither. The edits add up on
    // one object, so a new case must name a value that differs from the one then in force.
    const CASE cases[] = {
        {"idle_slice=20", 0, 0},   {"wire=always", 1, 0}, {"wire_over=1", 1, 0},   {"tvres=1", 0, 1},
        {"double_buffer=0", 0, 1}, {"alpha=0", 0, 1},     {"render_onboard=1", 0, 1}, {"markers=0", 0, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.edit);
        g_redraws = g_reapplies = 0;
        execute_command_text(QStringLiteral("edit @debug_options ") + QString::fromLatin1(c.edit));
        EXPECT_EQ(g_redraws, c.redraws);
        EXPECT_EQ(g_reapplies, c.reapplies);
        EXPECT_EQ(GetDebugOptions(), options);   // edited in place
    }
    // The readers see the new values through the same object.
    EXPECT_EQ(GetDebugOptions()->idle_slice, 20);
    EXPECT_EQ(GetDebugOptions()->wire, DEBUG_OPTIONS::wire_always);
    EXPECT_EQ(GetDebugOptions()->markers, 0);
}

TEST_F(DebugOptionsTest, AssignmentInstallsOnlyDebugOptions)
{
    DEBUG_OPTIONS* first = GetDebugOptions();
    // Two fields change in one assignment, and each kind of effect is still expected exactly once.
    // After the replacement, first serves only as an address to compare; nothing is read through
    // it.
    execute_command_text("@debug_options = (debug_options wire=never alpha=0)");
    DEBUG_OPTIONS* second = GetDebugOptions();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->wire, DEBUG_OPTIONS::wire_never);
    EXPECT_EQ(g_redraws, 1);
    EXPECT_EQ(g_reapplies, 1);
    EXPECT_EQ(run_for_object("@debug_options"), second);

    // A point is an object too, but of the wrong class: the assignment must raise an error and
    // leave the options installed before it in place.
    EXPECT_FALSE(raised([] { execute_command_text("@debug_options = (point 1. 2.)"); }).isEmpty());
    EXPECT_EQ(GetDebugOptions(), second);
}

// ---------------------------------------------------------------------------------------
// The sampler

TEST_F(DebugOptionsTest, SamplingFollowsTheFilters)
{
    TIMER_SAMPLER& sampler = timer_sampler();
    struct CASE {
        const char* name;
        std::function<void()> setup;
        int id;
        bool taken;
    };
    // The cases share one sampler and run in order, so each setup states the filters it relies on.
    // The effect filter lets id 1 through and refuses id 2.
    const CASE cases[] = {
        {"no filter", [&] { sampler.Disable(); }, 1, false},
        {"enable 7, id 1", [&] { sampler.Enable(7); }, 1, false},
        {"enable 7, id 7", [&] { sampler.Enable(7); }, 7, true},
        {"effect, id 1", [&] { sampler.Disable(); sampler.EnableEffect(); }, 1, true},
        {"effect, id 2", [&] { sampler.Disable(); sampler.EnableEffect(); }, 2, false},
        {"disabled after enable", [&] { sampler.Enable(7); sampler.Disable(); }, 7, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        sampler.Clear();
        c.setup();
        sampler.Sample("x", c.id);
        // The test is for more than zero rather than for one, because the first sample after a
        // Clear counts as two.
        EXPECT_EQ(sampler.SampleCount() > 0, c.taken);
    }
}

TEST_F(DebugOptionsTest, FirstSampleFillsTwoSlotsAndTheRingWrapsToSlotZero)
{
    TIMER_SAMPLER& sampler = timer_sampler();
    sampler.Enable(3);
    g_ticks = 100;
    sampler.Sample("first", 3);
    EXPECT_EQ(sampler.Label(0), "first");
    EXPECT_EQ(sampler.Label(1), "first");
    EXPECT_EQ(sampler.Reading(1), 100);
    EXPECT_EQ(sampler.SampleCount(), 2);
    g_ticks = 150;
    sampler.Sample("second", 3);
    EXPECT_EQ(sampler.Label(2), "second");

    // Fill up to the last slot; the next sample lands in slot 0 and slot 1 again.
    for (int i = 3; i < TIMER_SAMPLER::slot_count; ++i)
        sampler.Sample(QString::number(i), 3);
    EXPECT_EQ(sampler.Label(TIMER_SAMPLER::slot_count - 1), QString::number(TIMER_SAMPLER::slot_count - 1));
    g_ticks = 999;
    // With the last slot filled, the ring starts over as it did at first: this one sample is
    // written to slots 0 and 1, and the next goes to slot 2.
    sampler.Sample("wrapped", 3);
    EXPECT_EQ(sampler.Label(0), "wrapped");
    EXPECT_EQ(sampler.Label(1), "wrapped");
    EXPECT_EQ(sampler.Reading(0), 999);
    sampler.Sample("after", 3);
    EXPECT_EQ(sampler.Label(2), "after");

    // Long runs never overflow the count.
    for (int i = 0; i < 3 * TIMER_SAMPLER::slot_count; ++i)
        sampler.Sample("more", 3);
    // The count may run past slot_count, but even three more rounds of the ring must leave it
    // below twice slot_count plus two.
    EXPECT_LT(sampler.SampleCount(), 2 * TIMER_SAMPLER::slot_count + 2);
}

TEST_F(DebugOptionsTest, TimerCommandSamplesOnlyTheEnabledIdAndDumpWritesTheReport)
{
    execute_command_text("timer enable 7");
    EXPECT_EQ(timer_sampler().TimerFilter(), 7);
    execute_command_text("timer sample 1");   // id 1: not the enabled one
    EXPECT_EQ(timer_sampler().SampleCount(), 0);

    g_ticks = 1000;
    timer_sampler().Sample("start", 7);
    g_ticks = 3500;
    timer_sampler().Sample("middle", 7);
    g_ticks = 13500;
    timer_sampler().Sample("end", 7);

    execute_command_text("timer dump");
    // Rows 1 and 2 are the doubled first sample. The first column is the time since the start and
    // the second the time since the row before: 13500 - 1000 ticks give 12.5ms and 13500 - 3500
    // give 10.0ms. A width of -40 pads the label on the right, and those spaces are part of the
    // comparison.
    const QStringList expected = {
        "Timer resolution: 1.000000 usecs",
        QString("  1)     0.0ms   0.0ms %1").arg("start", -40),
        QString("  2)     0.0ms   0.0ms %1").arg("start", -40),
        QString("  3)     2.5ms   2.5ms %1").arg("middle", -40),
        QString("  4)    12.5ms  10.0ms %1").arg("end", -40),
    };
    EXPECT_EQ(g_learned, expected);
    EXPECT_EQ(g_macro_window_shown, 1);
    EXPECT_EQ(timer_sampler().SampleCount(), 0);   // cleared by the dump
    EXPECT_TRUE(timer_sampler().Label(0).isEmpty());

    // A dump with nothing sampled writes nothing.
    g_learned.clear();
    execute_command_text("timer dump");
    EXPECT_TRUE(g_learned.isEmpty());

    // "effect" takes id 1 only; "sample" labels its samples with the number.
    execute_command_text("timer disable");
    execute_command_text("timer effect");
    // The 5 is only a label: the sample has id 1, so the effect filter takes it, whereas the
    // earlier "timer sample 1" was refused while only id 7 was enabled.
    execute_command_text("timer sample 5");
    EXPECT_EQ(timer_sampler().Label(0), "Sample 5");
    execute_command_text("timer clear");
    EXPECT_EQ(timer_sampler().SampleCount(), 0);
    // Clearing drops the samples but leaves the filters, so sampling can go on without another
    // enable.
    EXPECT_EQ(timer_sampler().EffectFilter(), 1);
}
