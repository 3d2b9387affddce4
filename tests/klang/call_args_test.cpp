/*
 * Tests how the arguments of a K command line become checked values in a call frame. The fixture
 * registers three commands from static tables and puts a recording routine in place of the
 * expression evaluator. Some tests call one stage alone, such as taking a default, converting a
 * value or checking it. Others turn a line into tokens, build and bind an action, and let
 * bind_call_arguments fill the slots of the current frame, from which list readers and called
 * frames then take their values. The frame stack, the command index and the hooks are global, so
 * SetUp and TearDown put them in order around each fixture test.
 */
#include "klang/call_args.h"

#include "core/choice.h"
#include "core/errors.h"
#include "core/math_builtins.h"
#include "core/rescalable.h"
#include "klang/action.h"
#include "klang/binding.h"
#include "klang/command_registry.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/lexer.h"
#include "klang/sysvar.h"
#include "support/language_support.h"

#include <QStringList>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

// ---------------------------------------------------------------------------------------
// Fixture: one command whose parameters show each kind of default, conversion and check.

namespace
{
void impl_probe() {}
void impl_listing() {}
void impl_plain() {}

// The names overlap: left is a whole keyword and also the start of leftmost, while center and
// centre part after cent. The end flag on the last row closes the table.
const CHOICE_TABLE_ENTRY align_choices[] = {
    {u"left", 1, nullptr, 0},   {u"leftmost", 2, nullptr, 0}, {u"right", 3, nullptr, 0},
    {u"center", 4, nullptr, 0}, {u"centre", 5, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

int g_validator_calls = 0;
int even_only(KVAL& value, KPARAM*)
{
    ++g_validator_calls;
    // set_param_error records the reason, and its result serves as the refusal. A negative odd
    // number is refused too, as -3 % 2 is -1 and not 0.
    if (k_int(value) % 2)
        return set_param_error("even number required");
    return 1;
}

QString g_evaluated;
// Takes the place of the expression evaluator: it keeps the text it was asked for and answers 42
// whatever the text says.
void fake_evaluate(const QString& text, KVAL& result)
{
    g_evaluated = text;
    k_set_int(42, result);
}

constexpr PARAM_DEFAULT none;

// The numbers are used to fetch parameters and frame slots by position, so the enumerators have to
// stand in the order of the probe_params rows. A row added in the middle needs its enumerator at
// the same place, and the count of 13 in the binding test changes with it.
enum PROBE : int {
    P_COUNT,     // integer, constant default 7
    P_SIZE,      // real in text lines, constant default 2
    P_GAP,       // real in text lines, default routine 2.0 (already world units)
    P_ALIGN,     // choice
    P_FLAG,      // switch, constant 0
    P_NODE,      // object of class ACTION, optional
    P_ANY,       // any value, optional
    P_EVEN,      // integer with a validator, constant 2
    P_RATE,      // integer whose default is a system variable's value
    P_EXPR,      // integer whose default is an expression
    P_MISSING,   // text whose default names no system variable, optional
    P_KEPT,      // integer keeping its last value, constant 3
    P_NEEDED,    // text, required, no default
};

// Where a row has PAR_CONST_DEFAULT the default is a plain value; where it has PAR_TEXT_DEFAULT
// the text is a system variable's name or an expression, written without the leading @. PAR_LAST
// on the final row ends the table.
const PARAMETER_TABLE_ENTRY probe_params[] = {
    {u"count", nullptr, PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(7), 0, nullptr, nullptr},
    {u"size", nullptr, PT_REAL | PAR_LINES | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(2), 0, nullptr,
     nullptr},
    {u"gap", nullptr, PT_REAL | PAR_LINES, nullptr, nullptr, param_default_real_2, none, 0, nullptr, nullptr},
    {u"align", nullptr, PT_CHOICE | PAR_OPTIONAL, nullptr, align_choices, nullptr, none, 0, nullptr, nullptr},
    {u"flag", nullptr, PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr,
     nullptr},
    {u"node", nullptr, PT_OBJECT | PAR_OPTIONAL, nullptr, nullptr, nullptr, none, kclass_code("actn"), nullptr,
     nullptr},
    {u"any", nullptr, PT_ANY | PAR_OPTIONAL, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"even", nullptr, PT_INT | PAR_CONST_DEFAULT, even_only, nullptr, nullptr, PARAM_DEFAULT(2), 0, nullptr, nullptr},
    {u"rate", nullptr, PT_INT | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"fieldspersec"), 0, nullptr,
     nullptr},
    {u"expr", nullptr, PT_INT | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"screenbox:width"), 0,
     nullptr, nullptr},
    {u"missing", nullptr, PT_TEXT | PAR_TEXT_DEFAULT | PAR_OPTIONAL, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(u"no_such_variable"), 0, nullptr, nullptr},
    {u"kept", nullptr, PT_INT | PAR_KEEP | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(3), 0, nullptr,
     nullptr},
    {u"needed", nullptr, PT_TEXT | PAR_LAST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
};

// A list between two plain parameters; the list has no default.
const PARAMETER_TABLE_ENTRY listing_params[] = {
    {u"first", nullptr, PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"items", nullptr, PT_INT | PAR_LIST | PAR_OPTIONAL, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
    {u"last", nullptr, PT_TEXT | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"end"), 0,
     nullptr, nullptr},
};

// Plain object type: no conversion, the check names the class.
const PARAMETER_TABLE_ENTRY plain_params[] = {
    {u"target", nullptr, PT_OBJECT | PAR_LAST, nullptr, nullptr, nullptr, none, 0, nullptr, nullptr},
};

// The index is given a pointer to the first row and no length, so the empty row at the end is
// needed to stop the reading.
std::vector<COMMAND_TABLE_ENTRY> g_rows = {
    {u"probe", nullptr, nullptr, k_implementation(impl_probe), probe_params, 0, 0, 0, 0, 0, nullptr},
    {u"listing", nullptr, nullptr, k_implementation(impl_listing), listing_params, 0, 0, 0, 0, 0, nullptr},
    {u"plain", nullptr, nullptr, k_implementation(impl_plain), plain_params, 0, 0, 0, 0, 0, nullptr},
    {},
};

// Splits a line into the token cells build_kfile_action reads. The list is closed by an EOS cell
// whether the lexer came to the end or stopped at an error, so the reader has a firm end in both
// cases.
std::vector<KVAL> tokens_of(const QString& text)
{
    std::vector<KVAL> tokens;
    int index = 0;
    while (true) {
        tokens.emplace_back();
        KVAL& cell = tokens.back();
        index = next_token(text, index, true, cell);
        if (cell.type == KT::EOT || cell.type == KT::EOS || cell.type == KT::LEX_ERROR) {
            k_set_token(KT::EOS, cell);
            break;
        }
    }
    return tokens;
}

using ktest::raised;

// Gives its tests commands and a frame stack to work on. Tests write kept values into the
// parameters; these go with the index, which is rebuilt for each test, so that count starts again
// from 7.
class CallArgsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        destroy_command_index();   // an index another test left would be kept
        create_command_index({{CT_MACRO_SYSTEM, g_rows.data(), false}});
        set_default_world(720, 480, 16.0, 12.0);
        CALL_ARGS_HOOKS hooks;
        hooks.evaluate_text = fake_evaluate;
        saved_hooks = call_args_hooks();
        set_call_args_hooks(hooks);
        install_call_args_hooks();
        g_evaluated.clear();
        g_validator_calls = 0;
    }
    void TearDown() override
    {
        // A raise leaves its parameter current until the stack returns to the bottom, and
        // binding at the bottom made the test's action the running one there.
        release_frame_slots(bottom_kframe());
        ktest::reset_language_state();
        set_call_args_hooks(saved_hooks);
        destroy_command_index();
        KOBJ::FreeTempList();
    }

