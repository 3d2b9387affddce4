/*
 * Checks how the arguments of a call statement find their parameters. In the first part a
 * statement is cut into tokens, build_kfile_action turns these into an action, and
 * bind_command_action rewrites that action in place against the command's parameter table. The
 * tests then read the cells directly or as a "name=value" text. The second part runs whole
 * programs through the language's own edit and execute commands, whose lists keep part of the call
 * as written. Both fixtures set up the process-wide command index before a test and destroy it
 * afterwards, so no test may count on an index left by another.
 */
#include "klang/binding.h"

#include "core/errors.h"
#include "core/world_coords.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/geometry_commands.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/lexer.h"
#include "klang/object_text.h"
#include "klang/pgm.h"
#include "support/language_support.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

// ---------------------------------------------------------------------------------------
// Fixture: a table of small commands of our own, built into the process's index.

namespace
{
// The bodies stay empty because the tests on this table build and bind calls but do not run them.
void impl_abc() {}
void impl_box() {}
void impl_style() {}
void impl_items() {}
void impl_when() {}
void impl_pairs() {}
void impl_save() {}
void impl_set() {}

// Each parameter below is given this default. An argument that is left out leaves no cell behind:
// "abc 1" binds to "a=1" alone.
constexpr PARAM_DEFAULT none;

// The place in the table is the index that a bound cell carries in param: a is 0, b is 1, c is 2.
// The last entry needs PAR_LAST, since the command row holds a bare pointer to the table. A
// parameter added at the end must take the mark over.
const PARAMETER_TABLE_ENTRY abc_params[] = {
    {u"a", u"A", PT_INT, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"b", u"B", PT_INT, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"c", u"C", PT_INT | PAR_LAST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY box_params[] = {
    {u"width", u"Width", PT_REAL, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"height", u"Height", PT_REAL | PAR_LAST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
};
// "bo" starts both bold and border; "thick" is the alternative name of border.
const PARAMETER_TABLE_ENTRY style_params[] = {
    {u"bold", u"Bold", PT_INT | PAR_SWITCH, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"border", u"Border", PT_REAL, nullptr, nullptr, nullptr, none, 0, u"thick", nullptr},
    {u"note", u"Note", PT_TEXT, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"notes", u"Notes", PT_TEXT | PAR_LAST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
};
// The list stands in the middle, so it takes the positional values after name and mode is reached
// by keyword. "items n 1 2 3" gives three values and no mode, while "items n 1 2 mode=4" ends the
// list at the keyword.
const PARAMETER_TABLE_ENTRY items_params[] = {
    {u"name", u"Name", PT_TEXT, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"values", u"Values", PT_INT | PAR_LIST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"mode", u"Mode", PT_INT | PAR_LAST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
};
// One parameter taken as given, on a command marked CMD_STATEMENT, makes up the single-argument
// form that is_single_argument_form recognises.
const PARAMETER_TABLE_ENTRY when_params[] = {
    {u"test", u"Test", PT_INT | PAR_AS_GIVEN | PAR_LAST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
};
// The list takes every word of the line, keywords included, after the named ones.
const PARAMETER_TABLE_ENTRY pairs_params[] = {
    {u"target", u"Target", PT_TEXT, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"quiet", u"Quiet", PT_INT | PAR_SWITCH, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"words", u"Words", PT_TEXT | PAR_LIST | PAR_LAST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
};
// With PAR_FILE a path such as c:/titles/a.kvo binds as one text, although it holds a colon,
// slashes and a dot.
const PARAMETER_TABLE_ENTRY save_params[] = {
    {u"file", u"File", PT_TEXT | PAR_FILE | PAR_LAST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
};
// PT_NAME wants the name of a variable and not its value, so "$name" stays text here, where a
// PT_INT parameter would get the symbol.
const PARAMETER_TABLE_ENTRY set_params[] = {
    {u"name", u"Name", PT_NAME, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"value", u"Value", PT_ANY | PAR_LAST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
};

// The empty last row ends the table, because create_command_index is handed data() without a
// count. New rows go before it.
std::vector<COMMAND_TABLE_ENTRY> g_rows = {
    {u"abc", nullptr, nullptr, k_implementation(impl_abc), abc_params, 0, 0, 0, 0, 0, nullptr},
    {u"box", nullptr, nullptr, k_implementation(impl_box), box_params, 0, 0, 0, 0, 0, nullptr},
    {u"style", nullptr, nullptr, k_implementation(impl_style), style_params, 0, 0, 0, 0, 0, nullptr},
    {u"items", nullptr, nullptr, k_implementation(impl_items), items_params, 0, 0, 0, 0, 0, nullptr},
    {u"when", nullptr, nullptr, k_implementation(impl_when), when_params, CMD_STATEMENT, 0, 0, 0, 0, nullptr},
    {u"pairs", nullptr, nullptr, k_implementation(impl_pairs), pairs_params, CMD_LIST_POSITIONAL, 0, 0, 0, 0,
     nullptr},
    {u"save", nullptr, nullptr, k_implementation(impl_save), save_params, 0, 0, 0, 0, 0, nullptr},
    {u"set", nullptr, nullptr, k_implementation(impl_set), set_params, 0, 0, 0, 0, 0, nullptr},
    {},
};

// The statement's tokens as the compiler collects them: blank mode, closed by an end of
// statement.
std::vector<KVAL> tokens_of(const QString& text)
{
    std::vector<KVAL> tokens;
    int index = 0;
    while (true) {
        tokens.emplace_back();
        // The reference is taken anew on each pass, as emplace_back may move the vector's storage
        // and leave an older reference dangling.
        KVAL& cell = tokens.back();
        index = next_token(text, index, true, cell);
        if (cell.type == KT::LEX_ERROR)
            ADD_FAILURE() << "lexical error in " << text.toStdString();
        // End of text and a lexical error are both turned into an end of statement, so the caller
        // gets a closed token list even after a failure has been recorded.
        if (cell.type == KT::EOT || cell.type == KT::EOS || cell.type == KT::LEX_ERROR) {
            k_set_token(KT::EOS, cell);
            break;
        }
        // A statement starts at its first word.
        if (tokens.size() == 1 && cell.type == KT::BLANK)
            tokens.pop_back();
    }
    return tokens;
}

using ktest::raised;

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        destroy_command_index();   // an index another test left would be kept
        // The index is built from this table alone, so the names here cannot clash with the
        // language's own commands.
        create_command_index({{CT_MACRO_SYSTEM, g_rows.data(), false}});
    }
    void TearDown() override
    {
        // A raise leaves its parameter current until the stack returns to the bottom.
        clear_current_param();
        clear_error_position();
        destroy_command_index();
        KOBJ::FreeTempList();
    }

    static KCOMMAND* Command(const char* name) { return command_index()->Find(QString::fromUtf8(name), 0); }

    // "abc 1 b=5 2" bound: the command's parameters by name with their values, in cell
    // order, as "a=1 b=5 c=2".
    static QString Bind(const QString& line)
    {
        // The first token is the command word, since tokens_of drops leading blanks. The lookup
        // below relies on that.
        std::vector<KVAL> tokens = tokens_of(line);
        KCOMMAND* command = command_index()->Find(k_text(tokens[0]), 0);
        EXPECT_NE(command, nullptr) << line.toStdString();
        ACTION* action = build_kfile_action(command, tokens.data());
        // Holds a reference while the raw pointer is still used for binding and for Describe.
        KPTR<ACTION> hold(action);
        bind_command_action(command, action);
        return Describe(command, action);
    }

    // Works on a bound action, where each cell's param is an index into the command's table. A
    // list gives one part per value under the same name, as in "values=1 values=2". An index that
    // finds no parameter shows as "?" and so fails the comparison.
    static QString Describe(const KCOMMAND* command, const ACTION* action)
    {
        QStringList parts;
        for (int i = 0; i < action->count; ++i) {
            const KVAL& cell = action->values[i];
            KPARAM* param = find_param_by_index(command, cell.param);
            parts << QString("%1=%2").arg(param ? param->Name() : "?", k_text(cell));
        }
        return parts.join(u' ');
    }
};
} // namespace

// ---------------------------------------------------------------------------------------
// Name matching

TEST_F(BindingTest, FindsParametersByExactNameOrUniquePrefix)
{
    KCOMMAND* style = Command("style");
    struct CASE {
        const char* name;
        const char* found;   // null: none
        bool ambiguous;
    };
    // A prefix must fit one parameter: "bor" finds border, while "bo" also starts bold and "not"
    // starts both note and notes. An alternative name works the same way but leads to the main
    // name, so "th" gives border. No match at all is not ambiguous, and the empty name counts as
    // no match.
    const CASE cases[] = {
        {"bold", "bold", false},      {"bol", "bold", false},  {"bo", nullptr, true},
        {"b", nullptr, true},         {"bor", "border", false}, {"thick", "border", false},
        {"th", "border", false},      {"note", "note", false},  // exact wins over the longer name
        {"not", nullptr, true},       {"x", nullptr, false},   {"", nullptr, false},
        {"Bold", nullptr, false},     // names are case-sensitive
    };
    for (const CASE& c : cases) {
        // Starts as true so that the lookup has to write the flag itself. Left untouched, it would
        // fail each case that expects false.
        bool ambiguous = true;
        KPARAM* param = find_param_prefix(style, QString::fromUtf8(c.name), &ambiguous);
        EXPECT_EQ(param ? param->Name() : QString(), c.found ? QString(c.found) : QString()) << c.name;
        EXPECT_EQ(ambiguous, c.ambiguous) << c.name;
    }
    // The exact lookup also accepts the alternative name but no prefix, not even the unambiguous
    // "bol".
    EXPECT_EQ(find_param_exact(style, u"thick")->Name(), "border");
    EXPECT_EQ(find_param_exact(style, u"bol"), nullptr);
    EXPECT_EQ(find_param_exact(style, u""), nullptr);
}

// ---------------------------------------------------------------------------------------
// Binding: positions, keywords and options

TEST_F(BindingTest, BindsPositionalKeywordAndOptionArguments)
{
    struct CASE {
        const char* line;
        const char* bound;
    };
    // Bound cells come in table order, whatever the order on the line. Positional values fill the
    // parameters that no keyword names: in "box 4 width=3" the 4 goes to height. An option sets
    // its switch to 1, and with "no" in front to 0. A list opened by keyword goes on taking values
    // until the next name, so "values=1 2 3 name=n" yields three.
    const CASE cases[] = {
        {"abc 1 2 3", "a=1 b=2 c=3"},
        {"abc 1 b=5 2", "a=1 b=5 c=2"},
        {"abc c=9 a=7", "a=7 c=9"},
        {"abc 1", "a=1"},
        {"abc", ""},
        {"box 4 width=3", "width=3 height=4"},
        {"box h=2 w=1", "width=1 height=2"},
        {"style -bold", "bold=1"},
        {"style -nobold", "bold=0"},
        {"style -bold thick=2", "bold=1 border=2"},
        {"style notes=x note=y", "note=y notes=x"},
        {"items n 1 2 3", "name=n values=1 values=2 values=3"},
        {"items n 1 2 mode=4", "name=n values=1 values=2 mode=4"},
        {"items values=1 2 3 name=n", "name=n values=1 values=2 values=3"},
        {"items n", "name=n"},
        {"save c:/titles/a.kvo", "file=c:/titles/a.kvo"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(Bind(QString::fromUtf8(c.line)), QString::fromUtf8(c.bound)) << c.line;
}

TEST_F(BindingTest, RefusesMisplacedAndUnknownArgumentsWithTheirMessages)
{
    struct CASE {
        const char* line;
        const char* message;
    };
    // The place of a keyword among the positions matters: "abc 1 b=5 2" binds, but "abc b=5 1 2"
    // is refused. A switch counts as repeated when it is given once plain and once with "no".
    const CASE cases[] = {
        {"abc b=5 1 2", "parameter already supplied"},
        {"abc 1 2 3 4", "unexpected positional parameter"},
        {"abc d=1", "undefined keyword 'd'="},
        {"style bo=1", "ambiguous keyword 'bo'="},
        {"style -bo", "ambiguous option -'bo'"},
        {"style -italic", "undefined option -'italic'"},
        {"style -bold=1", "unexpected character in boolean"},
        {"abc a=1 a=2", "repeated keyword"},
        {"style -bold -nobold", "repeated option"},
        {"abc a= 1", "keyword without value"},
    };
    for (const CASE& c : cases) {
        // Only a part of the message is compared, so text around it may change without breaking
        // the case.
        const QString message = raised([&] { Bind(QString::fromUtf8(c.line)); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message)))
            << c.line << " gave: " << message.toStdString();
    }
}

TEST_F(BindingTest, ResultIsACommandActionWithCellsInParameterOrder)
{
    std::vector<KVAL> tokens = tokens_of("abc c=3 1");
    KCOMMAND* command = Command("abc");
    KPTR<ACTION> action(build_kfile_action(command, tokens.data()));
    EXPECT_EQ(action->Kind(), ACTION::KFILE);
    // Command word, keyword name, its value, the positional value, the end.
    ASSERT_EQ(action->count, 5);
    EXPECT_TRUE(action->values[1].marks & KM_KEYWORD);
    EXPECT_EQ(action->values[4].type, KT::EOS);

    // Binding changes the same action: its kind turns from KFILE to COMMAND, it takes hold of the
    // command, and the command word, the keyword name and the end cell drop out. Five cells become
    // two.
    bind_command_action(command, action.get());
    EXPECT_EQ(action->Kind(), ACTION::COMMAND);
    EXPECT_EQ(action->command.get(), command);
    ASSERT_EQ(action->count, 2);
    // The 1 takes index 0 for a and the 3 index 2 for c. Nothing is stored for b, so a cell's
    // place in the action is not its parameter's index; read param instead.
    EXPECT_EQ(action->values[0].param, 0);
    EXPECT_EQ(k_int(action->values[0]), 1);
    EXPECT_EQ(action->values[1].param, 2);
    EXPECT_EQ(k_int(action->values[1]), 3);
    // Positions stay with the values, so errors point at the argument.
    EXPECT_EQ(action->values[0].pos, 9u);
    // Positions count characters from 1. In "abc c=3 1" the 3 is character 7 and the 1 is
    // character 9, and both keep their numbers although binding swaps their order.
    EXPECT_EQ(action->values[1].pos, 7u);
}

TEST_F(BindingTest, ListPositionalCommandLeavesTheRestOfTheLineToTheList)
{
    struct CASE {
        const char* line;
        const char* bound;
    };
    // Two parameters stand before the list, so at most two arguments are taken off the line. In
    // "pairs -quiet t a" the option already fills quiet, which leaves t for target and a for the
    // list. An unknown keyword is no error here, unlike in "abc d=1": x=1 goes into the list as
    // the two words x and 1.
    const CASE cases[] = {
        {"pairs t 1 a b", "target=t quiet=1 words=a words=b"},
        {"pairs -quiet t a", "target=t quiet=1 words=a"},
        // Only as many arguments as stand before the list are taken for it.
        {"pairs a b c d", "target=a quiet=b words=c words=d"},
        {"pairs target=t x=1 y", "target=t words=x words=1 words=y"},
        // A name already supplied ends the scan: the rest is list text.
        {"pairs target=t target=u", "target=t words=target words=u"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(Bind(QString::fromUtf8(c.line)), QString::fromUtf8(c.bound)) << c.line;
}

// ---------------------------------------------------------------------------------------
// Values: expressions, arguments taken as written, variables

TEST_F(BindingTest, ExpressionArgumentsBecomeActionsOfTheirOwn)
{
    std::vector<KVAL> tokens = tokens_of("abc 1+2 $v");
    KCOMMAND* command = Command("abc");
    KPTR<ACTION> action(build_kfile_action(command, tokens.data()));
    // The four cells are the command word, the expression 1+2, the name $v and the end of the
    // statement.
    ASSERT_EQ(action->count, 4);
    KOBJ* expression = k_object_of_class(action->values[1], SERIAL_CLASS_OF(ACTION));
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(static_cast<ACTION*>(expression)->Kind(), ACTION::EXPRESSION);
    // An expression is kept with its operands first and the operator last, so 1+2 is stored as 1,
    // 2, +.
    EXPECT_EQ(static_cast<ACTION*>(expression)->count, 3);   // 1 2 +
    // For a known command the variable stays a name until it is bound.
    EXPECT_EQ(action->values[2].type, KT::STRING);

    // Binding is the step that turns the name $v into a KSYM, because only then is it known that b
    // wants a value and not a name.
    bind_command_action(command, action.get());
    ASSERT_EQ(action->count, 2);
    KOBJ* variable = k_object_or_null(action->values[1]);
    ASSERT_NE(variable, nullptr);
    EXPECT_TRUE(variable->IsKindOf(SERIAL_CLASS_OF(KSYM)));
    EXPECT_EQ(static_cast<KSYM*>(variable)->name, "$v");
}

TEST_F(BindingTest, SingleArgumentFormTakesTheWholeLineAsOneExpression)
{
    KCOMMAND* when = Command("when");
    EXPECT_TRUE(is_single_argument_form(when));
    EXPECT_FALSE(is_single_argument_form(Command("abc")));

    // The blanks around > do not split the line into three arguments. The built action has the
    // command word, one expression and the end of the statement, and binding leaves just the
    // expression.
    std::vector<KVAL> tokens = tokens_of("when $a > 1");
    KPTR<ACTION> action(build_kfile_action(when, tokens.data()));
    ASSERT_EQ(action->count, 3);
    bind_command_action(when, action.get());
    ASSERT_EQ(action->count, 1);
    auto* test = static_cast<ACTION*>(k_object_of_class(action->values[0], SERIAL_CLASS_OF(ACTION)));
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->Kind(), ACTION::EXPRESSION);
    EXPECT_EQ(test->count, 3);   // $a 1 >
    EXPECT_EQ(test->values[2].type, KT::GT);
}

TEST_F(BindingTest, ArgumentTakenAsWrittenIsWrappedIntoAnAction)
{
    KCOMMAND* when = Command("when");
    std::vector<KVAL> tokens = tokens_of("when 5");
    KPTR<ACTION> action(build_kfile_action(when, tokens.data()));
    // A plain 5 is no expression, so binding puts it into an action with a single cell. The
    // parameter thus holds an ACTION for "when 5" as well as for "when $a > 1".
    bind_command_action(when, action.get());
    ASSERT_EQ(action->count, 1);
    auto* wrapped = static_cast<ACTION*>(k_object_of_class(action->values[0], SERIAL_CLASS_OF(ACTION)));
    ASSERT_NE(wrapped, nullptr);
    ASSERT_EQ(wrapped->count, 1);
    EXPECT_EQ(k_int(wrapped->values[0]), 5);
    // The outer cell keeps the position of the argument: the 5 is the sixth character of "when 5".
    EXPECT_EQ(action->values[0].pos, 6u);
}

TEST_F(BindingTest, NameTextParameterKeepsItsVariableNameUnresolved)
{
    EXPECT_EQ(Bind("set $name 4"), "name=$name value=4");
}

TEST_F(BindingTest, UnknownCommandKeepsTheCallAsWrittenWithVariablesResolved)
{
    std::vector<KVAL> tokens = tokens_of("my_macro 1 $w key=2");
    // Without a command there is no parameter table to bind against, so $w already becomes a KSYM
    // in this step. For a known command it would still be a name. The six cells are my_macro, 1,
    // $w, key, 2 and the end.
    KPTR<ACTION> action(build_kfile_action(nullptr, tokens.data()));
    ASSERT_EQ(action->count, 6);
    EXPECT_EQ(k_text(action->values[0]), "my_macro");
    EXPECT_EQ(k_int(action->values[1]), 1);
    KOBJ* variable = k_object_or_null(action->values[2]);
    ASSERT_NE(variable, nullptr);
    EXPECT_TRUE(variable->IsKindOf(SERIAL_CLASS_OF(KSYM)));
    EXPECT_TRUE(action->values[3].marks & KM_KEYWORD);
    EXPECT_EQ(k_int(action->values[4]), 2);
}

TEST_F(BindingTest, NextPositionalPassesOverNamesAndTheirValues)
{
    std::vector<KVAL> tokens = tokens_of("abc a=1 -x 2");
    KPTR<ACTION> action(build_kfile_action(nullptr, tokens.data()));
    // The search starts behind the command word, which would otherwise count as positional. It
    // passes a with its value 1, then -x. An option takes no value, so the 2 after it is found.
    KVAL* cell = next_positional(&action->values[1]);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(k_int(*cell), 2);
    // Nothing but the end of the statement is left, and the search stops there with null. The
    // cells must therefore be closed by an EOS.
    EXPECT_EQ(next_positional(cell + 1), nullptr);
}

// ---------------------------------------------------------------------------------------
// List-positional commands of the language itself, from command text: the arguments before
// the list and the options after it are found wherever they stand, and the list keeps the
// call as written.

namespace
{
// Filled by the learn_line hook that SetUp installs, with one text for each line the language
// reports as learned.
QStringList g_learned_lines;

class ListCommandTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_learned_lines.clear();
        set_default_world(720, 486, 640.0, 480.0);
        ktest::install_language_runtime();
        install_object_text_hooks();
        // The present hooks are copied, changed in one field and written back, so the other
        // registry hooks stay as they are.
        COMMAND_REGISTRY_HOOKS registry = command_registry_hooks();
        registry.learn_line = [](const QString& line) { g_learned_lines << line; };
        set_command_registry_hooks(registry);
        ktest::rebuild_command_index();
        install_geometry_command_hooks();
    }
    void TearDown() override
    {
        COMMAND_REGISTRY_HOOKS registry = command_registry_hooks();
        registry.learn_line = nullptr;
        set_command_registry_hooks(registry);
        ktest::reset_language_state();
        // Programs here create variables such as $a and the global $n. Without this their values
        // would reach the next test.
        free_global_symbols();
        free_temporary_symbols();
        destroy_command_index();
        KOBJ::FreeTempList();
    }

    static QString Run(const QString& text)
    {
        return ktest::text_or_error(text, ktest::AFTER_ERROR::unwind_then_pop);
    }
};

struct LINE_CASE {
    const char* name;
    const char* program;
    const char* result;
};

TEST_F(ListCommandTextTest, EditFindsItsObjectAndOptionsAroundTheList)
{
    // The top of $a starts at 10, which tells the two ways of editing apart: top=5 leaves 5, and
    // with -relative it leaves 10 + 5 = 15.
    const char* const boxes = "$a = fbox 10 -10 -20 20; $b = fbox 1 -1 -1 1; ";
    const LINE_CASE cases[] = {
        {"object then values", "edit $a top=5; $a:top", "5."},
        {"option before the object", "edit -relative $a top=5; $a:top", "15."},
        {"option after the object", "edit $a -relative top=5; $a:top", "15."},
        {"keyword after the object", "edit $a all=$b; obj2str $a", "fbox 1. -1. -1. 1."},
        {"list range keywords before the values", "edit $a delete=0 top=3; $a:top", "3."},
        {"a second value is list text", "edit $a 7; $a:top", "7."},
    };
    for (const LINE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The boxes are made afresh in front of each program, so an edit from one case does not
        // carry over to the next.
        EXPECT_EQ(Run(QString::fromUtf8(boxes) + QString::fromUtf8(c.program)).toStdString(), c.result);
    }
}

TEST_F(ListCommandTextTest, ExecuteHandsKeywordsOnAndTakesItsOwnOptions)
{
    // The first substr leaves a length of 1 as the value last used. The executed substr is given
    // only position 2, takes that length and returns "y" from "xyz". With -default the old length
    // is not used and the text runs to its end, "yz". The option has the same effect on either
    // side of the command's name.
    const LINE_CASE cases[] = {
        {"keywords reach the command", "execute \"substr\" \"hello\" length=2 position=1", "he"},
        {"options reach the command", "execute \"index\" \"hello\" \"l\" -last", "4"},
        {"values last used", "substr \"abcdef\" 2 1; execute \"substr\" \"xyz\" 2", "y"},
        {"-default before the command", "substr \"abcdef\" 2 1; execute -default \"substr\" \"xyz\" 2", "yz"},
        {"-default after the command", "substr \"abcdef\" 2 1; execute \"substr\" -default \"xyz\" 2", "yz"},
    };
    for (const LINE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(QString::fromUtf8(c.program)).toStdString(), c.result);
    }
}

TEST_F(ListCommandTextTest, ExecuteLearnWritesTheCallInsteadOfRunningIt)
{
    // bump adds 1 to $n each time it runs, so $n counts the runs. It is 1 after the plain execute
    // and must still be 1 after the learned one.
    Run("global $n; $n = 0; command bump\n$n = $n + 1\nend\n1");
    ASSERT_EQ(Run("execute \"bump\"; $n"), "1");
    // Emptied so that the size checked below counts the -learn call alone. The closing 7 of that
    // program shows that the statements after a learned call still run.
    g_learned_lines.clear();
    EXPECT_EQ(Run("execute -learn \"substr\" \"xyz\" 2; 7"), "7");
    ASSERT_EQ(g_learned_lines.size(), 1);
    QString line = g_learned_lines[0];
    // The learned line may hold the character with code 4 where a blank is expected, so it is
    // exchanged before the comparison. Only the start is compared, as more may follow the given
    // arguments.
    line.replace(QChar(4), QChar(' '));
    EXPECT_TRUE(line.startsWith("substr xyz 2")) << line.toStdString();
    EXPECT_EQ(Run("execute \"bump\" -learn; $n"), "1") << "learned, not run";
}
} // namespace
