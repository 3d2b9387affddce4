/*
 * Checks the actions that make up a compiled program: how many cells each kind gets, how copies
 * own their values, how actions are appended to the list being compiled, and how they are
 * executed. Execution goes through a table of executors indexed by kind, and branch and return
 * actions act on the current frame by setting its next_action. Hooks and executors are shared by
 * the whole process, so the fixture saves them before a test and puts them back afterwards. Faults
 * are seen as thrown codes and as message box texts collected in g_boxes.
 */
#include "klang/action.h"

#include "core/errors.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "support/language_support.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace
{
// Kept at file level so that the message box hook, a lambda without captures, can append to it.
QStringList g_boxes;

class ActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_boxes.clear();
        // The current hooks are read first and only message_box is replaced, so the others stay in
        // force.
        ERROR_UI_HOOKS hooks = error_ui_hooks();
        hooks.message_box = [](const QString& text, int) { g_boxes << text; };
        set_error_ui_hooks(hooks);
        saved_hooks = action_hooks();
        // Sixteen entries cover each value that Kind() can return, since it keeps only the low
        // four bits.
        for (int kind = 0; kind < 16; ++kind)
            saved_executors[kind] = action_executor(kind);
    }
    // Runs after failed tests too, so an executor or hook changed by one test does not reach the
    // next. The branch and return tests push a frame without popping it, which is why the cleanup
    // goes back to the bottom frame and then frees its result.
    void TearDown() override
    {
        set_action_hooks(saved_hooks);
        for (int kind = 0; kind < 16; ++kind)
            set_action_executor(kind, saved_executors[kind]);
        ktest::reset_language_state();
        kframe_reset(bottom_kframe());
        k_free(bottom_kframe()->result);
    }

    ACTION_HOOKS saved_hooks;
    ACTION_EXECUTOR saved_executors[16] = {};
};

// Takes the cell first, the reverse of k_set_object. A null target is passed on as it is; the
// branch test then frees the cell to make it empty.
void set_target(KVAL& cell, ACTION* target)
{
    k_set_object(target, cell);
}
} // namespace

TEST_F(ActionTest, EachKindIsMadeWithItsCells)
{
    // The requested count is not always the number of cells. BRANCH has two even when asked for
    // nine, KEYLIST has one when asked for none, NOP, PADLIST and RETURN have none, and a negative
    // count gives none. The effect mark changes neither the kind nor the cells.
    struct ROW {
        int kind;
        int count;
        int cells;
    } rows[] = {
        {ACTION::NOP, 5, 0},        {ACTION::COMMAND, 3, 3},    {ACTION::KFUNC, 2, 2},
        {ACTION::KFILE, 4, 4},      {ACTION::EXPRESSION, 1, 1}, {ACTION::BRANCH, 9, 2},
        {ACTION::KEYLIST, 0, 1},    {ACTION::PADLIST, 7, 0},    {ACTION::MEMBER, 2, 2},
        {ACTION::RETURN, 3, 0},     {ACTION::COMMAND, -4, 0},   {ACTION::EXPRESSION, 0, 0},
        {ACTION::COMMAND | ACTION_EFFECT, 2, 2},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.kind);
        KPTR<ACTION> action(new ACTION(row.kind, row.count));
        EXPECT_EQ(action->Kind(), row.kind & 0x0F);
        EXPECT_EQ(action->GetCount(), row.cells);
        // An action without cells has a null values pointer, so code that walks the cells must go
        // by GetCount().
        EXPECT_EQ(action->values == nullptr, row.cells == 0);
        for (int i = 0; i < row.cells; ++i)
            EXPECT_EQ(action->values[i].type, KT::UNDEF);
    }
}

// COMMAND and KFUNC return themselves, but the same COMMAND with the effect mark does not. Code
// that needs the action whatever its kind cannot rely on GetAction().
TEST_F(ActionTest, GetActionAnswersForPlainCallsOnly)
{
    struct ROW {
        int kind;
        bool self;
    } rows[] = {{ACTION::COMMAND, true},
                {ACTION::KFUNC, true},
                {ACTION::COMMAND | ACTION_EFFECT, false},
                {ACTION::EXPRESSION, false},
                {ACTION::KFILE, false}};
    for (const ROW& row : rows) {
        KPTR<ACTION> action(new ACTION(row.kind, 1));
        EXPECT_EQ(action->GetAction() == action.get(), row.self) << row.kind;
        // Asks again through the base class, where the answer must be the same.
        EXPECT_EQ(static_cast<KOBJ*>(action.get())->GetAction() == action.get(), row.self);
    }
}

