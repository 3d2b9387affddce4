// The small utilities beside FSTRING: natural comparison, unit and byte helpers,
// rounding and tolerance tests, hexadecimal parsing, character classes and the default
// font name.

#include "core/fstring.h"
#include "core/geometry.h"

#include "core/rescalable.h"
#include "platform/codepage.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <cmath>
#include <cstring>
#include <limits>

// ---- natural comparison ----

namespace
{
// ASCII digits alone form numbers here; other Unicode digits are compared as ordinary text.
bool is_digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int sign_of(int n)
{
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

// Without case, both texts are folded first, so the locale's order never sees a difference in
// case. The result is reduced to -1, 0 or 1, the values compare_natural returns elsewhere.
int locale_compare(QStringView a, QStringView b, bool nocase)
{
    if (nocase)
        return sign_of(QString::localeAwareCompare(a.toString().toCaseFolded(), b.toString().toCaseFolded()));
    return sign_of(QString::localeAwareCompare(a, b));
}

// Walks both texts in step with separate indexes, since equal numbers may differ in length through
// leading zeros. The first difference decides: inside digit runs by number, elsewhere by the
// locale's order of the remaining tails. Thus "a9" comes before "a10", because a run of one digit
// is shorter than a run of two.
int compare_natural(QStringView a, QStringView b, bool nocase)
{
    // A null view sorts before a non-null one, even an empty one; two nulls are equal.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    // Reading past the end yields 0, so a text that ends first shows up as a mismatch and needs no
    // bounds check in the loop.
    const auto unit = [nocase](QStringView s, qsizetype i) -> char16_t {
        const char16_t c = i < s.size() ? s[i].unicode() : 0;
        return nocase ? wchar_lower(c) : c;
    };
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        const char16_t ca = unit(a, i);
        const char16_t cb = unit(b, j);
        if (ca == cb && !is_digit(ca)) {
            // A 0 may also be a real unit inside a text, so equality needs both indexes at their
            // ends.
            if (ca == 0 && i >= a.size() && j >= b.size())
                return 0;
            ++i;
            ++j;
            continue;
        }
        // Here the units differ and at least one is not a digit. The common beginning is left out
        // of the locale comparison.
        if (!is_digit(ca) || !is_digit(cb))
            return locale_compare(a.mid(i), b.mid(j), nocase);
        // Two digit runs: by value first, then by leading zeros (more zeros first).
        qsizetype zeros_a = 0;
        qsizetype zeros_b = 0;
        while (i + zeros_a < a.size() && a[i + zeros_a] == u'0')
            ++zeros_a;
        while (j + zeros_b < b.size() && b[j + zeros_b] == u'0')
            ++zeros_b;
        const qsizetype start_a = i + zeros_a;
        const qsizetype start_b = j + zeros_b;
        qsizetype run_a = 0;
        qsizetype run_b = 0;
        while (start_a + run_a < a.size() && is_digit(a[start_a + run_a].unicode()))
            ++run_a;
        while (start_b + run_b < b.size() && is_digit(b[start_b + run_b].unicode()))
            ++run_b;
        // With leading zeros skipped, the longer run is the larger number. Nothing is converted to
        // an integer, so runs of any length cannot overflow.
        if (run_a != run_b)
            return run_a < run_b ? -1 : 1;
        for (qsizetype k = 0; k < run_a; ++k)
            if (a[start_a + k] != b[start_b + k])
                return locale_compare(a.mid(start_a + k), b.mid(start_b + k), nocase);
        // Equal values with different zeros end the comparison at once, whatever follows: "a01b"
        // sorts before "a1a".
        if (zeros_a != zeros_b)
            return zeros_a > zeros_b ? -1 : 1;
        i = start_a + run_a;
        j = start_b + run_b;
    }
}
}

// Units are lowered before matching, so "file2" comes before "FILE10".
int natural_compare_nocase(QStringView a, QStringView b)
{
    return compare_natural(a, b, true);
}

// A difference in case ends the walk: "A2" and "a10" part at the first unit, and the locale orders
// the whole texts without weighing 2 against 10.
int natural_compare(QStringView a, QStringView b)
{
    return compare_natural(a, b, false);
}

// ---- units and bytes ----

int wchar_index(char16_t c, const char16_t* text)
{
    // The terminator is not searchable: c == 0 gives -1, not the length.
    if (!text || c == 0)
        return -1;
    for (int i = 0; text[i]; ++i)
        if (text[i] == c)
            return i;
    return -1;
}

