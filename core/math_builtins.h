// The numeric built-in functions of the command language (trigonometry in degrees,
// square root, power, absolute value), the numeric system variables "epsilon", "ticker"
// and "clock", two integer helpers of the imaging code, and the range validators that
// parameter rows name. Everything here is a plain function: the command language binds
// the rows of the tables below to its own command and system-variable tables.
#pragma once

#include <QString>
#include <cstdint>

// The unset-integer marker of the command language.
constexpr int32_t unset_int32 = INT32_MIN;   // 0x80000000

// ---------------------------------------------------------------------------------------
// Built-in functions. Angles are degrees (radians = pi x degrees / 180).

double cmd_sin(double angle);
double cmd_cos(double angle);
double cmd_tan(double angle);
// The argument is limited to -1..1 by the sine-range validator before these run.
double cmd_asin(double sine);
double cmd_acos(double cosine);
double cmd_atan(double tangent);
double cmd_atan2(double sine, double cosine);
double cmd_sqrt(double input);
// Raises the command error "Not a legal power" for 0 to a power of 0 or below, for a
// negative number to a fractional power, and for a result that overflows or is not a
// number.
double cmd_power(double number, double power);
double cmd_abs(double number);

// ---------------------------------------------------------------------------------------
// Range validators. A parameter row names one; it accepts (1) or refuses (0) a value.
// All bounds are inclusive.

enum VALIDATOR : int {
    validator_none = -1,
    validator_non_negative = 0,
    validator_non_negative_or_unset,
    validator_phase,
    validator_hue,
    validator_horizontal_phase,
    validator_input_position,
    validator_colour_killer,
    validator_fine_phase,
    validator_vertical_position,
    validator_luminance_delay,
    validator_key_fine_delay,
    validator_chrominance_gain,
    validator_gain_63,
    validator_gain_1023,
    validator_gain_2047,
    validator_key_delay,
    validator_byte,
    validator_filter_scale,
    validator_resolution,
    validator_character_code,
    validator_sine_range,
    validator_scale_percent,
    validator_percent,
    validator_priority,
    validator_offset_200,
    validator_offset_1000,
    validator_count
};

struct VALIDATOR_ROW {
    VALIDATOR id;
    const char* name;
    bool real;          // takes the value as a real; otherwise as an integer
    double low;
    double high;
    bool unset_ok;      // also accepts the unset-integer marker
    bool has_extra;     // also accepts the single value extra
    int32_t extra;
};
extern const VALIDATOR_ROW validator_table[validator_count];

// An integer candidate. For a real row it is compared as a real.
int validate_int(VALIDATOR id, int32_t value);
// A real candidate; an integer row takes it truncated toward zero (a value with no
// 32-bit integer is refused). The percent validator may change the value (see below).
// Unknown ids refuse.
int validate_real(VALIDATOR id, double* value);

// While spline evaluation runs, the percent validator clamps a value outside 0..100 to
// the nearest bound and accepts it instead of refusing it.
bool splineval_active();
void set_splineval_active(bool active);
// Sets the switch for one evaluation and puts the previous state back, also when the
// evaluation throws.
class SPLINEVAL_SCOPE {
public:
    SPLINEVAL_SCOPE();
    ~SPLINEVAL_SCOPE();
    SPLINEVAL_SCOPE(const SPLINEVAL_SCOPE&) = delete;
    SPLINEVAL_SCOPE& operator=(const SPLINEVAL_SCOPE&) = delete;

private:
    bool m_previous;
};

// ---------------------------------------------------------------------------------------
// The rows the command language registers: names, help texts, parameters.

struct MATH_PARAM_ROW {
    const char* name;
    const char* help;
    VALIDATOR validator;
};

struct MATH_BUILTIN_ROW {
    const char* name;
    const char* help;
    int param_count;                 // 1 or 2; every parameter is a real without default
    MATH_PARAM_ROW params[2];
    double (*one)(double);           // set when param_count is 1
    double (*two)(double, double);   // set when param_count is 2
};
extern const MATH_BUILTIN_ROW math_builtin_table[];
extern const int math_builtin_count;

struct MATH_SYSVAR_ROW {
    const char* name;
    const char* help;
};
extern const MATH_SYSVAR_ROW math_sysvar_table[];
extern const int math_sysvar_count;

// ---------------------------------------------------------------------------------------
// System variables.

// "epsilon": the program-wide zero tolerance. Setting it refuses (0) a value that is zero,
// negative or not a number and changes nothing; otherwise it also sets the matrix
// tolerance to 10000 times the value (1).
double sysvar_epsilon();
int sysvar_epsilon_set(double value);

// "ticker": the platform's field counter when there is one; otherwise the monotonic tick
// count in milliseconds times the raster rate (fields per second) / 1000.
int64_t sysvar_ticker();
// "clock": tenths of a second of the monotonic tick count.
int64_t sysvar_clock();

// The arithmetic of the two counters for a given tick count. 64-bit throughout: a 32-bit
// product of milliseconds and fields per second wraps after less than a day.
int64_t ticker_from_ticks(int64_t milliseconds, double fields_per_second);
int64_t clock_from_ticks(int64_t milliseconds);
// Monotonic milliseconds (not the wall clock, which can step back).
int64_t tick_count_ms();

// ---------------------------------------------------------------------------------------
// Integer helpers of the imaging code.

// The 16.16 fixed-point ratio trunc(a x 65536 / b), held to the 32-bit range; a zero
// divisor gives the bound of a's sign (0 for 0 / 0).
int32_t fixed_ratio(int32_t a, int32_t b);
// n's square root truncated, plus one when its fraction exceeds 0.41; 0 for n <= 0.
int32_t isqrt_rounded(int32_t n);

// ---------------------------------------------------------------------------------------
// What these functions need of the command language and the video platform, filled in by
// those subsystems. Unset hooks: a command error is thrown as "[name]  text" through
// throw_error; no field counter; a raster rate of 60 fields per second.
struct MATH_HOOKS {
    // Raises the running command's error; the language prefixes the command's name. Must
    // not return (if it does, the error is thrown anyway).
    void (*command_error)(const char* command, const QString& text) = nullptr;
    // The channel controller's field counter; false when it offers none.
    bool (*field_count)(int64_t* count) = nullptr;
    // Raster steps per second: fields for interlaced standards, frames for progressive.
    double (*raster_rate)() = nullptr;
};
void set_math_hooks(const MATH_HOOKS& hooks);
const MATH_HOOKS& math_hooks();
