/*
 * Checks the degree-based math functions, the parameter validators, the epsilon, ticker and clock
 * variables, and two integer helpers. Nearly everything is table driven: a loop walks rows of
 * inputs and expected results and names the failing row in its message. Hooks, tolerances and the
 * spline evaluation switch are state that outlives a call, so tests that change them put them back
 * through HOOKS_GUARD, reset_tolerances or SPLINEVAL_SCOPE. Errors are read in two ways: as the
 * text of a thrown DIVUD_EXCEPTION, and as the command name a hook stores in g_seen before it
 * throws.
 */
#include "core/errors.h"
#include "core/geometry.h"
#include "core/math_builtins.h"

#include <QString>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
// NaN compares false with every number, so a check that only refuses values below or above a bound
// would let it pass. The rows using it demand an explicit refusal.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Runs a body and answers the text of the DIVUD_EXCEPTION it raised (empty: none).
template <class F>
QString thrown_text(F body)
{
    // Only DIVUD_EXCEPTION is caught; an exception of another type leaves this function and fails
    // the calling test.
    try {
        body();
    } catch (const DIVUD_EXCEPTION& e) {
        return e.Text();
    }
    return QString();
}

// Puts back the hooks that were there before, whatever a test installed.
struct HOOKS_GUARD {
    // The hooks are copied when the guard is built, so it must be declared before the first
    // set_math_hooks of a test. The destructor also runs when a failed ASSERT returns early.
    MATH_HOOKS saved = math_hooks();
    ~HOOKS_GUARD() { set_math_hooks(saved); }
};

struct COMMAND_ERROR_SEEN {
    std::string command;
    QString text;
};
// Global so that a hook lambda without captures can write to it. A test has to clear it before
// each case, or the result of the previous case would satisfy the check.
COMMAND_ERROR_SEEN g_seen;
} // namespace

TEST(MathBuiltins, FunctionsWorkInDegrees)
{
    // The functions are called while this array is being filled, so an exception from one of them
    // ends the test before any row is compared.
    struct ROW {
        const char* what;
        double result;
        double expected;
    } rows[] = {
        {"sin 90", cmd_sin(90.0), 1.0},
        {"sin 30", cmd_sin(30.0), 0.5},
        {"sin -90", cmd_sin(-90.0), -1.0},
        {"cos 0", cmd_cos(0.0), 1.0},
        {"cos 180", cmd_cos(180.0), -1.0},
        {"cos 60", cmd_cos(60.0), 0.5},
        {"tan 45", cmd_tan(45.0), 1.0},
        {"tan -45", cmd_tan(-45.0), -1.0},
        {"asin 1", cmd_asin(1.0), 90.0},
        {"asin -0.5", cmd_asin(-0.5), -30.0},
        {"acos -1", cmd_acos(-1.0), 180.0},
        {"acos 0", cmd_acos(0.0), 90.0},
        {"acos 1", cmd_acos(1.0), 0.0},
        {"atan 1", cmd_atan(1.0), 45.0},
        {"atan -1", cmd_atan(-1.0), -45.0},
        {"atan2 (1, 0)", cmd_atan2(1.0, 0.0), 90.0},
        {"atan2 (0, -1)", cmd_atan2(0.0, -1.0), 180.0},
        {"atan2 (-1, -1)", cmd_atan2(-1.0, -1.0), -135.0},
        {"sqrt 16", cmd_sqrt(16.0), 4.0},
        {"sqrt 2", cmd_sqrt(2.0), 1.4142135623730951},
        {"abs -2.5", cmd_abs(-2.5), 2.5},
        {"abs 3", cmd_abs(3.0), 3.0},
    };
    // Converting degrees to radians rounds: in plain doubles the sine of pi/6 comes out as
    // 0.49999999999999994, not 0.5. Hence a tolerance here instead of equality.
    for (const ROW& row : rows)
        EXPECT_NEAR(row.result, row.expected, 1e-12) << row.what;
    // The cases the operator sees printed must come out exact.
    EXPECT_EQ(cmd_sin(90.0), 1.0);
    // The arguments are y first, then x: (1, 0) points along the positive y axis and gives 90,
    // where swapped arguments would give 0.
    EXPECT_EQ(cmd_atan2(1.0, 0.0), 90.0);
    EXPECT_EQ(cmd_acos(-1.0), 180.0);
}

