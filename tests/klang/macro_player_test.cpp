// The macro player: steps, the working-action grant, the poll answers by state, waits
// parked while the event loop runs, pauses and single steps, cancel, errors, abort, the
// KFILE executor with macro files found by name, and what the status pane shows.
#include "klang/macro_player.h"

#include "core/errors.h"
#include "core/math_builtins.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/macro_files.h"
#include "klang/pgm.h"
#include "support/test_env.h"
#include "support/language_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QStringEncoder>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace
{
// The test commands are plain functions called through the command table and have no access to the
// fixture, so what they record goes into globals. SetUp empties the three lists: notes in the
// order they ran, message box texts and status lines.
QStringList g_calls;
QStringList g_boxes;
QStringList g_status;

// ---- test commands ----

void impl_note(const QString& text)
{
    g_calls << text;
}
// The glue turns argument cells into the typed parameters of the implementation, so the order of
// the cells read here must match the parameter table of the same command.
void glue_note(KVAL* cells, int)
{
    impl_note(k_text(cells[0]));
}

void impl_fail()
{
    // The function passes its own address, the same function that the mp_fail row registers as its
    // implementation.
    k_command_error(impl_fail, "failed on purpose");
}
void glue_fail(KVAL*, int)
{
    impl_fail();
}

void impl_pause(double seconds, int fields, int single)
{
    cmd_pause(seconds, fields, single);
}
void glue_pause(KVAL* cells, int)
{
    impl_pause(k_real(cells[0]), k_int(cells[1]), k_int(cells[2]));
}

void impl_trigger_wait()
{
    // The state to return to is stored before the frame changes to the trigger state. The event is
    // reset so that a signal left over from earlier does not end the new wait at once.
    current_kframe()->return_state = resume_state();
    set_frame_state(PS_TRIGGER);
    reset_trigger_event();
}

void impl_stop()
{
    // The command only sets a request. The frame stays on the stack until the player sees the
    // flag, so the unwinding is done by the player and not in the middle of a command.
    current_kframe()->flags |= KF_ABORT;
}

// The row takes a bare pointer to this table, without a length, so PAR_LAST has to stand on the
// final parameter.
const PARAMETER_TABLE_ENTRY note_params[] = {
    {u"text", u"", PT_TEXT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(), 0, nullptr, nullptr},
};
// All three parameters default to 0, so a plain `mp_pause` becomes cmd_pause(0, 0, 0), the untimed
// pause, and `mp_pause 1` gives one second with no extra fields.
const PARAMETER_TABLE_ENTRY pause_params[] = {
    {u"seconds", u"", PT_REAL | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"fields", u"", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"single_step", u"", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

// The two commands without parameters or glue, mp_trigger_wait and mp_stop, are called through
// their implementation alone. A row that gains parameters needs a glue function to unpack them.
COMMAND_TABLE_ENTRY g_rows[] = {
    {u"mp_note", u"", glue_note, k_implementation(impl_note), note_params, PT_INT | CMD_OWN_RESULT, 0, 0, 0, 0,
     nullptr},
    {u"mp_fail", u"", glue_fail, k_implementation(impl_fail), nullptr, PT_INT | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {u"mp_pause", u"", glue_pause, k_implementation(impl_pause), pause_params, PT_INT | CMD_VALUE | CMD_OWN_RESULT,
     0, 0, 0, 0, nullptr},
    {u"mp_trigger_wait", u"", nullptr, k_implementation(impl_trigger_wait), nullptr,
     PT_INT | CMD_VALUE | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {u"mp_stop", u"", nullptr, k_implementation(impl_stop), nullptr, PT_INT | CMD_VALUE | CMD_OWN_RESULT, 0, 0, 0,
     0, nullptr},
    {},
};

class MacroPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_boxes.clear();
        g_status.clear();
        // The message box and status hooks append to the globals, so tests can check what the user
        // would have been told without a window.
        ktest::install_language_runtime([](const QString& text, int) { g_boxes << text; },
                                        [](const QString& text) { g_status << text; });
        install_macro_player();
        // The host, the grant, the resume state, the trigger and the cancel flag outlive a single
        // test. Each is put back to its idle value here, so a test that stopped halfway cannot
        // decide the result of the next.
        set_macro_player_host({});
        set_step_grant(0);
        set_resume_state(PS_MACRO);
        reset_trigger_event();
        cancel_flag_set(0);

        // The index is built from the test rows before a program is compiled, since the programs
        // name these commands. TearDown destroys it again.
        ktest::rebuild_command_index(g_rows);

        folder = test_root_dir() + "/macros";
        QDir().mkpath(folder);
        add_macro_folder(folder);
    }
    void TearDown() override
    {
        clear_added_macro_folders();
        cancel_flag_set(0);
        ktest::reset_language_state();
        set_macro_player_host({});
        destroy_command_index();
    }

    // A host whose clock is the test's: parked waits end when a test moves clock_ms on,
    // never by the machine's speed.
    MACRO_PLAYER_HOST TestHost()
    {
        MACRO_PLAYER_HOST host;
        // The lambda reads the member on each call, so a test may move clock_ms on after the host
        // has been installed. It holds the fixture's address and must not be used once the fixture
        // is gone.
        host.now_ms = [this] { return clock_ms; };
        return host;
    }

    // Starts text as a program of the mode, left to the player.
    static KFRAME* Start(const QString& text, int mode = PGM_MACRO_EDITOR) { return compile_command(text, mode); }

    // Steps until the bottom frame is current; returns the number of steps taken.
    static int StepToEnd(int limit = 100)
    {
        int steps = 0;
        while (current_kframe() != bottom_kframe() && steps < limit) {
            macro_tick();
            ++steps;
        }
        return steps;
    }

    // A failed ASSERT leaves only this function, and the calling test goes on. The file is closed
    // when the function returns, so its bytes are on disk before the player reads it.
    void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray Utf16WithMark(const QString& text)
    {
        // The byte order mark is written explicitly, because without it nothing at the start of
        // the file would tell its encoding.
        QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        return encoder.encode(text);
    }

    QString folder;
    // The start value is arbitrary but well above zero, so wake times a little in the past, such
    // as now - 5, remain positive.
    int64_t clock_ms = 1000000;
};

// ---- steps ----

TEST_F(MacroPlayerTest, EachStepRunsOneWorkingAction)
{
    Start("mp_note a\nmp_note b\nmp_note c");
    QStringList after_each;
    int steps = 0;
    while (current_kframe() != bottom_kframe() && steps < 20) {
        macro_tick();
        ++steps;
        // A snapshot follows every tick, so two commands run in one step would show as a jump of
        // two commas, as from "a" to "a,b,c".
        after_each << g_calls.join(u',');
    }
    EXPECT_EQ(g_calls, QStringList({"a", "b", "c"}));
    // Every step ran at most one of the commands.
    for (int i = 1; i < after_each.size(); ++i)
        EXPECT_LE(after_each[i].count(u',') - after_each[i - 1].count(u','), 1) << qPrintable(after_each.join(" | "));
    EXPECT_EQ(macro_player_poll(), 0);
    EXPECT_EQ(step_grant(), 0);
}

TEST_F(MacroPlayerTest, BranchesAndEmptyActionsCostNoStep)
{
    // A program of nothing but empty actions and branches, built by hand: a jump over an
    // empty action, a conditional branch on the result, then the end.
    KPTR<KCOMMAND> command(new_program_command(QString(), PGM_MACRO_EDITOR));
    PGM* program = command_pgm(command.get());
    KPTR<ACTION> first(new ACTION(ACTION::NOP, 0));
    KPTR<ACTION> jump(new ACTION(ACTION::BRANCH, 2));
    KPTR<ACTION> skipped(new ACTION(ACTION::NOP, 0));
    KPTR<ACTION> landing(new ACTION(ACTION::NOP, 0));
    KPTR<ACTION> choice(new ACTION(ACTION::BRANCH, 2));
    KPTR<ACTION> last(new ACTION(ACTION::NOP, 0));
    for (ACTION* a : {first.get(), jump.get(), skipped.get(), landing.get(), choice.get(), last.get()})
        program->body->AttachLastChild(a);
    // The jump has the same target in both slots, so it is taken whatever the frame's result is,
    // and it passes over the skipped action. The choice names a target in slot 1 alone, which is
    // why the result is set to 1 further down.
    k_set_object(landing.get(), jump->values[0]);
    k_set_object(landing.get(), jump->values[1]);
    k_set_object(last.get(), choice->values[1]);

    // Calling a program needs an action that carries its command. call_kfunc_action then pushes a
    // frame for it and leaves the running to the player.
    KPTR<ACTION> start(new ACTION(ACTION::KFUNC, 0));
    start->command = command.get();
    call_kfunc_action(start.get());
    KFRAME* frame = current_kframe();
    ASSERT_NE(frame, bottom_kframe());
    k_set_int(1, frame->result);   // what a test before the branch would leave

    macro_tick();
    EXPECT_TRUE(g_boxes.isEmpty()) << qPrintable(g_boxes.join('|'));
    // A null next_action means the actions are used up, but the frame is still on the stack.
    // Popping it is a step of its own, hence the one step counted below.
    EXPECT_EQ(frame->next_action, nullptr) << "the whole program ran in the first step";
    EXPECT_EQ(StepToEnd(), 1) << "the next step only ends the frame";
    EXPECT_EQ(current_kframe(), bottom_kframe());
}

TEST_F(MacroPlayerTest, ACycleOfBranchesStillYieldsTheStep)
{
    KPTR<KCOMMAND> command(new_program_command(QString(), PGM_MACRO_EDITOR));
    PGM* program = command_pgm(command.get());
    KPTR<ACTION> top(new ACTION(ACTION::NOP, 0));
    KPTR<ACTION> back(new ACTION(ACTION::BRANCH, 2));
    program->body->AttachLastChild(top.get());
    program->body->AttachLastChild(back.get());
    // Both slots lead back to the first action, so no result can leave the cycle. Neither action
    // is a working one, so the step has to be limited by something other than the grant.
    k_set_object(top.get(), back->values[0]);
    k_set_object(top.get(), back->values[1]);
    KPTR<ACTION> start(new ACTION(ACTION::KFUNC, 0));
    start->command = command.get();
    call_kfunc_action(start.get());
    KFRAME* frame = current_kframe();
    macro_tick();   // returns instead of spinning for ever
    EXPECT_EQ(current_kframe(), frame);
    EXPECT_NE(frame->next_action, nullptr);
    // Cancel still reaches it.
    cancel_flag_set(1);
    macro_tick();
    EXPECT_EQ(current_kframe(), bottom_kframe());
}

TEST_F(MacroPlayerTest, ControlStatementsRideAlongWithTheirTest)
{
    // The text begins with a test that fails, so its body must be skipped and the program must
    // still reach the line after `end`.
    Start("if 0\nmp_note skipped\nend\nmp_note after");
    StepToEnd();
    EXPECT_EQ(g_calls, QStringList({"after"}));
}

TEST_F(MacroPlayerTest, StateAboveNineIsResetAndCostsOneStep)
{
    KFRAME* frame = Start("mp_note a");
    // The value lies outside the ten player states. The call repairs it to PS_MACRO and answers -1
    // without running an action, so the note appears only in the steps that follow.
    frame->state = 42;
    EXPECT_EQ(run_frame_actions(), -1);
    EXPECT_EQ(frame->state, PS_MACRO);
    EXPECT_TRUE(g_calls.isEmpty());
    StepToEnd();
    EXPECT_EQ(g_calls, QStringList({"a"}));
}

TEST_F(MacroPlayerTest, WorkingActionWaitsForItsSecondPass)
{
    KFRAME* frame = Start("mp_note a");
    // The start's empty action first.
    while (frame->next_action && !(frame->next_action->kind & ACTION_EFFECT))
        ASSERT_EQ(run_frame_actions(), 0);
    // The answer 5 asks for a second pass: the grant is now 1, but the command has not run. do_btn
    // then uses the grant, runs the command and brings the grant back to 0.
    EXPECT_EQ(run_frame_actions(), 5);
    EXPECT_EQ(step_grant(), 1);
    EXPECT_TRUE(g_calls.isEmpty());

    // Met again while its pass is pending: refused.
    try {
        run_frame_actions();
        ADD_FAILURE() << "no error";
    } catch (const DIVUD_EXCEPTION& e) {
        EXPECT_TRUE(e.Text().contains("Unexpected command")) << qPrintable(e.Text());
    }
    do_btn();
    EXPECT_EQ(g_calls, QStringList({"a"}));
    EXPECT_EQ(step_grant(), 0);

    // With no grant outstanding do_btn has nothing it may run, and it raises a program error
    // instead of taking the next action unasked.
    set_step_grant(0);
    try {
        do_btn();
        ADD_FAILURE() << "no error";
    } catch (const DIVUD_EXCEPTION& e) {
        EXPECT_EQ(e.Code(), DIVUD_EXCEPTION::program_error);
        EXPECT_EQ(e.Text(), "do_btn called unexpectedly");
    }
}

// ---- poll answers ----

TEST_F(MacroPlayerTest, PollAnswersByState)
{
    EXPECT_EQ(macro_player_poll(), 0) << "no program";

    MACRO_PLAYER_HOST host = TestHost();
    bool rendered = false;
    bool job = false;
    // The answers are captured by reference, so the test changes them between polls without
    // installing the host again.
    host.documents_rendered = [&](int64_t) { return rendered; };
    host.start_next_job = [&] { return job; };
    set_macro_player_host(host);
    job = true;
    EXPECT_EQ(macro_player_poll(), 1) << "a queued job was started";
    job = false;

    // A bare frame without a program is enough, since the poll looks at the state, the wake time
    // and the flags. The loop can then set each state by hand.
    KFRAME* frame = kframe_push();
    const int64_t now = clock_ms;
    struct CASE {
        const char* name;
        int state;
        int64_t wake;
        int expected;
    };
    // The answer 0 means nothing to do, 1 a step is due, 2 wait for an event, and larger values
    // are milliseconds to sleep. A wait with 1 ms left therefore answers 3, because a plain 1 or 2
    // would be taken for one of the other meanings.
    const CASE cases[] = {
        {"running", PS_MACRO, 0, 1},
        {"paused", PS_PAUSE, 0, 0},
        {"user keys", PS_FUNC, 0, 0},
        {"program keys", PS_KFUNC, 0, 1},
        {"compiling", PS_PLAY, 0, 1},
        {"wait over", PS_WAIT, now - 5, 1},
        {"wait pending", PS_WAIT, now + 60000, 60000},
        {"wait nearly over", PS_WAIT, now + 1, 3},
        {"trigger not set", PS_TRIGGER, 0, 2},
        {"render pending", PS_RENDER, -1, 2},
        {"input, no time-out", PS_INPUT, 0, 2},
        {"input timed out", PS_INPUT, now - 5, 1},
        {"input time-out pending", PS_INPUT, now + 60000, 60000},
        {"unknown state", 77, 0, 1},
    };
    for (const CASE& c : cases) {
        frame->state = c.state;
        frame->wake_time = c.wake;
        EXPECT_EQ(macro_player_poll(), c.expected) << c.name;
    }
    frame->state = PS_TRIGGER;
    // The same two states that answered 2 in the table answer 1 once the trigger is set and once
    // the documents are rendered.
    set_trigger_event();
    EXPECT_EQ(macro_player_poll(), 1);
    frame->state = PS_RENDER;
    rendered = true;
    EXPECT_EQ(macro_player_poll(), 1);

    // An abort request is due in any state.
    frame->state = PS_PAUSE;
    // The paused state alone answered 0 in the table, so the 1 comes from the flag. A paused
    // program could not be stopped if the state were asked first.
    frame->flags |= KF_ABORT;
    EXPECT_EQ(macro_player_poll(), 1);
}

TEST_F(MacroPlayerTest, MessageHoldDelaysOnlyAPlayingProgram)
{
    set_macro_player_host(TestHost());
    macro_hold_after_message(2000);
    EXPECT_EQ(macro_player_poll(), 0) << "nothing plays: no hold";

    Start("mp_note a");
    macro_hold_after_message(60);
    EXPECT_EQ(macro_player_poll(), 60);   // a timed wait: the milliseconds left
    // After 59 of the 60 ms a single millisecond is left, which is answered as 3. One more brings
    // the hold to its end and the answer to 1.
    clock_ms += 59;
    EXPECT_EQ(macro_player_poll(), 3) << "never 2, which would wait for an event";
    clock_ms += 1;
    EXPECT_EQ(macro_player_poll(), 1);
}

TEST_F(MacroPlayerTest, IdlePassPostsWhenDueOrWhenTheRendererIsIdle)
{
    int posted = 0;
    MACRO_PLAYER_HOST host;
    host.post_step_message = [&] { ++posted; };
    set_macro_player_host(host);

    EXPECT_EQ(macro_player_idle(true), 0);
    EXPECT_EQ(posted, 0);
    KFRAME* frame = kframe_push();
    // A trigger wait answers 2 whether or not the renderer is idle, but a step is posted only when
    // it is. A running program answers 1 and gets its step even with the argument false, which
    // raises the count to 2.
    frame->state = PS_TRIGGER;
    EXPECT_EQ(macro_player_idle(false), 2);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(macro_player_idle(true), 2);
    EXPECT_EQ(posted, 1);
    frame->state = PS_MACRO;
    EXPECT_EQ(macro_player_idle(false), 1);
    EXPECT_EQ(posted, 2);
}

// ---- waits ----

TEST_F(MacroPlayerTest, WaitParksTheFrameWhileTheEventLoopRuns)
{
    // Every 20 ms the other timer moves the player's clock 20 ms on, so the wait lasts
    // fifteen of its ticks however busy the machine is. A wait that spun would read the
    // clock thousands of times between two ticks; a parked frame is polled a few times.
    int clock_reads = 0;
    MACRO_PLAYER_HOST host = TestHost();
    host.now_ms = [&] {
        ++clock_reads;
        return clock_ms;
    };
    set_macro_player_host(host);
    Start("mp_note a\nwait 0.3\nmp_note b");
    int ticks = 0;
    QStringList calls_during_ticks;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] {
        ++ticks;
        calls_during_ticks << g_calls.join(u',');
        clock_ms += 20;
    });
    // The wait of 0.3 s takes 300 ms on the player's clock, and 300 / 20 gives the fifteen ticks
    // expected below.
    other.start(20);
    // The 60000 is a limit on the run, so that a player that hangs fails the test. The wait itself
    // ends by clock_ms.
    ASSERT_TRUE(run_macro_player(60000));
    other.stop();
    EXPECT_EQ(g_calls, QStringList({"a", "b"}));
    EXPECT_EQ(current_kframe(), bottom_kframe());
    // The loop served the other timer while the program waited between "a" and "b".
    EXPECT_GE(calls_during_ticks.count("a"), 15) << ticks;
    // The bound grows with the ticks, at 50 clock reads for each. The max keeps it above zero if
    // the timer never fired, so the failure shown is then the missing ticks.
    EXPECT_LT(clock_reads, 50 * std::max(ticks, 1)) << "the wait must not spin";
}

TEST_F(MacroPlayerTest, WaitSetsTheWakeTimeAndStateThree)
{
    set_macro_player_host(TestHost());
    KFRAME* frame = Start("wait 2\nmp_note b");
    // Steps through the start of the program until `wait` has changed the frame's state, so the
    // checks below see the wait just begun.
    while (frame->state == PS_MACRO && current_kframe() == frame)
        macro_tick();
    EXPECT_EQ(frame->state, PS_WAIT);
    EXPECT_EQ(resume_state(), PS_MACRO);
    // The test clock has not moved since the wait began, so the whole 2 s remain and the answer is
    // exactly 2000.
    EXPECT_EQ(macro_player_poll(), 2000);
    EXPECT_EQ(run_frame_actions(), -1) << "not yet";
    // Play/Continue ends a timed wait at once.
    macro_continue();
    EXPECT_EQ(frame->state, PS_MACRO);
    StepToEnd();
    EXPECT_EQ(g_calls, QStringList({"b"}));
}

TEST_F(MacroPlayerTest, WaitRunSynchronouslySleepsInPlace)
{
    QElapsedTimer clock;
    clock.start();
    // Text run this way finishes before the call returns, so the wait has to block here instead of
    // parking a frame. The host set up by the fixture has no test clock, and real time is
    // measured.
    execute_command_text("wait 0.1");
    // The limit is 5 ms below the 100 ms asked for, which allows for timers that fire slightly
    // early.
    EXPECT_GE(clock.elapsed(), 95);
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_EQ(current_kframe()->state, PS_USER);
}

TEST_F(MacroPlayerTest, WaitDurations)
{
    MACRO_PLAYER_HOST host;
    double rate = 50;
    // The rate is captured by reference, so each row sets its own without a new host.
    host.fields_per_second = [&] { return rate; };
    set_macro_player_host(host);
    struct CASE {
        double rate;
        double seconds;
        int fields;
        int64_t ms;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Seconds and fields are added: 0.5 s and 30 fields at 60 per second make 1000 ms. Fractions
    // are cut off, so 30 fields at 59.94, about 500.5 ms, give 500. A rate of zero or less counts
    // as 60, NaN gives 0, and infinities are held at 2 to the power 40, with their sign.
    const CASE cases[] = {
        {50, 0, 30, 600},      {60, 1, 0, 1000},          {59.94, 0, 30, 500},    {60, 0.0015, 0, 1},
        {60, -1, 0, -1000},    {60, 0.5, 30, 1000},       {0, 0, 60, 1000},       {-5, 0, 60, 1000},
        {60, nan, 0, 0},       {60, inf, 0, 1099511627776}, {60, -inf, 0, -1099511627776},
    };
    for (const CASE& c : cases) {
        rate = c.rate;
        EXPECT_EQ(wait_milliseconds(c.seconds, c.fields), c.ms) << c.rate << " " << c.seconds << " " << c.fields;
    }
}

// ---- pause, single step, trigger ----

TEST_F(MacroPlayerTest, PauseAndSingleStep)
{
    KFRAME* frame = Start("mp_note a\nmp_pause\nmp_note b\nmp_note c\nmp_note d");
    // The run counts as successful when the program pauses and not only when it ends, since an
    // untimed pause leaves the player nothing to do until the user acts.
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"a"}));
    EXPECT_EQ(frame->state, PS_PAUSE);
    EXPECT_EQ(player_state_name(player_display_state()), "PAUSE");

    // Play/Continue runs one working action and pauses again.
    macro_continue();
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"a", "b"}));
    EXPECT_EQ(frame->state, PS_PAUSE);

    // `pause` while paused ends the pause for good.
    cmd_pause(0, 0, 0);
    EXPECT_EQ(frame->state, PS_MACRO);
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(current_kframe(), bottom_kframe());
}

