/*
 * Supplies the numeric side of a command language: trigonometry in degrees, roots and powers,
 * range checks for arguments, a few system variables and small integer helpers. Static tables give
 * the built-ins their help text, argument validators and function pointers, while the validators
 * look up their limits in a table indexed by id. Two pieces of state are shared: the hooks, which
 * supply error reporting and field timing where installed, and a flag that makes percent checks
 * clamp instead of refuse. Install the hooks before code that depends on them runs; without them,
 * errors are still thrown and the ticker is computed from the steady clock.
 */
#include "core/math_builtins.h"

#include "core/errors.h"
#include "core/geometry.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>

namespace
{
// A plain object with no lock, so it must not be replaced while another thread may be calling
// through it. Each hook is tested for null before use.
MATH_HOOKS g_hooks;
std::atomic<bool> g_splineval_active{false};

constexpr double pi = std::numbers::pi;

double radians(double degrees)
{
    return pi * degrees / 180.0;
}

double degrees(double radians)
{
    return radians * 180.0 / pi;
}

// Callers such as cmd_sqrt carry straight on to the calculation after their test, so this must not
// come back to them. The hook goes first and may leave by its own exception; otherwise the text
// thrown reads like "[sqrt]  Not a legal number".
[[noreturn]] void command_error(const char* command, const QString& text)
{
    if (g_hooks.command_error)
        g_hooks.command_error(command, text);
    // Without the language (or should its hook return) the error still stops the caller.
    throw_error(QString("[%1]  %2").arg(QString::fromLatin1(command), text));
}

// Both limits are exact as doubles, so comparing a double with them before a cast to int32_t
// involves no rounding.
constexpr double int_max = 2147483647.0;
constexpr double int_min = -2147483648.0;
} // namespace

// ---------------------------------------------------------------------------------------
// Built-in functions

double cmd_sin(double angle)
{
    return std::sin(radians(angle));
}

double cmd_cos(double angle)
{
    return std::cos(radians(angle));
}

// No double equals pi/2 exactly, so 90 degrees gives a huge finite number, not infinity, and
// raises no error.
double cmd_tan(double angle)
{
    return std::tan(radians(angle));
}

// A sine outside -1 to 1 would give NaN. There is no test here; the range is set by
// validator_sine_range in the command row.
double cmd_asin(double sine)
{
    return degrees(std::asin(sine));
}

double cmd_acos(double cosine)
{
    return degrees(std::acos(cosine));
}

double cmd_atan(double tangent)
{
    return degrees(std::atan(tangent));
}

// The signs of both arguments choose the quadrant: (1, -1) gives 135 degrees, where the arctangent
// of the quotient would give -45. The two need not be scaled to a unit circle, and a zero cosine
// is allowed.
double cmd_atan2(double sine, double cosine)
{
    return degrees(std::atan2(sine, cosine));
}

double cmd_sqrt(double input)
{
    // A negative number (or NaN) has no real root; NaN would end up in command text that
    // cannot be read back.
    if (!(input >= 0.0))
        command_error("sqrt", "Not a legal number");
    return std::sqrt(input);
}

double cmd_power(double number, double power)
{
    // Zero to the power zero needs this test of its own: std::pow returns 1 for it, which the
    // check on the result would let through.
    if (number == 0.0 && power <= 0.0)
        command_error("power", "Not a legal power");
    // A negative number has a real power only for whole exponents (NaN is not whole).
    if (number < 0.0 && std::trunc(power) != power)
        command_error("power", "Not a legal power");
    const double result = std::pow(number, power);
    // Overflow in either direction (a negative number to a large odd power gives
    // -HUGE_VAL) is as unusable as +HUGE_VAL.
    if (std::isinf(result) || std::isnan(result))
        command_error("power", "Not a legal power");
    return result;
}

double cmd_abs(double number)
{
    return std::fabs(number);
}

// ---------------------------------------------------------------------------------------
// Validators