void fill_dwords(uint32_t* dest, int64_t count, uint32_t value)
{
    if (!dest)
        return;
    for (int64_t i = 0; i < count; ++i)
        dest[i] = value;
}

// The source comes first, unlike memmove. Overlapping ranges are allowed; a null pointer or a
// count of 0 or less copies nothing.
void copy_bytes(const void* source, void* dest, int64_t count)
{
    if (count > 0 && source && dest)
        std::memmove(dest, source, size_t(count));
}

// Returns 0 for equal and 1 for different, in the sense of memcmp, so the result must not be read
// as a boolean "equal". A count of 0 or less is equal even when one pointer is null.
int bytes_equal(const void* a, const void* b, int64_t count)
{
    if (count <= 0 || a == b)
        return 0;
    if (!a || !b)
        return 1;
    return std::memcmp(a, b, size_t(count)) == 0 ? 0 : 1;
}

// Copies at most count units and then adds a terminator, so dest needs room for count + 1 units.
// The returned pointer stands on that terminator, where a further copy can continue. A null source
// leaves an empty string.
char16_t* wcs_copy_n(char16_t* dest, const char16_t* source, int64_t count)
{
    if (!dest)
        return nullptr;
    int64_t i = 0;
    if (source)
        for (; i < count && source[i]; ++i)
            dest[i] = source[i];
    dest[i] = 0;
    return dest + i;
}

char16_t wchar_upper(char16_t c)
{
    // The mapping works on code points; a result that does not fit one UTF-16 unit leaves c as it
    // was.
    const char32_t u = QChar::toUpper(char32_t(c));
    return u > 0xFFFF ? c : char16_t(u);
}

char16_t wchar_lower(char16_t c)
{
    const char32_t l = QChar::toLower(char32_t(c));
    return l > 0xFFFF ? c : char16_t(l);
}

char16_t char_to_wchar(char c)
{
    return cp1252_to_unicode(&c, 1).at(0).unicode();
}

char16_t ansi_char_to_wchar(const char* text)
{
    return text ? char_to_wchar(text[0]) : 0;
}

// ---- rounding and tolerance ----

double min_double(double a, double b)
{
    // Any comparison with NaN is false, so b is returned when either argument is NaN.
    return a < b ? a : b;
}

double ceil_double(double x)
{
    return std::ceil(x);
}