TEST_F(MacroPlayerTest, TimedPauseCountsFieldsThenSingleSteps)
{
    MACRO_PLAYER_HOST host = TestHost();
    host.fields_per_second = [] { return 60.0; };
    set_macro_player_host(host);
    KFRAME* frame = Start("mp_pause 1\nmp_note a\nmp_note b");
    while (frame->state == PS_MACRO && current_kframe() == frame)
        macro_tick();
    EXPECT_EQ(frame->state, PS_WAIT);
    // The length is kept in fields, 1 s at 60 per second, so that the same pause can be repeated
    // after each single step.
    EXPECT_EQ(frame->step_fields, 60);
    EXPECT_TRUE(frame->flags & KF_PAUSE_WAIT);
    EXPECT_EQ(macro_player_poll(), 1000);

    // Its end puts the program into single-step mode.
    clock_ms += 1000;
    EXPECT_EQ(run_frame_actions(), -1);
    EXPECT_EQ(frame->state, PS_MACRO);
    EXPECT_TRUE(frame->flags & KF_SINGLE_STEP);
    EXPECT_FALSE(frame->flags & KF_PAUSE_WAIT);
    macro_tick();
    EXPECT_EQ(g_calls, QStringList({"a"}));
    EXPECT_EQ(frame->state, PS_WAIT) << "paused again for the same fields";
    EXPECT_EQ(frame->step_fields, 60);
}