// clang-format off
const VALIDATOR_ROW validator_table[validator_count] = {
    // id                               name                        real   low       high        unset  extra
    {validator_non_negative,            "non-negative",             false, 0,        int_max,    false, false, 0},
    {validator_non_negative_or_unset,   "non-negative or unset",    false, 0,        int_max,    true,  false, 0},
    {validator_phase,                   "phase",                    false, -182,     181,        false, false, 0},
    {validator_hue,                     "hue",                      false, -180,     179,        false, false, 0},
    {validator_horizontal_phase,        "horizontal phase",         false, -54,      54,         false, false, 0},
    {validator_input_position,          "input position",           false, -32,      32,         false, false, 0},
    {validator_colour_killer,           "colour killer",            false, -30,      -18,        false, false, 0},
    {validator_fine_phase,              "fine phase",               false, -16,      15,         false, false, 0},
    {validator_vertical_position,       "vertical position",        false, -8,       8,          false, false, 0},
    {validator_luminance_delay,         "luminance delay",          false, -8,       7,          false, false, 0},
    {validator_key_fine_delay,          "key fine delay",           false, 0,        3,          false, false, 0},
    {validator_chrominance_gain,        "chrominance gain",         false, 0,        15,         false, true,  44},
    {validator_gain_63,                 "gain 63",                  false, 0,        63,         true,  false, 0},
    {validator_gain_1023,               "gain 1023",                false, 0,        1023,       true,  false, 0},
    {validator_gain_2047,               "gain 2047",                false, 0,        2047,       true,  false, 0},
    {validator_key_delay,               "key delay",                false, 0,        225,        false, false, 0},
    {validator_byte,                    "byte",                     false, 0,        255,        false, false, 0},
    {validator_filter_scale,            "filter scale",             false, 1,        250,        false, false, 0},
    {validator_resolution,              "resolution",               false, 1,        4000,       false, false, 0},
    {validator_character_code,          "character code",           false, 0,        65535,      false, false, 0},
    {validator_sine_range,              "sine range",               true,  -1.0,     1.0,        false, false, 0},
    {validator_scale_percent,           "scale percent",            true,  1.0,      1000.0,     false, false, 0},
    {validator_percent,                 "percent",                  true,  0.0,      100.0,      false, false, 0},
    {validator_priority,                "priority",                 true,  0.0,      1000.0,     false, false, 0},
    {validator_offset_200,              "offset 200",               true,  -200.0,   200.0,      false, false, 0},
    {validator_offset_1000,             "offset 1000",              true,  -1000.0,  1000.0,     false, false, 0},
};
// clang-format on

namespace
{
const VALIDATOR_ROW* validator_row(VALIDATOR id)
{
    if (id < 0 || id >= validator_count)
        return nullptr;
    // The id is used directly as the index, so the rows must stand in the order of the VALIDATOR
    // values; a row out of place would apply another validator's limits.
    return &validator_table[id];
}

// The unset marker and the extra value are tested before the range because they may lie outside
// it: chrominance gain takes 0 to 15 and also 44, but not 16 to 43.
bool int_row_accepts(const VALIDATOR_ROW& row, int32_t value)
{
    if (row.unset_ok && value == unset_int32)
        return true;
    if (row.has_extra && value == row.extra)
        return true;
    return row.low <= value && value <= row.high;
}

// May change *value. While the spline flag is set, a percent of 103.2 is accepted and becomes
// 100.0, and -0.5 becomes 0.0; with the flag clear both are refused and left alone. The other real
// rows are never clamped.
bool real_row_accepts(const VALIDATOR_ROW& row, double* value)
{
    if (row.low <= *value && *value <= row.high)
        return true;
    if (row.id == validator_percent && splineval_active()) {
        // NaN is neither below nor above and stays refused.
        if (*value < row.low) {
            *value = row.low;
            return true;
        }
        if (*value > row.high) {
            *value = row.high;
            return true;
        }
    }
    return false;
}
} // namespace

