/*
 * Checks the stack of K frames: pushing, popping and resetting them, walking over them, and
 * running actions in them. The fixture replaces the expression executor with a small one that puts
 * an integer in the frame's result, so a test program is a list of numbers whose last value shows
 * up in the caller. Hooks count what the frame code asks of the compiler, editor, trigger and undo
 * parts. The stack has a bottom frame that is never removed and survives from test to test, so its
 * flags, command and result are cleared around them, along with the cancel flag and hooks.
 */
#include "klang/kframe.h"

#include "core/errors.h"
#include "klang/action.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "support/language_support.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace
{
// Programs as the frames see them through the hooks: the command stands for its program.
struct FAKE_PROGRAM {
    int mode = 0;
    QString name;
};
std::map<const KOBJ*, FAKE_PROGRAM> g_programs;

// What the hooks were asked to do during one test. SetUp assigns a new object, so a field added
// here with an initial value needs no reset of its own.
struct SEEN {
    QStringList boxes;
    QStringList status;
    int compile_pops = 0;
    int symbol_clears = 0;
    int editor_returns = 0;
    int triggers = 0;
    int undo_ends = 0;
    int members = 0;
};
SEEN g_seen;

using ktest::raised;

class KframeTest : public ::testing::Test {
protected:
    // Keeps the previous hooks and executor for TearDown. The error hooks start from the saved
    // table with a few entries replaced; the frame hooks start from a new one, so only the fakes
    // below take part.
    void SetUp() override
    {
        g_seen = SEEN();
        g_programs.clear();
        saved_error_hooks = error_ui_hooks();
        ERROR_UI_HOOKS hooks = saved_error_hooks;
        hooks.message_box = [](const QString& text, int) { g_seen.boxes << text; };
        hooks.status_text = [](const QString& text) { g_seen.status << text; };
        // The copied beep hook is removed, so that errors raised on purpose do not sound it.
        hooks.beep = nullptr;
        set_error_ui_hooks(hooks);
        install_kframe_error_hooks();

        saved_hooks = kframe_hooks();
        KFRAME_HOOKS frame_hooks;
        frame_hooks.command_program = [](const KOBJ* command) { return const_cast<KOBJ*>(command); };
        frame_hooks.program_mode = [](const KOBJ* p) { return g_programs.count(p) ? g_programs[p].mode : 0; };
        frame_hooks.program_name = [](const KOBJ* p) { return g_programs.count(p) ? g_programs[p].name : QString(); };
        frame_hooks.pop_compile_frames = [] { ++g_seen.compile_pops; };
        frame_hooks.clear_temporary_symbols = [] { ++g_seen.symbol_clears; };
        frame_hooks.return_editor_input = [] { ++g_seen.editor_returns; };
        frame_hooks.set_trigger_event = [] { ++g_seen.triggers; };
        frame_hooks.undo_step_ended = [](KFRAME*) { ++g_seen.undo_ends; };
        frame_hooks.perform_member = [](ACTION*) { ++g_seen.members; };
        set_kframe_hooks(frame_hooks);

        saved_executor = action_executor(ACTION::EXPRESSION);
        // Runs and error checks can then be tested without compiling or evaluating real
        // expressions.
        set_action_executor(ACTION::EXPRESSION, run_test_expression);
        // A cancel left pending by earlier code would make a run raise "Command canceled" where a
        // value is expected.
        cancel_flag_set(0);
    }
    // Unwinds and resets while the counting hooks are still in place, and only then puts the saved
    // ones back. The bottom frame lives on, so its flags and its result, which a test may have
    // filled with an object, are cleared by hand.
    void TearDown() override
    {
        ktest::reset_language_state();
        kframe_reset(bottom_kframe());
        bottom_kframe()->flags = 0;
        k_free(bottom_kframe()->result);
        set_action_executor(ACTION::EXPRESSION, saved_executor);
        set_kframe_hooks(saved_hooks);
        set_error_ui_hooks(saved_error_hooks);
        // CancelStopsARunningProgram ends with the flag still at 1.
        cancel_flag_set(0);
        g_programs.clear();
    }

    // Test expressions: cell 0 is the value left in the frame's result; an OBJ cell 1 holds
    // an action run synchronously first, whose value is added (a parenthesised group).
    static void run_test_expression(ACTION* action)
    {
        // The frame is taken before the nested run, which leaves its own result in the same frame.
        // The first value is therefore kept in a local variable, and the sum is written only at
        // the end: cell 0 = 1 with a group giving 7 leaves 8.
        KFRAME* frame = current_kframe();
        int32_t value = k_int(action->values[0]);
        if (action->count > 1 && action->values[1].type == KT::OBJ) {
            run_actions_now(static_cast<ACTION*>(k_object(action->values[1])));
            value += k_int(current_kframe()->result);
        }
        // program() makes three cells but fills only cell 0, so this branch is skipped unless a
        // test sets cell 2 itself.
        if (action->count > 2 && action->values[2].type == KT::INT) {
            // Cell 2 changes the frame: a state or the stop flag of `exit`.
            const int order = action->values[2].payload.i;
            // 1000 is this helper's own number for the stop flag; other integers are stored as the
            // frame's state as they are.
            if (order == 1000)
                current_kframe()->flags |= KF_STOP;
            else
                current_kframe()->state = order;
        }
        k_set_int(value, frame->result);
    }

    // A program of expression actions leaving the values in turn, held by a list node.
    ACTION* program(std::initializer_list<int32_t> values)
    {
        // The list node owns its actions as children, and the fixture holds the node. Without that
        // reference the returned pointer would not keep the program alive.
        KNODE* list = new KNODE;
        lists.push_back(KPTR<KNODE>(list));
        for (int32_t v : values) {
            auto* action = new ACTION(ACTION::EXPRESSION, 3);
            k_set_int(v, action->values[0]);
            // Gives each action a place that can be told from its value: the action for 3 is at
            // 103, which lets a test see which action the error position belongs to.
            action->pos = uint32_t(100 + v);
            list->AttachLastChild(action);
        }
        return static_cast<ACTION*>(list->GetFirstChild());
    }

    // Makes an object that is command and program in one. The fixture keeps a second reference, so
    // the address used as the map key is not reused by another object during the test.
    KPTR<KOBJ> command(int mode, const QString& name = QString())
    {
        KPTR<KOBJ> object(new KOBJ);
        g_programs[object.get()] = FAKE_PROGRAM{mode, name};
        commands.push_back(object);
        return object;
    }

    ERROR_UI_HOOKS saved_error_hooks;
    KFRAME_HOOKS saved_hooks;
    ACTION_EXECUTOR saved_executor = nullptr;
    std::vector<KPTR<KNODE>> lists;
    std::vector<KPTR<KOBJ>> commands;
};
} // namespace