TEST_F(MacroPlayerTest, TriggerWaitEndsWhenTheEventIsSet)
{
    KFRAME* frame = Start("mp_trigger_wait\nmp_note a");
    while (frame->state == PS_MACRO && current_kframe() == frame)
        macro_tick();
    EXPECT_EQ(frame->state, PS_TRIGGER);
    // Returns false because the 50 ms run out while the trigger is still unset. The frame must be
    // left waiting and not be treated as failed.
    EXPECT_FALSE(run_macro_player(50)) << "still waiting";
    EXPECT_EQ(frame->state, PS_TRIGGER);
    EXPECT_EQ(macro_player_poll(), 2);
    set_trigger_event();
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"a"}));

    // Play/Continue ends a trigger wait too, and signals the event.
    frame = Start("mp_trigger_wait\nmp_note b");
    while (frame->state == PS_MACRO && current_kframe() == frame)
        macro_tick();
    ASSERT_EQ(frame->state, PS_TRIGGER);
    EXPECT_FALSE(trigger_signalled());
    // The wait reset the event when it began, so the signal found afterwards comes from Continue.
    macro_continue();
    EXPECT_TRUE(trigger_signalled());
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"a", "b"}));
}

TEST_F(MacroPlayerTest, WithNobodyAtTheScreenThePausesGoOnAndATriggerThatCannotComeFails)
{
    bool source_live = false;
    MACRO_PLAYER_HOST host;
    host.nobody_at_screen = [] { return true; };
    host.trigger_source_live = [&source_live] { return source_live; };
    set_macro_player_host(host);

    // The poll answers a paused program and one waiting for the user's keys at once.
    KFRAME* frame = kframe_push();
    // With a user present these two states answer 0 and would wait for keys that nobody can press.
    for (const int state : {int(PS_PAUSE), int(PS_FUNC)}) {
        frame->state = state;
        EXPECT_EQ(macro_player_poll(), 1) << state;
    }
    frame->state = PS_TRIGGER;
    EXPECT_EQ(macro_player_poll(), 1) << "nothing can set the trigger";
    source_live = true;
    EXPECT_EQ(macro_player_poll(), 2) << "a live source may set it";
    source_live = false;
    // The frame pushed by hand has no program to end it. Left on the stack, it would keep the next
    // program from returning to the bottom frame.
    kframe_pop();

    // An untimed pause goes on as Continue would; the run ends.
    Start("mp_note a\nmp_pause\nmp_note b");
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"a", "b"}));
    EXPECT_EQ(current_kframe(), bottom_kframe());

    // A trigger wait with a live source waits; without one it is an error that ends the program.
    g_calls.clear();
    // The source is live while the wait begins and is switched off afterwards, so the error comes
    // from a wait already under way.
    source_live = true;
    KFRAME* waiting = Start("mp_trigger_wait\nmp_note c");
    while (waiting->state == PS_MACRO && current_kframe() == waiting)
        macro_tick();
    EXPECT_EQ(waiting->state, PS_TRIGGER);
    source_live = false;
    EXPECT_EQ(macro_player_poll(), 1);
    // run_frame_actions is called directly so that the exception reaches the test. That leaves the
    // frames in place, and error_unwind has to clear them before the stack is checked.
    EXPECT_THROW(run_frame_actions(), DIVUD_EXCEPTION);
    EXPECT_TRUE(g_calls.isEmpty());
    error_unwind(0);
    EXPECT_EQ(current_kframe(), bottom_kframe());
    set_macro_player_host({});
}