int validate_int(VALIDATOR id, int32_t value)
{
    const VALIDATOR_ROW* row = validator_row(id);
    if (!row)
        return 0;
    if (row->real) {
        // A clamp in real_row_accepts reaches just this local copy; the caller's integer stays as
        // it was.
        double real = value;
        return real_row_accepts(*row, &real) ? 1 : 0;
    }
    return int_row_accepts(*row, value) ? 1 : 0;
}

int validate_real(VALIDATOR id, double* value)
{
    const VALIDATOR_ROW* row = validator_row(id);
    if (!row || !value)
        return 0;
    if (row->real)
        return real_row_accepts(*row, value) ? 1 : 0;
    // Converting a double with no 32-bit integer is undefined: refuse it first.
    const double whole = std::trunc(*value);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(whole >= int_min && whole <= int_max))
        return 0;
    return int_row_accepts(*row, static_cast<int32_t>(whole)) ? 1 : 0;
}

bool splineval_active()
{
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it. It is one flag for the whole process, not one per thread.
    return g_splineval_active.load(std::memory_order_relaxed);
}

void set_splineval_active(bool active)
{
    g_splineval_active.store(active, std::memory_order_relaxed);
}

// Remembers the earlier state so that scopes can nest: when an inner scope ends, the flag stays
// set for the outer one. Scopes must therefore end in the reverse order of their creation.
SPLINEVAL_SCOPE::SPLINEVAL_SCOPE() : m_previous(splineval_active())
{
    set_splineval_active(true);
}

SPLINEVAL_SCOPE::~SPLINEVAL_SCOPE()
{
    set_splineval_active(m_previous);
}

// ---------------------------------------------------------------------------------------
// Command rows

// clang-format off
const MATH_BUILTIN_ROW math_builtin_table[] = {
    {"sin",   "Return the sine of an angle (in degrees)", 1,
     {{"angle", "Angle", validator_none}, {}}, &cmd_sin, nullptr},
    {"cos",   "Return the cosine of an angle (in degrees)", 1,
     {{"angle", "Angle", validator_none}, {}}, &cmd_cos, nullptr},
    {"tan",   "Return the tangent of an angle (in degrees)", 1,
     {{"angle", "Angle", validator_none}, {}}, &cmd_tan, nullptr},
    {"asin",  "Return the angle (-90 to +90 degrees) with specified sine", 1,
     {{"sine", "Sine of angle", validator_sine_range}, {}}, &cmd_asin, nullptr},
    {"acos",  "Return the angle (-90 to +90 degrees) with specified cosine", 1,
     {{"cosine", "Cosine of angle", validator_sine_range}, {}}, &cmd_acos, nullptr},
    {"atan",  "Return the angle (-90 to +90 degrees) with specified tangent", 1,
     {{"tangent", "Tangent of angle", validator_none}, {}}, &cmd_atan, nullptr},
    {"atan2", "Return the angle with specified sine and cosine", 2,
     {{"sine", "Sine of angle", validator_none}, {"cosine", "Cosine of angle", validator_none}},
     nullptr, &cmd_atan2},
    {"sqrt",  "Return the square root of a number", 1,
     {{"input", "Number", validator_none}, {}}, &cmd_sqrt, nullptr},
    {"power", "Return a number raised to a power", 2,
     {{"number", "Number", validator_none}, {"power", "Power", validator_none}}, nullptr, &cmd_power},
    {"abs",   "Return the absolute value of a number", 1,
     {{"number", "Number to take absolute value of", validator_none}, {}}, &cmd_abs, nullptr},
};
// Taken from the array, so a new row is counted without further edits. A row fills the function
// pointer that matches its argument count, the first for one argument and the second for two, and
// leaves the other null.
const int math_builtin_count = int(sizeof math_builtin_table / sizeof math_builtin_table[0]);

const MATH_SYSVAR_ROW math_sysvar_table[] = {
    {"epsilon", "A very small real number, virtually zero"},
    {"ticker",  "A counter which advances at the start of each field"},
    {"clock",   "A counter which advances every tenth of a second"},
};
const int math_sysvar_count = int(sizeof math_sysvar_table / sizeof math_sysvar_table[0]);
// clang-format on