TEST_F(ActionTest, CountsUnboundCells)
{
    KPTR<ACTION> action(new ACTION(ACTION::COMMAND, 4));
    action->values[1].param = 1;
    action->values[3].param = 2;
    // A cell counts as unbound when its param is not zero. The result is the number of such cells,
    // 2 of 4 here, and not the sum of their params, which would be 3.
    EXPECT_EQ(action->CountUnboundValues(), 2);
}

TEST_F(ActionTest, ACopyOwnsCopiesOfTheCells)
{
    KPTR<KOBJ> object(new KOBJ);
    KPTR<KOBJ> command(new KOBJ);
    KPTR<ACTION> action(new ACTION(ACTION::COMMAND | ACTION_EFFECT, 3));
    action->command = command.get();
    action->pos = 12;
    k_set_string(QStringLiteral("a long argument"), action->values[0]);
    k_set_object(object.get(), action->values[1]);
    k_set_int(7, action->values[2]);
    action->values[2].param = 2;

    KPTR<ACTION> copy(copy_action(action.get()));
    EXPECT_EQ(copy->kind, ACTION::COMMAND);   // the effect mark is the compiler's to set again
    EXPECT_EQ(copy->GetCount(), 3);
    EXPECT_EQ(copy->command.get(), command.get());
    EXPECT_EQ(copy->pos, 12u);
    // One reference each for the local pointer, the source's cell and the copy's cell. The string
    // differs: its text is duplicated, so the two cells hold different pointers.
    EXPECT_EQ(object->RefCount(), 3);
    EXPECT_NE(k_string_ptr(copy->values[0]), k_string_ptr(action->values[0]));
    action = nullptr;   // the source goes: the copy keeps its own values
    EXPECT_EQ(object->RefCount(), 2);
    EXPECT_EQ(k_text(copy->values[0]), QString("a long argument"));
    EXPECT_EQ(copy->values[2].param, 2);

    // Clone() works through the base class and must give an action again, with its own reference
    // to the object: 2 becomes 3.
    KPTR<KOBJ> clone(copy->Clone());
    EXPECT_EQ(clone->ClassCode(), kclass_code("actn"));
    EXPECT_EQ(static_cast<ACTION*>(clone.get())->GetCount(), 3);
    EXPECT_EQ(object->RefCount(), 3);
    copy = nullptr;
    clone = nullptr;
    // Back to the local references alone, so both copies have released their cells and their
    // command.
    EXPECT_EQ(object->RefCount(), 1);
    EXPECT_EQ(command->RefCount(), 1);
}

TEST_F(ActionTest, NewKvalArrayLivesAsLongAsItsHolder)
{
    KPTR<KOBJ> object(new KOBJ);
    KVAL_PTR holder;
    // The returned pointer does not own the cells. They belong to an EXPRESSION action placed in
    // holder, so they may be used only while holder keeps it; clearing holder destroys the action
    // and releases the object in cells[1].
    KVAL* cells = new_kval_array(2, holder);
    ASSERT_NE(cells, nullptr);
    k_set_object(object.get(), cells[1]);
    EXPECT_EQ(object->RefCount(), 2);
    ACTION* owner = static_cast<ACTION*>(k_object(*holder));
    EXPECT_EQ(owner->Kind(), ACTION::EXPRESSION);
    EXPECT_EQ(owner->values, cells);
    holder = KVAL();
    EXPECT_EQ(object->RefCount(), 1);
}

TEST_F(ActionTest, EmittingAppendsToTheProgramBeingCompiled)
{
    // With no program being compiled there is no list to append to, and emitting throws instead of
    // losing the action.
    EXPECT_EQ(ktest::thrown([] { emit_action(ACTION::NOP, 0); }).first, DIVUD_EXCEPTION::program_error);

    // Static, because the hook below is a lambda without captures and can reach only such
    // variables.
    static KNODE* list;
    KPTR<KNODE> holder(new KNODE);
    list = holder.get();
    ACTION_HOOKS hooks;
    hooks.compile_action_list = [] { return list; };
    set_action_hooks(hooks);
    ACTION* first = emit_action(ACTION::EXPRESSION, 2);
    ACTION* second = append_action(new ACTION(ACTION::RETURN, 0));
    EXPECT_EQ(list->GetFirstChild(), first);
    EXPECT_EQ(list->GetLastChild(), second);
    EXPECT_EQ(first->GetNext(), second);
    EXPECT_EQ(first->GetCount(), 2);
    // The list is still set here, so it is the null action that causes the error and not a missing
    // program.
    EXPECT_EQ(ktest::thrown([] { append_action(nullptr); }).first, DIVUD_EXCEPTION::program_error);
    list->DetachChildren();
}