TEST_F(MacroPlayerTest, ContinueWithNothingPausedPlaysTheEditorOrNothing)
{
    // The default host has no play_macro_editor function, so this first call must do nothing at
    // all. The second host counts the calls.
    macro_continue();
    EXPECT_EQ(current_kframe(), bottom_kframe());
    int played = 0;
    MACRO_PLAYER_HOST host;
    host.play_macro_editor = [&] { ++played; };
    set_macro_player_host(host);
    macro_continue();
    EXPECT_EQ(played, 1);
}

// ---- cancel, errors, abort ----

TEST_F(MacroPlayerTest, CancelStopsThePlayingProgram)
{
    KFRAME* frame = Start("mp_note a\nwait 30\nmp_note b");
    while (frame->state != PS_WAIT && current_kframe() == frame)
        macro_tick();
    ASSERT_EQ(frame->state, PS_WAIT);
    // The flag is set while the program is parked with 30 s to go, so the cancel has to be noticed
    // before the wait time is considered. macro_step answers 3 for it.
    cancel_flag_set(1);
    EXPECT_EQ(macro_step(), 3);
    macro_tick();
    // The flag is cleared once it has been acted on, otherwise the next program started would be
    // cancelled too.
    EXPECT_EQ(cancel_flag_get(), 0);
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_TRUE(g_status.contains("Playback Cancelled")) << qPrintable(g_status.join('|'));
    EXPECT_EQ(g_calls, QStringList({"a"}));
}