TEST_F(KframeTest, ThereIsAlwaysACurrentFrame)
{
    EXPECT_NE(current_kframe(), nullptr);
    EXPECT_EQ(current_kframe(), bottom_kframe());
    // The depth counts only the frames above the bottom one.
    EXPECT_EQ(kframe_depth(), 0);
    EXPECT_EQ(bottom_kframe()->Caller(), nullptr);
    EXPECT_EQ(bottom_kframe()->ClassCode(), kclass_code("fram"));
}

TEST_F(KframeTest, PushSharesTheCallerCommandAndInheritsTheExitOption)
{
    KPTR<KOBJ> cmd = command(1);
    KFRAME* bottom = current_kframe();
    bottom->command = cmd.get();
    bottom->SetExitOption(KF_EXIT_CANCEL);
    // A leftover result with a place, to show that a push clears both in the caller.
    k_set_string(QStringLiteral("old result"), bottom->result);
    bottom->result.pos = 4;

    KFRAME* frame = kframe_push();
    EXPECT_EQ(current_kframe(), frame);
    EXPECT_EQ(frame->Caller(), bottom);
    EXPECT_EQ(frame->state, KFRAME::running);
    EXPECT_EQ(frame->Command(), cmd.get());
    EXPECT_EQ(frame->ExitOption(), KF_EXIT_CANCEL);
    EXPECT_EQ(bottom->result.type, KT::UNDEF);
    EXPECT_EQ(bottom->result.pos, 0u);
    EXPECT_EQ(kframe_depth(), 1);

    // A local exit option stays with its frame.
    frame->SetExitOption(KF_EXIT_END);
    frame->flags |= KF_LOCAL_OPTION;
    KFRAME* inner = kframe_push();
    // The new frame gets the error option, neither the local one of its caller nor the cancel
    // option of the bottom frame. The local flag itself is not passed on either, so a push from
    // inner would hand its option down again.
    EXPECT_EQ(inner->ExitOption(), KF_EXIT_ERROR);
    EXPECT_EQ(inner->flags & KF_LOCAL_OPTION, 0u);
}

