#include "klang/compiler.h"

#include "core/errors.h"
#include "klang/action.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "support/language_support.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace
{
// The compiler runs statements through the COMMAND executor. This one stands for the
// real executor's completion and call: one cell per parameter in order (a missing one is
// a default-marked 0), then the row's glue.
void run_statement_for_test(ACTION* action)
{
    auto* command = static_cast<KCOMMAND*>(action->command.get());
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->row && command->row->glue);
    const int params = command->ParamCount();
    // This is an upper bound on the cells written: each value is used at most once and each
    // parameter adds at most one default. The minimum of one keeps cells.data() pointing at a real
    // cell when the row has no parameters and the action no values.
    std::vector<KVAL> cells(size_t(params > 0 ? params : 1) + size_t(action->count));
    int list_count = 0;
    int out = 0;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        bool any = false;
        // Values are matched by parameter index, so they may stand in the action in any order,
        // while the cells come out in parameter order. An ordinary parameter takes its first value
        // and stops; a list parameter goes on and collects all of its values.
        for (int i = 0; i < action->count; ++i) {
            if (action->values[i].param != param->Index() || action->values[i].type == KT::EOS)
                continue;
            k_copy(&action->values[i], cells[size_t(out++)]);
            any = true;
            if (param->TypeFlags() & PAR_LIST)
                ++list_count;
            else
                break;
        }
        // A list parameter without values gets no cell at all, not a default, since list_count
        // already tells the glue that the list is empty.
        if (!any && !(param->TypeFlags() & PAR_LIST)) {
            k_set_int(0, cells[size_t(out)]);
            cells[size_t(out++)].flags |= 0x40;
        }
    }
    // With two ordinary parameters and a list of three values, the glue gets five cells and a
    // list_count of 3.
    command->row->glue(cells.data(), list_count);
}

// Locals live in the frame that runs their program; this stands for the player's records.
std::map<const KFRAME*, std::vector<KPTR<VAR>>> g_frame_locals;
// Answers only for locals: a parameter, a negative index or a frame without a program gives null
// and creates no record.
VAR* frame_record_for_test(KFRAME* frame, bool parameter, int index)
{
    if (parameter || index < 0 || !frame_program(frame))
        return nullptr;
    // Records are made on demand up to the index asked for, so asking a new frame for index 2
    // creates three. The vector may move its pointers as it grows, but each VAR is a separate
    // object held by its KPTR, so a record handed out earlier stays valid.
    auto& records = g_frame_locals[frame];
    while (int(records.size()) <= index)
        records.emplace_back(new VAR);
    return records[size_t(index)].get();
}

using ktest::raised;

// One letter per action, branches with the indexes of their targets: "B(4,-)" goes to
// action 4 on 0 and falls through otherwise; "J(2)" jumps to action 2.
QString layout(const PGM* program)
{
    std::vector<const KNODE*> nodes;
    for (const KNODE* node = program->body->GetFirstChild(); node; node = node->GetNext())
        nodes.push_back(node);
    // A cell that holds no object has no target and falls through, shown as "-". A "?" means that
    // the target is not among the actions of this program's body, which no expected layout
    // contains.
    auto index_of = [&](const KVAL& cell) -> QString {
        if (cell.type != KT::OBJ)
            return QStringLiteral("-");
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] == cell.payload.obj)
                return QString::number(i);
        return QStringLiteral("?");
    };
    QStringList parts;
    for (const KNODE* node : nodes) {
        const auto* action = static_cast<const ACTION*>(node);
        switch (action->Kind()) {
        case ACTION::NOP: parts << "N"; break;
        case ACTION::COMMAND: parts << "C"; break;
        case ACTION::KFUNC: parts << "K"; break;
        case ACTION::KFILE: parts << "F"; break;
        case ACTION::EXPRESSION: parts << "E"; break;
        case ACTION::RETURN: parts << "R"; break;
        case ACTION::BRANCH: {
            const QString f = index_of(action->values[0]);
            const QString t = index_of(action->values[1]);
            // A jump is a branch whose two targets are the same action. Two missing targets would
            // also compare equal, so they are excluded and shown as B(-,-).
            parts << (f == t && f != "-" ? QStringLiteral("J(%1)").arg(f) : QStringLiteral("B(%1,%2)").arg(f, t));
            break;
        }
        default: parts << "?"; break;
        }
    }
    return parts.join(' ');
}