TEST(MathBuiltins, PowerAcceptsLegalPowers)
{
    // A negative number is legal with a whole power, also a negative one: -2 to the -1 is -0.5.
    // Zero needs a power above zero, and any other number to the power 0 gives 1.
    struct ROW {
        double number, power, expected;
    } rows[] = {
        {-8.0, 3.0, -512.0}, {2.0, 10.0, 1024.0}, {0.0, 2.0, 0.0}, {4.0, 0.5, 2.0},
        {-2.0, -1.0, -0.5},  {2.0, -1.0, 0.5},    {-1.0, 0.0, 1.0}, {9.0, 0.0, 1.0},
    };
    for (const ROW& row : rows)
        EXPECT_DOUBLE_EQ(cmd_power(row.number, row.power), row.expected) << row.number << " ^ " << row.power;
}

TEST(MathBuiltins, PowerRefusesIllegalPowersThroughTheCommandError)
{
    HOOKS_GUARD guard;
    MATH_HOOKS hooks;
    // The hook throws the bare text itself, so control does not come back to cmd_power and the
    // message lacks the "[power]" prefix expected in the next test.
    hooks.command_error = [](const char* command, const QString& text) {
        g_seen = {command, text};
        throw DIVUD_EXCEPTION(text, DIVUD_EXCEPTION::already_reported);
    };
    set_math_hooks(hooks);

    // Two rows are legal mathematically but too large: 10 to the 400 exceeds the largest double,
    // about 1.8e308, and -10 to the odd power 401 runs off to minus infinity. A check for positive
    // infinity alone would miss the second.
    struct ROW {
        const char* why;
        double number, power;
    } rows[] = {
        {"zero to the zero", 0.0, 0.0},
        {"zero to a negative power", 0.0, -1.0},
        {"negative to a fraction", -8.0, 1.0 / 3.0},
        {"negative to not a number", -1.0, nan_value},
        {"overflow", 10.0, 400.0},
        {"overflow toward minus infinity", -10.0, 401.0},
        {"not a number", 2.0, nan_value},
        {"not a number as the number", nan_value, 2.0},
    };
    for (const ROW& row : rows) {
        // Without this, "power" left over from the previous row would hide a hook that was not
        // called.
        g_seen = {};
        EXPECT_EQ(thrown_text([&] { cmd_power(row.number, row.power); }), QString("Not a legal power")) << row.why;
        EXPECT_EQ(g_seen.command, "power") << row.why;
    }
}

TEST(MathBuiltins, CommandErrorStopsTheCommandWithoutTheLanguage)
{
    HOOKS_GUARD guard;
    // No language: the error names the command itself.
    set_math_hooks(MATH_HOOKS());
    EXPECT_EQ(thrown_text([] { cmd_power(0.0, 0.0); }), QString("[power]  Not a legal power"));

    // A hook that returns must not let the function carry on with a bad result.
    MATH_HOOKS hooks;
    hooks.command_error = [](const char*, const QString&) {};
    set_math_hooks(hooks);
    // The hook returns normally here, and the text equals the one seen without a hook: cmd_power
    // has to raise its own error afterwards instead of returning a value for the square root of
    // -8.
    EXPECT_EQ(thrown_text([] { cmd_power(-8.0, 0.5); }), QString("[power]  Not a legal power"));
}

