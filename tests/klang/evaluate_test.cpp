/*
 * Checks the evaluator of expressions by running single statements and comparing the value or the
 * error they leave, written out as text. A statement goes from tokens through the parser to
 * postfix cells, which are moved into an EXPRESSION action; running that leaves its value in the
 * current frame's result. Shapes the parser does not produce are built cell by cell and run the
 * same way. The rows of a table share one frame and run in order, so later rows read variables set
 * by earlier ones. Member access ends in fake hooks that log to the running test's own record.
 */
#include "klang/evaluate.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "klang/action.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/lexer.h"
#include "klang/parser.h"
#include "klang/sysvar.h"
#include "support/language_support.h"

#include <QStringList>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
struct ROW {
    const char* name;
    QString text;
    QString expected;
};

// What the fake member hooks saw and answer.
struct MEMBER_LOG {
    QStringList calls;
    // The one value behind every member name: extracting `list` gives it as well as extracting
    // `width`, and any edit replaces it. So `$o:list[2] + 1` is 42 + 1 = 43.
    int32_t width = 42;
};
// The hooks are plain functions without a context argument, so they reach the log of the running
// test through this pointer. It is set before the fake hooks are installed and cleared after they
// are gone.
MEMBER_LOG* g_members = nullptr;

void fake_extract(KOBJ* object, const KVAL& name, int32_t subscript)
{
    g_members->calls << QStringLiteral("extract %1 %2 %3")
                            .arg(object ? QStringLiteral("obj") : QStringLiteral("null"))
                            .arg(k_text(name))
                            .arg(subscript);
    if (!(name.marks & KM_KEYWORD))
        g_members->calls << QStringLiteral("name not marked as a keyword");
    k_set_int(g_members->width, current_kframe()->result);
}

void fake_edit(KOBJ* object, const KVAL& name, const KVAL& value, int32_t subscript)
{
    g_members->calls << QStringLiteral("edit %1 %2=%3 %4")
                            .arg(object ? QStringLiteral("obj") : QStringLiteral("null"))
                            .arg(k_text(name))
                            .arg(k_text(value))
                            .arg(subscript);
    g_members->width = k_int(value);
}

class EvaluateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before anything is replaced, since TearDown puts back what it finds in saved_ui.
        // The message box becomes a function that does nothing, so an error row cannot open a box
        // and wait for a user.
        saved_ui = error_ui_hooks();
        ERROR_UI_HOOKS hooks;
        hooks.message_box = [](const QString&, int) {};
        set_error_ui_hooks(hooks);
        install_kframe_error_hooks();
        install_evaluator();
        // Statements run in a frame of their own, as a program's do; variables first used
        // here are temporaries that live until the stack is back at the bottom.
        kframe_push();
        g_members = &m_members;
        saved_members = evaluate_hooks();
        EVALUATE_HOOKS members;
        members.extract_member = fake_extract;
        members.edit_member = fake_edit;
        set_evaluate_hooks(members);
    }
    void TearDown() override
    {
        // The order matters: the fake hooks go first, because they use g_members without a null
        // check; the symbols are freed once the language state has been reset.
        set_evaluate_hooks(saved_members);
        g_members = nullptr;
        ktest::reset_language_state();
        free_temporary_symbols();
        free_global_symbols();
        set_error_ui_hooks(saved_ui);
    }

    // The expression of one statement as an EXPRESSION action, the way the compiler makes
    // it from the parser's postfix cells.
    static KPTR<ACTION> compile(const QString& text)
    {
        std::vector<KVAL> tokens = ktest::statement_tokens(text);
        KVAL* output = nullptr;
        int output_count = 0;
        // Releases the parser's cells also when ParseExpression throws. It holds a reference
        // because the pointer is still null here and is filled by the call below.
        struct FREE {
            KVAL*& cells;
            ~FREE() { k_delete_array(cells); }
        } free_output{output};
        KVAL* closing = ParseExpression(tokens.data(), output, output_count);
        return from_cells(output, int(closing - output));
    }

    static KPTR<ACTION> from_cells(KVAL* cells, int n)
    {
        KPTR<ACTION> action(new ACTION(ACTION::EXPRESSION, n));
        for (int i = 0; i < n; ++i)
            k_move(cells[i], action->values[i]);
        return action;
    }

    // The value as "<type> <text>", or "error: <message>".
    static QString describe(const KVAL& cell)
    {
        // The null object is an integer cell with KV_NULL set, so it has to be told apart before
        // the number is printed.
        switch (cell.type) {
        case KT::UNDEF: return QStringLiteral("undef");
        case KT::INT: return (cell.flags & KV_NULL) ? QStringLiteral("null") : "int " + k_text(cell);
        case KT::DOUBLE: return "real " + k_text(cell);
        case KT::STRING: return "str " + k_text(cell);
        case KT::OBJ: return QStringLiteral("obj");
        default: return "type " + QString::number(cell.type);
        }
    }

    static QString run_action(ACTION* action)
    {
        try {
            run_expression_action(action);
            return describe(current_kframe()->result);
        } catch (const DIVUD_EXCEPTION& error) {
            EXPECT_EQ(error.Code(), 0);
            return "error: " + k_error_record().message;
        }
    }

    // Parses and evaluates one statement in the current frame.
    static QString run(const QString& text)
    {
        // run_action catches the faults of evaluation itself, so the catch below sees only those
        // of compile. This is what separates "parse error: " from "error: " in the expected texts.
        try {
            KPTR<ACTION> action = compile(text);
            return run_action(action.get());
        } catch (const DIVUD_EXCEPTION& error) {
            EXPECT_EQ(error.Code(), 0);
            return "parse error: " + k_error_record().message;
        }
    }

    static void check(const std::vector<ROW>& rows)
    {
        for (const ROW& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(run(row.text).toStdString(), row.expected.toStdString()) << row.text.toStdString();
        }
    }

    // The stack holds nothing once an evaluation is over, whether it ended in an error or not.
    static void expect_stack_empty()
    {
        const KFRAME* frame = current_kframe();
        // A frame may have no value stack yet, so a null top counts as empty. The cells above the
        // top must be UNDEF too: a leftover one could keep a text or an object alive.
        EXPECT_TRUE(frame->stack_top == nullptr || frame->stack_top == frame->value_stack);
        for (int i = 0; i < frame->stack_capacity; ++i)
            EXPECT_EQ(frame->value_stack[i].type, KT::UNDEF) << "cell " << i;
    }

    static VAR* variable(const QString& name)
    {
        return value_of_reference(find_variable(name));
    }

    MEMBER_LOG m_members;
    EVALUATE_HOOKS saved_members;
    ERROR_UI_HOOKS saved_ui;
};

} // namespace