int32_t trunc_tolerant(double x)
{
    // NaN would pass both range checks below and reach the integer cast, which is undefined for
    // it.
    if (std::isnan(x))
        return 0;
    // A result a hair short of an integer (2.9999999996 from a division) means the
    // integer; on the negative side the hair lies above it.
    double t = std::trunc(x);
    if (x >= 0 ? std::trunc(x + 1e-8) > t : std::trunc(x - 1e-8) < t)
        t += x >= 0 ? 1 : -1;
    // Values outside the range, infinities included, stop at the nearest limit, because casting
    // them would be undefined.
    if (t >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (t <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(t);
}

// The name keeps the tolerance's default; the value is the program-wide epsilon.
bool is_zero_1e16(double x)
{
    // The epsilon is fetched on each call, so a changed setting takes effect at once. Both bounds
    // are inclusive.
    const double epsilon = get_epsilon();
    return x >= -epsilon && x <= epsilon;
}

bool is_zero_1e6(double x)
{
    return x >= -1e-6 && x <= 1e-6;
}

// Rounds to the nearest multiple, halves away from zero; the sign of step does not matter. A step
// of 0 or a non-finite one returns x unchanged.
double round_to_multiple(double x, double step)
{
    if (step == 0 || !std::isfinite(step))
        return x;
    // Giving s the sign of x keeps x / s from being negative, so adding 0.5 and truncating works
    // on both sides: -7.5 with step 5 gives s = -5, 1.5 + 0.5 = 2, and -10.
    const double s = x >= 0 ? std::fabs(step) : -std::fabs(step);
    return s * std::trunc(x / s + 0.5);
}

namespace
{
// 10^e as the double nearest to it: the powers up to 10^22 are exact, and one correctly
// rounded division gives their reciprocals (0.01 by repeated * 0.1 would come out above
// 0.01 and turn the answer for 0.01 into 0.001).
double power_of_ten(int e)
{
    if (e >= -22 && e <= 22) {
        double p = 1.0;
        // No product is rounded up to 10^22, since its odd factor 5^22 is below 2^53 and fits a
        // double's mantissa.
        for (int k = 0; k < (e < 0 ? -e : e); ++k)
            p *= 10.0;
        return e < 0 ? 1.0 / p : p;
    }
    return std::pow(10.0, e);
}
}

// Gives the largest power of ten not above |x|: 250 and -250 give 100, 0.05 gives 0.01. Zero,
// infinity and NaN come back as their absolute value, since they have no usable logarithm.
double power_of_ten_at_most(double x)
{
    const double a = std::fabs(x);
    if (a == 0 || !std::isfinite(a))
        return a;
    // Remembers the last call, one entry per thread, so no lock is needed. The initial NaN equals
    // nothing, which forces the first call to compute.
    thread_local double last_argument = std::numeric_limits<double>::quiet_NaN();
    thread_local double last_result = 0;
    if (x == last_argument)
        return last_result;
    // The logarithm is rounded and may land on the wrong side of a power: for 999.9999999999999 it
    // can come out as 3. The tests below compare the power itself with a and move e by one step,
    // here back to 100.
    int e = int(std::floor(std::log10(a)));
    double p = power_of_ten(e);
    if (p > a)
        p = power_of_ten(--e);
    else if (power_of_ten(e + 1) <= a)
        p = power_of_ten(++e);
    last_argument = x;
    last_result = p;
    return p;
}

double world_height_times(double x)
{
    return x * world_height();
}

// ---- hexadecimal ----

int hex_digit_value(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Accepts bare digits of either case; a prefix or sign fails, as "0x1F" does at the x. Empty text
// succeeds with 0. Beyond eight digits the highest are shifted out: "123456789" gives 0x23456789.
// On failure *value is untouched, and a null value merely checks the text.
bool parse_hex(QStringView text, uint32_t* value)
{
    uint32_t v = 0;
    for (const QChar c : text) {
        const int digit = hex_digit_value(c.unicode());
        if (digit < 0)
            return false;
        v = (v << 4) | uint32_t(digit);
    }
    if (value)
        *value = v;
    return true;
}

// Reading byte by byte makes the result independent of alignment and host byte order: 0x12, 0x34
// gives 0x1234. The address must point to two readable bytes.
uint16_t read_be16(const void* address)
{
    const auto* bytes = static_cast<const uint8_t*>(address);
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

// ---- character classes ----

namespace
{
// The tests are independent and their flags add up: 'A' is upper, xdigit, alpha and defined, while
// a tab is space, cntrl, blank and defined.
uint16_t ctype1_of(char16_t c)
{
    const QChar q(c);
    uint16_t flags = 0;
    if (q.isUpper())
        flags |= STRING_TYPE::c1_upper;
    if (q.isLower())
        flags |= STRING_TYPE::c1_lower;
    // This takes decimal digits of every script, while the xdigit test below is limited to ASCII.
    if (q.isDigit())
        flags |= STRING_TYPE::c1_digit;
    if (q.isSpace())
        flags |= STRING_TYPE::c1_space;
    if (q.isPunct() || q.isSymbol())
        flags |= STRING_TYPE::c1_punct;
    if (q.category() == QChar::Other_Control)
        flags |= STRING_TYPE::c1_cntrl;
    if (c == u'\t' || q.category() == QChar::Separator_Space)
        flags |= STRING_TYPE::c1_blank;
    if (hex_digit_value(c) >= 0)
        flags |= STRING_TYPE::c1_xdigit;
    if (q.isLetter())
        flags |= STRING_TYPE::c1_alpha;
    if (q.category() != QChar::Other_NotAssigned)
        flags |= STRING_TYPE::c1_defined;
    return flags;
}

// Yields a single class, not a set of flags. Directions without a case here, such as embedding
// controls and nonspacing marks, fall to not applicable.
uint16_t ctype2_of(char16_t c)
{
    switch (QChar(c).direction()) {
    case QChar::DirL:
        return STRING_TYPE::c2_left_to_right;
    case QChar::DirR:
    case QChar::DirAL:
        return STRING_TYPE::c2_right_to_left;
    case QChar::DirEN:
        return STRING_TYPE::c2_european_number;
    case QChar::DirES:
        return STRING_TYPE::c2_european_separator;
    case QChar::DirET:
        return STRING_TYPE::c2_european_terminator;
    case QChar::DirAN:
        return STRING_TYPE::c2_arabic_number;
    case QChar::DirCS:
        return STRING_TYPE::c2_common_separator;
    case QChar::DirB:
        return STRING_TYPE::c2_block_separator;
    case QChar::DirS:
        return STRING_TYPE::c2_segment_separator;
    case QChar::DirWS:
        return STRING_TYPE::c2_white_space;
    case QChar::DirON:
        return STRING_TYPE::c2_other_neutral;
    default:
        return STRING_TYPE::c2_not_applicable;
    }
}

// Builds a set of flags from category, script and decomposition; the kana sound mark and
// surrogates return early with fixed answers. For example, 'A' gets halfwidth and alpha, and
// U+0301 gets nonspacing and diacritic.
uint16_t ctype3_of(char16_t c)
{
    // The prolonged sound mark belongs to the common script in Unicode, but Japanese text
    // uses it inside both kana.
    if (c == 0x30FC)
        return STRING_TYPE::c3_alpha | STRING_TYPE::c3_hiragana | STRING_TYPE::c3_katakana;
    const QChar q(c);
    // Half of a pair has no script or letter properties of its own, so it is answered before those
    // are looked up.
    if (q.isHighSurrogate())
        return STRING_TYPE::c3_high_surrogate;
    if (q.isLowSurrogate())
        return STRING_TYPE::c3_low_surrogate;
    const QChar::Category category = q.category();
    const QChar::Script script = q.script();
    const QChar::Decomposition tag = q.decompositionTag();
    uint16_t flags = 0;
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
        flags |= STRING_TYPE::c3_nonspacing;
    if (category == QChar::Symbol_Modifier ||
        ((category == QChar::Letter_Modifier || category == QChar::Mark_NonSpacing) && c >= 0x02B0 && c <= 0x036F))
        flags |= STRING_TYPE::c3_diacritic;
    if (category == QChar::Mark_SpacingCombining)
        flags |= STRING_TYPE::c3_vowelmark;
    if (q.isSymbol() || q.isPunct())
        flags |= STRING_TYPE::c3_symbol;
    if (script == QChar::Script_Katakana)
        flags |= STRING_TYPE::c3_katakana;
    if (script == QChar::Script_Hiragana)
        flags |= STRING_TYPE::c3_hiragana;
    if (script == QChar::Script_Han)
        flags |= STRING_TYPE::c3_ideograph;
    // The narrow test must come first: halfwidth katakana such as U+FF71 also has the Katakana
    // script and would otherwise count as fullwidth.
    if (tag == QChar::Narrow || (c >= 0x20 && c <= 0x7E))
        flags |= STRING_TYPE::c3_halfwidth;
    else if (tag == QChar::Wide || (c >= 0x3000 && c <= 0x303F) || script == QChar::Script_Han ||
             script == QChar::Script_Hiragana || script == QChar::Script_Katakana || (c >= 0xAC00 && c <= 0xD7A3))
        flags |= STRING_TYPE::c3_fullwidth;
    if (c == 0x0640)
        flags |= STRING_TYPE::c3_kashida;
    // Combining marks shared by every script (the inherited ones, U+0300..U+036F among
    // them) are accents, not letters; a script's own marks count with its letters.
    if (q.isLetter() || (q.isMark() && script != QChar::Script_Inherited) ||
        (script == QChar::Script_Han && category == QChar::Number_Letter))
        flags |= STRING_TYPE::c3_alpha;
    return flags;
}
}

// Here kind selects one classification and is not a mask; an unknown kind gives 0.
uint16_t string_type_of(char16_t c, int kind)
{
    switch (kind) {
    case STRING_TYPE::ctype1:
        return ctype1_of(c);
    case STRING_TYPE::ctype2:
        return ctype2_of(c);
    case STRING_TYPE::ctype3:
        return ctype3_of(c);
    default:
        return 0;
    }
}

// Halfwidth katakana count too, as does the prolonged sound mark through its fixed answer in
// ctype3_of. Hangul does not.
bool is_kana_or_ideograph(char16_t c)
{
    return (string_type_of(c, STRING_TYPE::ctype3) &
            (STRING_TYPE::c3_katakana | STRING_TYPE::c3_hiragana | STRING_TYPE::c3_ideograph)) != 0;
}

// ---- default font name ----

QString default_font_name()
{
    return default_font_name(QLocale::system());
}

QString default_font_name(const QLocale& locale)
{
    // The language alone decides; the territory plays no part.
    if (locale.language() == QLocale::Japanese) {
        // The closing 0 is needed: fromUtf16 gets no length and reads up to it.
        static const char16_t gothic[] = {0xFF2D, 0xFF33, 0x0020, 0xFF30, 0x30B4, 0x30B7, 0x30C3, 0x30AF, 0};
        return QString::fromUtf16(gothic);
    }
    return QStringLiteral("Arial");
}
