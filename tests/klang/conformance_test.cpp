// The language as a user meets it: programs run through execute_command_text with the
// results they must give, the messages their faults must give, how arguments bind to
// parameters, and the undo steps and remote errors of the executor.
#include "core/errors.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/kerror.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "klang/undo_link.h"
#include "support/language_support.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace
{
// Emptied by SetUp before each test and again before each row of the binding tables, so a
// comparison sees the calls of one program only. Each implementation adds one line with its
// arguments in parameter order.
QStringList g_calls;   // what the test commands were called with

// ---- test commands ----

void impl_abc(int a, int b, int c)
{
    g_calls << QStringLiteral("abc %1 %2 %3").arg(a).arg(b).arg(c);
}
// Glue takes the typed arguments out of the cells, calls the implementation and leaves the
// command's result in cells[0]. That cell is also the first argument, so the result may be written
// only after the arguments have been read.
void glue_abc(KVAL* cells, int)
{
    impl_abc(k_int(cells[0]), k_int(cells[1]), k_int(cells[2]));
    k_set_int(1, cells[0]);
}

void impl_size(double width, double height)
{
    g_calls << QStringLiteral("size %1 %2").arg(width).arg(height);
}
void glue_size(KVAL* cells, int)
{
    impl_size(k_real(cells[0]), k_real(cells[1]));
    k_set_int(1, cells[0]);
}

void impl_wide(int width, int weight)
{
    g_calls << QStringLiteral("wide %1 %2").arg(width).arg(weight);
}
void glue_wide(KVAL* cells, int)
{
    impl_wide(k_int(cells[0]), k_int(cells[1]));
    k_set_int(1, cells[0]);
}

void impl_bold(int bold)
{
    g_calls << QStringLiteral("bold %1").arg(bold);
}
void glue_bold(KVAL* cells, int)
{
    impl_bold(k_int(cells[0]));
    k_set_int(1, cells[0]);
}

int32_t impl_change(int value)
{
    g_calls << QStringLiteral("change %1").arg(value);
    return value;
}
// Gives back the implementation's own value where the other glue gives a constant 1, so `cf_change
// 7` has the result 7. k_int reads cells[0] before k_set_int overwrites it.
void glue_change(KVAL* cells, int)
{
    k_set_int(impl_change(k_int(cells[0])), cells[0]);
}

constexpr uint32_t OPT_INT = PT_INT | PAR_CONST_DEFAULT;
const PARAMETER_TABLE_ENTRY abc_params[] = {
    {u"a", u"", OPT_INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"b", u"", OPT_INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"c", u"", OPT_INT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY size_params[] = {
    {u"width", u"", PT_REAL | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"height", u"", PT_REAL | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr,
     nullptr},
};
// Both names begin with w and part at the second letter. That makes `wi` a unique prefix and `w`
// an ambiguous one, and the binding tests need both; renaming a parameter here breaks them.
const PARAMETER_TABLE_ENTRY wide_params[] = {
    {u"width", u"", OPT_INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"weight", u"", OPT_INT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// PAR_SWITCH makes the parameter an option written by name: `-bold` passes 1, `-nobold` passes 0,
// and `-bold=1` is refused because an option takes no value.
const PARAMETER_TABLE_ENTRY bold_params[] = {
    {u"bold", u"", OPT_INT | PAR_SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY change_params[] = {
    {u"value", u"", OPT_INT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

// The empty row ends the table. k_implementation ties a row to its function, by which
// call_routine_as_command can get from impl_change to the name cf_change. Only cf_change carries
// CMD_UNDOABLE, so it is the command the undo tests run.
COMMAND_TABLE_ENTRY g_rows[] = {
    {u"cf_abc", u"", glue_abc, k_implementation(impl_abc), abc_params, PT_INT, 0, 0, 0, 0, nullptr},
    {u"cf_size", u"", glue_size, k_implementation(impl_size), size_params, PT_INT, 0, 0, 0, 0, nullptr},
    {u"cf_wide", u"", glue_wide, k_implementation(impl_wide), wide_params, PT_INT, 0, 0, 0, 0, nullptr},
    {u"cf_bold", u"", glue_bold, k_implementation(impl_bold), bold_params, PT_INT, 0, 0, 0, 0, nullptr},
    {u"cf_change", u"", glue_change, k_implementation(impl_change), change_params, PT_INT | CMD_UNDOABLE, 0, 0, 0,
     0, nullptr},
    {},
};

class ConformanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        ktest::install_language_runtime();

        ktest::rebuild_command_index(g_rows);
        // The link points at a member of the fixture, so TearDown has to take it away before the
        // fixture is destroyed.
        set_undo_link(&undo);
    }
    void TearDown() override
    {
        set_undo_link(nullptr);
        ktest::reset_language_state();
        destroy_command_index();
    }

    // The value of a program as text with its type, or "error: <message>".
    static std::pair<int, QString> Run(const QString& text) { return ktest::run_typed(text, -1); }
    static QString Refused(const QString& text)
    {
        QString error;
        execute_command_guarded(text, error);
        return error;
    }

    RECORDING_UNDO_LINK undo;
};

struct VALUE_CASE {
    const char* name;
    const char* text;
    int type;
    const char* value;
};

TEST_F(ConformanceTest, ProgramsGiveTheirValues)
{
    // Each program sets the variables it reads, so rows can be moved or added without regard to
    // order. The shift count 33 keeps its low five bits, 33 & 31 = 1, which gives 2. Natural order
    // compares 10 with 9 as numbers, so "a10" is not below "a9", though a letter-by-letter
    // comparison would say so. With `continue` the sum skips 3: 1 + 2 + 4 + 5 = 12. The endless
    // loop counts 2, 4, 6 and leaves at 6.
    const VALUE_CASE cases[] = {
        {"precedence", "$a = 1 + 2 * 3", KT::INT, "7"},
        {"assigned variable keeps it", "$a = 1 + 2 * 3; $a", KT::INT, "7"},
        {"concatenation", "\"ab\" %% 12", KT::STRING, "ab12"},
        {"character arithmetic", "\"a\" + 1", KT::STRING, "b"},
        {"division truncates toward zero", "-7 / 2", KT::INT, "-3"},
        {"remainder keeps the dividend's sign", "-7 % 2", KT::INT, "-1"},
        {"real remainder", "7.5 % 2", KT::DOUBLE, "1.5"},
        {"shift count uses five bits", "1 << 33", KT::INT, "2"},
        {"shift right keeps the sign", "-8 >> 1", KT::INT, "-4"},
        {"integer equals real", "1 == 1.0", KT::INT, "1"},
        {"strings compare naturally", "\"a10\" < \"a9\"", KT::INT, "0"},
        {"wrap without overflow", "2147483647 + 1", KT::INT, "-2147483648"},
        {"most negative divided by -1", "(-2147483647 - 1) / -1", KT::INT, "-2147483648"},
        {"most negative remainder by -1", "(-2147483647 - 1) % -1", KT::INT, "0"},
        {"if branch", "$a = 1; if $a == 1; $r = 10; elseif $a == 2; $r = 20; else; $r = 30; end; $r", KT::INT,
         "10"},
        {"elseif branch", "$a = 2; if $a == 1; $r = 10; elseif $a == 2; $r = 20; else; $r = 30; end; $r",
         KT::INT, "20"},
        {"else branch", "$a = 3; if $a == 1; $r = 10; elseif $a == 2; $r = 20; else; $r = 30; end; $r", KT::INT,
         "30"},
        {"false if leaves the test's value", "if 0; $r = 1; end", KT::INT, "0"},
        {"while", "$i = 0; $s = 0; while $i < 5; $i += 1; $s += $i; end; $s", KT::INT, "15"},
        {"for", "$s = 0; for $i=1 $i<=4 $i+=1; $s += $i; end; $s", KT::INT, "10"},
        {"loop with a count", "$n = 0; loop 3; $n += 1; end; $n", KT::INT, "3"},
        {"break leaves the loop around the if", "$i = 0; while 1; $i += 1; if $i == 4; break; end; end; $i",
         KT::INT, "4"},
        {"endless loop and break", "$i = 0; loop; $i += 2; if $i > 5; break; end; end; $i", KT::INT, "6"},
        {"continue", "$s = 0; for $i=1 $i<=5 $i+=1; if $i == 3; continue; end; $s += $i; end; $s", KT::INT,
         "12"},
        {"return ends the program with its value", "$q = 1; return 42; $q = 2", KT::INT, "42"},
        {"nested loops", "$s = 0; for $i=0 $i<3 $i+=1; for $j=0 $j<3 $j+=1; $s += 1; end; end; $s", KT::INT,
         "9"},
    };
    for (const VALUE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [type, value] = Run(QString::fromUtf8(c.text));
        EXPECT_EQ(type, c.type) << qPrintable(value);
        EXPECT_EQ(value, QString::fromUtf8(c.value));
        // A program must leave no frame behind, also when `break` or `return` jumps out of open
        // blocks.
        EXPECT_EQ(kframe_depth(), 0);
    }
}

TEST_F(ConformanceTest, ReturnSkipsTheRestOfTheProgram)
{
    Run("$q = 1; return 42; $q = 2");
    // Variables outlive the program that set them, so a second program can look at $q: 1 means the
    // assignment after `return` did not run, 2 would mean it did.
    EXPECT_EQ(Run("$q").second, "1");
}

// `message` is a part of the error text, not the whole of it. An empty one matches every text, so
// that row asks only for some fault.
struct ERROR_CASE {
    const char* name;
    const char* text;
    const char* message;
};

TEST_F(ConformanceTest, FaultsGiveTheirMessages)
{
    const ERROR_CASE cases[] = {
        {"chained assignment", "$x = $y = 1", ""},
        {"integer division by zero", "1 / 0", "Divide by zero"},
        {"real division by zero", "1.0 / 0", "Divide by zero"},
        {"remainder by zero", "5 % 0", "Divide by zero"},
        {"if without end", "if 1; $a = 1", "no corresponding 'end'"},
        {"while without end", "while 0; $a = 1", "no corresponding 'end'"},
        {"for without end", "for $i=0 $i<1 $i+=1", "no corresponding 'end'"},
        {"open parenthesis", "$a = (1 + 2", "no corresponding ')'"},
        {"else without if", "else", "Misplaced else"},
        {"elseif without if", "elseif 1", "Misplaced elseif"},
        {"break outside a loop", "break", "Misplaced break"},
        {"continue outside a loop", "continue", "Misplaced break"},
        {"break in an if outside a loop", "if 1; break; end", "Misplaced break"},
        {"end at the top", "end", "Misplaced end"},
        {"else after else", "if 1; else; else; end", "Misplaced else"},
    };
    for (const ERROR_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString error = Refused(QString::fromUtf8(c.text));
        // contains() is true for an empty pattern even on an empty text, so the row without a
        // message needs this check.
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << qPrintable(error);
        EXPECT_EQ(kframe_depth(), 0);
    }
}

TEST_F(ConformanceTest, ArgumentsBindToParameters)
{
    // In `cf_abc 1 b=5 2` the 1 goes to a, and since b is named the 2 goes on to c. In `cf_size 4
    // width=3` the keyword comes later but still takes width, so the 4 lands in height.
    const VALUE_CASE cases[] = {
        {"positional", "cf_abc 1 2 3", 0, "abc 1 2 3"},
        {"keyword between positionals", "cf_abc 1 b=5 2", 0, "abc 1 5 2"},
        {"keyword takes its parameter out of the run", "cf_size 4 width=3", 0, "size 3 4"},
        {"unique prefix", "cf_size h=2", 0, "size 1 2"},
        {"prefix shared by nothing else", "cf_wide wi=2", 0, "wide 2 0"},
        {"full name among shared prefixes", "cf_wide weight=2", 0, "wide 0 2"},
        {"option on", "cf_bold -bold", 0, "bold 1"},
        {"option off", "cf_bold -nobold", 0, "bold 0"},
        {"defaults", "cf_abc", 0, "abc 0 0 0"},
    };
    for (const VALUE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        const auto [type, value] = Run(QString::fromUtf8(c.text));
        EXPECT_NE(type, -1) << qPrintable(value);
        EXPECT_EQ(g_calls.join(u'|'), QString::fromUtf8(c.value));
    }
}

TEST_F(ConformanceTest, BindingFaultsGiveTheirMessages)
{
    // The place of a keyword matters: `cf_abc 1 b=5 2` binds, while `cf_abc b=5 1 2` is refused as
    // supplying a parameter twice.
    const ERROR_CASE cases[] = {
        {"named before a needed positional", "cf_abc b=5 1 2", "parameter already supplied"},
        {"too many positionals", "cf_abc 1 2 3 4", "unexpected positional parameter"},
        {"ambiguous keyword", "cf_wide w=1", "ambiguous keyword 'w'="},
        {"undefined keyword", "cf_wide z=1", "undefined keyword 'z'="},
        {"option with a value", "cf_bold -bold=1", "unexpected character in boolean"},
        {"repeated keyword", "cf_abc a=1 a=2", "repeated keyword"},
    };
    for (const ERROR_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        const QString error = Refused(QString::fromUtf8(c.text));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << qPrintable(error);
        // Binding is all or nothing: the fault has to be found before the implementation runs,
        // even in `cf_abc 1 2 3 4`, whose first three values fit.
        EXPECT_TRUE(g_calls.isEmpty());
    }
}

TEST_F(ConformanceTest, CommandBarLineIsOneUndoStep)
{
    const QString line = QStringLiteral("cf_change 1; cf_change 2");
    // Taken before compile_command, because it is the mark at which run_until_frame stops.
    KFRAME* caller = current_kframe();
    compile_command(line, PGM_COMMAND_BAR);
    run_until_frame(caller);
    EXPECT_EQ(g_calls, QStringList({"change 1", "change 2"}));
    // An ASSERT, since the lines below index steps[0]. One step with two parts means that both
    // commands of the line went into the same step.
    ASSERT_EQ(undo.steps.size(), 1u);
    EXPECT_EQ(undo.steps[0].title, "command");
    EXPECT_EQ(undo.steps[0].text, line);
    EXPECT_EQ(undo.steps[0].parts, 2);
    EXPECT_FALSE(undo.IsOpen());
}

TEST_F(ConformanceTest, RecordStubIsOneUndoStepTitledByTheCommand)
{
    // The routine is given as a C++ function, yet the step has the command's name and a line that
    // could be typed, `cf_change 7`. A command bar line is titled "command" instead.
    EXPECT_EQ(call_routine_as_command(EXEC_RUN, impl_change, {K_ARG(7)}), 7);
    ASSERT_EQ(undo.steps.size(), 1u);
    EXPECT_EQ(undo.steps[0].title, "cf_change");
    EXPECT_EQ(undo.steps[0].text, "cf_change 7");
}

TEST_F(ConformanceTest, MisspeltCommandRunGuardedLeavesTheStack)
{
    // Depth 0 has the bottom frame as the caller, depth 2 a nested one; the failed command must
    // hand back the same frame in both.
    for (int depth : {0, 2}) {
        SCOPED_TRACE(depth);
        for (int i = 0; i < depth; ++i)
            kframe_push();
        KFRAME* caller = current_kframe();
        QString error = QStringLiteral("left over");
        execute_command_guarded(QStringLiteral("cf_chnage 3"), error);
        EXPECT_TRUE(error.contains("cf_chnage")) << qPrintable(error);
        EXPECT_EQ(current_kframe(), caller);
        EXPECT_EQ(kframe_depth(), depth);
        EXPECT_TRUE(g_calls.isEmpty());
        kframe_pop_to(bottom_kframe());
    }
}
} // namespace
