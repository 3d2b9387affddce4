// The built-in functions: the conformance programs of builtin_cases.h run through
// execute_command_text, the table reader on files, the control functions on call frames,
// objinfo on node trees, and the function table's hooks and record stubs.
#include "klang/builtins.h"

#include "builtin_cases.h"
#include "core/errors.h"
#include "core/knode.h"
#include "core/math_builtins.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "support/language_support.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// Shared set-up for the tests that run K programs. The builtin and math hook tables are global, so
// they are saved, filled and restored around each test; a test may then install its own hooks
// without changing what the next one sees.
class BuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both tables are copied before the install calls below. Saved any later, they would hold
        // what SetUp itself installed, and TearDown would restore that.
        saved_builtins = builtin_hooks();
        saved_math = math_hooks();
        ktest::install_language_runtime();
        install_builtin_math_hooks();
        ktest::rebuild_command_index();
    }
    void TearDown() override
    {
        set_builtin_hooks(saved_builtins);
        set_math_hooks(saved_math);
        ktest::reset_language_state();
        free_global_symbols();
        destroy_command_index();
    }

    // The value of a program as its type and text, or builtin_case_error and the message.
    static std::pair<int, QString> Run(const QString& text) { return ktest::run_typed(text, builtin_case_error); }

    BUILTIN_HOOKS saved_builtins;
    MATH_HOOKS saved_math;
};

TEST_F(BuiltinsTest, ProgramsGiveTheirValues)
{
    for (const BUILTIN_CASE& c : builtin_value_cases) {
        SCOPED_TRACE(c.name);
        const auto [type, value] = Run(QString::fromUtf8(c.program));
        EXPECT_EQ(type, c.type) << qPrintable(value);
        EXPECT_EQ(value, QString::fromUtf8(c.value));
        // A program that left a call frame behind is caught at its own row, before the next
        // program runs on the deeper stack.
        EXPECT_EQ(kframe_depth(), 0);
    }
}

TEST_F(BuiltinsTest, FaultsGiveTheirMessages)
{
    for (const BUILTIN_CASE& c : builtin_error_cases) {
        SCOPED_TRACE(c.name);
        const auto [type, message] = Run(QString::fromUtf8(c.program));
        EXPECT_EQ(type, builtin_case_error) << qPrintable(message);
        // In the fault table the value is a part of the message, not the whole of it, so it is
        // searched for and not compared.
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.value))) << qPrintable(message);
        EXPECT_EQ(kframe_depth(), 0);
    }
}

TEST_F(BuiltinsTest, FaultsNameTheFunction)
{
    const QString message = Run("str2num \"abc\"").second;
    EXPECT_TRUE(message.contains("str2num")) << qPrintable(message);
}

TEST_F(BuiltinsTest, FunctionsWorkInsideExpressions)
{
    EXPECT_EQ(Run("$s = (substr \"hello\" 2 3) %% \"!\"; $s").second, "ell!");
    EXPECT_EQ(Run("$n = (length \"abc\") * 2; $n").second, "6");
}

// ---- table ----