TEST_F(MacroPlayerTest, ErrorStopsTheProgramUnlessItsExitOptionSaysCancel)
{
    Start("mp_note a\nmp_fail\nmp_note b");
    int reported = 0;
    MACRO_PLAYER_HOST host;
    host.report_exception = [&](const QString&, int code) {
        // Errors raised through k_command_error arrive with code 0.
        EXPECT_EQ(code, 0);
        ++reported;
    };
    set_macro_player_host(host);
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"a"}));
    EXPECT_EQ(reported, 1);
    ASSERT_EQ(g_boxes.size(), 1);
    EXPECT_TRUE(g_boxes[0].contains("failed on purpose")) << qPrintable(g_boxes[0]);

    KFRAME* frame = Start("mp_note c\nmp_fail\nmp_note d");
    // With this exit option the error is still reported, which makes the count 2, but the program
    // goes on with its next line and notes d.
    frame->SetExitOption(KF_EXIT_CANCEL);
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"a", "c", "d"}));
    EXPECT_EQ(reported, 2);
}

TEST_F(MacroPlayerTest, AbortPopsToAnEndFrameOrThroughARemoteOne)
{
    // A frame whose exit option is "end" stops the unwinding; the program there goes on.
    KFRAME* outer = Start("mp_note outer");
    // The outer program is started first and lies under the one that stops, so it has run nothing
    // yet. The abort pops the upper frame and ends here, which is why "outer" is noted after "x".
    outer->SetExitOption(KF_EXIT_END);
    outer->flags |= KF_LOCAL_OPTION;
    Start("mp_note x\nmp_stop\nmp_note never");
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"x", "outer"}));

    // A remote frame is popped and stops it.
    g_calls.clear();
    KFRAME* below = Start("mp_note below");
    // The stack is now below, the remote frame, and the stopping program on top. The abort takes
    // the upper two, and the flag must not be handed down to the frame they leave.
    KFRAME* remote = kframe_push();
    remote->flags |= KF_QUIET;
    Start("mp_stop\nmp_note never");
    // The loop asks the stack about the pointer and does not read the frame, which is gone after
    // the last pass.
    while (kframe_on_stack(remote))
        macro_tick();
    EXPECT_EQ(current_kframe(), below);
    EXPECT_FALSE(below->flags & KF_ABORT);
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"below"}));
}