TEST_F(KframeTest, PopHandsTheResultToTheCallerAndFreesTheFrame)
{
    KPTR<KOBJ> object(new KOBJ);
    current_kframe();   // the bottom frame exists before counting
    // Counted relative to this number, since frames of other tests or the bottom frame may already
    // exist.
    const int before = KFRAME::kclass_KFRAME.instance_count;
    KFRAME* caller = kframe_push();
    KFRAME* frame = kframe_push();
    EXPECT_EQ(KFRAME::kclass_KFRAME.instance_count, before + 2);
    k_set_object(object.get(), frame->result);
    EXPECT_EQ(kframe_pop(), caller);
    EXPECT_EQ(k_object(caller->result), object.get());
    // One reference is the local pointer and one the caller's result. The popped frame's own
    // reference is gone, so the result was not left counted twice.
    EXPECT_EQ(object->RefCount(), 2);
    EXPECT_EQ(KFRAME::kclass_KFRAME.instance_count, before + 1);
    EXPECT_EQ(kframe_depth(), 1);

    // A frame someone still holds survives its pop, off the stack.
    KPTR<KFRAME> held(kframe_push());
    kframe_pop();
    EXPECT_FALSE(kframe_on_stack(held.get()));
    EXPECT_FALSE(held->IsLinked());
    EXPECT_EQ(held->state, KFRAME::idle);
}

TEST_F(KframeTest, TheStackHoldsFiveHundredAndOneFramesAboveTheBottom)
{
    KPTR<KOBJ> cmd = command(3, "deep");
    current_kframe()->command = cmd.get();
    // The command set on the bottom frame is passed on by each push, so the overflow below can
    // name the program.
    for (int i = 0; i < 500; ++i)
        kframe_push();
    EXPECT_EQ(kframe_depth(), 500);
    kframe_push();   // a push with 500 above the bottom still succeeds
    EXPECT_EQ(kframe_depth(), 501);
    set_error_position(7);
    // With 501 frames above the bottom the next push fails. Unlike an ordinary error, it has
    // emptied the stack by the time the exception arrives, yet the message still carries the name
    // "deep".
    EXPECT_EQ(raised([] { kframe_push(); }), QString("deep: K stack overflow"));
    // The record was filled before the frames went away, so the mode survives them.
    EXPECT_EQ(k_error_record().mode, 3);
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_EQ(kframe_depth(), 0);
    EXPECT_EQ(error_position(), 0u);   // the bottom clears every trace
    EXPECT_EQ(g_seen.boxes.size(), 1);
    // The stack is usable again.
    kframe_push();
    EXPECT_EQ(kframe_depth(), 1);
}