class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ktest::reset_language_state();   // counts start without another test's temporaries
        destroy_command_index();   // an index another test left would be kept
        create_command_index();
        m_saved_command_executor = action_executor(ACTION::COMMAND);
        set_action_executor(ACTION::COMMAND, run_statement_for_test);
        // The present hooks are copied and one is replaced, so the others keep working. The error
        // hooks below are changed in the same way, with a message box that does nothing, so that a
        // raised error cannot stop the run waiting for a user.
        KSYM_HOOKS hooks = ksym_hooks();
        hooks.frame_record = frame_record_for_test;
        set_ksym_hooks(hooks);
        ERROR_UI_HOOKS ui = error_ui_hooks();
        ui.message_box = [](const QString&, int) {};
        set_error_ui_hooks(ui);
    }
    void TearDown() override
    {
        // The program goes first, because its cells refer to symbols and actions that belong to
        // the language state reset on the next line.
        m_command.Reset();
        ktest::reset_language_state();
        // The map is keyed by frame address. Without this, a frame of a later test at the same
        // address would start with the old values.
        g_frame_locals.clear();
        set_action_executor(ACTION::COMMAND, m_saved_command_executor);
        EXPECT_EQ(current_cplframe(), bottom_cplframe());
    }

    // The returned program is borrowed from m_command, so the next Compile or a reset of m_command
    // may free it. Block statements such as if and while do their work during this call, through
    // the COMMAND executor, so that executor must already be installed.
    PGM* Compile(const QString& text, bool declaration = false)
    {
        m_command = new_program_command(text, PGM_INTERNAL);
        compile_command_program(m_command.get(), declaration);
        return command_pgm(m_command.get());
    }

    // Compiles and runs the program in a frame of its own; the frame's result.
    KVAL Run(const QString& text)
    {
        PGM* program = Compile(text);
        // The caller's frame is remembered so that the pop below returns exactly to it.
        KFRAME* caller = current_kframe();
        KFRAME* frame = kframe_push();
        frame->command = m_command.get();
        run_actions_now(program->FirstAction());
        KVAL result;
        // The result lives in the frame, so it is copied out before the frame is popped.
        k_copy(&frame->result, result);
        kframe_pop_to(caller);
        return result;
    }

    KPTR<KCOMMAND> m_command;
    ACTION_EXECUTOR m_saved_command_executor = nullptr;
};

// ---- layouts ----

struct LAYOUT_CASE {
    const char* name;
    const char* text;
    const char* layout;
};

class CompilerLayoutTest : public CompilerTest, public ::testing::WithParamInterface<LAYOUT_CASE> {};