// The host hears of a program's end once, after the step that ended it: at its last line,
// at a stop (`exit`) or a cancel; not when an error stopped it (that is reported), not
// while a program called by it or a wait still runs, and not for a step with nothing
// running.
TEST_F(MacroPlayerTest, TheHostHearsOfAProgramsEndAfterTheStepThatEndedIt)
{
    // The stop inside the loop must leave the whole program and not just the loop. In the error
    // row the two counts change places: no end is told and one error is reported.
    const struct {
        const char* name;
        const char* text;
        bool cancel;   // cancelled in its wait
        int ended;     // times the host heard of the end
        int reported;  // errors reported
    } cases[] = {
        {"its last line", "mp_note a\nmp_note b", false, 1, 0},
        {"a stop", "mp_note a\nmp_stop\nmp_note never", false, 1, 0},
        {"a stop in a loop", "for $i=1 $i<=3 $i+=1\n    mp_stop\nend\nmp_note never", false, 1, 0},
        {"a cancel", "mp_note a\nwait 30\nmp_note never", true, 1, 0},
        {"an error", "mp_note a\nmp_fail\nmp_note never", false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ended = 0;
        int reported = 0;
        bool running_when_told = false;
        MACRO_PLAYER_HOST host = TestHost();
        host.program_ended = [&] {
            ++ended;
            // Recorded at the moment of the call, so the check below proves that the frame was
            // already popped when the host was told. A host that starts its next program from here
            // would find the stack free.
            running_when_told = current_kframe() != bottom_kframe();
        };
        host.report_exception = [&](const QString&, int) { ++reported; };
        set_macro_player_host(host);
        KFRAME* frame = Start(QString::fromLatin1(c.text));
        if (c.cancel) {
            while (frame->state != PS_WAIT && current_kframe() == frame)
                macro_tick();
            ASSERT_EQ(frame->state, PS_WAIT);
            EXPECT_EQ(ended, 0) << "told while the program waits";
            cancel_flag_set(1);
        }
        StepToEnd();
        ASSERT_EQ(current_kframe(), bottom_kframe());
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(reported, c.reported);
        EXPECT_FALSE(running_when_told);
        EXPECT_FALSE(g_calls.contains("never")) << qPrintable(g_calls.join('|'));
        // A step with nothing running ends nothing.
        macro_tick();
        EXPECT_EQ(ended, c.ended);
        // The list is emptied between rows, so that one program's notes are not found in the check
        // of the next.
        g_calls.clear();
    }
}

// ---- macro files ----

TEST_F(MacroPlayerTest, UnknownNameIsNotFound)
{
    // The name is looked up when its line is reached and not when the text is compiled, so "a" is
    // noted before the error stops the program.
    Start("mp_note a\nno_such_macro 1 2\nmp_note b");
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"a"}));
    ASSERT_EQ(g_boxes.size(), 1);
    EXPECT_TRUE(g_boxes[0].contains("Command 'no_such_macro' not found")) << qPrintable(g_boxes[0]);
    EXPECT_EQ(play_macro_file("no_such_macro"), 0);
    EXPECT_EQ(g_boxes.size(), 1) << "play_macro_file fails silently";
}