TEST_F(KframeTest, ReachingTheBottomClearsEveryTraceOfTheProgram)
{
    KPTR<KOBJ> param(new KOBJ);
    kframe_push();
    // The current parameter takes a reference, so the count of 1 after the pop shows that it was
    // released and not just forgotten.
    set_current_param(param.get());
    set_error_position(12);
    kframe_pop();
    EXPECT_EQ(current_param(), nullptr);
    EXPECT_EQ(param->RefCount(), 1);
    EXPECT_EQ(error_position(), 0u);
    // One pop reached the bottom, so the compiler frames and the temporary symbols are each
    // cleared once.
    EXPECT_EQ(g_seen.compile_pops, 1);
    EXPECT_EQ(g_seen.symbol_clears, 1);

    // Popping the bottom frame resets it instead.
    KPTR<KOBJ> cmd = command(1);
    bottom_kframe()->command = cmd.get();
    bottom_kframe()->state = KFRAME::running;
    EXPECT_EQ(kframe_pop(), bottom_kframe());
    EXPECT_EQ(bottom_kframe()->Command(), nullptr);
    EXPECT_EQ(bottom_kframe()->state, KFRAME::idle);
    // Popping the bottom frame runs the same clean-up again, which makes two.
    EXPECT_EQ(g_seen.compile_pops, 2);
}