// ---------------------------------------------------------------------------------------
// System variables

double sysvar_epsilon()
{
    return get_epsilon();
}

// Returns 1 when the value was taken and 0 when it was refused, either here or by set_epsilon.
// Zero is refused as well as negative numbers.
int sysvar_epsilon_set(double value)
{
    if (!(value > 0.0))   // also refuses NaN
        return 0;
    return set_epsilon(value) ? 1 : 0;
}

int64_t tick_count_ms()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so the counters built on it do
    // not run backwards. Its starting point is arbitrary; use differences, not absolute values.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t ticker_from_ticks(int64_t milliseconds, double fields_per_second)
{
    if (!(fields_per_second > 0.0) || milliseconds <= 0)
        return 0;
    // Whole fields per second (the usual case) stay in integers, exact at any uptime.
    const double whole_rate = std::trunc(fields_per_second);
    if (whole_rate == fields_per_second && whole_rate <= 1.0e6) {
        const int64_t rate = static_cast<int64_t>(whole_rate);
        // Seconds and leftover milliseconds are multiplied separately to keep the products small.
        // At 60 fields per second, 1234 ms gives 1 * 60 + 234 * 60 / 1000 = 60 + 14 = 74.
        return milliseconds / 1000 * rate + milliseconds % 1000 * rate / 1000;
    }
    // Fractional rates go through a double and round down: 1234 ms at 59.94 is 73.97 fields, which
    // counts as 73.
    return static_cast<int64_t>(std::floor(static_cast<double>(milliseconds) * fields_per_second / 1000.0));
}

int64_t clock_from_ticks(int64_t milliseconds)
{
    return milliseconds / 100;
}

// A real field count from the hook wins. If the hook is absent or reports failure, the count is
// estimated from elapsed time at the hook's raster rate, or at 60 without one, so the two sources
// need not agree on a value.
int64_t sysvar_ticker()
{
    int64_t count = 0;
    if (g_hooks.field_count && g_hooks.field_count(&count))
        return count;
    const double rate = g_hooks.raster_rate ? g_hooks.raster_rate() : 60.0;
    return ticker_from_ticks(tick_count_ms(), rate);
}

int64_t sysvar_clock()
{
    return clock_from_ticks(tick_count_ms());
}

// ---------------------------------------------------------------------------------------
// Integer helpers

int32_t fixed_ratio(int32_t a, int32_t b)
{
    // Division by zero saturates by the sign of a, and 0 / 0 counts as 0.
    if (b == 0) {
        if (a == 0)
            return 0;
        return a > 0 ? INT32_MAX : INT32_MIN;
    }
    // The quotient in 16.16 fixed point, cut towards zero: 1 / 3 gives 21845 and -1 / 3 gives
    // -21845. The product needs at most 48 bits, so a double holds it exactly. A ratio of 32768 or
    // more no longer fits and is held at INT32_MAX below.
    const double ratio = std::trunc(a * 65536.0 / b);
    if (ratio >= int_max)
        return INT32_MAX;
    if (ratio <= int_min)
        return INT32_MIN;
    return static_cast<int32_t>(ratio);
}

int32_t isqrt_rounded(int32_t n)
{
    if (n <= 0)
        return 0;
    const double root = std::sqrt(static_cast<double>(n));
    const double whole = std::trunc(root);
    // Rounds up from a fraction above 0.41, not from one half: 2 has the root 1.414 and gives 2,
    // while 5 has 2.236 and also gives 2. The largest input gives 46341, so the result cannot
    // overflow.
    return static_cast<int32_t>(whole) + (root - whole > 0.41 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// Hooks

void set_math_hooks(const MATH_HOOKS& hooks)
{
    // Replaces the whole set: a hook left null in the new one goes back to its built-in fallback,
    // even if it was installed before.
    g_hooks = hooks;
}

// Refers to the live set, not a copy, so a reference kept by the caller shows later changes.
const MATH_HOOKS& math_hooks()
{
    return g_hooks;
}