    CALL_ARGS_HOOKS saved_hooks;

    static KCOMMAND* Command(const char* name) { return command_index()->Find(QString::fromUtf8(name), 0); }
    static KPARAM* Param(int index) { return Command("probe")->ParamByIndex(index); }

    // The action of a line, bound as the compiler binds it.
    static KPTR<ACTION> Bound(const QString& line)
    {
        // The first token is the command's name and serves to find the command; the builder then
        // gets the whole line. Building and binding happen here, so a test that wraps
        // bind_call_arguments alone in raised sees the faults of that call and no others.
        std::vector<KVAL> tokens = tokens_of(line);
        KCOMMAND* command = command_index()->Find(k_text(tokens[0]), 0);
        KPTR<ACTION> action(build_kfile_action(command, tokens.data()));
        bind_command_action(command, action.get());
        return action;
    }

    static QString Converted(int index, KVAL supplied)
    {
        KVAL value;
        convert_argument(Param(index), supplied, value);
        return k_text(value);
    }
};

using ktest::int_cell;
using ktest::real_cell;
using ktest::text_cell;

} // namespace

// ---------------------------------------------------------------------------------------
// Defaults

TEST_F(CallArgsTest, DefaultsComeFromConstantsTextsRoutinesAndKeptValues)
{
    KVAL fps;
    get_sysvar_into(u"@fieldspersec", fps);

    KVAL value;
    set_param_default(Param(P_COUNT), value);
    EXPECT_EQ(value.type, KT::INT);
    EXPECT_EQ(value.payload.i, 7);
    EXPECT_TRUE(value.flags & KV_FROM_DEFAULT);
    EXPECT_EQ(value.param, P_COUNT);

    // The default text is fieldspersec without the @. A plain name like this is looked up as a
    // system variable and does not go through the evaluator.
    set_param_default(Param(P_RATE), value);
    EXPECT_EQ(value.type, KT::INT);
    EXPECT_EQ(value.payload.i, k_int(fps));

    // A text holding ':' or '[' is evaluated with "@" before it.
    set_param_default(Param(P_EXPR), value);
    EXPECT_EQ(g_evaluated, "@screenbox:width");
    EXPECT_EQ(k_int(value), 42);

    // A name that no system variable has leaves the value empty and raises nothing. The required
    // parameter below, with no default, is empty as well: the complaint comes later, from the
    // check.
    set_param_default(Param(P_MISSING), value);
    EXPECT_EQ(value.type, KT::UNDEF);

    set_param_default(Param(P_NEEDED), value);
    EXPECT_EQ(value.type, KT::UNDEF);

    // The kept value wins over the constant.
    KPARAM* kept = Param(P_KEPT);
    // Nothing is kept yet, so the constant 3 is used. The 9 stored next in the parameter's own
    // cell then comes before it.
    set_param_default(kept, value);
    EXPECT_EQ(k_int(value), 3);
    k_set_int(9, kept->value);
    set_param_default(kept, value);
    EXPECT_EQ(k_int(value), 9);
    EXPECT_FALSE(value.flags & KV_FROM_DEFAULT);   // a value the user gave stays so
    EXPECT_EQ(value.param, P_KEPT);

    // bind_routine_param_default prefers any kept value, even without PAR_KEEP.
    k_set_int(11, Param(P_COUNT)->value);
    bind_routine_param_default(Param(P_COUNT), value);
    EXPECT_EQ(k_int(value), 11);
}