TEST_P(CompilerLayoutTest, LaysDownTheActions)
{
    PGM* program = Compile(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(layout(program).toStdString(), std::string(GetParam().layout)) << GetParam().text;
}

// In if_else_end, action 0 tests $a, 1 goes to 4 on zero, 2 is the block, 3 jumps over the else
// part to 6, 4 is the else itself, 5 its statement and 6 the end. In for_end, action 0 sets $i, 1
// jumps past the increment at 2 to the test at 3, 4 leaves for 7 on zero, 5 is the body and 6 goes
// back to 2. The increment stands before the test so that continue has an earlier action to jump
// to.
const LAYOUT_CASE layout_cases[] = {
    {"empty_program", "", "N"},
    {"blank_lines_only", "\n\n  \n", "N"},
    {"one_expression", "$a = 1", "E"},
    {"two_statements", "$a = 1\n$b = 2", "E E"},
    {"if_end", "if $a\n$b = 1\nend", "E B(3,-) E N"},
    {"if_else_end", "if $a\n$b = 1\nelse\n$b = 2\nend", "E B(4,-) E J(6) N E N"},
    {"if_elseif_end", "if $a\n$b = 1\nelseif $c\n$b = 2\nend", "E B(4,-) E J(7) E B(7,-) E N"},
    {"if_elseif_else_end", "if $a\n$b = 1\nelseif $c\n$b = 2\nelse\n$b = 3\nend",
     "E B(4,-) E J(10) E B(8,-) E J(10) N E N"},
    {"else_inline_command", "if $a\n$b = 1\nelse $b = 2\nend", "E B(4,-) E J(6) N E N"},
    {"while_end", "while $a\n$a -= 1\nend", "E B(4,-) E J(0) N"},
    {"for_end", "for $i=0 $i<3 $i+=1\n$b = $i\nend", "E J(3) E E B(7,-) E J(2) N"},
    {"loop_count", "loop 3\n$b = 1\nend", "E J(3) E E B(7,-) E J(2) N"},
    {"loop_endless", "loop\nbreak\nend", "E B(4,-) J(4) J(0) N"},
    {"break_in_if_in_while", "while $a\nif $b\nbreak\nend\nend", "E B(7,-) E B(5,-) J(7) N J(0) N"},
    {"continue_goes_to_top", "while $a\ncontinue\nend", "E B(4,-) J(0) J(0) N"},
    {"continue_in_for_goes_to_incr", "for $i=0 $i<3 $i+=1\ncontinue\nend", "E J(3) E E B(7,-) J(2) J(2) N"},
    {"return_with_value", "return 5", "E R"},
    {"return_bare", "$a = 1\nreturn\n$a = 2", "E R E"},
    {"nested_loops", "while $a\nwhile $b\nbreak\nend\nbreak\nend",
     "E B(9,-) E B(6,-) J(6) J(2) N J(9) J(0) N"},
    {"unknown_command_is_kfile", "no_such_command_here 1 2", "F"},
    {"assignment_from_unknown_command", "$n = no_such_command_here x", "E"},
    {"group_statement", "(1 + 2) * 3", "E"},
    {"program_ending_in_if", "$a = 0\nif $a\n$b = 1\nend", "E E B(4,-) E N"},
};

// The case name becomes part of the test name, so it must be unique in its table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, CompilerLayoutTest, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- errors ----

struct ERROR_CASE {
    const char* name;
    const char* text;
    // This needs to be only a part of the message raised, so the cases don't depend on the text
    // around it.
    const char* message;
    uint32_t position;   // 0: not checked
};

class CompilerErrorTest : public CompilerTest, public ::testing::WithParamInterface<ERROR_CASE> {};

TEST_P(CompilerErrorTest, RefusesTheText)
{
    const ERROR_CASE& c = GetParam();
    // If nothing is raised, the message does not contain the expected text and the next check
    // fails, so text that compiles by mistake is noticed.
    const QString message = raised([&] { Compile(QString::fromUtf8(c.text)); });
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << c.text << " gave: " << message.toStdString();
    if (c.position) {
        EXPECT_EQ(k_error_record().position, c.position) << c.text;
    }
    // The compile frames of the failed program are gone.
    EXPECT_EQ(current_cplframe(), bottom_cplframe());
}

// Positions count characters from 1. In the first case "$a = 1" takes 1 to 6 and the line break 7,
// so the unclosed if is at 8. In the second, the end closes the inner if, which leaves the while
// at 1 open. An else looks only at the innermost open block, so inside a while it is misplaced
// even when an if stands around the loop.
const ERROR_CASE error_cases[] = {
    {"if_without_end", "$a = 1\nif $a\n$b = 1", "no corresponding 'end'", 8},
    {"while_without_end", "while 1\nif 1\nend", "no corresponding 'end'", 1},
    {"else_without_if", "else", "Misplaced else", 0},
    {"elseif_without_if", "elseif 1", "Misplaced elseif", 0},
    {"else_after_else", "if 1\nelse\nelse\nend", "Misplaced else", 0},
    {"else_in_loop_inside_if", "if 1\nwhile 1\nelse\nend\nend", "Misplaced else", 0},
    {"end_at_top", "end", "Misplaced end", 0},
    {"break_outside_loop", "break", "Misplaced break", 0},
    {"break_in_if_outside_loop", "if 1\nbreak\nend", "Misplaced break", 0},
    {"continue_outside_loop", "continue", "Misplaced break", 0},
    {"open_parenthesis", "$a = (1 + 2", "no corresponding ')'", 6},
    {"open_bracket", "$a[1 + 2", "no corresponding ']'", 3},
    {"stray_parenthesis", ")", "unexpected )", 1},
    {"stray_bracket", "$a = 1]", "unexpected ]", 0},
    {"statement_begins_with_bracket", "[1]", "unexpected [", 1},
    {"statement_in_assignment", "$a = if 1", "compile-time command in assign??", 6},
};

INSTANTIATE_TEST_SUITE_P(Errors, CompilerErrorTest, ::testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- running what was compiled ----

struct RUN_CASE {
    const char* name;
    const char* text;
    int32_t result;
};

class CompilerRunTest : public CompilerTest, public ::testing::WithParamInterface<RUN_CASE> {};

TEST_P(CompilerRunTest, GivesTheValueOfTheLastStatement)
{
    const KVAL result = Run(QString::fromUtf8(GetParam().text));
    // The type is required first, because payload.i has a meaning only in an integer cell.
    ASSERT_EQ(result.type, KT::INT) << GetParam().text;
    EXPECT_EQ(result.payload.i, GetParam().result) << GetParam().text;
}

// The results follow from the last expression run. A false if leaves its test's 0. In the group of
// statements the value is that of the last one, 2 + 3, and doubling it gives 10. The continue case
// skips 1 and 3 and sums 0 + 2 + 4 to 6; it would never end if continue went to the test without
// the increment.
const RUN_CASE run_cases[] = {
    {"false_if_leaves_the_test_value", "$a = 0\nif $a\n$b = 1\nend", 0},
    {"true_if_runs_the_block", "$a = 3\nif $a\n$b = 11\nend", 11},
    {"if_branch", "$x = 1\nif $x == 1\n$r = 10\nelseif $x == 2\n$r = 20\nelse\n$r = 30\nend\n$r", 10},
    {"elseif_branch", "$x = 2\nif $x == 1\n$r = 10\nelseif $x == 2\n$r = 20\nelse\n$r = 30\nend\n$r", 20},
    {"else_branch", "$x = 5\nif $x == 1\n$r = 10\nelseif $x == 2\n$r = 20\nelse\n$r = 30\nend\n$r", 30},
    {"else_inline", "$x = 5\nif $x == 1\n$r = 10\nelse $r = 40\nend\n$r", 40},
    {"while_counts", "$n = 0\nwhile $n < 5\n$n += 1\nend\n$n", 5},
    {"while_false_at_once", "$n = 9\nwhile $n < 5\n$n += 1\nend\n$n", 9},
    {"for_sums", "$s = 0\nfor $i=1 $i<=4 $i+=1\n$s += $i\nend\n$s", 10},
    {"loop_repeats", "$s = 0\nloop 3\n$s += 2\nend\n$s", 6},
    {"loop_zero_times", "$s = 0\nloop 0\n$s = 9\nend\n$s", 0},
    {"loop_count_expression", "$s = 0\n$k = 2\nloop $k * 2\n$s += 1\nend\n$s", 4},
    {"nested_loops_share_nothing", "$s = 0\nloop 3\nloop 2\n$s += 1\nend\nend\n$s", 6},
    {"break_in_if_in_while", "$n = 0\nwhile 1\n$n += 1\nif $n == 3\nbreak\nend\nend\n$n", 3},
    {"endless_loop_with_break", "$n = 0\nloop\n$n += 1\nif $n >= 4\nbreak\nend\nend\n$n", 4},
    {"continue_skips_the_rest",
     "$s = 0\nfor $i=0 $i<5 $i+=1\nif $i % 2\ncontinue\nend\n$s += $i\nend\n$s", 6},
    {"break_leaves_inner_loop_only",
     "$s = 0\nfor $i=0 $i<3 $i+=1\nwhile 1\n$s += 1\nbreak\nend\nend\n$s", 3},
    {"return_ends_the_program", "$a = 1\nreturn 7\n$a = 2", 7},
    {"group_value", "(3 + 4) * 2", 14},
    {"group_of_statements", "$a = (1\n2 + 3) * 2", 10},
    {"subscript_group", "$v[1 + 1] = 8\n$v[2]", 8},
    {"declared_local", "local $q\n$q = 5\n$q", 5},
    {"declared_global", "global $g\n$g = 6\n$g", 6},
};

INSTANTIATE_TEST_SUITE_P(Runs, CompilerRunTest, ::testing::ValuesIn(run_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what the compiled program holds ----

TEST_F(CompilerTest, AssignmentFromCommandHoldsTheCommandActionAsOperand)
{
    PGM* program = Compile("$n = if_not_a_command_x abc");
    const ACTION* expression = program->FirstAction();
    ASSERT_EQ(expression->Kind(), ACTION::EXPRESSION);
    // Cells are in postfix order, operands before their operator, so the call stands where a plain
    // value would and the assignment comes last.
    ASSERT_EQ(expression->count, 3);   // $n, the call, "="
    ASSERT_EQ(expression->values[1].type, KT::OBJ);
    const auto* call = static_cast<const ACTION*>(expression->values[1].payload.obj);
    EXPECT_EQ(call->Kind(), ACTION::KFILE);
    EXPECT_FALSE(call->IsLinked());   // out of the program's list
    EXPECT_EQ(expression->values[2].type, KT::ASSIGN);
    // A call with effects makes the expression one.
    EXPECT_TRUE(expression->kind & ACTION_EFFECT);
}

TEST_F(CompilerTest, GroupIsAChainOfItsOwnHeldByItsCell)
{
    PGM* program = Compile("$a = (1 + 2\n3 * 4) - 1");
    const ACTION* expression = program->FirstAction();
    ASSERT_EQ(expression->Kind(), ACTION::EXPRESSION);
    // The program has a single action, so the two statements in the parentheses were not added to
    // its own list.
    EXPECT_EQ(expression->GetNext(), nullptr);
    const KVAL* group = k_find_type(expression->values, expression->count, KT::OBJ);
    // The first OBJ is the variable's symbol; the group is the next one.
    ASSERT_NE(group, nullptr);
    // The search starts again just after the first match. The cells left are those from there to
    // the end: with the symbol at index 0, that is count - 1.
    group = k_find_type(const_cast<KVAL*>(group) + 1, int(expression->values + expression->count - group - 1), KT::OBJ);
    ASSERT_NE(group, nullptr);
    const auto* first = static_cast<const ACTION*>(group->payload.obj);
    ASSERT_TRUE(first->IsKindOf(SERIAL_CLASS_OF(ACTION)));
    EXPECT_EQ(first->GetParent(), nullptr);
    ASSERT_NE(first->GetNext(), nullptr);   // two statements in the group
    EXPECT_EQ(first->GetNext()->GetNext(), nullptr);
    // In "$a = (1" the parenthesis is character 6 and the 1 is character 7.
    EXPECT_EQ(group->pos, 7u);   // the group's first value
    EXPECT_FALSE(expression->kind & ACTION_EFFECT);
}

TEST_F(CompilerTest, BracketGroupStandsBetweenItsBrackets)
{
    PGM* program = Compile("$a[1 + 1] = 5");
    const ACTION* expression = program->FirstAction();
    ASSERT_EQ(expression->Kind(), ACTION::EXPRESSION);
    // $a, the group, "[]", 5, "="
    ASSERT_EQ(expression->count, 5);
    // The index operator follows the group it uses: what stands between the brackets becomes one
    // group cell, and the 1 + 1 inside does not add cells to the outer expression.
    EXPECT_EQ(expression->values[1].type, KT::OBJ);
    EXPECT_EQ(expression->values[2].type, KT::INDEX);
}

TEST_F(CompilerTest, EffectMarks)
{
    struct CASE {
        const char* text;
        bool effect;
    } cases[] = {
        {"$a = 1", false},
        {"no_such_command_here", true},
        {"$a = (no_such_command_here)", true},
        {"$a = (1 + 2)", false},
    };
    // The mark passes outward: a command inside parentheses marks the expression that contains the
    // group, while an assignment or arithmetic alone leaves it unmarked.
    for (const CASE& c : cases) {
        PGM* program = Compile(c.text);
        EXPECT_EQ(bool(program->FirstAction()->kind & ACTION_EFFECT), c.effect) << c.text;
    }
}

TEST_F(CompilerTest, LoopCounterIsALocalNoStatementCanName)
{
    PGM* program = Compile("loop 2\nend\nloop 3\nend");
    QStringList names;
    for (KNODE* node = program->variables->GetFirstChild(); node; node = node->GetNext())
        names << static_cast<KSYM*>(node)->name;
    // Each loop has its own counter, numbered from 0 in the order of the loops, so two loops one
    // after the other do not share one. The names lack the $ that the variables in these programs
    // begin with.
    EXPECT_EQ(names, (QStringList{"0_LOOP", "1_LOOP"}));
    EXPECT_EQ(program->variable_count, 2);
}

TEST_F(CompilerTest, InternalProgramsDefineGlobalsByDefault)
{
    Compile("$a = 1");
    ASSERT_NE(m_command->row, nullptr);
    EXPECT_EQ(m_command->row->definition_scope, KSCOPE_GLOBAL);
}

TEST_F(CompilerTest, DeclarationScanStopsAtTheFirstOrdinaryStatement)
{
    // With the declaration flag set, noswap is carried out and sets keep_loaded, but "$a = 1" ends
    // the scan. Nothing after it is laid down, so the layout is the same as that of an empty
    // program.
    PGM* program = Compile("noswap\n$a = 1\nif 1\nend", true);
    EXPECT_TRUE(program->keep_loaded);
    EXPECT_EQ(layout(program).toStdString(), "N");
}

TEST_F(CompilerTest, CompileFramesAreBalancedAfterBlocks)
{
    // Each kind of block is nested in the one before, and the else comes after the inner ones have
    // closed, so it must find the if on top again.
    Compile("if 1\nwhile 1\nfor 1 1 1\nloop 2\nend\nend\nend\nelse\nend");
    EXPECT_EQ(current_cplframe(), bottom_cplframe());
    EXPECT_EQ(current_kframe(), bottom_kframe());
}

TEST_F(CompilerTest, NestingIsBoundedByALanguageError)
{
    // This is far past the limit, so the refusal has to come while the text is being read, before
    // the recursion can use up the native stack.
    const int deep = 100000;
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"parentheses", "$a = " + QString(deep, u'(') + "1" + QString(deep, u')')},
        {"groups of statements", "$a = " + QString("(1\n").repeated(deep) + "2" + QString(deep, u')')},
        {"blocks", QString("if 1\n").repeated(deep) + QString("end\n").repeated(deep)},
        {"just beyond the limit", "$a = " + QString(max_compile_nesting, u'(') + "1" +
                                      QString(max_compile_nesting, u')')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(raised([&] { Compile(c.text); }).contains("too deeply nested"));
        EXPECT_EQ(current_cplframe(), bottom_cplframe());
        EXPECT_EQ(current_kframe(), bottom_kframe());
    }
    // Up to the limit (the program's own frame is one level) the text runs.
    const int most = max_compile_nesting - 1;
    const KVAL result = Run("$a = " + QString(most, u'(') + "6" + QString(most, u')') + " * 7");
    ASSERT_EQ(result.type, KT::INT);
    EXPECT_EQ(result.payload.i, 42);
}

TEST_F(CompilerTest, ReleasingTheProgramFreesItsActions)
{
    const int before = ACTION::kclass_ACTION.instance_count;
    // The loops jump back to earlier actions and break jumps forward out of its block. If such a
    // cell kept its target alive, actions could hold one another and the count would not come back
    // down.
    Compile("while $a\n$b = ($c + 1)\nif $d\nbreak\nelse\ncontinue\nend\nend\nloop 3\nend");
    EXPECT_GT(ACTION::kclass_ACTION.instance_count, before);
    m_command.Reset();
    // Objects may still wait on the temporary list after the command is released, so the list is
    // emptied before counting.
    KOBJ::FreeTempList();
    EXPECT_EQ(ACTION::kclass_ACTION.instance_count, before);
}

TEST_F(CompilerTest, ProgramFromFile)
{
    struct CASE {
        const char* name;
        // The UTF-16 bytes contain zeros, so their length of 18 is given: 2 for the byte order
        // mark and 2 for each of 8 characters. The other two files have no mark; a lone E9 before
        // a quote is not valid UTF-8, which is what tells the last case from the second.
        QByteArray bytes;
    } cases[] = {
        {"utf16", QByteArray("\xFF\xFE$\0a\0 \0=\0 \0\"\0\xE9\0\"\0", 18)},
        {"utf8", QByteArray("$a = \"\xC3\xA9\"")},
        {"cp1252", QByteArray("$a = \"\xE9\"")},
    };
    for (const CASE& c : cases) {
        const QString path = QDir::tempPath() + "/" + c.name + ".mcr";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // The file is closed first so that buffered bytes are on disk when LoadText opens it by
        // path.
        file.close();
        KPTR<PGM> program(new PGM);
        program->path = path;
        program->LoadText();
        EXPECT_EQ(program->text, QString::fromUtf8("$a = \"\xC3\xA9\"")) << c.name;
        EXPECT_EQ(program->loaded, 1);
        program->UnloadText();
        EXPECT_TRUE(program->text.isEmpty());
        EXPECT_EQ(program->loaded, 0);
    }
}

TEST_F(CompilerTest, UnreadableProgramFile)
{
    KPTR<PGM> program(new PGM);
    program->path = QDir::tempPath() + "/missing.mcr";
    const QString message = raised([&] { program->LoadText(); });
    EXPECT_TRUE(message.contains("Could not read K program")) << message.toStdString();
    // A failed load must not count as one, or the program would look loaded with no text.
    EXPECT_EQ(program->loaded, 0);
}
} // namespace

namespace
{
// The same statements through the executor the program installs for COMMAND actions.
TEST_F(CompilerTest, StatementsRunThroughTheInstalledCommandExecutor)
{
    if (!m_saved_command_executor)
        GTEST_SKIP() << "no COMMAND executor installed";
    set_action_executor(ACTION::COMMAND, m_saved_command_executor);
    PGM* program = Compile("$n = 0\nwhile $n < 3\nif $n == 1\n$n += 5\nelse\n$n += 1\nend\nend\nloop 2\nreturn\nend");
    // The while spans 1 to 11 and the counted loop 12 to 19. The return at 17 is a plain action
    // inside the loop, so the jump back to the increment at 14 is still laid down after it.
    EXPECT_EQ(layout(program).toStdString(), "E E B(11,-) E B(7,-) E J(9) N E N J(1) N E J(15) E E B(19,-) R J(14) N");
}
} // namespace