TEST(MathBuiltins, CommandRowsCallTheirFunctions)
{
    // For functions of one parameter b is just a filler 0 and is not passed on. The rows follow
    // the order of math_builtin_table, because both are read with the same index.
    struct ROW {
        const char* name;
        double a, b, expected;
        VALIDATOR first_validator;
    } rows[] = {
        {"sin", 30.0, 0.0, 0.5, validator_none},       {"cos", 60.0, 0.0, 0.5, validator_none},
        {"tan", 45.0, 0.0, 1.0, validator_none},       {"asin", 0.5, 0.0, 30.0, validator_sine_range},
        {"acos", 0.5, 0.0, 60.0, validator_sine_range}, {"atan", 1.0, 0.0, 45.0, validator_none},
        {"atan2", 1.0, 0.0, 90.0, validator_none},     {"sqrt", 9.0, 0.0, 3.0, validator_none},
        {"power", 2.0, 3.0, 8.0, validator_none},      {"abs", -4.0, 0.0, 4.0, validator_none},
    };
    // Must stop the test on a mismatch: the loop runs to math_builtin_count and would read past
    // the end of rows if the table were longer.
    ASSERT_EQ(math_builtin_count, int(std::size(rows)));
    for (int i = 0; i < math_builtin_count; ++i) {
        const MATH_BUILTIN_ROW& row = math_builtin_table[i];
        EXPECT_STREQ(row.name, rows[i].name);
        // param_count decides which function pointer is used: one for a single parameter, two
        // otherwise.
        const double result = row.param_count == 1 ? row.one(rows[i].a) : row.two(rows[i].a, rows[i].b);
        EXPECT_NEAR(result, rows[i].expected, 1e-12) << row.name;
        // Only asin and acos carry a range check on their first parameter; it sits in the table
        // row, separate from the function that is called.
        EXPECT_EQ(row.params[0].validator, rows[i].first_validator) << row.name;
    }
    // Index 3 is asin and index 9 is abs, as in the rows above.
    EXPECT_STREQ(math_builtin_table[3].help, "Return the angle (-90 to +90 degrees) with specified sine");
    EXPECT_STREQ(math_builtin_table[9].params[0].help, "Number to take absolute value of");
}

TEST(MathBuiltins, IntegerValidatorsHoldTheirInclusiveBounds)
{
    // Each range from the table of the system's parameter rows, walked at its edges.
    struct ROW {
        // Besides its range, a row states whether the marker unset_int32 is accepted as an extra
        // value.
        VALIDATOR id;
        int32_t low, high;
        bool unset_ok;
    } rows[] = {
        {validator_non_negative, 0, INT32_MAX, false},
        {validator_non_negative_or_unset, 0, INT32_MAX, true},
        {validator_phase, -182, 181, false},
        {validator_hue, -180, 179, false},
        {validator_horizontal_phase, -54, 54, false},
        {validator_input_position, -32, 32, false},
        {validator_colour_killer, -30, -18, false},
        {validator_fine_phase, -16, 15, false},
        {validator_vertical_position, -8, 8, false},
        {validator_luminance_delay, -8, 7, false},
        {validator_key_fine_delay, 0, 3, false},
        {validator_chrominance_gain, 0, 15, false},
        {validator_gain_63, 0, 63, true},
        {validator_gain_1023, 0, 1023, true},
        {validator_gain_2047, 0, 2047, true},
        {validator_key_delay, 0, 225, false},
        {validator_byte, 0, 255, false},
        {validator_filter_scale, 1, 250, false},
        {validator_resolution, 1, 4000, false},
        {validator_character_code, 0, 65535, false},
    };
    for (const ROW& row : rows) {
        const char* name = validator_table[row.id].name;
        // The table is indexed by validator id, so the order of its rows must match the enum. A
        // row inserted in the wrong place shows up here.
        EXPECT_EQ(validator_table[row.id].id, row.id) << name;
        EXPECT_EQ(validate_int(row.id, row.low), 1) << name;
        EXPECT_EQ(validate_int(row.id, row.high), 1) << name;
        EXPECT_EQ(validate_int(row.id, row.low - 1), 0) << name;
        // For an upper bound of INT32_MAX the next value does not exist in 32 bits, and computing
        // it would be undefined signed overflow. The lower side needs no such test, since the
        // smallest low is -182.
        if (row.high < INT32_MAX) {
            EXPECT_EQ(validate_int(row.id, row.high + 1), 0) << name;
        }
        EXPECT_EQ(validate_int(row.id, unset_int32), row.unset_ok ? 1 : 0) << name;
    }
    // The chrominance gain has one value outside its range.
    EXPECT_EQ(validate_int(validator_chrominance_gain, 44), 1);
    // 43 and 45 show that 44 is a single extra value, and 16 that the normal range still ends at
    // 15.
    EXPECT_EQ(validate_int(validator_chrominance_gain, 43), 0);
    EXPECT_EQ(validate_int(validator_chrominance_gain, 45), 0);
    EXPECT_EQ(validate_int(validator_chrominance_gain, 16), 0);
    // Unknown validators refuse.
    EXPECT_EQ(validate_int(validator_none, 0), 0);
    // Many of the ranges accept 0, so the refusal comes from the id and not from the number.
    EXPECT_EQ(validate_int(validator_count, 0), 0);
}