TEST_F(CallArgsTest, LineMeasuredDefaultsAreScaledOnlyWhenConstant)
{
    // World height 12: one text line is 2 world units.
    EXPECT_DOUBLE_EQ(text_line_height(), 2.0);
    KVAL value;
    set_param_default(Param(P_SIZE), value);
    EXPECT_EQ(value.type, KT::DOUBLE);
    // The default of 2 is in text lines: 2 lines of 2.0 units are 4.0.
    EXPECT_DOUBLE_EQ(value.payload.d, 4.0);
    EXPECT_TRUE(value.flags & KV_FROM_DEFAULT);
    // A default routine already gives world units.
    set_param_default(Param(P_GAP), value);
    // Gap is a line measure too, yet its 2.0 stays 2.0; scaling it as well would give 4.0.
    EXPECT_DOUBLE_EQ(value.payload.d, 2.0);

    // A line is now 30 / 12 * 2 = 5 units high, so the default becomes 2 * 5 = 10. The scale is
    // taken when the default is asked for, not when the command was registered.
    set_default_world(720, 480, 16.0, 30.0);
    set_param_default(Param(P_SIZE), value);
    EXPECT_DOUBLE_EQ(value.payload.d, 10.0);
}

TEST_F(CallArgsTest, SharedDefaultRoutinesFillTheirConstants)
{
    struct CASE {
        K_DEFAULT_ROUTINE routine;
        double expected;
    };
    const CASE cases[] = {
        {param_default_real_0, 0.0},     {param_default_real_0_01, 0.01}, {param_default_real_0_25, 0.25},
        {param_default_real_1, 1.0},     {param_default_real_45, 45.0},   {param_default_real_140, 140.0},
        {param_default_unset_real, unset_real},
    };
    for (const CASE& c : cases) {
        KVAL value;
        c.routine(value, nullptr);
        EXPECT_EQ(value.type, KT::DOUBLE);
        EXPECT_DOUBLE_EQ(value.payload.d, c.expected);
    }
    KVAL value;
    param_default_unset_int(value, nullptr);
    EXPECT_EQ(value.type, KT::INT);
    EXPECT_EQ(value.payload.i, unset_int);
}