TEST_F(EvaluateTest, ResultsOfTheLanguage)
{
    // Double quotes make a text and single quotes a number: "a" + 1 stays a character, "b", while
    // 'a' + 1 is 97 + 1 = 98 and "a" * 2 is 97 * 2 = 194. Bit rows: 12 is 1100 and 10 is 1010, so
    // and gives 1000 = 8, or 1110 = 14, exclusive or 0110 = 6. A shift by 32 uses 32 & 31 = 0. The
    // tolerance row works because 0.1 + 0.2 misses 0.3 by about 5.6e-17, less than the default
    // @epsilon of about 1e-16.
    check({
        {"product before sum", "1 + 2 * 3", "int 7"},
        {"assignment gives the stored value", "$a = 1 + 2 * 3", "int 7"},
        {"the variable holds it", "$a", "int 7"},
        {"text joining takes numbers as text", "\"ab\" %% 12", "str ab12"},
        {"joined reals in their text form", "\"x\" %% 1.5", "str x1.5"},
        {"two empty texts join to an empty text", "\"\" %% \"\"", "str "},
        {"a character plus a number is a character", "\"a\" + 1", "str b"},
        {"a character minus a number is a character", "\"b\" - 1", "str a"},
        {"a character times a number is a number", "\"a\" * 2", "int 194"},
        {"a quoted character is a number", "'a' + 1", "int 98"},
        {"division truncates", "7 / 2", "int 3"},
        {"division truncates toward zero", "-7 / 2", "int -3"},
        {"the remainder keeps the dividend's sign", "-7 % 2", "int -1"},
        {"remainder of reals", "7.5 % 2", "real 1.5"},
        {"negative real remainder", "-7.5 % 2", "real -1.5"},
        {"real division", "7.0 / 2", "real 3.5"},
        {"mixed sum is real", "1 + 0.5", "real 1.5"},
        {"shift counts use their low five bits", "1 << 33", "int 2"},
        {"right shift keeps the sign", "-8 >> 1", "int -4"},
        {"shift by 32 is no shift", "5 >> 32", "int 5"},
        {"bitwise and", "12 & 10", "int 8"},
        {"bitwise or", "12 | 10", "int 14"},
        {"bitwise exclusive or", "12 ^ 10", "int 6"},
        {"complement", "~0", "int -1"},
        {"negation of a real", "-(1.5)", "real -1.5"},
        {"negation of a character gives its code", "-\"a\"", "int -97"},
        {"logical not", "!0", "int 1"},
        {"logical not of a number", "!7", "int 0"},
        {"a real is true when not zero", "!0.5", "int 0"},
        {"and of reals", "0.5 && 2", "int 1"},
        {"and with zero", "1 && 0", "int 0"},
        {"or", "0 || 3", "int 1"},
        {"an integer equals the same real", "1 == 1.0", "int 1"},
        {"texts compare by value", "\"abc\" == \"abc\"", "int 1"},
        {"texts differ", "\"abc\" != \"abd\"", "int 1"},
        {"digit runs compare by value", "\"a10\" < \"a9\"", "int 0"},
        {"and the other way round", "\"a10\" > \"a9\"", "int 1"},
        {"less or equal", "2 <= 2", "int 1"},
        {"greater or equal", "1 >= 2", "int 0"},
        {"reals within the tolerance are equal", "0.1 + 0.2 == 0.3", "int 1"},
        {"a character and a number compare by code", "\"a\" == 97", "int 1"},
        {"a long text is no number", "\"ab\" + 1", "error: Number required"},
        {"two texts have no sum", "\"ab\" + \"cd\"", "error: Illegal arithmetic operation on non-integers"},
        {"an empty value has no order", "$nothing < 1", "error: Value required"},
        {"an empty value equals an empty value", "$nothing == @noval", "int 1"},
        {"an empty value differs from a value", "$nothing != 0", "int 1"},
        {"the null object counts as zero", "@null + 1", "int 1"},
    });
}

TEST_F(EvaluateTest, IntegerArithmeticIsDefinedForEveryInput)
{
    // $min is computed, since 2147483648 does not fit a signed 32-bit literal, and later rows need
    // it and $max. Results wrap modulo 2^32: $max * 2 = 4294967294 becomes -2. A shift by -1 uses
    // -1 & 31 = 31. $min / -1 would be 2147483648, which has no int value and is undefined in C++,
    // so it cannot be left to a plain int division.
    check({
        {"smallest integer", "$min = -2147483647 - 1", "int -2147483648"},
        {"largest integer", "$max = 2147483647", "int 2147483647"},
        {"sum wraps", "$max + 1", "int -2147483648"},
        {"difference wraps", "$min - 1", "int 2147483647"},
        {"product wraps", "$max * 2", "int -2"},
        {"negating the smallest keeps it", "-$min", "int -2147483648"},
        {"the smallest is an ordinary operand", "$min >> 31", "int -1"},
        {"in bit operations", "$min & 3", "int 0"},
        {"and in truth", "!$min", "int 0"},
        {"as an index", "$arr[$min] = 1", "int 1"},
        {"smallest over minus one", "$min / -1", "int -2147483648"},
        {"its remainder is zero", "$min % -1", "int 0"},
        {"negative shift count uses its low bits", "1 << -1", "int -2147483648"},
        {"shift into the sign bit", "1 << 31", "int -2147483648"},
        {"integer division by zero", "1 / 0", "error: Divide by zero"},
        {"integer remainder by zero", "1 % 0", "error: Divide by zero"},
        {"real division by zero", "1.0 / 0", "error: Divide by zero"},
        {"real remainder by zero", "1.5 % 0", "error: Divide by zero"},
        {"division by a zero real", "1 / 0.0", "error: Divide by zero"},
        {"compound division by zero", "$max /= 0", "error: Divide by zero"},
    });
}