TEST(MathBuiltins, RealValidatorsAndMixedKinds)
{
    // -0.0 compares equal to 0 and is therefore a legal percent. In integer rows 3.9 becomes 3 and
    // passes 0 to 3, 4.0 stays 4 and fails, and -0.5 becomes 0 and passes. 1e20 and NaN have no
    // 32-bit value, so they must be refused without relying on the conversion.
    struct ROW {
        const char* what;
        VALIDATOR id;
        double value;
        int accepted;
    } rows[] = {
        {"sine 1.0", validator_sine_range, 1.0, 1},
        {"sine -1.0", validator_sine_range, -1.0, 1},
        {"asin of 1.5 is refused", validator_sine_range, 1.5, 0},
        {"sine just above 1", validator_sine_range, 1.0000001, 0},
        {"sine NaN", validator_sine_range, nan_value, 0},
        {"scale percent 1", validator_scale_percent, 1.0, 1},
        {"scale percent 0.99", validator_scale_percent, 0.99, 0},
        {"scale percent 1000", validator_scale_percent, 1000.0, 1},
        {"scale percent 1000.5", validator_scale_percent, 1000.5, 0},
        {"percent 100", validator_percent, 100.0, 1},
        {"percent 120", validator_percent, 120.0, 0},
        {"percent -0.0", validator_percent, -0.0, 1},
        {"percent -0.001", validator_percent, -0.001, 0},
        {"priority 1000", validator_priority, 1000.0, 1},
        {"priority -1", validator_priority, -1.0, 0},
        {"offset 200", validator_offset_200, -200.0, 1},
        {"offset 200.1", validator_offset_200, 200.1, 0},
        {"offset 1000", validator_offset_1000, 1000.0, 1},
        {"offset -1000.1", validator_offset_1000, -1000.1, 0},
        // A real for an integer row is truncated toward zero.
        {"key fine delay 3.9", validator_key_fine_delay, 3.9, 1},
        {"key fine delay 4.0", validator_key_fine_delay, 4.0, 0},
        {"key fine delay -0.5", validator_key_fine_delay, -0.5, 1},
        {"byte 1e20", validator_byte, 1e20, 0},
        {"byte NaN", validator_byte, nan_value, 0},
        {"non-negative -1e20", validator_non_negative, -1e20, 0},
    };
    for (const ROW& row : rows) {
        // validate_real takes a pointer and can rewrite the value, so it gets a copy; the rows
        // stay const.
        double value = row.value;
        EXPECT_EQ(validate_real(row.id, &value), row.accepted) << row.what;
    }
    // An integer for a real row is compared as a real.
    EXPECT_EQ(validate_int(validator_priority, 1000), 1);
    EXPECT_EQ(validate_int(validator_priority, 1001), 0);
    // A null pointer counts as a refused value and must not be read.
    EXPECT_EQ(validate_real(validator_percent, nullptr), 0);
}

