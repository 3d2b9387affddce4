/*
 * Feeds short statements through the lexer and ParseExpression and compares the resulting postfix
 * cells, or the recorded error and its position, with expected text. The fixture plays the part of
 * a program being compiled: its symbol hooks lead variable lookups to a list it owns, and its
 * error hook keeps messages from opening a box. One output array is handed to each parse in a
 * test, which reuses it and grows it when needed, so cells from one parse must be read before the
 * next. Later tests look at the cells directly for positions, growth and symbol identity, and the
 * last checks how names are classified.
 */
#include "klang/parser.h"

#include "core/errors.h"
#include "klang/kerror.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/lexer.h"
#include "klang/sysvar.h"
#include "support/language_support.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// One table row: a label for failure messages, the statement, and its expected postfix words or
// error text.
struct ROW {
    const char* name;
    QString text;
    QString expected;
};

// The program being compiled: a list that holds its local symbols.
KNODE* g_program_locals = nullptr;

class ParserTest : public ::testing::Test {
protected:
    // Saves the current hooks before replacing them, so that tests of other fixtures get back
    // exactly what they had.
    void SetUp() override
    {
        saved_ui = error_ui_hooks();
        saved_symbols = ksym_hooks();
        ERROR_UI_HOOKS hooks;
        hooks.message_box = [](const QString&, int) {};
        set_error_ui_hooks(hooks);

        m_locals = new KNODE;
        // The lambdas below capture nothing, so they reach the list through this global. It is a
        // borrowed pointer; the fixture member keeps the list alive.
        g_program_locals = m_locals.get();
        KSYM_HOOKS symbols;
        // The list itself is returned as the program, and the next hook casts it straight back.
        // The two must be changed together.
        symbols.compiling_program = [] { return static_cast<KOBJ*>(g_program_locals); };
        symbols.program_locals = [](KOBJ* program) { return static_cast<KNODE*>(program); };
        symbols.count_local = [](KOBJ*) {};
        set_ksym_hooks(symbols);
    }
    // Releases the output cells, which may refer to symbols, before the symbol list is emptied.
    // The global is cleared before the list goes, so it never points to a freed one.
    void TearDown() override
    {
        k_delete_array(output);
        set_ksym_hooks(saved_symbols);
        g_program_locals = nullptr;
        m_locals->DetachChildren();
        m_locals = nullptr;
        set_error_ui_hooks(saved_ui);
    }

    ERROR_UI_HOOKS saved_ui;
    KSYM_HOOKS saved_symbols;

    // The postfix form as words: operands by their text ("$" and "@" names by the name
    // they were resolved to), operators by their type name; the unary minus is "neg".
    static QString postfix_text(const KVAL* cells, int n)
    {
        QStringList words;
        for (int i = 0; i < n; ++i) {
            const KVAL& cell = cells[i];
            switch (cell.type) {
            case KT::OBJ: {
                // Object cells from variables hold a symbol and show its name. Another object
                // would show as `<obj>`, which makes it stand out in a failed comparison.
                const KSYM* symbol = dynamic_cast<const KSYM*>(k_object(cell));
                words << (symbol ? symbol->name : QStringLiteral("<obj>"));
                break;
            }
            case KT::SYSVAR: words << sysvar_text(sysvar_from_ref(k_sysvar_code(cell))); break;
            case KT::NEGATE: words << "neg"; break;
            case KT::INT:
            case KT::DOUBLE:
            case KT::STRING: words << k_text(cell); break;
            default: words << k_type_name(cell.type); break;
            }
        }
        return words.join(u' ');
    }

    // Parses the text; returns the postfix form, or "error: <message> @<position>".
    QString parse(const QString& text)
    {
        // Tokens are made afresh for each call because parsing moves operand cells out of them.
        std::vector<KVAL> tokens = ktest::statement_tokens(text);
        try {
            KVAL* closing = ParseExpression(tokens.data(), output, output_count);
            EXPECT_EQ(closing->type, KT::EOS);
            // Computed only after the call, since the parser may have replaced the array. The
            // closing cell follows the last postfix cell, so the distance is the number of cells:
            // `a+b` gives 3.
            const int n = int(closing - output);
            // Strictly less, because the closing cell needs room in the array too.
            EXPECT_LT(n, output_count);
            return postfix_text(output, n);
        } catch (const DIVUD_EXCEPTION& error) {
            // Errors in the language text carry code 0; another code would mean a failure of a
            // different kind.
            EXPECT_EQ(error.Code(), 0);
            return QStringLiteral("error: %1 @%2").arg(k_error_record().message).arg(k_error_record().position);
        }
    }