class TableTest : public BuiltinsTest {
protected:
    void SetUp() override
    {
        BuiltinsTest::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Runs `table` on the file with the arguments, then the expression.
    std::pair<int, QString> Table(const QString& arguments, const QString& then)
    {
        // The name is given as data although the tests write data.mcr: the command adds the
        // extension. One arg() call replaces the four markers in a single pass, so a percent sign
        // inside the arguments or the expression is not taken for a marker.
        return Run(QStringLiteral("table $t file=\"%1\" directory=\"%2\" %3; %4")
                       .arg(QStringLiteral("data"), folder.path(), arguments, then));
    }
    QTemporaryDir folder;
};

TEST_F(TableTest, TokensBetweenBeginAndEnd)
{
    // With begin, after=1 and end, the rows are the lines between the markers less the first one.
    // The empty line gives no row, and the tab separates tokens as blanks do.
    Write("data.mcr", "# header\r\n[begin]\r\nskipped line\r\n1 \"New York\"  3\r\n\r\n4\t5 6\r\n[end]\r\n7 8 9\r\n");
    struct CASE {
        const char* name;
        const char* arguments;
        const char* then;
        const char* value;
    };
    // In the third case reading starts at the first line and stops at [begin], so row 1 is the
    // header line. In the fourth it starts after [end], where the third token of 7 8 9 is 9.
    const CASE cases[] = {
        {"rows between the markers", "begin=\"[begin]\" after=1 end=\"[end]\"", "$t[1][2]", "New York"},
        {"empty lines are skipped", "begin=\"[begin]\" after=1 end=\"[end]\"", "$t[2][3]", "6"},
        {"from the start without begin", "end=\"[begin]\"", "$t[1][2]", "header"},
        {"to the end without end", "begin=\"[end]\"", "$t[1][3]", "9"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Table(c.arguments, c.then).second, c.value);
    }
    EXPECT_EQ(Table("begin=\"[begin]\" after=1 end=\"[end]\"", "exists $t[3]").second, "0");
    // Here table is the last command, so the program's value is its own result, the number of
    // rows. A file name with its extension is accepted as well.
    const auto [type, rows] = Run(QStringLiteral("table $t file=\"data.mcr\" directory=\"%1\" begin=\"[begin]\" "
                                                 "after=1 end=\"[end]\"")
                                      .arg(folder.path()));
    EXPECT_EQ(type, KT::INT);
    EXPECT_EQ(rows, "2");
}

TEST_F(TableTest, FixedColumns)
{
    Write("data.mcr", "name      city    \n  Ann     Oslo\nBob       Rome\n");
    // The bars show where a field ends. Characters 1 to 10 of the second line hold Ann with blanks
    // on both sides, and both sides are cut.
    EXPECT_EQ(Table("columns=1 11", "$t[2][1] %% \"|\" %% $t[2][2] %% \"|\"").second, "Ann|Oslo|");
    // A negative offset keeps the leading blanks of its column.
    EXPECT_EQ(Table("columns=-1 11", "$t[2][1] %% \"|\"").second, "  Ann|");
    EXPECT_EQ(Table("columns=1 11", "$t[1][2]").second, "city");
}

TEST_F(TableTest, ReadsUtf16AndWindows1252Files)
{
    const QString text = QStringLiteral("caf\u00e9 1\n");
    // FF FE is the byte order mark of little-endian UTF-16, so the loop below writes the low byte
    // of a character first: U+00E9 becomes E9 00.
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    Write("data.mcr", utf16);
    EXPECT_EQ(Table("", "$t[1][1]").second, QStringLiteral("caf\u00e9"));
    // In Windows-1252 the same letter is the single byte E9. Followed by a blank it is not valid
    // UTF-8, so a reader that assumed UTF-8 would not find the letter.
    Write("data.mcr", QByteArray("caf\xE9 1\n"));
    EXPECT_EQ(Table("", "$t[1][1]").second, QStringLiteral("caf\u00e9"));
}

TEST_F(TableTest, Faults)
{
    // The cases share one file whose second line is too long. The column and after faults are
    // still the ones reported, so those arguments must be checked before reading gets to that
    // line.
    Write("data.mcr", QByteArray("short\n") + QByteArray(1000, 'x') + "\n");
    struct CASE {
        const char* name;
        const char* arguments;
        const char* message;
    };
    // Columns are compared without their sign: in 1 -5 3 the 3 comes after 5, and 3 -3 repeats a
    // column.
    const CASE cases[] = {
        {"a line of 1000 characters", "", "Line too long in K program"},
        {"a column 0", "columns=0 4", "columns start with 1, not 0"},
        {"columns not ascending", "columns=1 -5 3", "non-ascending column value"},
        {"columns equal by absolute value", "columns=3 -3", "non-ascending column value"},
        {"a negative after", "after=-1", "must not be negative"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [type, message] = Table(c.arguments, "0");
        EXPECT_EQ(type, builtin_case_error);
        EXPECT_TRUE(message.contains(c.message)) << qPrintable(message);
    }
    const auto [type, message] =
        Run(QStringLiteral("table $t file=\"missing\" directory=\"%1\"").arg(folder.path()));
    EXPECT_EQ(type, builtin_case_error);
    EXPECT_TRUE(message.contains("missing.mcr")) << qPrintable(message);
}

TEST(TableText, ParsesWithoutAFile)
{
    KPTR<VAR> output(new VAR);
    // Runs of separators count as one, and those at the ends of a line give no empty tokens, so
    // the second line has c as its sole element. The result is the number of rows.
    EXPECT_EQ(parse_table_text("a;b\n;;c;\n", output.get(), {}, 0, {}, {}, ";"), 2);
    VAR* row = find_element(output.get(), nullptr, 2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(k_text(find_element(row, nullptr, 1)->value), "c");
    EXPECT_EQ(find_element(row, nullptr, 2), nullptr);
    // A begin text that no line starts gives no rows.
    EXPECT_EQ(parse_table_text("a\nb\n", output.get(), "zz", 0, {}, {}, {}), 0);
    // The variable still held two rows from the first call; parsing into it again must remove them
    // even when no new row is found.
    EXPECT_EQ(output->GetFirstChild(), nullptr);
}

// ---- control ----

TEST_F(BuiltinsTest, ExitOptionOnlyRaisesWithoutForce)
{
    KFRAME* frame = kframe_push();
    struct STEP {
        const char* name;
        int option;
        bool local;
        bool force;
        int expected;
    };
    // The steps build on one another, as they change the same frame. Exit stands, since cancel
    // ranks below it; force lowers the option to cancel, and end then raises it again without
    // force.
    const STEP steps[] = {
        {"exit over error", KF_EXIT_EXIT, false, false, KF_EXIT_EXIT},
        {"cancel after exit does nothing", KF_EXIT_CANCEL, true, false, KF_EXIT_EXIT},
        {"forced cancel", KF_EXIT_CANCEL, true, true, KF_EXIT_CANCEL},
        {"end", KF_EXIT_END, false, false, KF_EXIT_END},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.name);
        cmd_exit_option(step.option, step.local, step.force);
        EXPECT_EQ(frame->ExitOption(), step.expected);
    }
    // The local flag follows the last change: "cancel after exit" left it alone.
    EXPECT_FALSE(frame->flags & KF_LOCAL_OPTION);
    cmd_exit_option(KF_EXIT_END, true, true);
    EXPECT_TRUE(frame->flags & KF_LOCAL_OPTION);
    kframe_pop();
}

TEST_F(BuiltinsTest, ExitStopsAFrameUnlessItsOptionIsEnd)
{
    cmd_exit();   // the bottom frame is left alone
    EXPECT_FALSE(bottom_kframe()->flags & KF_STOP);

    KFRAME* frame = kframe_push();
    ACTION action;
    // Stopping a frame means two things together: KF_STOP is set and next_action is cleared. The
    // frame gets an action here so that the second part can be seen.
    frame->next_action = &action;
    frame->SetExitOption(KF_EXIT_END);
    cmd_exit();
    EXPECT_FALSE(frame->flags & KF_STOP);
    EXPECT_EQ(frame->next_action, &action);

    frame->SetExitOption(KF_EXIT_ERROR);
    cmd_exit();
    EXPECT_TRUE(frame->flags & KF_STOP);
    EXPECT_EQ(frame->next_action, nullptr);
    frame->flags &= ~KF_STOP;
    kframe_pop();
}

// ---- objinfo ----

TEST(ObjinfoTest, NodeInquiries)
{
    KPTR<KNODE> root(new KNODE);
    auto* a = new KNODE;
    auto* b = new KNODE;
    auto* c = new KNODE;
    root->AttachLastChild(a);
    root->AttachLastChild(b);
    root->AttachLastChild(c);
    auto* leaf = new KNODE;
    b->AttachLastChild(leaf);

    auto ask = [](KOBJ* object, int inquiry) {
        KVAL result;
        cmd_objinfo(object, inquiry, result);
        return result;
    };
    struct CASE {
        const char* name;
        KOBJ* object;
        int inquiry;
        int expected;
    };
    // Counts include the node itself and start with 1: c is third of three, the root is at level 1
    // and leaf, under b, at level 3. A null object gives 0 and raises nothing.
    const CASE ints[] = {
        {"isnode", b, OBJINFO_ISNODE, 1},
        {"siblings", b, OBJINFO_SIBLINGS, 3},
        {"index", c, OBJINFO_INDEX, 3},
        {"level of the root", root.get(), OBJINFO_LEVEL, 1},
        {"level of a leaf", leaf, OBJINFO_LEVEL, 3},
        {"editable", b, OBJINFO_EDITABLE, 1},
        {"no object", nullptr, OBJINFO_SIBLINGS, 0},
        {"hierarchy without a document", b, OBJINFO_HIERARCHY, 0},
    };
    for (const CASE& c : ints) {
        SCOPED_TRACE(c.name);
        KVAL result = ask(c.object, c.inquiry);
        EXPECT_EQ(result.type, KT::INT);
        EXPECT_EQ(k_int(result), c.expected);
    }
    const std::pair<int, KOBJ*> links[] = {
        {OBJINFO_PARENT, root.get()}, {OBJINFO_NEXT, c},     {OBJINFO_PREV, a},
        {OBJINFO_CHILD, leaf},        {OBJINFO_LASTCHILD, leaf}, {OBJINFO_ROOT, root.get()},
    };
    for (const auto& [inquiry, expected] : links) {
        SCOPED_TRACE(inquiry);
        EXPECT_EQ(k_object_or_null(ask(b, inquiry)), expected);
    }
    EXPECT_EQ(k_object_or_null(ask(nullptr, OBJINFO_PARENT)), nullptr);
    EXPECT_EQ(k_text(ask(nullptr, OBJINFO_NAME)), "");

    // A hidden first sibling is not counted; the hooks answer for the document too.
    BUILTIN_HOOKS hooks;
    // The lambda below captures nothing and reaches the node through this static. It is assigned
    // in a line of its own because a static's initialiser runs once, while a repeated test makes
    // new nodes.
    static KNODE* hidden = nullptr;
    hidden = a;
    hooks.node_is_hidden = [](const KNODE* node) { return node == hidden; };
    hooks.node_in_current_document = [](KNODE*) { return true; };
    hooks.object_is_protected = [](const KOBJ*) { return true; };
    hooks.object_name = [](const KOBJ*) { return QStringLiteral("title"); };
    set_builtin_hooks(hooks);
    // With a hidden, the siblings that count are b and c, and b moves up from index 2 to 1.
    EXPECT_EQ(k_int(ask(b, OBJINFO_SIBLINGS)), 2);
    EXPECT_EQ(k_int(ask(b, OBJINFO_INDEX)), 1);
    EXPECT_EQ(k_int(ask(leaf, OBJINFO_INDEX)), 1);   // its own level has no hidden node
    EXPECT_EQ(k_int(ask(b, OBJINFO_HIERARCHY)), 1);
    EXPECT_EQ(k_int(ask(b, OBJINFO_EDITABLE)), 0);
    EXPECT_EQ(k_text(ask(b, OBJINFO_NAME)), "title");
    // This test has no fixture to restore the hooks, and one of those set here refers to a node of
    // this test, so they have to go before it ends.
    set_builtin_hooks(BUILTIN_HOOKS());
    root->DetachSubtree();
}

// ---- the function table ----

TEST_F(BuiltinsTest, ColoursWaitForTheColourShader)
{
    set_builtin_hooks(BUILTIN_HOOKS());   // no colour shader installed
    const QString message = Run("rgb 10 20 30").second;
    EXPECT_TRUE(message.contains("command 'rgb' is not available yet")) << qPrintable(message);

    static QString calls;
    calls.clear();
    BUILTIN_HOOKS hooks;
    hooks.rgb = [](double r, double g, double b, double opacity, bool clip) -> KOBJ* {
        calls = QStringLiteral("rgb %1 %2 %3 %4 %5").arg(r).arg(g).arg(b).arg(opacity).arg(clip);
        return new KNODE;
    };
    hooks.hsv = [](double h, double s, double v, double opacity, int space, bool clip) -> KOBJ* {
        calls = QStringLiteral("hsv %1 %2 %3 %4 %5 %6").arg(h).arg(s).arg(v).arg(opacity).arg(space).arg(clip);
        return new KNODE;
    };
    set_builtin_hooks(hooks);
    EXPECT_EQ(Run("vartype (rgb 10 20 30)").second, "OBJ");
    EXPECT_EQ(calls, "rgb 10 20 30 100 0");
    // The keyword hsl reaches the hook as the number 3 and the switch as 1; opacity was not given
    // and is 100.
    Run("hsv 90 50 50 space=hsl -clip");
    EXPECT_EQ(calls, "hsv 90 50 50 100 3 1");
    Run("@colorspace = \"ntsc\"; hsv 90 50 50 opacity=40");   // the space from @colorspace
    EXPECT_EQ(calls, "hsv 90 50 50 40 5 0");
    Run("@colorspace = \"hsv\"");
}

TEST_F(BuiltinsTest, BeepGoesToItsHook)
{
    static QString calls;
    calls.clear();
    BUILTIN_HOOKS hooks;
    // Calls are appended, so the string shows their number and order. The bare beep gets 500 for
    // both values; the second names its length.
    hooks.beep = [](int32_t frequency, int32_t length) { calls += QStringLiteral("%1/%2 ").arg(frequency).arg(length); };
    set_builtin_hooks(hooks);
    Run("beep; beep 440 length=100");
    EXPECT_EQ(calls, "500/500 440/100 ");
}

TEST_F(BuiltinsTest, BoxesAndTheirCommandText)
{
    EXPECT_EQ(Run("objtype (box 10 20 30 40) -capitalize").second, "KBOX");
    KPTR<ACTION> action(make_box_action(10, 20, 30, 40));
    ASSERT_NE(action.get(), nullptr);
    QString text;
    ASSERT_TRUE(action_to_text(0, action.get(), text));
    // simplified() does not count characters of code 4 as blanks, so they are turned into blanks
    // first and then folded with the rest.
    text.replace(QChar(4), QChar(' '));
    EXPECT_EQ(text.simplified(), "box 10 20 30 40");
}

TEST_F(BuiltinsTest, ParamResultIsThePlainParameter)
{
    // Run would give back the type and text alone. The test needs the result cell itself, to see
    // its flag and its object.
    KVAL* result = execute_command_text("param \"substr\" \"pos\"");
    ASSERT_EQ(result->type, KT::OBJ);
    EXPECT_TRUE(result->flags & KV_PLAIN_OBJ);
    auto* param = dynamic_cast<KPARAM*>(result->payload.obj);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->Name(), "position");
}

TEST(BuiltinPlainFunctions, StringEdges)
{
    struct CASE {
        const char* name;
        QString value;
        QString expected;
    };
    // An unset length takes the rest of the text, and a start one past the end gives an empty
    // text. The number's bytes become characters from the highest down, with leading zero bytes
    // dropped: 0x410042 is A, a zero character and B, while the zeros after 0xE9 stay.
    const CASE cases[] = {
        {"substr of the whole string", cmd_substr("abc", 1, unset_int), "abc"},
        {"substr negative length", cmd_substr("abc", 2, -1), ""},
        {"substr last character", cmd_substr("abc", 3, unset_int), "c"},
        {"substr one past the end", cmd_substr("abc", 4, 1), ""},
        {"ascii2str high byte", cmd_ascii2str(int32_t(0xE9000000u)), QString(QChar(0xE9)) + QChar(0) + QChar(0) + QChar(0)},
        {"ascii2str keeps inner zero bytes", cmd_ascii2str(0x410042), QStringLiteral("A") + QChar(0) + QStringLiteral("B")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, c.expected);
    }
    EXPECT_EQ(cmd_str2ascii(QString(QChar(0x20AC))), 0xAC);   // only the low byte of a wide character
    EXPECT_EQ(cmd_str2ascii(QStringLiteral("\u00ff\u00ff\u00ff\u00ff")), -1);
}
} // namespace