TEST_F(KframeTest, ResetReleasesWhatTheFrameHeld)
{
    KPTR<KOBJ> owned(new KOBJ);
    KPTR<KOBJ> borrowed(new KOBJ);
    KPTR<KOBJ> built(new KOBJ);
    KFRAME* frame = kframe_push();
    // Stands for the reference the frame is given with the scratch entry. The true in the entry
    // tells the reset to release it; the borrowed one has false, and its count must not change.
    owned->IncrementCount();
    frame->scratch[0] = KFRAME_SCRATCH{owned.get(), true};
    frame->scratch[2] = KFRAME_SCRATCH{borrowed.get(), false};
    frame->built_action = built.get();
    // The capacity set on the next line has to match this array. The string in its first cell
    // gives the reset something to release inside the array as well.
    frame->value_stack = k_new_array(4);
    frame->stack_capacity = 4;
    k_set_string(QStringLiteral("on the value stack"), frame->value_stack[0]);
    frame->list_count = 3;
    frame->list_cursor[0] = 2;
    // The undo flag is reported through the hook and then cleared, while the quiet flag survives a
    // reset.
    frame->flags |= KF_UNDO_STEP | KF_QUIET;
    // Leaving a frame in this state has to set the trigger event, counted once below.
    frame->state = KFRAME::trigger_wait;
    kframe_reset(frame);
    EXPECT_EQ(owned->RefCount(), 1);
    EXPECT_EQ(borrowed->RefCount(), 1);
    EXPECT_EQ(built->RefCount(), 1);
    EXPECT_EQ(frame->scratch[0].object, nullptr);
    EXPECT_EQ(frame->value_stack, nullptr);
    EXPECT_EQ(frame->list_count, 0);
    EXPECT_EQ(frame->list_cursor[0], 0);
    EXPECT_EQ(frame->state, KFRAME::idle);
    EXPECT_EQ(frame->flags, KF_QUIET);
    EXPECT_EQ(g_seen.triggers, 1);
    EXPECT_EQ(g_seen.undo_ends, 1);
    EXPECT_EQ(g_seen.editor_returns, 0);

    // Input goes back to the editor when the focus flag is set or the frame was in input_wait. The
    // other editor wait needs both its state and its flag; one without the other does nothing.
    struct ROW {
        const char* name;
        int state;
        uint32_t flags;
        int returns;
    } rows[] = {
        {"editor focus flag", KFRAME::running, KF_KEDIT_FOCUS, 1},
        {"waiting for input", KFRAME::input_wait, 0, 1},
        {"state 3 with its flag", KFRAME::input_wait_3, KF_KEDIT_FOCUS_3, 1},
        {"state 3 alone", KFRAME::input_wait_3, 0, 0},
        {"flag 3 alone", KFRAME::running, KF_KEDIT_FOCUS_3, 0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        g_seen.editor_returns = 0;
        frame->state = row.state;
        frame->flags = row.flags;
        // A reset does not take the frame off the stack, so one frame serves all the rows.
        kframe_reset(frame);
        EXPECT_EQ(g_seen.editor_returns, row.returns);
        EXPECT_EQ(frame->flags & KF_KEDIT_FOCUS, 0u);
        // The second flag is cleared only together with a return of input: in the last row nothing
        // is returned and the flag stays set.
        EXPECT_EQ(frame->flags & KF_KEDIT_FOCUS_3, row.returns ? 0u : row.flags & KF_KEDIT_FOCUS_3);
    }
}

// With true, only a result that holds an object is released and a plain integer stays; with false,
// the integer goes too. The object's count of 1 at the end shows that its reference was given
// back.
TEST_F(KframeTest, ClearResult)
{
    KPTR<KOBJ> object(new KOBJ);
    KVAL& result = current_kframe()->result;
    k_set_int(3, result);
    kframe_clear_result(true);
    EXPECT_EQ(result.type, KT::INT);
    kframe_clear_result(false);
    EXPECT_EQ(result.type, KT::UNDEF);
    k_set_object(object.get(), result);
    kframe_clear_result(true);
    EXPECT_EQ(result.type, KT::UNDEF);
    EXPECT_EQ(object->RefCount(), 1);
}

// From the bottom up the stack is: bottom and a running the macro, b and c running sub. Frame a is
// marked quiet and b synchronous, and c has neither mark, so the searches from c have to go down
// through the callers.
TEST_F(KframeTest, WalksOverTheStack)
{
    KPTR<KOBJ> macro = command(2);
    KPTR<KOBJ> sub = command(3, "sub");
    current_kframe()->command = macro.get();
    KFRAME* a = kframe_push();   // runs the macro
    a->flags |= KF_QUIET;
    KFRAME* b = kframe_push();   // still the macro
    b->command = sub.get();
    b->flags |= KF_SYNC;
    KFRAME* c = kframe_push();   // the sub-program
    EXPECT_TRUE(kframe_on_stack(a));
    EXPECT_TRUE(kframe_on_stack(c));
    EXPECT_FALSE(kframe_on_stack(nullptr));
    // b runs the same command as c and is passed over; a is the first frame with another command.
    // From a there is only the bottom frame with the same macro, hence null.
    EXPECT_EQ(kframe_program_caller(c), a);
    EXPECT_EQ(kframe_program_caller(a), nullptr);
    EXPECT_EQ(find_quiet_kframe(c), a);
    EXPECT_EQ(find_quiet_kframe(bottom_kframe()), nullptr);
    EXPECT_EQ(find_sync_kframe(c), b);
    EXPECT_TRUE(quiet_kframe_active());
    EXPECT_TRUE(error_ui_hooks().quiet_frame_active());

    // With false the frames above b are left alone, so c stays current; with true they are popped.
    kframe_unwind_to(b, false);
    EXPECT_EQ(current_kframe(), c);
    kframe_unwind_to(b, true);
    EXPECT_EQ(current_kframe(), b);
    kframe_pop_to(a);
    EXPECT_EQ(current_kframe(), a);
    kframe_pop_to(c);   // no longer on the stack: nothing happens
    EXPECT_EQ(current_kframe(), a);
    kframe_pop();
    EXPECT_FALSE(quiet_kframe_active());
    EXPECT_FALSE(error_ui_hooks().quiet_frame_active());
}

TEST_F(KframeTest, WhichProgramIsRunning)
{
    // Modes 1, 4 and 5 alone do not count as a running program, and neither does a K file whose
    // name starts with two underscores. Such a file is also skipped when the innermost name is
    // wanted: with outer below __helper the answer is outer. The rows with modes 2, 6, 7, 8 and 9
    // count as running but give no K file name.
    struct ROW {
        const char* name;
        int outer_mode;
        const char* outer_name;
        int inner_mode;
        const char* inner_name;
        bool running;
        const char* kfile;
    } rows[] = {
        {"command bar only", 1, "", 5, "", false, ""},
        {"macro editor", 2, "", 1, "", true, ""},
        {"k file", 1, "", 3, "titles", true, "titles"},
        {"hidden k file", 3, "__startup", 4, "", false, ""},
        {"hidden inside a k file", 3, "outer", 3, "__helper", true, "outer"},
        {"job", 9, "", 6, "", true, ""},
        {"job 7", 7, "", 8, "", true, ""},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        KPTR<KOBJ> outer = command(row.outer_mode, row.outer_name);
        KPTR<KOBJ> inner = command(row.inner_mode, row.inner_name);
        kframe_push()->command = outer.get();
        kframe_push()->command = inner.get();
        EXPECT_EQ(program_is_running(), row.running);
        EXPECT_EQ(innermost_kfile_name(), QString(row.kfile));
        kframe_pop_to(bottom_kframe());
    }

    KPTR<KOBJ> effect = command(8);
    KPTR<KOBJ> plain = command(1);
    // Mode 8 is on the caller, not on the frame asked about, so the answer for f has to come from
    // the frame below it.
    kframe_push()->command = effect.get();
    KFRAME* f = kframe_push();
    f->command = plain.get();
    EXPECT_TRUE(in_command_effect(f));
    EXPECT_FALSE(in_command_effect(bottom_kframe()));
}

TEST_F(KframeTest, InteractiveState)
{
    KFRAME* frame = kframe_push();
    // Compiling answers 7 even with an action under way, so the state is looked at before the
    // action. Only a frame in the running state turns a running action into 1; without one it
    // answers 0, as does input_wait.
    struct ROW {
        int state;
        bool performing;
        int answer;
    } rows[] = {{KFRAME::input_wait_3, false, 3}, {KFRAME::interactive, false, 6}, {KFRAME::compiling, true, 7},
                {KFRAME::running, true, 1},       {KFRAME::running, false, 0},    {KFRAME::input_wait, false, 0}};
    KPTR<ACTION> action(new ACTION(ACTION::COMMAND, 0));
    for (const ROW& row : rows) {
        frame->state = row.state;
        frame->running_action = row.performing ? action.get() : nullptr;
        EXPECT_EQ(interactive_state(), row.answer) << row.state;
    }
    frame->running_action = nullptr;
}

TEST_F(KframeTest, RunActionsNowLeavesTheLastValueInTheCaller)
{
    KFRAME* caller = kframe_push();
    // The three actions run in a frame of their own, which is popped at the end, so the depth is
    // back at 1 and the last value, 9, is in the caller.
    run_actions_now(program({3, 4, 9}));
    EXPECT_EQ(current_kframe(), caller);
    EXPECT_EQ(kframe_depth(), 1);
    EXPECT_EQ(k_int(caller->result), 9);
    EXPECT_EQ(error_position(), 103u);   // the given action's place again

    // A group inside an expression: (3+4) runs in a frame of its own.
    ACTION* outer = program({1});
    // The outer action's cell 0 is 1 and the group in cell 1 leaves 7, so the caller ends with 8.
    k_set_object(program({7}), outer->values[1]);
    run_actions_now(outer);
    EXPECT_EQ(k_int(caller->result), 8);
    EXPECT_EQ(current_kframe(), caller);

    // An empty program changes nothing: the caller stays current.
    run_actions_now(nullptr);
    EXPECT_EQ(current_kframe(), caller);

    // A temporary action nobody holds survives its run for its maker to release.
    auto* temp = new ACTION(ACTION::EXPRESSION, 3);
    k_set_int(11, temp->values[0]);
    // The action has no owner and is on the temporary list. The run must neither delete it nor
    // take it off; the pointer made afterwards becomes its owner.
    run_actions_now(temp);
    EXPECT_TRUE(temp->OnTempList());
    KPTR<ACTION> keep(temp);
    EXPECT_EQ(k_int(caller->result), 11);
}

TEST_F(KframeTest, RunActionsNowReusesASynchronousFrame)
{
    KFRAME* frame = kframe_push();
    // The program is attached by hand instead of through run_actions_now. run_until_frame works it
    // off and returns once the bottom frame is current, which pops this frame and hands on the 5.
    frame->next_action = program({2, 5});
    run_until_frame(bottom_kframe());
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_EQ(k_int(bottom_kframe()->result), 5);

    KFRAME* sync = kframe_push();
    sync->flags |= KF_SYNC;
    run_actions_now(program({6}));
    EXPECT_EQ(current_kframe(), sync);
    // The lasting mark stays, and the one that is set during a run is gone again.
    EXPECT_EQ(sync->flags & (KF_SYNC | KF_SYNC_RUNNING), KF_SYNC);
    EXPECT_EQ(k_int(sync->result), 6);
}

TEST_F(KframeTest, RunUntilFrameGivesAFrameThatStaysItsOwnMarksBack)
{
    // Run to the frame already current (the program ended inside its start): the bottom
    // frame is not left marked, so a program played later still parks its waits.
    run_until_frame(bottom_kframe());
    EXPECT_EQ(bottom_kframe()->flags & (KF_SYNC | KF_SYNC_RUNNING), 0u);
    EXPECT_EQ(find_sync_kframe(kframe_push()), nullptr);
    kframe_pop_to(bottom_kframe());

    // A program frame whose rest runs here, unmarked before and after; one marked keeps it.
    for (const uint32_t marks : {0u, uint32_t(KF_SYNC)}) {
        SCOPED_TRACE(marks);
        KFRAME* frame = kframe_push();
        frame->flags |= marks;
        frame->next_action = program({4});
        run_until_frame(frame);
        EXPECT_EQ(current_kframe(), frame);
        EXPECT_EQ(k_int(frame->result), 4);
        EXPECT_EQ(frame->flags & (KF_SYNC | KF_SYNC_RUNNING), marks);
        kframe_pop_to(bottom_kframe());
    }

    // An error in the run gives the marks back too.
    KFRAME* frame = kframe_push();
    frame->next_action = program({7});
    // Replaces the executor with one that fails, so that the run ends by an exception in the
    // middle of the program.
    set_action_executor(ACTION::EXPRESSION, [](ACTION*) { k_error("expression failed"); });
    EXPECT_THROW(run_until_frame(frame), DIVUD_EXCEPTION);
    set_action_executor(ACTION::EXPRESSION, run_test_expression);
    // Stops the test here if the frame is gone, because the next line reads its flags through the
    // bare pointer.
    ASSERT_TRUE(kframe_on_stack(frame));
    EXPECT_EQ(frame->flags & (KF_SYNC | KF_SYNC_RUNNING), 0u);
}

TEST_F(KframeTest, RunActionsNowPerformsMemberAccessDirectly)
{
    // A member action goes straight to the perform_member hook. No frame is left on the stack by
    // it, so the depth stays 0.
    KPTR<ACTION> member(new ACTION(ACTION::MEMBER, 2));
    run_actions_now(member.get());
    EXPECT_EQ(g_seen.members, 1);
    EXPECT_EQ(kframe_depth(), 0);
}

TEST_F(KframeTest, AnActionInAWaitingFrameIsRefused)
{
    KFRAME* caller = kframe_push();
    ACTION* first = program({1, 2});
    // The first action puts its own frame into a waiting state, so the run is refused when it
    // comes to the second. The place is therefore still 100 + 1 and not 102.
    k_set_int(KFRAME::trigger_wait, first->values[2]);
    EXPECT_EQ(raised([&] { run_actions_now(first); }), QString("Inappropriate interactive command"));
    EXPECT_EQ(error_position(), 101u);   // the state is checked before the action is placed
    EXPECT_EQ(kframe_depth(), 2);   // the error path unwinds, not the executor
    // Two frames are still there, the caller's and that of the run, and the test has to remove
    // them itself.
    error_unwind(0);
    EXPECT_EQ(current_kframe(), bottom_kframe());
    (void)caller;

    // A frame waiting to be resumed runs on.
    kframe_push();
    ACTION* resumed = program({1, 2});
    // The same set-up with the one wait that may go on: the second action runs and leaves 2.
    k_set_int(KFRAME::resume_wait, resumed->values[2]);
    run_actions_now(resumed);
    EXPECT_EQ(k_int(current_kframe()->result), 2);
}

TEST_F(KframeTest, ExitUnwindsUpToTheEndOptionOrTheRemoteFrame)
{
    // The first action raises the stop flag, and the frames are then popped from the top. With the
    // error option on keep, nothing stops this and the depth is 0. With the end option, keep
    // stays, which is depth 1. In the last row the quiet middle frame is popped and ends the
    // unwinding, so keep stays although its option would not hold it.
    struct ROW {
        const char* name;
        int keep_option;   // exit option of the frame that keeps running
        uint32_t remote;   // KF_QUIET on the middle frame
        int depth_after;
    } rows[] = {
        {"exit stops everything", KF_EXIT_ERROR, 0, 0},
        {"the end option keeps its frame", KF_EXIT_END, 0, 1},
        {"a remote frame is the last popped", KF_EXIT_ERROR, KF_QUIET, 1},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        KFRAME* keep = kframe_push();   // the macro that called the command
        keep->SetExitOption(row.keep_option);
        // Keeps the option on this frame alone; otherwise middle would inherit it, and the end
        // option would hold middle too.
        keep->flags |= KF_LOCAL_OPTION;
        KFRAME* middle = kframe_push();
        middle->flags |= row.remote;
        ACTION* body = program({1, 2});
        k_set_int(1000, body->values[2]);   // `exit`
        run_actions_now(body);
        EXPECT_EQ(kframe_depth(), row.depth_after);
        // The frame that goes on must not carry the stop mark, or it would stop as well.
        EXPECT_EQ(current_kframe()->flags & KF_STOP, 0u);
        kframe_pop_to(bottom_kframe());
    }
}

TEST_F(KframeTest, CancelStopsARunningProgram)
{
    KPTR<KOBJ> macro = command(2);
    // Mode 2 counts as a running program, and the pushed frame shares this command, so the cancel
    // has something to stop.
    current_kframe()->command = macro.get();
    kframe_push();
    cancel_flag_set(1);
    EXPECT_EQ(raised([&] { run_actions_now(program({1})); }), QString("Command canceled"));
    // Raising the error uses the cancel up, so it does not stop the next run too.
    EXPECT_EQ(cancel_flag_get(), 0);
    kframe_pop_to(bottom_kframe());

    // With the exit option "exit" a pending cancel is left alone.
    KFRAME* frame = kframe_push();
    frame->SetExitOption(KF_EXIT_EXIT);
    cancel_flag_set(1);
    run_actions_now(program({4}));
    EXPECT_EQ(k_int(frame->result), 4);
    EXPECT_EQ(cancel_flag_get(), 1);
}

TEST_F(KframeTest, TheErrorLayerSeesTheFrames)
{
    // A reference to the live table, filled by install_kframe_error_hooks in SetUp. Through it the
    // error layer can ask about the current frame.
    const ERROR_UI_HOOKS& hooks = error_ui_hooks();
    KFRAME* frame = kframe_push();
    frame->SetExitOption(KF_EXIT_EXIT);
    EXPECT_EQ(hooks.frame_exit_level(), KF_EXIT_EXIT);
    KPTR<KOBJ> internal = command(5);
    // Mode 5 is what makes the hook answer that internal text is running.
    frame->command = internal.get();
    EXPECT_TRUE(hooks.running_internal_text());
    // At level 0 a frame with a higher option would survive the unwinding, so the exit option set
    // above has to be lowered first.
    frame->SetExitOption(KF_EXIT_ERROR);
    hooks.unwind_frames(0);
    EXPECT_EQ(current_kframe(), bottom_kframe());

    // A remote frame turns the error box into the status line.
    kframe_push()->flags |= KF_QUIET;
    report_error_text("remote trouble");
    EXPECT_TRUE(g_seen.boxes.isEmpty());
    EXPECT_EQ(g_seen.status, QStringList{"remote trouble"});
}