    void check(const std::vector<ROW>& rows)
    {
        for (const ROW& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(parse(row.text).toStdString(), row.expected.toStdString()) << row.text.toStdString();
        }
    }

    // Starts empty and is grown by the parser through references, so no copy of this pointer may
    // be kept across a parse.
    KVAL* output = nullptr;
    int output_count = 0;
    KPTR<KNODE> m_locals;
};

} // namespace

TEST_F(ParserTest, PostfixOrder)
{
    // Operands keep their written order and an operator follows its operands. In `a+b*c` the sum
    // has to wait for the product, giving `a b c * +`. The unary minus waits for a product as
    // well, but not for a sum: `-a*b` negates last, while `-a+b` negates `a` first.
    check({
              {"product binds tighter than sum", "a+b*c", "a b c * +"},
              {"brackets first", "(a+b)*c", "a b + c *"},
              {"unary minus takes the whole product", "-a*b", "a b * neg"},
              {"unary minus before a sum", "-a+b", "a neg b +"},
              {"left association", "a-b-c", "a b - c -"},
              {"division associates to the left", "a / b / c", "a b / c /"},
              {"two subscripts", "$a[1][2]", "$a 1 [] 2 []"},
              {"member access", "obj:width", "obj width :"},
              {"subscript of a member", "obj:list[2]", "obj list : 2 []"},
              {"member of a variable", "$o:$p", "$o $p :"},
              {"assignment", "$x = 1 + 2", "$x 1 2 + ="},
              {"assignment to an element", "$x[1] = 2", "$x 1 [] 2 ="},
              {"modulo assignment", "$x %= 3", "$x 3 %="},
              {"concatenating assignment", "$x %%= \"s\"", "$x s %%="},
              {"or is loosest", "a || b && c", "a b c && ||"},
              {"bit operators", "a | b ^ c & d", "a b c d & ^ |"},
              {"equality below relations", "a == b < c", "a b c < =="},
              {"concatenation below shifts", "a %% b << c", "a b c << %%"},
              {"shift below sum", "a << b + c", "a b c + <<"},
              {"not and complement", "!a == ~b", "a ! b ~ =="},
              {"double negation", "- -a", "a neg neg"},
              {"literals", "1.5 * 'A'", "1.5 65 *"},
              {"a lone value", "7", "7"},
              {"system variable", "@epsilon * 2", "@epsilon 2 *"},
    });
}

TEST_F(ParserTest, Errors)
{
    // Positions count characters from 1. In `1 2` the second value, at 3, is the one reported, and
    // in `1 + @nosuchname` the name starts at 5. Statements that fail as a whole are reported at
    // 1.
    check({
              {"lone operator", "*", "error: bad expression @1"},
              {"nothing at all", "", "error: bad expression @1"},
              {"missing operand", "a +", "error: bad expression @1"},
              {"two values", "1 2", "error: unexpected continuation of expression @3"},
              {"chained assignment", "$x = $y = 1", "error: bad expression @1"},
              {"assignment to a value", "1 = 2", "error: unexpected continuation of expression @3"},
              {"unclosed bracket", "(1", "error: bad expression @1"},
              {"closing bracket alone", ")", "error: bad expression @1"},
              {"a plain word takes no subscript", "w[1]", "error: unexpected continuation of expression @2"},
              {"member access needs a name after it", "obj:", "error: bad expression @1"},
              {"unknown system variable", "1 + @nosuchname",
               "error: undefined system variable @nosuchname @5"},
    });
}

TEST_F(ParserTest, StackOverflowIsAnError)
{
    // Each text piles up 300 pending symbols before the first operand lets anything be reduced, so
    // it exercises the parser's stack and not the size of the output.
    for (const QString& text : {QString(300, u'(') + "1", QString(300, u'-') + "1",
                                QString(300, u'!') + "a"}) {
        SCOPED_TRACE(text.left(3).toStdString());
        EXPECT_EQ(parse(text), "error: parsing stack overflow!! @1");
    }
    // Just under the limit still parses.
    EXPECT_EQ(parse(QString(250, u'-') + "1").count("neg"), 250);
    // Brackets only steer the order and leave no cells behind, so 120 pairs around a value give
    // just the value.
    EXPECT_EQ(parse(QString(120, u'(') + "1" + QString(120, u')')), "1");
}