TEST_F(ActionTest, KindsWithoutAnExecutorAreAProgramError)
{
    // The executor installs its own at start-up; this test is about a kind without one.
    set_action_executor(ACTION::COMMAND, nullptr);
    KPTR<ACTION> action(new ACTION(ACTION::COMMAND, 1));
    // The fault is reported twice, as an exception whose text names the kind and as one message
    // box.
    const auto [code, text] = ktest::thrown([&] { execute_action(action.get()); });
    EXPECT_EQ(code, DIVUD_EXCEPTION::program_error);
    EXPECT_TRUE(text.contains("COMMAND")) << text.toStdString();
    EXPECT_EQ(g_boxes.size(), 1);

    static int calls;
    // Set on each run, since a static keeps its value when the test is repeated in the same
    // process.
    calls = 0;
    set_action_executor(ACTION::COMMAND, [](ACTION*) { ++calls; });
    execute_action(action.get());
    EXPECT_EQ(calls, 1);
    set_action_executor(99, [](ACTION*) { ++calls; });   // out of range: ignored
    EXPECT_EQ(action_executor(99), nullptr);

    // These kinds need no executor. There is nothing to compare: an exception from execute_action
    // would fail the test.
    for (int kind : {ACTION::NOP, ACTION::KEYLIST, ACTION::PADLIST}) {
        KPTR<ACTION> quiet(new ACTION(kind, 0));
        execute_action(quiet.get());
    }
}

TEST_F(ActionTest, BranchesFollowTheFrameResult)
{
    KFRAME* frame = kframe_push();
    KPTR<ACTION> if_zero(new ACTION(ACTION::NOP, 0));
    KPTR<ACTION> if_set(new ACTION(ACTION::NOP, 0));
    KPTR<ACTION> fallthrough(new ACTION(ACTION::NOP, 0));

    struct ROW {
        const char* name;
        ACTION* zero_target;
        ACTION* set_target;
        int result;   // -1: a result that is no number
        ACTION* next;
    } rows[] = {
        {"zero", if_zero.get(), if_set.get(), 0, if_zero.get()},
        {"non-zero", if_zero.get(), if_set.get(), 5, if_set.get()},
        {"negative", if_zero.get(), if_set.get(), -1, if_set.get()},
        {"equal targets need no number", if_set.get(), if_set.get(), -2, if_set.get()},
        {"empty target falls through", nullptr, if_set.get(), 0, fallthrough.get()},
        {"both empty", nullptr, nullptr, -2, fallthrough.get()},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // Cell 0 holds the target for a zero result and cell 1 the target for any other number.
        // When both are the same the result is not needed, so even a string is accepted.
        KPTR<ACTION> branch(new ACTION(ACTION::BRANCH, 0));
        set_target(branch->values[0], row.zero_target);
        set_target(branch->values[1], row.set_target);
        if (!row.zero_target)
            k_free(branch->values[0]);
        if (!row.set_target)
            k_free(branch->values[1]);
        // Only -2 puts in a string. The -1 of the "negative" row is stored as an ordinary integer
        // and must take the non-zero target.
        if (row.result == -2)
            k_set_string(QStringLiteral("no number"), frame->result);
        else
            k_set_int(row.result, frame->result);
        // Set again for each row, so that a branch to an empty target shows as next_action left
        // unchanged, and nothing carries over from the row before.
        frame->next_action = fallthrough.get();
        execute_action(branch.get());
        EXPECT_EQ(frame->next_action, row.next);
    }

    // A target that is no action is a fault of the compiler.
    KPTR<ACTION> bad(new ACTION(ACTION::BRANCH, 0));
    KPTR<KOBJ> object(new KOBJ);
    k_set_object(object.get(), bad->values[0]);
    EXPECT_EQ(ktest::thrown([&] { execute_action(bad.get()); }).first, DIVUD_EXCEPTION::program_error);
}

TEST_F(ActionTest, ReturnEndsTheFrameProgram)
{
    KFRAME* frame = kframe_push();
    KPTR<ACTION> next(new ACTION(ACTION::NOP, 0));
    // Starts with a following action, so that the null seen afterwards must come from RETURN.
    frame->next_action = next.get();
    KPTR<ACTION> ret(new ACTION(ACTION::RETURN, 0));
    execute_action(ret.get());
    EXPECT_EQ(frame->next_action, nullptr);
}