// ---------------------------------------------------------------------------------------
// Conversion

TEST_F(CallArgsTest, ChoiceKeywordsMatchExactlyOrByUniquePrefix)
{
    struct CASE {
        const char* text;
        const char* result;   // the value, or the error message
    };
    // An exact match is taken before prefixes are counted, or left would be ambiguous with
    // leftmost. The text le starts two keywords and cent does too, so both are refused; leftm
    // starts one. Upper and lower case differ, so Left matches nothing.
    const CASE cases[] = {
        {"left", "1"},   // exact, although it also starts "leftmost"
        {"leftm", "2"},
        {"r", "3"},
        {"centre", "5"},
        {"le", "Ambiguous parameter value"},
        {"cent", "Ambiguous parameter value"},
        {"up", "Invalid parameter value"},
        {"Left", "Invalid parameter value"},
    };
    for (const CASE& c : cases) {
        const QString expected = QString::fromUtf8(c.result);
        QString result;
        const QString message = raised([&] { result = Converted(P_ALIGN, text_cell(QString::fromUtf8(c.text))); });
        if (expected[0].isDigit()) {
            EXPECT_EQ(message, QString()) << c.text;
            EXPECT_EQ(result, expected) << c.text;
        } else {
            EXPECT_TRUE(message.contains(expected)) << c.text << ": " << message.toStdString();
        }
    }
    // A value that is already a choice stands; errors name the parameter.
    EXPECT_EQ(Converted(P_ALIGN, int_cell(4)), "4");
    EXPECT_TRUE(raised([&] { Converted(P_ALIGN, text_cell("up")); }).contains("probe:align"));
}

TEST_F(CallArgsTest, ValuesAreConvertedToTheParameterType)
{
    KVAL value;
    KVAL real;
    k_set_real(2.7, real);
    convert_argument(Param(P_COUNT), real, value);
    EXPECT_EQ(value.type, KT::INT);
    // The fraction is cut off, not rounded: 2.7 gives 2.
    EXPECT_EQ(value.payload.i, 2);

    // A given value is not scaled by the line height: 3 stays 3.0, although size counts text lines
    // and its default is scaled.
    convert_argument(Param(P_SIZE), int_cell(3), value);
    EXPECT_EQ(value.type, KT::DOUBLE);
    EXPECT_DOUBLE_EQ(value.payload.d, 3.0);

    convert_argument(Param(P_NEEDED), int_cell(5), value);
    EXPECT_EQ(value.type, KT::STRING);
    EXPECT_EQ(k_text(value), "5");

    // Any value is handed over as the cell.
    convert_argument(Param(P_ANY), text_cell("x"), value);
    EXPECT_EQ(value.type, KT::STRING);
    EXPECT_TRUE(value.flags & KV_CELL);

    // An optional parameter given nothing stays empty.
    convert_argument(Param(P_NODE), KVAL(), value);
    EXPECT_EQ(value.type, KT::UNDEF);

    // Values that cannot be turned into the parameter's type are refused by the conversion itself,
    // with no call of the check.
    EXPECT_TRUE(raised([&] { convert_argument(Param(P_COUNT), text_cell("many"), value); }).contains("Number required"));
    EXPECT_TRUE(raised([&] { convert_argument(Param(P_NODE), int_cell(3), value); }).contains("expected an object"));
}