TEST_F(ParserTest, OutputCellsAndPositions)
{
    // The postfix form is `a $b 1 [] neg +`, six cells: the subscript is applied before the minus,
    // and the sum comes last.
    std::vector<KVAL> tokens = ktest::statement_tokens("a  +  -$b[1]");
    KVAL* closing = ParseExpression(tokens.data(), output, output_count);
    ASSERT_EQ(closing - output, 6);
    EXPECT_GE(output_count, 6 + 1);
    // The operand cells moved with their positions; each operator stands at its own
    // token, the subscript at its index expression.
    const uint32_t expected_pos[] = {1, 8, 11, 11, 7, 4};
    const int expected_type[] = {KT::STRING, KT::OBJ, KT::INT, KT::INDEX, KT::NEGATE, KT::ADD};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(output[i].type, expected_type[i]);
        EXPECT_EQ(output[i].pos, expected_pos[i]);
    }
    // The text is 12 characters long, so the end stands at 13.
    EXPECT_EQ(closing->pos, 13u);
    EXPECT_EQ(tokens[0].type, KT::UNDEF);   // moved out of the token array

    // A second parse reuses the array from its start; a longer one grows it.
    const int before = output_count;
    EXPECT_EQ(parse("1"), "1");
    EXPECT_EQ(output_count, before);
    QString sum = "1";
    for (int i = 0; i < 40; ++i)
        sum += "+1";
    EXPECT_EQ(parse(sum).count(u'+'), 40);
    // 41 operands and 40 operators make 81 cells.
    EXPECT_GE(output_count, 81);
}

TEST_F(ParserTest, ErrorAfterTheOutputGrew)
{
    // "c" fills the last free cell; reducing "a+b" then grows the array before the error
    // names "c", which must not be read from the released block.
    k_grow_array(output, output_count, 3);
    EXPECT_EQ(parse("a+b c"), "error: unexpected continuation of expression @5");
}

TEST_F(ParserTest, VariablesAreResolved)
{
    std::vector<KVAL> tokens = ktest::statement_tokens("$count = @epsilon");
    // The assignment comes out as target, value, operator, so the two resolved names are cells 0
    // and 1.
    KVAL* closing = ParseExpression(tokens.data(), output, output_count);
    ASSERT_EQ(closing - output, 3);
    ASSERT_EQ(output[0].type, KT::OBJ);
    KSYM* symbol = dynamic_cast<KSYM*>(k_object(output[0]));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name, "$count");
    EXPECT_EQ(output[0].pos, 1u);
    ASSERT_EQ(output[1].type, KT::SYSVAR);
    EXPECT_EQ(sysvar_text(sysvar_from_ref(k_sysvar_code(output[1]))), "@epsilon");
    EXPECT_EQ(output[1].pos, 10u);

    // The same name twice is the same symbol.
    std::vector<KVAL> again = ktest::statement_tokens("$count");
    // This overwrites the cells of the first parse, but the symbol taken from them can still be
    // compared because the program's list holds it.
    KVAL* end = ParseExpression(again.data(), output, output_count);
    ASSERT_EQ(end - output, 1);
    EXPECT_EQ(k_object(output[0]), symbol);
}

TEST_F(ParserTest, NameClasses)
{
    // A number after `$` counts as a variable name with one or two digits, so `$12` passes and
    // `$123` does not. A bare `$` or `@` names nothing, and quoting turns either kind of name into
    // plain text.
    struct CASE {
        const char* text;
        bool quoted;
        bool variable;
        bool command;
    } cases[] = {
        {"@epsilon", false, true, false}, {"$a", false, true, false},   {"$1", false, true, false},
        {"$12", false, true, false},      {"$123", false, false, false}, {"$", false, false, false},
        {"@", false, false, false},       {"field", false, false, true}, {"field", true, false, false},
        {"$a", true, false, false},       {"", false, false, false},     {"/all", false, false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        KVAL cell;
        k_set_string(QString::fromUtf8(c.text), cell);
        if (c.quoted)
            cell.marks = KM_QUOTED;
        EXPECT_EQ(is_variable_name(cell), c.variable);
        EXPECT_EQ(is_command_word(cell), c.command);
    }
    // Cells that are not text belong to neither class.
    KVAL number;
    k_set_int(5, number);
    EXPECT_FALSE(is_variable_name(number));
    EXPECT_FALSE(is_command_word(number));
}