// The largest double is about 1.8e308, so 1.0e308 is a valid value, but twice or ten times it is
// not. The last two rows belong together: the range check must come before the store, or $big
// would lose its value.
TEST_F(EvaluateTest, RealArithmeticBeyondTheRangeIsRefused)
{
    // An infinity could be neither computed with nor written back as command text.
    check({
        {"sum", "1.0e308 + 1.0e308", "error: number too large"},
        {"difference", "-1.0e308 - 1.0e308", "error: number too large"},
        {"product", "1.0e308 * 10.0", "error: number too large"},
        {"quotient by a small number", "1.0e300 / 1.0e-10", "error: number too large"},
        {"a large real", "$big = 1.0e308", "real 1e+308"},
        {"compound product", "$big *= 10.0", "error: number too large"},
        {"and it keeps its value", "$big", "real 1e+308"},
    });
}

TEST_F(EvaluateTest, RealRemainderWithAHugeQuotientIsTheTrueRemainder)
{
    // The quotient does not fit 32 bits: the remainder is still the mathematical one.
    KVAL expected;
    k_set_real(std::fmod(1e20, 3.0), expected);
    EXPECT_EQ(run("100000000000000000000.0 % 3").toStdString(), ("real " + k_text(expected)).toStdString());
    // 5000000000.5 is 2 * 2500000000 + 0.5, and that quotient is above 2147483647. Reals print
    // without a leading zero, hence .5, and the remainder takes the dividend's sign.
    EXPECT_EQ(run("5000000000.5 % 2").toStdString(), "real .5");
    EXPECT_EQ(run("-5000000000.5 % 2").toStdString(), "real -.5");
}

TEST_F(EvaluateTest, AssignmentAndCompoundAssignment)
{
    // The rows form a chain on $i: 3, 3 * 4 = 12, 10, 10 / 3 = 3, 3 % 2 = 1, then 1 << (33 & 31) =
    // 2, 1, 1 | 6 = 7, 7 & 5 = 5, 5 ^ 1 = 4. With $x at 2.5 the sum in $w is 4 + 2.5 = 6.5, so a
    // row put in between can change the later results. Reading a variable never set is no fault by
    // itself; using it in arithmetic is.
    check({
        {"chained assignment is refused", "$x = $y = 1", "parse error: bad expression"},
        {"a real", "$x = 1.5", "real 1.5"},
        {"compound sum of a real", "$x += 1", "real 2.5"},
        {"the variable holds the sum", "$x", "real 2.5"},
        {"compound product", "$i = 3", "int 3"},
        {"times", "$i *= 4", "int 12"},
        {"minus", "$i -= 2", "int 10"},
        {"divide", "$i /= 3", "int 3"},
        {"remainder", "$i %= 2", "int 1"},
        {"shift left", "$i <<= 33", "int 2"},
        {"shift right", "$i >>= 1", "int 1"},
        {"or", "$i |= 6", "int 7"},
        {"and", "$i &= 5", "int 5"},
        {"exclusive or", "$i ^= 1", "int 4"},
        {"text", "$s = \"ab\"", "str ab"},
        {"joining", "$s %%= 12", "str ab12"},
        {"the text is kept", "$s", "str ab12"},
        {"a variable never set", "$never + 1", "error: Value required"},
        {"read alone it is empty", "$never", "undef"},
        {"compound on a variable never set", "$never2 += 1", "error: Value required"},
        {"no value can be stored", "$v = @noval", "undef"},
        {"a variable from another", "$w = $i + $x", "real 6.5"},
        {"assignment inside a sum is refused", "1 + $x = 2", "parse error: bad expression"},
    });
}

TEST_F(EvaluateTest, ATextVariableDoesNotShareItsTextWithTheProgram)
{
    // The literal belongs to the action; the variable must keep its own copy once the
    // action is gone.
    {
        KPTR<ACTION> action = compile("$t = \"a long literal text\"");
        EXPECT_EQ(run_action(action.get()).toStdString(), "str a long literal text");
    }
    EXPECT_EQ(run("$t %% \"!\"").toStdString(), "str a long literal text!");
    expect_stack_empty();
}