TEST(MathBuiltins, PercentClampsOnlyWhileASplineIsEvaluated)
{
    double value = 120.0;
    EXPECT_EQ(validate_real(validator_percent, &value), 0);
    // A refusal leaves the caller's value as it was; outside a spline evaluation 120 is not pulled
    // down to 100.
    EXPECT_EQ(value, 120.0);
    {
        // The switch is on just for the life of this object, which is why the inner block exists:
        // the check after it expects the switch off again.
        SPLINEVAL_SCOPE scope;
        struct ROW {
            double in;
            int accepted;
            double out;
        } rows[] = {{120.0, 1, 100.0}, {-5.0, 1, 0.0}, {55.5, 1, 55.5}};
        // Under the switch a percent outside 0 to 100 is moved to the nearer bound and then
        // accepted: 120 becomes 100 and -5 becomes 0, while 55.5 passes unchanged.
        for (const ROW& row : rows) {
            double v = row.in;
            EXPECT_EQ(validate_real(validator_percent, &v), row.accepted) << row.in;
            EXPECT_EQ(v, row.out) << row.in;
        }
        // NaN has no nearer bound, so clamping does not apply and it is still refused.
        double not_a_number = nan_value;
        EXPECT_EQ(validate_real(validator_percent, &not_a_number), 0);
        // Other validators keep refusing.
        double offset = 250.0;
        EXPECT_EQ(validate_real(validator_offset_200, &offset), 0);
        EXPECT_EQ(offset, 250.0);
        EXPECT_EQ(validate_int(validator_byte, 300), 0);
    }
    EXPECT_FALSE(splineval_active());

    // The switch is put back when the evaluation throws.
    try {
        // The throw unwinds the stack and destroys scope, and that destructor is what has to turn
        // the switch off.
        SPLINEVAL_SCOPE scope;
        EXPECT_TRUE(splineval_active());
        throw std::runtime_error("evaluation failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(splineval_active());
}

TEST(MathBuiltins, EpsilonSetsTheMatrixTolerance)
{
    // The tolerances outlive a test, so the defaults are restored before they are checked.
    reset_tolerances();
    EXPECT_EQ(sysvar_epsilon(), 1e-16);
    EXPECT_EQ(get_matrix_tolerance(), 1e-8);

    EXPECT_EQ(sysvar_epsilon_set(1e-12), 1);
    EXPECT_EQ(sysvar_epsilon(), 1e-12);
    // The tolerance follows as epsilon times 10000: 1e-12 gives 1e-8. That equals the default, so
    // this step alone could not show that the tolerance was updated; the next one, 1e-10 to 1e-6,
    // does. The default pair 1e-16 and 1e-8 does not follow this ratio.
    EXPECT_DOUBLE_EQ(get_matrix_tolerance(), 1e-8);

    EXPECT_EQ(sysvar_epsilon_set(1e-10), 1);
    EXPECT_DOUBLE_EQ(get_matrix_tolerance(), 1e-6);

    // Epsilon must be above zero. -0.0 is listed since it equals zero despite its sign, and NaN
    // since it fails every comparison.
    for (double refused : {0.0, -0.0, -1e-12, nan_value}) {
        EXPECT_EQ(sysvar_epsilon_set(refused), 0) << refused;
        EXPECT_EQ(sysvar_epsilon(), 1e-10) << "a refused value changes nothing";
        EXPECT_DOUBLE_EQ(get_matrix_tolerance(), 1e-6);
    }
    reset_tolerances();
}

TEST(MathBuiltins, TickerAndClockArithmeticDoesNotWrap)
{
    constexpr int64_t hour = 3600 * 1000;
    // The result is ms times rate over 1000, with the fraction dropped: 999 ms at 60 is 59.94, so
    // 59. It is taken from the whole time and not summed per second: 2000 ms at 59.94 is 119.88,
    // so 119, not twice 59. A rate of zero or NaN gives 0.
    struct ROW {
        int64_t ms;
        double rate;
        int64_t ticker;
    } rows[] = {
        {0, 60.0, 0},
        {999, 60.0, 59},
        {1000, 60.0, 60},
        {1001, 50.0, 50},
        {20, 50.0, 1},
        {1000, 59.94, 59},
        {2000, 59.94, 119},
        // 25 hours: the 32-bit product of milliseconds and 60 wraps after 19.9 hours.
        {25 * hour, 60.0, 25 * 3600 * 60},
        // A year of uptime.
        {int64_t(365) * 24 * hour, 50.0, int64_t(365) * 24 * 3600 * 50},
        {1000, 0.0, 0},
        {1000, nan_value, 0},
    };
    for (const ROW& row : rows)
        EXPECT_EQ(ticker_from_ticks(row.ms, row.rate), row.ticker) << row.ms << " ms at " << row.rate;
    // The clock counts full tenths of a second: 25 hours are 90,000,000 ms, so 900,000.
    EXPECT_EQ(clock_from_ticks(25 * hour), 25 * 3600 * 10);
    EXPECT_EQ(clock_from_ticks(99), 0);
    EXPECT_EQ(clock_from_ticks(100), 1);
}

TEST(MathBuiltins, TickerPrefersThePlatformFieldCounter)
{
    HOOKS_GUARD guard;
    MATH_HOOKS hooks;
    // The count is larger than 32 bits can hold, so narrowing it anywhere on the way would show.
    hooks.field_count = [](int64_t* count) {
        *count = 123456789012LL;
        return true;
    };
    set_math_hooks(hooks);
    EXPECT_EQ(sysvar_ticker(), 123456789012LL);

    // Without a counter the tick count and the raster rate give it.
    hooks.field_count = [](int64_t*) { return false; };
    hooks.raster_rate = [] { return 50.0; };
    set_math_hooks(hooks);
    // Time moves on during the test, so the ticker cannot be compared with one exact value.
    // Readings taken before and after it give the lowest and highest count it may have.
    const int64_t before = tick_count_ms();
    const int64_t ticker = sysvar_ticker();
    const int64_t after = tick_count_ms();
    EXPECT_GE(ticker, ticker_from_ticks(before, 50.0));
    EXPECT_LE(ticker, ticker_from_ticks(after, 50.0));

    const int64_t clock = sysvar_clock();
    // The reading in before is older than clock and the one below is newer; dividing by 100 keeps
    // that order even if a tenth passes in between.
    EXPECT_GE(clock, before / 100);
    EXPECT_LE(clock, tick_count_ms() / 100);
    EXPECT_LE(sysvar_clock(), sysvar_clock()) << "monotonic";
}

TEST(MathBuiltins, SystemVariableRows)
{
    // Stops the test before the rows below are indexed if the table has another size.
    ASSERT_EQ(math_sysvar_count, 3);
    EXPECT_STREQ(math_sysvar_table[0].name, "epsilon");
    EXPECT_STREQ(math_sysvar_table[0].help, "A very small real number, virtually zero");
    EXPECT_STREQ(math_sysvar_table[1].help, "A counter which advances at the start of each field");
    EXPECT_STREQ(math_sysvar_table[2].help, "A counter which advances every tenth of a second");
}

TEST(MathBuiltins, FixedRatioAndRoundedSquareRoot)
{
    // The ratio is a / b scaled by 65536 and cut toward zero: 1/3 is 21845.33, so 21845, and -1/3
    // is -21845, not -21846. Results beyond 32 bits stop at the limit: 65536 / 1 would be 2 to the
    // 32. Dividing by zero gives the limit with the sign of a, and 0 / 0 gives 0.
    struct RATIO {
        int32_t a, b, expected;
    } ratios[] = {
        {1, 2, 32768},           {-1, 2, -32768},          {1, 3, 21845},
        {-1, 3, -21845},         {3, -4, -49152},          {65535, 65536, 65535},
        {5, 0, INT32_MAX},       {-5, 0, INT32_MIN},       {0, 0, 0},
        {65536, 1, INT32_MAX},   {INT32_MIN, 1, INT32_MIN}, {-32768, 1, INT32_MIN},
    };
    for (const RATIO& r : ratios)
        EXPECT_EQ(fixed_ratio(r.a, r.b), r.expected) << r.a << " / " << r.b;

    // The root goes up when its fraction exceeds 0.41 rather than at one half: 2 has root 1.414
    // and gives 2, whereas 10 has root 3.162 and gives 3. Negative input gives 0. For INT32_MAX
    // the answer 46341 has a square that no longer fits 32 bits.
    struct ROOT {
        int32_t n, expected;
    } roots[] = {
        {2, 2},  // fraction 0.414 exceeds 0.41
        {3, 2},  // fraction 0.73
        {5, 2},  // fraction 0.236
        {4, 2},  {1, 1}, {0, 0}, {-4, 0}, {7, 3}, {8, 3}, {10, 3}, {INT32_MAX, 46341},
    };
    for (const ROOT& r : roots)
        EXPECT_EQ(isqrt_rounded(r.n), r.expected) << r.n;
}
