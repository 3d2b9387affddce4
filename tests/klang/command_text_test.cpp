// Parameter values written as command text: quoting, switches, unset and null markers,
// choice keywords, names, and objects by the variables that hold them.
#include "klang/command_text.h"

#include "core/kobj.h"
#include "klang/command_table.h"
#include "klang/evaluate.h"
#include "klang/kcommand.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "support/language_support.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{
// The entry with end_flag closes the table, so a new choice must go before it. "two words" is
// there because its blank forces quoting, and the numbers stop at 3 so that 9 can serve as a value
// with no keyword.
const CHOICE_TABLE_ENTRY align_choices[] = {
    {u"left", 1, nullptr, 0},
    {u"two words", 2, nullptr, 0},
    {u"right", 3, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

// PAR_LAST is added to whatever flags the caller gives, which makes each row a complete table of
// one parameter. The constants built from it stand at namespace scope, so their addresses stay
// valid for the KPARAMs that the tests make from them.
PARAMETER_TABLE_ENTRY row(const char16_t* name, uint32_t type_flags, const char16_t* alternative = nullptr,
                          const CHOICE_TABLE_ENTRY* choices = nullptr)
{
    return {name, u"", type_flags | PAR_LAST, nullptr, choices, nullptr, PARAM_DEFAULT(), 0, alternative, nullptr};
}

const PARAMETER_TABLE_ENTRY int_row = row(u"count", PT_INT, u"n");
const PARAMETER_TABLE_ENTRY real_row = row(u"size", PT_REAL);
const PARAMETER_TABLE_ENTRY text_row = row(u"label", PT_TEXT);
const PARAMETER_TABLE_ENTRY name_row = row(u"var", PT_NAME);
const PARAMETER_TABLE_ENTRY choice_row = row(u"align", PT_CHOICE, nullptr, align_choices);
const PARAMETER_TABLE_ENTRY switch_row = row(u"bold", PT_INT | PAR_SWITCH);
const PARAMETER_TABLE_ENTRY any_row = row(u"value", PT_ANY);
const PARAMETER_TABLE_ENTRY object_row = row(u"object", PT_OBJECT);

using ktest::int_cell;
using ktest::real_cell;
using ktest::text_cell;

// needs_quotes sees only the text and no parameter, so it answers whether the bare word would
// survive being read back. The near pairs mark the borders: "0" stays bare but "007" would lose
// its zeros, and "/all" is a word while "/5" is not.
TEST(CommandTextTest, NeedsQuotes)
{
    const struct {
        const char* text;
        bool quoted;
    } cases[] = {
        {"", true},
        {"abc", false},
        {"a_b.c", false},
        {"12", false},            // reads back as the number, which a text parameter takes
        {"1.5", true},            // would read back as a real
        {"007", true},            // leading zero
        {"0", false},
        {"a b", true},            // the word stops at the blank
        {"a\"b", true},
        {"-5", true},             // not a name character first
        {"/all", false},          // a switch-like word
        {"/", true},
        {"/5", true},
        {"c:/titles/a.kvo", false},
        {"1/2", true},
        {"1:2/3", false},
        {"x=1", true},
        {"10:00:00:00", false},   // a timecode is a word
        {"$a", false},            // needs_quotes alone; quote_value_text quotes variables
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(needs_quotes(QString::fromUtf8(c.text)), c.quoted);
    }
}

// The parameter decides what happens to "$a" and "@node": a name parameter writes them bare, while
// a text parameter, or no parameter at all, quotes them so that they stay literal text. Inside
// quotes each quote character is doubled, so say "hi" gains two outer quotes and two extra inner
// ones.
TEST(CommandTextTest, QuoteValueText)
{
    KPARAM text_param(&text_row, 0);
    KPARAM name_param(&name_row, 0);
    const struct {
        const KPARAM* param;
        const char* text;
        const char* written;
    } cases[] = {
        {&text_param, "", "\"\""},
        {&text_param, "abc", "abc"},
        {&text_param, "say \"hi\"", "\"say \"\"hi\"\"\""},
        {&text_param, "$a", "\"$a\""},
        {&text_param, "@node", "\"@node\""},
        {&name_param, "$a", "$a"},
        {&name_param, "@node", "@node"},
        {&name_param, "1.5", "\"1.5\""},
        {nullptr, "$a", "\"$a\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(quote_value_text(c.param, QString::fromUtf8(c.text)), QString::fromUtf8(c.written));
    }
}

TEST(CommandTextTest, ParamValueTextByType)
{
    KPARAM int_param(&int_row, 0);
    KPARAM real_param(&real_row, 0);
    KPARAM text_param(&text_row, 0);
    KPARAM choice_param(&choice_row, 0);
    KPARAM switch_param(&switch_row, 0);
    KPARAM any_param(&any_row, 0);
    KPARAM object_param(&object_row, 0);
    KVAL null_cell;
    // This cell holds an object that is null, which differs from the empty KVAL() used further
    // down: the first is written "@null" and the second "@noval", even for the same parameter.
    k_set_object(nullptr, null_cell);
    const struct {
        const char* name;
        const KPARAM* param;
        KVAL value;
        int flags;
        const char* text;
    } cases[] = {
        {"integer", &int_param, int_cell(-12), 0, "-12"},
        {"unset integer", &int_param, int_cell(int32_t(0x80000000u)), 0, "@noval"},
        {"integer with name", &int_param, int_cell(3), PVT_WITH_NAME, "count=3"},
        {"alternative name", &int_param, int_cell(3), PVT_WITH_NAME | PVT_ALT_NAME, "n=3"},
        {"real", &real_param, real_cell(2.5), 0, "2.5"},
        {"whole real", &real_param, real_cell(12.0), 0, "12."},
        {"unset real", &real_param, real_cell(123987654332465.84), 0, "@noval"},
        {"real from an integer", &real_param, int_cell(2), 0, "2."},
        {"text", &text_param, text_cell("abc"), 0, "abc"},
        {"text like a number", &text_param, text_cell("1.5"), 0, "\"1.5\""},
        {"empty text", &text_param, text_cell(""), 0, "\"\""},
        {"null text", &text_param, null_cell, 0, "@null"},
        {"empty cell", &text_param, KVAL(), 0, "@noval"},
        {"choice", &choice_param, int_cell(3), 0, "right"},
        {"choice quoted", &choice_param, int_cell(2), PVT_WITH_NAME, "align=\"two words\""},
        {"choice without keyword", &choice_param, int_cell(9), 0, "?"},
        {"choice kept as keyword", &choice_param, text_cell("left"), 0, "left"},
        {"switch on", &switch_param, int_cell(1), PVT_WITH_NAME, "-bold"},
        {"switch off", &switch_param, int_cell(0), 0, "-nobold"},
        {"any value integer", &any_param, int_cell(5), 0, "5"},
        {"any value text", &any_param, text_cell("a b"), 0, "\"a b\""},
        {"any value empty", &any_param, KVAL(), 0, "@noval"},
        {"null object", &object_param, null_cell, 0, "@null"},
        {"object parameter given a number", &object_param, int_cell(4), 0, "NULL"},
        {"object parameter empty", &object_param, KVAL(), 0, "@noval"},
    };
    // The flags change the form as well as the prefix. PVT_WITH_NAME puts "count=" before 3, and
    // adding PVT_ALT_NAME uses the row's alternative name for "n=3", but a switch shows its state
    // in the word itself, as -bold or -nobold, with or without the flag.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(param_value_text(c.param, c.value, c.flags), QString::fromUtf8(c.text));
    }
}

TEST(CommandTextTest, NonFiniteRealsHaveNoCommandText)
{
    // "nan" or "inf" in command text would not read back as a number: refused instead.
    KPARAM real_param(&real_row, 0);
    // The PT_ANY row takes the type from the cell and not from the parameter, so the refusal has
    // to hold on that path too.
    KPARAM any_param(&any_row, 0);
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        const KPARAM* param;
        double value;
    } cases[] = {
        {"not a number", &real_param, std::numeric_limits<double>::quiet_NaN()},
        {"infinity", &real_param, infinity},
        {"minus infinity", &any_param, -infinity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ktest::raised([&] { param_value_text(c.param, real_cell(c.value), 0); }),
                  QStringLiteral("not a finite number"));
    }
    // A very large but finite number must still be written; only values that are not finite are
    // refused.
    EXPECT_EQ(real_number_text(1.0e308), QStringLiteral("1e+308"));
}

TEST(CommandTextTest, ObjectsAreWrittenByTheVariableThatHoldsThem)
{
    KPARAM object_param(&object_row, 0);
    KSYM* symbol = insert_symbol(QStringLiteral("$held"), KSCOPE_GLOBAL);
    ASSERT_NE(symbol, nullptr);
    VAR* var = symbol->Var();
    ASSERT_NE(var, nullptr);
    // The subscripts are applied from the outside in: the record for 5 is made under $held, then
    // the record for 2 under that one, which gives the text $held[5][2].
    VAR* element = element_of(element_of(var, 5), 2);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(variable_text(var), "$held");
    EXPECT_EQ(variable_text(element), "$held[5][2]");
    EXPECT_EQ(variable_text(nullptr), "");

    KPTR<KOBJ> object(new VAR);   // any object will do
    k_set_object(object.get(), element->value);
    // The link must run both ways. The element's value holds the object, and the object's binding
    // holds the element's address as an integer; the text is found from the object through this
    // binding.
    object->SetBinding(reinterpret_cast<uintptr_t>(element));
    KVAL cell;
    k_set_object(object.get(), cell);
    EXPECT_EQ(param_value_text(&object_param, cell, PVT_WITH_NAME), "object=$held[5][2]");
    EXPECT_EQ(object_reference_text(object.get()), "$held[5][2]");

    // A record that holds something else no longer names the object.
    k_set_int(1, element->value);
    // The binding still points at the element here, so the empty result shows that the record's
    // present value is compared with the object before its name is used.
    EXPECT_EQ(object_reference_text(object.get()), "");
    // The binding is a plain address that keeps nothing alive. It is cleared before the global
    // symbols are freed, because the object itself lives on until the end of the test.
    object->SetBinding(0);
    free_global_symbols();
}
} // namespace