TEST_F(EvaluateTest, SparseArrays)
{
    // Reading an element creates it: $arr[4] fails as an operand but stays in the array as an
    // empty element. The index 5.9 becomes 5, and $arr[1][2] makes $arr[1] as the parent of its
    // own element 2. The refused text index adds no element.
    check({
        {"one element", "$arr[5] = 1", "int 1"},
        {"read back", "$arr[5] + 1", "int 2"},
        {"an element never set is made empty", "$arr[4] + 1", "error: Value required"},
        {"a negative index", "$arr[-3] = 7", "int 7"},
        {"an index from an expression", "$arr[2 + 3] * 10", "int 10"},
        {"a real index is truncated", "$arr[5.9]", "int 1"},
        {"nested elements", "$arr[1][2] = \"x\"", "str x"},
        {"read nested", "$arr[1][2] %% \"y\"", "str xy"},
        {"compound on an element", "$arr[5] += 4", "int 5"},
        {"a text index", "$arr[\"ab\"]", "error: Number required"},
    });
    VAR* array = variable(QStringLiteral("$arr"));
    ASSERT_NE(array, nullptr);
    QStringList indices;
    for (KNODE* child = array->GetFirstChild(); child; child = child->GetNext())
        indices << QString::number(static_cast<VAR*>(child)->index);
    // The elements were made in the order 5, 4, -3, 1 and are kept sorted by index. A 4 is in the
    // list because of the failed read above.
    EXPECT_EQ(indices.join(u' ').toStdString(), "-3 1 4 5");
    VAR* five = find_element(array, nullptr, 5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(k_int(five->value), 5);
    EXPECT_EQ(find_element(array, nullptr, 3), nullptr);
    EXPECT_EQ(find_element(array, five, -3), nullptr);   // the walk starts at the element given
    VAR* one = find_element(array, nullptr, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_NE(find_element(one, nullptr, 2), nullptr);
    EXPECT_EQ(element_of(array, 5), five);
}

TEST_F(EvaluateTest, SystemVariables)
{
    reset_tolerances();   // the first row reads the default
    // 1e16 times the default gives 1, so the default is about 1e-16. After `@epsilon = 0.5`, 1 and
    // 1.4 are equal, being 0.4 apart, and the compound row doubles the tolerance to 1. A whole
    // real prints as "1.", which tells it from the integer 1.
    check({
        {"read", "@epsilon * 10000000000000000.0", "real 1."},
        {"assigned", "@epsilon = 0.5", "real .5"},
        {"the tolerance is in use", "1 == 1.4", "int 1"},
        {"compound", "@epsilon *= 2", "real 1."},
        {"refused assignment", "@version = \"x\"", "error: Invalid assignment to @version"},
        {"refused value", "@epsilon = \"x\"", "error: Invalid assignment to @epsilon"},
        {"no value", "@noval", "undef"},
        {"the null object", "@null", "null"},
        {"subscript out of range", "@fontlist[9]", "error: Subscript for @variable out of range"},
        {"subscript below the range", "@fontlist[0] = @null", "error: Subscript for @variable out of range"},
        {"a plain row has no subscripts", "@epsilon[1]", "error: Subscript for @variable out of range"},
    });
    // The tolerances outlast the fixture. Left at 1, @epsilon would make numbers such as 1 and 1.4
    // equal in tests that run later.
    reset_tolerances();
}

TEST_F(EvaluateTest, ObjectsAndTheirNamingLink)
{
    KPTR<KNODE> node(new KNODE);
    KVAL cells[3];
    cells[0].pos = 1;
    k_set_string(QStringLiteral("$o"), cells[0]);
    // The cell holds a bare name until resolve_variable has tied it to a variable, and the
    // assignment needs a variable as its target. Postfix order puts the target first, then the
    // value, then the operator.
    resolve_variable(cells[0]);
    k_set_object(node.get(), cells[1]);
    k_set_token(KT::ASSIGN, cells[2]);
    KPTR<ACTION> assign = from_cells(cells, 3);
    EXPECT_EQ(run_action(assign.get()).toStdString(), "obj");

    VAR* record = variable(QStringLiteral("$o"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(node->Binding(), reinterpret_cast<uintptr_t>(static_cast<KOBJ*>(record)));
    check({
        {"an object equals itself", "$o == $o", "int 1"},
        {"an object is not the null object", "$o == @null", "int 0"},
        {"nor the other way round", "@null != $o", "int 1"},
        {"null equals null", "@null == @null", "int 1"},
        {"an object is no number", "$o + 1", "error: Number required"},
        {"an object is no number in a comparison", "$o < 1", "error: Number required"},
        {"replacing the value", "$o = 1", "int 1"},
    });
    // `node` still holds the object after $o let go of it, so its link can be read here. The link
    // has to be cleared, or it would point to a variable that now holds 1.
    EXPECT_EQ(node->Binding(), 0u);   // the variable no longer names it
}

TEST_F(EvaluateTest, MemberAccessGoesThroughExtractAndEdit)
{
    KPTR<KNODE> node(new KNODE);
    KVAL cell;
    k_set_object(node.get(), cell);
    {
        KVAL cells[3];
        k_set_string(QStringLiteral("$o"), cells[0]);
        resolve_variable(cells[0]);
        k_set_object(node.get(), cells[1]);
        k_set_token(KT::ASSIGN, cells[2]);
        KPTR<ACTION> assign = from_cells(cells, 3);
        run_action(assign.get());
    }
    check({
        {"read", "$o:width", "int 42"},
        {"read with a subscript", "$o:list[2] + 1", "int 43"},
        {"assign", "$o:width = 3", "int 3"},
        {"compound", "$o:width += 2", "int 5"},
        {"member name from a variable", "$n = \"width\"", "str width"},
        {"read by it", "$o:$n * 2", "int 10"},
        {"a number has no members", "(1):width", "error: expected an object"},
    });
    // An access without a subscript passes 0. A plain assignment is an edit followed by an
    // extract, a compound one an extract, an edit and an extract. `(1):width` leaves no line,
    // because it is refused before a hook is called.
    EXPECT_EQ(m_members.calls.join(u'\n').toStdString(),
              "extract obj width 0\n"
              "extract obj list 2\n"
              "edit obj width=3 0\n"
              "extract obj width 0\n"   // the statement's value is the member's new value
              "extract obj width 0\n"
              "edit obj width=5 0\n"
              "extract obj width 0\n"
              "extract obj width 0");

    set_evaluate_hooks({});
    EXPECT_EQ(run("$o:width").toStdString(), "error: member access is not available yet");
    EXPECT_EQ(run("$o:width = 1").toStdString(), "error: member access is not available yet");
    expect_stack_empty();
}

TEST_F(EvaluateTest, CellsThatAreNoVariableCannotBeAssigned)
{
    // The parser refuses these; an action built otherwise gets a clear error.
    KVAL cells[3];
    k_set_int(1, cells[0]);
    // The error has to point at the cell that cannot be assigned, so that cell gets a position of
    // its own, 4, which the record is checked for.
    cells[0].pos = 4;
    k_set_int(2, cells[1]);
    k_set_token(KT::ASSIGN, cells[2]);
    KPTR<ACTION> assign = from_cells(cells, 3);
    EXPECT_EQ(run_action(assign.get()).toStdString(), "error: Variable required");
    EXPECT_EQ(k_error_record().position, 4u);

    KVAL index[3];
    k_set_int(1, index[0]);
    k_set_int(2, index[1]);
    k_set_token(KT::INDEX, index[2]);
    KPTR<ACTION> subscript = from_cells(index, 3);
    EXPECT_EQ(run_action(subscript.get()).toStdString(), "error: Variable required");

    KVAL lonely[1];
    k_set_token(KT::ADD, lonely[0]);
    KPTR<ACTION> add = from_cells(lonely, 1);
    EXPECT_EQ(run_action(add.get()).toStdString(), "error: bad expression");

    // Parentheses group during parsing and have no work to do in postfix order, so one found among
    // the cells is refused by name.
    KVAL stray[2];
    k_set_int(1, stray[0]);
    k_set_token(KT::LPAREN, stray[1]);
    KPTR<ACTION> paren = from_cells(stray, 2);
    EXPECT_EQ(run_action(paren.get()).toStdString(), "error: unexpected (");
    expect_stack_empty();
}

TEST_F(EvaluateTest, ErrorsAreReportedAtTheOperator)
{
    EXPECT_EQ(run("1 + 2 / 0").toStdString(), "error: Divide by zero");
    // Positions count from 1: in `1 + 2 / 0` the slash is the seventh character.
    EXPECT_EQ(k_error_record().position, 7u);
    expect_stack_empty();

    // Also after an operand ran an action of its own, which moves the error position.
    KPTR<ACTION> inner = compile("3 + 4");
    // The two positions differ, so the record shows which one was used: 40 would be that of the
    // inner action, 9 is that of the division of 7 by 0.
    inner->pos = 40;
    KVAL cells[3];
    k_set_object(inner.get(), cells[0]);
    k_set_int(0, cells[1]);
    k_set_token(KT::DIV, cells[2]);
    cells[2].pos = 9;
    KPTR<ACTION> outer = from_cells(cells, 3);
    EXPECT_EQ(run_action(outer.get()).toStdString(), "error: Divide by zero");
    EXPECT_EQ(k_error_record().position, 9u);
    expect_stack_empty();
}

TEST_F(EvaluateTest, NestedActionsGiveTheirResult)
{
    // (3 + 4) run as an action of its own, as the compiler leaves a group or an embedded
    // command inside an expression.
    KPTR<ACTION> inner = compile("$g = 3 + 4");
    // Each call makes a new outer action around the same inner one, in postfix order: the inner
    // action, 2, the operator. `inner` keeps its own reference, so it can be used in both.
    const auto outer_with = [&](int token) {
        KVAL cells[3];
        k_set_object(inner.get(), cells[0]);
        k_set_int(2, cells[1]);
        k_set_token(token, cells[2]);
        return from_cells(cells, 3);
    };
    KPTR<ACTION> outer = outer_with(KT::MUL);
    EXPECT_EQ(run_action(outer.get()).toStdString(), "int 14");
    EXPECT_EQ(kframe_depth(), 1);
    EXPECT_EQ(run("$g").toStdString(), "int 7");

    // A frame marked for synchronous reuse runs the inner action itself: the inner
    // evaluation stacks above the outer one on the same value stack.
    current_kframe()->flags |= KF_SYNC;
    KPTR<ACTION> again = outer_with(KT::SUB);
    EXPECT_EQ(run_action(again.get()).toStdString(), "int 5");
    EXPECT_EQ(kframe_depth(), 1);
    current_kframe()->flags &= ~(KF_SYNC | KF_SYNC_RUNNING);
    expect_stack_empty();
}

TEST_F(EvaluateTest, DeepExpressionsGrowTheStack)
{
    QString text = QStringLiteral("1");
    // Builds 50 + (49 + (... (2 + (1)))). No sum can be formed before the innermost operand is
    // read, so all 50 numbers wait on the stack at once. The total is 50 * 51 / 2 = 1275.
    for (int i = 2; i <= 50; ++i)
        text = QString::number(i) + " + (" + text + ")";
    EXPECT_EQ(run(text).toStdString(), "int 1275");
    expect_stack_empty();
}

TEST_F(EvaluateTest, StackOperationsAndTextHelpers)
{
    KVAL one;
    k_set_int(1, one);
    KVAL text;
    k_set_string(QStringLiteral("a text longer than the inline form"), text);
    push_value(one);
    push_value(text);
    KFRAME* frame = current_kframe();
    ASSERT_EQ(frame->stack_top - frame->value_stack, 2);
    EXPECT_EQ(k_text(frame->value_stack[1]).toStdString(), "a text longer than the inline form");
    // The pushed cell must not own the text: `text` keeps it, and with two owners it would be
    // released twice. So a pushed value has to outlive its place on the stack.
    EXPECT_TRUE(frame->value_stack[1].flags & KV_BORROWED || !(frame->value_stack[1].flags & KV_OWNED));
    pop_value();
    pop_value();
    pop_value();   // an empty stack stays empty
    EXPECT_EQ(frame->stack_top, frame->value_stack);

    KVAL a;
    k_set_string(QStringLiteral("ab"), a);
    KVAL b;
    k_set_int(12, b);
    concat_strings(a, b, true);
    EXPECT_EQ(k_text(a).toStdString(), "ab 12");
    concat_strings(a, b, false);
    EXPECT_EQ(k_text(a).toStdString(), "ab 1212");

    KVAL list[3];
    k_set_string(QStringLiteral("x"), list[0]);
    k_set_int(2, list[1]);
    k_set_real(0.5, list[2]);
    // The frame gets a list by hand, pointing at a local array, so the pointer has to be cleared
    // again before that array goes away.
    frame->list_first = list;
    frame->list_count = 3;
    KVAL joined;
    join_list_strings(joined, true);
    EXPECT_EQ(k_text(joined).toStdString(), "x 2 .5");
    join_list_strings(joined, false);
    EXPECT_EQ(k_text(joined).toStdString(), "x2.5");
    frame->list_first = nullptr;
    frame->list_count = 0;
    join_list_strings(joined, true);
    EXPECT_EQ(joined.type, KT::STRING);
    EXPECT_EQ(k_text(joined).toStdString(), "");
}

TEST_F(EvaluateTest, AnExpressionWhoseFrameIsUnwoundStopsQuietly)
{
    // An embedded step that unwinds every frame (as `exit` or an error handler may) leaves
    // the expression that ran it without a frame: it stops without touching the stack it
    // had, and reports no error of its own.
    const ACTION_EXECUTOR saved = action_executor(ACTION::KFILE);
    set_action_executor(ACTION::KFILE, [](ACTION*) {
        while (current_kframe() != bottom_kframe())
            kframe_pop();
    });
    KPTR<ACTION> unwinder(new ACTION(ACTION::KFILE, 0));
    KVAL cells[5];
    // A text and a 1 are on the value stack when the unwinder runs; ADD and CONCAT come after it
    // and must not be carried out.
    k_set_string(QStringLiteral("a text on the stack below"), cells[0]);
    k_set_int(1, cells[1]);
    k_set_object(unwinder.get(), cells[2]);
    k_set_token(KT::ADD, cells[3]);
    k_set_token(KT::CONCAT, cells[4]);
    KPTR<ACTION> outer = from_cells(cells, 5);
    // Holds a reference to the frame, so that its result can still be read once the stack has let
    // go of it.
    KPTR<KFRAME> frame(current_kframe());
    ASSERT_NE(frame.get(), bottom_kframe());
    EXPECT_NO_THROW(run_expression_action(outer.get()));
    set_action_executor(ACTION::KFILE, saved);
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_EQ(frame->result.type, KT::UNDEF);
}

TEST_F(EvaluateTest, AConstantSystemVariableKeepsItsNameOnTheObject)
{
    const auto assign_to = [](const QString& name, KOBJ* object) {
        KVAL cells[3];
        k_set_string(name, cells[0]);
        resolve_variable(cells[0]);
        k_set_object(object, cells[1]);
        k_set_token(KT::ASSIGN, cells[2]);
        KPTR<ACTION> assign = from_cells(cells, 3);
        return run_action(assign.get());
    };
    KPTR<KNODE> constant(new KNODE);
    SYSVAR_ROW* black = find_sysvar(u"@black", 0);
    ASSERT_NE(black, nullptr);
    // The object is named by the row of @black first. A system variable's link stands: assigning
    // the object to $c must leave it as it was, which the value saved in `link` shows.
    set_naming_link(constant.get(), black);
    const uintptr_t link = constant->Binding();
    EXPECT_EQ(assign_to(QStringLiteral("$c"), constant.get()).toStdString(), "obj");
    EXPECT_EQ(constant->Binding(), link);

    // An object named by a plain variable moves to the variable assigned last.
    KPTR<KNODE> plain(new KNODE);
    EXPECT_EQ(assign_to(QStringLiteral("$p"), plain.get()).toStdString(), "obj");
    EXPECT_EQ(assign_to(QStringLiteral("$q"), plain.get()).toStdString(), "obj");
    // The link names one variable at a time: $p was set first, so the address must now be that of
    // $q.
    EXPECT_EQ(plain->Binding(), reinterpret_cast<uintptr_t>(static_cast<KOBJ*>(variable(QStringLiteral("$q")))));
}
