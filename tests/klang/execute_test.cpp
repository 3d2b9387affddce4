// The executor: commands called from code with typed arguments, the command text it
// writes, the undo steps it opens, learning, the guarded entry of remote callers and the
// `system` command.
#include "klang/execute.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/pgm.h"
#include "klang/undo_link.h"
#include "support/language_support.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <gtest/gtest.h>

namespace
{
// Log of the test commands. The logging implementations append one line with the values they
// received, so a test can check that a command ran, in what order and with which converted
// arguments.
QStringList g_calls;
// Lines passed to the learn_line hook that SetUp installs.
QStringList g_learned;
// Texts the runtime would show in a box, collected through the callback given to
// install_language_runtime.
QStringList g_boxes;
// The recording hook reads this at the time of the call, so a test can turn learning on and off
// between commands.
bool g_recording = false;

// ---- test commands ----

int32_t impl_pair(int a, int b)
{
    g_calls << QStringLiteral("pair %1 %2").arg(a).arg(b);
    // The result shows both arguments and their order: 7 and 8 give 78, while swapped they would
    // give 87.
    return a * 10 + b;
}
void glue_pair(KVAL* cells, int)
{
    // The result goes back in cell 0, which also holds the first argument, so both arguments have
    // to be read before it is overwritten.
    k_set_int(impl_pair(k_int(cells[0]), k_int(cells[1])), cells[0]);
}

int32_t impl_undo(int value)
{
    // Logged before the range check, so a failing call still leaves its line in g_calls.
    g_calls << QStringLiteral("undo %1").arg(value);
    // Any negative value gives the tests a command that fails after it has started, when its undo
    // step is already open.
    if (value < 0)
        k_command_error(impl_undo, "negative");
    return value;
}
void glue_undo(KVAL* cells, int)
{
    k_set_int(impl_undo(k_int(cells[0])), cells[0]);
}

void impl_own()
{
    g_calls << QStringLiteral("own");
}
// Leaves the cells alone. Its row carries CMD_OWN_RESULT, so a missing result is accepted and the
// value from before the command stays.
void glue_own(KVAL*, int)
{
    impl_own();
}

// The items don't arrive as C++ parameters. They are read from the current frame's list_first and
// list_count, so this works only while the command's frame is the current one.
void impl_list(int head, int tail)
{
    QStringList items;
    KFRAME* frame = current_kframe();
    for (int i = 0; i < frame->list_count; ++i)
        items << k_text(frame->list_first[i]);
    g_calls << QStringLiteral("list %1 [%2] %3").arg(head).arg(items.join(u',')).arg(tail);
}
void glue_list(KVAL* cells, int list_count)
{
    // An empty list still occupies one cell, hence the max. With two items the cells are head, 5,
    // 6, tail and the tail is cells[3]; with none it is cells[2], not cells[1].
    impl_list(k_int(cells[0]), k_int(cells[1 + std::max(list_count, 1)]));
    k_set_int(1, cells[0]);
}

void impl_words(const QString& text, int mode)
{
    g_calls << QStringLiteral("words <%1> %2").arg(text).arg(mode);
}
void glue_words(KVAL* cells, int)
{
    impl_words(k_text(cells[0]), k_int(cells[1]));
    // The implementation returns nothing, so the glue supplies 1 as the command's value.
    // BuiltActionIsKeptNotRun expects that 1.
    k_set_int(1, cells[0]);
}

// Its row has a null glue and no parameters, so the executor must call it directly and take the
// value by the row's type.
int32_t impl_plain()
{
    g_calls << QStringLiteral("plain");
    return 42;
}
// Has a row with a parameter but no glue, which is the combination the executor refuses.
void impl_unwrapped(int) {}
// Must stay out of g_rows: the tests need a routine whose lookup fails.
void impl_not_a_command(int) {}

// Flags shared by the integer parameters. The default value itself comes from PARAM_DEFAULT in the
// parameter's own entry.
constexpr uint32_t INT_0 = PT_INT | PAR_CONST_DEFAULT;
// Maps keywords to the numbers the implementation receives. The entry with end_flag closes the
// table, so a new choice has to go before it or move the flag.
const CHOICE_TABLE_ENTRY speed_choices[] = {
    {u"fast", 1, nullptr, 0},
    {u"slow", 2, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};
// The two defaults differ, so a result of 12 proves that each landed in its own place. PAR_LAST
// marks the end of the table, and "other" is the second keyword, written under EXEC_ALT_KEYWORDS.
const PARAMETER_TABLE_ENTRY pair_params[] = {
    {u"first", u"", INT_0, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"second", u"", INT_0 | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(2), 0, u"other", nullptr},
};
const PARAMETER_TABLE_ENTRY undo_params[] = {
    {u"value", u"", INT_0 | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// The list stands between two plain parameters on purpose: its length shifts the tail's cell, and
// in command text the tail has to be named because the list is written last.
const PARAMETER_TABLE_ENTRY list_params[] = {
    {u"head", u"", INT_0, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"items", u"", PT_INT | PAR_LIST | PAR_OPTIONAL, nullptr, nullptr, nullptr, PARAM_DEFAULT(), 0, nullptr,
     nullptr},
    {u"tail", u"", INT_0 | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// The text has no default, so a call must supply it, and PAR_ALWAYS_WRITTEN makes even an empty
// text appear in command text as "". The speed defaults to 1, the keyword "fast".
const PARAMETER_TABLE_ENTRY words_params[] = {
    {u"text", u"", PT_TEXT | PAR_ALWAYS_WRITTEN, nullptr, nullptr, nullptr, PARAM_DEFAULT(), 0, nullptr, nullptr},
    {u"speed", u"", PT_CHOICE | PAR_CONST_DEFAULT | PAR_LAST, nullptr, speed_choices, nullptr, PARAM_DEFAULT(1), 0,
     nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY unwrapped_params[] = {
    {u"value", u"", INT_0 | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

// Each command row ties a name to its glue, implementation and parameters; calls from code find
// the row by the implementation, calls from text by the name. The array isn't const because
// ForeignExceptionsUnwindAndPassOn swaps a glue in it for a while.
COMMAND_TABLE_ENTRY g_rows[] = {
    {u"ex_pair", u"", glue_pair, k_implementation(impl_pair), pair_params, PT_INT, 0, 0, 0, 0, nullptr},
    {u"ex_undo", u"", glue_undo, k_implementation(impl_undo), undo_params, PT_INT | CMD_UNDOABLE, 0, 0, 0, 0,
     nullptr},
    {u"ex_own", u"", glue_own, k_implementation(impl_own), nullptr, PT_INT | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {u"ex_list", u"", glue_list, k_implementation(impl_list), list_params, PT_INT, 0, 0, 0, 0, nullptr},
    {u"ex_words", u"", glue_words, k_implementation(impl_words), words_params, PT_INT, 0, 0, 0, 0, nullptr},
    {u"ex_plain", u"", nullptr, k_implementation(impl_plain), nullptr, PT_INT, 0, 0, 0, 0, nullptr},
    {u"ex_unwrapped", u"", nullptr, k_implementation(impl_unwrapped), unwrapped_params, PT_INT, 0, 0, 0, 0,
     nullptr},
    {u"ex_system", u"", glue_system, k_implementation(cmd_system), system_command_params, PT_ANY | CMD_OWN_RESULT,
     0, 0, 0, 0, nullptr},
    {},
};

using ktest::thrown;

class ExecuteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are globals and outlive a test, so leftovers of one test would show up in the
        // next.
        g_calls.clear();
        g_learned.clear();
        g_boxes.clear();
        g_recording = false;
        ktest::install_language_runtime([](const QString& text, int) { g_boxes << text; });

        // Takes the hooks in force, replaces two and puts the set back, so the remaining hooks
        // keep what they had.
        COMMAND_REGISTRY_HOOKS registry_hooks = command_registry_hooks();
        registry_hooks.recording = [] { return g_recording; };
        registry_hooks.learn_line = [](const QString& line) { g_learned << line; };
        set_command_registry_hooks(registry_hooks);

        ktest::rebuild_command_index(g_rows);
        // The link points at a member of this fixture, so TearDown has to clear it before the
        // fixture is destroyed.
        set_undo_link(&undo);
    }
    void TearDown() override
    {
        set_undo_link(nullptr);
        ktest::reset_language_state();
        destroy_command_index();
    }

    static QString Text(const KVAL* cell) { return cell ? k_text(*cell) : QStringLiteral("<none>"); }

    // Stands in for the undo system. It records finished and aborted steps, and its enabled,
    // suspended and redoing switches let a test choose the state the executor finds.
    RECORDING_UNDO_LINK undo;
};

// ---- commands called from code ----

TEST_F(ExecuteTest, RecordStubFillsMissingArgumentsFromDefaultsOrLastUse)
{
    EXPECT_EQ(call_routine_as_command(EXEC_RUN, impl_pair, {}), 12);
    EXPECT_EQ(call_routine_as_command(EXEC_RUN, impl_pair, {K_ARG(7), K_ARG(8)}), 78);
    // Both K_ARG::Unset() and unset_int count as not given. Without EXEC_CURRENT the gaps take the
    // defaults 1 and 2, not the 7 and 8 of the call before.
    EXPECT_EQ(call_routine_as_command(EXEC_RUN, impl_pair, {K_ARG::Unset(), K_ARG(unset_int)}), 12);
    // Makes 7 and 8 the last used values again for the EXEC_CURRENT calls that follow.
    EXPECT_EQ(call_routine_as_command(EXEC_RUN, impl_pair, {K_ARG(7), K_ARG(8)}), 78);
    // The first argument is missing and takes 7 from the last use, the second is given as 9, so
    // the value is 79.
    EXPECT_EQ(call_routine_as_command(EXEC_RUN | EXEC_CURRENT, impl_pair, {K_ARG(), K_ARG(9)}), 79);
    // The last use is now 7 and 9, so a call with no arguments repeats it.
    EXPECT_EQ(call_routine_as_command(EXEC_RUN | EXEC_CURRENT, impl_pair, {}), 79);
    EXPECT_EQ(g_calls, QStringList({"pair 1 2", "pair 7 8", "pair 1 2", "pair 7 8", "pair 7 9", "pair 7 9"}));
    // The command's value is the frame's result too.
    EXPECT_EQ(Text(&current_kframe()->result), "79");
}

TEST_F(ExecuteTest, CurrentValuesNeedAValueOrADefault)
{
    // The text parameter has neither a default nor an earlier use in this test, so EXEC_CURRENT
    // has nothing to fall back on.
    const auto [code, text] = thrown([] { call_routine_as_command(EXEC_RUN | EXEC_CURRENT, impl_words, {}); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(text.contains("exec command: unsupplied param 'text'")) << qPrintable(text);
    EXPECT_TRUE(g_calls.isEmpty());
}

TEST_F(ExecuteTest, ArgumentsAreConvertedToTheParameterTypes)
{
    // The fraction of 3.9 is dropped, giving 3, and "4" becomes 52 rather than 4.
    call_routine_as_command(EXEC_RUN, impl_pair, {K_ARG(3.9), K_ARG(QStringLiteral("4"))});   // a character's code
    // A keyword may be shortened: "sl" matches "slow" and the implementation receives 2.
    call_routine_as_command(EXEC_RUN, impl_words, {K_ARG(QStringLiteral("x")), K_ARG(QStringLiteral("sl"))});
    // For the choice, -1 ends up as the default 1.
    call_routine_as_command(EXEC_RUN, impl_words, {K_ARG(QStringLiteral("y")), K_ARG(-1)});
    EXPECT_EQ(g_calls, QStringList({"pair 3 52", "words <x> 2", "words <y> 1"}));
    const auto [code, text] =
        thrown([] { call_routine_as_command(EXEC_RUN, impl_words, {K_ARG(QStringLiteral("z")), K_ARG(u"medium")}); });
    EXPECT_TRUE(text.contains("Invalid parameter value")) << qPrintable(text);
    // Only the one-character string above was taken as a character code. Two characters are
    // refused, even though they look like a number.
    const auto [code2, text2] = thrown([] { call_routine_as_command(EXEC_RUN, impl_pair, {K_ARG(u"12")}); });
    EXPECT_TRUE(text2.contains("Number required")) << qPrintable(text2);
    // The two refused calls failed before reaching their implementation, so the log still has the
    // three lines from above.
    EXPECT_EQ(g_calls.size(), 3);
}

TEST_F(ExecuteTest, ListArgumentsTakeTheirPlace)
{
    call_routine_as_command(EXEC_RUN, impl_list, {K_ARG(1), K_ARG::List({K_ARG(5), K_ARG(6)}), K_ARG(3)});
    // An empty list keeps its place, so the 3 still reaches the tail and isn't taken as an item.
    call_routine_as_command(EXEC_RUN, impl_list, {K_ARG(1), K_ARG::List({}), K_ARG(3)});
    EXPECT_EQ(g_calls, QStringList({"list 1 [5,6] 3", "list 1 [] 3"}));
}

TEST_F(ExecuteTest, RefusedCombinationsAndRoutines)
{
    // Building without running contradicts running, so the executor rejects the flags with a
    // program_error.
    const auto [code, text] = thrown([] { exec_command(EXEC_BUILD_ONLY | EXEC_RUN, nullptr, impl_pair, {}); });
    EXPECT_EQ(code, DIVUD_EXCEPTION::program_error);
    EXPECT_EQ(text, "command: illegal combination of options");

    const auto [code2, text2] = thrown([] { call_routine_as_command(EXEC_RUN, impl_not_a_command, {}); });
    EXPECT_EQ(code2, 0);
    EXPECT_TRUE(text2.contains("command: C routine not a command!!!"));
    // Building an action looks the routine up in the same way and fails with the same message.
    const auto [code3, text3] = thrown([] { make_routine_action(impl_not_a_command, {}); });
    EXPECT_TRUE(text3.contains("command: C routine not a command!!!"));

    // The row is found, but there is an argument to pass and no glue to pass it. Compare ex_plain,
    // which has no glue either but takes nothing and runs.
    const auto [code4, text4] = thrown([] { call_routine_as_command(EXEC_RUN, impl_unwrapped, {K_ARG(1)}); });
    EXPECT_EQ(code4, DIVUD_EXCEPTION::program_error);
    EXPECT_EQ(text4, "Missing wrapper function for ex_unwrapped");
    // A refused call must not leave its action behind as the running one.
    EXPECT_EQ(current_kframe()->running_action, nullptr);
}

TEST_F(ExecuteTest, RowWithoutGlueReturnsByItsType)
{
    EXPECT_EQ(call_routine_as_command(EXEC_RUN, impl_plain, {}), 42);
    EXPECT_EQ(Text(&current_kframe()->result), "42");
}

TEST_F(ExecuteTest, OwnResultLeavesThePreviousValue)
{
    // The first statement leaves 5 and ex_own doesn't replace it, so 5 is the value of the whole
    // text.
    EXPECT_EQ(Text(execute_command_text("5; ex_own")), "5");
    EXPECT_EQ(Text(execute_command_text("ex_pair 3 4")), "34");
    EXPECT_EQ(g_calls, QStringList({"own", "pair 3 4"}));
}

TEST_F(ExecuteTest, BuiltActionIsKeptNotRun)
{
    ACTION* action = make_routine_action(impl_words, {K_ARG(QStringLiteral("a b")), K_ARG(2)});
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->Kind(), ACTION::COMMAND);
    // The frame's built_action holds the action, and the caller gets the same pointer without
    // having to delete it.
    EXPECT_EQ(current_kframe()->built_action.get(), action);
    EXPECT_EQ(current_kframe()->running_action, nullptr);
    EXPECT_TRUE(g_calls.isEmpty());
    // A choice is kept as its keyword, ready for text.
    ASSERT_EQ(action->count, 2);
    EXPECT_EQ(action->values[1].type, KT::STRING);
    EXPECT_EQ(k_text(action->values[1]), "slow");
    // Run later, the action does what the call would have done.
    EXPECT_EQ(exec_command(EXEC_RUN, nullptr, action), 1);
    EXPECT_EQ(g_calls, QStringList({"words <a b> 2"}));
}

// ---- command text ----

TEST_F(ExecuteTest, CommandTextLeavesOutDefaultsAndNamesWhatFollows)
{
    struct CASE {
        const char* name;
        // Stored as K_IMPLEMENTATION so that routines with different signatures fit in one table.
        K_IMPLEMENTATION routine;
        K_ARGS args;
        uint32_t flags;
        const char* text;
    };
    // An argument equal to its default is left out, and what follows it then needs its keyword:
    // with first omitted, 8 is written as second=8. The list goes to the end, so the tail becomes
    // tail=3 ahead of 5 6. Text such as 1.5 is quoted, or it would read back as a number.
    const CASE cases[] = {
        {"all defaults", k_implementation(impl_pair), {}, 0, "ex_pair"},
        {"both given", k_implementation(impl_pair), {K_ARG(7), K_ARG(8)}, 0, "ex_pair 7 8"},
        {"a default before a value", k_implementation(impl_pair), {K_ARG(), K_ARG(8)}, 0, "ex_pair second=8"},
        {"alternative keyword", k_implementation(impl_pair), {K_ARG(), K_ARG(8)}, EXEC_ALT_KEYWORDS,
         "ex_pair other=8"},
        {"list last", k_implementation(impl_list), {K_ARG(1), K_ARG::List({K_ARG(5), K_ARG(6)}), K_ARG(3)}, 0,
         "ex_list 1 tail=3 5 6"},
        {"always written, quoted", k_implementation(impl_words), {K_ARG(QStringLiteral("")), K_ARG(2)}, 0,
         "ex_words \"\" slow"},
        {"text that reads as a number", k_implementation(impl_words), {K_ARG(QStringLiteral("1.5"))}, 0,
         "ex_words \"1.5\""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        // EXEC_OUT_TEXT without EXEC_RUN writes the text and runs nothing, which the empty log
        // after the loop confirms.
        exec_command(EXEC_OUT_TEXT | c.flags, &text, c.routine, c.args);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(g_calls.isEmpty());
}

TEST_F(ExecuteTest, CommandTextReadsBackAsTheSameCall)
{
    QString text;
    // Logs the direct call as the reference line; the next call writes the same arguments as text
    // without running them.
    call_routine_as_command(EXEC_RUN | EXEC_OUT_TEXT, impl_list, {K_ARG(1), K_ARG::List({K_ARG(5), K_ARG(6)}), K_ARG(3)});
    exec_command(EXEC_OUT_TEXT, &text, k_implementation(impl_list),
                 {K_ARG(1), K_ARG::List({K_ARG(5), K_ARG(6)}), K_ARG(3)});
    execute_command_text(text);
    ASSERT_EQ(g_calls.size(), 2);
    // Both lines should read "list 1 [5,6] 3", one from the direct call and one from its text.
    EXPECT_EQ(g_calls[0], g_calls[1]);
}

TEST_F(ExecuteTest, TextBufferIsCutToFit)
{
    char16_t buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    call_routine_as_command(EXEC_OUT_TEXT, impl_pair, {K_ARG(7), K_ARG(8)}, buffer);
    // Five characters and the closing zero fill the six cells, so "ex_pair 7 8" is cut after
    // "ex_pa".
    EXPECT_EQ(QString::fromUtf16(buffer), "ex_pa");
    char16_t big[32];
    call_routine_as_command(EXEC_OUT_TEXT, impl_pair, {K_ARG(7), K_ARG(8)}, big);
    EXPECT_EQ(QString::fromUtf16(big), "ex_pair 7 8");
    EXPECT_TRUE(g_calls.isEmpty());
}

// ---- undo ----

TEST_F(ExecuteTest, UndoStepsOfCommandsAndLines)
{
    struct CASE {
        const char* name;
        int mode;
        const char* text;
        const char* title;
        const char* redo;
        int parts;
    };
    // What a step is called depends on where the program came from. Internal text uses the
    // command's name and text, the command bar uses "command" and the whole line, including
    // commands that aren't undoable, and the macro editor redoes with "play" instead of the
    // program text.
    const CASE cases[] = {
        {"internal text: the command's own step", PGM_INTERNAL, "ex_undo 4", "ex_undo", "ex_undo 4", 1},
        {"command bar: one step for the line", PGM_COMMAND_BAR, "ex_undo 1; ex_pair; ex_undo 2", "command",
         "ex_undo 1; ex_pair; ex_undo 2", 2},
        {"command bar: any command opens it", PGM_COMMAND_BAR, "ex_pair 1", "command", "ex_pair 1", 1},
        {"macro editor", PGM_MACRO_EDITOR, "ex_undo 3", "macro", "play", 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by the cases, so steps of the previous case have to go first.
        undo.steps.clear();
        // Taken before compiling, because compile_command leaves the program to be run by a frame
        // of its own; run_until_frame then stops once this frame is current again.
        KFRAME* caller = current_kframe();
        compile_command(QString::fromUtf8(c.text), c.mode);
        run_until_frame(caller);
        // An assertion that stops the test, since the lines below read steps[0].
        ASSERT_EQ(undo.steps.size(), 1u);
        EXPECT_EQ(undo.steps[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(undo.steps[0].text, QString::fromUtf8(c.redo));
        EXPECT_EQ(undo.steps[0].parts, c.parts);
        EXPECT_FALSE(undo.IsOpen());
        EXPECT_EQ(kframe_depth(), 0);
    }
}

TEST_F(ExecuteTest, NoStepWithoutUndo)
{
    // ex_pair has no CMD_UNDOABLE, so internal text opens no step for it, unlike the same command
    // in the command bar.
    execute_command_text("ex_pair 1");
    EXPECT_TRUE(undo.steps.empty());
    // Three separate reasons for no step follow: undo disabled, undo suspended and no link at all.
    // In each case the command itself must still run.
    undo.enabled = false;
    call_routine_as_command(EXEC_RUN, impl_undo, {K_ARG(1)});
    undo.enabled = true;
    undo.suspended = true;
    call_routine_as_command(EXEC_RUN, impl_undo, {K_ARG(2)});
    set_undo_link(nullptr);
    call_routine_as_command(EXEC_RUN, impl_undo, {K_ARG(3)});
    EXPECT_TRUE(undo.steps.empty());
    EXPECT_EQ(g_calls, QStringList({"pair 1 2", "undo 1", "undo 2", "undo 3"}));
}

TEST_F(ExecuteTest, FailingCommandDropsItsStep)
{
    const auto [code, text] = thrown([] { call_routine_as_command(EXEC_RUN, impl_undo, {K_ARG(-1)}); });
    EXPECT_TRUE(text.contains("negative"));
    EXPECT_TRUE(undo.steps.empty());
    // The count of one shows that the step was opened before the command ran and then dropped,
    // rather than never opened.
    EXPECT_EQ(undo.aborted, 1);
    EXPECT_FALSE(undo.IsOpen());
    EXPECT_EQ(current_kframe()->running_action, nullptr);
}

TEST_F(ExecuteTest, RedoRunsTheProgramTextAgain)
{
    undo.redoing = true;
    // The double space tells the two sources of redo text apart: text rebuilt from the arguments
    // would have one space, while the program's own text keeps both.
    execute_command_text("ex_undo  5");
    ASSERT_EQ(undo.steps.size(), 1u);
    EXPECT_EQ(undo.steps[0].text, "ex_undo  5");
}

TEST_F(ExecuteTest, UndoableTextIsOneStepTitledByItsCommand)
{
    // The literal is split because a hex escape takes every hex digit after it, so "\x046" would
    // be a single character. The step's text shows a space in place of this separator.
    const QString text = QStringLiteral("ex_undo\x04" "6; ex_undo 7");
    EXPECT_EQ(Text(execute_command_undoable(text)), "7");
    ASSERT_EQ(undo.steps.size(), 1u);
    EXPECT_EQ(undo.steps[0].title, "ex_undo");
    EXPECT_EQ(undo.steps[0].text, "ex_undo 6; ex_undo 7");
    // Two undoable commands ran, but they form a single part here, while the command bar counts a
    // part for each ex_undo in its line.
    EXPECT_EQ(undo.steps[0].parts, 1);
    EXPECT_EQ(g_calls, QStringList({"undo 6", "undo 7"}));
}

// ---- learning ----

TEST_F(ExecuteTest, LearningWritesCommandsFromCodeOnly)
{
    g_recording = true;
    call_routine_as_command(EXEC_RUN, impl_pair, {K_ARG(7), K_ARG(8)});
    // EXEC_NO_LEARN runs the command but keeps it out of the learned lines even while recording.
    call_routine_as_command(EXEC_RUN | EXEC_NO_LEARN, impl_pair, {K_ARG(1), K_ARG(8)});
    execute_command_text("ex_pair 2 3");   // a program's commands are learned with its line
    g_recording = false;
    call_routine_as_command(EXEC_RUN, impl_pair, {K_ARG(4), K_ARG(8)});
    // EXEC_LEARN_ALWAYS writes the line although recording is off. Without EXEC_RUN the command
    // isn't executed.
    call_routine_as_command(EXEC_LEARN_ALWAYS, impl_pair, {K_ARG(5), K_ARG(8)});
    EXPECT_EQ(g_learned, QStringList({QStringLiteral("ex_pair\x04" "7\x04" "8"), QStringLiteral("ex_pair\x04" "5\x04" "8")}));
    // Four of the five calls ran: 7 8, 1 8, 2 3 and 4 8. The one with 5 8 was just learned.
    EXPECT_EQ(g_calls.size(), 4);
}

// ---- remote callers ----

TEST_F(ExecuteTest, GuardedRunReportsWithoutABox)
{
    QString error;
    EXPECT_EQ(Text(execute_command_guarded("ex_pair 4 5", error)), "45");
    EXPECT_TRUE(error.isEmpty());

    error = QStringLiteral("old");
    execute_command_guarded("ex_pair 1/0", error);
    EXPECT_TRUE(error.contains("Divide by zero")) << qPrintable(error);
    // The message went into the caller's string, so nothing may have been shown to the user.
    EXPECT_TRUE(g_boxes.isEmpty());
    EXPECT_EQ(kframe_depth(), 0);
    // The quiet flag must not stay on the bottom frame, where it would outlast the guarded run.
    EXPECT_FALSE(bottom_kframe()->flags & KF_QUIET);
}

TEST_F(ExecuteTest, ForeignExceptionsUnwindAndPassOn)
{
    // Gives the unwinding a frame other than the bottom one to stop at.
    kframe_push();
    KFRAME* caller = current_kframe();
    EXPECT_THROW(
        {
            QString error;
            // A glue that throws something of its own.
            COMMAND_TABLE_ENTRY* row = find_command("ex_own")->row;
            const K_GLUE saved = row->glue;
            row->glue = [](KVAL*, int) { throw std::runtime_error("boom"); };
            try {
                execute_command_guarded("ex_own", error);
            } catch (...) {
                // The row is shared by the later tests, so the original glue is put back on this
                // path as well before the exception goes on.
                row->glue = saved;
                throw;
            }
            row->glue = saved;
        },
        std::runtime_error);
    // The guarded run doesn't turn a foreign exception into an error text, but it still removes
    // its own frames before letting it through.
    EXPECT_EQ(current_kframe(), caller);
}

TEST_F(ExecuteTest, AFailedTextLeavesNoFramesProgramsOrActions)
{
    // The caller catches and goes on without unwinding anything itself.
    KFRAME* caller = kframe_push();
    // The failures strike at different stages: command lookup, parsing, evaluation, an argument of
    // a command, the command itself, and a nested command that fails while the outer one is still
    // collecting its arguments.
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"unknown command", "ex_nothing 3", "not found"},
        {"bad expression", "$x = (1 + )", "bad expression"},
        {"failing arithmetic", "$x = 1 / 0", "Divide by zero"},
        {"failing argument", "ex_pair (1 / 0) 2", "Divide by zero"},
        {"failing command", "ex_undo -1", "negative"},
        {"failing inner command", "$x = 1\nex_pair (ex_undo -1) 2", "negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first round is a warm-up. Counts are compared in the second, so objects that a first
        // run creates and keeps aren't taken for a leak.
        for (int round = 0; round < 2; ++round) {
            // Temporaries of the first round are counted as they come and go.
            KOBJ::FreeTempList();
            const int programs = PGM::kclass_PGM.instance_count;
            const int frames = KFRAME::kclass_KFRAME.instance_count;
            const int actions = ACTION::kclass_ACTION.instance_count;
            const QString message = thrown([&] { execute_command_text(QString::fromUtf8(c.text)); }).second;
            EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
            EXPECT_EQ(current_kframe(), caller);
            // The compiler has its own stack of frames, which must be back at its bottom as well.
            EXPECT_EQ(current_cplframe(), bottom_cplframe());
            // Released objects may still sit in the temporary list, so it is emptied before the
            // counts are compared.
            KOBJ::FreeTempList();
            if (round == 1) {
                EXPECT_EQ(PGM::kclass_PGM.instance_count, programs);
                EXPECT_EQ(KFRAME::kclass_KFRAME.instance_count, frames);
                EXPECT_EQ(ACTION::kclass_ACTION.instance_count, actions);
            }
        }
    }
    // A program left to the player that fails to compile leaves no frame either.
    EXPECT_FALSE(thrown([] { compile_command("$x = (2 *", PGM_COMMAND_BAR); }).second.isEmpty());
    EXPECT_EQ(current_kframe(), caller);
    // Removes the frame this test pushed at its start.
    kframe_pop_to(bottom_kframe());
}

// ---- the executors and the system command ----

TEST_F(ExecuteTest, UnknownCommandIsNotFound)
{
    QString error;
    execute_command_guarded("ex_nothing 1 2", error);
    EXPECT_TRUE(error.contains("Command 'ex_nothing' not found")) << qPrintable(error);
}

TEST_F(ExecuteTest, CompletedActionChecksItsCells)
{
    KPTR<ACTION> bare(new ACTION(ACTION::COMMAND, 1));
    EXPECT_TRUE(thrown([&] { complete_action(0, bare.get()); }).second.contains("Action has no KCOMMAND??"));

    // ex_pair has two parameters, numbered 0 and 1. The third cell names parameter 1 again, the
    // last one and not a list, so there is no place for it.
    KPTR<ACTION> extra(new ACTION(ACTION::COMMAND, 3));
    extra->command = find_command("ex_pair");
    k_set_int(1, extra->values[0]);
    k_set_int(2, extra->values[1]);
    extra->values[1].param = 1;
    k_set_int(3, extra->values[2]);
    extra->values[2].param = 1;
    EXPECT_TRUE(thrown([&] { complete_action(0, extra.get()); }).second.contains("too many parameters!!"));

    // The single cell is for parameter 1, so parameter 0 has none. perform_argaction expects a
    // completed action and reports the gap instead of filling in the default.
    KPTR<ACTION> wrong(new ACTION(ACTION::COMMAND, 1));
    wrong->command = find_command("ex_pair");
    wrong->values[0].param = 1;
    EXPECT_TRUE(thrown([&] { perform_argaction(0, wrong.get()); }).second.contains("parameter missing!!"));
    // Here the single cell serves parameter 0 and the cells run out before parameter 1, which
    // gives a different message from the gap above.
    KPTR<ACTION> short_action(new ACTION(ACTION::COMMAND, 1));
    short_action->command = find_command("ex_pair");
    EXPECT_TRUE(thrown([&] { perform_argaction(0, short_action.get()); }).second.contains("too few parameters"));
    EXPECT_TRUE(g_calls.isEmpty());
}

TEST_F(ExecuteTest, SystemCommandRunsItsString)
{
    // "no": a system-command program, run after the command in the same synchronous run.
    EXPECT_EQ(Text(execute_command_text("ex_system \"ex_pair 2 3\"")), "23");
    // The string ran ex_pair, which isn't undoable, and the system command opened no step of its
    // own.
    EXPECT_TRUE(undo.steps.empty());
    // "yes": one undo step titled by the string's command.
    EXPECT_EQ(Text(execute_command_text("ex_system \"ex_undo 9\" yes")), "9");
    ASSERT_EQ(undo.steps.size(), 1u);
    EXPECT_EQ(undo.steps[0].title, "ex_undo");
    EXPECT_EQ(g_calls, QStringList({"pair 2 3", "undo 9"}));
    EXPECT_EQ(kframe_depth(), 0);
}
} // namespace