TEST_F(CallArgsTest, AParameterLeftCurrentByAnErrorMayOutliveItsCommand)
{
    // The current-parameter slot is the last holder of a parameter an earlier error left
    // current; converting the next argument puts it back, alive.
    KPARAM* left = new KPARAM(QStringLiteral("gone"), QString());
    // The slot holds a counted reference. Once the temporary list is freed it is the sole holder,
    // as the count of 1 shows, so replacing the current parameter would destroy the object.
    set_current_param(left);
    KOBJ::FreeTempList();
    ASSERT_EQ(left->RefCount(), 1);
    KVAL value;
    // The conversion has to hold a reference of its own to the earlier parameter while count is
    // the current one; a bare pointer would dangle by the time it is put back.
    convert_argument(Param(P_COUNT), int_cell(2), value);
    EXPECT_EQ(value.payload.i, 2);
    ASSERT_EQ(current_param(), left);
    EXPECT_EQ(static_cast<KPARAM*>(current_param())->Name(), "gone");
}

TEST_F(CallArgsTest, VariablesAndSystemVariablesAreResolved)
{
    KOBJ* symbol = lookup_or_create_variable("$width", KSCOPE_GLOBAL);
    ASSERT_NE(symbol, nullptr);
    k_set_int(8, value_of_reference(symbol)->value);
    KVAL reference;
    k_set_object(symbol, reference);
    // The position belongs to the place in the call, not to the variable; the converted value has
    // to carry it on.
    reference.pos = 17;
    KVAL value;
    convert_argument(Param(P_SIZE), reference, value);
    EXPECT_EQ(value.type, KT::DOUBLE);
    EXPECT_DOUBLE_EQ(value.payload.d, 8.0);
    EXPECT_EQ(value.pos, 17u);

    KVAL sysvar;
    k_set_sysvar(sysvar_ref(find_sysvar(u"@fieldspersec", 0)), sysvar);
    KVAL fps;
    get_sysvar_into(u"@fieldspersec", fps);
    convert_argument(Param(P_COUNT), sysvar, value);
    EXPECT_EQ(value.type, KT::INT);
    EXPECT_EQ(value.payload.i, k_int(fps));
}

// ---------------------------------------------------------------------------------------
// Checks

TEST_F(CallArgsTest, ValidationGivesTheFirstFailingReason)
{
    auto* action = new ACTION(ACTION::NOP, 0);
    KPTR<ACTION> hold_action(action);
    auto* var = new VAR;
    KPTR<VAR> hold_var(var);
    KVAL action_cell;
    k_set_object(action, action_cell);
    KVAL var_cell;
    k_set_object(var, var_cell);
    KVAL null_cell;
    k_set_object(nullptr, null_cell);

    struct CASE {
        const char* name;
        int param;
        KVAL value;
        const char* reason;   // empty: valid
    };
    // A choice is resolved by the conversion, so the check lets the number 99 through. The row of
    // node names a class and so refuses the VAR, which any accepts.
    const CASE cases[] = {
        {"required and empty", P_NEEDED, KVAL(), "Missing required parameter"},
        {"optional and empty", P_NODE, KVAL(), ""},
        {"switch 1", P_FLAG, int_cell(1), ""},
        {"switch 2", P_FLAG, int_cell(2), "0 or 1 required"},
        {"object for a number", P_COUNT, action_cell, "Object not expected"},
        {"object of the class", P_NODE, action_cell, ""},
        {"object of another class", P_NODE, var_cell, "ACTION required"},
        {"null object", P_NODE, null_cell, ""},
        {"any value takes objects", P_ANY, var_cell, ""},
        {"choice is not tested", P_ALIGN, int_cell(99), ""},
        {"validator refuses", P_EVEN, int_cell(3), "even number required"},
        {"validator accepts", P_EVEN, int_cell(4), ""},
    };
    for (const CASE& c : cases) {
        KVAL value(c.value);
        // The reason stays until it is cleared; without this a valid row would still show the text
        // of the row before it.
        clear_param_error();
        const int valid = validate_param_value(Param(c.param), value);
        EXPECT_EQ(valid, c.reason[0] ? 0 : 1) << c.name;
        EXPECT_EQ(param_error_text(), QString::fromUtf8(c.reason)) << c.name;
    }

    KVAL number = int_cell(5);
    clear_param_error();
    EXPECT_EQ(validate_param_value(Command("plain")->FirstParam(), number), 0);
    EXPECT_EQ(param_error_text(), "Object required");
}