TEST_F(MacroPlayerTest, MacroFilesRunAsCommandsInAnyEncoding)
{
    const QString body = QStringLiteral("mp_note \"caf\u00e9 1\"\r\nmp_note two\r\n");
    // The accented letter becomes the single byte E9 followed by a blank, which is not valid
    // UTF-8, so the reader has to fall back to the one-byte encoding. The UTF-8 file below has no
    // mark and must be recognised by its content.
    WriteFile("plain.mcr", body.toLatin1());   // Windows-1252 for these characters
    WriteFile("wide.mcr", Utf16WithMark(body));
    WriteFile("utf8.mcr", body.toUtf8());
    // A macro file is found with or without its extension, and the three files must give the same
    // two notes each.
    Start("plain\nwide\nutf8.mcr\nmp_note end");
    ASSERT_TRUE(run_macro_player(60000));
    const QString first = QStringLiteral("caf\u00e9 1");
    EXPECT_EQ(g_calls, QStringList({first, "two", first, "two", first, "two", "end"}));
    EXPECT_TRUE(g_boxes.isEmpty()) << qPrintable(g_boxes.join('|'));
}

TEST_F(MacroPlayerTest, MacroFileCalledRepeatedlyIsReadEachTimeUnlessNoswap)
{
    WriteFile("again.mcr", "mp_note first\n");
    Start("loop 3\nagain\nend");
    KFRAME* frame = current_kframe();
    // After the first call, the file changes: each call reads it again.
    while (g_calls.isEmpty() && kframe_on_stack(frame))
        macro_tick();
    WriteFile("again.mcr", "mp_note later\n");
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"first", "later", "later"}));

    g_calls.clear();
    // With `noswap` in the file the text read first stays in use, so all three calls note "first"
    // although the file on disk has changed.
    WriteFile("kept.mcr", "noswap\nmp_note first\n");
    Start("loop 3\nkept\nend");
    frame = current_kframe();
    while (g_calls.isEmpty() && kframe_on_stack(frame))
        macro_tick();
    WriteFile("kept.mcr", "noswap\nmp_note later\n");
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"first", "first", "first"}));
    EXPECT_TRUE(g_boxes.isEmpty()) << qPrintable(g_boxes.join('|'));
}

TEST_F(MacroPlayerTest, PlayMacroFileStartsItForThePlayer)
{
    WriteFile("demo.mcr", "mp_note one\nwait 0.05\nmp_note two\n");
    // The answer 1 means that the file was found and compiled and its frame pushed. The notes come
    // only with the player's steps.
    EXPECT_EQ(play_macro_file("demo"), 1);
    EXPECT_TRUE(g_calls.isEmpty()) << "nothing runs before the player steps";
    EXPECT_EQ(player_state_name(player_display_state()), "Macro");
    EXPECT_EQ(running_program_name(), "demo");
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"one", "two"}));
    EXPECT_EQ(player_display_state(), PS_USER);

    // A file that does not compile: reported, nothing left on the stack.
    WriteFile("broken.mcr", "mp_note (\n");
    // The open bracket is a compile error. It answers 0 like an unknown name but does show a
    // message, so there is one box.
    EXPECT_EQ(play_macro_file("broken"), 0);
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_EQ(g_boxes.size(), 1);
}

TEST_F(MacroPlayerTest, MacroFileRunsToItsEndInsideSynchronousText)
{
    WriteFile("inner.mcr", "mp_note one\nwait 0.05\nmp_note two\n");
    QElapsedTimer clock;
    clock.start();
    // The called file must be finished, its wait included, before the line after it runs, so
    // "after" comes last in the list.
    execute_command_text("mp_note before\ninner\nmp_note after");
    EXPECT_GE(clock.elapsed(), 45) << "the wait slept in place";
    EXPECT_EQ(g_calls, QStringList({"before", "one", "two", "after"}));
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_TRUE(g_boxes.isEmpty()) << qPrintable(g_boxes.join('|'));
}

TEST_F(MacroPlayerTest, MacroFileOpenInTheEditorRunsTheEditedText)
{
    WriteFile("edited.mcr", "mp_note saved\n");
    static QString s_path;
    s_path = QDir(folder).filePath("edited.mcr");
    // Starts from the hooks in force and replaces one of them, so the others keep working during
    // the test.
    MACRO_FILE_HOOKS hooks = macro_file_hooks();
    hooks.editor_document = [](const QString& path, QString* text) {
        // Comparing QFileInfo objects asks whether both paths mean the same file, so a different
        // spelling of the path still matches.
        if (QFileInfo(path) != QFileInfo(s_path))
            return false;
        // The text pointer may be null, when the caller asks only whether the file is open in the
        // editor.
        if (text)
            *text = QStringLiteral("mp_note unsaved");
        return true;
    };
    set_macro_file_hooks(hooks);
    EXPECT_EQ(play_macro_file("edited"), 1);
    ASSERT_TRUE(run_macro_player(60000));
    set_macro_file_hooks({});
    EXPECT_EQ(g_calls, QStringList({"unsaved"}));
}

// ---- the status pane ----

TEST_F(MacroPlayerTest, StatusPaneNamesVisiblePrograms)
{
    EXPECT_EQ(player_state_name(player_display_state()), "User ");
    EXPECT_EQ(running_program_name(), "");
    // The names are indexed by state number and padded to five characters. A state added or moved
    // must keep this order.
    const QStringList names = {"User ", "Macro", "PAUSE", "WAIT ", "TRIG ", "FUNC ", "KFUNC", "PLAY ", "Rendr",
                               "Input"};
    for (int state = 0; state < player_state_count; ++state)
        EXPECT_EQ(player_state_name(state), names[state]);

    // A command-bar line is not a program the user sees.
    Start("mp_note a", PGM_COMMAND_BAR);
    EXPECT_EQ(player_display_state(), PS_USER);
    EXPECT_EQ(running_program_name(), "");
    // The program was started but not stepped, so its frame is taken off by hand before the next
    // case.
    kframe_pop_to(bottom_kframe());

    // A hidden K file neither.
    WriteFile("__hidden.mcr", "mp_note a\n");
    ASSERT_EQ(play_macro_file("__hidden"), 1);
    EXPECT_EQ(player_display_state(), PS_USER);
    kframe_pop_to(bottom_kframe());

    // The macro editor's text is.
    KFRAME* frame = Start("mp_note a", PGM_MACRO_EDITOR);
    EXPECT_EQ(player_display_state(), PS_MACRO);
    frame->state = PS_PAUSE;
    EXPECT_EQ(player_display_state(), PS_PAUSE);
}

// ---- the command bar ----

TEST_F(MacroPlayerTest, CommandBarLineIsLeftToThePlayer)
{
    // The line is compiled and its frame pushed, but nothing runs until the player steps, so the
    // caller gets control back at once.
    run_command_line("mp_note bar");
    EXPECT_TRUE(g_calls.isEmpty());
    EXPECT_NE(current_kframe(), bottom_kframe());
    ASSERT_TRUE(run_macro_player(60000));
    EXPECT_EQ(g_calls, QStringList({"bar"}));

    try {
        // A line that does not compile raises its error to the caller, unlike play_macro_file, and
        // must leave no frame behind.
        run_command_line("mp_note (");
        ADD_FAILURE() << "no error";
    } catch (const DIVUD_EXCEPTION&) {
    }
    EXPECT_EQ(current_kframe(), bottom_kframe());
}
} // namespace