TEST_F(CallArgsTest, CheckRaisesAboutTheParameter)
{
    KVAL value = int_cell(2);
    const QString message = raised([&] { check_param_value(Param(P_FLAG), value); });
    EXPECT_TRUE(message.contains("0 or 1 required")) << message.toStdString();
    EXPECT_TRUE(message.contains("probe:flag")) << message.toStdString();

    // A validator that refuses without a reason gets the general text.
    static const PARAMETER_TABLE_ENTRY silent_row = {
        u"silent", nullptr, PT_INT | PAR_LAST, [](KVAL&, KPARAM*) { return 0; }, nullptr, nullptr, none, 0, nullptr,
        nullptr};
    KPTR<KPARAM> silent(new KPARAM(&silent_row, 0));
    EXPECT_TRUE(raised([&] { check_param_value(silent.get(), value); }).contains("Parameter has invalid value"));
}

// The range checks the command tables' rows share: a number is held to its range as a real,
// refused outside it, and the value the range gave back (the percent range's bound while a
// spline is evaluated) is the value the command then sees; a value that is no number is
// left to the type check.
TEST(ParamInRange, NumbersAreHeldToTheRangeAndAClampedValueIsWrittenBack)
{
    struct CASE {
        const char* name;
        VALIDATOR range;
        KVAL value;
        bool in_spline;   // a spline is being evaluated
        int valid;
        KVAL after;       // the value as the command sees it
    };
    // While a spline is evaluated, percent pulls 140 down to 100.0 and -0.5 up to 0.0, and the
    // result is a real even for an integer. Priority refuses 1000.5 in a spline as well, and sine
    // range refuses 2. NaN has no nearest bound and is refused.
    const CASE cases[] = {
        {"percent, an integer inside", validator_percent, int_cell(50), false, 1, int_cell(50)},
        {"percent, the upper bound", validator_percent, real_cell(100.0), false, 1, real_cell(100.0)},
        {"percent, above", validator_percent, real_cell(100.5), false, 0, real_cell(100.5)},
        {"percent, below", validator_percent, int_cell(-1), false, 0, int_cell(-1)},
        {"percent, above in a spline", validator_percent, int_cell(140), true, 1, real_cell(100.0)},
        {"percent, below in a spline", validator_percent, real_cell(-0.5), true, 1, real_cell(0.0)},
        {"percent, not a number in a spline", validator_percent, real_cell(std::nan("")), true, 0,
         real_cell(std::nan(""))},
        {"priority, the upper bound", validator_priority, int_cell(1000), false, 1, int_cell(1000)},
        {"priority, above in a spline", validator_priority, real_cell(1000.5), true, 0, real_cell(1000.5)},
        {"offset 200, the lower bound", validator_offset_200, int_cell(-200), false, 1, int_cell(-200)},
        {"offset 1000, above", validator_offset_1000, real_cell(1000.25), false, 0, real_cell(1000.25)},
        {"sine range, inside", validator_sine_range, real_cell(-0.75), false, 1, real_cell(-0.75)},
        {"sine range, above", validator_sine_range, int_cell(2), true, 0, int_cell(2)},
        {"a text is the type check's", validator_percent, text_cell("half"), false, 1, text_cell("half")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KVAL value(c.value);
        int valid = -1;
        if (c.in_spline) {
            // The spline state lasts as long as this object, so the call has to be inside its
            // block. The test after the loop makes sure that the state ended with it.
            SPLINEVAL_SCOPE spline;
            valid = param_in_range(c.range, value);
        } else {
            valid = param_in_range(c.range, value);
        }
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(value.type, c.after.type);
        if (c.after.type == KT::STRING)
            EXPECT_EQ(k_text(value), k_text(c.after));
        else if (std::isnan(k_real(c.after)))
            EXPECT_TRUE(std::isnan(k_real(value)));
        else
            EXPECT_EQ(k_real(value), k_real(c.after));
    }
    EXPECT_FALSE(splineval_active());
}

// ---------------------------------------------------------------------------------------
// Binding a call into the frame

TEST_F(CallArgsTest, BindCallArgumentsFillsOneSlotPerParameter)
{
    // The 5 has no name and goes to the first parameter, count, although a named argument stands
    // before it. The text ri is enough for right, whose number is 3.
    KPTR<ACTION> action = Bound("probe needed=hi 5 align=ri");
    KFRAME* frame = current_kframe();
    bind_call_arguments(action.get());
    EXPECT_EQ(frame->running_action, action.get());
    ASSERT_EQ(frame_argument_count(frame), 13);

    auto slot = [&](int index) -> const KVAL& { return frame_argument(frame, index)->value; };
    EXPECT_EQ(k_int(slot(P_COUNT)), 5);
    EXPECT_FALSE(slot(P_COUNT).flags & KV_FROM_DEFAULT);
    EXPECT_DOUBLE_EQ(k_real(slot(P_SIZE)), 4.0);   // defaulted and scaled
    EXPECT_TRUE(slot(P_SIZE).flags & KV_FROM_DEFAULT);
    EXPECT_EQ(k_int(slot(P_ALIGN)), 3);
    EXPECT_EQ(k_int(slot(P_FLAG)), 0);
    EXPECT_EQ(slot(P_NODE).type, KT::UNDEF);
    EXPECT_EQ(k_text(slot(P_NEEDED)), "hi");
    EXPECT_EQ(g_validator_calls, 1);   // the even default went through its validator
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(slot(i).param, i) << i;

    // Binding again frees and rebuilds the slots.
    KPTR<ACTION> second = Bound("probe needed=x");
    bind_call_arguments(second.get());
    EXPECT_EQ(k_int(frame_argument(frame, P_COUNT)->value), 7);
}

TEST_F(CallArgsTest, BindCallArgumentsReportsTheFaultyValue)
{
    struct CASE {
        const char* line;
        const char* message;
    };
    const CASE cases[] = {
        {"probe", "Missing required parameter"},
        {"probe needed=x flag=2", "0 or 1 required"},
        {"probe needed=x even=3", "even number required"},
        {"probe needed=x align=cent", "Ambiguous parameter value"},
    };
    for (const CASE& c : cases) {
        KPTR<ACTION> action = Bound(QString::fromUtf8(c.line));
        const QString message = raised([&] { bind_call_arguments(action.get()); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << c.line << ": " << message.toStdString();
    }

    // This action was never bound to a command, so there are no parameters to go by, and the call
    // must raise.
    KPTR<ACTION> commandless(new ACTION(ACTION::KFUNC, 1));
    EXPECT_TRUE(raised([&] { bind_call_arguments(commandless.get()); }).contains("No command in action"));
}

TEST_F(CallArgsTest, KindBit0x20TakesKeptValuesForMissingArguments)
{
    // Count has no PAR_KEEP, so the 6 stored in it is passed over and the constant 7 is used. The
    // same action with bit 0x20 set takes the 6.
    k_set_int(6, Param(P_COUNT)->value);
    KPTR<ACTION> action = Bound("probe needed=x");
    bind_call_arguments(action.get());
    EXPECT_EQ(k_int(frame_argument(current_kframe(), P_COUNT)->value), 7);
    action->kind |= 0x20;
    bind_call_arguments(action.get());
    EXPECT_EQ(k_int(frame_argument(current_kframe(), P_COUNT)->value), 6);
}

TEST_F(CallArgsTest, ListValuesAreBoundCountedAndIterated)
{
    // The 9 goes to first, and the list takes the numbers after it: 1, 2 and 3. The parameter last
    // was not given and gets its default.
    KPTR<ACTION> action = Bound("listing 9 1 2 3");
    KFRAME* frame = current_kframe();
    bind_call_arguments(action.get());
    EXPECT_EQ(k_int(frame_argument(frame, 0)->value), 9);
    EXPECT_EQ(k_int(frame_argument(frame, 1)->value), 3);   // the list's slot holds its count
    EXPECT_EQ(k_text(frame_argument(frame, 2)->value), "end");
    ASSERT_EQ(frame_list_count(frame), 3);
    EXPECT_EQ(k_int(*frame_list_value(frame, 2)), 3);

    // The readers below share one position in the list, whatever type they return, so the text is
    // the second value and not the first.
    EXPECT_EQ(next_list_int(), 1);
    EXPECT_EQ(next_list_string(), "2");
    EXPECT_EQ(next_list_int(), 3);
    EXPECT_TRUE(raised([] { next_list_value(); }).contains("No more items in list"));
    rewind_list();
    EXPECT_EQ(next_list_int(), 1);

    // An explicit array is read instead, without an end test.
    KVAL extra[2];
    k_set_int(40, extra[0]);
    k_set_int(50, extra[1]);
    // The reader does not know the length of this array of two, so the test must not ask for a
    // third value. After the rewind it starts again with the 40 of the array, not with the frame's
    // list.
    set_explicit_list(extra);
    EXPECT_EQ(next_list_int(), 40);
    EXPECT_EQ(next_list_int(), 50);
    rewind_list();
    EXPECT_EQ(next_list_int(), 40);

    // A called frame's built-in functions read the caller's list.
    KPTR<ACTION> again = Bound("listing 9 1 2 3");
    bind_call_arguments(again.get());
    // With a new frame on top, take_list_value still finds the list in the frame below it. Its
    // position is set back by rewind_list_frame.
    kframe_push();
    EXPECT_EQ(list_value_count(), 3);
    EXPECT_EQ(k_int(*take_list_value()), 1);
    EXPECT_EQ(k_int(*take_list_value()), 2);
    rewind_list_frame();
    EXPECT_EQ(k_int(*take_list_value()), 1);
    kframe_pop();
}

TEST_F(CallArgsTest, EmptyListWithoutDefaultCountsZero)
{
    KPTR<ACTION> action = Bound("listing last=x");
    KFRAME* frame = current_kframe();
    bind_call_arguments(action.get());
    EXPECT_EQ(frame_list_count(frame), 0);
    // The slot holds the number 0 and not an empty value, although the list is optional and was
    // not given.
    EXPECT_EQ(k_int(frame_argument(frame, 1)->value), 0);
    EXPECT_EQ(k_text(frame_argument(frame, 2)->value), "x");
    EXPECT_TRUE(raised([] { next_list_value(); }).contains("No more items in list"));
    kframe_push();
    EXPECT_EQ(list_value_count(), 0);
    EXPECT_TRUE(raised([] { take_list_value(); }).contains("No list parameters"));
}

TEST_F(CallArgsTest, CalledFrameReadsItsParametersFromTheCallersSlots)
{
    KPTR<ACTION> action = Bound("listing 9 1 2");
    KFRAME* caller = current_kframe();
    bind_call_arguments(action.get());
    KFRAME* called = kframe_push();
    // Not linked: a frame pushed for a group has no records of its own.
    EXPECT_EQ(frame_value_record(called, true, 0), nullptr);
    // Linking lets the called frame find the caller's slots. It is a step of its own; a push alone
    // does not give the frame any parameters.
    link_caller_arguments(called, caller);
    VAR* record = frame_value_record(called, true, 0);
    ASSERT_NE(record, nullptr);
    // The record is the caller's slot itself and not a copy, so it is valid as long as the
    // caller's slots are; binding in the caller again rebuilds them.
    EXPECT_EQ(record, frame_argument(caller, 0));
    EXPECT_EQ(frame_value_record(called, true, 7), nullptr);

    // With false the lookup goes to the frame's own variables. Two were allocated, so index 1
    // exists and 2 does not; a second allocation for the same frame raises.
    allocate_frame_variables(called, 2);
    EXPECT_NE(frame_value_record(called, false, 1), nullptr);
    EXPECT_EQ(frame_value_record(called, false, 2), nullptr);
    EXPECT_TRUE(raised([&] { allocate_frame_variables(called, 2); }).contains("Frame variables already allocated!!"));

    // Slots go with the frame.
    kframe_pop();
    EXPECT_EQ(frame_argument_count(called), 0);
    EXPECT_EQ(frame_variable(called, 0), nullptr);
}

TEST_F(CallArgsTest, UserChoiceListsReachTheProgramAsKeywords)
{
    // The hooks are changed from a copy of those in force, so the fixture's evaluator stays in
    // place.
    CALL_ARGS_HOOKS hooks = call_args_hooks();
    hooks.user_choice_table = [](const KPARAM* param) -> const CHOICE_TABLE_ENTRY* {
        return param->Name() == "align" ? align_choices : nullptr;
    };
    set_call_args_hooks(hooks);
    KPTR<ACTION> action = Bound("probe needed=x align=righ");
    bind_call_arguments(action.get());
    const KVAL& slot = frame_argument(current_kframe(), P_ALIGN)->value;
    // With align's own table a slot holds the keyword's number, 3 for right. With a user table the
    // program gets the keyword in full, completed from righ to right.
    EXPECT_EQ(slot.type, KT::STRING);
    EXPECT_EQ(k_text(slot), "right");
}
